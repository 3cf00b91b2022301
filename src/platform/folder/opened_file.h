// The one door to the files of the library: every file the device reads for
// its facts, its picture, its bytes or its checksum is opened here, without
// following a link or waiting on a FIFO, and kept only when it is a regular
// file; a file the catalog recorded is kept only while it is that very file.
// Libraries that open files by name (exiv2, libheif, FFmpeg) are given
// "/proc/self/fd/N", which opens this very file whatever has taken its place
// in the folder since. Used by one thread at a time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace lumenvale {

struct CatalogFile;

class OpenedFile {
 public:
  // Opens `path` for the indexer, which has recorded nothing of it yet:
  // kept when it is a regular file.
  explicit OpenedFile(const std::string& path);
  // Opens the file the catalog recorded as `recorded`, and keeps it only
  // when it is that file as it was indexed: a regular file of the recorded
  // device, inode, size, modification and change time. Whatever else is
  // found there now (another file put in its place, one reached through a
  // folder swapped for a link, the file itself written through another
  // name) holds bytes nobody listed, hashed or verified.
  explicit OpenedFile(const CatalogFile& recorded);
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  // regular says whether the file was kept: a regular file, and for a
  // recorded one, the file recorded.
  bool regular() const { return problem_.empty(); }
  // problem says why the file was not kept ("The file ... cannot be read:
  // it is a link."); empty when it was.
  const std::string& problem() const { return problem_; }
  // differs says whether a recorded file was opened but is not the file
  // as indexed: the folders changed unheard, and only indexing them again
  // tells what they hold now.
  bool differs() const { return differs_; }
  // path is the path it was opened by.
  const std::string& path() const { return path_; }
  // name is the name to open it by while this lives; empty when it was not
  // kept.
  const std::string& name() const { return name_; }
  // descriptor is the open file, -1 when it was not kept; it stays this
  // object's.
  int descriptor() const { return regular() ? fd_ : -1; }
  // size is the file's size in bytes when it was opened.
  std::int64_t size() const { return static_cast<std::int64_t>(facts_.st_size); }
  // storedBytes is what its disk keeps for it (st_blocks counts 512-byte
  // units on Linux): far less than its size for a sparse file.
  std::int64_t storedBytes() const { return static_cast<std::int64_t>(facts_.st_blocks) * 512; }

 private:
  void open();

  const std::string path_;
  int fd_ = -1;
  struct stat facts_ {};
  std::string name_;
  std::string problem_;
  bool differs_ = false;
};

}  // namespace lumenvale
