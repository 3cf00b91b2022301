// The `laptops` command: the paired laptops as the Laptops tab shows them,
// and forgetting one by its name, for a device without a screen. Runs once,
// in a process of its own; it rewrites laptops.json and safe.json only while
// it holds the data folder's lock, so never under a running device.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "pairing/laptops.h"

namespace lumenvale {

// The laptop a name picks, or why none is picked.
struct LaptopPick {
  std::optional<Laptop> laptop;
  std::string problem;  // set when `laptop` is nothing, as the owner reads it
};

// pickLaptop returns the one laptop called `wanted`; when no name is that,
// the one whose id is `wanted` or starts with it (at least 4 characters),
// which tells apart two laptops of one name.
LaptopPick pickLaptop(const std::vector<Laptop>& laptops, const std::string& wanted);

// runLaptops lists the paired laptops (Mode::laptops) or forgets the one
// named (Mode::laptopsForget) and returns the exit status: 0; 2 for a name
// that picks no laptop or several; 1 when a device runs on the data folder
// or a file cannot be written.
int runLaptops(const Options& options);

}  // namespace lumenvale
