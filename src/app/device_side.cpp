/*
 * Builds the device side from the command line: it locks the data folder, reads settings, opens
 * the folder library and wires a hub over it through a Hub::Platform of callbacks. Static helpers
 * decide which folders to serve and whether another process holds the data folder's lock. choose
 * and remove change the served folders and save them under one settings key. A few environment
 * variables read here let tests shorten time limits.
 */
#include "app/device_side.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "app/version.h"
#include "platform/device.h"
#include "platform/file_keychain.h"
#include "platform/openssl_keys.h"
#include "util/addresses.h"
#include "util/atomic_file.h"
#include "util/failure.h"
#include "util/text.h"

namespace lumenvale {

namespace {
// Settings key whose value is a JSON array of folder paths; folders() reads it, choose() and
// remove() write it.
constexpr const char* kFoldersKey = "libraryFolders";

// End-to-end tests shorten the connections' time limits and the owner's
// time to answer a delete with these, so that they need not wait out real
// minutes; nothing else sets them.
constexpr const char* kTestTimeoutVariable = "LUMENVALE_TEST_TIMEOUT_MS";
constexpr const char* kTestStrangerTimeoutVariable = "LUMENVALE_TEST_STRANGER_TIMEOUT_MS";
constexpr const char* kTestAnswerVariable = "LUMENVALE_TEST_ANSWER_MS";

// testMilliseconds reads one of those: a positive count of milliseconds.
std::optional<std::chrono::milliseconds> testMilliseconds(const char* variable) {
  const char* given = std::getenv(variable);
  if (given == nullptr) return std::nullopt;
  // Unset, unparsable, zero or negative values all give nothing, so the real limits stay.
  const std::optional<std::int64_t> value = Text::parseInteger(given);
  if (!value || *value <= 0) return std::nullopt;
  return std::chrono::milliseconds(*value);
}

// answerTime returns how long the owner has to answer a delete: two
// minutes, or less for a test.
std::chrono::milliseconds answerTime() {
  constexpr std::chrono::milliseconds kAnswerTime = std::chrono::minutes(2);
  // The test value can only shorten the time: 300000 gives 120000 ms, while 5000 stays 5000.
  return std::min(testMilliseconds(kTestAnswerVariable).value_or(kAnswerTime), kAnswerTime);
}

}  // namespace

std::vector<std::string> DeviceSide::folders(const Options& options, const Settings& settings, bool pictures) {
  if (!options.libraries.empty()) return options.libraries;
  std::vector<std::string> chosen;
  if (const std::optional<nlohmann::json> stored = settings.get(kFoldersKey); stored && stored->is_array()) {
    for (const nlohmann::json& folder : *stored) {
      // Stored entries that are not non-empty strings are skipped: ["", 3, "/p"] yields just "/p".
      if (folder.is_string() && !folder.get<std::string>().empty()) chosen.push_back(folder.get<std::string>());
    }
  }
  // The fallback applies only when nothing usable was stored; without `pictures` the list may stay
  // empty.
  if (chosen.empty() && pictures) chosen.push_back(Device::picturesFolder());
  return chosen;
}

std::string DeviceSide::lockPath(const std::string& data) { return data + "/lumenvale.lock"; }

bool DeviceSide::running(const std::string& data) {
  // With no lock file, or one that is a symbolic link, no device is taken to be running.
  const int fd = ::open(lockPath(data).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // A shared, non-blocking lock fails with EWOULDBLOCK only while another process holds the
  // exclusive one. If the lock succeeds, closing the descriptor drops it again; any other error
  // also reads as not running.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

DeviceSide::DataLock::DataLock(const std::string& data) {
  if (!AtomicFile::makeDirectories(data, 0700)) throw Failure{"cannot create the data folder " + data};
  fd_ = ::open(lockPath(data).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) throw Failure{"cannot open " + lockPath(data) + ": " + errnoText(errno)};
  // Non-blocking, so a second start fails at once instead of waiting for the first to exit.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close(), which may change errno.
    const int error = errno;
    ::close(fd_);
    if (error == EWOULDBLOCK) {
      throw Failure{"another lumenvale is already running on the data folder " + data +
                    "; stop it first, or give this one its own folder with --data"};
    }
    throw Failure{"cannot lock " + lockPath(data) + ": " + errnoText(error)};
  }
}

DeviceSide::DataLock::~DataLock() {
  if (fd_ >= 0) ::close(fd_);
}

// lock_ is declared first, so the folder is locked before settings are read or the catalog is
// opened.
DeviceSide::DeviceSide(const Options& options, MainQueue& main, FolderLibrary::Say say, bool pictures,
                       std::function<void(bool)> keepAwake)
    : lock_(options.data.value_or(Device::dataFolder())),
      settings_(Settings::path(options.data)),
      name_(options.name.value_or(Device::name())),
      fixedFolders_(!options.libraries.empty()) {
  const std::string data = options.data.value_or(Device::dataFolder());
  try {
    library_ = std::make_unique<FolderLibrary>(data, folders(options, settings_, pictures), std::move(say));
  } catch (const Catalog::Failure& failure) {
    throw Failure{"the library catalog cannot be opened: " + failure.description};
  }

  Server::Options serverOptions;
  serverOptions.address = options.listen;
  if (const auto timeout = testMilliseconds(kTestTimeoutVariable)) serverOptions.timeout = *timeout;
  if (const auto timeout = testMilliseconds(kTestStrangerTimeoutVariable)) serverOptions.strangerTimeout = *timeout;
  const std::string home = Device::homeFolder();
  FolderLibrary& folder = *library_;
  Hub::Platform platform;
  platform.main = &main;
  platform.dataFolder = data;
  platform.settings = &settings_;
  platform.store = &folder.store();
  platform.loadIdentity = [data] {
    FileKeychain keychain(data);
    OpenSslKeys keys;
    return Identity::loadOrCreate(keychain, keys, systemNow());
  };
  // The destructor stops the hub, and hub_ is declared after advertiser_ and library_, so the hub
  // ends before either of them is destroyed.
  platform.makeListener = Hub::serverListener(&advertiser_, serverOptions);
  platform.access = [&folder] { return folder.access(); };
  // With --listen, the Addresses card offers laptops only where the device
  // answers.
  platform.addresses = [listen = options.listen] { return Addresses::servedAt(Addresses::list(), listen); };
  platform.storage = [home]() -> std::optional<Api::Storage> {
    const std::optional<Device::Storage> storage = Device::storage(home);
    if (!storage) return std::nullopt;
    return Api::Storage{storage->total, storage->free};
  };
  platform.model = Device::model();
  platform.appVersion = kVersion;
  platform.keepAwake = std::move(keepAwake);
  platform.answerTime = answerTime();
  hub_ = Hub::make(std::move(platform));
  // A weak pointer: the callback runs on the indexer thread and must neither keep the hub alive
  // nor reach it once it is gone.
  folder.setOnIndexed([weak = std::weak_ptr<Hub>(hub_)] {
    if (const std::shared_ptr<Hub> hub = weak.lock()) hub->libraryChanged();
  });
}

DeviceSide::~DeviceSide() { hub_->stop(); }

// With [A] served, choose(B, true) gives [A, B], choose(A, true) leaves [A], and choose(B, false)
// gives [B].
bool DeviceSide::choose(const std::string& folder, bool more) {
  std::vector<std::string> folders = more ? library_->folders() : std::vector<std::string>{};
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  // Folders given on the command line are not the owner's lasting choice.
  const bool kept = fixedFolders_ || settings_.set(kFoldersKey, folders);
  // The library switches even when saving failed; the return value only reports that the choice
  // was not stored.
  library_->setFolders(std::move(folders));
  return kept;
}

bool DeviceSide::remove(const std::string& folder) {
  std::vector<std::string> folders = library_->folders();
  const auto found = std::find(folders.begin(), folders.end(), folder);
  // With only [A] served, remove(A) returns false and changes nothing.
  if (found == folders.end() || folders.size() == 1) return false;
  folders.erase(found);
  const bool kept = fixedFolders_ || settings_.set(kFoldersKey, folders);
  library_->setFolders(std::move(folders));
  return kept;
}

}  // namespace lumenvale
