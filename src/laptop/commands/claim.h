// What the laptop may claim of a copy folder to its device: only assets
// whose every file is held, was checked against the device's checksum, and
// still holds those bytes in DEST now. Shared by `safe`, `pull` (which ends
// by reporting), `watch` and `free`. Used by one thread.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "laptop/commands/output.h"
#include "laptop/held_files.h"
#include "laptop/laptop_config.h"

namespace lumenvale::laptop {

// What may be claimed of a copy: by asset, id -> (key -> file), and what was
// left out, (where, why).
struct Claim {
  std::map<std::string, std::map<std::string, HeldFile>> assets;
  std::vector<std::pair<std::string, std::string>> leftOut;
};

// claimable checks the copy against DEST as it is now, keeping only assets
// whose every file is held, checked and still holds those bytes. `look`
// says how hard to look; `checking` is told how far it got.
Claim claimable(HeldFiles& held, HeldFiles::Look look, const std::function<void(std::size_t, std::size_t)>& checking);

// copyOf opens the record of the copy folder at `path` for a command that
// claims what it holds: one that holds no copy, or another device's, is
// refused (CommandFailure) before anything is sent.
HeldFiles copyOf(const std::string& path, const PairedDevice& device);

// leftOutJson is the claim's left-out list for a script: [{path, why}].
nlohmann::json leftOutJson(const Claim& claim);

// reportSafe tells `device` which assets DEST holds safely now, replacing
// what it knew: what was left out is said as a problem when `sayLeftOut`.
// Returns how many were reported, and the left-out list in `claim`. Throws CommandFailure
// when the device refuses, std::runtime_error (ConnectionError) when it
// cannot be reached.
std::size_t reportSafe(const PairedDevice& device, HeldFiles& held, const Output& out, bool sayLeftOut, Claim& claim);

}  // namespace lumenvale::laptop
