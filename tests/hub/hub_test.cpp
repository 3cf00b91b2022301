// Tests of the hub with a fake clock, an in-memory photo store, a fake
// listener and the test's own run loop as the main thread: start-up and its
// retry, the port, `seen`, the tick, the owner's consent, and the settings.
#include "hub/hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/openssl_keys.h"
#include "platform/settings.h"
#include "support/memory_keychain.h"
#include "support/memory_photo_store.h"
#include "support/program.h"
#include "util/atomic_file.h"

namespace lumenvale {
namespace {

using namespace std::chrono_literals;
using testing::MemoryPhotoStore;

// What the hub did with its listeners.
struct Listening {
  // Every field below is read and written under this mutex, both by the fake listeners the hub
  // holds and by the fixture's own checks.
  std::mutex mutex;
  // The callback the hub last handed to a listener; report() calls it to play a port being bound
  // or lost.
  Server::PortCallback onPort;
  // Counts the listeners makeListener built; a second start that only listens again leaves it at
  // 1.
  int made = 0;
  // Counts start() calls over all fake listeners, so two starts of one listener make 2.
  int starts = 0;
};

// Opens nothing: it only writes to the shared log, which the fixture also holds, so the record
// outlives each listener the hub drops.
class FakeListener : public Listener {
 public:
  explicit FakeListener(std::shared_ptr<Listening> log) : log_(std::move(log)) {}
  // A later call replaces the earlier callback, so report() always reaches the most recent one.
  void setOnPort(Server::PortCallback onPort) override {
    std::lock_guard hold(log_->mutex);
    log_->onPort = std::move(onPort);
  }
  void start() override {
    std::lock_guard hold(log_->mutex);
    ++log_->starts;
  }

 private:
  std::shared_ptr<Listening> log_;
};

// The test thread serves main_ itself, so anything the hub posts to its main thread runs only
// inside run() or runUntil(); between those calls the state cannot move.
class HubTest : public ::testing::Test {
 protected:
  // The three photos are in the store before any hub is made, so every library here starts with 3
  // images.
  HubTest() : folder_("hub"), settings_(folder_.path() + "/settings.json") {
    for (const char* local : {"A", "B", "C"}) store_.add(MemoryPhotoStore::photo(local));
  }

  // The body runs before any member is destroyed, so the hub stops while the fakes its hooks point
  // at still exist.
  ~HubTest() override {
    if (hub_) hub_->stop();
  }

  // Each hook reads or writes fixture state, so a test steers the hub through these members rather
  // than through the hub.
  Hub::Platform platform() {
    Hub::Platform platform;
    platform.main = &main_;
    // The hub's time is whatever at() last stored, not real time; e.g. at(1001ms) makes this
    // return kStart + 1001 ms.
    platform.clock = [this] { return TimePoint(std::chrono::milliseconds(nowMs_.load())); };
    platform.dataFolder = folder_.path();
    platform.settings = &settings_;
    platform.store = &store_;
    platform.loadIdentity = [this] {
      // Counted before the failure check, so a failed load counts too: a failed then a good start
      // make 2.
      ++identityLoads_;
      // The hub shows this text after its own prefix in notListening, as AFailedStart checks.
      if (failIdentity_) throw Identity::Failure("the keychain is locked");
      OpenSslKeys keys;
      // Identity dates come from the wall clock, not the fake clock, so at() does not change them.
      return Identity::loadOrCreate(keychain_, keys, systemNow());
    };
    // The handler, identity and string are ignored; each call is counted under the lock before the
    // fake is returned.
    platform.makeListener = [this](Server::Handler, const Identity&, const std::string&) {
      {
        std::lock_guard hold(listening_->mutex);
        ++listening_->made;
      }
      return std::make_unique<FakeListener>(listening_);
    };
    platform.addresses = [this] {
      std::lock_guard hold(addressesMutex_);
      // Returned as a copy under the lock, so a test may clear addresses_ between ticks and the
      // next tick sees the empty list.
      return addresses_;
    };
    // Only the tick calls this hook, so awakeCalls_ doubles as a count of ticks and awake_ keeps
    // the last value asked for.
    platform.keepAwake = [this](bool awake) {
      awake_ = awake;
      ++awakeCalls_;
    };
    // Copied when the platform is built, so a test must set answerTime_ before make() or started()
    // for it to count.
    platform.answerTime = answerTime_;
    return platform;
  }

  // Builds the hub without starting it; the settings tests need nothing more, and the observer
  // counts every state the hub publishes.
  void make() {
    hub_ = Hub::make(platform());
    hub_->observe([this](const HubState&) { ++published_; });
  }

  // run serves the main thread until `done` holds.
  bool run(const std::function<bool()>& done) { return main_.runUntil(done, 10s); }

  // started builds the hub and waits for the end of its start-up.
  void started() {
    make();
    hub_->start("Phone");
    // An empty fingerprint means start-up has not finished; it stays empty after a failed start,
    // so this times out there.
    ASSERT_TRUE(run([&] { return !hub_->state().fingerprint.empty(); }));
  }

  // Plays the listener's report: a port once one is bound, or nullopt with the reason none could
  // be.
  void report(std::optional<std::uint16_t> port, const std::string& reason = "") {
    Server::PortCallback onPort;
    {
      std::lock_guard hold(listening_->mutex);
      // The callback is copied out and called after the lock is released, so the hub runs it
      // without the log's mutex held.
      onPort = listening_->onPort;
    }
    // Fails when the hub never gave any listener a callback, e.g. before start-up has built one.
    ASSERT_TRUE(onPort);
    onPort(port, reason);
  }

  // Moves the fake clock to an offset from kStart; it can only be set, never advanced by itself.
  void at(std::chrono::milliseconds sinceStart) { nowMs_ = kStart.count() + sinceStart.count(); }

  // The fake clock's origin in milliseconds since the epoch; every at() offset counts from it.
  static constexpr std::chrono::milliseconds kStart{1'800'000'000'000};

  testing::TemporaryFolder folder_;
  Settings settings_;
  MemoryPhotoStore store_;
  RunLoop main_;
  testing::MemoryKeychain keychain_;
  // Starts at kStart, so a hub made before any at() already reads the origin.
  std::atomic<std::int64_t> nowMs_{kStart.count()};
  std::atomic<int> identityLoads_{0};
  std::atomic<bool> failIdentity_{false};
  std::shared_ptr<Listening> listening_ = std::make_shared<Listening>();
  std::mutex addressesMutex_;
  std::vector<Addresses::Address> addresses_ = {{"192.168.1.5", "wlan0"}};
  std::optional<bool> awake_;
  std::atomic<int> awakeCalls_{0};
  // Ten seconds unless a test shortens it; the consent tests use 300 ms and 1 s.
  std::chrono::milliseconds answerTime_ = 10s;
  int published_ = 0;
  std::shared_ptr<Hub> hub_;
};

// A second start neither loads the identity again nor builds a second listener: it only calls
// start on the listener it has.
TEST_F(HubTest, StartsOnceThenOnlyListensAgain) {
  ASSERT_NO_FATAL_FAILURE(started());
  const HubState& state = hub_->state();
  EXPECT_EQ(state.deviceName, "Phone");
  EXPECT_TRUE(state.code.has_value());
  EXPECT_EQ(state.addresses, addresses_);
  // Start-up alone is not running: running waits for a port from the listener.
  EXPECT_FALSE(state.running);
  EXPECT_FALSE(state.failed);

  hub_->start("Phone");
  // Waits for the second start to reach the listener, since it is done through the main thread.
  ASSERT_TRUE(run([&] {
    std::lock_guard hold(listening_->mutex);
    return listening_->starts == 2;
  }));
  EXPECT_EQ(identityLoads_, 1);
  std::lock_guard hold(listening_->mutex);
  EXPECT_EQ(listening_->made, 1);
}

// A failed identity load builds no listener and no fingerprint; clearing the failure lets the next
// start do all of it, so the identity is loaded twice.
TEST_F(HubTest, AFailedStartLeavesNothingAndTheNextStartBuildsAll) {
  failIdentity_ = true;
  make();
  hub_->start("Phone");
  ASSERT_TRUE(run([&] { return hub_->state().failed; }));
  EXPECT_EQ(hub_->state().notListening, "the device identity cannot be loaded: the keychain is locked");
  // Not the listener's fault: the front ends try again rather than end.
  EXPECT_FALSE(hub_->state().cannotListen);
  EXPECT_TRUE(hub_->state().fingerprint.empty());
  {
    std::lock_guard hold(listening_->mutex);
    EXPECT_EQ(listening_->made, 0);
  }
  failIdentity_ = false;
  hub_->start("Phone");
  ASSERT_TRUE(run([&] { return !hub_->state().fingerprint.empty(); }));
  EXPECT_EQ(identityLoads_, 2);
  // The listener starts right after the state is told.
  ASSERT_TRUE(run([&] {
    std::lock_guard hold(listening_->mutex);
    return listening_->starts == 1;
  }));
  std::lock_guard hold(listening_->mutex);
  EXPECT_EQ(listening_->made, 1);
}

// A reported port makes the hub running on that port; a later nullopt turns it to failed with port
// 0, shows the listener's reason and sets cannotListen, unlike an identity failure.
TEST_F(HubTest, ThePortDecidesRunningAndFailed) {
  ASSERT_NO_FATAL_FAILURE(started());
  report(41821);
  ASSERT_TRUE(run([&] { return hub_->state().running; }));
  EXPECT_EQ(hub_->state().port, 41821);
  EXPECT_FALSE(hub_->state().failed);
  EXPECT_FALSE(hub_->state().cannotListen);
  report(std::nullopt, "every port is taken");
  ASSERT_TRUE(run([&] { return hub_->state().failed; }));
  EXPECT_FALSE(hub_->state().running);
  EXPECT_EQ(hub_->state().port, 0);
  EXPECT_EQ(hub_->state().notListening, "every port is taken");
  EXPECT_TRUE(hub_->state().cannotListen);
}

// lastSeen moves only when more than 1000 ms have passed: 500 and 1000 keep 0, 1001 moves it.
// Attic at 1200 moves it after only 199 ms, and Desk at 1300 again after 100 ms, so a laptop other
// than the last seen moves it at once.
TEST_F(HubTest, ALaptopIsSeenAtMostOnceASecond) {
  ASSERT_NO_FATAL_FAILURE(started());
  const Laptop desk{"desk", "Desk", "", 0};
  const Laptop attic{"attic", "Attic", "", 0};
  struct Step {
    std::chrono::milliseconds at;
    const Laptop* laptop;
    std::chrono::milliseconds lastSeen;
  };
  // clang-format off
  const Step steps[] = {
      {0ms, &desk, 0ms},
      {500ms, &desk, 0ms},
      {1000ms, &desk, 0ms},
      {1001ms, &desk, 1001ms},
      {1200ms, &attic, 1200ms},
      {1300ms, &desk, 1300ms},
  };
  // clang-format on
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    at(step.at);
    hub_->seen(*step.laptop);  // from a connection thread: posted
    // Read after seen() is called, which is still correct: the posted work runs only inside run(),
    // so published_ cannot have moved yet.
    const int before = published_;
    // Every seen() publishes, even when lastSeen stays put, or this wait would time out at 500 and
    // 1000 ms.
    ASSERT_TRUE(run([&] { return published_ > before; }));
    EXPECT_EQ(hub_->state().lastSeen, TimePoint(kStart + step.lastSeen));
    EXPECT_TRUE(hub_->state().connected);
  }
  EXPECT_EQ(hub_->state().lastLaptop, "Desk");
}

TEST_F(HubTest, TheTickFollowsPresenceCloudAndSpeed) {
  ASSERT_NO_FATAL_FAILURE(started());
  at(0ms);
  hub_->seen({"desk", "Desk", "", 0});
  // The asset stays in flight until ended() is called.
  hub_->began("asset-1");
  ASSERT_TRUE(run([&] { return hub_->state().inFlight == 1; }));
  EXPECT_EQ(hub_->state().currentAsset, "asset-1");

  // Runs tick on the main thread, where the hub's own loop would run it, with the fake clock at
  // the given time.
  const auto tickAt = [&](std::chrono::milliseconds when) {
    at(when);
    bool ticked = false;
    main_.post([&] {
      hub_->tick();
      ticked = true;
    });
    ASSERT_TRUE(run([&] { return ticked; }));
  };
  ASSERT_NO_FATAL_FAILURE(tickAt(2000ms));
  // Called at fake time 2000 ms, which becomes Desk's lastCopied below.
  hub_->ended(8000, true);
  hub_->cloud(0.5);
  ASSERT_TRUE(run([&] { return hub_->state().sentFiles == 1 && hub_->state().fromCloud; }));
  EXPECT_EQ(hub_->state().inFlight, 0);
  EXPECT_EQ(hub_->state().sentBytes, 8000);
  ASSERT_NO_FATAL_FAILURE(tickAt(4000ms));
  // The speed comes from sentBytes across the samples taken at ticks: 0 at 2 s, 8000 at 4 s, so
  // 8000 B / 2 s = 4000 B/s.
  EXPECT_EQ(hub_->state().bytesPerSecond, 4000);  // 8000 bytes between the ticks at 2 s and 4 s
  EXPECT_EQ(awake_, true);
  EXPECT_TRUE(hub_->state().connected);
  ASSERT_NO_FATAL_FAILURE(tickAt(6000ms));
  // Samples at 2, 4 and 6 s hold 0, 8000 and 8000: 8000 B / 4 s = 2000 B/s. At 8 s the three are
  // all 8000, so 0.
  EXPECT_EQ(hub_->state().bytesPerSecond, 2000);  // over the last three samples
  EXPECT_TRUE(hub_->state().fromCloud);           // reported at 2 s: under 5 s ago
  ASSERT_NO_FATAL_FAILURE(tickAt(8000ms));
  EXPECT_EQ(hub_->state().bytesPerSecond, 0);
  // Reported at 2 s, so at 8 s it is 6 s old, past the 5 s limit.
  EXPECT_FALSE(hub_->state().fromCloud);

  {
    std::lock_guard hold(addressesMutex_);
    addresses_.clear();
  }
  ASSERT_NO_FATAL_FAILURE(tickAt(29999ms));
  // Each tick reads the addresses again, so the cleared list shows at the next one.
  EXPECT_TRUE(hub_->state().addresses.empty());
  EXPECT_TRUE(hub_->state().connected);
  // Seen at 0 ms: 29999 ms later it still counts as connected, at 30000 ms it no longer does, and
  // the hub lets the device sleep.
  ASSERT_NO_FATAL_FAILURE(tickAt(30000ms));
  EXPECT_FALSE(hub_->state().connected);
  EXPECT_EQ(awake_, false);
  // The whole file it sent is its last copy.
  ASSERT_EQ(hub_->state().lastCopied.count("Desk"), 1u);
  EXPECT_EQ(hub_->state().lastCopied.at("Desk"), TimePoint(kStart + 2000ms));
}

// tickDelay is tick whenever something is moving or shown, and the idle look otherwise. A code
// with time left is looked at 1 ms after it runs out (10 s left gives 10001 ms), while one with 4
// minutes left leaves the idle look as it is.
TEST(TickDelay, TheHubLooksOftenOnlyWhileSomethingMoves) {
  const TimePoint now = TimePoint(std::chrono::seconds(1'800'000'000));
  const auto withCode = [&](std::chrono::milliseconds left) {
    HubState state;
    state.code = Pairing::Code{"K7QM4TXP", now + left};
    return state;
  };
  struct Case {
    const char* what;
    HubState state;
    std::chrono::milliseconds delay;
  };
  std::vector<Case> cases;
  cases.push_back({"nothing at all", HubState{}, kIdleLook});
  cases.push_back({"a code for minutes", withCode(std::chrono::minutes(4)), kIdleLook});
  cases.push_back({"a code for ten seconds", withCode(10s), 10001ms});
  cases.push_back({"a code already expired", withCode(-1s), kTick});
  HubState here = withCode(std::chrono::minutes(4));
  here.lastLaptop = "Desk";
  here.lastSeen = now - 5s;
  // Seen 5 s ago, within the 30 s that count as here.
  cases.push_back({"a laptop here", here, kTick});
  HubState gone = here;
  gone.lastSeen = now - 31s;
  // 31 s is past the 30 s rule, so nothing is here to watch.
  cases.push_back({"a laptop gone quiet", gone, kIdleLook});
  HubState stillShown = gone;
  stillShown.connected = true;  // the next look says it left
  cases.push_back({"a laptop still shown as here", stillShown, kTick});
  HubState sending;
  sending.inFlight = 1;
  cases.push_back({"a file going out", sending, kTick});
  HubState speed;
  speed.bytesPerSecond = 1;
  cases.push_back({"a speed still shown", speed, kTick});
  HubState cloud;
  cloud.fromCloud = true;
  cases.push_back({"a download from the cloud", cloud, kTick});
  HubState asking;
  asking.deleteAsk = DeleteAsk{};
  cases.push_back({"a question open", asking, kTick});
  for (const Case& c : cases) EXPECT_EQ(tickDelay(c.state, now), c.delay) << c.what;
}

// After the first look following start, an idle hub does not tick for a whole kTick plus half a
// second; a laptop coming makes it tick again and keep the device awake.
TEST_F(HubTest, AnIdleHubSleepsAndWakesWhenALaptopComes) {
  at(0ms);
  ASSERT_NO_FATAL_FAILURE(started());
  // Only the tick calls the keep-awake hook: its calls count the ticks.
  ASSERT_TRUE(run([&] { return awakeCalls_.load() > 0; }));  // the first look after start
  const int before = awakeCalls_.load();
  // The condition never holds, so this just serves the main thread for that span.
  main_.runUntil([] { return false; }, kTick + 500ms);
  EXPECT_EQ(awakeCalls_.load(), before) << "an idle hub ticked";
  hub_->seen({"desk", "Desk", "", 0});
  EXPECT_TRUE(run([&] { return awakeCalls_.load() > before; })) << "no tick after a laptop came";
  EXPECT_EQ(awake_, true);
}

// While a question from the laptop is open, the 30 s rule does not apply: 90 s after the laptop
// was last seen it still counts as here; once the question closes, at the same time, it no longer
// does.
TEST_F(HubTest, ALaptopWhoseQuestionIsOpenStaysHere) {
  ASSERT_NO_FATAL_FAILURE(started());
  at(0ms);
  hub_->seen({"desk", "Desk", "", 0});
  // trash blocks until the question is answered, so it runs on a thread of its own while this
  // thread serves the main loop.
  auto asked = std::async(std::launch::async, [&] {
    return hub_->trash({{PhotoLibrary::wireId("A")}, 0, 0, 0, {}, {}}, nullptr);
  });
  ASSERT_TRUE(run([&] { return hub_->state().deleteAsk.has_value(); }));
  at(90000ms);  // the owner takes a minute and a half
  bool ticked = false;
  main_.post([&] {
    hub_->tick();
    ticked = true;
  });
  ASSERT_TRUE(run([&] { return ticked; }));
  EXPECT_TRUE(hub_->state().connected);
  EXPECT_EQ(awake_, true);
  EXPECT_EQ(presentLaptop(hub_->state(), TimePoint(kStart + 90000ms)), "Desk");
  main_.post([&] { hub_->answerDelete(false); });
  // A no makes trash return an empty result.
  EXPECT_FALSE(asked.get());
  ASSERT_TRUE(run([&] { return !hub_->state().deleteAsk.has_value(); }));
  EXPECT_EQ(presentLaptop(hub_->state(), TimePoint(kStart + 90000ms)), std::nullopt);
}

// newPairing names a laptop in the new list that the old list lacks, dated now, and replaces an
// earlier untold one; it stays when nothing changes, and is cleared only when its own laptop is
// forgotten.
TEST(TakeLaptops, ANewPairingIsToldUntilSeenOrForgotten) {
  const TimePoint now = TimePoint(std::chrono::seconds(1'800'000'000));
  const Laptop maya{"mac-1", "Maya's MacBook", "", 1.7e12};
  const Laptop studio{"mac-2", "Studio", "", 1.8e12};
  struct Case {
    const char* label;
    std::vector<Laptop> before;
    std::optional<NewPairing> told;  // before the change
    std::vector<Laptop> after;
    std::optional<NewPairing> expected;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"the first pairing", {}, std::nullopt, {maya}, NewPairing{"Maya's MacBook", now}},
      {"a second laptop", {maya}, std::nullopt, {studio, maya}, NewPairing{"Studio", now}},
      {"a second laptop before the first was seen", {maya}, NewPairing{"Maya's MacBook", now - 60s}, {studio, maya},
       NewPairing{"Studio", now}},
      {"nothing new", {maya}, std::nullopt, {maya}, std::nullopt},
      {"a pairing not yet seen stays", {maya}, NewPairing{"Maya's MacBook", now - 60s}, {maya},
       NewPairing{"Maya's MacBook", now - 60s}},
      {"the new laptop forgotten", {studio, maya}, NewPairing{"Studio", now - 60s}, {maya}, std::nullopt},
      {"another laptop forgotten", {studio, maya}, NewPairing{"Studio", now - 60s}, {studio},
       NewPairing{"Studio", now - 60s}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HubState state;
    state.laptops = c.before;
    state.newPairing = c.told;
    takeLaptops(state, c.after, now);
    EXPECT_EQ(state.laptops, c.after);
    EXPECT_EQ(state.newPairing, c.expected);
  }
}

// A mark counts only while its laptop is still paired and its version equals the asset's modified
// value: A is held by Desk and Attic, B's current version only by a laptop no longer paired, so
// one of three counts.
TEST_F(HubTest, SafeMarksCountOnlyForPairedLaptopsAndUnchangedAssets) {
  make();
  const Asset a = *hub_->library().asset(PhotoLibrary::wireId("A"));
  const Asset b = *hub_->library().asset(PhotoLibrary::wireId("B"));
  // Before start there is no store of marks, so nothing counts yet.
  EXPECT_EQ(hub_->safeCount(), std::make_pair(std::int64_t{0}, std::int64_t{3}));  // no store yet
  {
    // As an earlier run left them: two paired laptops, and marks from them
    // and from a laptop forgotten since.
    Laptops laptops(folder_.path() + "/laptops.json");
    laptops.add("desk", "Desk", "token-1", systemNow());
    laptops.add("attic", "Attic", "token-2", systemNow() + 1s);
    SafeMarks marks(folder_.path() + "/safe.json");
    marks.receive("desk", {{a.id, a.modified}, {b.id, "an older version"}}, "op", 2);
    marks.receive("attic", {{a.id, a.modified}}, "op", 1);
    marks.receive("gone", {{b.id, b.modified}, {PhotoLibrary::wireId("deleted"), "x"}}, "op", 2);
  }
  hub_->start("Phone");
  ASSERT_TRUE(run([&] { return !hub_->state().fingerprint.empty(); }));
  EXPECT_EQ(hub_->safeOn(a), (std::vector<std::string>{"Attic", "Desk"}));  // in the laptops' order
  EXPECT_TRUE(hub_->safeOn(b).empty());
  // A alone: B's current version is held only by a laptop forgotten since.
  EXPECT_EQ(hub_->safeCount(), std::make_pair(std::int64_t{1}, std::int64_t{3}));

  const std::int64_t before = hub_->state().marks;
  EXPECT_TRUE(hub_->forget("desk"));
  // Forgetting Desk publishes a new marks count and leaves one laptop.
  ASSERT_TRUE(run([&] { return hub_->state().marks == before + 1 && hub_->state().laptops.size() == 1; }));
  EXPECT_EQ(hub_->safeOn(a), std::vector<std::string>{"Attic"});
}

// How many laptops must hold a photo decides what counts as safe; a change
// from the screens or another process is made again at once.
TEST_F(HubTest, TheCopiesAskedForDecideWhatCountsAsSafe) {
  make();
  const Asset a = *hub_->library().asset(PhotoLibrary::wireId("A"));
  const Asset b = *hub_->library().asset(PhotoLibrary::wireId("B"));
  const Asset c = *hub_->library().asset(PhotoLibrary::wireId("C"));
  const TimePoint copied = TimePoint(std::chrono::milliseconds(1'700'000'000'000));
  {
    Laptops laptops(folder_.path() + "/laptops.json");
    laptops.add("desk", "Desk", "token-1", systemNow());
    laptops.add("attic", "Attic", "token-2", systemNow() + 1s);
    SafeMarks marks(folder_.path() + "/safe.json", [copied] { return copied; });
    marks.receive("desk", {{a.id, a.modified}, {b.id, b.modified}}, "op", 2);
    marks.receive("attic", {{a.id, a.modified}}, "op", 1);
    marks.receive("gone", {{c.id, c.modified}}, "op", 1);
  }
  hub_->start("Phone");
  ASSERT_TRUE(run([&] { return !hub_->state().fingerprint.empty(); }));
  EXPECT_EQ(hub_->state().copiesBeforeFree, 1);
  // The last figure follows copiesBeforeFree: 1 here, 2 and 3 further down.
  EXPECT_EQ(hub_->counts(), (Copies::Counts{2, 3, 1, 1}));  // A and B; B on one laptop
  EXPECT_EQ(hub_->holders(a), (std::vector<Copies::Holder>{{"Attic", copied}, {"Desk", copied}}));
  EXPECT_EQ(hub_->holders(c), std::vector<Copies::Holder>{});

  std::int64_t marks = hub_->state().marks;
  bool done = false;
  main_.post([&] {
    hub_->setCopiesBeforeFree(2);
    // Out-of-range values are ignored; marks grows by only one over the three calls, so only the
    // valid change is counted again.
    hub_->setCopiesBeforeFree(Copies::kMost + 1);  // out of bounds: nothing
    hub_->setCopiesBeforeFree(Copies::kFewest - 1);
    done = true;
  });
  ASSERT_TRUE(run([&] { return done; }));
  EXPECT_EQ(hub_->state().copiesBeforeFree, 2);
  EXPECT_EQ(hub_->state().marks, marks + 1);  // what is counted is made again
  EXPECT_EQ(settings_.get("copiesBeforeFree"), nlohmann::json(2));
  EXPECT_EQ(hub_->counts(), (Copies::Counts{1, 3, 1, 2}));  // A alone

  // `lumenvale settings set copiesBeforeFree 3`, from a process of its own.
  ASSERT_TRUE(Settings(folder_.path() + "/settings.json").set("copiesBeforeFree", 3));
  // counts already follows the file before settingsChanged runs; the state's copiesBeforeFree and
  // marks wait for it.
  EXPECT_EQ(hub_->counts(), (Copies::Counts{0, 3, 1, 3}));
  marks = hub_->state().marks;
  done = false;
  main_.post([&] {
    hub_->settingsChanged();
    // Finding nothing new, the second call leaves marks alone, so marks grows by exactly one.
    hub_->settingsChanged();  // nothing new: nothing made again
    done = true;
  });
  ASSERT_TRUE(run([&] { return done; }));
  EXPECT_EQ(hub_->state().copiesBeforeFree, 3);
  EXPECT_EQ(hub_->state().marks, marks + 1);
}

// Unset keys read as defaults; choices made through the hub are written to the settings file, so a
// new hub on the same file starts with them.
TEST_F(HubTest, SettingsAndTheirDefaults) {
  make();
  EXPECT_FALSE(hub_->state().allowDelete);
  EXPECT_EQ(hub_->state().theme, "system");
  EXPECT_FALSE(hub_->state().welcomed);
  bool done = false;
  main_.post([&] {
    hub_->setTheme("dark");
    hub_->setAllowDelete(true);
    hub_->setWelcomed();
    done = true;
  });
  ASSERT_TRUE(run([&] { return done; }));
  EXPECT_EQ(hub_->state().theme, "dark");
  hub_->stop();
  // The old hub is stopped and dropped first, so only the new one reads the file.
  hub_.reset();
  make();
  EXPECT_EQ(hub_->state().theme, "dark");
  EXPECT_TRUE(hub_->state().allowDelete);
  EXPECT_TRUE(hub_->state().welcomed);
}

// settingsChanged publishes once when the file differs and not at all when it does not. welcomed
// stays true even though the file says false, while keys removed fall back to their defaults.
TEST_F(HubTest, SettingsChangedByAnotherProcessAreReadAgain) {
  make();
  bool done = false;
  main_.post([&] {
    hub_->setWelcomed();
    done = true;
  });
  ASSERT_TRUE(run([&] { return done; }));
  // `lumenvale settings set` writes the same file from a process of its own.
  Settings commandLine(folder_.path() + "/settings.json");
  ASSERT_TRUE(commandLine.set("allowDelete", true));
  ASSERT_TRUE(commandLine.set("theme", "dark"));
  ASSERT_TRUE(commandLine.set("welcomed", false));
  const int before = published_;
  int after = 0;
  done = false;
  main_.post([&] {
    hub_->settingsChanged();
    after = published_;
    hub_->settingsChanged();  // nothing new: nothing told
    done = true;
  });
  ASSERT_TRUE(run([&] { return done; }));
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(published_, after);
  EXPECT_TRUE(hub_->state().allowDelete);
  EXPECT_EQ(hub_->state().theme, "dark");
  EXPECT_TRUE(hub_->state().welcomed);  // the owner stays past the welcome

  // Keys taken out mean their defaults again.
  ASSERT_TRUE(AtomicFile::write(folder_.path() + "/settings.json", "{}\n", 0600));
  done = false;
  main_.post([&] {
    hub_->settingsChanged();
    done = true;
  });
  ASSERT_TRUE(run([&] { return done; }));
  EXPECT_FALSE(hub_->state().allowDelete);
  EXPECT_EQ(hub_->state().theme, "system");
}

// With a plain file where a folder must be, the write cannot succeed, so the hub does not show
// deleting as on.
TEST_F(HubTest, DeletingIsNotShownOnWhenTheChoiceCannotBeStored) {
  // A settings file under a plain file can never be written, not even by root.
  ASSERT_TRUE(AtomicFile::write(folder_.path() + "/plain", "x", 0600));
  Settings unwritable(folder_.path() + "/plain/settings.json");
  Hub::Platform made = platform();
  made.settings = &unwritable;
  hub_ = Hub::make(made);
  bool done = false;
  main_.post([&] {
    hub_->setAllowDelete(true);
    done = true;
  });
  ASSERT_TRUE(run([&] { return done; }));
  // The choice was not stored, and the state agrees with the file rather than with the request.
  EXPECT_FALSE(hub_->state().allowDelete);
  EXPECT_FALSE(unwritable.allowDelete());
  hub_->stop();
}

// --- The owner's consent ----------------------------------------------------------

class ConsentTest : public HubTest {
 protected:
  // ask calls trash from a connection thread and serves the main thread
  // until the question is shown.
  using Asked = std::future<std::optional<DeleteHandler::Outcome>>;

  // Remembers the id of any question still shown, so it waits for a new question and not for the
  // old one.
  Asked ask(std::vector<std::string> locals, std::function<bool()> stillAsVerified = nullptr,
            std::function<bool()> stillWanted = nullptr) {
    std::vector<std::string> ids;
    for (const std::string& local : locals) ids.push_back(PhotoLibrary::wireId(local));
    const std::string before = hub_->state().deleteAsk ? hub_->state().deleteAsk->id : "";
    auto asked = std::async(std::launch::async, [this, ids, stillAsVerified, stillWanted] {
      // The two checks are passed through to trash unchanged; null leaves them out.
      return hub_->trash({ids, 0, 0, 0, {}, {}}, stillAsVerified, stillWanted);
    });
    // EXPECT and not ASSERT: gtest's ASSERT macros can only be used in a function that returns
    // void.
    EXPECT_TRUE(run([&] { return hub_->state().deleteAsk && hub_->state().deleteAsk->id != before; }));
    return asked;
  }

  // Posts the answer to the main thread and serves it until the answer has run.
  void answer(bool yes) {
    bool done = false;
    main_.post([&] {
      hub_->answerDelete(yes);
      done = true;
    });
    ASSERT_TRUE(run([&] { return done; }));
  }

  // Images in the store: 3 at the start, one fewer for each photo really moved.
  std::int64_t photos() { return store_.count(PhotoStore::kImage); }
};

TEST_F(ConsentTest, AYesDeletesANoKeeps) {
  ASSERT_NO_FATAL_FAILURE(started());
  at(0ms);
  hub_->seen({"desk", "Desk", "", 0});
  const std::int64_t listed = hub_->state().library;
  Asked asked = ask({"A", "B"});
  const DeleteAsk shown = *hub_->state().deleteAsk;
  EXPECT_EQ(shown.ids, (std::vector<std::string>{PhotoLibrary::wireId("A"), PhotoLibrary::wireId("B")}));
  EXPECT_EQ(shown.laptop, "Desk");
  // A question id is 36 characters long.
  EXPECT_EQ(shown.id.size(), 36u);
  ASSERT_NO_FATAL_FAILURE(answer(true));
  const std::optional<DeleteHandler::Outcome> outcome = asked.get();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->deleted, shown.ids);
  EXPECT_TRUE(outcome->kept.empty());
  EXPECT_FALSE(hub_->state().deleteAsk);
  // A yes moved A and B, leaving only C.
  EXPECT_EQ(photos(), 1);
  // The screens list the library again at once.
  ASSERT_TRUE(run([&] { return hub_->state().deleteDone.has_value(); }));
  // library is a count of the times the library was listed, not a photo count; a deletion adds
  // one.
  EXPECT_EQ(hub_->state().library, listed + 1);

  asked = ask({"C"});
  ASSERT_NO_FATAL_FAILURE(answer(false));
  EXPECT_FALSE(asked.get());
  EXPECT_EQ(photos(), 1);
  EXPECT_EQ(hub_->state().library, listed + 1);

  // A yes, but the photo changed while the owner decided: the owner hears
  // that nothing went, and why.
  asked = ask({"C"}, [] { return false; });
  const std::string changedQuestion = hub_->state().deleteAsk->id;
  ASSERT_NO_FATAL_FAILURE(answer(true));
  EXPECT_FALSE(asked.get());
  EXPECT_EQ(photos(), 1);
  ASSERT_TRUE(run([&] { return hub_->state().deleteDone && hub_->state().deleteDone->id == changedQuestion; }));
  EXPECT_EQ(*hub_->state().deleteDone, (DeleteDone{changedQuestion, 0, {{"changed", 1}}}));

  // An id that is no asset id: nothing asked.
  EXPECT_FALSE(hub_->trash({{"not/an/id"}, 0, 0, 0, {}, {}}, nullptr));
}

TEST_F(ConsentTest, NoAnswerInTimeKeepsAndALateTapChangesNothing) {
  // Set before started(), since platform() copies it.
  answerTime_ = 300ms;
  ASSERT_NO_FATAL_FAILURE(started());
  Asked asked = ask({"A"});
  // A second question while the first is shown is refused at once.
  EXPECT_FALSE(hub_->trash({{PhotoLibrary::wireId("B")}, 0, 0, 0, {}, {}}, nullptr));
  ASSERT_TRUE(run([&] { return !hub_->state().deleteAsk; }));
  EXPECT_FALSE(asked.get());
  ASSERT_TRUE(hub_->state().deleteAskEnd);
  // The question ran out, so its end is marked expired, and a yes after that changes nothing: all
  // 3 photos stay.
  EXPECT_EQ(hub_->state().deleteAskEnd->how, DeleteAskEnd::How::expired);
  ASSERT_NO_FATAL_FAILURE(answer(true));
  EXPECT_EQ(photos(), 3);
}

// A yes counts once given: the check after it and the deletion may run
// past the question's deadline, and the laptop still hears what went. Only
// a laptop that hangs up while its deletion runs is waited for no longer;
// what the deletion then moves is counted late, for the owner.
TEST_F(ConsentTest, AYesInTimeCountsHoweverLongWhatFollowsTakes) {
  // The deadline is 1 s; the 1200 ms check alone runs past it.
  answerTime_ = 1s;
  ASSERT_NO_FATAL_FAILURE(started());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Deletion blocks until release is set, so the test can hold it open.
  store_.setBeforeDelete([released] { released.wait(); });
  const auto slowCheck = [] {
    std::this_thread::sleep_for(1200ms);  // alone past the deadline
    return true;
  };
  Asked asked = ask({"A"}, slowCheck);
  ASSERT_NO_FATAL_FAILURE(answer(true));
  // 1200 ms of checking plus a held deletion: still waiting at 1500 ms shows trash waits for the
  // deletion despite the deadline.
  const bool waited = asked.wait_for(1500ms) == std::future_status::timeout;
  release.set_value();
  EXPECT_TRUE(waited) << "the deletion was not waited for";
  std::optional<DeleteHandler::Outcome> outcome = asked.get();
  ASSERT_TRUE(outcome) << "a yes given in time was reported as no";
  EXPECT_EQ(outcome->deleted, std::vector<std::string>{PhotoLibrary::wireId("A")});
  EXPECT_TRUE(outcome->kept.empty());
  EXPECT_EQ(photos(), 2);
  EXPECT_EQ(hub_->state().lateDeleted, 0);

  std::promise<void> releaseLate;
  released = releaseLate.get_future().share();
  store_.setBeforeDelete([released] { released.wait(); });
  std::atomic<bool> there = true;
  asked = ask({"B"}, nullptr, [&] { return there.load(); });
  const std::string lateQuestion = hub_->state().deleteAsk->id;
  const std::int64_t listed = hub_->state().library;
  ASSERT_NO_FATAL_FAILURE(answer(true));
  // The deletion is held, so after 500 ms trash is still waiting.
  EXPECT_EQ(asked.wait_for(500ms), std::future_status::timeout);
  // The laptop hangs up while its deletion is held: trash must stop waiting and return nothing.
  there = false;
  const bool stopped = asked.wait_for(2s) == std::future_status::ready;
  // Nothing has moved yet, since the deletion is still held.
  EXPECT_EQ(hub_->state().lateDeleted, 0);
  releaseLate.set_value();
  EXPECT_TRUE(stopped) << "still waiting for a laptop that hung up";
  EXPECT_FALSE(asked.get());
  // Once released, what the deletion moved is counted late for the owner.
  ASSERT_TRUE(run([&] { return hub_->state().lateDeleted == 1; }));
  // The owner still hears what the yes moved.
  ASSERT_TRUE(hub_->state().deleteDone);
  EXPECT_EQ(*hub_->state().deleteDone, (DeleteDone{lateQuestion, 1, {}}));
  EXPECT_EQ(photos(), 1);
  EXPECT_EQ(hub_->state().library, listed + 1);
  bool dismissed = false;
  main_.post([&] {
    // Clears the late count once the owner has seen it.
    hub_->dismissLateDeleted();
    dismissed = true;
  });
  ASSERT_TRUE(run([&] { return dismissed; }));
  EXPECT_EQ(hub_->state().lateDeleted, 0);

  // A platform that keeps one asset: it is reported kept, with the
  // platform's reason, and nothing is late.
  store_.setBeforeDelete(nullptr);
  // The store keeps C with this reason, so the yes deletes nothing and reports C as kept.
  store_.keepOnDelete("C", "no_trash");
  asked = ask({"C"});
  ASSERT_NO_FATAL_FAILURE(answer(true));
  outcome = asked.get();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->deleted.empty());
  EXPECT_EQ(outcome->kept, (std::vector<std::pair<std::string, std::string>>{{PhotoLibrary::wireId("C"), "no_trash"}}));
  EXPECT_EQ(photos(), 1);
  EXPECT_EQ(hub_->state().lateDeleted, 0);
  ASSERT_TRUE(run([&] { return hub_->state().deleteDone && hub_->state().deleteDone->kept.size() == 1; }));
  EXPECT_EQ(hub_->state().library, listed + 1);  // nothing went
}

// When stillWanted turns false, the question is withdrawn within a few checks, far before the
// deadline, and a yes after that deletes nothing.
TEST_F(ConsentTest, AQuestionWhoseLaptopHungUpIsWithdrawn) {
  ASSERT_NO_FATAL_FAILURE(started());
  std::atomic<bool> there = true;
  Asked asked = ask({"A"}, nullptr, [&] { return there.load(); });
  const std::string question = hub_->state().deleteAsk->id;
  const auto hungUp = std::chrono::steady_clock::now();
  there = false;
  ASSERT_TRUE(run([&] { return !hub_->state().deleteAsk; }));
  EXPECT_FALSE(asked.get());
  // Noticed within a few checks, not at the two-minute deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - hungUp, 2s);
  ASSERT_TRUE(hub_->state().deleteAskEnd);
  EXPECT_EQ(*hub_->state().deleteAskEnd, (DeleteAskEnd{question, DeleteAskEnd::How::withdrawn}));
  // A yes given after the withdrawal deletes nothing.
  ASSERT_NO_FATAL_FAILURE(answer(true));
  EXPECT_EQ(photos(), 3);
}

}  // namespace
}  // namespace lumenvale
