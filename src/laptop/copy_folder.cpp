/*
 * Resolves copy folder paths, decides from a folder's state whether a command may go on, and holds
 * a folder through an exclusive flock on its record's lock file. Commands call copyFolderPath,
 * then refuseAway, which only inspects, then construct CopyFolder. For a pull, that constructor
 * makes the folder and its record; for every start it opens and locks the lock file and writes its
 * process id for a waiting process to name. folderState is shared by refuseAway and the commands.
 * The lock descriptor belongs to the object, and its destructor closes it.
 */
#include "laptop/copy_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "laptop/commands/output.h"
#include "laptop/held_files.h"
#include "util/failure.h"
#include "util/text.h"

namespace lumenvale::laptop {

namespace fs = std::filesystem;

namespace {

// stat follows links, so a link to a folder counts as a folder here, unlike the record check in
// folderState.
bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// holderOf reads the process id the holder of a lock wrote into it.
std::string holderOf(int fd) {
  // pread reads at most 31 bytes from offset 0 and keeps only the first line. "1234\n" gives
  // "process 1234"; empty text, zero, a negative number or a non-number gives the generic wording.
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  std::string line = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
  line = line.substr(0, line.find('\n'));
  const std::optional<std::int64_t> pid = Text::parseInteger(line);
  return pid && *pid > 0 ? "process " + std::to_string(*pid) : "a process that has not said which";
}

}  // namespace

std::string copyFolderPath(const std::string& dest) {
  if (dest.empty()) {
    throw CommandFailure(
        kUsage, "DEST is empty: say which folder holds the copy (an unset variable, such as $DEST, is empty).");
  }
  std::error_code error;
  // absolute resolves against the current directory, and lexically_normal folds "." and ".."
  // without touching the disk. From /home/ann, "Photos/../Pics/" becomes "/home/ann/Pics/", then
  // "/home/ann/Pics" once the trailing slash is stripped.
  fs::path path = fs::absolute(dest, error);
  if (error) throw CommandFailure(kUsage, "Cannot tell where " + dest + " is: " + error.message() + ".");
  path = path.lexically_normal();
  std::string plain = Text::withoutTrailingSlashes(path.string());
  // "/" and "//" both reduce to "/" or an empty string here, and both are refused.
  if (plain.empty() || plain == "/") {
    throw CommandFailure(kUsage,
                         "The root folder cannot hold a copy: choose a folder of its own, such as ~/Pictures/Phone.");
  }
  return plain;
}

FolderState folderState(const std::string& path) {
  if (!isFolder(path)) return FolderState::kMissing;
  struct stat record {};
  // The record is this program's own folder: a link in its place is not it.
  if (::lstat((path + "/.lumenvale").c_str(), &record) != 0 || !S_ISDIR(record.st_mode)) return FolderState::kNoRecord;
  return FolderState::kRecord;
}

PairedDevice deviceOfFolder(const std::string& path, const std::string& wanted) {
  const std::string copyOf = HeldFiles::deviceIdOf(path);
  return LaptopConfig(LaptopConfig::defaultFolder()).pick(wanted, copyOf);
}

// A folder with its record always passes. known means this laptop has copied into the folder
// before and the user did not ask to start anew.
void CopyFolder::refuseAway(const std::string& path, Start start, const LaptopConfig& config, bool startNew) {
  const FolderState state = folderState(path);
  if (state == FolderState::kRecord) return;
  const bool known = config.knowsCopyFolder(path) && !startNew;
  // For a pull, a known folder that is missing or has lost its record is treated as away. An
  // unknown folder is allowed, as long as a missing one has a parent to be made in.
  if (start == Start::kPull) {
    if (known) {
      throw CommandFailure(kAway, path + (state == FolderState::kMissing ? " is not there" : " has lost its record") +
                                      ", though this laptop copied into it before. Is its disk plugged in? Nothing "
                                      "was copied. (To start a new copy there instead, pull with --new.)");
    }
    const std::string parent = fs::path(path).parent_path().string();
    if (state == FolderState::kMissing && !isFolder(parent)) {
      throw CommandFailure(kAway, parent + " is not there, so " + path +
                                      " cannot be made in it. Is its disk plugged in? Nothing was copied.");
    }
    return;
  }
  // For watch and claim, nothing is ever made. A record-less folder that was never known counts as
  // away for watch, so it keeps looking, and as failed for claim.
  if (state == FolderState::kMissing) {
    throw CommandFailure(kAway, path + " is not a folder here. Is its disk plugged in? Nothing was sent.");
  }
  if (known) {
    throw CommandFailure(kAway, path +
                                    " holds no copy now (its record, .lumenvale, is not there). Is its disk "
                                    "plugged in? Nothing was sent.");
  }
  throw CommandFailure(start == Start::kWatch ? kAway : kFailed,
                       path + " holds no copy yet: start one with `lumenvale-laptop pull " + path +
                           "` (and --device NAME when this laptop is paired with several). Nothing was sent.");
}

CopyFolder::CopyFolder(const std::string& path, Start start, bool wait,
                       const std::function<void(const std::string&)>& said)
    : path_(path) {
  const std::string record = path + "/.lumenvale";
  if (start == Start::kPull) {
    // Only the last component: its parent was checked, and a missing one
    // is a disk not plugged in, not a folder to make on the system disk.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      throw CommandFailure(kFailed, "Cannot make " + path + ": " + errnoText(errno) + ". Nothing was copied.");
    }
    // started_ is set only when this call made the record; an existing record means an earlier
    // copy is carried on.
    if (::mkdir(record.c_str(), 0700) == 0) {
      started_ = true;
    } else if (errno != EEXIST) {
      throw CommandFailure(kFailed, "Cannot make " + record + ": " + errnoText(errno) + ". Nothing was copied.");
    }
  }
  // O_NOFOLLOW refuses a link in the lock file's place, and O_CLOEXEC keeps the descriptor out of
  // child processes. For watch and claim, the record folder must already exist for this open to
  // succeed.
  lock_ = ::open((record + "/lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_ < 0) throw CommandFailure(kFailed, "Cannot open " + record + "/lock: " + errnoText(errno) + ".");
  // A non-blocking try comes first, so a held folder can be refused, or its holder named, before
  // any wait. EINTR is retried, and only EWOULDBLOCK means another holder.
  while (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    if (error != EWOULDBLOCK) {
      ::close(lock_);
      throw CommandFailure(kFailed, "Cannot lock " + record + "/lock: " + errnoText(error) + ".");
    }
    // The holder is read before waiting, from the process id that process wrote after taking the
    // lock.
    const std::string holder = holderOf(lock_);
    if (!wait) {
      ::close(lock_);
      throw CommandFailure(kBusy, path + " is in use by another lumenvale-laptop (" + holder +
                                      "). Try again once it ends, or add --wait to wait for it.");
    }
    if (said) said("Waiting for " + holder + ", which holds " + path + "...");
    while (::flock(lock_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int failed = errno;
      ::close(lock_);
      throw CommandFailure(kFailed, "Cannot lock " + record + "/lock: " + errnoText(failed) + ".");
    }
    // Reached only after the blocking flock succeeded; the outer loop does not run again.
    break;
  }
  // Who holds it, for a second process to name; the lock works without.
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first keeps an earlier, longer process id from leaving stray digits after this one.
  if (::ftruncate(lock_, 0) == 0) (void)!::pwrite(lock_, pid.data(), pid.size(), 0);
}

CopyFolder::~CopyFolder() {
  // Closing the descriptor releases the flock.
  if (lock_ >= 0) ::close(lock_);
}

}  // namespace lumenvale::laptop
