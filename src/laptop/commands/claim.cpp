/*
 * Decides which assets of a copy folder may be claimed as safely held, and tells the device.
 * claimable walks every held file and drops assets that are already freed, not yet verified,
 * missing or changed, so only whole assets are kept. reportSafe runs claimable with a stamp look,
 * saves any stamps the check renewed, and posts the result in batches. copyOf opens the folder's
 * record first and refuses one that holds nothing or that belongs to another device. leftOutJson
 * turns the left-out reasons into a list for scripts.
 */
#include "laptop/commands/claim.h"

#include <algorithm>
#include <set>

#include "laptop/device_connection.h"
#include "util/bytes.h"

namespace lumenvale::laptop {

namespace {

// The device takes at most this many items in one request.
constexpr std::size_t kMaxItems = 500;

}  // namespace

Claim claimable(HeldFiles& held, HeldFiles::Look look, const std::function<void(std::size_t, std::size_t)>& checking) {
  Claim claim;
  std::set<std::string> leftOut;
  std::int64_t incomplete = 0;
  std::size_t done = 0;
  for (auto& [key, file] : held.files()) {
    // The asset is the part of the key before its last slash: key "A1/r2" belongs to asset "A1".
    const std::string asset = key.substr(0, key.rfind('/'));
    // This is called before any skip, so the count runs over every file, freed ones included.
    if (checking) checking(done++, held.files().size());
    if (held.freed().count(asset) != 0) continue;
    if (!file.verified) {
      // An asset with several unverified files is counted once, because insert succeeds only the
      // first time.
      if (leftOut.insert(asset).second) ++incomplete;
      continue;
    }
    const CopyState state = held.check(key, look);
    if (state != CopyState::kIntact) {
      claim.leftOut.emplace_back(
          file.path, (state == CopyState::kMissing ? "it is no longer in " + held.dest()
                                                   : std::string("its bytes changed here since it was checked")) +
                         " (pull again to fetch it)");
      leftOut.insert(asset);
      continue;
    }
    claim.assets[asset][key] = file;
  }
  // Erasing happens after the loop because an asset's intact files may already be stored when a
  // later file of that asset fails; this keeps only whole assets.
  for (const std::string& asset : leftOut) claim.assets.erase(asset);
  if (incomplete > 0) {
    claim.leftOut.emplace_back(plural(incomplete, "photo or video", "photos and videos"),
                               "not copied whole yet (pull first)");
  }
  return claim;
}

HeldFiles copyOf(const std::string& path, const PairedDevice& device) {
  HeldFiles held(path);
  if (held.files().empty() || held.deviceId().empty()) {
    throw CommandFailure(kFailed, path + " holds no copy from " + device.name + ": run `lumenvale-laptop pull " + path +
                                      "` first. Nothing was sent.");
  }
  // A device with no recorded id is not compared.
  if (!device.deviceId.empty() && held.deviceId() != device.deviceId) {
    throw CommandFailure(kFailed,
                         path + " holds a copy of another device, not of " + device.name + ". Nothing was sent.");
  }
  return held;
}

nlohmann::json leftOutJson(const Claim& claim) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [what, why] : claim.leftOut) list.push_back({{"path", what}, {"why", why}});
  return list;
}

std::size_t reportSafe(const PairedDevice& device, HeldFiles& held, const Output& out, bool sayLeftOut, Claim& claim) {
  // The count is taken before the check, so the record is saved only when the check renewed
  // stamps.
  const std::size_t renewed = held.renewals();
  claim = claimable(held, HeldFiles::Look::kStamp, {});
  if (sayLeftOut) {
    for (const auto& [what, why] : claim.leftOut) out.problem("left out: " + what + ": " + why);
  }
  try {
    if (held.renewals() != renewed) held.save();  // the stamps renewed by the check
  } catch (const std::exception&) {
    // A full disk: the stamps are renewed at the next check instead.
  }
  std::vector<nlohmann::json> items;
  // Each asset is reported with the modified time of its first file in key order.
  for (const auto& [asset, files] : claim.assets)
    items.push_back({{"id", asset}, {"modified", files.begin()->second.modified}});
  DeviceConnection connection(device.host, device.port, device.fingerprint, device.token);
  // Every batch carries this one random id and the full item total.
  const std::string operation = Bytes::hex(Bytes::random(16));
  std::size_t at = 0;
  // Being a do-while, this sends one request even with no items, so the device still gets an empty
  // report. With 1200 items the batches cover 0–500, 500–1000 and 1000–1200.
  do {
    const std::size_t end = std::min(items.size(), at + kMaxItems);
    const nlohmann::json body = {
        {"operation", {{"id", operation}, {"total", items.size()}}},
        {"items", std::vector<nlohmann::json>(items.begin() + static_cast<std::ptrdiff_t>(at),
                                              items.begin() + static_cast<std::ptrdiff_t>(end))}};
    const Response answer = connection.post("/v1/safe", body);
    if (answer.status != 200) throw CommandFailure(kFailed, errorText(answer));
    at = end;
  } while (at < items.size());
  return items.size();
}

}  // namespace lumenvale::laptop
