// Tests of the photo library over the in-memory store: wire ids, the listing
// followed page by page, assets as built from the store, opening resources
// with their ETags, thumbnails and the bulk queries.
#include "library/photo_library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "support/memory_photo_store.h"
#include "util/bytes.h"
#include "util/crypto.h"

namespace lumenvale {
namespace {

using testing::MemoryPhotoStore;

// 2024-05-01 12:03:59 UTC.
constexpr Instant kMay1 = 736257839.0;

// Wraps one store file of the given resource type, name and bytes. The function-local counter
// gives each file made in this test process a different last field ("file-1", "file-2", …), even
// across tests. The third field stays empty.
MemoryPhotoStore::StoredFile file(ResourceType type, std::string name, std::string data = "bytes") {
  static int next = 0;
  MemoryPhotoStore::StoredFile stored;
  stored.file = PhotoStore::File{type, std::move(name), "", "file-" + std::to_string(++next)};
  stored.data = std::move(data);
  return stored;
}

// A still-image record of 4032 by 3024 pixels, with a zero duration and one HEIC original. The
// modification date defaults to absent; the asset cases below show that an unedited asset's
// version text stays on its creation date in any case.
MemoryPhotoStore::StoredAsset photo(std::string local, std::optional<Instant> created,
                                    std::optional<Instant> modified = std::nullopt) {
  MemoryPhotoStore::StoredAsset asset;
  asset.record =
      PhotoStore::Record{std::move(local), created, modified, PhotoStore::kImage, 4032, 3024, 0, std::nullopt};
  asset.files = {file(ResourceType::photo, "IMG_0001.HEIC")};
  return asset;
}

// A 1920 by 1080 video record with the given duration in seconds and one MOV original. Its
// modification date is set equal to its creation date, so both of its time texts come out the
// same.
MemoryPhotoStore::StoredAsset video(std::string local, std::optional<Instant> created, double seconds) {
  MemoryPhotoStore::StoredAsset asset;
  asset.record =
      PhotoStore::Record{std::move(local), created, created, PhotoStore::kVideo, 1920, 1080, seconds, std::nullopt};
  asset.files = {file(ResourceType::video, "IMG_0002.MOV")};
  return asset;
}

// Library calls take and return ids in this wire form. Building expectations through it keeps each
// test independent of how the encoding is spelled.
std::string id(const std::string& local) { return PhotoLibrary::wireId(local); }

// The zone provider handed to each library. It names the zone the library writes times in; fixing
// it to UTC makes the expected texts end in "Z".
std::string utc() { return "UTC"; }

// The ETag computed here from the primitives, not through the library.
std::string etagOf(const std::string& text) {
  // Builds the expected ETag without going through the library: the first 32 hex digits (128 bits)
  // of the SHA-256 of the key text, between double quotes. A change in the library's own hashing
  // then shows up as a mismatch.
  std::string quoted(1, '"');
  quoted.append(Bytes::hex(Crypto::sha256(text)).substr(0, 32)).push_back('"');
  return quoted;
}

// Any UTF-8 local identifier of up to 96 bytes must survive the trip through its wire form. Each
// text in the list below, which the encoder could not have produced, must be refused.
TEST(PhotoLibraryIds, ReadBackOnlyWhatTheEncodingWrites) {
  const std::string local = "9F983DBA-EC35-42B8-8773-B597CF782EDD/L0/001";
  EXPECT_EQ(PhotoLibrary::localIdentifier(id(local)), local);
  // The wire form is unpadded URL-safe Base64 of the identifier's bytes. The 43 bytes here are 14
  // groups of three (56 characters) plus one leftover byte written as 2 characters, 58 in all.
  EXPECT_EQ(id(local).size(), 58u);
  EXPECT_EQ(PhotoLibrary::localIdentifier(id("caf\xC3\xA9 \xF0\x9F\x93\xB7")), "caf\xC3\xA9 \xF0\x9F\x93\xB7");
  EXPECT_EQ(PhotoLibrary::localIdentifier(id(std::string(96, '?'))), std::string(96, '?'));  // 128 characters

  // "QUJDR" fails on length alone: its fifth character stands alone after a full group of four,
  // carries fewer than eight bits, and so cannot form a byte.
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"empty", ""},
      {"129 characters", std::string(129, 'A')},
      {"a padding sign", "QUJD="},
      {"a slash", "QU/D"},
      {"a plus", "QU+D"},
      {"a space", "QU D"},
      {"a dot, allowed on the wire but not Base64", "QU.D"},
      {"a length that leaves a lone character", "QUJDR"},
      {"bytes that are not UTF-8", Crypto::base64Url("\xFF\xFE\xFD")},
      {"a truncated UTF-8 sequence", Crypto::base64Url("ab\xC3")},
      // id("A") is "QQ" and id("AB") is "QUI": these differ only in the bits
      // past the last byte, so they would name the same asset.
      {"bits past the last of one byte", "QR"},
      {"bits past the last of two bytes", "QUJ"},
  };
  // A refused text yields nullopt, not an exception, so a caller can treat a malformed id like an
  // unknown one.
  for (const auto& [name, wire] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PhotoLibrary::localIdentifier(wire), std::nullopt);
  }
}

// Follows `next` from the start and returns the ids in the order listed,
// checking that only the last page falls short of the limit.
std::vector<std::string> listAll(const PhotoLibrary& library, std::int64_t limit) {
  std::vector<std::string> ids;
  std::optional<std::string> after;
  // The page cap turns a cursor that loops back on itself into a test failure instead of a hang.
  // The largest library here, 513 listed assets, needs 513 pages at limit 1.
  for (int pages = 0; pages < 10000; ++pages) {
    const Page page = library.page(after, limit);
    for (const Asset& asset : page.assets) ids.push_back(asset.id);
    // An absent next ends the listing. The last page may be short, or even empty for the empty
    // library, so the fullness check only runs on pages that go on.
    if (!page.next) return ids;
    // A page that hands out a cursor must hold exactly limit assets, so a short page can only mean
    // the end.
    EXPECT_EQ(static_cast<std::int64_t>(page.assets.size()), limit) << "a short page before the end";
    after = page.next;
  }
  ADD_FAILURE() << "the listing never ended";
  return ids;
}

// Each library is listed at four limits and compared with an order computed here, independently of
// the library. The assets a library must never list sit in every store beside it.
TEST(PhotoLibraryListing, FollowingNextGivesEveryAssetOnceNewestFirst) {
  struct Library {
    const char* name;
    std::vector<MemoryPhotoStore::StoredAsset> assets;
  };
  // Makes size photos sharing one date, named prefix plus a decimal index. With ten or more, names
  // like "r10" sort between "r1" and "r2" as bytes, and the listing must follow that byte order.
  const auto burst = [](const std::string& prefix, int size, std::optional<Instant> at) {
    std::vector<MemoryPhotoStore::StoredAsset> assets;
    for (int i = 0; i < size; ++i) assets.push_back(photo(std::string(prefix).append(std::to_string(i)), at));
    return assets;
  };
  // Concatenates the parts in the order given, which becomes the store's insertion order. That
  // order has nothing to do with the listing order.
  const auto joined = [](std::initializer_list<std::vector<MemoryPhotoStore::StoredAsset>> parts) {
    std::vector<MemoryPhotoStore::StoredAsset> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // The mixed library interleaves dated and undated runs. The photo at kMay1 + 0.5 lies between
  // whole seconds, so ordering must compare full instants, not seconds.
  std::vector<Library> libraries = {
      {"empty", {}},
      {"one", {photo("a", kMay1)}},
      {"mixed", joined({burst("old", 3, kMay1 - 86400),  // added first, listed late
                        {photo("p1", kMay1), video("v1", kMay1 + 5, 7.25), photo("p2", kMay1 + 10)},
                        burst("burst", 9, kMay1 + 1),  // nine shots in one second
                        burst("undated", 4, std::nullopt),
                        burst("twin", 2, kMay1 - 1),
                        burst("moreundated", 3, std::nullopt),
                        {photo("late", kMay1 + 0.5), video("v2", std::nullopt, 1)}})},
      {"all in one second", burst("s", 23, kMay1)},
      {"all undated", burst("u", 11, std::nullopt)},
      {"a run longer than every limit but the last", joined({burst("r", 510, kMay1), burst("n", 3, std::nullopt)})},
  };
  // Never listed: audio, and assets shared with the owner or synced from elsewhere.
  MemoryPhotoStore::StoredAsset audio = photo("audio", kMay1 + 3);
  // This asset differs from a listed photo only in its media type, so its absence from every
  // listing rests on that field alone.
  audio.record.mediaType = PhotoStore::kAudio;
  MemoryPhotoStore::StoredAsset shared = photo("shared", kMay1 + 3);
  // Likewise, only the source type changes here. The expected lists come from library.assets,
  // which holds neither of these two extras.
  shared.sourceType = 2;

  for (const Library& library : libraries) {
    MemoryPhotoStore store;
    for (const auto& asset : library.assets) store.add(asset);
    // Both extras go into every store, so each listing must skip them at every page boundary. In
    // the empty library they are the only assets present.
    store.add(audio);
    store.add(shared);
    // The expected order puts dated before undated, and later instants first. Equal or missing
    // instants go by local identifier in descending byte order: burst8 comes before burst0, and
    // undated3 before moreundated2 because "u" is above "m".
    std::vector<MemoryPhotoStore::StoredAsset> sorted = library.assets;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      const auto& x = a.record.creationDate;
      const auto& y = b.record.creationDate;
      if (x.has_value() != y.has_value()) return x.has_value();
      if (x && *x != *y) return *x > *y;
      // Ties compare local identifiers, not wire ids. The two orders need not agree, so a match
      // here pins the library to sorting on the local form.
      return a.record.localIdentifier > b.record.localIdentifier;
    });
    std::vector<std::string> expected;
    for (const auto& asset : sorted) expected.push_back(id(asset.record.localIdentifier));

    // One library object serves all four limits, and each listAll call starts again from an absent
    // cursor.
    const PhotoLibrary photos(store, nullptr, utc);
    for (const std::int64_t limit : {1, 2, 7, 500}) {
      SCOPED_TRACE(std::string(library.name) + ", limit " + std::to_string(limit));
      EXPECT_EQ(listAll(photos, limit), expected);
    }
  }
}

// Photos of one second come and go while a laptop walks the listing (a
// burst being taken, or deleted on the device). Every photo that stayed
// from the first page to the last is listed exactly once, and no photo is
// ever listed twice, whatever came or went around it.
TEST(PhotoLibraryListing, AssetsOfOneSecondComingAndGoingBetweenPages) {
  // Each case fixes the date of the run, the page size and the seed. A fixed seed replays the same
  // arrivals and deletions on every run.
  struct Case {
    const char* name;
    std::optional<Instant> at;
    std::int64_t limit;
    unsigned seed;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"one second, pages of 3", kMay1, 3, 1},
      {"one second, pages of 1", kMay1, 1, 2},
      {"one second, pages of 7", kMay1, 7, 3},
      {"undated, pages of 3", std::nullopt, 3, 4},
      {"undated, pages of 2", std::nullopt, 2, 5},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPhotoStore store;
    std::mt19937 random(c.seed);
    std::vector<std::string> present;
    int made = 0;
    const auto add = [&] {
      // Identifiers in no particular order, so new ones land anywhere in the run.
      char prefix[9];
      // The counter after the dash keeps identifiers distinct even when two random draws repeat.
      std::snprintf(prefix, sizeof prefix, "%08x", static_cast<unsigned>(random()));
      const std::string local = std::string(prefix) + "-" + std::to_string(++made);
      store.add(photo(local, c.at));
      present.push_back(local);
    };
    // Forty photos share the case's date, or all lack one, so most page boundaries fall inside
    // that single run.
    for (int i = 0; i < 40; ++i) add();
    // These two bracket the run and are never deleted, so each must come out exactly once. In the
    // undated cases both are dated, so they come before the whole run.
    store.add(photo("newer", kMay1 + 10));
    store.add(photo("older", kMay1 - 10));
    const PhotoLibrary photos(store, nullptr, utc);

    // stayed starts as everything present before the walk. Deletions remove from it, but photos
    // added later are never put in, because they may rightly be listed or not.
    std::set<std::string> stayed(present.begin(), present.end());
    stayed.insert({"newer", "older"});
    // A multiset, so a photo listed twice is counted twice and caught below.
    std::multiset<std::string> listed;
    std::optional<std::string> after;
    // The cap keeps a walk that never reaches its last page from hanging the test.
    for (int pages = 0; pages < 200; ++pages) {
      const Page page = photos.page(after, c.limit);
      // Listed ids are decoded back to local identifiers to compare with the store's. The
      // dereference assumes every listed id decodes.
      for (const Asset& asset : page.assets) listed.insert(*PhotoLibrary::localIdentifier(asset.id));
      if (!page.next) break;
      after = page.next;
      // Between pages: one photo of that second goes, one or two come.
      const std::size_t gone = random() % present.size();
      // The deleted photo may already be listed or still be ahead of the cursor. Deletions only
      // happen while a next cursor exists, so each one lands between two pages.
      const std::vector<PhotoStore::Deletion> deleted = store.deleteAssets({present[gone]});
      ASSERT_EQ(deleted.size(), 1u);
      // The store must report one deletion for one identifier, with nothing kept, so the photo is
      // truly gone before the next page is asked for.
      ASSERT_FALSE(deleted[0].kept.has_value());
      // A deleted photo may have been listed already or not, so it leaves the set that must
      // appear.
      stayed.erase(present[gone]);
      present.erase(present.begin() + static_cast<std::ptrdiff_t>(gone));
      add();
      // Half the time a second photo arrives, so the run tends to grow while it is being walked.
      if (random() % 2 == 0) add();
    }
    // No photo may appear twice. This includes photos added mid-walk, which may appear once or not
    // at all.
    for (const std::string& local : listed) EXPECT_EQ(listed.count(local), 1u) << "repeated: " << local;
    // Each photo present from the first page to the last must appear exactly once, wherever its
    // random identifier falls relative to the cursor.
    for (const std::string& local : stayed) EXPECT_EQ(listed.count(local), 1u) << "missed: " << local;
  }
}

// An asset whose files are all gone, or all of a kind no laptop is offered
// (audio, adjustments), has nothing to download, check or delete: it is
// never listed, and the pages around it still give every other asset once.
TEST(PhotoLibraryListing, AnAssetWithNothingToOfferIsNeverListed) {
  MemoryPhotoStore store;
  store.add(photo("newest", kMay1 + 4));
  // A photo with all its files cleared. By date it sits between the two photos that must be
  // listed.
  MemoryPhotoStore::StoredAsset bare = photo("no files", kMay1 + 3);
  bare.files.clear();
  store.add(bare);
  MemoryPhotoStore::StoredAsset adjusted = photo("only adjustments", kMay1 + 2);
  // Its only files are an adjustment and an audio file, and neither kind yields a resource.
  adjusted.files = {file(ResourceType::adjustmentData, "IMG_0001.AAE"), file(ResourceType::audio, "IMG_0001.M4A")};
  store.add(adjusted);
  store.add(photo("oldest", kMay1 + 1));
  const PhotoLibrary library(store, nullptr, utc);

  // At limit 1 the two skipped assets fall between pages. At limits 2 and 3 a page would hold a
  // skipped asset if they were counted.
  for (const std::int64_t limit : {1, 2, 3, 500}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    std::vector<std::string> ids;
    std::optional<std::string> after;
    // Ten pages are far more than two listed assets need, even at one per page.
    for (int pages = 0; pages < 10; ++pages) {
      const Page page = library.page(after, limit);
      for (const Asset& asset : page.assets) {
        // Each listed asset must carry at least one resource.
        EXPECT_FALSE(asset.resources.empty()) << asset.id;
        ids.push_back(asset.id);
      }
      after = page.next;
      if (!after) break;
    }
    EXPECT_FALSE(after) << "the listing never ended";
    // Only the two photos with an original come out, newest first, whatever the limit.
    EXPECT_EQ(ids, (std::vector<std::string>{id("newest"), id("oldest")}));
  }
}

// Only the requested page is built, and cursor texts that fail to parse throw rather than yielding
// a page.
TEST(PhotoLibraryListing, BuildsOnlyThePageAndRefusesBadCursors) {
  MemoryPhotoStore store;
  // Fifty photos a second apart with "0" the newest, so the first page of 7 holds "0" through "6".
  for (int i = 0; i < 50; ++i) store.add(photo(std::to_string(i), kMay1 - i));
  const PhotoLibrary photos(store, nullptr, utc);
  const Page page = photos.page(std::nullopt, 7);
  EXPECT_EQ(page.assets.size(), 7u);
  // The store counts one resource lookup per built asset. Here that is 7, not 50, so files are
  // read only for the page returned.
  EXPECT_EQ(store.resourceLookups(), 7);
  // The next cursor names the page's last asset, "6" at kMay1 - 6, by its date and local
  // identifier, as Rows::format writes it.
  EXPECT_EQ(page.next, Rows::format(Rows::Cursor::datedAfter(kMay1 - 6, "6")));
  // "t1", "" and "u-1" are among the texts Rows::parse refuses in the rows tests. The library
  // surfaces such a refusal as a LibraryError, not as an empty page.
  for (const char* bad : {"t1", "", "u-1", "nonsense"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(photos.page(std::string_view(bad), 7), LibraryError);
  }
}

// Each stored asset, read in the case's zone, must come back as exactly the expected Asset, both
// by id and as the sole entry of a first page.
TEST(PhotoLibraryAssets, BuiltFromTheStore) {
  struct Case {
    const char* name;
    MemoryPhotoStore::StoredAsset stored;
    std::string zone;
    Asset expected;
  };
  // An edit is marked by a full-size photo file. Its presence, not a later modification date, is
  // what moves the version text.
  auto edited = photo("edited", kMay1, kMay1 + 3600);
  edited.files.push_back(file(ResourceType::fullSizePhoto, "FullSizeRender.jpg"));
  // Edited, but with no modification date, so both time texts stay on the creation date.
  auto editedNoDate = photo("edited-no-date", kMay1, std::nullopt);
  editedNoDate.files.push_back(file(ResourceType::fullSizePhoto, "FullSizeRender.jpg"));
  // A paired video makes a Live Photo. The adjustments file adds no resource.
  auto live = photo("live", kMay1, kMay1);
  live.files.push_back(file(ResourceType::pairedVideo, "IMG_0001.MOV"));
  live.files.push_back(file(ResourceType::adjustmentData, "Adjustments.plist"));
  // A store that knows its files' sizes, as a folder's catalog does.
  auto sized = photo("sized", kMay1, kMay1 + 3600);
  // The original's known size is carried into its Resource, while files of unknown size keep
  // nullopt.
  sized.files[0].file.size = 2'400'123;
  sized.files.push_back(file(ResourceType::fullSizePhoto, "FullSizeRender.jpg"));
  // A known size of 0 stays 0 and is not treated as unknown.
  sized.files[1].file.size = 0;
  // The edit's name comes from the original: IMG_0001 gains an E after the underscore and keeps
  // the edit's own .jpg extension.
  const Resource heic{"photo", "IMG_0001.HEIC", "image/heic", std::nullopt};
  const Resource jpeg{"edited", "IMG_E0001.jpg", "image/jpeg", std::nullopt};
  const Resource mov{"video", "IMG_0001.MOV", "video/quicktime", std::nullopt};

  // Asset fields in order: wire id, kind, creation text, version text, width, height, duration,
  // resources. A photo's zero duration comes out as nullopt. Berlin writes the same instant two
  // hours ahead with "+02:00".
  const std::vector<Case> cases = {
      {"no dates at all: the Unix epoch",
       photo("undated", std::nullopt, std::nullopt),
       "UTC",
       {id("undated"), "photo", "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", 4032, 3024, std::nullopt, {heic}}},
      {"no dates, written in the asked zone",
       photo("undated", std::nullopt, std::nullopt),
       "Europe/Paris",
       {id("undated"),
        "photo",
        "1970-01-01T01:00:00+01:00",
        "1970-01-01T01:00:00+01:00",
        4032,
        3024,
        std::nullopt,
        {heic}}},
      {"no creation date: the modification date",
       photo("m", std::nullopt, kMay1),
       "UTC",
       {id("m"), "photo", "2024-05-01T12:03:59Z", "2024-05-01T12:03:59Z", 4032, 3024, std::nullopt, {heic}}},
      {"unedited: a later modification is not a new version",
       photo("u", kMay1, kMay1 + 3600),
       "UTC",
       {id("u"), "photo", "2024-05-01T12:03:59Z", "2024-05-01T12:03:59Z", 4032, 3024, std::nullopt, {heic}}},
      {"edited: the modification is the version",
       edited,
       "Europe/Berlin",
       {id("edited"),
        "photo",
        "2024-05-01T14:03:59+02:00",
        "2024-05-01T15:03:59+02:00",
        4032,
        3024,
        std::nullopt,
        {heic, jpeg}}},
      {"edited without a modification date",
       editedNoDate,
       "UTC",
       {id("edited-no-date"),
        "photo",
        "2024-05-01T12:03:59Z",
        "2024-05-01T12:03:59Z",
        4032,
        3024,
        std::nullopt,
        {heic, jpeg}}},
      {"each file with the size the store knows",
       sized,
       "UTC",
       {id("sized"),
        "photo",
        "2024-05-01T12:03:59Z",
        "2024-05-01T13:03:59Z",
        4032,
        3024,
        std::nullopt,
        {Resource{"photo", "IMG_0001.HEIC", "image/heic", 2'400'123},
         Resource{"edited", "IMG_E0001.jpg", "image/jpeg", 0}}}},
      {"a Live Photo",
       live,
       "UTC",
       {id("live"), "live", "2024-05-01T12:03:59Z", "2024-05-01T12:03:59Z", 4032, 3024, std::nullopt, {heic, mov}}},
      {"a video has its duration",
       video("v", kMay1, 7.25),
       "UTC",
       {id("v"),
        "video",
        "2024-05-01T12:03:59Z",
        "2024-05-01T12:03:59Z",
        1920,
        1080,
        7.25,
        {{"video", "IMG_0002.MOV", "video/quicktime", std::nullopt}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPhotoStore store;
    store.add(c.stored);
    // The lambda copies the case's zone, so each library writes its times in the zone that case
    // asks for.
    const PhotoLibrary photos(store, nullptr, [zone = c.zone] { return zone; });
    // asset() and page() must build identical Assets for the same stored asset.
    EXPECT_EQ(photos.asset(c.expected.id), c.expected);
    const Page page = photos.page(std::nullopt, 10);
    ASSERT_EQ(page.assets.size(), 1u);
    EXPECT_EQ(page.assets[0], c.expected);
  }
  MemoryPhotoStore store;
  const PhotoLibrary photos(store, nullptr, utc);
  // An unknown id and an id that does not decode both give nullopt from asset().
  EXPECT_EQ(photos.asset(id("gone")), std::nullopt);
  EXPECT_EQ(photos.asset("QU/D"), std::nullopt);
}

// open finds a file by the rid it was listed under and gives its bytes, media type and an ETag. An
// edit changes the ETag of every resource of the asset.
TEST(PhotoLibraryOpen, FindsTheListedFileWithItsETag) {
  MemoryPhotoStore store;
  auto asset = photo("IMG-1/L0/001", kMay1, kMay1 + 60);
  // The adjustments go first, so the HEIC original moves to position 1. The test reaches it by
  // rid, not by position.
  asset.files.insert(asset.files.begin(), file(ResourceType::adjustmentData, "Adjustments.plist", "adj"));
  // A second photo file comes after the first. open must give the first one's bytes, just as
  // naming keeps only the first photo.
  asset.files.push_back(file(ResourceType::photo, "second.jpg", "second"));
  asset.files.push_back(file(ResourceType::pairedVideo, "IMG_0001.MOV", "movie"));
  // Set after the insert, because position 1 now holds the HEIC original.
  asset.files[1].data = "first";
  store.add(asset);
  // Tokyo as the device zone, which must not reach the ETag.
  const PhotoLibrary photos(store, nullptr, [] { return std::string("Asia/Tokyo"); });
  const std::string wire = id("IMG-1/L0/001");

  // read hands over the bytes in chunks through the callback, and joining the chunks gives the
  // whole file.
  const auto readAll = [](Opened& opened) {
    std::string bytes;
    opened.read([&](std::string_view chunk) { bytes.append(chunk); });
    return bytes;
  };
  const std::unique_ptr<Opened> still = photos.open(wire, "photo");
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(readAll(*still), "first");
  EXPECT_EQ(still->mime(), "image/heic");
  // Keyed on the UTC modified text whatever the device's zone.
  const std::string expected = etagOf("IMG-1/L0/001|photo|2024-05-01T12:03:59Z");
  // The key joins local identifier, rid and version text with bars. While unedited, the version is
  // the creation time, not the modification 60 seconds later.
  EXPECT_EQ(still->etag(), expected);
  // Opening the unchanged asset again gives the same ETag.
  EXPECT_EQ(photos.open(wire, "photo")->etag(), expected);

  const std::unique_ptr<Opened> movie = photos.open(wire, "video");
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(readAll(*movie), "movie");
  // The rid is part of the key, so each resource of one asset has its own ETag.
  EXPECT_NE(movie->etag(), expected);

  // Each request names something that does not exist. open answers nullptr rather than throwing,
  // and rids match case-sensitively.
  for (const auto& [name, asked, rid] : std::vector<std::tuple<const char*, std::string, const char*>>{
           {"an edit the asset does not have", wire, "edited"},
           {"a rid differing in case", wire, "Photo"},
           {"an unknown asset", id("nope"), "photo"},
           {"an id that does not decode", "QU/D", "photo"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(photos.open(asked, rid), nullptr);
  }

  // An edit makes every ETag of the asset new.
  store.addFile("IMG-1/L0/001", file(ResourceType::fullSizePhoto, "FullSizeRender.jpg", "edit"));
  // The original's bytes are unchanged, yet its ETag changes, because the version text moved from
  // creation to modification time.
  EXPECT_NE(photos.open(wire, "photo")->etag(), expected);
  const std::unique_ptr<Opened> edit = photos.open(wire, "edited");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(readAll(*edit), "edit");
  // The edit's key carries the modification time, 60 seconds after creation, written in UTC.
  EXPECT_EQ(edit->etag(), etagOf("IMG-1/L0/001|edited|2024-05-01T12:04:59Z"));
}

// fit scales an image so its longer side in pixels, points times scale, is at most px, keeping the
// ratio.
TEST(PhotoLibraryImages, FitKeepsTheLongestSideWithinTheSize) {
  MemoryPhotoStore store;
  const PhotoLibrary photos(store, nullptr, utc);
  struct Case {
    double width, height, scale;
    std::int64_t px;
    double expectedWidth, expectedHeight;
    bool unchanged;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {4000, 3000, 1, 200, 200, 150, false},
      {3, 1000, 1, 100, 1, 100, false},  // never 0 pixels wide
      {150, 100, 1, 200, 150, 100, true},
      {200, 100, 1, 200, 200, 100, true},
      {2000, 1500, 2, 200, 200, 150, false},  // points times scale are the pixels
      {1000, 333, 1, 100, 100, 33, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.px));
    // 4000 by 3000 fitted to 200 gives 200 by 150. 3 by 1000 fitted to 100 would be 0.3 wide and
    // is raised to 1. 1000 by 333 fitted to 100 gives 33.3 and is written as 33.
    const auto image = std::make_shared<MemoryPhotoStore::FakeImage>(c.width, c.height, c.scale);
    const PhotoStore::ImagePtr fitted = photos.fit(image, c.px);
    ASSERT_NE(fitted, nullptr);
    EXPECT_EQ(fitted->width() * fitted->scale(), c.expectedWidth);
    EXPECT_EQ(fitted->height() * fitted->scale(), c.expectedHeight);
    // When the longer side already fits, including exactly equal at 200, fit returns the very same
    // image pointer, not a copy.
    EXPECT_EQ(fitted == image, c.unchanged);
  }
}

// The store's JPEG text names the size and quality, so each expectation pins both. 4032 by 3024
// fitted to 200 gives 200 by 150, since 3024 × 200 / 4032 = 150.
TEST(PhotoLibraryImages, Thumbnails) {
  MemoryPhotoStore store;
  store.add(photo("big", kMay1));
  auto small = photo("small", kMay1);
  small.record.pixelWidth = 150;
  small.record.pixelHeight = 100;
  store.add(small);
  auto blank = photo("blank", kMay1);
  blank.hasImage = false;
  store.add(blank);
  const PhotoLibrary photos(store, nullptr, utc);

  EXPECT_EQ(photos.thumbnail(id("big"), 200), "JPEG 200x150 q80");
  // A thumbnail request is synchronous, may use the network, asks for high quality with fast
  // resizing, and fits into the asked size.
  const std::optional<PhotoStore::ImageRequest> asked = store.lastImageRequest();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->targetSize, 200);
  EXPECT_EQ(asked->contentMode, PhotoStore::ContentMode::fit);
  EXPECT_TRUE(asked->synchronous);
  EXPECT_TRUE(asked->networkAccessAllowed);
  EXPECT_EQ(asked->deliveryMode, PhotoStore::DeliveryMode::highQuality);
  EXPECT_EQ(asked->resizeMode, PhotoStore::ResizeMode::fast);

  // 150 by 100 already fits in 200 and is not enlarged.
  EXPECT_EQ(photos.thumbnail(id("small"), 200), "JPEG 150x100 q80");
  // No image from the store, an unknown id, or a failed JPEG encoding each give nullopt.
  EXPECT_EQ(photos.thumbnail(id("blank"), 200), std::nullopt);
  EXPECT_EQ(photos.thumbnail(id("gone"), 200), std::nullopt);
  store.setJpegFails(true);
  EXPECT_EQ(photos.thumbnail(id("big"), 200), std::nullopt);
}

TEST(PhotoLibraryImages, PreviewAsksWithoutDownloading) {
  MemoryPhotoStore store;
  store.add(photo("big", kMay1));
  const PhotoLibrary photos(store, nullptr, utc);

  bool answered = false;
  // An unknown asset is answered with a null image before preview returns, so answered is already
  // true on the next line.
  photos.preview(id("gone"), 100, true, [&](PhotoStore::ImagePtr image) {
    answered = true;
    EXPECT_EQ(image, nullptr);
  });
  EXPECT_TRUE(answered);

  // A known asset may be answered on another thread. The mutex and condition variable hand the
  // image over, and the wait gives up after ten seconds.
  std::mutex lock;
  std::condition_variable arrived;
  PhotoStore::ImagePtr got;
  photos.preview(id("big"), 100, true, [&](PhotoStore::ImagePtr image) {
    std::lock_guard<std::mutex> hold(lock);
    got = std::move(image);
    arrived.notify_all();
  });
  std::unique_lock<std::mutex> hold(lock);
  ASSERT_TRUE(arrived.wait_for(hold, std::chrono::seconds(10), [&] { return got != nullptr; }));
  // A preview fills the size, runs asynchronously and never allows the network, unlike a
  // thumbnail.
  const std::optional<PhotoStore::ImageRequest> asked = store.lastImageRequest();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->contentMode, PhotoStore::ContentMode::fill);
  EXPECT_FALSE(asked->synchronous);
  EXPECT_FALSE(asked->networkAccessAllowed);
}

TEST(PhotoLibraryBulk, VersionsInBatchesOf500) {
  MemoryPhotoStore store;
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) {
    const std::string local = std::string("asset-").append(std::to_string(i));
    // Each photo is one second newer than the one before, so asset-i's version is kMay1 + i.
    store.add(photo(local, kMay1 + i));
    ids.push_back(id(local));
  }
  auto edited = photo("edited", kMay1, kMay1 + 60);
  edited.files.push_back(file(ResourceType::fullSizePhoto, "r.jpg"));
  store.add(edited);
  const PhotoLibrary photos(store, nullptr, [] { return std::string("Europe/Berlin"); });

  const std::map<std::string, std::string> versions = photos.versions(ids);
  // The 1200 ids reach the store in identifier fetches of 500, 500 and 200.
  EXPECT_EQ(store.identifierFetches(), (std::vector<std::size_t>{500, 500, 200}));
  EXPECT_EQ(versions.size(), 1200u);
  EXPECT_EQ(versions.at(id("asset-0")), "2024-05-01T14:03:59+02:00");
  EXPECT_EQ(versions.at(id("asset-1199")), Rows::time(kMay1 + 1199, "Europe/Berlin"));

  // Ids that do not decode, unknown ids and the empty string are dropped from the map without
  // failing the call. The edited asset's version is its modification time, 60 seconds later, in
  // Berlin time.
  const std::map<std::string, std::string> mixed = photos.versions({id("edited"), "QU/D", id("gone"), ""});
  EXPECT_EQ(mixed, (std::map<std::string, std::string>{{id("edited"), "2024-05-01T14:04:59+02:00"}}));
}

// taken returns the creation instants of the found, dated assets in ascending order, whatever
// order the ids arrive in.
TEST(PhotoLibraryBulk, TakenSortsCreationInstants) {
  MemoryPhotoStore store;
  store.add(photo("newer", kMay1 + 10));
  store.add(photo("older", kMay1));
  store.add(photo("undated", std::nullopt, kMay1));
  const PhotoLibrary photos(store, nullptr, utc);
  // undated has only a modification date and is left out here, although asset() would fall back to
  // that date for its texts.
  EXPECT_EQ(photos.taken({id("newer"), "QU/D", id("older"), id("undated"), id("gone")}),
            (std::vector<Instant>{kMay1, kMay1 + 10}));
  EXPECT_TRUE(photos.taken({id("undated")}).empty());
  // An empty id list, or one with no dated asset, gives an empty result.
  EXPECT_TRUE(photos.taken({}).empty());
}

}  // namespace
}  // namespace lumenvale
