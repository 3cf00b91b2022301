// Tests of the owner's settings file: values kept across keys and readers,
// a file changed behind the store's back, and what the command line accepts.
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/program.h"
#include "util/atomic_file.h"

namespace lumenvale {
namespace {

TEST(Settings, KeepsEveryKeyAndReadsTheFileAfresh) {
  testing::TemporaryFolder folder("settings");
  const std::string file = folder.path() + "/config/settings.json";  // its folder is made on the first set
  Settings settings(file);
  EXPECT_EQ(settings.get("allowDelete"), std::nullopt);
  EXPECT_FALSE(settings.allowDelete());

  ASSERT_TRUE(settings.set("allowDelete", true));
  ASSERT_TRUE(settings.set("theme", "dark"));
  EXPECT_TRUE(settings.allowDelete());
  EXPECT_EQ(settings.get("theme"), nlohmann::json("dark"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Another process (the command line) turns deleting off: seen at once.
  Settings other(file);
  ASSERT_TRUE(other.set("allowDelete", false));
  EXPECT_FALSE(settings.allowDelete());
  EXPECT_EQ(settings.get("theme"), nlohmann::json("dark"));

  // Only a Boolean true allows deleting; a broken file is no settings.
  for (const char* content : {"{\"allowDelete\": \"true\"}", "{\"allowDelete\": 1}", "not json", "[true]"}) {
    SCOPED_TRACE(content);
    ASSERT_TRUE(AtomicFile::write(file, content));
    EXPECT_FALSE(settings.allowDelete());
  }
  ASSERT_TRUE(settings.set("allowDelete", true));
  EXPECT_TRUE(settings.allowDelete());

  // The copies asked for: 1 until set, and 1 for anything out of bounds
  // that a hand-edited file may hold.
  EXPECT_EQ(settings.copiesBeforeFree(), 1);
  ASSERT_TRUE(other.set("copiesBeforeFree", 3));
  EXPECT_EQ(settings.copiesBeforeFree(), 3);
  EXPECT_TRUE(settings.allowDelete());
  for (const char* content :
       {"{\"copiesBeforeFree\": 6}", "{\"copiesBeforeFree\": 0}", "{\"copiesBeforeFree\": \"2\"}"}) {
    SCOPED_TRACE(content);
    ASSERT_TRUE(AtomicFile::write(file, content));
    EXPECT_EQ(settings.copiesBeforeFree(), 1);
  }
}

TEST(Settings, TheCommandLineSetsOnlyKnownValues) {
  const std::vector<std::tuple<std::string, std::string, std::optional<nlohmann::json>>> cases = {
      {"allowDelete", "true", true},
      {"allowDelete", "false", false},
      {"allowDelete", "yes", std::nullopt},
      {"allowDelete", "True", std::nullopt},
      {"theme", "system", "system"},
      {"theme", "light", "light"},
      {"theme", "dark", "dark"},
      {"theme", "blue", std::nullopt},
      {"welcomed", "true", std::nullopt},
      {"other", "true", std::nullopt},
      {"copiesBeforeFree", "1", 1},
      {"copiesBeforeFree", "3", 3},
      {"copiesBeforeFree", "5", 5},
      {"copiesBeforeFree", "0", std::nullopt},
      {"copiesBeforeFree", "6", std::nullopt},
      {"copiesBeforeFree", "-1", std::nullopt},
      {"copiesBeforeFree", "02", std::nullopt},
      {"copiesBeforeFree", "2.0", std::nullopt},
      {"copiesBeforeFree", "two", std::nullopt},
      {"copiesBeforeFree", "", std::nullopt},
  };
  for (const auto& [key, text, value] : cases) {
    SCOPED_TRACE(key + " " + text);
    EXPECT_EQ(Settings::valueFor(key, text), value);
  }
  EXPECT_EQ(Settings::defaultFor("allowDelete"), nlohmann::json(false));
  EXPECT_EQ(Settings::defaultFor("theme"), nlohmann::json("system"));
  EXPECT_EQ(Settings::defaultFor("copiesBeforeFree"), nlohmann::json(1));
  EXPECT_EQ(Settings::defaultFor("other"), std::nullopt);
  EXPECT_EQ(Settings::accepted("copiesBeforeFree"), "a whole number of laptops from 1 to 5");
  EXPECT_EQ(Settings::accepted("theme"), "system, light or dark");
  EXPECT_EQ(Settings::accepted("welcomed"), std::nullopt);
  EXPECT_EQ(Settings::path(std::string("/d")), "/d/settings.json");
}

}  // namespace
}  // namespace lumenvale
