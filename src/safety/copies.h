// How many laptops must hold a photo before it counts as safe and may be
// freed (the owner's setting "copiesBeforeFree"), and the one way of
// counting them that the screens, the terminal and the delete handler all
// go by: distinct laptops, paired now, each with a safe mark for the
// photo's current version. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/clock.h"

namespace lumenvale::Copies {

// The setting's bounds. One laptop is how the device always worked, so an
// owner who never sets it sees no change; more than five laptops in one
// household is beyond what the screens are laid out for.
inline constexpr int kFewest = 1;
inline constexpr int kMost = 5;
inline constexpr int kDefault = 1;

// wanted reads the stored setting: a whole number from kFewest to kMost.
// Anything else (unset, a string, 2.5, 7) is kDefault, so that a settings
// file edited by hand never makes a photo freeable on fewer copies than the
// owner chose through the screens or the command line.
inline int wanted(const std::optional<nlohmann::json>& stored) {
  if (!stored || !stored->is_number_integer()) return kDefault;
  const auto n = stored->get<std::int64_t>();
  return n >= kFewest && n <= kMost ? static_cast<int>(n) : kDefault;
}

// holding counts the distinct laptops among `marked` (the ids whose safe
// marks hold an asset's current version) that are in `paired`, leaving out
// `besides` when it is not empty: the laptop asking to delete, whose own
// copy is checked byte by byte instead.
std::size_t holding(const std::vector<std::string>& marked, const std::vector<std::string>& paired,
                    const std::string& besides = "");

// safe: an asset held by `holders` laptops counts as safe.
inline bool safe(std::size_t holders, int wanted) { return holders >= static_cast<std::size_t>(wanted); }

// freeable: a laptop whose own copy checked out may free an asset that
// `others` other laptops hold; its copy is one of the `wanted`.
inline bool freeable(std::size_t others, int wanted) { return others + 1 >= static_cast<std::size_t>(wanted); }

// A paired laptop that holds an asset safely, by name, and when it copied
// it: when the device first learned that it holds this version (nothing
// for a mark older than the device's dates).
struct Holder {
  std::string name;
  std::optional<TimePoint> copied;
  bool operator==(const Holder&) const = default;
};

// What the screens count over the whole library.
struct Counts {
  std::int64_t safe = 0;   // held by at least the wanted number of laptops
  std::int64_t all = 0;    // photos and videos in the library
  std::int64_t onOne = 0;  // held by exactly one laptop: a single copy away from lost
  int wanted = kDefault;   // the laptops each safe one is on
  bool operator==(const Counts&) const = default;
};

}  // namespace lumenvale::Copies
