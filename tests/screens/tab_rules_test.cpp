// Tests of the Photos and Laptops tabs' decisions: the filter, the months,
// the grid rows, the video badge, the code's seconds and "now".
#include <gtest/gtest.h>

#include <cmath>

#include "screens/laptops_rules.h"
#include "screens/photos_rules.h"

namespace lumenvale {
namespace {

using namespace std::chrono_literals;

// Sets only id, kind, creation time and optional duration; every other field keeps its default, so
// a case that needs files sets `resources` on the result afterwards.
Asset made(const std::string& id, const std::string& created, const std::string& kind = "photo",
           std::optional<double> duration = std::nullopt) {
  Asset asset;
  asset.id = id;
  asset.kind = kind;
  asset.created = created;
  asset.duration = duration;
  return asset;
}

// The table, traced: with 2 wanted, `notYet` keeps counts below 2 (positions 0, 1, 2, 4, 5) and
// `safe` keeps counts of 2 or more (3, 6); `onOne` gives {0, 5}, the counts of exactly 1, whatever
// is wanted.
TEST(PhotosRules, TheFilterKeepsPositionsInOrder) {
  // How many paired laptops hold each loaded asset.
  const std::vector<std::size_t> holders{1, 0, 0, 2, 0, 1, 3};
  using Positions = std::vector<std::size_t>;
  struct Case {
    SafeFilter filter;
    int wanted;
    Positions shown;
  };
  const std::vector<Case> cases = {
      {SafeFilter::all, 1, {0, 1, 2, 3, 4, 5, 6}},
      {SafeFilter::notYet, 1, {1, 2, 4}},
      {SafeFilter::safe, 1, {0, 3, 5, 6}},
      {SafeFilter::onOne, 1, {0, 5}},
      {SafeFilter::all, 2, {0, 1, 2, 3, 4, 5, 6}},
      {SafeFilter::notYet, 2, {0, 1, 2, 4, 5}},
      {SafeFilter::safe, 2, {3, 6}},
      {SafeFilter::onOne, 2, {0, 5}},
      {SafeFilter::safe, 3, {6}},
      {SafeFilter::safe, 5, {}},
      {SafeFilter::notYet, 5, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "filter " << static_cast<int>(c.filter) << ", " << c.wanted << " wanted");
    EXPECT_EQ(PhotosRules::shown(holders, c.wanted, c.filter), c.shown);
  }
  // Neither an empty list nor a list with no holders at all yields a safe position.
  EXPECT_TRUE(PhotosRules::shown({}, 1, SafeFilter::safe).empty());
  EXPECT_TRUE(PhotosRules::shown({0, 0}, 1, SafeFilter::safe).empty());

  // The case at 119 and the one at 120 mark the edge: below 120 it asks for more; with true as the
  // second argument it asks for nothing even at 0.
  EXPECT_TRUE(PhotosRules::wantsMore(0, false));
  EXPECT_TRUE(PhotosRules::wantsMore(119, false));
  EXPECT_FALSE(PhotosRules::wantsMore(120, false));
  EXPECT_FALSE(PhotosRules::wantsMore(0, true));
}

// "c" and "d" are on different pages yet fall in one May section, and "d" stays after "c" although
// it is an hour earlier: sections follow listing order, not time.
TEST(PhotosRules, MonthsFollowTheListingAndSpanPages) {
  // Two pages that both hold May 2024: one section, in listing order.
  std::vector<Asset> assets{made("a", "2024-06-02T10:00:00+02:00"), made("b", "2024-05-31T23:00:00Z"),
                            made("c", "2024-05-01T08:00:00Z")};
  const std::vector<Asset> second{made("d", "2024-05-01T07:00:00Z"), made("e", "2023-12-24T18:00:00Z"),
                                  made("f", "not a date")};
  assets.insert(assets.end(), second.begin(), second.end());
  const std::vector<Month> all = months({0, 1, 2, 3, 4, 5}, assets);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], (Month{0, "June 2024", {0}}));
  EXPECT_EQ(all[1], (Month{1, "May 2024", {1, 2, 3}}));
  EXPECT_EQ(all[2], (Month{2, "December 2023", {4}}));
  // A creation time that does not parse still gets a section of its own, with an empty title.
  EXPECT_EQ(all[3], (Month{3, "", {5}}));

  // A filter that drops June starts with May, numbered from 0.
  const std::vector<Month> some = months({1, 3, 4}, assets);
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0], (Month{0, "May 2024", {1, 3}}));
  EXPECT_TRUE(months({}, assets).empty());
}

TEST(PhotosRules, GridRowsPutEachMonthOnRowsOfItsOwn) {
  const std::vector<Month> list{{0, "May 2024", {0, 1, 2, 3}}, {1, "April 2024", {4}}};
  // Each month gives a title row with no positions, then rows of up to `columns` positions: May's
  // four make [0, 1, 2] and [3].
  const std::vector<GridRow> rows = gridRows(list, 3);
  const std::vector<GridRow> expected{{"May 2024", {}}, {"", {0, 1, 2}}, {"", {3}}, {"April 2024", {}}, {"", {4}}};
  EXPECT_EQ(rows, expected);
  // Zero columns act as one: 2 title rows, 4 rows for May and 1 for April, 7 in all.
  EXPECT_EQ(gridRows(list, 0).size(), 2u + 4u + 1u);  // one column at least
}

TEST(PhotosRules, ColumnsFollowTheWidth) {
  const struct {
    double width;
    int columns;
  } cases[] = {{320, 3}, {360, 3}, {390, 3}, {512, 4}, {720, 5}, {1000, 8}, {0, 3}, {-5, 3}, {1e9, 64}};
  for (const auto& c : cases) EXPECT_EQ(columnsFor(c.width), c.columns) << c.width;
  EXPECT_EQ(columnsFor(std::nan("")), 3);
}

// The viewer asks for its picture at the size it draws it, not more.
TEST(PhotosRules, TheViewerAsksForThePixelsItDraws) {
  struct Case {
    double width, height, scale;
    int px;
  } cases[] = {{390, 600, 1, 768},  {390, 600, 2, 1280},   {320, 400, 1, 512}, {720, 360, 1, 768},
               {412, 915, 3, 2816}, {3000, 2000, 2, 4096}, {0, 0, 1, 256},     {-5, 10, 1, 256}};
  for (const auto& c : cases) {
    EXPECT_EQ(pictureSize(c.width, c.height, c.scale), c.px) << c.width << "x" << c.height << "@" << c.scale;
  }
  EXPECT_EQ(pictureSize(std::nan(""), 400, 1), 256);  // not laid out yet
  EXPECT_EQ(pictureSize(390, 600, std::nan("")), 256);
}

TEST(PhotosRules, OnlyVideosWithADurationGetABadge) {
  // Only kind "video" with a duration of 0 or more gets a badge; 75.4 s shows as 1:15 with the
  // fraction dropped, and 3600 s as 60:00, so minutes never roll into hours.
  struct Case {
    const char* kind;
    std::optional<double> duration;
    const char* badge;
  };
  // clang-format off
  const Case cases[] = {
      {"video", 75.4, "1:15"},
      {"video", 0.0, "0:00"},
      {"video", 3600.0, "60:00"},
      {"video", std::nullopt, ""},
      {"photo", 12.0, ""},
      {"live", 3.0, ""},
      {"video", -1.0, ""},
      {"video", 1e300, "150000000000000:00"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + (c.duration ? std::to_string(*c.duration) : "none"));
    EXPECT_EQ(durationBadge(made("v", "2024-05-01T00:00:00Z", c.kind, c.duration)), c.badge);
  }
}

TEST(PhotosRules, TheViewerNamesTheMainFileWithItsSize) {
  const Resource photo{"photo", "IMG_0001.HEIC", "image/heic", 2'400'000};
  const Resource video{"video", "IMG_0001.MOV", "video/quicktime", 4'100'000};
  const Resource edited{"edited", "IMG_E0001.JPG", "image/jpeg", 900'000};
  struct Case {
    const char* name;
    const char* kind;
    std::vector<Resource> resources;
    std::string line;
  };
  // Sizes are shown in steps of 1000 (2,400,000 bytes is 2.4 MB, 900,000 is 900 KB); a size the
  // library lacks leaves the name alone, and an asset with no files gives an empty line.
  const Case cases[] = {
      {"a photo", "photo", {photo}, "IMG_0001.HEIC \u00b7 2.4 MB"},
      {"a Live Photo, edited: its photo", "live", {edited, video, photo}, "IMG_0001.HEIC \u00b7 2.4 MB"},
      {"a video", "video", {{"video", "clip.mp4", "video/mp4", 75}}, "clip.mp4 \u00b7 75 B"},
      {"a size the library does not know", "photo", {{"photo", "scan.tif", "image/tiff", std::nullopt}}, "scan.tif"},
      {"no main file: the first", "photo", {edited}, "IMG_E0001.JPG \u00b7 900 KB"},
      {"no files", "photo", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Asset asset = made("a", "2024-05-01T00:00:00Z", c.kind);
    asset.resources = c.resources;
    EXPECT_EQ(fileLine(asset), c.line);
  }
}

// 64 lower-case hex digits split into 16 groups of 4, joined back to the same text.
TEST(LaptopsRules, TheFingerprintIsShownInSixteenGroupsOfFour) {
  const std::string fingerprint = "3f9a0c1b2d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8";
  const std::vector<std::string> groups = LaptopsRules::fingerprintGroups(fingerprint);
  ASSERT_EQ(groups.size(), 16u);
  EXPECT_EQ(groups.front(), "3f9a");
  EXPECT_EQ(groups[1], "0c1b");
  EXPECT_EQ(groups.back(), "d7e8");
  std::string joined;
  for (const std::string& group : groups) joined += group;
  EXPECT_EQ(joined, fingerprint);  // nothing dropped, nothing reordered

  struct Case {
    const char* name;
    std::string text;
  };
  // Any other length, upper case or a non-hex digit gives no groups, so the screen shows nothing
  // rather than a broken fingerprint.
  const Case refused[] = {
      {"not loaded yet", ""},
      {"one digit short", fingerprint.substr(1)},
      {"one digit over", fingerprint + "0"},
      {"upper case", "3F9A" + fingerprint.substr(4)},
      {"not hex", "3f9g" + fingerprint.substr(4)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(LaptopsRules::fingerprintGroups(c.text).empty());
  }
}

// A part second counts as a whole one: 200 ms left is 1, 254 s and 1 ms is 255; a deadline already
// passed gives 0, never a negative count.
TEST(LaptopsRules, SecondsLeftRoundUpAndNeverGoBelowZero) {
  const TimePoint now = TimePoint{} + 1000s;
  EXPECT_EQ(LaptopsRules::secondsLeft(now + 200ms, now), 1);
  EXPECT_EQ(LaptopsRules::secondsLeft(now + 254s, now), 254);
  EXPECT_EQ(LaptopsRules::secondsLeft(now + 254s + 1ms, now), 255);
  EXPECT_EQ(LaptopsRules::secondsLeft(now, now), 0);
  EXPECT_EQ(LaptopsRules::secondsLeft(now - 5s, now), 0);
}

// Live while its name matches `lastLaptop` and less than 30 s have passed since `lastSeen`: 29 s
// is live, 30 s is not.
TEST(LaptopsRules, ALaptopIsHereForThirtySecondsAfterItsRequest) {
  HubState state;
  const Laptop maya{"id-1", "Maya's MacBook", "", 0};
  const Laptop other{"id-2", "Studio", "", 0};
  const TimePoint seen = TimePoint{} + 5000s;
  state.lastLaptop = maya.name;
  state.lastSeen = seen;
  EXPECT_TRUE(LaptopsRules::isLive(state, maya, seen + 29s));
  EXPECT_FALSE(LaptopsRules::isLive(state, maya, seen + 30s));
  EXPECT_FALSE(LaptopsRules::isLive(state, other, seen + 1s));
  // Here while its delete question is open, however long that takes.
  state.deleteAsk = DeleteAsk{"q", {"a"}, maya.name};
  EXPECT_TRUE(LaptopsRules::isLive(state, maya, seen + 300s));
  EXPECT_FALSE(LaptopsRules::isLive(state, other, seen + 300s));
  state.deleteAsk.reset();
  // With neither a question nor a last laptop, nothing is live even 1 s after `lastSeen`.
  state.lastLaptop.reset();
  EXPECT_FALSE(LaptopsRules::isLive(state, maya, seen + 1s));
}

}  // namespace
}  // namespace lumenvale
