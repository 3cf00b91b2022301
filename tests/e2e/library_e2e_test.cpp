// A paired laptop copies a small photo folder from the real binary: it lists
// everything page by page, fetches thumbnails, downloads every file whole and
// resumed, and checks each against the file on disk and the device's SHA-256.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "e2e/device_fixture.h"
#include "support/command.h"
#include "support/hostile_videos.h"
#include "support/private_mount.h"
#include "support/process_memory.h"
#include "util/atomic_file.h"
#include "util/bytes.h"
#include "util/crypto.h"

namespace lumenvale {
namespace {

using namespace std::chrono_literals;

// The device's peak resident memory while it indexes and serves a small
// library: about 60 MiB at rest, and at most 256 MiB more while pictures
// are made.
constexpr std::int64_t kDeviceMemoryKiB = testing::kSanitizerFactor * 320 * 1024;

class LibraryTest : public DeviceTest {
 protected:
  // A picture and a short movie made by FFmpeg, and a file that claims to be
  // a JPEG but is 3 MiB of noise: it is listed and copied, but has no
  // thumbnail.
  void makeLibrary() {
    const std::string folder = photos_.path();
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1", folder + "/IMG_0001.JPG"}), 0);
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "1", "-pix_fmt", "yuv420p",
                      "-metadata", "creation_time=2024-05-01T10:00:00Z", folder + "/IMG_0002.MOV"}),
              0);
    std::string noise(3 * 1048576 + 17, '\0');
    std::mt19937 random(7);
    for (char& c : noise) c = static_cast<char>(random());
    ASSERT_TRUE(AtomicFile::write(folder + "/IMG_0003.JPG", noise, 0644));
  }

  // ffmpeg runs ffmpeg with `arguments` and returns its exit status.
  static int ffmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/ffmpeg", "-loglevel", "error", "-y"});
    return testing::runCommand(arguments, 60s).status;
  }

  HttpResponse authorized(TlsClient& client, const std::string& target, const std::string& extra = "") {
    return ask(client, "GET", target, "Authorization: Bearer " + token_ + "\r\n" + extra);
  }

  // startCopier starts the device, pairs a laptop on `client` and waits
  // until the library says `count`.
  void startCopier(std::unique_ptr<TlsClient>& client, const std::string& count) {
    ASSERT_NO_FATAL_FAILURE(start());
    client = connect();
    ASSERT_TRUE(client);
    token_ = pairLaptop(*client, "copier");
    ASSERT_FALSE(token_.empty());
    ASSERT_EQ(program_->printed("Library: ", 60s), count);
  }

  // listed returns the assets of the first page of the listing.
  nlohmann::json listed(TlsClient& client) {
    const HttpResponse answer = authorized(client, "/v1/assets?limit=500");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return json(answer)["assets"];
  }

  std::string token_;
};

TEST_F(LibraryTest, LaptopCopiesEveryFileExactly) {
  ASSERT_NO_FATAL_FAILURE(makeLibrary());
  std::unique_ptr<TlsClient> client;
  ASSERT_NO_FATAL_FAILURE(startCopier(client, "3 photos and videos"));
  ASSERT_FALSE(token_.empty());

  // Follow the cursor two at a time until the listing ends.
  std::vector<nlohmann::json> assets;
  std::string target = "/v1/assets?limit=2";
  for (int pages = 0; pages < 10; ++pages) {
    const HttpResponse listed = authorized(*client, target);
    ASSERT_EQ(listed.status, 200) << listed.body;
    const nlohmann::json page = json(listed);
    for (const auto& asset : page["assets"]) assets.push_back(asset);
    if (page["next"].is_null()) break;
    target = "/v1/assets?limit=2&after=" + page["next"].get<std::string>();
  }
  ASSERT_EQ(assets.size(), 3u);

  std::map<std::string, int> thumbnails;
  for (const nlohmann::json& asset : assets) {
    const std::string id = asset["id"];
    const HttpResponse thumb = authorized(*client, "/v1/assets/" + id + "/thumb?px=64");
    ++thumbnails[std::to_string(thumb.status)];
    if (thumb.status == 200) {
      EXPECT_EQ(thumb.header("Content-Type"), "image/jpeg");
      EXPECT_TRUE(thumb.body.starts_with("\xFF\xD8"));
    }
    for (const nlohmann::json& resource : asset["resources"]) {
      const std::string name = resource["name"];
      SCOPED_TRACE(name);
      const std::string path = "/v1/assets/" + id + "/res/" + resource["rid"].get<std::string>();
      const std::string onDisk = AtomicFile::read(photos_.path() + "/" + name).value_or("missing");
      // The listing tells each file's size, which the folder's catalog knows.
      EXPECT_EQ(resource["size"], onDisk.size());
      const HttpResponse whole = authorized(*client, path);
      EXPECT_EQ(whole.status, 200);
      EXPECT_TRUE(whole.body == onDisk) << whole.body.size() << " bytes against " << onDisk.size();
      const std::size_t from = onDisk.size() / 3;
      const HttpResponse resumed = authorized(*client, path, "Range: bytes=" + std::to_string(from) + "-\r\n");
      EXPECT_EQ(resumed.status, 206);
      EXPECT_EQ(resumed.header("Content-Range"), "bytes " + std::to_string(from) + "-*/*");
      EXPECT_EQ(resumed.header("ETag"), whole.header("ETag"));
      EXPECT_TRUE(resumed.body == onDisk.substr(from));
      const HttpResponse past = authorized(*client, path, "Range: bytes=" + std::to_string(onDisk.size()) + "-\r\n");
      EXPECT_EQ(past.status, 416);
      EXPECT_EQ(past.header("Content-Range"), "bytes */" + std::to_string(onDisk.size()));
      const HttpResponse checksum = authorized(*client, path + "/sha256");
      EXPECT_EQ(json(checksum)["sha256"], Bytes::hex(Crypto::sha256(onDisk)));
    }
  }
  // The picture and the movie have thumbnails; the noise has none.
  EXPECT_EQ(thumbnails, (std::map<std::string, int>{{"200", 2}, {"404", 1}}));
  EXPECT_EQ(authorized(*client, "/v1/assets/bm90LWFuLWFzc2V0/thumb").status, 404);
  EXPECT_EQ(authorized(*client, "/v1/assets/bm90LWFuLWFzc2V0/res/photo").status, 404);
}

// Someone who can write the photo folder (a synced folder, a shared card)
// plants links and a FIFO while the device runs: links are never followed,
// whatever they point at, and a FIFO in place of a listed photo is refused
// at once instead of holding a connection for good.
TEST_F(LibraryTest, LinksAndFifosInTheFolderAreNeverServed) {
  ASSERT_NO_FATAL_FAILURE(makeLibrary());
  std::unique_ptr<TlsClient> client;
  ASSERT_NO_FATAL_FAILURE(startCopier(client, "3 photos and videos"));

  namespace fs = std::filesystem;
  const fs::path photos = photos_.path();
  std::optional<fs::path> key;
  for (const auto& entry : fs::recursive_directory_iterator(data_.path())) {
    if (entry.path().extension() == ".pem") key = entry.path();
  }
  ASSERT_TRUE(key) << "no key file in the data folder";
  const TemporaryFolder outside{"e2e-outside"};
  ASSERT_TRUE(AtomicFile::write(outside.path() + "/IMG_0009.JPG", "outside the library", 0644));
  fs::create_symlink(*key, photos / "IMG_0004.JPG");
  fs::create_symlink("/etc/passwd", photos / "IMG_0005.JPG");
  fs::create_directory_symlink(outside.path(), photos / "linked");
  fs::create_hard_link(*key, photos / "IMG_0006.JPG");
  fs::copy_file(photos / "IMG_0001.JPG", photos / "IMG_0007.JPG");
  ASSERT_EQ(program_->lineStartingWith("Library: ", 30s), "4 photos and videos");

  std::vector<std::string> names;
  std::string copyId;
  for (const auto& asset : listed(*client)) {
    for (const auto& resource : asset["resources"]) names.push_back(resource["name"]);
    if (asset["resources"][0]["name"] == "IMG_0007.JPG") copyId = asset["id"];
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.MOV", "IMG_0003.JPG", "IMG_0007.JPG"}));

  // The listed copy becomes a FIFO: every request for it is answered, and
  // more of them than there are connection places leave the device serving.
  fs::remove(photos / "IMG_0007.JPG");
  ASSERT_EQ(::mkfifo((photos / "IMG_0007.JPG").c_str(), 0644), 0);
  for (int attempt = 0; attempt < 10; ++attempt) {
    auto asker = connect();
    ASSERT_TRUE(asker);
    EXPECT_TRUE(
        asker->request("GET", "/v1/assets/" + copyId + "/res/photo", "Authorization: Bearer " + token_ + "\r\n"));
    const std::optional<HttpResponse> answer = asker->response();
    ASSERT_TRUE(answer) << "a request for a FIFO got no answer";
    EXPECT_TRUE(answer->status == 404 || answer->status == 503) << answer->status;
  }
  const HttpResponse still = authorized(*client, "/v1/assets?limit=1");
  EXPECT_EQ(still.status, 200);
}

// A sub-folder is swapped for a link to a private folder holding a picture
// of the same name: its thumbnail, its bytes and its checksum are all
// refused, whichever is asked first, before the folder is read again and
// after.
TEST_F(LibraryTest, AFolderSwappedForALinkShowsNothingFromOutside) {
  namespace fs = std::filesystem;
  const fs::path photos = photos_.path(), inside = photos / "2024";
  const TemporaryFolder outside{"e2e-private"}, aside{"e2e-aside"};
  const auto picture = [](const std::string& source, const fs::path& to) {
    return testing::runCommand(
               {"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1", to}, 60s)
        .status;
  };
  fs::create_directories(inside);
  ASSERT_EQ(picture("testsrc=size=320x240", inside / "IMG_0010.JPG"), 0);
  ASSERT_EQ(picture("color=c=red:size=320x240", fs::path(outside.path()) / "IMG_0010.JPG"), 0);
  std::unique_ptr<TlsClient> client;
  ASSERT_NO_FATAL_FAILURE(startCopier(client, "1 photo or video"));
  const nlohmann::json assets = listed(*client);
  ASSERT_EQ(assets.size(), 1u);
  const std::string asset = "/v1/assets/" + assets[0]["id"].get<std::string>();
  ASSERT_EQ(authorized(*client, asset + "/thumb?px=64").status, 200);

  fs::rename(inside, fs::path(aside.path()) / "2024");
  fs::create_directory_symlink(outside.path(), inside);
  // Asked at once, before the change is indexed: the picture that would
  // come back is the private one.
  EXPECT_EQ(authorized(*client, asset + "/thumb?px=64").status, 404);
  EXPECT_NE(authorized(*client, asset + "/res/photo").status, 200);
  EXPECT_NE(authorized(*client, asset + "/res/photo/sha256").status, 200);
}

// Photos with a second name outside the photo folder (hard links in a
// "Favourites" folder) are edited through that name, which no folder hears:
// neither a checksum nor the new bytes are served under the old version,
// and the photo is listed again with a new one and served whole.
TEST_F(LibraryTest, EditsThroughAnotherNameAreSeenBeforeServing) {
  namespace fs = std::filesystem;
  const TemporaryFolder favourites{"e2e-favourites"};
  struct Case {
    const char* name;
    const char* photo;
    std::function<void(const fs::path& link)> edit;
  };
  const Case cases[] = {
      {"the same size, its time put back", "IMG_0030.JPG",
       [](const fs::path& link) {
         const auto time = fs::last_write_time(link);
         std::fstream through(link, std::ios::binary | std::ios::in | std::ios::out);
         through.seekp(1000);
         through << std::string(1000, 'e');
         through.close();
         fs::last_write_time(link, time);
       }},
      {"longer, with a new time", "IMG_0031.JPG",
       [](const fs::path& link) { std::ofstream(link, std::ios::binary | std::ios::app) << std::string(5000, 'l'); }},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    std::string bytes(40000, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    ASSERT_TRUE(AtomicFile::write(photos_.path() + "/" + c.photo, bytes, 0644));
    fs::create_hard_link(photos_.path() + "/" + c.photo, fs::path(favourites.path()) / c.photo);
  }
  std::unique_ptr<TlsClient> client;
  ASSERT_NO_FATAL_FAILURE(startCopier(client, "2 photos and videos"));
  const auto listing = [&] {
    std::map<std::string, nlohmann::json> byName;
    for (const auto& asset : listed(*client)) byName[asset["resources"][0]["name"]] = asset;
    return byName;
  };
  const std::map<std::string, nlohmann::json> before = listing();
  ASSERT_EQ(before.size(), 2u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const nlohmann::json& asset = before.at(c.photo);
    const std::string target = "/v1/assets/" + asset["id"].get<std::string>() + "/res/photo";
    const HttpResponse first = authorized(*client, target);
    ASSERT_EQ(first.status, 200);
    const std::string etag = first.header("ETag").value_or("");
    // Change times have a clock tick of their own.
    std::this_thread::sleep_for(20ms);
    c.edit(fs::path(favourites.path()) / c.photo);
    const std::string edited = AtomicFile::read(photos_.path() + "/" + c.photo).value_or("");
    ASSERT_NE(edited, first.body);

    EXPECT_EQ(authorized(*client, target + "/sha256").status, 503);
    const HttpResponse unheard = authorized(*client, target);
    EXPECT_FALSE(unheard.status == 200 && unheard.header("ETag") == etag) << "new bytes under the old version";
    nlohmann::json now;
    for (int tries = 0; tries < 100 && (now.is_null() || now["modified"] == asset["modified"]); ++tries) {
      std::this_thread::sleep_for(100ms);
      now = listing()[c.photo];
    }
    EXPECT_EQ(now["id"], asset["id"]);
    EXPECT_NE(now["modified"], asset["modified"]);
    EXPECT_EQ(now["resources"][0]["size"], edited.size());
    const HttpResponse served = authorized(*client, target);
    EXPECT_EQ(served.status, 200);
    EXPECT_NE(served.header("ETag"), etag);
    EXPECT_TRUE(served.body == edited);
    EXPECT_EQ(json(authorized(*client, target + "/sha256"))["sha256"], Bytes::hex(Crypto::sha256(edited)));
  }
}

// The photo folder is away for a moment (renamed, a card out and in) and a
// photo is rewritten in place: ids stay, and the version moves with the
// bytes, so a resumed download can tell.
TEST_F(LibraryTest, IdsSurviveAnAbsenceAndVersionsFollowTheBytes) {
  namespace fs = std::filesystem;
  const fs::path card = fs::path(photos_.path()) / "card";
  fs::create_directories(card);
  const auto movie = [&](const std::string& source, const fs::path& to) {
    return testing::runCommand({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-t", "1",
                                "-pix_fmt", "yuv420p", "-metadata", "creation_time=2021-10-30T18:40:00Z", to.string()},
                               60s)
        .status;
  };
  ASSERT_EQ(movie("testsrc=size=160x120:rate=10", card / "IMG_0100.MOV"), 0);
  std::unique_ptr<TlsClient> client;
  ASSERT_NO_FATAL_FAILURE(startCopier(client, "1 photo or video"));
  const auto only = [&] {
    const nlohmann::json assets = listed(*client);
    return assets.empty() ? nlohmann::json() : assets[0];
  };
  const nlohmann::json first = only();
  ASSERT_FALSE(first.is_null());
  const std::string target = "/v1/assets/" + first["id"].get<std::string>() + "/res/video";
  const std::string etag = authorized(*client, target).header("ETag").value_or("");

  fs::rename(card, fs::path(photos_.path()) / ".away");
  ASSERT_EQ(program_->lineStartingWith("Library: ", 30s), "0 photos and videos");
  EXPECT_EQ(authorized(*client, target).status, 404);
  fs::rename(fs::path(photos_.path()) / ".away", card);
  ASSERT_EQ(program_->lineStartingWith("Library: ", 30s), "1 photo or video");
  EXPECT_EQ(only()["id"], first["id"]);
  EXPECT_EQ(only()["modified"], first["modified"]);

  // Other bytes written over the file, its capture time unchanged.
  const TemporaryFolder scratch{"e2e-scratch"};
  const fs::path other = fs::path(scratch.path()) / "other.mov";
  ASSERT_EQ(movie("testsrc2=size=160x120:rate=10", other), 0);
  const std::uintmax_t firstSize = fs::file_size(card / "IMG_0100.MOV");
  {
    std::ofstream over(card / "IMG_0100.MOV", std::ios::binary | std::ios::trunc);
    over << std::ifstream(other, std::ios::binary).rdbuf();
  }
  nlohmann::json rewritten;
  for (int tries = 0; tries < 100 && (rewritten.is_null() || rewritten["modified"] == first["modified"]); ++tries) {
    std::this_thread::sleep_for(100ms);
    rewritten = only();
  }
  EXPECT_EQ(rewritten["id"], first["id"]);
  EXPECT_EQ(rewritten["created"], first["created"]);
  EXPECT_NE(rewritten["modified"], first["modified"]);
  // The size listed follows the file too.
  EXPECT_EQ(first["resources"][0]["size"], firstSize);
  EXPECT_EQ(rewritten["resources"][0]["size"], fs::file_size(card / "IMG_0100.MOV"));
  EXPECT_NE(fs::file_size(card / "IMG_0100.MOV"), firstSize);
  EXPECT_NE(authorized(*client, target).header("ETag").value_or(""), etag);
}

// A photo moved from the card to the home folder, two library folders on
// two disks, is copied and then deleted: the device sees the copy as a photo
// of its own first. Once the original is gone the copy is listed under the
// original's id and version, which laptops and their safe marks hold.
TEST_F(LibraryTest, APhotoMovedToAnotherDiskKeepsItsIdAndVersion) {
  namespace fs = std::filesystem;
  const TemporaryFolder card{"e2e-card"};
  std::string why;
  if (!testing::mountTmpfs(card.path(), "8m", why)) GTEST_SKIP() << "no second file system: " << why;
  const fs::path original = fs::path(card.path()) / "IMG_0001.JPG", moved = fs::path(photos_.path()) / "IMG_0001.JPG";
  ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1", original.string()}), 0);
  std::unique_ptr<TlsClient> client;
  ASSERT_NO_FATAL_FAILURE(start({"--library", photos_.path(), "--library", card.path()}));
  client = connect();
  ASSERT_TRUE(client);
  token_ = pairLaptop(*client, "mover");
  ASSERT_EQ(program_->printed("Library: ", 60s), "1 photo or video");
  const nlohmann::json before = listed(*client);
  ASSERT_EQ(before.size(), 1u);

  fs::copy_file(original, moved);
  ASSERT_EQ(program_->lineStartingWith("Library: ", 30s), "2 photos and videos");
  fs::remove(original);
  ASSERT_EQ(program_->lineStartingWith("Library: ", 30s), "1 photo or video");
  const nlohmann::json after = listed(*client);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["id"], before[0]["id"]);
  EXPECT_EQ(after[0]["modified"], before[0]["modified"]);
  const HttpResponse whole = authorized(*client, "/v1/assets/" + before[0]["id"].get<std::string>() + "/res/photo");
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == AtomicFile::read(moved.string()).value_or("missing"));
}

// A library folder named before it exists (a card not yet mounted, a folder
// still to be made) is served as soon as it appears, without a restart.
TEST_F(LibraryTest, AFolderMadeAfterTheStartIsServed) {
  const std::string later = photos_.path() + "/Later";
  ASSERT_NO_FATAL_FAILURE(start({"--library", later}));
  auto client = connect();
  ASSERT_TRUE(client);
  token_ = pairLaptop(*client, "early");
  ASSERT_FALSE(token_.empty());
  std::this_thread::sleep_for(1s);

  const std::string photo = "\xFF\xD8\xFF\xE0 not much of a picture";
  ASSERT_TRUE(std::filesystem::create_directory(later));
  ASSERT_TRUE(AtomicFile::write(later + "/IMG_0001.JPG", photo, 0644));
  ASSERT_TRUE(program_->lineStartingWith("Library: 1 photo or video", 10s)) << "the folder was not indexed";

  const HttpResponse listed = authorized(*client, "/v1/assets");
  ASSERT_EQ(listed.status, 200) << listed.body;
  const nlohmann::json assets = json(listed)["assets"];
  ASSERT_EQ(assets.size(), 1u) << listed.body;
  const nlohmann::json& resource = assets[0]["resources"][0];
  EXPECT_EQ(resource["name"], "IMG_0001.JPG");
  const HttpResponse whole = authorized(
      *client, "/v1/assets/" + assets[0]["id"].get<std::string>() + "/res/" + resource["rid"].get<std::string>());
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, photo);
}

// Someone who can write the photo folder plants VID_0001.MOV, which is an
// MPEG transport stream of H.264 frames that declare 8192 x 8192, 16 kept
// for reference. Indexing reads its facts without decoding a frame (no
// laptop asked for anything), and its thumbnail is refused before any
// decoder runs: the device stays within the memory pictures may take.
TEST_F(LibraryTest, AVideoDeclaringHugeFramesIsIndexedWithoutDecodingThem) {
  ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1", photos_.path() + "/IMG_0001.JPG"}),
            0);
  const TemporaryFolder scratch{"e2e-video"};
  ASSERT_TRUE(testing::HostileVideos::transportStream(photos_.path() + "/VID_0001.MOV", 8192, 8192, 8, scratch.path()));
  std::unique_ptr<TlsClient> client;
  ASSERT_NO_FATAL_FAILURE(startCopier(client, "2 photos and videos"));
  const std::string device = std::to_string(program_->pid());
  EXPECT_LT(testing::statusKiB("VmHWM", device), kDeviceMemoryKiB);

  std::optional<nlohmann::json> video;
  for (const auto& asset : listed(*client)) {
    if (asset["resources"][0]["name"] == "VID_0001.MOV") video = asset;
  }
  ASSERT_TRUE(video);
  EXPECT_EQ((*video)["width"], 8192);
  EXPECT_EQ((*video)["height"], 8192);
  EXPECT_EQ(authorized(*client, "/v1/assets/" + (*video)["id"].get<std::string>() + "/thumb?px=256").status, 404);
  EXPECT_LT(testing::statusKiB("VmHWM", device), kDeviceMemoryKiB);
}

// Videos as older cameras and phones write them, MPEG-4 Part 2 in MP4 and
// H.263 in 3GP, from whose containers FFmpeg takes no frame size, are listed
// with their size and have thumbnails, as the same clip in H.264 does.
TEST_F(LibraryTest, VideosFromOlderCamerasHaveThumbnails) {
  struct Case {
    const char* name;
    std::vector<std::string> encoding;
    int width, height;
  };
  // clang-format off
  const Case cases[] = {
      {"MVI_0001.MP4", {"-s", "320x240", "-c:v", "mpeg4"}, 320, 240},
      {"MVI_0002.MP4", {"-s", "320x240", "-c:v", "libx264", "-pix_fmt", "yuv420p"}, 320, 240},
      {"MOV_0003.3GP", {"-s", "176x144", "-c:v", "h263"}, 176, 144},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-f", "lavfi", "-i", "testsrc=rate=10", "-t", "2"};
    arguments.insert(arguments.end(), c.encoding.begin(), c.encoding.end());
    arguments.push_back(photos_.path() + "/" + c.name);
    ASSERT_EQ(ffmpeg(arguments), 0) << c.name;
  }
  std::unique_ptr<TlsClient> client;
  ASSERT_NO_FATAL_FAILURE(startCopier(client, "3 photos and videos"));
  std::map<std::string, nlohmann::json> byName;
  for (const auto& asset : listed(*client)) byName[asset["resources"][0]["name"]] = asset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(byName.contains(c.name));
    const nlohmann::json& asset = byName[c.name];
    EXPECT_EQ(asset["width"], c.width);
    EXPECT_EQ(asset["height"], c.height);
    const HttpResponse thumb = authorized(*client, "/v1/assets/" + asset["id"].get<std::string>() + "/thumb?px=64");
    EXPECT_EQ(thumb.status, 200) << thumb.body;
    EXPECT_EQ(thumb.header("Content-Type"), "image/jpeg");
    EXPECT_TRUE(thumb.body.starts_with("\xFF\xD8"));
  }
}

// The catalog is found damaged at a start (a torn card, a crash of the file
// system): the device says so, builds it again and every asset keeps its id.
TEST_F(LibraryTest, ADamagedCatalogIsRebuiltWithTheSameIds) {
  ASSERT_NO_FATAL_FAILURE(makeLibrary());
  std::unique_ptr<TlsClient> client;
  ASSERT_NO_FATAL_FAILURE(startCopier(client, "3 photos and videos"));
  const auto ids = [&] {
    std::vector<std::string> found;
    for (const auto& asset : listed(*client)) found.push_back(asset["id"]);
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<std::string> before = ids();
  ASSERT_EQ(before.size(), 3u);
  client.reset();
  EXPECT_EQ(program_->stop(), 0);

  ASSERT_TRUE(AtomicFile::write(data_.path() + "/library.db", std::string(8192, '\x5a'), 0600));
  ASSERT_NO_FATAL_FAILURE(start());
  const std::optional<std::string> said = program_->printed("The photo catalog was damaged", 5s);
  ASSERT_TRUE(said);
  EXPECT_NE(said->find("with the ids of 3 photos and videos kept"), std::string::npos) << *said;
  ASSERT_EQ(program_->printed("Library: ", 60s), "3 photos and videos");
  client = connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(ids(), before);
}

}  // namespace
}  // namespace lumenvale
