// Tests of the app root's decisions and the palette's values.
#include "screens/app_flow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "screens/drawing.h"
#include "screens/home_rules.h"
#include "support/program.h"
#include "screens/palette.h"

namespace lumenvale {
namespace {

// The window draws in software only where no GPU is and nobody chose.
TEST(AppFlow, TheWindowDrawsInSoftwareWithoutAGpu) {
  // Quick and rhi are the two drawing choices as C strings, and gpu says whether a render device
  // was found. The cases show that a null and an empty string both count as no choice. Any
  // non-empty choice gives false, even "software", so only the case with no choice and no GPU
  // draws in software.
  struct Case {
    const char* quick;
    const char* rhi;
    bool gpu;
    bool software;
  } cases[] = {{nullptr, nullptr, false, true}, {"", "", false, true},         {nullptr, nullptr, true, false},
               {"rhi", nullptr, false, false},  {nullptr, "gl", false, false}, {"software", nullptr, true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Drawing::software(c.quick, c.rhi, c.gpu), c.software)
        << (c.quick ? c.quick : "-") << " " << (c.rhi ? c.rhi : "-") << " " << c.gpu;
  }
  // The temporary folder stands in for the device folder that gpuIn scans, so each expectation
  // below depends only on which files exist in it.
  testing::TemporaryFolder dri("dri");
  EXPECT_FALSE(Drawing::gpuIn(dri.path() + "/missing"));
  std::ofstream(dri.path() + "/card0") << "";
  EXPECT_FALSE(Drawing::gpuIn(dri.path()));  // a display, nothing to draw with
  // The file is empty, so its name alone is what makes gpuIn true here, where card0 did not.
  std::ofstream(dri.path() + "/renderD128") << "";
  EXPECT_TRUE(Drawing::gpuIn(dri.path()));
}

TEST(AppFlow, WhichScreenShows) {
  struct Case {
    bool welcomed;
    LibraryAccess access;
    bool setup;
    RootScreen screen;
  };
  // Welcome comes first whatever the access. After that, the frame shows only when access is
  // limited or full and setup is false. A true setup keeps the permissions screen even after
  // access is granted.
  const Case cases[] = {
      {false, LibraryAccess::full, false, RootScreen::welcome},
      {false, LibraryAccess::notAsked, true, RootScreen::welcome},
      {true, LibraryAccess::notAsked, true, RootScreen::permissions},
      {true, LibraryAccess::denied, false, RootScreen::permissions},
      {true, LibraryAccess::limited, true, RootScreen::permissions},  // granted, but the owner has not continued
      {true, LibraryAccess::limited, false, RootScreen::frame},
      {true, LibraryAccess::full, false, RootScreen::frame},
  };
  for (const Case& c : cases) {
    // The trace packs each case into one number: the access enum's value times 10, plus 2 when
    // welcomed, plus 1 in setup. For example, access value 2, welcomed and not in setup gives 22.
    SCOPED_TRACE(static_cast<int>(c.access) * 10 + c.welcomed * 2 + c.setup);
    EXPECT_EQ(rootScreen(c.welcomed, c.access, c.setup), c.screen);
  }
  // "dark" and "light" override the system setting, while "system" and an empty string follow it.
  // "Dark" with a light system only shows that this spelling does not force dark.
  for (const auto& [theme, system, dark] : std::vector<std::tuple<std::string, bool, bool>>{
           {"dark", false, true},
           {"light", true, false},
           {"system", true, true},
           {"system", false, false},
           {"", true, true},
           {"Dark", false, false},
       }) {
    EXPECT_EQ(isDark(theme, system), dark) << theme << " " << system;
  }
}

TEST(Palette, ThirtyNamedColoursAndTheOnesThatNeverChange) {
  std::set<std::string_view> names;
  // Names go into a set, so a duplicated name would lower the count below 30.
  for (const PaletteColour& colour : kPalette) names.insert(colour.name);
  EXPECT_EQ(names.size(), 30u);
  for (const char* same :
       {"lime", "limeStrong", "dangerFill", "wait", "white", "black", "onLime", "onDanger", "scrim"}) {
    const auto colour = paletteColour(same);
    // ASSERT, not EXPECT, because an unknown name would leave an empty optional to dereference on
    // the next line.
    ASSERT_TRUE(colour) << same;
    EXPECT_EQ(colour->light, colour->dark) << same;
  }
  // Values are 0xAARRGGBB, with alpha in the top byte, so 0xFF is opaque.
  EXPECT_EQ(paletteColour("bg")->light, 0xFFFFFFFFu);
  EXPECT_EQ(paletteColour("bg")->dark, 0xFF0E100Du);
  EXPECT_EQ(paletteColour("pillDark")->dark, paletteColour("ink")->dark);
  // Opacities as given: 0.639 of 255 rounds to 163 (0xA3), 0.122 to 31.
  EXPECT_EQ(paletteColour("glass")->light, 0xA3FFFFFFu);
  EXPECT_EQ(paletteColour("glassLine")->dark, 0x1FFFFFFFu);
  // An alpha of 0x80 is 128 of 255, about half opacity.
  EXPECT_EQ(paletteColour("shade")->dark, 0x80000000u);
  EXPECT_FALSE(paletteColour("purple"));
}

}  // namespace
}  // namespace lumenvale

namespace lumenvale {
namespace {

TEST(HomeRules, CountersNoticesCoverAndCode) {
  using HomeRules::Counters;
  // With no counts, all three fields show an en dash rather than a number.
  EXPECT_EQ(HomeRules::counters(std::nullopt), (Counters{"\u2013", "\u2013", "\u2013"}));
  // The pair is {safe, all}. The fields are all, safe clamped to all (min(5,3)=3), and all minus
  // safe (3-3=0).
  EXPECT_EQ(HomeRules::counters(std::pair<std::int64_t, std::int64_t>{5, 3}), (Counters{"3", "3", "0"}));
  // Numbers get thousands separators: 4567-1200 gives 3,367.
  EXPECT_EQ(HomeRules::counters(std::pair<std::int64_t, std::int64_t>{1200, 4567}),
            (Counters{"4,567", "1,200", "3,367"}));
  // A negative safe count is treated as 0, so nothing counts as safe.
  EXPECT_EQ(HomeRules::counters(std::pair<std::int64_t, std::int64_t>{-4, 10}), (Counters{"10", "0", "10"}));
  // A negative total becomes 0, and safe is clamped to it, so all three fields are 0.
  EXPECT_EQ(HomeRules::counters(std::pair<std::int64_t, std::int64_t>{3, -1}), (Counters{"0", "0", "0"}));

  using HomeRules::Notice;
  EXPECT_TRUE(HomeRules::notices(false, LibraryAccess::full, false, 0, false, std::nullopt).empty());
  // With every input switched on, the six notices come out in this fixed order. Each notice is
  // {key, tone, icon, action key}, and the action key is empty when there is no action.
  EXPECT_EQ(HomeRules::notices(true, LibraryAccess::limited, true, 2, true, "Maya's MacBook"),
            (std::vector<Notice>{{"pair.done", "success", "check", "pair.done.ok"},
                                 {"server.failed", "danger", "alert", ""},
                                 {"catalog.rebuilt", "warn", "info", ""},
                                 {"access.limited", "warn", "info", "access.choose"},
                                 {"cloud", "info", "info", ""},
                                 {"delete.late", "info", "info", "delete.late.ok"}}));
  // A nonzero count alone gives delete.late. Denied access adds no access notice, and a missing
  // laptop name adds no pair.done.
  EXPECT_EQ(HomeRules::notices(false, LibraryAccess::denied, false, 1, false, std::nullopt),
            (std::vector<Notice>{{"delete.late", "info", "info", "delete.late.ok"}}));
  // A laptop that paired without a name is confirmed all the same.
  EXPECT_EQ(HomeRules::notices(false, LibraryAccess::full, false, 0, false, ""),
            (std::vector<Notice>{{"pair.done", "success", "check", "pair.done.ok"}}));

  // This builds an Asset with only id and kind set, which is all cover reads in these cases.
  const auto asset = [](const char* id, const char* kind) {
    Asset made;
    made.id = id;
    made.kind = kind;
    return made;
  };
  std::vector<Asset> videos(8, asset("v", "video"));
  EXPECT_EQ(HomeRules::cover(videos), std::nullopt);
  // The photo sits ninth, so cover looks no further than the first eight assets.
  videos.push_back(asset("ninth", "photo"));  // past the first eight
  EXPECT_EQ(HomeRules::cover(videos), std::nullopt);
  // The first asset that is not a video becomes the cover, and kind "live" qualifies.
  EXPECT_EQ(HomeRules::cover({asset("v", "video"), asset("live", "live"), asset("p", "photo")}), "live");
  EXPECT_EQ(HomeRules::cover({}), std::nullopt);

  // The card never says everything is copied unless counting says so.
  using HomeRules::HeroTexts;
  using Counts = std::optional<std::pair<std::int64_t, std::int64_t>>;
  // Counts are {safe, all}. The card is caught up only when counted and safe is at least all, as
  // in {12,9}. Uncounted or short counts read as behind, and {0,0} has its own empty headline. A
  // case name not listed falls through to offline.
  const struct {
    const char* heroCase;
    Counts counts;
    const char* eyebrow;
    const char* headline;
    const char* accent;
  } heroCases[] = {
      {"waiting", std::nullopt, "hero.ready", "hero.waiting", "hero.waiting.accent"},
      {"away", Counts({10000, 10000}), "hero.ready", "hero.away", "hero.away.accent"},
      {"sending", Counts({1, 9}), "hero.moving", "hero.sending", ""},
      {"connected", Counts({9, 9}), "hero.caughtUp", "hero.connected", "hero.connected.accent"},
      {"connected", Counts({12, 9}), "hero.caughtUp", "hero.connected", "hero.connected.accent"},
      {"connected", Counts({8, 9}), "hero.behind", "hero.connected.behind", ""},
      {"connected", Counts({0, 9}), "hero.behind", "hero.connected.behind", ""},
      {"connected", std::nullopt, "hero.behind", "hero.connected.behind", ""},
      {"connected", Counts({0, 0}), "hero.caughtUp", "hero.connected.empty", "hero.connected.empty.accent"},
      {"noNetwork", Counts({9, 9}), "hero.offline.eyebrow", "hero.offline", "hero.offline.accent"},
      {"anything else", std::nullopt, "hero.offline.eyebrow", "hero.offline", "hero.offline.accent"},
  };
  for (const auto& c : heroCases) {
    SCOPED_TRACE(
        std::string(c.heroCase) +
        (c.counts ? " " + std::to_string(c.counts->first) + "/" + std::to_string(c.counts->second) : " uncounted"));
    const HeroTexts texts = HomeRules::heroTexts(c.heroCase, c.counts);
    EXPECT_EQ(texts.eyebrow, c.eyebrow);
    EXPECT_EQ(texts.headline, c.headline);
    EXPECT_EQ(texts.accent, c.accent);
    // Live is true exactly for "sending" and "connected".
    EXPECT_EQ(texts.live, std::string(c.heroCase) == "sending" || std::string(c.heroCase) == "connected");
    // The tone is lime exactly when the eyebrow is one of the three positive ones.
    EXPECT_EQ(texts.tone == "lime",
              texts.eyebrow == "hero.ready" || texts.eyebrow == "hero.moving" || texts.eyebrow == "hero.caughtUp");
  }

  EXPECT_EQ(HomeRules::pairingCodeParts("ABCD-EFGH"),
            (std::pair<std::string, std::optional<std::string>>{"ABCD", "EFGH"}));
  EXPECT_EQ(HomeRules::pairingCodeParts("ABCDEFGH"),
            (std::pair<std::string, std::optional<std::string>>{"ABCDEFGH", std::nullopt}));
  // The code splits at the first hyphen only, so "A-B-C" keeps "B-C" as the second part.
  EXPECT_EQ(HomeRules::pairingCodeParts("A-B-C"), (std::pair<std::string, std::optional<std::string>>{"A", "B-C"}));
}

}  // namespace
}  // namespace lumenvale
