// The commands of lumenvale-laptop, a file each; `run` (laptop/commands.h)
// reads the command line and calls one. Each returns the process's exit
// status (ExitStatus) or throws CommandFailure with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "laptop/commands/output.h"
#include "laptop/laptop_config.h"

namespace lumenvale::laptop {

// What a command on a copy folder is given: DEST, the device `--device`
// names (empty: the folder's own, or the only one), and whether to wait
// for another process that holds the folder.
struct Target {
  std::string dest;
  std::string device;
  bool wait = false;
};

int findCommand(const Output& out);
int pairCommand(const std::string& target, std::optional<std::string> code);
int devicesCommand(const Output& out);
int forgetCommand(const std::string& wanted);

struct PullChoices {
  int parallel = 8;
  // When the command began, for the summary's clock; when unset, the pull
  // itself starts it.
  std::optional<std::chrono::steady_clock::time_point> began;
  bool dryRun = false;
  bool report = true;     // tell the device what is safe at the end
  bool force = false;     // start even when the listed sizes do not fit
  bool startNew = false;  // start again where a known copy folder was
};
int pullCommand(const Target& target, const PullChoices& choices, const Output& out);

// What one pull into a copy folder that is held came to: its exit status,
// the closing sentences for a person and the object for a script.
struct PullOutcome {
  int status = kDone;
  std::string text;
  nlohmann::json result;
};
// pullInto pulls into the copy folder at `path`, which the caller holds,
// and reports what is safe unless told not to.
PullOutcome pullInto(const PairedDevice& device, const std::string& path, const PullChoices& choices,
                     const Output& out);

int safeCommand(const Target& target, const Output& out);

struct FreeChoices {
  bool dryRun = false;
  // What stays on the device whatever the laptop holds: the photos taken
  // in the last `olderThanDays`, and the newest `keepRecent`.
  std::optional<std::int64_t> olderThanDays;
  std::optional<std::int64_t> keepRecent;
};
int freeCommand(const Target& target, const FreeChoices& choices, const Output& out);

struct WatchChoices {
  std::chrono::seconds every{300};
  bool once = false;
};
int watchCommand(const Target& target, const WatchChoices& choices, const Output& out);

int checkCommand(const Target& target, const Output& out);

// reachedDevice is `chosen` where it answers now; CommandFailure with
// status 4 when it answers nowhere.
PairedDevice reachedDevice(const PairedDevice& chosen);

// ageInDays reads an age as `free --older-than` takes it: whole days ("30",
// "30d"), weeks ("2w") or years of 365 days ("1y"); nothing otherwise.
std::optional<std::int64_t> ageInDays(const std::string& text);

}  // namespace lumenvale::laptop
