// `pull`: copies the device's library into a copy folder, checking every
// file, then tells the device what the folder holds safely.
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "laptop/commands/claim.h"
#include "laptop/commands/commands.h"
#include "laptop/copy_folder.h"
#include "laptop/puller.h"
#include "laptop/reach.h"
#include "util/failure.h"
#include "util/format.h"
#include "util/text.h"

namespace lumenvale::laptop {

namespace {

using Steady = std::chrono::steady_clock;

// retryFor is how long a pull tries a lost connection again; tests shorten it.
std::chrono::milliseconds retryFor() {
  // The test variable must parse as a whole number of milliseconds that is zero or more, so "250"
  // gives 250 ms. An unset, unparsable or negative value gives 60 s.
  const char* wanted = std::getenv("LUMENVALE_LAPTOP_TEST_RETRY_MS");
  const std::optional<std::int64_t> ms = wanted ? Text::parseInteger(wanted) : std::nullopt;
  return ms && *ms >= 0 ? std::chrono::milliseconds(*ms) : std::chrono::milliseconds(60000);
}

// freeSpace is what the disk that holds `path` has free for this user.
std::optional<std::int64_t> freeSpace(const std::string& path) {
  // f_bavail counts the blocks an unprivileged user may still fill, and f_frsize is their size:
  // 1000 blocks of 4096 bytes give 4,096,000. If statvfs fails, the result is empty and callers
  // skip the space check.
  struct statvfs disk {};
  if (::statvfs(path.c_str(), &disk) != 0) return std::nullopt;
  return static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
}

// Tenths are truncated, not rounded: 12.37 gives "12", then "." and (123 % 10) = 3, so "12.3 s".
std::string seconds(double value) {
  return Format::count(static_cast<std::int64_t>(value)) + "." + std::to_string(static_cast<int>(value * 10) % 10) +
         " s";
}

std::string planned(const PullPlan& plan) {
  std::string text = plural(plan.toFetch, "file", "files");
  if (plan.toFetch > 0) {
    text += " (" + std::string(plan.unsized > 0 ? "at least " : "") + Format::bytes(plan.bytes) + ")";
  }
  return text;
}

}  // namespace

// A DeviceAway from reachDevice becomes a CommandFailure with kAway, which lets watch tell an
// absent device from a failure. The device returned may carry a different host or port than the
// chosen one.
PairedDevice reachedDevice(const PairedDevice& chosen) {
  try {
    return reachDevice(chosen, networkReach(LaptopConfig::defaultFolder()));
  } catch (const DeviceAway& away) {
    throw CommandFailure(kAway, away.what());
  }
}

// Both callers shown construct a CopyFolder first, so the folder is locked for the whole pull. The
// order is plan, space check, run, optional safe report, then summary.
PullOutcome pullInto(const PairedDevice& device, const std::string& path, const PullChoices& choices,
                     const Output& out) {
  // The summary's clock counts the whole command.
  const Steady::time_point began = choices.began.value_or(Steady::now());
  HeldFiles held(path);
  PullPlan plan = planPull(device, held);
  const std::optional<std::int64_t> room = freeSpace(path);
  // The space check is skipped with --force, or when free space cannot be read. It throws before
  // runPull, so nothing has been fetched.
  if (!choices.force && room && plan.bytes > *room) {
    throw CommandFailure(kFailed, path + " has " + Format::bytes(*room) + " free, and the " + planned(plan) +
                                      " to copy need more. Free some space there, or pull with --force to copy "
                                      "what fits. Nothing was copied.");
  }

  PullOptions options;
  options.parallel = choices.parallel;
  options.retryFor = retryFor();
  // Problem lines always reach the output. Other per-file lines are printed only when verbose or
  // when no progress bar is drawn, so they never break into the bar's line.
  options.say = [&out](const std::string& line) {
    // Per-file lines; what went wrong or was moved aside is always said.
    if (line.starts_with("not copied") || line.starts_with("kept ")) {
      out.problem(line);
    } else if (out.verbose || !out.progress()) {
      out.line(line);
    }
  };
  if (out.progress()) {
    options.progress = [](const std::string& line) {
      // "\r\033[K" moves the cursor to the line start and erases the line, so each progress line
      // overwrites the previous one.
      std::printf("\r\033[K%s", Text::printable(line).c_str());
      std::fflush(stdout);
    };
  } else if (!out.quiet && !out.json) {
    // Plain lines for a log or a pipe, every few seconds, so that a large
    // file shows it is moving.
    options.bar = false;
    // last starts at the steady clock's epoch, so the first line is printed at once. After that,
    // lines are printed at most once every 5 seconds.
    options.progress = [&out, last = Steady::time_point()](const std::string& line) mutable {
      if (Steady::now() - last < std::chrono::seconds(5)) return;
      last = Steady::now();
      out.line(line);
    };
  }
  const PullReport report = runPull(device, held, std::move(plan), options);
  if (out.progress()) {
    // Erases the last progress line so that the summary starts on a clean line.
    std::printf("\r\033[K");
    std::fflush(stdout);
  }

  if (!report.stopped.empty()) {
    out.problem("Stopped: " + report.stopped);
    out.problem("What was copied is kept; " + plural(report.left, "file is", "files are") +
                " left to copy: run pull again to go on.");
  }

  // What was verified here is what the device may count as safe; a device
  // that is gone hears nothing.
  nlohmann::json safe;
  bool reportFailed = false;
  std::string told;
  // A report-safe failure is turned into a problem line and a kPartial status rather than
  // rethrown, so the copy's summary is still produced. `safe` stays JSON null when no report is
  // made.
  if (choices.report && !report.lost) {
    try {
      Claim claim;
      const std::size_t reported = reportSafe(device, held, out, false, claim);
      safe = reported;
      told = device.name + " now knows that this laptop holds " +
             plural(static_cast<std::int64_t>(reported), "photo or video", "photos and videos") + " safely.";
    } catch (const std::exception& failure) {
      reportFailed = true;
      out.problem("Could not tell " + device.name + " what is safe here: " + failure.what() +
                  " Run `lumenvale-laptop safe " + path + "` later.");
    }
  }
  // began was set by pullCommand before the device was reached, so this time includes reaching it.
  const double elapsed = std::chrono::duration<double>(Steady::now() - began).count();
  PullOutcome outcome;
  std::string& text = outcome.text;
  text = "Copied " + plural(report.copied, "file", "files") + " (" + Format::bytes(report.bytes) + ", " +
         Format::count(report.bytes) + " bytes received) in " + seconds(elapsed) + "; " + Format::count(report.held) +
         (report.held == 1 ? " was" : " were") + " held already";
  if (report.recognised > 0) {
    text += "; " + Format::count(report.recognised) + (report.recognised == 1 ? " was" : " were") +
            " found in the folder already and kept in place";
  }
  if (report.fetchedAgain > 0)
    text += "; " + Format::count(report.fetchedAgain) + " had changed or gone here and fetched again";
  if (report.keptAside > 0)
    text += "; " + plural(report.keptAside, "file was", "files were") + " kept aside, not overwritten";
  if (report.failed > 0) text += "; " + Format::count(report.failed) + " could not be copied";
  text += ".";
  if (!told.empty()) text += "\n" + told;
  // The status is kPartial when any file failed, the pull stopped, or the safe report failed.
  // Files left over only count when the pull stopped.
  outcome.status = report.failed > 0 || !report.stopped.empty() || reportFailed ? kPartial : kDone;
  outcome.result = {{"copied", report.copied},
                    {"held", report.held},
                    {"recognised", report.recognised},
                    {"fetchedAgain", report.fetchedAgain},
                    {"keptAside", report.keptAside},
                    {"failed", report.failed},
                    {"left", report.left},
                    {"bytes", report.bytes},
                    {"seconds", elapsed},
                    {"safe", safe},
                    {"stopped", report.stopped.empty() ? nlohmann::json() : nlohmann::json(report.stopped)}};
  return outcome;
}

// The folder is checked before the network is touched, then the device is reached. A dry run ends
// before any lock. Otherwise the folder is locked and noted, then the pull runs.
int pullCommand(const Target& target, const PullChoices& asked, const Output& out) {
  PullChoices choices = asked;
  // The clock starts here unless the caller gave one, so the reported time includes reaching the
  // device.
  if (!choices.began) choices.began = Steady::now();
  const std::string path = copyFolderPath(target.dest);
  LaptopConfig config(LaptopConfig::defaultFolder());
  // refuseAway runs first, so an unplugged disk is reported before any connection is tried.
  CopyFolder::refuseAway(path, CopyFolder::Start::kPull, config, choices.startNew);
  const PairedDevice device = reachedDevice(deviceOfFolder(path, target.device));

  if (choices.dryRun) {
    // Nothing is made, locked or written: the record is read as it is (none
    // for a new folder).
    HeldFiles held(path);
    const PullPlan plan = planPull(device, held);
    // A missing folder cannot be measured by statvfs, so its parent's free space is read instead.
    const std::optional<std::int64_t> room = freeSpace(
        folderState(path) == FolderState::kMissing ? std::filesystem::path(path).parent_path().string() : path);
    if (out.verbose) {
      for (const std::string& place : plan.places) out.line("would copy: " + place);
    }
    // Unknown free space counts as fitting.
    const bool fits = !room || plan.bytes <= *room;
    std::string text = "Would copy " + planned(plan) + " from " + device.name + " into " + path +
                       (folderState(path) == FolderState::kRecord ? "" : ", a new copy folder") + "; " +
                       Format::count(plan.held) + (plan.held == 1 ? " is" : " are") + " held already";
    if (plan.toCheck > 0) text += ", " + Format::count(plan.toCheck) + " to check again";
    text += ".";
    if (room) {
      text += fits ? "\n" + Format::bytes(*room) + " are free there."
                   : "\nOnly " + Format::bytes(*room) + " are free there: free some space first.";
    }
    nlohmann::json places = plan.places;
    out.outcome(text, {{"dryRun", true},
                       {"dest", path},
                       {"newFolder", folderState(path) != FolderState::kRecord},
                       {"toCopy", plan.toFetch},
                       {"bytes", plan.bytes},
                       {"unsized", plan.unsized},
                       {"held", plan.held},
                       {"toCheck", plan.toCheck},
                       {"free", room ? nlohmann::json(*room) : nlohmann::json()},
                       {"fits", fits},
                       {"files", places}});
    return kDone;
  }

  // The lock, and for a first pull the folder and its record, are taken here. They are held until
  // the function returns.
  CopyFolder folder(path, CopyFolder::Start::kPull, target.wait, [&out](const std::string& line) { out.line(line); });
  if (folder.started()) out.line("Started a new copy folder at " + path + ".");
  // A failure to note the folder is only warned about; the pull still goes on.
  if (!config.rememberCopyFolder(path, device.deviceId)) {
    out.problem("Cannot note " + path + " among this laptop's copy folders: " + errnoText(errno) +
                ". Should it go away, the next pull starts it again.");
  }
  const PullOutcome outcome = pullInto(device, path, choices, out);
  nlohmann::json result = outcome.result;
  result["newFolder"] = folder.started();
  out.outcome(outcome.text, result);
  return outcome.status;
}

}  // namespace lumenvale::laptop
