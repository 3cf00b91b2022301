// The Home card's case, chosen from the hub's state and the time.
#include "screens/hero.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumenvale {
namespace {

using namespace std::chrono_literals;

// This fixed instant is used as "now" everywhere, so times left and time since last seen never
// depend on the real clock.
const TimePoint kNow = TimePoint(std::chrono::seconds(1800000000));

// A state that is online, with a laptop and a code, for the cases to vary.
HubState online() {
  HubState state;
  state.port = 41820;
  state.addresses = {{"192.168.1.5", "wlan0"}};
  // The baseline code expires 120 s after kNow.
  state.code = Pairing::Code{"ABCDEFGH", kNow + 120s};
  return state;
}

TEST(HeroChoice, FromStateAndTime) {
  struct Case {
    const char* label;
    std::function<void(HubState&)> change;
    Hero::Case expected;
  };
  // Waiting holds the code split with a hyphen, the seconds left, and that time as a fraction of a
  // 300 s scale: 120/300 = 0.4. A 412 s code clamps to 300 and 1.0. An expired code still shows,
  // with 0 and 0.0.
  const std::vector<Case> cases = {
      {"waiting with the code's time left", [](HubState&) {}, Hero::Waiting{"ABCD-EFGH", 120, 0.4}},
      {"no code", [](HubState& s) { s.code.reset(); }, Hero::Waiting{"", 0, 0.0}},
      {"an expired code", [](HubState& s) { s.code->expiresAt = kNow - 1s; }, Hero::Waiting{"ABCD-EFGH", 0, 0.0}},
      {"a code beyond the scale", [](HubState& s) { s.code->expiresAt = kNow + 412s; },
       Hero::Waiting{"ABCD-EFGH", 300, 1.0}},
      {"no port",
       [](HubState& s) {
         // A zero port gives NoNetwork even while a laptop is connected.
         s.port = 0;
         s.connected = true;
       },
       Hero::NoNetwork{}},
      {"no address and nobody connected", [](HubState& s) { s.addresses.clear(); }, Hero::NoNetwork{}},
      {"no address but a laptop connected",
       [](HubState& s) {
         // With no address, a connected laptop still gives Connected. The address only decides
         // NoNetwork when nobody is connected.
         s.addresses.clear();
         s.connected = true;
         s.lastLaptop = "Desk";
         s.lastSeen = kNow - 10s;
         s.lastTransfer = kNow - 10s;
       },
       Hero::Connected{"Desk"}},
      {"a laptop seen 10 s ago, a transfer 2 s ago",
       [](HubState& s) {
         s.lastLaptop = "Desk";
         s.lastSeen = kNow - 10s;
         // A transfer 2 s ago counts as sending. The next case, at 4 s, is Connected.
         s.lastTransfer = kNow - 2s;
         s.sentFiles = 3;
         s.sentBytes = 4096;
         s.bytesPerSecond = 100;
       },
       Hero::Sending{"Desk", 3, 4096, 100}},
      {"the transfer 4 s ago",
       [](HubState& s) {
         s.lastLaptop = "Desk";
         s.lastSeen = kNow - 10s;
         s.lastTransfer = kNow - 4s;
       },
       Hero::Connected{"Desk"}},
      {"a stream in flight",
       [](HubState& s) {
         s.lastLaptop = "Desk";
         s.lastSeen = kNow - 29s;
         // A stream in flight means Sending, with zero totals, while the laptop was seen 29 s ago.
         s.inFlight = 1;
       },
       Hero::Sending{"Desk", 0, 0, 0}},
      {"the laptop last seen 30 s ago",
       [](HubState& s) {
         s.lastLaptop = "Desk";
         // At 30 s since last seen, the laptop no longer counts as present, even with a stream in
         // flight, so the card waits.
         s.lastSeen = kNow - 30s;
         s.inFlight = 1;
       },
       Hero::Waiting{"ABCD-EFGH", 120, 0.4}},
      // An owner who paired before is told of each laptop, with its last
      // copy when this run saw one.
      {"two laptops paired before, one copied",
       [](HubState& s) {
         // Each laptop entry ends with its pairing time. Waiting lists every paired laptop, with
         // its last copy time when this run recorded one and nullopt otherwise.
         s.laptops = {{"m1", "Maya's MacBook", "", 1.7e12}, {"s1", "Studio", "", 1.6e12}};
         s.lastLaptop = "Maya's MacBook";
         s.lastSeen = kNow - 40s;
         s.lastCopied["Maya's MacBook"] = kNow - 45s;
       },
       Hero::Waiting{
           "ABCD-EFGH", 120, 0.4, {{"Maya's MacBook", kNow - 45s, 1.7e12}, {"Studio", std::nullopt, 1.6e12}}}},
      // Its request waits for the owner's answer: the laptop is here,
      // however long the question stays open.
      {"a delete question open 90 s after the last request",
       [](HubState& s) {
         s.laptops = {{"m1", "Maya's MacBook", "", 1.7e12}};
         s.lastLaptop = "Maya's MacBook";
         s.lastSeen = kNow - 90s;
         // An open delete question keeps Connected, even though 90 s since the last request would
         // otherwise end it.
         s.deleteAsk = DeleteAsk{"q", {"a"}, "Maya's MacBook"};
       },
       Hero::Connected{"Maya's MacBook"}},
      {"a question asked before any laptop had a name",
       [](HubState& s) {
         s.deleteAsk = DeleteAsk{"q", {"a"}, std::nullopt};
       },
       Hero::Connected{""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a fresh online() state, so one case's changes never carry into the
    // next.
    HubState state = online();
    c.change(state);
    EXPECT_EQ(Hero::of(state, kNow), c.expected);
  }
}

}  // namespace
}  // namespace lumenvale
