#include "platform/folder/opened_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder/catalog.h"
#include "util/failure.h"

namespace lumenvale {

OpenedFile::OpenedFile(const std::string& path) : path_(path) { open(); }

OpenedFile::OpenedFile(const CatalogFile& recorded) : path_(recorded.path) {
  open();
  // Something was opened: a FIFO, or a regular file other than the one
  // recorded. (A name that cannot be opened at all, or a link, is what
  // the folders tell when they are read.)
  differs_ = fd_ >= 0 && (!regular() || !recorded.isUnchangedIn(facts_));
  if (regular() && differs_) {
    // Another file in its place (through a folder swapped for a link, say)
    // or the same one rewritten: its bytes are not those of the version
    // the laptop was shown, and resuming across them would mix two files.
    problem_ = "The file " + path_ + " changed since the library was read; list it again.";
    name_.clear();
  }
}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OpenedFile::open() {
  // Never through a link, and never waiting: a FIFO or a device planted
  // under a photo's name would otherwise hold the reading thread, and its
  // connection, for good.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) {
    problem_ = "The file " + path_ +
               " cannot be read: " + (errno == ELOOP ? std::string("it is a link") : errnoText(errno)) + ".";
  } else if (::fstat(fd_, &facts_) != 0) {
    problem_ = "The file " + path_ + " cannot be read: " + errnoText(errno) + ".";
  } else if (!S_ISREG(facts_.st_mode)) {
    problem_ = "The file " + path_ + " cannot be read: it is not a regular file.";
  } else {
    name_ = "/proc/self/fd/" + std::to_string(fd_);
  }
}

}  // namespace lumenvale
