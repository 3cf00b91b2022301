#include "support/private_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace lumenvale::testing {
namespace {

bool entered = false;
std::string notEntered = "the test's main did not try";

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

bool loopbackUp(std::string& why) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return why = failure("socket"), false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (!up) why = failure("bringing loopback up");
  ::close(fd);
  return up;
}

bool enter(std::string& why) {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNET) != 0) return why = failure("unshare"), false;
  } else {
    // Without root, a user namespace of our own gives the right to make one;
    // inside it this process is root, mapped to the user who ran it.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return why = failure("unshare"), false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  return loopbackUp(why);
}

// The folders where the system bus and avahi-daemon keep their sockets and
// pid files.
constexpr const char* kServiceFolders[] = {"/run/dbus", "/run/avahi-daemon"};

bool enterWithServices(std::string& why) {
  if (::geteuid() != 0) return why = "a D-Bus system bus and an avahi-daemon of the test's own need root", false;
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return why = failure("unshare"), false;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return why = failure("private mounts"), false;
  for (const char* folder : kServiceFolders) {
    // Made on the machine's file system when missing (empty, as the
    // daemons' own start-up would leave it), then covered for this test.
    if (::mkdir(folder, 0755) != 0 && errno != EEXIST) return why = failure(std::string("mkdir ") + folder), false;
    if (::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=1m,mode=0755") != 0) {
      return why = failure(std::string("tmpfs on ") + folder), false;
    }
  }
  return loopbackUp(why);
}

}  // namespace

bool enterPrivateServices(std::string& why) {
  entered = enterWithServices(why);
  if (!entered) notEntered = why;
  return entered;
}

bool enterPrivateNetwork(std::string& why) {
  entered = enter(why);
  if (!entered) notEntered = why;
  return entered;
}

bool privateNetwork(std::string* why) {
  if (why != nullptr) *why = entered ? std::string() : notEntered;
  return entered;
}

}  // namespace lumenvale::testing
