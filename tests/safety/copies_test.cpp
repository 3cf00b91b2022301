// Tests of how copies are counted: distinct laptops, paired now, the asking
// laptop left out, and how many are enough to count as safe or to free; and
// the setting read from what a settings file may hold.
#include "safety/copies.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumenvale {
namespace {

TEST(Copies, CountsDistinctPairedLaptopsAndWhenThatIsEnough) {
  const std::vector<std::string> paired = {"desk", "attic", "studio"};
  struct Case {
    const char* label;
    std::vector<std::string> marked;  // laptops whose marks hold the current version
    std::string asker;                // "" for the screens' count
    std::size_t holding;
    int wanted;
    bool safe;      // for the screens
    bool freeable;  // for a delete asked by `asker`
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"nobody, one copy asked",               {},                          "",     0, 1, false, true},
      {"one laptop, one copy asked",           {"desk"},                    "",     1, 1, true,  true},
      {"one laptop, two asked",                {"desk"},                    "",     1, 2, false, true},
      {"two laptops, two asked",               {"desk", "attic"},           "",     2, 2, true,  true},
      {"a laptop counts once",                 {"desk", "desk"},            "",     1, 2, false, true},
      {"a forgotten laptop does not count",    {"desk", "gone"},            "",     1, 2, false, true},
      {"only forgotten laptops",               {"gone", "left"},            "",     0, 1, false, true},
      {"the asker alone: its copy is the one", {"desk"},                    "desk", 0, 1, false, true},
      {"the asker alone, two asked",           {"desk"},                    "desk", 0, 2, false, false},
      {"the asker and another, two asked",     {"desk", "attic"},           "desk", 1, 2, false, true},
      {"another without the asker's mark",     {"attic"},                   "desk", 1, 2, false, true},
      {"two others, three asked",              {"attic", "studio"},         "desk", 2, 3, false, true},
      {"one other, three asked",               {"attic", "gone"},           "desk", 1, 3, false, false},
      {"all three, three asked",               {"desk", "attic", "studio"}, "",     3, 3, true,  true},
      {"all three, the most asked",            {"desk", "attic", "studio"}, "",     3, 5, false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t holding = Copies::holding(c.marked, paired, c.asker);
    EXPECT_EQ(holding, c.holding);
    EXPECT_EQ(Copies::safe(holding, c.wanted), c.safe);
    EXPECT_EQ(Copies::freeable(holding, c.wanted), c.freeable);
  }
}

TEST(Copies, TheSettingIsAWholeNumberWithinItsBoundsOrOne) {
  struct Case {
    const char* label;
    std::optional<nlohmann::json> stored;
    int wanted;
  };
  const std::vector<Case> cases = {
      {"unset", std::nullopt, 1},
      {"the fewest", 1, 1},
      {"two", 2, 2},
      {"the most", 5, 5},
      {"one past the most", 6, 1},
      {"one below the fewest", 0, 1},
      {"negative", -2, 1},
      {"a fraction", 2.5, 1},
      {"a whole number written as a fraction", 2.0, 1},
      {"text", "2", 1},
      {"a Boolean", true, 1},
      {"far past", nlohmann::json(std::numeric_limits<std::uint64_t>::max()), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Copies::wanted(c.stored), c.wanted);
  }
}

}  // namespace
}  // namespace lumenvale
