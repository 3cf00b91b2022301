/*
 * Turns the argument list into a CommandLine with CLI11. There is one top-level parser for the
 * global flags and options, a `settings` command with `get` and `set`, and a `laptops` command
 * with an optional `forget`. Parsing fills a local Options and a few local flags. After a
 * successful parse these are checked and folded into the mode, verbosity and optional fields.
 * Mistakes come back as text with no options, and the help text is that of whichever command was
 * named.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include "transport/listen_address.h"

namespace lumenvale {

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
  CLI::App app(
      "Lets the laptops on this network copy this device's photo library safely, then frees the space once a\n"
      "laptop holds each photo, with the owner's yes. With a display it opens the app window.",
      "lumenvale");
  // Options of the program may come after `settings` too.
  app.fallthrough();
  Options options;
  bool help = false;
  bool version = false;
  // Dropping CLI11's own help flag and adding a plain one in each command means --help only sets
  // `help` instead of ending the parse. The right command's help can then be picked afterwards,
  // and a --help still counts when other words are wrong.
  app.set_help_flag();
  app.add_flag("-h,--help", help, "print this help and exit");
  app.add_flag("--version", version, "print the version and exit");
  app.add_flag("--headless", options.headless, "run in the terminal, without the app window");
  bool quiet = false;
  bool verbose = false;
  app.add_flag("-q,--quiet", quiet, "in the terminal, say only what the owner must see or answer");
  app.add_flag("-v,--verbose", verbose, "in the terminal, say the figures of a copy as they change");
  // allow_extra_args(false) makes each --library take exactly one folder, so two folders are given
  // as `--library A --library B`; a word after A is not taken as a second folder.
  app.add_option("--library", options.libraries, "a photo folder to serve (may be given more than once)")
      ->type_name("DIR")
      ->allow_extra_args(false);
  std::string data;
  app.add_option("--data", data, "where Lumenvale keeps its identity, laptops and settings")->type_name("DIR");
  std::string name;
  app.add_option("--name", name, "the name laptops see (default: this machine's name)");
  app.add_option("--listen", options.listen,
                 "the one IPv4 or IPv6 address to serve on (default: every address, IPv6 and IPv4; 0.0.0.0: every\n"
                 "IPv4 address); the program ends if it cannot serve there")
      ->type_name("ADDRESS");
  app.add_option("--screenshots", options.screenshots, "draw every screen, light and dark, to PNG files in OUT_DIR")
      ->type_name("OUT_DIR");

  CLI::App* settings = app.add_subcommand("settings", "read or change a setting of the device");
  settings->set_help_flag();
  settings->add_flag("-h,--help", help, "print this help and exit");
  // Exactly one of get or set must follow settings; laptops below takes either nothing or forget.
  settings->require_subcommand(1);
  CLI::App* get = settings->add_subcommand("get", "print a setting: allowDelete, theme, copiesBeforeFree or welcomed");
  get->add_option("KEY", options.settingKey, "the setting")->required();
  CLI::App* set = settings->add_subcommand(
      "set", "change a setting: allowDelete true|false, theme system|light|dark, copiesBeforeFree 1-5");
  set->add_option("KEY", options.settingKey, "the setting")->required();
  set->add_option("VALUE", options.settingValue, "its new value")->required();

  CLI::App* laptops = app.add_subcommand("laptops", "list the paired laptops, or forget one");
  laptops->set_help_flag();
  laptops->add_flag("-h,--help", help, "print this help and exit");
  laptops->require_subcommand(0, 1);
  CLI::App* forget = laptops->add_subcommand(
      "forget",
      "forget a paired laptop: it needs a new code to copy again, and what it holds no longer counts as safe");
  forget->add_option("NAME", options.laptopName, "its name as listed, or the start of its id")->required();

  // The help of the command asked about, else the program's.
  const auto helpFor = [&] {
    if (settings->parsed()) return settings->help();
    if (laptops->parsed()) return laptops->help();
    return app.help();
  };
  CommandLine line;
  line.help = app.help();
  // CLI11's vector overload of parse consumes its arguments from the back, so they are handed over
  // reversed.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // A --help among wrong words still helps.
    if (help) {
      Options helping;
      helping.mode = Options::Mode::help;
      return CommandLine{helping, {}, helpFor()};
    }
    // A bare `settings` fails the require_subcommand(1) rule; that case gets a plainer message
    // than CLI11's.
    line.error = settings->parsed() && !get->parsed() && !set->parsed()
                     ? "settings takes \"get KEY\" or \"set KEY VALUE\"."
                     : error.what();
    return line;
  }
  if (help) {
    options.mode = Options::Mode::help;
    return CommandLine{std::move(options), {}, helpFor()};
  }
  if (version) {
    options.mode = Options::Mode::version;
    return CommandLine{std::move(options), {}, line.help};
  }
  // CLI11 accepts `--library ""`; an empty folder is refused here instead.
  for (const std::string& folder : options.libraries) {
    if (folder.empty()) return CommandLine{std::nullopt, "--library needs a folder.", line.help};
  }
  if (quiet && verbose)
    return CommandLine{std::nullopt, "--quiet and --verbose: say one or the other, not both.", line.help};
  options.verbosity = quiet ? -1 : verbose ? 1 : 0;
  // An empty --data or --name counts as not given, so the defaults (the usual data folder, the
  // machine's name) still apply.
  if (!data.empty()) options.data = data;
  if (!name.empty()) options.name = name;
  // Refused here, before an identity is made or a folder indexed, the way
  // every other mistake on the command line is.
  if (!options.listen.empty() && ListenAddress::choices(options.listen).empty()) {
    return CommandLine{std::nullopt, "--listen takes a numeric IPv4 or IPv6 address, not \"" + options.listen + "\".",
                       line.help};
  }
  // Later assignments win: `--screenshots out settings get theme` ends in settingsGet, and a
  // laptops command overrides every mode before it.
  if (!options.screenshots.empty()) options.mode = Options::Mode::screenshots;
  if (get->parsed()) options.mode = Options::Mode::settingsGet;
  if (set->parsed()) options.mode = Options::Mode::settingsSet;
  if (laptops->parsed()) options.mode = forget->parsed() ? Options::Mode::laptopsForget : Options::Mode::laptops;
  line.options = std::move(options);
  return line;
}

}  // namespace lumenvale
