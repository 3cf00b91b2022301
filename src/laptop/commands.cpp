// lumenvale-laptop's command line: what each command takes, then the
// command itself (laptop/commands/, a file each).
#include "laptop/commands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>

#include "laptop/commands/commands.h"
#include "util/text.h"

namespace lumenvale::laptop {

int run(const std::vector<std::string>& arguments) {
  CLI::App app(
      "Copies the photos of a Lumenvale device to this laptop, checking every file, and frees space on the\n"
      "device once they are safe here.",
      "lumenvale-laptop");
  // --version prints this text and ends through the exit-code-0 path of the catch below.
  app.set_version_flag("--version", std::string("lumenvale-laptop ") + LUMENVALE_VERSION);
  // Exactly one command must be named; with none, parsing fails and ends as a usage error.
  app.require_subcommand(1);
  // Options of the program may come after the command too.
  app.fallthrough();
  Output out;
  // Only standard output decides: output piped to a file or another program counts as no terminal.
  out.terminal = ::isatty(STDOUT_FILENO) == 1;
  app.add_flag("-q,--quiet", out.quiet, "print only the outcome and what went wrong");
  app.add_flag("-v,--verbose", out.verbose, "print every file as it is copied or checked");

  CLI::App* findApp = app.add_subcommand("find", "list the Lumenvale devices on this network");
  // Several commands bind --json to the same out.json; they cannot clash, because only one command
  // is parsed per run.
  findApp->add_flag("--json", out.json, "one JSON object per device, for scripts");

  CLI::App* pairApp = app.add_subcommand("pair", "pair with a device: compare its fingerprint, type the code it shows");
  std::string address;
  std::string code;
  pairApp->add_option("HOST[:PORT]", address, "the device's address, as `find` or the device shows it")->required();
  pairApp->add_option("--code", code, "the code the device shows (asked for when not given)");

  CLI::App* devicesApp = app.add_subcommand("devices", "list the devices this laptop is paired with");
  devicesApp->add_flag("--json", out.json, "one JSON object per device, for scripts");

  Target target;
  // References into target, so whichever command is parsed fills the one Target passed on below;
  // forget's DEVICE lands in target.device too.
  std::string& wanted = target.device;
  std::string& dest = target.dest;
  // The options shared by watch, pull, safe and free. check adds only DEST, --wait and --json
  // itself, because it takes no --device.
  const auto addTarget = [&](CLI::App* command) {
    command->add_option("DEST", dest, "the folder that holds this laptop's copy")->required();
    command->add_option("--device", wanted,
                        "the paired device, by its name or the start of its id (when there are several)");
    command->add_flag("--wait", target.wait, "wait while another lumenvale-laptop holds DEST, instead of ending");
    command->add_flag("--json", out.json, "the outcome as one JSON object, for scripts");
  };
  CLI::App* forgetApp = app.add_subcommand("forget", "forget a paired device on this laptop");
  forgetApp->add_option("DEVICE", wanted, "its name, or the start of its id")->required();

  CLI::App* watchApp = app.add_subcommand(
      "watch", "keep DEST a copy of the device: pull and report safe whenever it is reachable and changed");
  std::int64_t every = 300;
  bool once = false;
  addTarget(watchApp);
  watchApp->add_option("--every", every, "seconds between looks at the device (default 300)")
      ->check(CLI::Range(1, 86400));
  watchApp->add_flag("--once", once, "look once, copy what changed, and end (for a timer)");

  CLI::App* pullApp = app.add_subcommand("pull", "copy the device's library into DEST/YYYY/MM/, checking every file");
  PullChoices pulling;
  addTarget(pullApp);
  pullApp->add_option("--parallel", pulling.parallel, "files copied at once (1 to 16)")
      ->check(CLI::Range(1, 16))
      ->default_val(4);
  pullApp->add_flag("--dry-run", pulling.dryRun, "say what would be copied, how much and where, and copy nothing");
  bool noReport = false;
  // Kept as a negative flag and turned into pulling.report after parsing, so a report is the
  // default.
  pullApp->add_flag("--no-report", noReport, "do not tell the device what is safe at the end");
  pullApp->add_flag("--force", pulling.force, "copy even when the device's sizes say it will not fit");
  pullApp->add_flag("--new", pulling.startNew, "start a new copy in DEST although one that was there is missing now");

  CLI::App* safeApp = app.add_subcommand("safe", "tell the device which photos DEST holds safely");
  addTarget(safeApp);

  CLI::App* freeApp =
      app.add_subcommand("free", "ask the device to delete what DEST holds safely; its owner says yes or no");
  FreeChoices freeing;
  std::string olderThan;
  std::string keepRecent;
  addTarget(freeApp);
  freeApp->add_flag("--dry-run", freeing.dryRun, "say what would be asked, and ask nothing");
  freeApp->add_option("--older-than", olderThan,
                      "free only photos taken longer ago than AGE: days (30 or 30d), weeks (2w), years (1y)");
  freeApp->add_option("--keep-recent", keepRecent, "keep the newest N photos and videos on the device");

  CLI::App* checkApp = app.add_subcommand(
      "check", "read every copy in DEST again and name any that changed or vanished since it was checked");
  checkApp->add_option("DEST", dest, "the folder that holds this laptop's copy")->required();
  checkApp->add_flag("--wait", target.wait, "wait while another lumenvale-laptop holds DEST, instead of ending");
  checkApp->add_flag("--json", out.json, "the outcome as one JSON object, for scripts");

  // A word where the command goes that names none is the likeliest slip.
  if (!arguments.empty() && !arguments[0].starts_with("-") &&
      app.get_subcommands([&](CLI::App* command) { return command->get_name() == arguments[0]; }).empty()) {
    return usage("\"" + arguments[0] +
                 "\" is not a command: say find, pair, devices, forget, watch, pull, safe, free or check.");
  }
  // CLI11's vector overload of parse consumes its arguments from the back, so it expects them
  // reversed.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
    // Thrown as a CLI11 error, so the conflict ends on the same usage path as any other parse
    // error.
    if (out.quiet && out.verbose) throw CLI::ValidationError("--quiet and --verbose", "say one or the other, not both");
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help or version text and returns its status.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    return usage(error.what());
  }
  if (!olderThan.empty()) {
    // An empty option means no age limit, so only a given value is parsed; ageInDays yields
    // nothing for text it cannot read.
    freeing.olderThanDays = ageInDays(olderThan);
    if (!freeing.olderThanDays)
      return usage("--older-than takes an age such as 30d, 2w or 1y, not \"" + olderThan + "\".");
  }
  if (!keepRecent.empty()) {
    const std::optional<std::int64_t> count = Text::parseInteger(keepRecent);
    // The digit check refuses any character besides 0 to 9, such as a sign or a space, even where
    // parseInteger accepts it; "+5" and "-1" both end in this message.
    if (!count || *count < 0 || keepRecent.find_first_not_of("0123456789") != std::string::npos) {
      return usage("--keep-recent takes a number of photos and videos, 0 or more, such as 100, not \"" + keepRecent +
                   "\".");
    }
    freeing.keepRecent = *count;
  }
  pulling.report = !noReport;
  try {
    if (findApp->parsed()) return findCommand(out);
    // An empty --code is passed as nothing, so the code is asked for instead.
    if (pairApp->parsed()) return pairCommand(address, code.empty() ? std::nullopt : std::optional(code));
    if (devicesApp->parsed()) return devicesCommand(out);
    if (forgetApp->parsed()) return forgetCommand(wanted);
    if (watchApp->parsed()) return watchCommand(target, {std::chrono::seconds(every), once}, out);
    if (pullApp->parsed()) return pullCommand(target, pulling, out);
    if (safeApp->parsed()) return safeCommand(target, out);
    if (freeApp->parsed()) return freeCommand(target, freeing, out);
    if (checkApp->parsed()) return checkCommand(target, out);
  } catch (const CommandFailure& failure) {
    return failure.status() == kUsage ? usage(failure.what()) : fail(failure.what(), failure.status());
  } catch (const std::exception& failure) {
    return fail(failure.what());
  }
  // Reached only when no command reports being parsed.
  return usage("say what to do.");
}

}  // namespace lumenvale::laptop
