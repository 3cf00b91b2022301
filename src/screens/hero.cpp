/*
 * Picks the Home card's case from the hub's state at `now`, checked in order: no network, then a
 * present laptop (sending or just connected), else waiting with the code's countdown and the
 * paired laptops.
 */
#include "screens/hero.h"

#include <algorithm>

namespace lumenvale::Hero {

Case of(const HubState& state, TimePoint now) {
  const bool online = state.port != 0 && (!state.addresses.empty() || state.connected);
  if (!online) return NoNetwork{};
  if (const std::optional<std::string> laptop = presentLaptop(state, now)) {
    if (state.inFlight >= 1 || secondsBetween(state.lastTransfer, now) < kLingerSeconds) {
      return Sending{*laptop, state.sentFiles, state.sentBytes, state.bytesPerSecond};
    }
    return Connected{*laptop};
  }
  Waiting waiting;
  if (state.code) {
    waiting.code = state.code->display();
    const double left = secondsBetween(now, state.code->expiresAt);
    // Past expiry shows 0, and more than the scale is capped: 450 seconds left shows 300 and a
    // fraction of 1.0.
    waiting.secondsLeft = left <= 0 ? 0 : static_cast<int>(std::min(left, kCodeScaleSeconds));
  }
  waiting.fraction = waiting.secondsLeft / kCodeScaleSeconds;
  for (const Laptop& laptop : state.laptops) {
    Away away{laptop.name, std::nullopt, laptop.pairedAt};
    if (const auto copied = state.lastCopied.find(laptop.name); copied != state.lastCopied.end()) {
      away.copied = copied->second;
    }
    waiting.away.push_back(std::move(away));
  }
  return waiting;
}

}  // namespace lumenvale::Hero
