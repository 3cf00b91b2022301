// A device's address as the user types it and as the laptop prints it:
// "phone.local", "192.168.1.20:41821", "[fe80::1%wlan0]:41820", or an IPv6
// address alone ("::1"). Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumenvale::laptop {

struct DeviceAddress {
  std::string host;  // without brackets; an IPv6 zone as typed ("fe80::1%wlan0")
  std::uint16_t port = 0;
  bool operator==(const DeviceAddress&) const = default;
};

// parseDeviceAddress reads HOST[:PORT] with `defaultPort` when no port is
// given. A port is taken after a host name, an IPv4 address or a bracketed
// IPv6 address; an IPv6 address without brackets is all host. Nothing, with
// the reason in `why`, for an empty host, an open bracket or a port that is
// not 1 to 65535.
std::optional<DeviceAddress> parseDeviceAddress(const std::string& text, std::uint16_t defaultPort, std::string& why);

// shownAddress writes HOST:PORT back the way parseDeviceAddress reads it:
// "[::1]:41820" for an IPv6 address.
std::string shownAddress(const std::string& host, std::uint16_t port);

}  // namespace lumenvale::laptop
