// `check`: reads every copy in a copy folder again and compares it with
// the checksum the device confirmed, naming what rotted or vanished. It
// needs no network: the laptop's own copies are the backup, and a backup
// is checked where it is.
#include <cstdio>

#include "laptop/commands/commands.h"
#include "laptop/copy_folder.h"
#include "laptop/held_files.h"
#include "util/format.h"

namespace lumenvale::laptop {

int checkCommand(const Target& target, const Output& out) {
  const std::string path = copyFolderPath(target.dest);
  CopyFolder::refuseAway(path, CopyFolder::Start::kClaim, LaptopConfig(LaptopConfig::defaultFolder()), false);
  // The folder stays claimed for the whole check, until it goes out of scope; with --wait it waits
  // for another holder, and its messages go out through out.line.
  CopyFolder folder(path, CopyFolder::Start::kClaim, target.wait, [&out](const std::string& line) { out.line(line); });
  HeldFiles held(path);

  // A first pass over the same files gives the totals that the progress line counts against.
  std::int64_t total = 0;
  std::int64_t totalBytes = 0;
  for (const auto& [key, file] : held.files()) {
    // Unverified entries are skipped in both passes, so they count as neither checked nor damaged.
    if (!file.verified) continue;
    ++total;
    totalBytes += file.size;
  }
  std::int64_t checked = 0;
  std::int64_t bytes = 0;
  std::int64_t onlyHere = 0;  // damaged copies of photos the device freed: no other copy is known
  nlohmann::json changed = nlohmann::json::array();
  nlohmann::json missing = nlohmann::json::array();
  for (const auto& [key, file] : held.files()) {
    if (!file.verified) continue;
    if (out.progress()) {
      // "\r\033[K" returns to the start of the line and clears it, so the progress rewrites a
      // single line; checked + 1 numbers the file now being read.
      std::printf("\r\033[KChecking %s of %s, %s of %s", Format::count(checked + 1).c_str(),
                  plural(total, "file", "files").c_str(), Format::bytes(bytes).c_str(),
                  Format::bytes(totalBytes).c_str());
      std::fflush(stdout);
    }
    const CopyState state = held.check(key, HeldFiles::Look::kHash);
    ++checked;
    bytes += file.size;
    if (state == CopyState::kIntact) continue;
    // The freed set is looked up by the key's part before its last '/'. A key without '/' gives
    // npos, and then substr keeps the whole key.
    const bool freed = held.freed().count(key.substr(0, key.rfind('/'))) != 0;
    if (freed) ++onlyHere;
    const std::string note = freed ? " (freed on the device: this was its copy)" : "";
    if (state == CopyState::kMissing) {
      missing.push_back(file.path);
      out.problem("missing: " + file.path + note);
    } else {
      changed.push_back(file.path);
      out.problem("changed: " + file.path + note);
    }
  }
  if (out.progress()) {
    // The progress line is cleared before the outcome is printed.
    std::printf("\r\033[K");
    std::fflush(stdout);
  }
  try {
    held.save();  // the stamps the check renewed
  } catch (const std::exception& failure) {
    // A save that fails is reported, but it does not change the status returned.
    out.problem(failure.what());
  }
  const std::int64_t damaged = static_cast<std::int64_t>(changed.size() + missing.size());
  std::string text = "Checked " + plural(checked, "file", "files") + " (" + Format::bytes(bytes) + ") in " + path;
  if (damaged == 0) {
    text += ": every one holds the bytes the device's checksum confirmed.";
  } else {
    text += ": " + Format::count(static_cast<std::int64_t>(changed.size())) + " changed and " +
            Format::count(static_cast<std::int64_t>(missing.size())) + " missing since they were copied.";
    // For example, with 3 damaged and 1 freed, the advice to pull is given for the other 2, and
    // the freed note follows; when every damaged copy was freed, only the note is given.
    if (damaged > onlyHere)
      text += " `lumenvale-laptop pull " + path + "` fetches them again while the device has them.";
    if (onlyHere > 0) {
      text += "\n" + plural(onlyHere, "of them was", "of them were") +
              " freed on the device: restore it from another backup if there is one.";
    }
  }
  out.outcome(text, {{"checked", checked},
                     {"bytes", bytes},
                     {"changed", changed},
                     {"missing", missing},
                     {"freedAndDamaged", onlyHere}});
  // Any changed or missing copy makes the whole check fail.
  return damaged == 0 ? kDone : kFailed;
}

}  // namespace lumenvale::laptop
