/*
 * Pure helpers for the Laptops tab: a ceiling countdown, a liveness test that defers to
 * presentLaptop, and a strict fingerprint splitter that rejects malformed input instead of cutting
 * it.
 */
#include "screens/laptops_rules.h"

#include <algorithm>
#include <cmath>

namespace lumenvale::LaptopsRules {

std::int64_t secondsLeft(TimePoint expiresAt, TimePoint now) {
  if (expiresAt <= now) return 0;
  const double left = std::chrono::duration<double>(expiresAt - now).count();
  // Rounds up, so 4.1 s left shows as 5 and only an expired code shows 0.
  return static_cast<std::int64_t>(std::ceil(left));
}

bool isLive(const HubState& state, const Laptop& laptop, TimePoint now) {
  // Matches on the laptop's name alone, against whatever presentLaptop reports for this moment.
  return presentLaptop(state, now) == laptop.name;
}

std::vector<std::string> fingerprintGroups(const std::string& fingerprint) {
  constexpr std::size_t kDigits = 64;
  constexpr std::size_t kGroup = 4;
  // Only lowercase hex passes; the same fingerprint in uppercase yields no groups.
  const bool hex = std::all_of(fingerprint.begin(), fingerprint.end(),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (fingerprint.size() != kDigits || !hex) return {};
  std::vector<std::string> groups;
  for (std::size_t at = 0; at < kDigits; at += kGroup) groups.push_back(fingerprint.substr(at, kGroup));
  return groups;
}

}  // namespace lumenvale::LaptopsRules
