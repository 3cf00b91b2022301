// The device's whole library as a paired laptop lists it, page by page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "laptop/laptop_config.h"

namespace lumenvale::laptop {

struct ListedResource {
  std::string rid;
  std::string name;
  // The file's size as the device lists it: a hint for planning (room,
  // progress), never trusted over the bytes and the checksum.
  std::optional<std::int64_t> size;
};

struct ListedAsset {
  std::string id;
  std::string created;   // when it was taken, in the device's zone
  std::string modified;  // its version
  std::vector<ListedResource> resources;
};

// listAssets reads every page of the device's listing, each asset once.
// Throws std::runtime_error (ConnectionError among them) with the user's
// words when the device cannot be reached or refuses, and when its listing
// does not end: a cursor it gave before, a page with nothing new, or more
// assets than any library holds.
constexpr std::size_t kMaxListedAssets = 10'000'000;
std::vector<ListedAsset> listAssets(const PairedDevice& device);

}  // namespace lumenvale::laptop
