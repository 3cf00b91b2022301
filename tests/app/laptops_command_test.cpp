// Tests of how `lumenvale laptops forget NAME` picks the laptop: by its name,
// else by its id or the start of it, and never one of several.
#include "app/laptops_command.h"

#include <gtest/gtest.h>

namespace lumenvale {
namespace {

// Built to clash: "Studio" is one laptop's name and another's id, two laptops share "Work Laptop",
// two ids start with "4f2a", and one name is empty.
TEST(LaptopsCommand, PicksOneLaptopByNameElseByItsIdOrNone) {
  const std::vector<Laptop> paired = {
      {"4f2a9c61-0b7e", "Studio", "00", 1700000000000},
      {"4f2a0d13-9e55", "Work Laptop", "00", 1600000000000},
      {"mac-1", "Work Laptop", "00", 1500000000000},
      {"Studio", "Old Desk", "00", 1400000000000},
      {"e0c1", "", "00", 1300000000000},
  };
  struct Case {
    const char* name;
    std::vector<Laptop> laptops;
    std::string wanted;
    // A pick is compared by id, since names here are not unique.
    std::optional<std::string> picked;  // its id; nothing: refused
    std::string problem;                // a part of the refusal
  };
  // Names match before ids and are case-sensitive, so "studio" is refused. An id prefix needs at
  // least four characters, so "mac" is refused while the whole id "mac-1" is picked. A refusal
  // lists the matching or paired laptops with their ids.
  const std::vector<Case> cases = {
      {"its name", paired, "Old Desk", "Studio", ""},
      {"a name before an id that reads the same", paired, "Studio", "4f2a9c61-0b7e", ""},
      {"an empty name, as pairing allows", paired, "", "e0c1", ""},
      {"two of one name", paired, "Work Laptop", std::nullopt, "Several paired laptops are called \"Work Laptop\""},
      {"two of one name name each by its id", paired, "Work Laptop", std::nullopt, "(id mac-1)"},
      {"a whole id, however short", paired, "mac-1", "mac-1", ""},
      {"the start of one id", paired, "4f2a0", "4f2a0d13-9e55", ""},
      {"the start of two ids", paired, "4f2a", std::nullopt, "\"4f2a\" starts the id of several laptops"},
      {"less than four characters of an id", paired, "mac", std::nullopt, "No paired laptop is called \"mac\""},
      {"a name of another case", paired, "studio", std::nullopt, "the paired ones are \"Studio\" (id 4f2a9c61-0b7e)"},
      {"no laptop at all", {}, "Studio", std::nullopt, "none is paired yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LaptopPick pick = pickLaptop(c.laptops, c.wanted);
    // This is an ASSERT so that pick.laptop-> below is never read when nothing was picked.
    ASSERT_EQ(pick.laptop.has_value(), c.picked.has_value()) << pick.problem;
    if (c.picked) {
      EXPECT_EQ(pick.laptop->id, *c.picked);
      // A successful pick carries no problem text.
      EXPECT_EQ(pick.problem, "");
    } else {
      EXPECT_NE(pick.problem.find(c.problem), std::string::npos) << pick.problem;
    }
  }
}

}  // namespace
}  // namespace lumenvale
