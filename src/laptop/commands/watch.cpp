// `watch`: keeps a copy folder a copy of the device without anyone running
// anything. Whenever the device can be reached and its library changed
// since the last good copy, it pulls and reports safe. It goes on through
// the device going away and coming back (at another address or port too),
// the copy folder's disk being unplugged and plugged in again, sleep and
// network changes; it never starts a copy folder, and never frees space.
// Its lines are for the journal: what changed, once.
#include <cstdio>
#include <thread>

#include "laptop/commands/commands.h"
#include "laptop/copy_folder.h"
#include "laptop/device_address.h"
#include "laptop/device_connection.h"
#include "laptop/listing.h"
#include "util/bytes.h"
#include "util/crypto.h"
#include "util/format.h"

namespace lumenvale::laptop {

namespace {

// listingDigest sums up the device's library as listed now (every asset
// and its version): the same digest, nothing to copy.
std::string listingDigest(const PairedDevice& device) {
  Crypto::Sha256 digest;
  for (const ListedAsset& asset : listAssets(device)) {
    digest.update(asset.id + "|" + asset.modified + "|");
    for (const ListedResource& resource : asset.resources) digest.update(resource.rid + ",");
    digest.update("\n");
  }
  return Bytes::hex(digest.finish());
}

// One look: what it came to, for the journal and for a script.
struct Look {
  int status = kDone;
  std::string state;  // "copied", "unchanged", "away", "busy", "partial" or "failed"
  std::string said;   // its line for a person, said when it differs from the last look's
  nlohmann::json result = nlohmann::json::object();
};

}  // namespace

int watchCommand(const Target& target, const WatchChoices& choices, const Output& given) {
  Output out = given;
  out.quiet = !given.verbose;  // a line per outcome, not per file
  out.terminal = false;
  const std::string path = copyFolderPath(target.dest);
  const std::string again = choices.once ? "at the next look" : "every " + std::to_string(choices.every.count()) + " s";
  std::string copied;                   // the digest of the library last copied whole
  std::optional<std::string> lastSaid;  // the last look's line, said once
  bool deviceAway = false;
  for (;;) {
    Look look;
    try {
      CopyFolder::refuseAway(path, CopyFolder::Start::kWatch, LaptopConfig(LaptopConfig::defaultFolder()), false);
      const PairedDevice chosen = deviceOfFolder(path, target.device);
      PairedDevice device;
      try {
        device = reachedDevice(chosen);
      } catch (const CommandFailure&) {
        deviceAway = true;
        throw;
      }
      if (deviceAway) {
        printLines(stdout, device.name + " answers again at " + shownAddress(device.host, device.port) + ".");
        deviceAway = false;
      }
      const std::string now = listingDigest(device);
      if (now == copied) {
        look.state = "unchanged";
      } else {
        CopyFolder folder(path, CopyFolder::Start::kWatch, target.wait, {});
        PullChoices pull;
        const PullOutcome outcome = pullInto(device, path, pull, out);
        look.status = outcome.status;
        look.state = outcome.status == kDone ? "copied" : "partial";
        look.result = outcome.result;
        if (!out.json) printLines(stdout, outcome.text);
        if (outcome.status == kDone) copied = now;
      }
    } catch (const CommandFailure& failure) {
      // Away (a laptop out of the house, a device asleep, a disk not
      // plugged in): nothing wrong with the copy; looked at again later.
      look.status = failure.status();
      look.state = failure.status() == kAway ? "away" : failure.status() == kBusy ? "busy" : "failed";
      look.said = failure.what();
      if (failure.status() == kAway || failure.status() == kBusy) look.said += " Trying again " + again + ".";
    } catch (const std::exception& failure) {
      // What a look cannot get past by waiting: no such device paired, a
      // copy folder that cannot be read.
      look.status = kFailed;
      look.state = "failed";
      look.said = failure.what();
    }
    if (!look.said.empty() && look.said != lastSaid && !out.json) printLines(stdout, look.said);
    lastSaid = look.said.empty() ? std::nullopt : std::optional(look.said);
    if (out.json) {
      nlohmann::json object = look.result;
      object["state"] = look.state;
      object["dest"] = path;
      object["why"] = look.said.empty() ? nlohmann::json() : nlohmann::json(look.said);
      object["at"] = Format::iso8601(std::chrono::system_clock::now());
      Output::object(object);
    }
    std::fflush(stdout);
    if (choices.once) return look.status;
    std::this_thread::sleep_for(choices.every);
  }
}

}  // namespace lumenvale::laptop
