// A network of the test process's own: the tests that start the device (or
// the app window, which starts one) run in a network namespace where only
// loopback is up, so the ports 41820 to 41829 are theirs whatever else runs
// on the machine, and nothing they serve is seen from outside. The programs
// a test starts inherit it.
#pragma once

#include <string>

namespace lumenvale::testing {

// enterPrivateNetwork moves this process into a new network namespace and
// brings its loopback up; false, with the reason in `why`, when this machine
// allows none (no root and no unprivileged user namespaces). Call it before
// the process starts a thread.
bool enterPrivateNetwork(std::string& why);

// enterPrivateServices does what enterPrivateNetwork does and also moves
// this process into a mount namespace of its own, with empty folders over
// /run/dbus and /run/avahi-daemon: the D-Bus system bus and avahi-daemon a
// test starts are then its own, answer only in its network (on its
// loopback), and never meet the machine's, nor another test's. False, with
// the reason, without root: both daemons start as root. Call it before the
// process starts a thread.
bool enterPrivateServices(std::string& why);

// privateNetwork says whether the test's main entered one (with or without
// services of its own), and if not, why.
bool privateNetwork(std::string* why = nullptr);

}  // namespace lumenvale::testing
