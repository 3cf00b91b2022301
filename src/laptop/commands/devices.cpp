// `find`, `devices` and `forget`: the devices on the network, and the ones
// this laptop is paired with.
#include <cstdio>

#include "laptop/commands/commands.h"
#include "laptop/device_address.h"
#include "laptop/find/finder.h"
#include "util/text.h"

namespace lumenvale::laptop {

// Prints each device found on the network within three seconds, as one JSON object per line for a
// script or one tab-separated line for a person; a script gets no output when none is found.
int findCommand(const Output& out) {
  const std::vector<FoundDevice> devices = findDevices(std::chrono::seconds(3));
  for (const FoundDevice& device : devices) {
    if (out.json) {
      Output::object({{"name", device.name},
                      {"host", device.host},
                      {"addresses", device.addresses},
                      {"port", device.port},
                      {"deviceId", device.deviceId},
                      {"fingerprintPrefix", device.fingerprintPrefix}});
      continue;
    }
    std::string addresses;
    // Joins the addresses with commas: {a, b} gives "a, b".
    for (const std::string& address : device.addresses) addresses += (addresses.empty() ? "" : ", ") + address;
    // What the network says reaches the terminal escaped.
    std::printf("%s\t%s\tport %u\tfingerprint %s...\n", Text::printable(device.name).c_str(),
                Text::printable(addresses).c_str(), static_cast<unsigned>(device.port),
                Text::printable(device.fingerprintPrefix).c_str());
  }
  if (devices.empty() && !out.json) std::printf("No device found. Is Lumenvale running on the same network?\n");
  return kDone;
}

int devicesCommand(const Output& out) {
  // Lists the devices recorded in the laptop's default configuration folder.
  const std::vector<PairedDevice> paired = LaptopConfig(LaptopConfig::defaultFolder()).devices();
  for (const PairedDevice& device : paired) {
    if (out.json) {
      Output::object({{"name", device.name},
                      {"host", device.host},
                      {"port", device.port},
                      {"deviceId", device.deviceId},
                      {"fingerprint", device.fingerprint}});
      continue;
    }
    // The text line shows only the first 16 characters of the fingerprint, while the JSON object
    // has the whole one.
    std::printf("%s\t%s\tid %s\tfingerprint %s...\n", Text::printable(device.name).c_str(),
                Text::printable(shownAddress(device.host, device.port)).c_str(),
                Text::printable(device.deviceId).c_str(), device.fingerprint.substr(0, 16).c_str());
  }
  if (paired.empty() && !out.json) std::printf("This laptop is not paired with any device.\n");
  return kDone;
}

// Removes the pairing on this laptop only; the message reminds the user that the device keeps its
// own record.
int forgetCommand(const std::string& wanted) {
  LaptopConfig config(LaptopConfig::defaultFolder());
  // Any failure from pick comes before forget, so in that case nothing is removed.
  const PairedDevice device = config.pick(wanted, "");
  (void)config.forget(device.deviceId);  // picked from the list just read: it is there
  printLines(stdout, "Forgot " + device.name +
                         ". It still lists this laptop until it is forgotten there too (its Laptops tab, or "
                         "`lumenvale laptops forget`).");
  return kDone;
}

}  // namespace lumenvale::laptop
