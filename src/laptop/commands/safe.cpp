// `safe`: tells the device which photos the copy folder holds safely now.
#include "laptop/commands/claim.h"
#include "laptop/commands/commands.h"
#include "laptop/copy_folder.h"

namespace lumenvale::laptop {

// The order matches pull: folder state first, then the device, then the lock. With kClaim the lock
// never makes a folder.
int safeCommand(const Target& target, const Output& out) {
  const std::string path = copyFolderPath(target.dest);
  CopyFolder::refuseAway(path, CopyFolder::Start::kClaim, LaptopConfig(LaptopConfig::defaultFolder()), false);
  const PairedDevice device = reachedDevice(deviceOfFolder(path, target.device));
  CopyFolder folder(path, CopyFolder::Start::kClaim, target.wait, [&out](const std::string& line) { out.line(line); });
  HeldFiles held = copyOf(path, device);
  Claim claim;
  const std::size_t reported = reportSafe(device, held, out, true, claim);
  out.outcome(device.name + " now knows that this laptop holds " +
                  plural(static_cast<std::int64_t>(reported), "photo or video", "photos and videos") + " safely.",
              {{"safe", reported}, {"leftOut", leftOutJson(claim)}});
  return kDone;
}

}  // namespace lumenvale::laptop
