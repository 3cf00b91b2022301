// `free`: asks the device to delete what the copy folder holds safely; the
// device's owner says yes or no there. With --dry-run it asks the device
// what it would ask its owner and what it would keep, and why (a photo on
// too few laptops yet, above all), and asks nobody.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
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

// keptWhy says why the device kept an asset, in the user's words.
std::string keptWhy(const std::string& reason) {
  return reason == "not_found"           ? "no longer on the device"
         : reason == "incomplete"        ? "the device has other files for it now: pull again"
         : reason == "needs_more_copies" ? "the device waits until more laptops hold it"
         : reason == "hash_mismatch"     ? "it changed on the device since the copy: pull again"
         : reason == "changed"           ? "it changed on the device since the copy: pull again"
         : reason == "no_trash"          ? "the device has no Trash on the disk that holds it"
         : reason == "not_deleted"       ? "the device could not move it to the Trash"
         : reason == "unverifiable"
             ? "the device will not read a file of that size to check it (larger than any photo or video, or "
               "mostly empty space): delete it there by hand"
             : "the device kept it (" + shownReason(reason) + ")";
}

// What the device kept, told: for a script, and how many for want of
// copies on other laptops.
struct Kept {
  nlohmann::json json = nlohmann::json::array();  // [{path, reason}]
  std::int64_t forCopies = 0;
};

// tellKept says each asset the device kept (or would keep) and why, each
// line beginning with `lead`. Those that wait for copies on other laptops
// may be the whole library on the first laptop to ask: only --verbose
// names them one by one, and the outcome counts them.
Kept tellKept(const std::vector<std::pair<std::string, std::string>>& kept,
              const std::function<std::string(const std::string&)>& where, const Output& out, const std::string& lead) {
  Kept told;
  for (const auto& [asset, reason] : kept) {
    told.json.push_back({{"path", where(asset)}, {"reason", shownReason(reason)}});
    if (reason == "needs_more_copies") {
      ++told.forCopies;
      if (!out.verbose) continue;
    }
    out.problem(lead + where(asset) + ": " + keptWhy(reason));
  }
  return told;
}

// itemsOf names every file of the assets of `batch` with the SHA-256 of
// the copy DEST holds: the body of a delete, or of its preview.
nlohmann::json itemsOf(const std::vector<std::string>& batch, const Claim& claim) {
  nlohmann::json items = nlohmann::json::array();
  for (const std::string& asset : batch) {
    for (const auto& [key, file] : claim.assets.at(asset)) {
      items.push_back({{"id", asset}, {"rid", key.substr(key.rfind('/') + 1)}, {"sha256", file.sha256}});
    }
  }
  return items;
}

// bytesOf sums the copies of the claimed assets, of those in `only` when given.
std::int64_t bytesOf(const Claim& claim, const std::set<std::string>* only) {
  std::int64_t bytes = 0;
  for (const auto& [asset, files] : claim.assets) {
    if (only && only->count(asset) == 0) continue;
    for (const auto& [key, file] : files) bytes += file.size;
  }
  return bytes;
}

// copiesOf reads how many laptops the device wants a photo on, from its
// preview; 1 (as before the device could ask for more) when it does not
// say it within the bounds it can.
int copiesOf(const nlohmann::json& preview) {
  const auto found = preview.find("copiesBeforeFree");
  if (found == preview.end() || !found->is_number_integer()) return 1;
  const auto n = found->get<std::int64_t>();
  return n >= 1 && n <= 5 ? static_cast<int>(n) : 1;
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
  for (const auto& [asset, files] : assets) {
    if (batches.empty() || filesInBatch + files.size() > kMaxItems) {
      batches.emplace_back();
      filesInBatch = 0;
    }
    batches.back().push_back(asset);
    filesInBatch += files.size();
  }
  nlohmann::json result = {{"dryRun", dryRun},   {"asked", assets.size()},        {"bytes", bytesOf(claim, nullptr)},
                           {"staying", staying}, {"leftOut", leftOutJson(claim)}, {"needsMoreCopies", 0}};
  // A script reads the same keys whether or not anything is to be freed:
  // "wouldDelete" and "wouldKeep" for a dry run, "deleted" and "kept" for
  // a real one.
  if (dryRun) {
    result["wouldDelete"] = nlohmann::json::array();
    result["wouldKeep"] = nlohmann::json::array();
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
  const auto where = [&assets](const std::string& asset) {
    return assets.count(asset) ? assets.at(asset).begin()->second.path : asset;
  };
  const auto requests = plural(static_cast<std::int64_t>(batches.size()), "request", "requests");
  DeviceConnection connection(device.host, device.port, device.fingerprint, device.token);
  if (dryRun) {
    // The device says what it would ask its owner and what it would keep,
    // asking nobody; one too old to say is judged on DEST alone.
    std::set<std::string> going;
    std::vector<std::pair<std::string, std::string>> kept;
    std::optional<int> copies;
    for (const std::vector<std::string>& batch : batches) {
      const Response answer = connection.post("/v1/delete/preview", {{"items", itemsOf(batch, claim)}});
      if (answer.status == 404) {
        copies.reset();
        break;
      }
      if (answer.status != 200) throw CommandFailure(kFailed, errorText(answer));
      const nlohmann::json told = answer.json();
      for (const auto& id : told.value("wouldDelete", nlohmann::json::array())) {
        if (id.is_string() && assets.count(id.get<std::string>())) going.insert(id.get<std::string>());
      }
      for (const auto& keeping : told.value("kept", nlohmann::json::array())) {
        if (keeping.is_object()) kept.emplace_back(keeping.value("id", ""), keeping.value("reason", ""));
      }
      copies = copiesOf(told);
    }
    if (!copies) {
      out.line(device.name + " cannot say ahead what it would keep (it is older than this laptop): what " + dest +
               " holds is counted as it stands.");
      going.clear();
      kept.clear();
      for (const auto& [asset, files] : assets) going.insert(asset);
    }
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& [asset, files] : assets) {
      if (going.count(asset) == 0) continue;
      for (const auto& [key, file] : files) {
        paths.push_back(file.path);
        if (out.verbose) out.line("would free: " + file.path);
      }
    }
    const Kept told = tellKept(kept, where, out, "would be kept: ");
    result["wouldDelete"] = paths;
    result["wouldKeep"] = told.json;
    result["needsMoreCopies"] = told.forCopies;
    result["copiesBeforeFree"] = copies ? nlohmann::json(*copies) : nlohmann::json();
    std::string text =
        going.empty() ? device.name + " would delete nothing now."
                      : "Would ask " + device.name + " to delete " +
                            plural(static_cast<std::int64_t>(going.size()), "photo or video", "photos and videos") +
                            " (" + Format::bytes(bytesOf(claim, &going)) + "), in " + requests + ".";
    if (told.forCopies > 0) {
      text += " " + plural(told.forCopies, "photo or video stays", "photos and videos stay") + " there until " +
              std::to_string(*copies) + " laptops hold " + (told.forCopies == 1 ? "it" : "them") + ".";
    }
    out.outcome(text, result);
    return kDone;
  }
  std::int64_t deleted = 0;
  nlohmann::json deletedJson = nlohmann::json::array();
  std::vector<std::pair<std::string, std::string>> kept;
  for (const std::vector<std::string>& batch : batches) {
    out.line("Asking " + device.name + " to delete " +
             plural(static_cast<std::int64_t>(batch.size()), "photo or video", "photos and videos") +
             "; its owner answers on the device...");
    const Response answer = connection.post("/v1/delete", {{"items", itemsOf(batch, claim)}});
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
    for (const auto& keeping : response.value("kept", nlohmann::json::array())) {
      if (!keeping.is_object()) continue;
      const std::string asset = keeping.value("id", "");
      const std::string reason = keeping.value("reason", "");
      kept.emplace_back(asset, reason);
      if (reason == "not_found") held.freed().insert(asset);
    }
    held.save();
  }
  const Kept told = tellKept(kept, where, out, "kept: ");
  result["deleted"] = deletedJson;
  result["kept"] = told.json;
  result["needsMoreCopies"] = told.forCopies;
  std::string text = device.name + " deleted " + plural(deleted, "photo or video", "photos and videos") + ".";
  if (told.forCopies > 0) {
    text += " " + plural(told.forCopies, "photo or video stays", "photos and videos stay") +
            " there until more laptops hold " + (told.forCopies == 1 ? "it" : "them") + ".";
  }
  out.outcome(text, result);
  return kDone;
}

}  // namespace lumenvale::laptop
