// Tests of the Photos tab's model: pages load as the screen needs them, a
// failed load stops loading, months span pages, the filter and the counts,
// what the viewer is told, and how all of it follows the library and the
// marks. Every model runs under Qt's model tester.
#include "screens/photos_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <cmath>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "support/qt_events.h"

namespace lumenvale {
namespace {

using testing::application;

bool settle(const std::function<bool()>& done) { return testing::runEventsUntil(done); }

// A listing of `count` assets, newest first, 40 a day from 2024-06-30
// backwards; the page calls are counted and may be made to fail.
struct Listing {
  explicit Listing(int count) {
    for (int i = 0; i < count; ++i) {
      Asset asset;
      asset.id = "a" + std::to_string(i);
      asset.kind = i % 10 == 9 ? "video" : "photo";
      if (asset.kind == "video") asset.duration = 75.4;
      const int day = 30 - (i / 40) % 30;
      const int month = 6 - (i / 40) / 30;
      char created[40];
      std::snprintf(created, sizeof created, "2024-%02d-%02dT14:03:00Z", month, day);
      asset.created = created;
      asset.modified = "v1";
      asset.width = i == 0 ? 0 : 4032;
      asset.height = 3024;
      assets.push_back(asset);
    }
  }

  PhotosModel::Sources sources() {
    PhotosModel::Sources made;
    made.page = [this](std::optional<std::string> after, std::int64_t limit) -> std::optional<Page> {
      ++calls;
      if (failFrom >= 0 && calls > failFrom) return std::nullopt;
      const std::size_t start = after ? std::stoul(*after) : 0;
      Page page;
      for (std::size_t i = start; i < assets.size() && page.assets.size() < static_cast<std::size_t>(limit); ++i) {
        page.assets.push_back(assets[i]);
      }
      const std::size_t end = start + page.assets.size();
      if (end < assets.size()) page.next = std::to_string(end);
      return page;
    };
    made.count = [this] {
      std::lock_guard<std::mutex> hold(mutex);
      Copies::Counts counts;
      counts.wanted = copies;
      counts.safe = (copies <= 2 ? static_cast<std::int64_t>(safe.size()) : 0) +
                    (copies == 1 ? static_cast<std::int64_t>(single.size()) : 0);
      counts.all = static_cast<std::int64_t>(assets.size());
      counts.onOne = static_cast<std::int64_t>(single.size());
      return counts;
    };
    made.holders = [this](const Asset& asset) {
      std::lock_guard<std::mutex> hold(mutex);
      const bool held = safe.count(asset.id) || safe.count(asset.id + "@" + asset.modified);
      if (held) return std::vector<Copies::Holder>{{"Maya's MacBook", kCopied}, {"Studio", std::nullopt}};
      if (single.count(asset.id)) return std::vector<Copies::Holder>{{"Studio", kCopied}};
      return std::vector<Copies::Holder>{};
    };
    made.copies = [this] {
      std::lock_guard<std::mutex> hold(mutex);
      return copies;
    };
    return made;
  }

  // When Maya's MacBook copied what it holds: May 3, 2024.
  static inline const TimePoint kCopied = TimePoint(std::chrono::seconds(1'714'759'200));

  std::vector<Asset> assets;
  std::atomic<int> calls{0};
  int failFrom = -1;  // pages after this many calls fail
  std::mutex mutex;
  // Guarded by mutex: ids held by two laptops, or "id@version" for marks
  // that hold one version only; ids held by one laptop; the laptops a
  // photo must be on.
  std::set<std::string> safe;
  std::set<std::string> single;
  int copies = 1;
};

struct Tested {
  explicit Tested(Listing& listing)
      : model(listing.sources()), tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal) {
    application();
  }
  bool idle() {
    return settle([this] { return !model.loading(); });
  }
  PhotosModel model;
  QAbstractItemModelTester tester;
};

TEST(PhotosModel, LoadsOnePageAtAppearanceAndTheNextFromTheLastTile) {
  Listing listing(1000);
  Tested t(listing);
  t.model.appeared();
  ASSERT_TRUE(t.idle());
  ASSERT_TRUE(settle([&] { return t.model.counted(); }));
  EXPECT_EQ(t.model.loaded(), 300);
  EXPECT_EQ(listing.calls.load(), 1);
  EXPECT_FALSE(t.model.done());

  // Only the final row says it is the last.
  int lastRows = 0;
  for (int row = 0; row < t.model.rowCount(); ++row) {
    if (t.model.data(t.model.index(row), PhotosModel::LastRole).toBool()) {
      ++lastRows;
      EXPECT_EQ(row, t.model.rowCount() - 1);
    }
  }
  EXPECT_EQ(lastRows, 1);

  t.model.more();
  t.model.more();  // one load at a time
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(t.model.loaded(), 600);
  EXPECT_EQ(listing.calls.load(), 2);
}

TEST(PhotosModel, NewFoldersListTheLibraryAgainOnceTheTabHasAppeared) {
  Listing listing(500);
  Tested t(listing);
  t.model.foldersChanged();  // the tab was never shown: nothing to list
  EXPECT_EQ(listing.calls.load(), 0);
  t.model.appeared();
  ASSERT_TRUE(t.idle());
  t.model.more();
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(t.model.loaded(), 500);

  listing.assets.resize(120);  // a folder was removed
  t.model.foldersChanged();
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(t.model.loaded(), 120);
  EXPECT_EQ(listing.calls.load(), 3);
  EXPECT_TRUE(t.model.done());
}

TEST(PhotosModel, MonthsThatSpanPagesStayOneSection) {
  // 40 a day: the first 300 end inside June 23, and June runs on to 1,200.
  Listing listing(700);
  Tested t(listing);
  t.model.appeared();
  ASSERT_TRUE(t.idle());
  t.model.more();
  ASSERT_TRUE(t.idle());
  t.model.more();
  ASSERT_TRUE(t.idle());
  ASSERT_TRUE(t.model.done());
  QStringList titles;
  int tiles = 0;
  for (int row = 0; row < t.model.rowCount(); ++row) {
    const QModelIndex at = t.model.index(row);
    if (t.model.data(at, PhotosModel::KindRole).toString() == "month") {
      titles.append(t.model.data(at, PhotosModel::TitleRole).toString());
    } else {
      const QVariantList row_tiles = t.model.data(at, PhotosModel::TilesRole).toList();
      EXPECT_LE(row_tiles.size(), 3);
      tiles += static_cast<int>(row_tiles.size());
    }
  }
  EXPECT_EQ(titles, QStringList{"June 2024"});
  EXPECT_EQ(tiles, 700);
  // Row 0 is the title; row 4 starts with position 9, a video of 75.4 s.
  const QVariantMap video = t.model.data(t.model.index(4), PhotosModel::TilesRole).toList().at(0).toMap();
  EXPECT_EQ(video.value("position").toInt(), 9);
  EXPECT_EQ(video.value("badge").toString(), "1:15");
  EXPECT_EQ(video.value("safe").toBool(), false);
}

TEST(PhotosModel, AFilterThatShowsNothingLoadsToTheEnd) {
  Listing listing(1000);
  Tested t(listing);
  t.model.setFilter("safe");
  t.model.appeared();
  ASSERT_TRUE(settle([&] { return t.model.done(); }));
  EXPECT_EQ(listing.calls.load(), 4);
  EXPECT_EQ(t.model.loaded(), 1000);
  EXPECT_EQ(t.model.rowCount(), 0);
  EXPECT_EQ(t.model.emptyKey(), "photos.filter.empty");

  t.model.setFilter("all");
  EXPECT_EQ(t.model.shownCount(), 1000);
  EXPECT_EQ(t.model.emptyKey(), "");
}

TEST(PhotosModel, AnEmptyLibraryAndAFailedLoadBothEndLoading) {
  Listing empty(0);
  Tested none(empty);
  none.model.appeared();
  ASSERT_TRUE(none.idle());
  EXPECT_TRUE(none.model.done());
  EXPECT_EQ(none.model.emptyKey(), "photos.empty");

  // The second page fails: what was loaded stays, and nothing more loads,
  // not even from the last tile.
  Listing failing(1000);
  failing.failFrom = 1;
  Tested t(failing);
  t.model.setFilter("safe");  // wants more at once
  t.model.appeared();
  ASSERT_TRUE(settle([&] { return t.model.done(); }));
  EXPECT_EQ(t.model.loaded(), 300);
  t.model.more();
  EXPECT_FALSE(t.model.loading());
  EXPECT_EQ(failing.calls.load(), 2);

  // Made anew, the tab lists from the start again.
  failing.failFrom = -1;
  t.model.setFilter("all");
  t.model.appeared();
  ASSERT_TRUE(t.idle());
  EXPECT_FALSE(t.model.done());
  EXPECT_EQ(t.model.loaded(), 300);
}

TEST(PhotosModel, SafeMarksMoveTheFlagsTheFilterAndTheCounts) {
  Listing listing(200);
  Tested t(listing);
  t.model.appeared();
  ASSERT_TRUE(settle([&] { return t.model.done() && t.model.counted(); }));
  EXPECT_EQ(t.model.percent(), 0);
  EXPECT_EQ(t.model.allCount(), 200);
  {
    std::lock_guard<std::mutex> hold(listing.mutex);
    for (int i = 0; i < 50; ++i) listing.safe.insert("a" + std::to_string(i));
  }
  t.model.marksChanged();
  ASSERT_TRUE(settle([&] { return t.model.safeCount() == 50; }));
  EXPECT_EQ(t.model.percent(), 25);
  EXPECT_TRUE(t.model.data(t.model.index(1), PhotosModel::TilesRole).toList().at(0).toMap().value("safe").toBool());
  t.model.setFilter("notYet");
  EXPECT_EQ(t.model.shownCount(), 150);
  t.model.setFilter("safe");
  EXPECT_EQ(t.model.shownCount(), 50);
  t.model.setColumns(4);
  EXPECT_EQ(t.model.data(t.model.index(1), PhotosModel::TilesRole).toList().size(), 4);
}

// Getting around the grid: the month kept at its top, the scrubber that
// reads the whole listing and lands on a month's start, the tab tapped
// again going to the top, and the viewer closed going back to the photo
// last viewed.
TEST(PhotosModel, TheGridIsToldWhereToGo) {
  Listing listing(2000);  // June 2024 (1,200), then May 2024 (800)
  Tested t(listing);
  QSignalSpy reveal(&t.model, &PhotosModel::reveal);
  t.model.appeared();
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(t.model.monthOf(0), "June 2024");
  EXPECT_EQ(t.model.monthOf(5), "June 2024");
  EXPECT_EQ(t.model.monthOf(-1), "");
  EXPECT_EQ(t.model.rowOf(0), 1);
  EXPECT_EQ(t.model.rowOf(15), 6);
  EXPECT_EQ(t.model.rowOf(5000), -1);

  t.model.view(10);
  t.model.step(5);
  t.model.step(2);
  t.model.closeViewer();
  ASSERT_EQ(reveal.size(), 1);
  EXPECT_EQ(reveal.takeFirst().at(0).toInt(), t.model.rowOf(17));
  t.model.closeViewer();  // nothing open: nowhere to go
  EXPECT_EQ(reveal.size(), 0);

  struct Tap {
    const char* chosen;
    const char* showing;
    bool top;
  } taps[] = {
      {"photos", "photos", true}, {"photos", "home", false}, {"home", "home", false}, {"home", "photos", false}};
  for (const Tap& tap : taps) {
    SCOPED_TRACE(std::string(tap.chosen) + " over " + tap.showing);
    t.model.tabChosen(tap.chosen, tap.showing);
    ASSERT_EQ(reveal.size(), tap.top ? 1 : 0);
    if (tap.top) EXPECT_EQ(reveal.takeFirst().at(0).toInt(), -1);
  }
  t.model.view(3);
  t.model.tabChosen("laptops", "photos");
  EXPECT_TRUE(t.model.viewed().isEmpty());

  EXPECT_EQ(t.model.loaded(), 300);
  t.model.scrubbed();
  ASSERT_TRUE(settle([&] { return t.model.done() && !t.model.loading(); }));
  EXPECT_EQ(t.model.loaded(), 2000);
  EXPECT_EQ(t.model.rowAt(0), 0);
  const int may = t.model.rowOf(1200) - 1;  // May's title, before its first row
  EXPECT_EQ(t.model.monthOf(may), "May 2024");
  EXPECT_EQ(t.model.rowAt(1.0), may);
  EXPECT_EQ(t.model.rowAt(0.5), 0);  // within June's rows
  EXPECT_EQ(t.model.rowAt(std::nan("")), 0);
}

TEST(PhotosModel, TheViewerIsToldTheDateTheSizeAndWhoHoldsIt) {
  Listing listing(3);
  listing.assets[1].created = "taken on a boat";
  listing.assets[1].resources = {{"photo", "IMG_0002.JPG", "image/jpeg", 4'200'000}};
  {
    std::lock_guard<std::mutex> hold(listing.mutex);
    listing.safe.insert("a2");
  }
  Tested t(listing);
  t.model.appeared();
  ASSERT_TRUE(t.idle());
  const QVariantMap first = t.model.asset(0);
  EXPECT_EQ(first.value("date").toString(), QString::fromUtf8("Sunday, June 30, 2024 \u00B7 2:03 PM"));
  EXPECT_EQ(first.value("width").toLongLong(), 0);  // no size line
  EXPECT_TRUE(first.value("safeOn").toStringList().isEmpty());
  EXPECT_EQ(t.model.asset(1).value("date").toString(), "taken on a boat");
  EXPECT_EQ(t.model.asset(1).value("file").toString(), QString::fromUtf8("IMG_0002.JPG \u00b7 4.2 MB"));
  EXPECT_EQ(t.model.asset(2).value("safeOn").toStringList(), (QStringList{"Maya's MacBook", "Studio"}));
  EXPECT_TRUE(t.model.asset(3).isEmpty());
  EXPECT_TRUE(t.model.asset(-1).isEmpty());
}

// The copies the owner asks for decide the ticks, the safe and not-yet
// filters and what the viewer says; "on one laptop only" keeps what one
// laptop alone holds, whatever is asked.
TEST(PhotosModel, TheCopiesAskedForMoveTheTicksAndTheOneLaptopFilter) {
  Listing listing(10);
  {
    std::lock_guard<std::mutex> hold(listing.mutex);
    listing.safe = {"a0", "a1"};
    listing.single = {"a2", "a3", "a4"};
  }
  Tested t(listing);
  t.model.appeared();
  ASSERT_TRUE(settle([&] { return t.model.done() && t.model.counted(); }));
  struct Case {
    int copies;
    std::map<QString, int> shown;  // filter -> positions it shows
    bool a2Safe;
  };
  const std::vector<Case> cases = {
      {1, {{"all", 10}, {"safe", 5}, {"notYet", 5}, {"onOne", 3}}, true},
      {2, {{"all", 10}, {"safe", 2}, {"notYet", 8}, {"onOne", 3}}, false},
      {3, {{"all", 10}, {"safe", 0}, {"notYet", 10}, {"onOne", 3}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies);
    {
      std::lock_guard<std::mutex> hold(listing.mutex);
      listing.copies = c.copies;
    }
    t.model.marksChanged();
    ASSERT_TRUE(settle([&] { return t.model.copies() == c.copies; }));
    EXPECT_EQ(t.model.onOneCount(), 3);
    for (const auto& [filter, count] : c.shown) {
      SCOPED_TRACE(filter.toStdString());
      t.model.setFilter(filter);
      EXPECT_EQ(t.model.filter(), filter);
      EXPECT_EQ(t.model.shownCount(), count);
    }
    t.model.setFilter("all");
    EXPECT_EQ(t.model.data(t.model.index(1), PhotosModel::TilesRole).toList().at(2).toMap().value("safe").toBool(),
              c.a2Safe);
    const QVariantMap a2 = t.model.asset(2);
    EXPECT_EQ(a2.value("safe").toBool(), c.a2Safe);
    EXPECT_EQ(a2.value("copies").toInt(), c.copies);
  }
  // Who holds a photo, and the day each copied it when the device knows.
  const QVariantList held = t.model.asset(0).value("holders").toList();
  ASSERT_EQ(held.size(), 2);
  EXPECT_EQ(held[0].toMap(), (QVariantMap{{"name", "Maya's MacBook"}, {"copied", "May 3, 2024"}}));
  EXPECT_EQ(held[1].toMap(), (QVariantMap{{"name", "Studio"}, {"copied", ""}}));
  EXPECT_TRUE(t.model.asset(5).value("holders").toList().isEmpty());
}

// tileOf finds the tile of an asset id in the grid, or an empty map.
QVariantMap tileOf(const PhotosModel& model, const QString& id) {
  for (int row = 0; row < model.rowCount(); ++row) {
    for (const QVariant& tile : model.data(model.index(row), PhotosModel::TilesRole).toList()) {
      if (tile.toMap().value("id") == id) return tile.toMap();
    }
  }
  return {};
}

QString firstTitle(const PhotosModel& model) { return model.data(model.index(0), PhotosModel::TitleRole).toString(); }

TEST(PhotosModel, TheGridFollowsAnIndexADeleteAndTheMarks) {
  Listing listing(700);
  {
    std::lock_guard<std::mutex> hold(listing.mutex);
    listing.safe.insert("a10@v1");  // held as it was
    listing.safe.insert("a11");
  }
  Tested t(listing);
  t.model.appeared();
  ASSERT_TRUE(t.idle());
  t.model.more();
  ASSERT_TRUE(settle([&] { return !t.model.loading() && t.model.counted(); }));
  ASSERT_EQ(t.model.loaded(), 600);
  t.model.view(5);
  EXPECT_EQ(t.model.viewed().value("id").toString(), "a5");
  EXPECT_TRUE(tileOf(t.model, "a10").value("safe").toBool());

  // An index found three new photos of July and a10's bytes changed: the
  // grid lists them, as far as it had loaded, and a10 is no longer safe.
  std::vector<Asset> added(3, listing.assets[1]);
  for (int i = 0; i < 3; ++i) {
    added[static_cast<std::size_t>(i)].id = "n" + std::to_string(i);
    added[static_cast<std::size_t>(i)].created = "2024-07-02T09:00:00Z";
  }
  listing.assets.insert(listing.assets.begin(), added.begin(), added.end());
  listing.assets[13].modified = "v2";
  const int calls = listing.calls.load();
  t.model.libraryChanged();
  ASSERT_TRUE(settle([&] { return !t.model.loading() && t.model.allCount() == 703; }));
  EXPECT_EQ(listing.calls.load(), calls + 2);
  EXPECT_EQ(t.model.loaded(), 600);
  EXPECT_EQ(firstTitle(t.model), "July 2024");
  EXPECT_EQ(tileOf(t.model, "n0").value("position").toInt(), 0);
  EXPECT_FALSE(tileOf(t.model, "a10").value("safe").toBool());
  EXPECT_TRUE(tileOf(t.model, "a11").value("safe").toBool());
  EXPECT_EQ(t.model.viewed().value("id").toString(), "a5");  // the viewer stays on its photo
  EXPECT_FALSE(t.model.viewed().contains("gone"));

  // The laptop's marks change: the flags, the filter and the counts follow.
  t.model.setFilter("notYet");
  const int notYet = t.model.shownCount();
  {
    std::lock_guard<std::mutex> hold(listing.mutex);
    listing.safe = {"a5", "a10", "a11"};
  }
  t.model.marksChanged();
  ASSERT_TRUE(settle([&] { return t.model.safeCount() == 3; }));
  EXPECT_EQ(t.model.shownCount(), notYet - 2);
  EXPECT_EQ(t.model.viewed().value("safeOn").toStringList(), (QStringList{"Maya's MacBook", "Studio"}));

  // A delete took the viewed photo and the new ones: the viewer says so,
  // then closes.
  listing.assets.erase(listing.assets.begin(), listing.assets.begin() + 3);
  listing.assets.erase(listing.assets.begin() + 5);
  t.model.setFilter("all");
  t.model.libraryChanged();
  ASSERT_TRUE(settle([&] { return !t.model.loading() && t.model.allCount() == 699; }));
  EXPECT_EQ(firstTitle(t.model), "June 2024");
  EXPECT_TRUE(tileOf(t.model, "a5").isEmpty());
  EXPECT_TRUE(t.model.viewed().value("gone").toBool());
  EXPECT_EQ(t.model.viewed().value("id").toString(), "a5");
  ASSERT_TRUE(settle([&] { return t.model.viewed().isEmpty(); }));

  // Everything went to the Trash: nothing is listed, counted or ticked.
  listing.assets.clear();
  t.model.libraryChanged();
  ASSERT_TRUE(settle([&] { return !t.model.loading() && t.model.allCount() == 0; }));
  EXPECT_EQ(t.model.loaded(), 0);
  EXPECT_EQ(t.model.rowCount(), 0);
  EXPECT_EQ(t.model.safeCount(), 0);
  EXPECT_EQ(t.model.emptyKey(), "photos.empty");
}

TEST(PhotosModel, AViewedPhotoPushedDownIsReadOnTo) {
  Listing listing(400);
  Tested t(listing);
  t.model.appeared();
  ASSERT_TRUE(t.idle());
  t.model.view(299);
  // New photos push it past the first page: the listing is read on until
  // it is found again, and it is not called gone.
  std::vector<Asset> added(5, listing.assets[0]);
  for (int i = 0; i < 5; ++i) added[static_cast<std::size_t>(i)].id = "n" + std::to_string(i);
  listing.assets.insert(listing.assets.begin(), added.begin(), added.end());
  t.model.libraryChanged();
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(t.model.loaded(), 405);
  EXPECT_EQ(t.model.viewed().value("id").toString(), "a299");
  EXPECT_FALSE(t.model.viewed().contains("gone"));

  // The arrow keys step among what the filter shows.
  t.model.step(1);
  EXPECT_EQ(t.model.viewed().value("id").toString(), "a300");
  t.model.step(-2);
  EXPECT_EQ(t.model.viewed().value("id").toString(), "a298");
  t.model.closeViewer();
  EXPECT_TRUE(t.model.viewed().isEmpty());
}

}  // namespace
}  // namespace lumenvale
