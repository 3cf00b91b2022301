// A copy folder (DEST) held by one lumenvale-laptop process at a time. A
// copy folder is made only on purpose: `pull` makes at most its last
// component the first time; after that, a missing folder or one without
// its record (DEST/.lumenvale/) is away, an unplugged disk, and nothing is
// copied into the folder's empty place on the system disk. The hold is a
// lock on DEST/.lumenvale/lock that the kernel lets go when the process
// ends, however it ends. Used by one thread.
#pragma once

#include <functional>
#include <string>

#include "laptop/laptop_config.h"

namespace lumenvale::laptop {

// copyFolderPath makes DEST absolute and plain ("/home/ann/Photos"); an
// empty DEST (an unset shell variable) or the root folder is refused with
// CommandFailure, status 2.
std::string copyFolderPath(const std::string& dest);

// What is at a copy folder's place now.
enum class FolderState {
  kMissing,   // nothing, or no folder
  kNoRecord,  // a folder without DEST/.lumenvale/
  kRecord,    // a copy folder
};
FolderState folderState(const std::string& path);

// deviceOfFolder is the device a command on the copy folder `path` is for:
// the one `wanted` names, else the one its record names, else the only one.
PairedDevice deviceOfFolder(const std::string& path, const std::string& wanted);

class CopyFolder {
 public:
  // How a command comes to the folder.
  enum class Start {
    kPull,   // may start a new copy folder, once
    kWatch,  // a look of watch: only a copy folder there now, anything else is away
    kClaim,  // safe, free, check: only a copy folder there now
  };

  // refuseAway throws CommandFailure (status 4, away, or 1) when `path`
  // cannot be used as `start` asks, before anything is sent or made:
  // missing, without its record, or (for a first pull) with no parent.
  // `startNew` lets a pull start again where a known copy folder was.
  static void refuseAway(const std::string& path, Start start, const LaptopConfig& config, bool startNew);

  // Takes the folder at `path` (making it, and its record folder, for a
  // first pull) and holds it; with `wait`, waits for another process that
  // holds it, else throws CommandFailure with status 5 naming that
  // process. `said` is told what is worth a line (a wait, a new folder).
  CopyFolder(const std::string& path, Start start, bool wait, const std::function<void(const std::string&)>& said);
  ~CopyFolder();
  CopyFolder(const CopyFolder&) = delete;
  CopyFolder& operator=(const CopyFolder&) = delete;

  const std::string& path() const { return path_; }
  // started says whether this hold made the folder's record.
  bool started() const { return started_; }

 private:
  const std::string path_;
  int lock_ = -1;
  bool started_ = false;
};

}  // namespace lumenvale::laptop
