// How a lumenvale-laptop command speaks, and the exit statuses it ends
// with. Used by one thread: a command's own (the copy workers pass their
// lines through the puller's callbacks).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace lumenvale::laptop {

// The exit statuses a script or a service manager can tell apart.
enum ExitStatus : int {
  kDone = 0,     // everything asked was done
  kFailed = 1,   // nothing was done, or what was done went wrong: said on standard error
  kUsage = 2,    // the command line was wrong; nothing was done
  kPartial = 3,  // part was done (a pull stopped, files that could not be copied); run it again
  kAway = 4,     // the copy folder (its disk) or the device is not there; nothing was done
  kBusy = 5,     // another lumenvale-laptop holds the copy folder
};

// CommandFailure ends a command with its words and one of the statuses
// above; `what()` is what the user reads on standard error.
class CommandFailure : public std::runtime_error {
 public:
  CommandFailure(ExitStatus status, const std::string& text) : std::runtime_error(text), status_(status) {}
  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

// How a command speaks: to a person (with --quiet only its outcome and its
// problems, with --verbose every file), or to a script (--json: its outcome
// as one JSON object on standard output, and nothing else there). What
// went wrong always goes to standard error; outcomes to standard output.
struct Output {
  bool quiet = false;
  bool verbose = false;
  bool json = false;
  bool terminal = false;  // standard output is a terminal

  // line prints what a person follows along with: not with --quiet, nor
  // for a script.
  void line(const std::string& text) const;
  // problem prints what went wrong or was left out, on standard error.
  void problem(const std::string& text) const;
  // outcome prints the closing sentences for a person; a script gets `result`.
  void outcome(const std::string& text, const nlohmann::json& result) const;
  // progress says whether a progress line is redrawn in place.
  bool progress() const { return terminal && !quiet && !json; }
  // object prints one JSON object on its own line, for a script.
  static void object(const nlohmann::json& value);
};

// printLines writes `text` to `to`, each of its lines escaped on its own:
// what came from the network or the disk never reaches the terminal as
// control characters, and a line break stays a line break.
void printLines(std::FILE* to, const std::string& text);

// fail says `message` on standard error and gives the status to end with.
int fail(const std::string& message, ExitStatus status = kFailed);
// usage says what is wrong with the command line; status 2.
int usage(const std::string& message);

// plural says a count of things: "1 photo", "3 photos".
std::string plural(std::int64_t n, const std::string& one, const std::string& many);

}  // namespace lumenvale::laptop
