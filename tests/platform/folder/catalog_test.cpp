#include "platform/folder/catalog.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "library_fixture.h"
#include "support/private_mount.h"

namespace lumenvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

TimePoint utc(year_month_day date, seconds time = {}) { return TimePoint(sys_days(date).time_since_epoch() + time); }

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("lumenvale-catalog-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(library());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path data() const { return root_ / "data"; }
  fs::path library() const { return root_ / "library"; }

  // A catalog whose metadata comes from `facts_` (by file name; a name
  // not there reads as a file that is not media) and is counted.
  Catalog::Options fakeMetadata(bool modificationTimeAsCreation = true) {
    Catalog::Options options;
    options.modificationTimeAsCreation = modificationTimeAsCreation;
    options.readMetadata = [this](const std::string& path, MimeTypes::Kind) {
      ++reads_;
      auto found = facts_.find(fs::path(path).filename().string());
      return found == facts_.end() ? std::nullopt : std::optional<MediaMetadata>(found->second);
    };
    return options;
  }

  void put(const std::string& relative, const std::string& content = "x") {
    fs::path path = library() / relative;
    fs::create_directories(path.parent_path());
    testing::writeFile(path, content);
  }

  // mainNames returns the main file name of every asset, in listing order.
  static std::vector<std::string> mainNames(const Catalog& catalog) {
    std::vector<std::string> names;
    for (const CatalogAsset& asset : catalog.range(0, catalog.count())) {
      names.push_back(asset.files.front().name());
    }
    return names;
  }

  // identifiers maps each asset's main file path to its local identifier.
  static std::map<std::string, std::string> identifiers(const Catalog& catalog) {
    std::map<std::string, std::string> ids;
    for (const CatalogAsset& asset : catalog.range(0, catalog.count())) {
      ids[asset.files.front().path] = asset.localIdentifier;
    }
    return ids;
  }

  fs::path root_;
  std::map<std::string, MediaMetadata> facts_;
  int reads_ = 0;
};

TEST_F(CatalogTest, IndexesARealLibrary) {
  const fs::path& fixture = testing::libraryFixture();
  Catalog catalog(data().string());
  IndexReport report = catalog.index({fixture.string()});
  EXPECT_EQ(report.access, LibraryAccess::full);
  EXPECT_TRUE(report.unreadable.empty());
  EXPECT_EQ(report.added, 13);
  // Every photo and video file once; the adjustment file is never read.
  EXPECT_EQ(report.metadataReads, 15);
  EXPECT_EQ(catalog.count(), 13);
  Catalog::Counts counts = catalog.counts();
  EXPECT_EQ(counts.images, 9);
  EXPECT_EQ(counts.videos, 4);

  std::map<std::string, CatalogAsset> byMain;
  for (CatalogAsset& asset : catalog.range(0, catalog.count())) {
    EXPECT_TRUE(asset.localIdentifier.ends_with("/L0/001"));
    EXPECT_EQ(asset.localIdentifier.size(), 43u);
    byMain[asset.files.front().name()] = std::move(asset);
  }

  const CatalogAsset& live = byMain.at("IMG_0002.JPG");
  EXPECT_EQ(live.mediaType, MediaType::image);
  EXPECT_EQ(live.created, utc(2023y / 7 / 4, 14h));
  ASSERT_EQ(live.files.size(), 2u);
  EXPECT_EQ(live.files[0].path, (fixture / "2023" / "IMG_0002.JPG").string());
  EXPECT_EQ(live.files[1].role, ResourceType::pairedVideo);
  EXPECT_EQ(live.files[1].size, static_cast<std::int64_t>(fs::file_size(fixture / "2023" / "IMG_0002.MOV")));
  EXPECT_EQ(live.duration, std::nullopt);

  const CatalogAsset& edited = byMain.at("IMG_0003.JPG");
  EXPECT_EQ(edited.created, utc(2022y / 1 / 2, 3h + 4min + 5s));
  EXPECT_EQ(edited.width, 32);  // the edit's size
  EXPECT_EQ(edited.height, 24);
  ASSERT_EQ(edited.files.size(), 3u);
  EXPECT_EQ(edited.files[1].role, ResourceType::fullSizePhoto);
  EXPECT_EQ(edited.files[2].role, ResourceType::adjustmentData);
  TimePoint newest;
  for (const auto& file : edited.files) newest = std::max(newest, file.modified);
  EXPECT_EQ(edited.modified, newest);

  const CatalogAsset& video = byMain.at("IMG_0004.MOV");
  EXPECT_EQ(video.mediaType, MediaType::video);
  ASSERT_TRUE(video.duration.has_value());
  EXPECT_NEAR(*video.duration, 2.0, 0.05);
  EXPECT_EQ(video.width, 80);

  // A file that records no time is dated by its modification time; one that
  // is not media at all is still listed, so it can still be copied.
  const CatalogAsset& plain = byMain.at("plain.png");
  EXPECT_EQ(plain.created, floor<microseconds>(plain.modified));
  const CatalogAsset& notes = byMain.at("notes.jpg");
  EXPECT_EQ(notes.width, 0);
  EXPECT_EQ(notes.created, floor<microseconds>(notes.modified));

  // find answers in the order asked and leaves unknown identifiers out.
  auto found =
      catalog.find({edited.localIdentifier, "00000000-0000-0000-0000-000000000000/L0/001", live.localIdentifier});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], edited);
  EXPECT_EQ(found[1], live);
}

TEST_F(CatalogTest, KeepsIdentifiersAndReadsOnlyWhatChanged) {
  for (const char* file : {"a/IMG_0001.JPG", "a/IMG_0002.HEIC", "a/IMG_0002.MOV", "b/clip.mp4", "b/IMG_0003.JPG"}) {
    put(file);
  }
  auto catalog = std::make_unique<Catalog>(data().string(), fakeMetadata());
  IndexReport first = catalog->index({library().string()});
  EXPECT_EQ(first.added, 4);
  EXPECT_EQ(first.metadataReads, 5);
  const auto before = identifiers(*catalog);
  const std::string clipId = before.at((library() / "b/clip.mp4").string());

  struct Step {
    const char* name;
    std::function<void()> change;
    std::int64_t reads, added, changed, removed;
    std::size_t files;  // of the asset of a/IMG_0001.JPG afterwards
  };
  const Step steps[] = {
      {"nothing changed", [] {}, 0, 0, 0, 0, 1},
      {"a new catalog on the same data", [&] { catalog = std::make_unique<Catalog>(data().string(), fakeMetadata()); },
       0, 0, 0, 0, 1},
      {"a file rewritten", [&] { put("b/IMG_0003.JPG", "longer content"); }, 1, 0, 1, 0, 1},
      {"a paired video appears", [&] { put("a/IMG_0001.MOV"); }, 1, 0, 1, 0, 2},
      {"an unrelated file appears", [&] { put("c/new.png"); }, 1, 1, 0, 0, 2},
      {"a video vanishes", [&] { fs::remove(library() / "b/clip.mp4"); }, 0, 0, 0, 1, 2},
      {"the paired video vanishes", [&] { fs::remove(library() / "a/IMG_0001.MOV"); }, 0, 0, 1, 0, 1},
      {"a file that is no library file appears", [&] { put("a/notes.txt"); }, 0, 0, 0, 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    IndexReport report = catalog->index({library().string()});
    EXPECT_EQ(report.metadataReads, step.reads);
    EXPECT_EQ(report.added, step.added);
    EXPECT_EQ(report.changed, step.changed);
    EXPECT_EQ(report.removed, step.removed);
    // Asked before the listing is read again: what the previous step's
    // listing read must not stand in for the change.
    auto photo = catalog->find({before.at((library() / "a/IMG_0001.JPG").string())});
    ASSERT_EQ(photo.size(), 1u);
    EXPECT_EQ(photo[0].files.size(), step.files);
    // Every asset that is still there kept its identifier.
    for (const auto& [path, id] : identifiers(*catalog)) {
      auto known = before.find(path);
      if (known != before.end()) {
        EXPECT_EQ(id, known->second) << path;
      }
    }
  }
  EXPECT_TRUE(catalog->find({clipId}).empty());
  EXPECT_EQ(catalog->count(), 4);
}

TEST_F(CatalogTest, ListsNewestFirstWithStableTiesAndUndatedLast) {
  const TimePoint t0 = utc(2020y / 1 / 1), t1 = utc(2021y / 1 / 1), t2 = utc(2022y / 1 / 1);
  facts_ = {{"old.jpg", {t0, 1, 1, {}}},
            {"clip.mov", {t0 - 24h, 1, 1, 3.0}},
            {"tie-a.jpg", {t1, 1, 1, {}}},
            {"tie-b.jpg", {t1, 1, 1, {}}},
            {"tie-c.jpg", {t1, 1, 1, {}}},
            {"new.jpg", {t2, 1, 1, {}}},
            {"undated-a.png", {std::nullopt, 1, 1, {}}},
            {"undated-b.png", {std::nullopt, 1, 1, {}}}};
  for (const auto& [name, facts] : facts_) put(name);
  Catalog catalog(data().string(), fakeMetadata(false));
  catalog.index({library().string()});

  // Ties go by local identifier, descending: an asset's place among the
  // others of its second never depends on what comes or goes beside it.
  const auto byIdDescending = [&](std::vector<std::string> names) {
    const std::vector<CatalogAsset> all = catalog.range(0, catalog.count());
    const auto idOf = [&](const std::string& name) {
      return std::find_if(all.begin(), all.end(), [&](const CatalogAsset& a) { return a.files.front().name() == name; })
          ->localIdentifier;
    };
    std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return idOf(a) > idOf(b); });
    return names;
  };
  const auto ties = byIdDescending({"tie-a.jpg", "tie-b.jpg", "tie-c.jpg"});
  const auto undated = byIdDescending({"undated-a.png", "undated-b.png"});
  const std::vector<std::string> expected{"new.jpg", ties[0],    ties[1],    ties[2],
                                          "old.jpg", "clip.mov", undated[0], undated[1]};
  ASSERT_EQ(mainNames(catalog), expected);
  EXPECT_EQ(catalog.count(), 8);
  for (std::int64_t position = 0; position < 8; ++position) {
    SCOPED_TRACE(position);
    auto asset = catalog.at(position);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->files.front().name(), expected[static_cast<std::size_t>(position)]);
  }
  EXPECT_FALSE(catalog.at(8).has_value());
  EXPECT_FALSE(catalog.at(-1).has_value());
  auto middle = catalog.range(2, 5);
  ASSERT_EQ(middle.size(), 3u);
  EXPECT_EQ(middle[0].files.front().name(), ties[1]);
  EXPECT_EQ(catalog.range(6, 100).size(), 2u);
  EXPECT_TRUE(catalog.range(8, 100).empty());

  struct Bound {
    const char* name;
    TimePoint created;
    std::int64_t newer;
  };
  // clang-format off
  const Bound bounds[] = {
      {"after the newest", t2 + 1h, 0},
      {"at the newest", t2, 0},
      {"at the tie", t1, 1},
      {"just before the tie", t1 - 1us, 4},
      {"before every date", t0 - 48h, 6},
  };
  // clang-format on
  for (const Bound& bound : bounds) {
    SCOPED_TRACE(bound.name);
    EXPECT_EQ(catalog.countNewerThan(bound.created), bound.newer);
  }
  EXPECT_EQ(catalog.countDated(), 6);
  Catalog::Counts counts = catalog.counts();
  EXPECT_EQ(counts.images, 7);
  EXPECT_EQ(counts.videos, 1);
  EXPECT_EQ(catalog.at(5)->duration, 3.0);

  // A newer asset moves every other one down a place; the order holds.
  facts_["newest.jpg"] = {t2 + 1h, 1, 1, {}};
  put("newest.jpg");
  catalog.index({library().string()});
  auto moved = expected;
  moved.insert(moved.begin(), "newest.jpg");
  EXPECT_EQ(mainNames(catalog), moved);

  // Removing closes the gap.
  const std::string tieB = catalog.at(3)->localIdentifier;
  EXPECT_TRUE(catalog.remove(tieB));
  EXPECT_TRUE(catalog.find({tieB}).empty());  // though the last listing read it
  EXPECT_FALSE(catalog.remove(tieB));
  moved.erase(moved.begin() + 3);
  EXPECT_EQ(mainNames(catalog), moved);
  EXPECT_EQ(catalog.count(), 8);
  EXPECT_TRUE(catalog.find({tieB}).empty());
  EXPECT_EQ(catalog.countDated(), 6);
}

TEST_F(CatalogTest, ListsEachMediaTypeInTheOrderOfTheWholeListing) {
  const TimePoint t0 = utc(2020y / 1 / 1), t1 = utc(2021y / 1 / 1);
  facts_ = {{"a.jpg", {t1, 1, 1, {}}},
            {"b.mov", {t1, 1, 1, 2.0}},
            {"c.jpg", {t0, 1, 1, {}}},
            {"d.mov", {t0 - 1h, 1, 1, 1.0}},
            {"e.mov", {t1 + 1h, 1, 1, 1.0}},
            {"f.png", {std::nullopt, 1, 1, {}}},
            {"g.mp4", {std::nullopt, 1, 1, 1.0}},
            {"h.jpg", {t0, 1, 1, {}}}};
  for (const auto& [name, facts] : facts_) put(name);
  Catalog catalog(data().string(), fakeMetadata(false));
  catalog.index({library().string()});

  struct Case {
    const char* name;
    MediaType type;
    std::int64_t newerThanT1, newerThanT0, dated;
  };
  const Case cases[] = {{"images", MediaType::image, 0, 1, 3}, {"videos", MediaType::video, 1, 2, 3}};
  const std::vector<CatalogAsset> all = catalog.range(0, catalog.count());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CatalogAsset> expected;
    std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
                 [&](const CatalogAsset& asset) { return asset.mediaType == c.type; });
    const std::int64_t count = catalog.count(c.type);
    ASSERT_EQ(count, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(catalog.range(c.type, 0, count), expected);
    for (std::int64_t position = 0; position < count; ++position) {
      EXPECT_EQ(catalog.at(c.type, position), expected[static_cast<std::size_t>(position)]);
    }
    EXPECT_FALSE(catalog.at(c.type, count).has_value());
    EXPECT_EQ(catalog.countNewerThan(c.type, t1), c.newerThanT1);
    EXPECT_EQ(catalog.countNewerThan(c.type, t0), c.newerThanT0);
    EXPECT_EQ(catalog.countDated(c.type), c.dated);
  }

  // Removing a video moves only the videos after it.
  ASSERT_TRUE(catalog.remove(catalog.at(MediaType::video, 0)->localIdentifier));
  EXPECT_EQ(catalog.count(MediaType::video), 3);
  EXPECT_EQ(catalog.at(MediaType::video, 0)->files.front().name(), "b.mov");
  EXPECT_EQ(catalog.count(MediaType::image), 4);
}

TEST_F(CatalogTest, ReportsHowMuchOfTheLibraryCanBeRead) {
  put("IMG_0001.JPG");
  const std::string readable = library().string();
  const std::string missing = (root_ / "missing").string();
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    LibraryAccess access;
    std::vector<std::string> unreadable;
    std::int64_t count;
  };
  const Case cases[] = {
      {"no folder chosen", {}, LibraryAccess::notAsked, {}, 0},
      {"the one folder is gone", {missing}, LibraryAccess::denied, {missing}, 0},
      {"one of two is gone", {readable, missing}, LibraryAccess::limited, {missing}, 1},
      {"all readable", {readable + "/"}, LibraryAccess::full, {}, 1},
      {"a folder chosen twice lists once", {readable, readable}, LibraryAccess::full, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Catalog catalog(data().string(), fakeMetadata());
    IndexReport report = catalog.index(c.folders);
    EXPECT_EQ(report.access, c.access);
    EXPECT_EQ(report.unreadable, c.unreadable);
    EXPECT_EQ(catalog.count(), c.count);
  }
}

TEST_F(CatalogTest, KeepsTheIdsOfAFolderThatIsAwayForAWhile) {
  struct Case {
    const char* name;
    std::function<void()> away;  // nothing: the change is a move, never an absence
    std::function<void()> back;
    std::int64_t awayCount;  // assets kept away meanwhile
  };
  const fs::path outside = root_ / "outside";
  const Case cases[] = {
      {"the library folder renamed away and back", [&] { fs::rename(library(), outside); },
       [&] { fs::rename(outside, library()); }, 3},
      {"a sub-folder renamed out of the library and back", [&] { fs::rename(library() / "b", outside); },
       [&] { fs::rename(outside, library() / "b"); }, 2},
      {"a sub-folder moved within the library", nullptr, [&] { fs::rename(library() / "b", library() / "a/b"); }, 0},
      {"a photo moved to another folder", nullptr,
       [&] { fs::rename(library() / "a/IMG_0001.JPG", library() / "b/IMG_0001.JPG"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    for (const char* file : {"a/IMG_0001.JPG", "b/IMG_0002.HEIC", "b/IMG_0002.MOV", "b/clip.mp4"}) put(file);
    Catalog catalog(data().string(), fakeMetadata());
    catalog.index({library().string()});
    std::vector<std::string> before;
    for (const CatalogAsset& asset : catalog.range(0, catalog.count())) before.push_back(asset.localIdentifier);
    ASSERT_EQ(before.size(), 3u);
    std::sort(before.begin(), before.end());
    const auto versions = [&] {
      std::map<std::string, TimePoint> seen;
      for (const CatalogAsset& asset : catalog.range(0, catalog.count())) seen[asset.localIdentifier] = asset.version;
      return seen;
    };
    const auto versionsBefore = versions();

    if (c.away) {
      c.away();
      IndexReport report = catalog.index({library().string()});
      EXPECT_EQ(report.removed, 0);
      EXPECT_EQ(report.away, c.awayCount);
      EXPECT_EQ(catalog.count(), 3 - c.awayCount);
      // Away is not served: not found, not counted.
      const auto found = catalog.find(before);
      EXPECT_EQ(static_cast<std::int64_t>(found.size()), 3 - c.awayCount);
      Catalog::Counts counts = catalog.counts();
      EXPECT_EQ(counts.images + counts.videos, 3 - c.awayCount);
    }
    c.back();
    IndexReport report = catalog.index({library().string()});
    EXPECT_EQ(report.away, 0);
    EXPECT_EQ(report.removed, 0);
    std::vector<std::string> after;
    for (const CatalogAsset& asset : catalog.range(0, catalog.count())) after.push_back(asset.localIdentifier);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    // Moving a file does not make it another version.
    if (!c.away) {
      EXPECT_EQ(versions(), versionsBefore);
    }
  }
}

// A move from one library folder to another on another disk is a copy and
// a delete: a new inode, and a new time unless the copy kept it. The same
// name, size and content keep the photo's id and version, whether the
// catalog saw the copy before the delete or not; other bytes under the
// name make a new photo.
TEST_F(CatalogTest, APhotoCopiedToAnotherLibraryFolderThenDeletedKeepsItsId) {
  const fs::path pictures = library() / "Pictures", card = library() / "card";
  const std::vector<std::string> folders{pictures.string(), card.string()};
  const auto copy = [&](const char* name) {
    fs::copy_file(card / name, pictures / name);
    // A copy made later than the original, as a copy without -p is.
    fs::last_write_time(pictures / name, fs::last_write_time(card / name) + 1h);
  };
  const auto remove = [&](const char* name) { fs::remove(card / name); };
  struct Case {
    const char* name;
    const char* photo;                         // the card's photo followed
    std::vector<std::function<void()>> steps;  // the catalog indexes after each
    bool keepsId;
  };
  const Case cases[] = {
      {"copied and deleted between two indexes",
       "IMG_0001.JPG",
       {[&] {
         copy("IMG_0001.JPG");
         remove("IMG_0001.JPG");
       }},
       true},
      {"the copy indexed, then the original deleted",
       "IMG_0001.JPG",
       {[&] { copy("IMG_0001.JPG"); }, [&] { remove("IMG_0001.JPG"); }},
       true},
      {"a Live Photo, still and movie",
       "IMG_0002.HEIC",
       {[&] {
          copy("IMG_0002.HEIC");
          copy("IMG_0002.MOV");
        },
        [&] {
          remove("IMG_0002.HEIC");
          remove("IMG_0002.MOV");
        }},
       true},
      {"another photo of the same name and size",
       "IMG_0001.JPG",
       {[&] { testing::writeFile(pictures / "IMG_0001.JPG", std::string(20000, 'z')); },
        [&] { remove("IMG_0001.JPG"); }},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(pictures);
    put("card/IMG_0001.JPG", std::string(20000, '1'));
    put("card/IMG_0002.HEIC", std::string(30000, '2'));
    put("card/IMG_0002.MOV", std::string(90000, 'm'));
    put("Pictures/IMG_0009.JPG", std::string(20000, '9'));
    Catalog catalog(data().string(), fakeMetadata());
    catalog.index(folders);
    ASSERT_EQ(catalog.count(), 3);
    const std::string was = identifiers(catalog).at((card / c.photo).string());
    const CatalogAsset before = catalog.find({was}).at(0);

    for (const auto& step : c.steps) {
      step();
      catalog.index(folders);
    }
    const auto now = identifiers(catalog);
    EXPECT_EQ(catalog.count(), 3);
    ASSERT_TRUE(now.contains((pictures / c.photo).string()));
    EXPECT_FALSE(now.contains((card / c.photo).string()));
    if (c.keepsId) {
      EXPECT_EQ(now.at((pictures / c.photo).string()), was);
      const std::vector<CatalogAsset> found = catalog.find({was});
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].version, before.version);
      EXPECT_EQ(found[0].files.size(), before.files.size());
    } else {
      EXPECT_NE(now.at((pictures / c.photo).string()), was);
      EXPECT_TRUE(catalog.find({was}).empty());
    }
  }
}

TEST_F(CatalogTest, ForgetsAnAssetAwayLongerThanThirtyDays) {
  put("a/IMG_0001.JPG");
  put("b/IMG_0002.JPG");
  TimePoint now = utc(2026y / 1 / 1);
  Catalog::Options options = fakeMetadata();
  options.now = [&] { return now; };
  Catalog catalog(data().string(), options);
  catalog.index({library().string()});
  const fs::path outside = root_ / "outside";
  fs::rename(library() / "b", outside);

  struct Step {
    const char* name;
    std::chrono::hours later;
    std::int64_t away, removed;
  };
  const Step steps[] = {
      {"gone a moment", 0h, 1, 0},
      {"gone 29 days", 29 * 24h, 1, 0},
      {"gone 30 days and an hour", 30 * 24h + 1h, 0, 1},
  };
  const TimePoint start = now;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    now = start + step.later;
    IndexReport report = catalog.index({library().string()});
    EXPECT_EQ(report.away, step.away);
    EXPECT_EQ(report.removed, step.removed);
    EXPECT_EQ(catalog.count(), 1);
  }
  // Back after it was forgotten: a new asset.
  fs::rename(outside, library() / "b");
  EXPECT_EQ(catalog.index({library().string()}).added, 1);
}

TEST_F(CatalogTest, VersionMovesWhenTheBytesChangeAndOnlyThen) {
  const TimePoint taken = utc(2021y / 10 / 30, 18h + 40min);
  facts_ = {{"IMG_0100.JPG", {taken, 4, 3, {}}}, {"IMG_0100.MOV", {taken, 4, 3, 1.5}}};
  const fs::path photo = library() / "IMG_0100.JPG";
  const auto setTime = [](const fs::path& path, fs::file_time_type time) { fs::last_write_time(path, time); };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool moves;
  };
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"the folder touched", [&] { put("notes.txt"); }, false},
      {"rewritten in place with a new time",
       [&] {
         testing::writeFile(photo, "other bytes");
         setTime(photo, fs::last_write_time(photo) + 1h);
       },
       true},
      {"rewritten in place, same size and time put back",
       [&] {
         const auto time = fs::last_write_time(photo);
         testing::writeFile(photo, "y");
         setTime(photo, time);
       },
       true},
      {"replaced by another file of the same size and time",
       [&] {
         const auto time = fs::last_write_time(photo);
         testing::writeFile(library() / "new.tmp", "z");
         setTime(library() / "new.tmp", time);
         fs::rename(library() / "new.tmp", photo);
       },
       true},
      {"its paired video added", [&] { put("IMG_0100.MOV"); }, true},
      {"its paired video gone", [&] { fs::remove(library() / "IMG_0100.MOV"); }, true},
  };
  put("IMG_0100.JPG");
  Catalog catalog(data().string(), fakeMetadata());
  catalog.index({library().string()});
  // First seen, the version is what laptops were always shown: the capture
  // time, not the file's.
  EXPECT_EQ(catalog.at(0)->version, taken);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CatalogAsset before = *catalog.at(0);
    // Change times have a clock tick of their own; a test faster than it
    // would see none.
    std::this_thread::sleep_for(10ms);
    c.change();
    catalog.index({library().string()});
    const CatalogAsset after = *catalog.at(0);
    EXPECT_EQ(after.localIdentifier, before.localIdentifier);
    EXPECT_EQ(after.created, taken);
    if (c.moves) {
      // Laptops see whole seconds: the version moves by one at least.
      EXPECT_GE(after.version - before.version, 1s);
    } else {
      EXPECT_EQ(after.version, before.version);
    }
  }
}

// A scan deleted and another of the same size saved with the same whole
// second may take the inode it freed: inode, size and time then match, and
// so does the device where the card was swapped for another. The content
// tells them apart: the new file is a new photo, or a new version of the
// one at its path, never the old one under its id and version.
TEST_F(CatalogTest, AFileInTheInodeSizeAndTimeOfAnotherIsReadForWhatItIs) {
  const std::string first(100000, 'a'), second(100000, 'b');
  const timespec whole[2] = {{0, UTIME_OMIT}, {1709287200, 0}};  // 2024-03-01 10:00:00
  // writeOver writes `bytes` into the inode at `path`, its time put back.
  const auto writeOver = [&](const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), whole, 0), 0);
  };
  // anotherDisk mounts a new file system over `folder` (a card swapped for
  // another in its slot) holding SCAN_0001.TIF with `bytes`.
  std::string noMount;
  const auto anotherDisk = [&](const fs::path& folder, const std::string& bytes) {
    ASSERT_TRUE(testing::mountTmpfs(folder.string(), "1m", noMount)) << noMount;
    testing::writeFile(folder / "SCAN_0001.TIF", bytes);
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "SCAN_0001.TIF").c_str(), whole, 0), 0);
  };
  struct Case {
    const char* name;
    bool onADisk;  // the folder is a file system of its own, swapped by `change`
    std::function<void(const fs::path& folder)> change;
    const char* nowAt;         // the name the photo is found under afterwards
    bool sameId, sameVersion;  // the version of a photo that keeps its id
  };
  const Case cases[] = {
      {"another scan under the next name, in the inode, size and time the first freed", false,
       [&](const fs::path& folder) {
         writeOver(folder / "SCAN_0001.TIF", second);
         fs::rename(folder / "SCAN_0001.TIF", folder / "SCAN_0002.TIF");
       },
       "SCAN_0002.TIF", false, false},
      {"the same file moved, its inode, size and time kept", false,
       [&](const fs::path& folder) { fs::rename(folder / "SCAN_0001.TIF", folder / "SCAN_0002.TIF"); }, "SCAN_0002.TIF",
       true, true},
      {"a card swapped for one holding another scan of the same name, size and time", true,
       [&](const fs::path& folder) { anotherDisk(folder, second); }, "SCAN_0001.TIF", true, false},
      {"a card swapped for one holding the same scan", true,
       [&](const fs::path& folder) { anotherDisk(folder, first); }, "SCAN_0001.TIF", true, true},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = library() / std::to_string(++number);
    fs::create_directories(folder);
    if (c.onADisk && !testing::mountTmpfs(folder.string(), "1m", noMount)) {
      GTEST_SKIP() << "no private file system to swap here: " << noMount;
    }
    testing::writeFile(folder / "SCAN_0001.TIF", first);
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "SCAN_0001.TIF").c_str(), whole, 0), 0);
    Catalog catalog((root_ / ("data" + std::to_string(number))).string(), fakeMetadata());
    catalog.index({folder.string()});
    const std::optional<CatalogAsset> before = catalog.at(0);
    ASSERT_TRUE(before);

    c.change(folder);
    if (HasFatalFailure()) return;
    const IndexReport report = catalog.index({folder.string()});
    ASSERT_EQ(catalog.count(), 1);
    const CatalogAsset after = *catalog.at(0);
    EXPECT_EQ(after.files.front().name(), c.nowAt);
    EXPECT_EQ(after.localIdentifier == before->localIdentifier, c.sameId);
    EXPECT_EQ(catalog.find({before->localIdentifier}).size(), c.sameId ? 1u : 0u);
    if (c.sameId && c.sameVersion) {
      EXPECT_EQ(after.version, before->version);
    } else if (c.sameId) {
      // Laptops see whole seconds: a version moves by one at least.
      EXPECT_GE(after.version - before->version, 1s);
    }
    // Only what its state could not vouch for was looked at.
    EXPECT_EQ(report.contentReads, 1);
    if (c.onADisk) {
      while (::umount2(folder.c_str(), MNT_DETACH) == 0) {
      }
    }
  }
}

TEST_F(CatalogTest, TakesInOnlyRegularFilesInsideTheFolders) {
  put("IMG_0001.JPG");
  fs::create_directories(root_ / "elsewhere");
  testing::writeFile(root_ / "elsewhere/IMG_0009.JPG", "outside");
  fs::create_directories(data() / "keychain");
  testing::writeFile(data() / "keychain/device.key.pem", "-----BEGIN PRIVATE KEY-----");
  fs::create_symlink(data() / "keychain/device.key.pem", library() / "IMG_0002.JPG");
  fs::create_symlink("/etc/passwd", library() / "IMG_0003.JPG");
  fs::create_directory_symlink(root_ / "elsewhere", library() / "linked");
  ASSERT_EQ(::mkfifo((library() / "IMG_0004.JPG").c_str(), 0600), 0);
  fs::create_hard_link(data() / "keychain/device.key.pem", library() / "IMG_0005.JPG");

  {
    Catalog catalog(data().string(), fakeMetadata());
    IndexReport report = catalog.index({library().string()});
    EXPECT_EQ(mainNames(catalog), std::vector<std::string>{"IMG_0001.JPG"});
    EXPECT_EQ(report.access, LibraryAccess::full);
  }
  // The chosen folder itself may be a link: the owner named it.
  fs::create_directory_symlink(library(), root_ / "chosen");
  Catalog throughLink(data().string(), fakeMetadata());
  throughLink.index({(root_ / "chosen").string()});
  EXPECT_EQ(mainNames(throughLink), std::vector<std::string>{"IMG_0001.JPG"});
}

TEST_F(CatalogTest, RebuildsADamagedCatalogWithItsIds) {
  for (int i = 1; i <= 40; ++i) put("IMG_" + std::to_string(1000 + i) + ".JPG");
  std::map<std::string, std::string> before;
  {
    Catalog catalog(data().string(), fakeMetadata());
    catalog.index({library().string()});
    before = identifiers(catalog);
    EXPECT_FALSE(catalog.recovery().has_value());
  }
  const std::string file = Catalog::path(data().string());
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"not a database", [&] { testing::writeFile(file, std::string(8192, 'x')); }},
      {"a page torn in the middle",
       [&] {
         std::string bytes = testing::readFile(file);
         ASSERT_GT(bytes.size(), 3 * 4096u);
         for (std::size_t i = 4096; i < 3 * 4096; ++i) bytes[i] = static_cast<char>(i * 7);
         testing::writeFile(file, bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Settled into the main file, as after a clean stop.
      Catalog settled(data().string(), fakeMetadata());
    }
    c.damage();
    Catalog catalog(data().string(), fakeMetadata());
    ASSERT_TRUE(catalog.recovery().has_value());
    EXPECT_NE(catalog.recovery()->find("moved aside"), std::string::npos) << *catalog.recovery();
    EXPECT_NE(catalog.recovery()->find("with the ids of 40 photos and videos kept"), std::string::npos)
        << *catalog.recovery();
    catalog.index({library().string()});
    EXPECT_EQ(identifiers(catalog), before);
  }
  std::size_t aside = 0;
  for (const auto& entry : fs::directory_iterator(data())) {
    if (entry.path().filename().string().starts_with("library.db.damaged-")) ++aside;
  }
  EXPECT_GE(aside, 1u);
}

TEST_F(CatalogTest, BringsAnEarlierCatalogForwardWithItsIdsAndVersions) {
  put("IMG_0001.JPG");
  put("IMG_0002.JPG");
  put("IMG_E0002.JPG");
  const std::string one = (library() / "IMG_0001.JPG").string(), two = (library() / "IMG_0002.JPG").string(),
                    edit = (library() / "IMG_E0002.JPG").string();
  const auto statOf = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info;
  };
  const auto nanos = [](const struct stat& info) {
    return std::to_string(info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec);
  };
  const struct stat s1 = statOf(one), s2 = statOf(two), se = statOf(edit);
  fs::create_directories(data());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Catalog::path(data().string()).c_str(), &db), SQLITE_OK);
  // The tables as the previous version wrote them.
  const std::string sql =
      "CREATE TABLE assets(id INTEGER PRIMARY KEY, local_id TEXT NOT NULL UNIQUE, main_path TEXT NOT NULL UNIQUE,"
      " media_type INTEGER NOT NULL, created INTEGER, modified INTEGER NOT NULL, width INTEGER NOT NULL,"
      " height INTEGER NOT NULL, duration REAL, position INTEGER NOT NULL DEFAULT -1,"
      " type_position INTEGER NOT NULL DEFAULT -1);"
      "CREATE INDEX assets_by_date ON assets(created DESC, main_path DESC);"
      "CREATE INDEX assets_by_position ON assets(position);"
      "CREATE INDEX assets_by_type_date ON assets(media_type, created DESC, main_path DESC);"
      "CREATE INDEX assets_by_type_position ON assets(media_type, type_position);"
      "CREATE TABLE files(path TEXT PRIMARY KEY, asset INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,"
      " role INTEGER NOT NULL, rank INTEGER NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL,"
      " inode INTEGER NOT NULL, readable INTEGER NOT NULL, created INTEGER, width INTEGER NOT NULL,"
      " height INTEGER NOT NULL, duration REAL) WITHOUT ROWID;"
      "CREATE INDEX files_by_asset ON files(asset, rank);"
      "INSERT INTO assets VALUES(1, 'AAAAAAAA-1111-4111-8111-111111111111/L0/001', '" +
      one + "', 1, 1600000000000000, " + nanos(s1) +
      ", 1, 1, NULL, 1, 1);"
      "INSERT INTO assets VALUES(2, 'BBBBBBBB-2222-4222-8222-222222222222/L0/001', '" +
      two + "', 1, 1700000000000000, " + nanos(se) +
      ", 1, 1, NULL, 0, 0);"
      "INSERT INTO files VALUES('" +
      one + "', 1, 1, 0, " + std::to_string(s1.st_size) + ", " + nanos(s1) + ", " + std::to_string(s1.st_ino) +
      ", 1, 1600000000000000, 1, 1, NULL);"
      "INSERT INTO files VALUES('" +
      two + "', 2, 1, 0, " + std::to_string(s2.st_size) + ", " + nanos(s2) + ", " + std::to_string(s2.st_ino) +
      ", 1, 1700000000000000, 1, 1, NULL);"
      "INSERT INTO files VALUES('" +
      edit + "', 2, 5, 1, " + std::to_string(se.st_size) + ", " + nanos(se) + ", " + std::to_string(se.st_ino) +
      ", 1, NULL, 1, 1, NULL);"
      "PRAGMA user_version = 2;";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  facts_ = {
      {"IMG_0001.JPG", {TimePoint(1600000000s), 1, 1, {}}},
      {"IMG_0002.JPG", {TimePoint(1700000000s), 1, 1, {}}},
  };
  Catalog catalog(data().string(), fakeMetadata());
  IndexReport report = catalog.index({library().string()});
  EXPECT_EQ(report.metadataReads, 0);
  EXPECT_EQ(report.changed, 0);
  EXPECT_EQ(report.added, 0);
  const auto found =
      catalog.find({"AAAAAAAA-1111-4111-8111-111111111111/L0/001", "BBBBBBBB-2222-4222-8222-222222222222/L0/001"});
  ASSERT_EQ(found.size(), 2u);
  // What laptops were shown stays: the capture time, an edited photo's
  // modification time.
  EXPECT_EQ(found[0].version, TimePoint(1600000000s));
  EXPECT_EQ(found[1].version, found[1].modified);
  EXPECT_EQ(catalog.count(), 2);
}

// A catalog of the version before content was recorded keeps every id and
// version; the next index reads each file's content once, then no more
// while the files' states vouch for them.
TEST_F(CatalogTest, LearnsTheContentOfACatalogOfTheLastVersionOnce) {
  put("IMG_0001.JPG", "first");
  put("IMG_0002.HEIC", "second");
  put("IMG_0002.MOV", "its movie");
  const auto versions = [](const Catalog& catalog) {
    std::map<std::string, TimePoint> seen;
    for (const CatalogAsset& asset : catalog.range(0, catalog.count())) seen[asset.localIdentifier] = asset.version;
    return seen;
  };
  std::map<std::string, TimePoint> before;
  {
    Catalog catalog(data().string(), fakeMetadata());
    catalog.index({library().string()});
    before = versions(catalog);
  }
  ASSERT_EQ(before.size(), 2u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Catalog::path(data().string()).c_str(), &db), SQLITE_OK);
  const char* earlier = "ALTER TABLE files DROP COLUMN content; PRAGMA user_version = 3;";
  ASSERT_EQ(sqlite3_exec(db, earlier, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  Catalog catalog(data().string(), fakeMetadata());
  const IndexReport first = catalog.index({library().string()});
  EXPECT_EQ(first.metadataReads, 0);
  EXPECT_EQ(first.changed + first.added + first.removed, 0);
  EXPECT_EQ(first.contentReads, 3);
  EXPECT_EQ(versions(catalog), before);
  const IndexReport second = catalog.index({library().string()});
  EXPECT_EQ(second.contentReads, 0);
  EXPECT_EQ(versions(catalog), before);
}

// File systems keep modification times far beyond 2262 (and before 1677);
// an undated photo takes its file's time, which must clamp to the last (or
// first) instant the catalog holds, never wrap round to another century.
TEST_F(CatalogTest, FileTimesBeyondTheRangeClampInsteadOfWrapping) {
  struct Case {
    const char* name;
    std::int64_t seconds;  // since 1970
  };
  // clang-format off
  const Case cases[] = {
      {"2262-01-01", 9183110400},
      {"2263-01-01", 9214646400},
      {"2500-01-01", 16725225600},
      {"9999-12-31", 253402214400},
      {"1600-01-01", -11676096000},
      {"1677-01-01", -9246470400},
  };
  // clang-format on
  for (const Case& c : cases) put(std::string(c.name) + ".JPG");
  for (const Case& c : cases) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(c.seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (library() / (std::string(c.name) + ".JPG")).c_str(), times, 0), 0);
  }
  for (const Case& c : cases) facts_[std::string(c.name) + ".JPG"] = MediaMetadata{};
  Catalog catalog(data().string(), fakeMetadata());
  catalog.index({library().string()});
  ASSERT_EQ(catalog.count(), 6);
  std::map<std::string, TimePoint> created;
  for (const CatalogAsset& asset : catalog.range(0, catalog.count())) {
    ASSERT_TRUE(asset.created);
    created[asset.files.front().name()] = *asset.created;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat info {};
    ASSERT_EQ(::stat((library() / (std::string(c.name) + ".JPG")).c_str(), &info), 0);
    const std::int64_t stored = info.st_mtim.tv_sec;  // what this file system kept
    const TimePoint at = created.at(std::string(c.name) + ".JPG");
    if (stored >= 9223372037) {
      EXPECT_EQ(duration_cast<seconds>(at.time_since_epoch()).count(), 9223372036);  // 2262-04-11
    } else if (stored <= -9223372037) {
      EXPECT_EQ(duration_cast<seconds>(at.time_since_epoch()).count(), -9223372036);  // 1677-09-21
    } else {
      EXPECT_EQ(duration_cast<seconds>(at.time_since_epoch()).count(), stored);
    }
  }
}

}  // namespace
}  // namespace lumenvale
