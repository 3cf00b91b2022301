// The real binary under load: eight paired laptops list and download (some
// resuming, some hanging up mid-file) while a ninth client is refused;
// strangers idle, trickling a handshake or a request head are cut at their
// short limit and come straight back, and a stalled download is cut at the
// one-minute time-out, without holding anyone else up. Afterwards the device's memory and open
// descriptors are back near where they started and no transfer is left
// counted as under way. LUMENVALE_STRESS_SECONDS sets the length (75 s
// unless given; `make stress` runs ten minutes).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "e2e/device_fixture.h"
#include "support/process_memory.h"
#include "util/atomic_file.h"
#include "util/bytes.h"
#include "util/crypto.h"

namespace lumenvale {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The device's time-outs (a laptop's, and a stranger's before it shows a
// token), and how far a cut may land from them on a busy machine.
constexpr auto kEarliestCut = 58s;
constexpr auto kLatestCut = 75s;
constexpr auto kEarliestStrangerCut = 4500ms;
constexpr auto kLatestStrangerCut = 10s;
constexpr int kLaptops = 8;
// A file bigger than every socket buffer between the two ends, so that a
// client that stops reading leaves the device blocked on its send.
constexpr std::size_t kBigFileBytes = 32 * 1048576;
constexpr const char* kBigFile = "IMG_9000.JPG";

std::chrono::seconds runLength() {
  const char* given = std::getenv("LUMENVALE_STRESS_SECONDS");
  const long seconds = given != nullptr ? std::strtol(given, nullptr, 10) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 75);
}

// The sanitizers keep freed memory aside and add shadow memory: a build
// with them is allowed more growth, still bounded.
#if defined(LUMENVALE_WITH_ASAN) || defined(LUMENVALE_WITH_TSAN)
constexpr long kAllowedGrowthKiB = 400 * 1024;
#else
constexpr long kAllowedGrowthKiB = 32 * 1024;
#endif

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

long openDescriptors(pid_t pid) {
  std::error_code error;
  long count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return error ? -1 : count;
}

// A plain TCP connection to the device, for clients that never finish TLS.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval slice{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // closed waits up to a second for the device to end the connection.
  bool closed() {
    char byte;
    const ssize_t got = ::recv(fd_, &byte, 1, 0);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

struct StoredFile {
  std::string sha256;
  std::string bytes;
};

struct Resource {
  std::string id;
  std::string rid;
  std::string name;
};

class LoadTest : public DeviceTest {
 protected:
  void SetUp() override {
    std::mt19937 random(5);
    const auto write = [&](const std::string& name, std::size_t size) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      ASSERT_TRUE(AtomicFile::write(photos_.path() + "/" + name, bytes, 0644));
      files_[name] = StoredFile{Bytes::hex(Crypto::sha256(bytes)), std::move(bytes)};
    };
    for (int i = 0; i < 24; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
      ASSERT_NO_FATAL_FAILURE(write(name, 4096 + static_cast<std::size_t>(i) * 37000));
    }
    ASSERT_NO_FATAL_FAILURE(write(kBigFile, kBigFileBytes));
  }

  // resources lists the whole library, page by page, on `client`; empty
  // (with a failure recorded) when any page is refused.
  std::vector<Resource> resources(TlsClient& client, const std::string& token, std::int64_t pageSize) {
    std::vector<Resource> found;
    std::string after;
    for (int pages = 0; pages < 100; ++pages) {
      const HttpResponse page = ask(client, "GET", "/v1/assets?limit=" + std::to_string(pageSize) + "&after=" + after,
                                    "Authorization: Bearer " + token + "\r\n");
      if (page.status != 200) {
        ADD_FAILURE() << "listing answered " << page.status << " " << page.body;
        return {};
      }
      const nlohmann::json body = json(page);
      for (const nlohmann::json& asset : body["assets"]) {
        for (const nlohmann::json& resource : asset["resources"]) {
          found.push_back({asset["id"], resource["rid"], resource["name"]});
        }
      }
      if (body["next"].is_null()) return found;
      after = body["next"].get<std::string>();
    }
    ADD_FAILURE() << "the listing did not end";
    return {};
  }

  // What the clients counted, and what they saw go wrong.
  struct Tally {
    std::atomic<long> downloads{0}, resumed{0}, hungUp{0}, listings{0}, busy{0};
    std::atomic<long> refusedByStatus{0}, refusedAtTheDoor{0};
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    void fail(const std::string& what) {
      std::lock_guard hold(failuresMutex);
      if (failures.size() < 20) failures.push_back(what);
    }
  };

  // A client the device cut, and how long after it began.
  struct Cut {
    std::string who;
    std::optional<Steady::duration> after;
    bool seenAsItHappens = true;  // false: only known to have happened by `after`
    bool stranger = true;
  };

  // pairAndList pairs the eight laptops and lists the library once.
  void pairAndList() {
    for (int i = 0; i < kLaptops; ++i) {
      auto client = connect();
      ASSERT_TRUE(client);
      tokens_.push_back(pairLaptop(*client, "load-laptop-" + std::to_string(i)));
      ASSERT_FALSE(tokens_.back().empty());
    }
    auto client = connect();
    ASSERT_TRUE(client);
    library_ = resources(*client, tokens_[0], 500);
    ASSERT_EQ(library_.size(), 25u);
    for (const Resource& resource : library_) {
      if (resource.name == kBigFile)
        big_ = resource;
      else
        small_.push_back(resource);
    }
    ASSERT_FALSE(big_.id.empty());
  }

  // One laptop: sessions of a few requests on one connection, then a short
  // pause that lets others in. Every answer is checked; a connection the
  // device closes at the door while all eight places are taken is retried.
  void laptop(int index, const std::function<bool()>& keepGoing) {
    std::mt19937 random(static_cast<unsigned>(100 + index));
    const std::string authorization = "Authorization: Bearer " + tokens_[static_cast<std::size_t>(index)] + "\r\n";
    while (keepGoing()) {
      // A laptop whose token finds the eight places taken is closed
      // without an answer to it; it tries again shortly.
      std::unique_ptr<TlsClient> client = TlsClient::connect(port_, fingerprint_, 10s);
      std::optional<HttpResponse> place;
      if (client && client->request("GET", "/v1/info", authorization)) place = client->response();
      if (!place) {
        ++tally_.busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
        continue;
      }
      if (place->status != 200) tally_.fail("laptop " + std::to_string(index) + ": info answered " + place->statusLine);
      for (int request = 0; request < 12 && keepGoing(); ++request) {
        if (request % 4 == 0) {
          const std::vector<Resource> listed =
              resources(*client, tokens_[static_cast<std::size_t>(index)], 5 + random() % 20);
          if (listed.size() != library_.size())
            tally_.fail("laptop " + std::to_string(index) + " listed " + std::to_string(listed.size()));
          ++tally_.listings;
          continue;
        }
        const Resource& resource = small_[random() % small_.size()];
        const StoredFile& stored = files_.at(resource.name);
        const std::string target = "/v1/assets/" + resource.id + "/res/" + resource.rid;
        if (request % 5 == 3) {
          // Hangs up after the head and part of the body.
          client->request("GET", target, authorization);
          client->drain(5ms);
          client.reset();
          ++tally_.hungUp;
          break;
        }
        const std::size_t from = request % 3 == 2 ? random() % stored.bytes.size() : 0;
        const std::string range = from > 0 ? "Range: bytes=" + std::to_string(from) + "-\r\n" : "";
        if (!client->request("GET", target, authorization + range)) {
          tally_.fail("laptop " + std::to_string(index) + " could not send");
          break;
        }
        const std::optional<HttpResponse> got = client->response();
        if (!got) {
          tally_.fail("laptop " + std::to_string(index) + " got no answer to " + target);
          break;
        }
        if (got->status != (from > 0 ? 206 : 200) || got->body != stored.bytes.substr(from)) {
          tally_.fail("laptop " + std::to_string(index) + ": " + got->statusLine + " for " + resource.name + " from " +
                      std::to_string(from));
        }
        ++(from > 0 ? tally_.resumed : tally_.downloads);
      }
      client.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 50));
    }
  }

  // The ninth: no token, a token nobody holds, a wrong code. Whether the
  // door is shut (all places taken) or it is answered, it gets nothing.
  void stranger() {
    std::mt19937 random(9);
    const std::string wrongToken = Crypto::base64Url(Bytes::random(32));
    for (int round = 0; !stop_; ++round) {
      std::unique_ptr<TlsClient> client = TlsClient::connect(port_, fingerprint_, 10s);
      if (!client) {
        ++tally_.refusedAtTheDoor;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
        continue;
      }
      HttpResponse answer;
      switch (round % 3) {
        case 0:
          answer = ask(*client, "GET", "/v1/assets");
          break;
        case 1:
          answer = ask(*client, "GET", "/v1/assets/" + small_[0].id + "/res/" + small_[0].rid,
                       "Authorization: Bearer " + wrongToken + "\r\n");
          break;
        default:
          answer = pair(*client, "stranger", std::string(64, 'a'));
          break;
      }
      const bool refused = round % 3 == 2 ? (answer.status == 403 || answer.status == 429) : answer.status == 401;
      if (!refused) tally_.fail("the stranger got " + answer.statusLine + " " + answer.body);
      ++tally_.refusedByStatus;
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 100));
    }
  }

  // One round of clients that never finish: idle after the handshake, a
  // handshake trickled a byte a second, a request head trickled a byte a
  // second (the three are strangers, cut at their short limit and back at
  // once until the round ends), and a download that stops being read, cut
  // near the minute. Each cut records how long it took.
  std::vector<Cut> slowRound() {
    std::mutex cutsMutex;
    std::vector<Cut> cuts;
    std::vector<std::thread> threads;
    const auto record = [&](Cut cut) {
      std::lock_guard hold(cutsMutex);
      cuts.push_back(std::move(cut));
    };
    const auto roundEnds = Steady::now() + kLatestCut;
    // A stranger comes back at once, again and again, until the round ends.
    const auto again = [&] { return !stop_ && Steady::now() + kLatestStrangerCut < roundEnds; };
    const auto connectBlocking = [&]() {
      std::unique_ptr<TlsClient> client;
      while (!client && !stop_) {
        client = TlsClient::connect(port_, fingerprint_, 10s);
        if (!client) std::this_thread::sleep_for(10ms);
      }
      return client;
    };
    threads.emplace_back([&] {
      while (again()) {
        std::unique_ptr<TlsClient> client = connectBlocking();
        if (!client) return;
        const auto began = Steady::now();
        Cut cut{"idle after the handshake", std::nullopt};
        if (client->closedByPeer(kLatestStrangerCut)) cut.after = Steady::now() - began;
        record(cut);
      }
    });
    threads.emplace_back([&] {
      // A TLS record head announcing a 512-byte handshake message.
      const std::string hello = std::string("\x16\x03\x01\x02\x00", 5) + std::string(512, '\x01');
      while (again()) {
        RawConnection raw(port_);
        if (!raw.connected() || !raw.send(hello.substr(0, 1))) return;
        const auto began = Steady::now();
        Cut cut{"handshake a byte a second", std::nullopt};
        for (std::size_t sent = 1; sent < hello.size() && Steady::now() - began < kLatestStrangerCut; ++sent) {
          if (raw.closed() || !raw.send(hello.substr(sent, 1))) {
            cut.after = Steady::now() - began;
            break;
          }
        }
        record(cut);
      }
    });
    threads.emplace_back([&] {
      while (again()) {
        std::unique_ptr<TlsClient> client = connectBlocking();
        if (!client) return;
        const std::string head = "GET /v1/info HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(500, 'z');
        const auto began = Steady::now();
        Cut cut{"request head a byte a second", std::nullopt};
        for (std::size_t sent = 0; sent < head.size() && Steady::now() - began < kLatestStrangerCut; ++sent) {
          if (!client->send(head.substr(sent, 1)) || client->closedByPeer(1s)) {
            cut.after = Steady::now() - began;
            break;
          }
        }
        record(cut);
      }
    });
    threads.emplace_back([&] {
      Cut cut{"a download no longer read", std::nullopt, false, false};
      std::unique_ptr<TlsClient> client = connectBlocking();
      if (!client) return;
      client->request("GET", "/v1/assets/" + big_.id + "/res/" + big_.rid,
                      "Authorization: Bearer " + tokens_[0] + "\r\n");
      const auto began = Steady::now();
      // Reading now would let the device go on: look only once the
      // time-out is well past. Whatever the buffers held arrives, then
      // the end, and not the whole file.
      std::this_thread::sleep_for(kLatestCut - 5s);
      const auto [bytes, closed] = client->drain(5s);
      if (closed && bytes < kBigFileBytes)
        cut.after = Steady::now() - began;
      else
        ADD_FAILURE() << "the stalled download was not cut: " << bytes << " bytes, closed " << closed;
      record(cut);
    });
    for (std::thread& thread : threads) thread.join();
    return cuts;
  }

  // warmUp has every laptop copy for a few seconds, so that the pools the
  // device keeps (threads' arenas, TLS) are as big as the load makes them.
  void warmUp() {
    const auto until = Steady::now() + 5s;
    std::vector<std::thread> warm;
    for (int i = 0; i < kLaptops; ++i)
      warm.emplace_back([this, i, until] { laptop(i, [until] { return Steady::now() < until; }); });
    for (std::thread& thread : warm) thread.join();
  }

  // runFor runs the eight laptops, the stranger and rounds of slow clients
  // for `length`, checking every ten seconds that laptops got something,
  // and returns the slow clients' cuts.
  std::vector<Cut> runFor(std::chrono::seconds length) {
    const auto began = Steady::now();
    const auto ends = began + length;
    std::vector<std::thread> threads;
    std::vector<Cut> cuts;
    std::mutex cutsMutex;
    // The slow clients take their places first, then keep coming back.
    std::thread slow([&] {
      while (Steady::now() + kLatestCut <= ends || cuts.empty()) {
        std::vector<Cut> round = slowRound();
        std::lock_guard hold(cutsMutex);
        cuts.insert(cuts.end(), round.begin(), round.end());
      }
    });
    std::this_thread::sleep_for(2s);
    for (int i = 0; i < kLaptops; ++i) {
      threads.emplace_back([this, i, ends] { laptop(i, [this, ends] { return Steady::now() < ends && !stop_; }); });
    }
    threads.emplace_back([this] { stranger(); });
    // Laptops make progress all along, slow clients or not.
    long lastDone = 0;
    for (auto check = began + 10s; check < ends; check += 10s) {
      std::this_thread::sleep_until(check);
      const long done = tally_.downloads + tally_.resumed + tally_.listings;
      EXPECT_GT(done, lastDone) << "no laptop got anything in the 10 seconds before second "
                                << std::chrono::duration_cast<std::chrono::seconds>(check - began).count();
      lastDone = done;
    }
    std::this_thread::sleep_until(ends);
    stop_ = true;
    for (std::thread& thread : threads) thread.join();
    slow.join();
    return cuts;
  }

  // checkCuts holds every slow client to its limit; it returns how many of
  // them were strangers.
  static long checkCuts(const std::vector<Cut>& cuts) {
    long strangerCuts = 0;
    for (const Cut& cut : cuts) {
      EXPECT_TRUE(cut.after) << cut.who << " was not cut";
      if (!cut.after) continue;
      if (cut.seenAsItHappens) {
        EXPECT_GE(*cut.after, cut.stranger ? kEarliestStrangerCut : kEarliestCut) << cut.who;
      }
      EXPECT_LE(*cut.after, cut.stranger ? kLatestStrangerCut : kLatestCut) << cut.who;
      strangerCuts += cut.stranger ? 1 : 0;
    }
    return strangerCuts;
  }

  std::map<std::string, StoredFile> files_;
  std::vector<std::string> tokens_;
  std::vector<Resource> library_;
  std::vector<Resource> small_;
  Resource big_;
  std::atomic<bool> stop_{false};
  Tally tally_;
};

TEST_F(LoadTest, EightLaptopsRefusalsAndSlowClientsLeaveNothingBehind) {
  const auto length = runLength();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(program_->printed("Library: ", 60s), "25 photos and videos");
  const pid_t device = program_->pid();
  ASSERT_NO_FATAL_FAILURE(pairAndList());

  warmUp();
  std::this_thread::sleep_for(2s);  // connection threads end
  const long rssAtStart = residentKiB(device);
  const long descriptorsAtStart = openDescriptors(device);
  ASSERT_GT(rssAtStart, 0);
  ASSERT_GT(descriptorsAtStart, 0);

  const std::vector<Cut> cuts = runFor(length);
  for (const std::string& failure : tally_.failures) ADD_FAILURE() << failure;
  const long strangerCuts = checkCuts(cuts);
  EXPECT_GT(strangerCuts, 3);
  EXPECT_GT(tally_.downloads, 0);
  EXPECT_GT(tally_.resumed, 0);
  EXPECT_GT(tally_.hungUp, 0);
  EXPECT_GT(tally_.refusedByStatus + tally_.refusedAtTheDoor, 0);

  // Every transfer has ended, the hung-up and cut ones included: once the
  // last has lingered its 3 seconds, the last status printed is no longer
  // "sending".
  std::this_thread::sleep_for(6s);
  std::string lastStatus;
  while (std::optional<std::string> line = program_->nextLine(1s)) {
    if (line->starts_with("Status: ")) lastStatus = line->substr(8);
  }
  EXPECT_TRUE(lastStatus.starts_with("connected to")) << "the device still counts a transfer under way: " << lastStatus;

  const long rssAtEnd = residentKiB(device);
  const long descriptorsAtEnd = openDescriptors(device);
  std::printf(
      "load: %lld s, %ld downloads, %ld resumed, %ld hung up, %ld listings, %ld busy retries; "
      "stranger refused %ld by status and %ld at the door; %ld slow strangers cut; RSS %ld -> %ld KiB, "
      "descriptors %ld -> %ld\n",
      static_cast<long long>(length.count()), tally_.downloads.load(), tally_.resumed.load(), tally_.hungUp.load(),
      tally_.listings.load(), tally_.busy.load(), tally_.refusedByStatus.load(), tally_.refusedAtTheDoor.load(),
      strangerCuts, rssAtStart, rssAtEnd, descriptorsAtStart, descriptorsAtEnd);
  EXPECT_LE(descriptorsAtEnd, descriptorsAtStart);
  EXPECT_LE(rssAtEnd - rssAtStart, kAllowedGrowthKiB);
  EXPECT_EQ(program_->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace lumenvale
