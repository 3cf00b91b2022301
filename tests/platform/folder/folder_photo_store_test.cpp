#include "platform/folder/folder_photo_store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/photo_library.h"
#include "library_fixture.h"
#include "support/hostile_pictures.h"
#include "support/hostile_videos.h"
#include "support/process_memory.h"
#include "platform/folder/catalog.h"

namespace lumenvale {
namespace {

namespace fs = std::filesystem;
using testing::libraryFixture;
using testing::readFile;
using testing::writeFile;

// What one data request delivered, filled in by its callbacks.
struct Delivery {
  std::mutex mutex;
  std::condition_variable done;
  std::string bytes;
  std::vector<std::size_t> pieces;
  int completions = 0;
  std::optional<std::string> error;
  std::int64_t size = -1;

  PhotoStore::DataRequest request(std::int64_t from) {
    PhotoStore::DataRequest request;
    request.from = from;
    request.received = [this](std::string_view chunk) {
      std::lock_guard hold(mutex);
      bytes.append(chunk);
      pieces.push_back(chunk.size());
    };
    request.completed = [this](std::optional<std::string> failure, std::int64_t total) {
      std::lock_guard hold(mutex);
      ++completions;
      error = std::move(failure);
      size = total;
      done.notify_all();
    };
    return request;
  }

  // wait reports whether the request completed within a minute.
  bool wait() {
    std::unique_lock hold(mutex);
    return done.wait_for(hold, std::chrono::minutes(1), [this] { return completions > 0; });
  }
};

// A decoded JPEG's facts, read back with vips.
struct Decoded {
  std::string loader;
  int width = 0;
  int height = 0;
};

std::optional<Decoded> decode(const std::string& bytes) {
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image == nullptr) {
    vips_error_clear();
    return std::nullopt;
  }
  const char* loader = nullptr;
  Decoded decoded{"", vips_image_get_width(image), vips_image_get_height(image)};
  if (vips_image_get_string(image, "vips-loader", &loader) == 0) decoded.loader = loader;
  g_object_unref(image);
  return decoded;
}

// --- Hostile pictures ------------------------------------------------------

using testing::kPictureMemoryKiB;
using testing::peakAddedKiB;
using testing::HostilePictures::bigEndian;

void writeInterlacedPng(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  const std::optional<std::string> png = testing::HostilePictures::interlacedPng(width, height);
  ASSERT_TRUE(png);
  writeFile(path, *png);
}

void writeGif(const fs::path& path, std::uint16_t width, std::uint16_t height) {
  writeFile(path, testing::HostilePictures::gif(width, height));
}

void writeProgressiveJpeg(const fs::path& path, std::uint16_t width, std::uint16_t height) {
  const std::optional<std::string> jpeg = testing::HostilePictures::progressiveJpeg(width, height);
  ASSERT_TRUE(jpeg);
  writeFile(path, *jpeg);
}

// writeNoise writes a grey picture of noise in the format its name says.
void writeNoise(const fs::path& path, int width, int height) {
  VipsImage* noise = nullptr;
  VipsImage* grey = nullptr;
  ASSERT_EQ(vips_gaussnoise(&noise, width, height, nullptr), 0);
  ASSERT_EQ(vips_cast_uchar(noise, &grey, nullptr), 0);
  EXPECT_EQ(vips_image_write_to_file(grey, path.c_str(), nullptr), 0);
  g_object_unref(grey);
  g_object_unref(noise);
}

// writeMotionJpeg writes a one-frame grey Motion JPEG movie of `side`
// pixels a side.
void writeMotionJpeg(const fs::path& path, std::uint16_t side) {
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  testing::run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:size=" + size, "-frames:v",
                "1", "-c:v", "mjpeg", path.string()});
}

// declareMovieSize rewrites the frame size that a Motion JPEG movie's
// container declares, leaving its frames as they are.
void declareMovieSize(const fs::path& path, std::uint16_t side) {
  std::string bytes = readFile(path);
  // The sample description: its width and height follow the format's name
  // by 28 bytes.
  const std::size_t entry = bytes.find("jpeg");
  ASSERT_NE(entry, std::string::npos);
  bytes.replace(entry + 28, 4, bigEndian(side, 2) + bigEndian(side, 2));
  writeFile(path, bytes);
}

class FolderPhotoStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("lumenvale-store-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (const char* data = std::getenv("XDG_DATA_HOME")) savedDataHome_ = data;
  }
  void TearDown() override {
    if (savedDataHome_) {
      ::setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    fs::remove_all(root_);
  }

  // indexed returns a catalog of `folder` (the shared library by default).
  std::unique_ptr<Catalog> indexed(const fs::path& folder = libraryFixture()) {
    auto catalog = std::make_unique<Catalog>((root_ / "data").string());
    catalog->index({folder.string()});
    return catalog;
  }

  // byMain returns the asset whose main file is called `name`.
  static CatalogAsset byMain(const Catalog& catalog, const std::string& name) {
    for (const CatalogAsset& asset : catalog.range(0, catalog.count())) {
      if (asset.files.front().name() == name) return asset;
    }
    ADD_FAILURE() << "no asset " << name;
    return {};
  }

  fs::path root_;
  std::optional<std::string> savedDataHome_;
};

TEST_F(FolderPhotoStoreTest, TheLibraryListsEveryAssetOnceNewestFirstWithItsFiles) {
  auto catalog = indexed();
  FolderPhotoStore store(*catalog);
  PhotoLibrary library(
      store, [](double) {}, [] { return std::string("UTC"); });

  std::vector<Asset> listed;
  std::optional<std::string> cursor;
  do {
    Page page = library.page(cursor, 3);
    listed.insert(listed.end(), page.assets.begin(), page.assets.end());
    cursor = page.next;
  } while (cursor);

  ASSERT_EQ(static_cast<std::int64_t>(listed.size()), catalog->count());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(listed[i].id);
    EXPECT_TRUE(ids.insert(listed[i].id).second);
    // UTC times in one fixed form sort as text.
    if (i > 0) {
      EXPECT_GE(listed[i - 1].created, listed[i].created);
    }
    auto localIdentifier = PhotoLibrary::localIdentifier(listed[i].id);
    ASSERT_TRUE(localIdentifier);
    auto found = catalog->find({*localIdentifier});
    ASSERT_EQ(found.size(), 1u);
    std::multiset<std::string> names, files;
    for (const Resource& resource : listed[i].resources) names.insert(resource.name);
    std::map<std::string, std::int64_t> sizes;  // of the files on disk, by name
    for (const CatalogFile& file : found.front().files) {
      if (file.role != ResourceType::adjustmentData) files.insert(file.name());
      sizes[file.name()] = static_cast<std::int64_t>(fs::file_size(file.path));
    }
    EXPECT_EQ(names, files);
    // Each file is listed with its size, which the catalog knows.
    for (const Resource& resource : listed[i].resources) {
      SCOPED_TRACE(resource.name);
      ASSERT_TRUE(sizes.contains(resource.name));
      EXPECT_EQ(resource.size, sizes.at(resource.name));
    }
  }

  struct Case {
    const char* main;
    const char* kind;
    std::vector<std::string> rids;
    std::vector<std::string> mimes;
  };
  const Case cases[] = {
      {"IMG_0003.JPG", "photo", {"photo", "edited"}, {"image/jpeg", "image/jpeg"}},
      {"IMG_0002.JPG", "live", {"photo", "video"}, {"image/jpeg", "video/quicktime"}},
      {"IMG_0004.MOV", "video", {"video"}, {"video/quicktime"}},
      {"IMG_0006.HEIC", "photo", {"photo"}, {"image/heic"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main);
    const std::string id = PhotoLibrary::wireId(byMain(*catalog, c.main).localIdentifier);
    auto asset = std::find_if(listed.begin(), listed.end(), [&](const Asset& a) { return a.id == id; });
    ASSERT_NE(asset, listed.end());
    EXPECT_EQ(asset->kind, c.kind);
    std::vector<std::string> rids, mimes;
    for (const Resource& resource : asset->resources) {
      rids.push_back(resource.rid);
      mimes.push_back(resource.mime);
    }
    std::sort(rids.begin(), rids.end());
    std::vector<std::string> expected = c.rids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rids, expected);
    std::sort(mimes.begin(), mimes.end());
    expected = c.mimes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mimes, expected);
  }
}

TEST_F(FolderPhotoStoreTest, FetchesKeepWhatThePredicateAsksInListingOrder) {
  auto catalog = indexed();
  FolderPhotoStore store(*catalog);
  const auto everything = store.fetch(PhotoStore::Predicate{});
  std::vector<PhotoStore::Record> all;
  for (std::int64_t i = 0; i < everything->count(); ++i) all.push_back(everything->at(i));
  ASSERT_EQ(static_cast<std::int64_t>(all.size()), catalog->count());
  // A bound on a creation date of the library, and one between two.
  const Instant bound = *all[all.size() / 2].creationDate;

  using Created = PhotoStore::Predicate::Created;
  struct Case {
    const char* name;
    std::vector<int> mediaTypes;
    Created created;
    Instant date;
    int sourceTypes;
  };
  const Case cases[] = {
      {"any", {}, Created::any, 0, PhotoStore::kUserLibrary},
      {"photos and videos", {1, 2}, Created::any, 0, PhotoStore::kUserLibrary},
      {"photos", {1}, Created::any, 0, PhotoStore::kUserLibrary},
      {"videos at or before", {2}, Created::atOrBefore, bound, PhotoStore::kUserLibrary},
      {"photos at or before", {1}, Created::atOrBefore, bound, PhotoStore::kUserLibrary},
      {"all at or before", {1, 2}, Created::atOrBefore, bound, PhotoStore::kUserLibrary},
      {"just before", {}, Created::atOrBefore, bound - 1e-6, PhotoStore::kUserLibrary},
      // Bounds a laptop's cursor may carry, far beyond any clock's years.
      {"after everything", {}, Created::atOrBefore, 1e300, PhotoStore::kUserLibrary},
      {"before everything", {}, Created::atOrBefore, -1e300, PhotoStore::kUserLibrary},
      {"in the year 3000", {}, Created::atOrBefore, 3.15e10, PhotoStore::kUserLibrary},
      {"undated", {1, 2}, Created::none, 0, PhotoStore::kUserLibrary},
      {"audio", {3}, Created::any, 0, PhotoStore::kUserLibrary},
      {"shared albums", {1, 2}, Created::any, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhotoStore::Predicate predicate{c.mediaTypes, c.created, c.date, c.sourceTypes};
    std::vector<std::string> expected;
    for (const PhotoStore::Record& record : all) {
      const bool type = c.mediaTypes.empty() || std::count(c.mediaTypes.begin(), c.mediaTypes.end(), record.mediaType);
      const bool date = c.created == Created::any || (c.created == Created::none && !record.creationDate) ||
                        (c.created == Created::atOrBefore && (!record.creationDate || *record.creationDate <= c.date));
      if (type && date && (c.sourceTypes & PhotoStore::kUserLibrary)) expected.push_back(record.localIdentifier);
    }
    auto fetched = store.fetch(predicate);
    std::vector<std::string> got;
    for (std::int64_t i = 0; i < fetched->count(); ++i) got.push_back(fetched->at(i).localIdentifier);
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(store.count(PhotoStore::kImage), catalog->counts().images);
  EXPECT_EQ(store.count(PhotoStore::kVideo), catalog->counts().videos);
  EXPECT_EQ(store.count(PhotoStore::kAudio), 0);

  // By identifier: unknown ones are absent, the record is the listing's.
  auto records = store.fetch(std::vector<std::string>{"nope", all.back().localIdentifier});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].localIdentifier, all.back().localIdentifier);
  EXPECT_EQ(records[0].creationDate, all.back().creationDate);
  EXPECT_EQ(records[0].mediaType, all.back().mediaType);
}

TEST_F(FolderPhotoStoreTest, DeliversTheFileFromAnyByteInPiecesOfAtMostOneMebibyte) {
  fs::create_directories(root_ / "library");
  const fs::path path = root_ / "library/big.mov";
  std::string content(2 * PhotoStore::kMaxChunkBytes + 12345, '\0');
  std::mt19937 random(7);
  for (char& c : content) c = static_cast<char>(random());
  writeFile(path, content);
  const auto size = static_cast<std::int64_t>(content.size());
  const auto chunk = static_cast<std::int64_t>(PhotoStore::kMaxChunkBytes);

  auto catalog = indexed(root_ / "library");
  FolderPhotoStore store(*catalog);
  EXPECT_TRUE(store.canSeek());
  for (std::int64_t from : {std::int64_t{0}, std::int64_t{1}, chunk - 1, chunk, chunk + 1, size - 1, size, size + 10}) {
    SCOPED_TRACE(from);
    Delivery delivery;
    store.requestData(PhotoStore::File{ResourceType::photo, "big.bin", "public.data", path.string()},
                      delivery.request(from));
    ASSERT_TRUE(delivery.wait());
    std::lock_guard hold(delivery.mutex);
    EXPECT_EQ(delivery.completions, 1);
    EXPECT_EQ(delivery.error, std::nullopt);
    EXPECT_EQ(delivery.size, size);
    EXPECT_TRUE(delivery.bytes == content.substr(static_cast<std::size_t>(std::min(from, size))));
    for (std::size_t piece : delivery.pieces) {
      EXPECT_GT(piece, 0u);
      EXPECT_LE(piece, PhotoStore::kMaxChunkBytes);
    }
  }

  struct Broken {
    const char* name;
    fs::path path;
  };
  fs::create_directories(root_ / "a-folder");
  for (const Broken& broken : {Broken{"missing", root_ / "gone.jpg"}, Broken{"folder", root_ / "a-folder"}}) {
    SCOPED_TRACE(broken.name);
    Delivery delivery;
    store.requestData(PhotoStore::File{ResourceType::photo, "x", "public.data", broken.path.string()},
                      delivery.request(0));
    ASSERT_TRUE(delivery.wait());
    std::lock_guard hold(delivery.mutex);
    EXPECT_EQ(delivery.completions, 1);
    EXPECT_TRUE(delivery.error.has_value());
    EXPECT_TRUE(delivery.bytes.empty());
  }
}

// Every reader of a library file, its bytes and its picture alike, goes
// through the one door that checks the file is the one the catalog recorded,
// and asks for the folders to be read again when it opened something else.
TEST_F(FolderPhotoStoreTest, ServesOnlyTheRegularFileTheCatalogRecorded) {
  const fs::path library = root_ / "library", photo = library / "2024/IMG_0003.JPG";
  const fs::path secret = root_ / "secret.pem", elsewhere = root_ / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> plant;  // after the library was read
    bool looksAgain;              // a link is what the folders tell
  };
  const Case cases[] = {
      {"a link to a private file in its place",
       [&] {
         fs::remove(photo);
         fs::create_symlink(secret, photo);
       },
       false},
      {"a FIFO in its place",
       [&] {
         fs::remove(photo);
         ASSERT_EQ(::mkfifo(photo.c_str(), 0600), 0);
       },
       true},
      {"its folder swapped for a link to a look-alike",
       [&] {
         fs::create_directories(elsewhere);
         testing::makeJpeg(elsewhere / "IMG_0003.JPG", 48, 64, {});
         fs::remove_all(library / "2024");
         fs::create_directory_symlink(elsewhere, library / "2024");
       },
       true},
      {"another file of the same size under its name",
       [&] {
         const auto time = fs::last_write_time(photo);
         writeFile(library / "other", std::string(fs::file_size(photo), 'z'));
         fs::last_write_time(library / "other", time);
         fs::rename(library / "other", photo);
       },
       true},
      {"rewritten in place", [&] { writeFile(photo, "new bytes"); }, true},
      {"written through a hard link outside the library, its size and time put back",
       [&] {
         fs::create_directories(elsewhere);
         fs::create_hard_link(photo, elsewhere / "favourite.jpg");
         const auto time = fs::last_write_time(photo);
         // Change times have a clock tick of their own.
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         std::fstream through(elsewhere / "favourite.jpg", std::ios::binary | std::ios::in | std::ios::out);
         through.seekp(100);
         through << "edited elsewhere";
         through.close();
         fs::last_write_time(elsewhere / "favourite.jpg", time);
       },
       true},
  };
  fs::create_directories(root_ / "made");
  testing::makeJpeg(root_ / "made/IMG_0003.JPG", 64, 48, {});
  const std::string bytes = readFile(root_ / "made/IMG_0003.JPG");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(library);
    fs::remove_all(elsewhere);
    fs::create_directories(library / "2024");
    writeFile(secret, "-----BEGIN PRIVATE KEY-----");
    writeFile(photo, bytes);
    fs::remove_all(root_ / "data");
    auto catalog = indexed(library);
    std::atomic<int> looks = 0;
    FolderPhotoStore store(*catalog, [&] { ++looks; });
    const PhotoStore::File file{ResourceType::photo, "IMG_0003.JPG", "public.jpeg", photo.string()};
    const std::vector<PhotoStore::Record> records = store.fetch({catalog->range(0, 1).at(0).localIdentifier});
    ASSERT_EQ(records.size(), 1u);
    const auto picture = [&] {
      PhotoStore::ImageRequest request;
      request.targetSize = 32;
      request.synchronous = true;
      PhotoStore::ImagePtr made;
      store.requestImage(records[0], request, [&](PhotoStore::ImagePtr image) { made = std::move(image); });
      return made;
    };
    {
      Delivery delivery;
      store.requestData(file, delivery.request(0));
      ASSERT_TRUE(delivery.wait());
      std::lock_guard hold(delivery.mutex);
      EXPECT_EQ(delivery.error, std::nullopt);
      EXPECT_EQ(delivery.bytes, bytes);
      EXPECT_NE(picture(), nullptr);
    }
    EXPECT_EQ(looks, 0);
    c.plant();
    // The picture the screens and the laptops' thumbnails show: none.
    EXPECT_EQ(picture(), nullptr);
    Delivery delivery;
    store.requestData(file, delivery.request(0));
    // A FIFO would hold a blocking open for good: the answer must come.
    ASSERT_TRUE(delivery.wait());
    std::lock_guard hold(delivery.mutex);
    EXPECT_EQ(delivery.completions, 1);
    EXPECT_TRUE(delivery.error.has_value());
    EXPECT_TRUE(delivery.bytes.empty());
    EXPECT_EQ(looks > 0, c.looksAgain);
  }
}

TEST_F(FolderPhotoStoreTest, ACancelStopsDeliveryAndStillCompletes) {
  fs::create_directories(root_ / "library");
  const fs::path path = root_ / "library/big.mov";
  writeFile(path, std::string(3 * PhotoStore::kMaxChunkBytes, 'x'));
  auto catalog = indexed(root_ / "library");
  FolderPhotoStore store(*catalog);

  // The consumer cancels from inside its first piece, once it knows the
  // request's id, the way a failing consumer of a stream does.
  Delivery delivery;
  std::mutex idMutex;
  std::condition_variable idKnown;
  std::optional<PhotoStore::RequestId> id;
  PhotoStore::DataRequest request = delivery.request(0);
  auto record = request.received;
  request.received = [&](std::string_view chunk) {
    record(chunk);
    std::unique_lock hold(idMutex);
    idKnown.wait(hold, [&] { return id.has_value(); });
    store.cancelDataRequest(*id);
  };
  const auto started =
      store.requestData(PhotoStore::File{ResourceType::photo, "big.bin", "public.data", path.string()}, request);
  {
    std::lock_guard hold(idMutex);
    id = started;
  }
  idKnown.notify_all();
  ASSERT_TRUE(delivery.wait());
  {
    std::lock_guard hold(delivery.mutex);
    EXPECT_EQ(delivery.pieces.size(), 1u);
    EXPECT_EQ(delivery.completions, 1);
    EXPECT_TRUE(delivery.error.has_value());
  }
  // Cancelling again, or an unknown request, does nothing. (Not under the
  // delivery's lock: the store hands pieces over under its own.)
  store.cancelDataRequest(started);
  store.cancelDataRequest(987654);
}

TEST_F(FolderPhotoStoreTest, ThumbnailsArePicturesNoLargerThanAsked) {
  auto catalog = indexed();
  FolderPhotoStore store(*catalog);
  PhotoLibrary library(
      store, [](double) {}, [] { return std::string("UTC"); });
  struct Case {
    const char* main;
    std::int64_t px;
    int width, height;
  };
  // clang-format off
  const Case cases[] = {
      {"IMG_0001.JPG", 32, 32, 24},   // 64 x 48
      {"IMG_0001.JPG", 500, 64, 48},  // never larger than the photo
      {"IMG_0003.JPG", 100, 32, 24},  // its 32 x 24 edit
      {"IMG_0004.MOV", 40, 40, 30},   // the video's first frame, 80 x 60
      {"IMG_0006.HEIC", 16, 16, 12},
      {"IMG_0007.JPG", 32, 24, 32},   // turned a quarter by its EXIF
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.main) + " at " + std::to_string(c.px));
    auto jpeg = library.thumbnail(PhotoLibrary::wireId(byMain(*catalog, c.main).localIdentifier), c.px);
    ASSERT_TRUE(jpeg.has_value());
    auto decoded = decode(*jpeg);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->loader, "jpegload_buffer");
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
  }

  // Fill scales the shortest side to the target; an asynchronous request
  // answers on another thread.
  const PhotoStore::Record record =
      store.fetch(std::vector<std::string>{byMain(*catalog, "IMG_0001.JPG").localIdentifier}).at(0);
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<PhotoStore::ImagePtr> image;
  PhotoStore::ImageRequest request;
  request.targetSize = 20;
  request.contentMode = PhotoStore::ContentMode::fill;
  store.requestImage(record, request, [&](PhotoStore::ImagePtr picture) {
    std::lock_guard hold(mutex);
    image = picture;
    answered.notify_all();
  });
  std::unique_lock hold(mutex);
  ASSERT_TRUE(answered.wait_for(hold, std::chrono::minutes(1), [&] { return image.has_value(); }));
  ASSERT_NE(*image, nullptr);
  EXPECT_EQ((*image)->width(), 27);
  EXPECT_EQ((*image)->height(), 20);
}

TEST_F(FolderPhotoStoreTest, FilesThatAreNoPicturesGiveNone) {
  auto catalog = indexed();
  FolderPhotoStore store(*catalog);
  PhotoLibrary library(
      store, [](double) {}, [] { return std::string("UTC"); });
  for (const char* main : {"notes.jpg", "truncated.jpg", "clip.mov", "cut.mov"}) {
    SCOPED_TRACE(main);
    EXPECT_EQ(library.thumbnail(PhotoLibrary::wireId(byMain(*catalog, main).localIdentifier), 64), std::nullopt);
  }
  // A JPEG cut in the middle of its picture data: the header still reads.
  testing::makeJpeg(root_ / "large.jpg", 640, 480, {});
  const std::string whole = readFile(root_ / "large.jpg");
  writeFile(root_ / "half.jpg", whole.substr(0, whole.size() / 2));
  ASSERT_NE(FolderPhotoStore::pictureOf(OpenedFile((root_ / "large.jpg").string()), 64, PhotoStore::ContentMode::fit),
            nullptr);
  EXPECT_EQ(FolderPhotoStore::pictureOf(OpenedFile((root_ / "half.jpg").string()), 64, PhotoStore::ContentMode::fit),
            nullptr);
  EXPECT_EQ(FolderPhotoStore::pictureOf(OpenedFile((root_ / "gone.jpg").string()), 64, PhotoStore::ContentMode::fit),
            nullptr);
}

TEST_F(FolderPhotoStoreTest, HostilePicturesAreRefusedAndOthersMadeWithinTheirMemory) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool made;
  };
  const Case cases[] = {
      // Small files that declare pictures which decode whole.
      {"big.png: an interlaced PNG of 8000 x 8000", [](const fs::path& at) { writeInterlacedPng(at, 8000, 8000); },
       false},
      {"big.jpg: a progressive JPEG of 12000 x 12000",
       [](const fs::path& at) { writeProgressiveJpeg(at, 12000, 12000); }, false},
      {"big.gif: a GIF frame of 12000 x 12000", [](const fs::path& at) { writeGif(at, 12000, 12000); }, false},
      {"big.mov: a movie of 5000 x 5000", [](const fs::path& at) { writeMotionJpeg(at, 5000); }, false},
      {"lying.mov: a movie declaring 16 x 16 whose frame is 5000 x 5000",
       [&](const fs::path& at) {
         fs::copy_file(root_ / "big.mov", at);
         declareMovieSize(at, 16);
       },
       false},
      {"VID_0001.MOV: an MPEG transport stream of 8192 x 8192 H.264 frames, 16 kept for reference",
       [&](const fs::path& at) { ASSERT_TRUE(testing::HostileVideos::transportStream(at, 8192, 8192, 8, root_)); },
       false},
      {"VID_0002.MOV: 2560 x 1440 H.264 frames in an MPEG transport stream, 16 held back before the first",
       [&](const fs::path& at) { ASSERT_TRUE(testing::HostileVideos::transportStream(at, 2560, 1440, 24, root_, 16)); },
       false},
      // The same kinds within the limits.
      {"small.png: an interlaced PNG of 2000 x 1500", [](const fs::path& at) { writeInterlacedPng(at, 2000, 1500); },
       true},
      {"small.jpg: a progressive JPEG of 16 x 16", [](const fs::path& at) { writeProgressiveJpeg(at, 16, 16); }, true},
      {"small.gif: a GIF of 300 x 200", [](const fs::path& at) { writeGif(at, 300, 200); }, true},
      {"small.tif: a TIFF of 300 x 200", [](const fs::path& at) { writeNoise(at, 300, 200); }, true},
      {"small.webp: a WebP of 300 x 200", [](const fs::path& at) { writeNoise(at, 300, 200); }, true},
      {"small.mov: a movie of 16 x 16", [](const fs::path& at) { writeMotionJpeg(at, 16); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name(c.name, std::string_view(c.name).find(':'));
    const fs::path path = root_ / name;
    c.make(path);
    PhotoStore::ImagePtr picture;
    const std::int64_t added = peakAddedKiB(
        [&] { picture = FolderPhotoStore::pictureOf(OpenedFile(path.string()), 256, PhotoStore::ContentMode::fit); });
    EXPECT_LT(added, kPictureMemoryKiB);
    EXPECT_EQ(picture != nullptr, c.made);
    if (picture) {
      EXPECT_LE(std::max(picture->width(), picture->height()), 256);
    }
  }
}

// Containers that declare no frame size (FFmpeg drops the one MP4 and 3GP
// give for MPEG-4 Part 2 and H.263; a transport stream has none, whatever
// the file is called) still give their first frame: the size comes from
// the codec's own headers, or, for H.263, from the frame decoded within the
// limits a frame of unknown size may have.
TEST_F(FolderPhotoStoreTest, VideosWhoseContainerDeclaresNoFrameSizeGetPictures) {
  struct Case {
    const char* name;
    std::vector<std::string> encoding;
    int width, height;
  };
  // clang-format off
  const Case cases[] = {
      {"CLIP.MP4: MPEG-4 Part 2 in MP4, as older cameras write", {"-c:v", "mpeg4"}, 64, 48},
      {"CLIP_AVC.MP4: the same clip in H.264", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 64, 48},
      {"CLIP.3GP: H.263 in 3GP, as older phones write", {"-s", "176x144", "-c:v", "h263"}, 64, 52},
      {"CLIP.MOV: H.264 in an MPEG transport stream", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mpegts"}, 64, 48},
      {"CLIP_HEVC.MOV: HEVC in an MPEG transport stream", {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-f", "mpegts"}, 64, 48},
      {"CLIP_M2V.MOV: MPEG-2 in an MPEG transport stream", {"-c:v", "mpeg2video", "-f", "mpegts"}, 64, 48},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = root_ / std::string(c.name, std::string_view(c.name).find(':'));
    std::vector<std::string> arguments = {
        "/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "1"};
    arguments.insert(arguments.end(), c.encoding.begin(), c.encoding.end());
    arguments.push_back(path.string());
    testing::run(arguments);
    const PhotoStore::ImagePtr picture =
        FolderPhotoStore::pictureOf(OpenedFile(path.string()), 64, PhotoStore::ContentMode::fit);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), c.width);
    EXPECT_EQ(picture->height(), c.height);
  }
}

TEST_F(FolderPhotoStoreTest, RedrawsToExactlyTheSizeOverWhite) {
  auto catalog = indexed(root_ / "empty");
  FolderPhotoStore store(*catalog);
  testing::run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:size=40x30", "-vf",
                "format=rgba,colorchannelmixer=aa=0", "-frames:v", "1", (root_ / "clear.png").string()});
  auto picture =
      FolderPhotoStore::pictureOf(OpenedFile((root_ / "clear.png").string()), 100, PhotoStore::ContentMode::fit);
  ASSERT_NE(picture, nullptr);
  struct Case {
    std::int64_t width, height;
  };
  for (const Case& c : {Case{7, 5}, Case{1, 100}, Case{40, 30}, Case{81, 2}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto redrawn = store.redraw(*picture, c.width, c.height);
    ASSERT_NE(redrawn, nullptr);
    EXPECT_EQ(redrawn->width(), c.width);
    EXPECT_EQ(redrawn->height(), c.height);
    EXPECT_EQ(redrawn->scale(), 1);
    auto jpeg = store.jpeg(*redrawn, 0.8);
    ASSERT_TRUE(jpeg.has_value());
    VipsImage* decoded = vips_image_new_from_buffer(jpeg->data(), jpeg->size(), "", nullptr);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(vips_image_get_bands(decoded), 3);
    double mean = 0;
    ASSERT_EQ(vips_avg(decoded, &mean, nullptr), 0);
    EXPECT_GT(mean, 250);  // the transparent picture over white
    g_object_unref(decoded);
  }
  EXPECT_EQ(store.redraw(*picture, 0, 5), nullptr);
}

class TrashTest : public FolderPhotoStoreTest {
 protected:
  // A library of its own: an edited photo with its adjustments, a Live
  // Photo and a photo whose name needs escaping.
  void SetUp() override {
    FolderPhotoStoreTest::SetUp();
    fillLibrary();
    ::setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);
  }

  // fillLibrary makes the library afresh.
  void fillLibrary() {
    fs::remove_all(library());
    fs::create_directories(library());
    const fs::path from = libraryFixture() / "2023";
    for (const char* name : {"IMG_0003.JPG", "IMG_E0003.JPG", "IMG_0003.AAE", "IMG_0002.JPG", "IMG_0002.MOV"}) {
      fs::copy_file(from / name, library() / name);
    }
    fs::copy_file(from / "IMG_0001.JPG", library() / "Summer 100%.jpg");
  }

  fs::path library() const { return root_ / "library"; }
  fs::path trash() const { return root_ / "share" / "Trash"; }

  // contents returns each file's bytes under `folder` by name.
  static std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename()] = readFile(entry.path());
    return files;
  }
};

TEST_F(TrashTest, MovesTheListedFilesOfTheAssetsToTheTrash) {
  auto catalog = indexed(library());
  FolderPhotoStore store(*catalog);
  const auto before = contents(library());
  // Something of the same name is in the Trash already.
  fs::create_directories(trash() / "files");
  fs::create_directories(trash() / "info");
  writeFile(trash() / "files" / "IMG_0003.JPG", "older");
  writeFile(trash() / "info" / "IMG_0003.JPG.trashinfo", "[Trash Info]\n");
  const std::int64_t images = store.count(PhotoStore::kImage);

  const CatalogAsset edited = byMain(*catalog, "IMG_0003.JPG"), summer = byMain(*catalog, "Summer 100%.jpg");
  EXPECT_EQ(store.deleteAssets({edited.localIdentifier, summer.localIdentifier}),
            (std::vector<PhotoStore::Deletion>{{edited.localIdentifier, std::nullopt, ""},
                                               {summer.localIdentifier, std::nullopt, ""}}));

  struct Case {
    std::string original;
    std::string trashed;
    std::string path;  // as the .trashinfo writes it
  };
  const std::string folder = fs::canonical(library()).string();
  const Case cases[] = {
      {"IMG_0003.JPG", "IMG_0003 2.JPG", folder + "/IMG_0003.JPG"},
      {"IMG_E0003.JPG", "IMG_E0003.JPG", folder + "/IMG_E0003.JPG"},
      {"Summer 100%.jpg", "Summer 100%.jpg", folder + "/Summer%20100%25.jpg"},
  };
  const auto trashed = contents(trash() / "files");
  const std::regex info("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.original);
    EXPECT_FALSE(fs::exists(library() / c.original));
    ASSERT_TRUE(trashed.contains(c.trashed));
    EXPECT_EQ(trashed.at(c.trashed), before.at(c.original));
    std::smatch match;
    const std::string text = readFile(trash() / "info" / (c.trashed + ".trashinfo"));
    ASSERT_TRUE(std::regex_match(text, match, info)) << text;
    EXPECT_EQ(match[1], c.path);
  }
  EXPECT_EQ(trashed.at("IMG_0003.JPG"), "older");
  EXPECT_EQ(trashed.size(), 4u);
  // The adjustments were never listed, so no laptop can have verified
  // them: they stay.
  EXPECT_EQ(readFile(library() / "IMG_0003.AAE"), before.at("IMG_0003.AAE"));
  EXPECT_TRUE(catalog->find({edited.localIdentifier, summer.localIdentifier}).empty());
  EXPECT_EQ(store.count(PhotoStore::kImage), images - 2);
  EXPECT_EQ(contents(library()).size(), 3u);  // the Live Photo and the adjustments stay
  // Asked again, they are gone.
  EXPECT_EQ(store.deleteAssets({summer.localIdentifier}).at(0).kept, "not_found");
}

TEST_F(TrashTest, AnAssetThatCannotGoWholeStaysWholeAndTheOthersGo) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& library, const fs::path& trash)> breakIt;
    const char* liveReason;    // what becomes of the Live Photo
    const char* editedReason;  // and of the edited photo; nullptr: deleted
  };
  const auto setTimes = [](const fs::path& file, const struct stat& from) {
    const timespec times[2] = {from.st_atim, from.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  const Case cases[] = {
      {"the Trash is a file",
       [](const fs::path&, const fs::path& trash) {
         fs::create_directories(trash.parent_path());
         writeFile(trash, "not a folder");
       },
       "no_trash", "no_trash"},
      // The last file of the Live Photo: its photo is moved before the
      // failure, and must come back.
      {"a file vanished", [](const fs::path& library, const fs::path&) { fs::remove(library / "IMG_0002.MOV"); },
       "changed", nullptr},
      {"a file rewritten",
       [](const fs::path& library, const fs::path&) { writeFile(library / "IMG_0002.MOV", "other bytes"); }, "changed",
       nullptr},
      {"a file touched",
       [](const fs::path& library, const fs::path&) {
         fs::last_write_time(library / "IMG_0002.MOV",
                             fs::last_write_time(library / "IMG_0002.MOV") + std::chrono::seconds(5));
       },
       "changed", nullptr},
      {"a file replaced by a copy of the same size and time",
       [&](const fs::path& library, const fs::path&) {
         struct stat facts {};
         ASSERT_EQ(::stat((library / "IMG_0002.MOV").c_str(), &facts), 0);
         fs::copy_file(library / "IMG_0002.MOV", library / "copy");
         fs::rename(library / "copy", library / "IMG_0002.MOV");
         setTimes(library / "IMG_0002.MOV", facts);
       },
       "changed", nullptr},
      {"a link in place of a file",
       [&](const fs::path& library, const fs::path&) {
         struct stat facts {};
         ASSERT_EQ(::stat((library / "IMG_0002.MOV").c_str(), &facts), 0);
         fs::rename(library / "IMG_0002.MOV", library / ".hidden.MOV");
         fs::create_symlink(".hidden.MOV", library / "IMG_0002.MOV");
         setTimes(library / "IMG_0002.MOV", facts);
       },
       "changed", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "data");
    fs::remove_all(root_ / "share");
    fillLibrary();
    auto catalog = indexed(library());
    FolderPhotoStore store(*catalog);
    const CatalogAsset edited = byMain(*catalog, "IMG_0003.JPG"), live = byMain(*catalog, "IMG_0002.JPG");
    const auto original = contents(library());
    c.breakIt(library(), trash());
    const auto before = contents(library());
    const std::int64_t count = catalog->count();

    const std::vector<PhotoStore::Deletion> outcomes =
        store.deleteAssets({live.localIdentifier, edited.localIdentifier});
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].localIdentifier, live.localIdentifier);
    EXPECT_EQ(outcomes[0].kept, c.liveReason);
    EXPECT_FALSE(outcomes[0].detail.empty());
    EXPECT_EQ(outcomes[1].localIdentifier, edited.localIdentifier);
    EXPECT_EQ(outcomes[1].kept, c.editedReason ? std::optional<std::string>(c.editedReason) : std::nullopt);
    // The Live Photo is whole where it was.
    EXPECT_EQ(readFile(library() / "IMG_0002.JPG"), original.at("IMG_0002.JPG"));
    EXPECT_EQ(catalog->find({live.localIdentifier}).size(), 1u);
    if (c.editedReason) {
      EXPECT_EQ(contents(library()), before);
      EXPECT_EQ(contents(trash() / "files").size(), 0u);
      EXPECT_EQ(contents(trash() / "info").size(), 0u);
      EXPECT_EQ(catalog->count(), count);
    } else {
      EXPECT_EQ(contents(trash() / "files").size(), 2u);  // the edited photo's two listed files
      EXPECT_EQ(contents(trash() / "info").size(), 2u);
      EXPECT_EQ(catalog->count(), count - 1);
    }
  }
}

}  // namespace
}  // namespace lumenvale
