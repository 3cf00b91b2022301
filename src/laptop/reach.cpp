/*
 * Finds where the paired device answers now. reachDevice tries the saved address first and,
 * failing that, looks through the devices announced on the network for the same id and a matching
 * fingerprint prefix, trying each announced address in turn. The first address that answers with
 * the pinned certificate is saved through `save` and returned. networkReach builds these checks
 * from a real connection, DNS-SD discovery and the laptop configuration.
 */
#include "laptop/reach.h"

#include <chrono>
#include <optional>
#include <stdexcept>

#include "laptop/device_address.h"
#include "laptop/device_connection.h"

namespace lumenvale::laptop {

PairedDevice reachDevice(const PairedDevice& saved, const Reach& reach) {
  std::optional<std::string> otherCertificate;
  try {
    // When the saved address still answers, nothing is looked up and nothing is saved.
    if (reach.answers(saved)) return saved;
  } catch (const CertificateMismatch& failure) {
    // Another device has the address now, or this one was reset: looking
    // for it under its id tells which.
    otherCertificate = failure.what();
  }
  std::vector<FoundDevice> found;
  try {
    found = reach.find();
  } catch (const std::exception&) {
    // No Avahi on this laptop: the saved address is all there is.
  }
  for (const FoundDevice& device : found) {
    // An empty saved id matches no announced device, so a device paired without one is reached
    // only at its saved address.
    if (saved.deviceId.empty() || device.deviceId != saved.deviceId) continue;
    // An empty announced prefix rules nothing out, since `answers` checks the full pinned
    // certificate anyway.
    if (!device.fingerprintPrefix.empty() && !saved.fingerprint.starts_with(device.fingerprintPrefix)) continue;
    // A device announced with no address list is tried at its single `address`.
    for (const std::string& address :
         device.addresses.empty() ? std::vector<std::string>{device.address} : device.addresses) {
      PairedDevice candidate = saved;
      candidate.host = address;
      candidate.port = device.port;
      // The saved address was already tried at the top, so it is not asked twice.
      if (candidate.host == saved.host && candidate.port == saved.port) continue;
      try {
        if (!reach.answers(candidate)) continue;
      } catch (const ConnectionError&) {
        continue;
      }
      reach.save(candidate);
      return candidate;
    }
  }
  // The saved address showed another certificate and no announced address answered, so the
  // mismatch message is thrown, not DeviceAway.
  if (otherCertificate) throw std::runtime_error(*otherCertificate);
  throw DeviceAway(saved.name + " does not answer at " + shownAddress(saved.host, saved.port) +
                   " and is not announced on this network. Is Lumenvale running there, on the same network?");
}

Reach networkReach(const std::string& configFolder) {
  Reach reach;
  reach.answers = [](const PairedDevice& device) {
    DeviceConnection connection(device.host, device.port, device.fingerprint, device.token);
    connection.setConnectTimeout(std::chrono::seconds(4));
    try {
      // Any status other than 200 counts as not answering, as does a connection error. A
      // certificate mismatch is rethrown so that reachDevice can tell another device holds the
      // address.
      return connection.get("/v1/info").status == 200;
    } catch (const CertificateMismatch&) {
      throw;
    } catch (const ConnectionError&) {
      return false;
    }
  };
  reach.find = [] { return findDevices(std::chrono::seconds(3)); };
  reach.save = [configFolder](const PairedDevice& device) { LaptopConfig(configFolder).save(device); };
  return reach;
}

}  // namespace lumenvale::laptop
