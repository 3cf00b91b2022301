/*
 * Parses a typed device address into host and port, and formats one back. parseDeviceAddress uses
 * portOf for the port text. shownAddress brackets any host containing a colon, so its output
 * parses back to the same host and port.
 */
#include "laptop/device_address.h"

namespace lumenvale::laptop {

namespace {

std::optional<std::uint16_t> portOf(const std::string& digits) {
  // At most five digits are accepted, so stoi cannot overflow. "00080" gives 80, "070000" is
  // refused by its length, and "0" by the range.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int port = std::stoi(digits);
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

}  // namespace

std::optional<DeviceAddress> parseDeviceAddress(const std::string& text, std::uint16_t defaultPort, std::string& why) {
  DeviceAddress address{text, defaultPort};
  std::string port;
  bool hasPort = false;
  // Only ":PORT" may follow the closing bracket: "[::1]:8080" gives host "::1" and port 8080,
  // while "[::1]x" is refused.
  if (text.starts_with("[")) {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) {
      why = "\"" + text + "\" opens a bracket it does not close.";
      return std::nullopt;
    }
    address.host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') {
        why = "\"" + text + "\" has \"" + rest + "\" after its address.";
        return std::nullopt;
      }
      port = rest.substr(1);
      hasPort = true;
    }
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos && text.find(':') == colon) {
    // One colon: a host and its port. More than one: an IPv6 address alone.
    address.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    hasPort = true;
  }
  if (hasPort) {
    const std::optional<std::uint16_t> number = portOf(port);
    if (!number) {
      why = "\"" + port + "\" is not a port.";
      return std::nullopt;
    }
    address.port = *number;
  }
  // ":41820" and "[]" both leave an empty host and are refused.
  if (address.host.empty()) {
    why = "the device's address is missing.";
    return std::nullopt;
  }
  return address;
}

std::string shownAddress(const std::string& host, std::uint16_t port) {
  // Any colon in the host is taken as IPv6, which matches how parseDeviceAddress keeps unbracketed
  // multi-colon text whole.
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace lumenvale::laptop
