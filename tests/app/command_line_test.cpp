/*
 * Runs CommandLine::parse over word lists and checks what comes back: either options carrying the
 * expected mode and fields, or no options and an error naming the mistake. The first test covers
 * --listen alone, accepting only a bare numeric address; the second walks every mode and refusal
 * in a table, then checks the fields, verbosity, setting key and value, help text and laptop name
 * of a few parses.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace lumenvale {
namespace {

// Only a numeric address with no port passes: "::" is accepted, while "127.1" and a host name are
// refused.
TEST(CommandLine, AListenAddressIsCheckedBeforeAnythingRuns) {
  struct Case {
    const char* name;
    std::string address;
    bool accepted;
  };
  // clang-format off
  const Case cases[] = {
      {"loopback", "127.0.0.1", true},
      {"IPv6 loopback", "::1", true},
      {"every address", "::", true},
      {"a host name", "banana", false},
      {"a loose IPv4 form", "127.1", false},
      {"an address with a port", "127.0.0.1:41820", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Names the case, so a failure inside the loop says which address it was.
    SCOPED_TRACE(c.name);
    const CommandLine parsed = CommandLine::parse({"--headless", "--listen", c.address});
    // This is an ASSERT so that options-> below is never read from an empty optional; on a
    // mismatch the parse error is printed.
    ASSERT_EQ(parsed.options.has_value(), c.accepted) << parsed.error;
    if (c.accepted) {
      EXPECT_EQ(parsed.options->listen, c.address);
    } else {
      // Every refused address gets the same message, so matching a fragment of it is enough.
      EXPECT_NE(parsed.error.find("--listen takes a numeric IPv4 or IPv6 address"), std::string::npos);
    }
  }
}

// Each form the program takes, options in any order and as --opt=value,
// and each mistake named.
TEST(CommandLine, ReadsEveryFormAndNamesEachMistake) {
  using Mode = Options::Mode;
  struct Case {
    std::vector<std::string> words;
    // An empty mode means the parse must refuse, and error then holds a fragment the message must
    // contain.
    std::optional<Mode> mode;  // nothing: refused
    std::string error;
  };
  // No words at all still gives run. "-h --bogus" gives help although --bogus alone is refused,
  // and --data is accepted before or after a subcommand.
  const std::vector<Case> cases = {
      {{}, Mode::run, ""},
      {{"--headless", "--library", "/a", "--library=/b", "--data", "/d", "--name=Phone", "--listen", "::1"},
       Mode::run,
       ""},
      {{"--help"}, Mode::help, ""},
      {{"-h", "--bogus"}, Mode::help, ""},
      {{"--version"}, Mode::version, ""},
      {{"--screenshots", "/out"}, Mode::screenshots, ""},
      {{"settings", "get", "theme"}, Mode::settingsGet, ""},
      {{"settings", "set", "theme", "dark", "--data", "/d"}, Mode::settingsSet, ""},
      {{"--data=/d", "settings", "set", "allowDelete", "true"}, Mode::settingsSet, ""},
      {{"settings", "--help"}, Mode::help, ""},
      {{"laptops"}, Mode::laptops, ""},
      {{"--data", "/d", "laptops"}, Mode::laptops, ""},
      {{"laptops", "forget", "My Laptop", "--data=/d"}, Mode::laptopsForget, ""},
      {{"laptops", "--help"}, Mode::help, ""},
      {{"laptops", "forget", "--help"}, Mode::help, ""},
      {{"laptops", "forget"}, std::nullopt, "NAME is required"},
      {{"laptops", "drop", "Studio"}, std::nullopt, "drop"},
      {{"laptops", "forget", "Studio", "Desk"}, std::nullopt, "Desk"},
      {{"--bogus"}, std::nullopt, "--bogus"},
      {{"--library"}, std::nullopt, "--library"},
      {{"--library", ""}, std::nullopt, "--library needs a folder."},
      {{"--data"}, std::nullopt, "--data"},
      {{"settings"}, std::nullopt, "settings takes \"get KEY\" or \"set KEY VALUE\"."},
      {{"settings", "get"}, std::nullopt, "KEY is required"},
      {{"settings", "set", "theme"}, std::nullopt, "VALUE is required"},
      {{"photos"}, std::nullopt, "photos"},
      {{"--headless", "-q", "--verbose"}, std::nullopt, "--quiet and --verbose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const CommandLine parsed = CommandLine::parse(c.words);
    // Checks that options exist exactly when a mode is expected, before the mode or error is
    // compared.
    ASSERT_EQ(parsed.options.has_value(), c.mode.has_value()) << parsed.error;
    if (c.mode) {
      EXPECT_EQ(parsed.options->mode, *c.mode);
    } else {
      EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
  }
  // Same words as the second case, parsed again to check each field rather than just the mode.
  const CommandLine full = CommandLine::parse(
      {"--headless", "--library", "/a", "--library=/b", "--data", "/d", "--name=Phone", "--listen", "::1"});
  ASSERT_TRUE(full.options);
  EXPECT_TRUE(full.options->headless);
  EXPECT_EQ(full.options->libraries, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(full.options->data, "/d");
  EXPECT_EQ(full.options->name, "Phone");
  EXPECT_EQ(full.options->listen, "::1");
  // With neither --quiet nor --verbose, verbosity is 0; --quiet gives -1, -v gives 1, and both
  // together are refused.
  EXPECT_EQ(full.options->verbosity, 0);
  // These dereference options directly, so they rely on the parse being accepted.
  EXPECT_EQ(CommandLine::parse({"--headless", "--quiet"}).options->verbosity, -1);
  EXPECT_EQ(CommandLine::parse({"--headless", "-v"}).options->verbosity, 1);
  const CommandLine set = CommandLine::parse({"settings", "set", "theme", "dark"});
  ASSERT_TRUE(set.options);
  EXPECT_EQ(set.options->settingKey, "theme");
  EXPECT_EQ(set.options->settingValue, "dark");
  // --help says what the program, or the command asked about, takes.
  EXPECT_NE(CommandLine::parse({"--help"}).help.find("--listen ADDRESS"), std::string::npos);
  // Help for a subcommand comes from the same help field, filled with that command's usage.
  EXPECT_NE(CommandLine::parse({"settings", "--help"}).help.find("allowDelete true|false"), std::string::npos);
  EXPECT_NE(CommandLine::parse({"laptops", "--help"}).help.find("forget"), std::string::npos);
  EXPECT_NE(CommandLine::parse({"--help"}).help.find("laptops"), std::string::npos);
  // --data given before the subcommand still sets data, and a quoted name with a space stays one
  // word.
  const CommandLine forget = CommandLine::parse({"--data", "/d", "laptops", "forget", "My Laptop"});
  ASSERT_TRUE(forget.options);
  EXPECT_EQ(forget.options->laptopName, "My Laptop");
  EXPECT_EQ(forget.options->data, "/d");
}

}  // namespace
}  // namespace lumenvale
