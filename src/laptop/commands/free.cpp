// `free`: asks the device to delete what the copy folder holds safely; the
// device's owner says yes or no there.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <vector>

#include "laptop/commands/claim.h"
#include "laptop/commands/commands.h"
#include "laptop/copy_folder.h"
#include "laptop/device_connection.h"
#include "laptop/listing.h"
#include "util/format.h"

namespace lumenvale::laptop {

namespace {

// The device takes at most this many files in one delete.
constexpr std::size_t kMaxItems = 500;

// shownReason returns a reason code this laptop does not know, for the
// terminal: as given when it is a short code word, never the device's raw
// text, which could hold terminal control characters.
std::string shownReason(const std::string& reason) {
  const bool word = !reason.empty() && reason.size() <= 32 &&
                    reason.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
  return word ? reason : "a reason this laptop does not know";
}

// kept removes from `claim` what `keep` says stays on the device, judged by
// when each was taken as the device lists it now; the number removed.
std::int64_t applyKeep(const PairedDevice& device, const FreeChoices& keep, Claim& claim) {
  if (!keep.olderThanDays && !keep.keepRecent) return 0;         // nothing stays
  std::vector<std::pair<Format::TimePoint, std::string>> taken;  // newest first, below
  std::set<std::string> undated;
  for (const ListedAsset& asset : listAssets(device)) {
    const std::optional<Format::TimePoint> when = Format::parseIso8601(asset.created);
    if (when) {
      taken.emplace_back(*when, asset.id);
    } else {
      undated.insert(asset.id);
    }
  }
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) {
    return a.first > b.first || (a.first == b.first && a.second > b.second);
  });
  std::set<std::string> stays = undated;  // a photo of unknown age is never judged old
  std::set<std::string> listed = undated;
  const auto cutoff = std::chrono::system_clock::now() - std::chrono::hours(24) * keep.olderThanDays.value_or(0);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    listed.insert(taken[i].second);
    if (keep.keepRecent && static_cast<std::int64_t>(i) < *keep.keepRecent) stays.insert(taken[i].second);
    if (keep.olderThanDays && taken[i].first > cutoff) stays.insert(taken[i].second);
  }
  std::int64_t removed = 0;
  for (auto at = claim.assets.begin(); at != claim.assets.end();) {
    // One the device no longer lists is past judging: it is gone already.
    if (stays.count(at->first) != 0 || listed.count(at->first) == 0) {
      at = claim.assets.erase(at);
      ++removed;
    } else {
      ++at;
    }
  }
  return removed;
}

}  // namespace

std::optional<std::int64_t> ageInDays(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char unit = text.back();
  const bool hasUnit = unit == 'd' || unit == 'w' || unit == 'y';
  const std::string digits = hasUnit ? text.substr(0, text.size() - 1) : text;
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::int64_t n = std::stoll(digits);
  return unit == 'w' ? n * 7 : unit == 'y' ? n * 365 : n;
}

int freeCommand(const Target& target, const FreeChoices& choices, const Output& out) {
  const std::string dest = copyFolderPath(target.dest);
  CopyFolder::refuseAway(dest, CopyFolder::Start::kClaim, LaptopConfig(LaptopConfig::defaultFolder()), false);
  const PairedDevice device = reachedDevice(deviceOfFolder(dest, target.device));
  CopyFolder folder(dest, CopyFolder::Start::kClaim, target.wait, [&out](const std::string& line) { out.line(line); });
  const bool dryRun = choices.dryRun;
  HeldFiles held = copyOf(dest, device);
  // Every file is read again right before it is named: only bytes that are
  // in DEST now may free their original.
  const auto checking = [&out](std::size_t done, std::size_t total) {
    if (out.progress() && (done % 16 == 0 || done + 1 == total)) {
      std::printf("\r\033[KChecking the copies: %zu of %zu", done + 1, total);
      std::fflush(stdout);
    }
  };
  Claim claim = claimable(held, HeldFiles::Look::kHash, checking);
  if (out.progress()) std::printf("\r\033[K");
  held.save();
  for (const auto& [what, why] : claim.leftOut) out.problem("left out: " + what + ": " + why);
  const std::int64_t staying = applyKeep(device, choices, claim);
  if (staying > 0)
    out.line(plural(staying, "photo or video stays", "photos and videos stay") + " on the device, as asked.");
  const auto& assets = claim.assets;
  // Requests of at most 500 files, each asset whole in one of them.
  std::vector<std::vector<std::string>> batches;
  std::size_t filesInBatch = 0;
  std::int64_t bytes = 0;
  for (const auto& [asset, files] : assets) {
    if (batches.empty() || filesInBatch + files.size() > kMaxItems) {
      batches.emplace_back();
      filesInBatch = 0;
    }
    batches.back().push_back(asset);
    filesInBatch += files.size();
    for (const auto& [key, file] : files) bytes += file.size;
  }
  const std::string what = plural(static_cast<std::int64_t>(assets.size()), "photo or video", "photos and videos");
  nlohmann::json result = {{"dryRun", dryRun},
                           {"asked", assets.size()},
                           {"bytes", bytes},
                           {"staying", staying},
                           {"leftOut", leftOutJson(claim)}};
  // A script reads the same keys whether or not anything is to be freed:
  // "wouldDelete" for a dry run, "deleted" and "kept" for a real one.
  if (dryRun) {
    result["wouldDelete"] = nlohmann::json::array();
  } else {
    result["deleted"] = nlohmann::json::array();
    result["kept"] = nlohmann::json::array();
  }
  if (assets.empty()) {
    out.outcome("Nothing to free: " + dest + " holds no checked copy that the device still has" +
                    (staying > 0 ? " and should let go of." : "."),
                result);
    return kDone;
  }
  if (dryRun) {
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& [asset, files] : assets) {
      for (const auto& [key, file] : files) {
        paths.push_back(file.path);
        if (out.verbose) out.line("would free: " + file.path);
      }
    }
    result["wouldDelete"] = paths;
    out.outcome("Would ask " + device.name + " to delete " + what + " (" + Format::bytes(bytes) + "), in " +
                    plural(static_cast<std::int64_t>(batches.size()), "request", "requests") + ".",
                result);
    return kDone;
  }
  DeviceConnection connection(device.host, device.port, device.fingerprint, device.token);
  std::int64_t deleted = 0;
  nlohmann::json deletedJson = nlohmann::json::array();
  nlohmann::json keptJson = nlohmann::json::array();
  const auto where = [&assets](const std::string& asset) {
    return assets.count(asset) ? assets.at(asset).begin()->second.path : asset;
  };
  for (const std::vector<std::string>& batch : batches) {
    nlohmann::json items = nlohmann::json::array();
    for (const std::string& asset : batch) {
      for (const auto& [key, file] : assets.at(asset)) {
        items.push_back({{"id", asset}, {"rid", key.substr(key.rfind('/') + 1)}, {"sha256", file.sha256}});
      }
    }
    out.line("Asking " + device.name + " to delete " +
             plural(static_cast<std::int64_t>(batch.size()), "photo or video", "photos and videos") +
             "; its owner answers on the device...");
    const Response answer = connection.post("/v1/delete", {{"items", items}});
    if (answer.status != 200) {
      held.save();
      throw CommandFailure(kFailed, errorText(answer));
    }
    const nlohmann::json response = answer.json();
    for (const auto& id : response.value("deleted", nlohmann::json::array())) {
      if (!id.is_string()) continue;
      const std::string asset = id.get<std::string>();
      held.freed().insert(asset);
      ++deleted;
      deletedJson.push_back(where(asset));
      out.line("deleted on the device: " + where(asset));
    }
    for (const auto& kept : response.value("kept", nlohmann::json::array())) {
      if (!kept.is_object()) continue;
      const std::string asset = kept.value("id", "");
      const std::string reason = kept.value("reason", "");
      const std::string why = reason == "not_found"       ? "no longer on the device"
                              : reason == "incomplete"    ? "the device has other files for it now: pull again"
                              : reason == "hash_mismatch" ? "it changed on the device since the copy: pull again"
                              : reason == "changed"       ? "it changed on the device since the copy: pull again"
                              : reason == "no_trash"      ? "the device has no Trash on the disk that holds it"
                              : reason == "not_deleted"   ? "the device could not move it to the Trash"
                                                          : "the device kept it (" + shownReason(reason) + ")";
      keptJson.push_back({{"path", where(asset)}, {"reason", shownReason(reason)}});
      out.problem("kept: " + where(asset) + ": " + why);
      if (reason == "not_found") held.freed().insert(asset);
    }
    held.save();
  }
  result["deleted"] = deletedJson;
  result["kept"] = keptJson;
  out.outcome(device.name + " deleted " + plural(deleted, "photo or video", "photos and videos") + ".", result);
  return kDone;
}

}  // namespace lumenvale::laptop
