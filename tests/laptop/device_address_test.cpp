// How the laptop reads a device's address as typed, and writes it back.
#include "laptop/device_address.h"

#include <gtest/gtest.h>

namespace lumenvale::laptop {
namespace {

// Each case reads a typed address with 41820 as the port to use when none is typed, as
// "phone.local" becomes port 41820.
TEST(DeviceAddress, ReadsWhatUsersTypeAndPrintsItBackTheSameWay) {
  struct Case {
    std::string typed;
    std::optional<DeviceAddress> read;
    std::string shown;  // or the reason it is refused
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"phone.local",            DeviceAddress{"phone.local", 41820},   "phone.local:41820"},
      {"192.168.1.20:41821",     DeviceAddress{"192.168.1.20", 41821},  "192.168.1.20:41821"},
      {"[::1]:41821",            DeviceAddress{"::1", 41821},           "[::1]:41821"},
      {"[::1]",                  DeviceAddress{"::1", 41820},           "[::1]:41820"},
      {"::1",                    DeviceAddress{"::1", 41820},           "[::1]:41820"},
      {"fe80::1%wlan0",          DeviceAddress{"fe80::1%wlan0", 41820}, "[fe80::1%wlan0]:41820"},
      {"[fe80::1%wlan0]:41829",  DeviceAddress{"fe80::1%wlan0", 41829}, "[fe80::1%wlan0]:41829"},
      {"[::1",                   std::nullopt, "\"[::1\" opens a bracket it does not close."},
      {"[::1]41821",             std::nullopt, "\"[::1]41821\" has \"41821\" after its address."},
      {"[::1]:",                 std::nullopt, "\"\" is not a port."},
      {"phone:0",                std::nullopt, "\"0\" is not a port."},
      {"phone:65536",            std::nullopt, "\"65536\" is not a port."},
      {"phone:-1",               std::nullopt, "\"-1\" is not a port."},
      {":41820",                 std::nullopt, "the device's address is missing."},
      {"[]:41820",               std::nullopt, "the device's address is missing."},
      {"",                       std::nullopt, "the device's address is missing."},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Any failure inside the loop is labelled with the text that was typed, which tells the cases
    // apart.
    SCOPED_TRACE(c.typed);
    std::string why;
    // When nothing is read, why is expected to hold the refusal message from the case.
    const std::optional<DeviceAddress> read = parseDeviceAddress(c.typed, 41820, why);
    EXPECT_EQ(read, c.read);
    if (read) {
      // IPv6 hosts, scoped ones like "fe80::1%wlan0" too, come back in brackets, so the colon
      // before the port cannot be read as part of the host.
      EXPECT_EQ(shownAddress(read->host, read->port), c.shown);
      // What is printed reads back as the same address.
      std::string again;
      // The fallback port here is 1, so this passes only if the printed text carries its own port:
      // "[::1]:41820" must read back as 41820, not 1.
      EXPECT_EQ(parseDeviceAddress(c.shown, 1, again), read);
    } else {
      EXPECT_EQ(why, c.shown);
    }
  }
}

}  // namespace
}  // namespace lumenvale::laptop
