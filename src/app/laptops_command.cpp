#include "app/laptops_command.h"

#include <cstdio>
#include <filesystem>

#include "app/device_side.h"
#include "hub/hub.h"
#include "platform/device.h"
#include "safety/safe_marks.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/text.h"

namespace lumenvale {
namespace {

// The shortest start of an id that picks a laptop: fewer characters would
// too easily pick one the owner did not mean.
constexpr std::size_t kShortestIdStart = 4;

// named lists laptops for a message: "Studio (id mac-1), Desk (id 4F2A)".
std::string named(const std::vector<Laptop>& laptops) {
  std::string text;
  for (const Laptop& laptop : laptops) {
    if (!text.empty()) text += ", ";
    text += "\"" + laptop.name + "\" (id " + laptop.id + ")";
  }
  return text;
}

// list prints one line a laptop, newest pairing first, as the Laptops tab
// orders them: its name, the day it paired and its id, between tabs. When it
// was last seen is known only to a running device, in its memory.
int list(const std::vector<Laptop>& laptops) {
  if (laptops.empty()) std::printf("No laptop is paired yet.\n");
  for (const Laptop& laptop : laptops) {
    // Each field escaped on its own: the tabs between them are the layout.
    std::printf("%s\tpaired %s\tid %s\n", Text::printable(laptop.name).c_str(),
                Format::day(fromMillisSince1970(laptop.pairedAt)).c_str(), Text::printable(laptop.id).c_str());
  }
  return 0;
}

int forget(const std::string& data, const std::string& wanted) {
  // The running device keeps the list in memory and would write the laptop
  // back at its next change; it forgets in its own Laptops tab.
  const auto refuseWhileRunning = [&] {
    std::fprintf(stderr,
                 "lumenvale: a lumenvale is running on the data folder %s: forget the laptop in its Laptops tab, "
                 "or stop it and run this again\n",
                 data.c_str());
    return 1;
  };
  if (DeviceSide::running(data)) return refuseWhileRunning();
  const std::string file = data + "/laptops.json";
  // Nothing is made in a data folder that holds no laptop.
  if (!std::filesystem::exists(file)) {
    std::fprintf(stderr, "lumenvale: %s\n", Text::printable(pickLaptop({}, wanted).problem).c_str());
    return 2;
  }
  std::optional<DeviceSide::DataLock> lock;
  try {
    lock.emplace(data);
  } catch (const DeviceSide::Failure& failure) {
    if (DeviceSide::running(data)) return refuseWhileRunning();
    std::fprintf(stderr, "lumenvale: %s\n", failure.description.c_str());
    return 1;
  }
  // Read under the lock: what a device wrote before it stopped is there.
  Laptops laptops(file);
  const LaptopPick pick = pickLaptop(laptops.all(), wanted);
  if (!pick.laptop) {
    std::fprintf(stderr, "lumenvale: %s\n", Text::printable(pick.problem).c_str());
    return 2;
  }
  SafeMarks marks(data + "/safe.json");
  if (!Hub::forgetLaptop(&laptops, &marks, pick.laptop->id)) {
    std::fprintf(stderr, "lumenvale: cannot write %s or %s/safe.json: \"%s\" would be back at the next start\n",
                 file.c_str(), data.c_str(), Text::printable(pick.laptop->name).c_str());
    return 1;
  }
  std::printf("%s\n", Text::printable("Forgot \"" + pick.laptop->name +
                                      "\": it needs a new code to copy again, and what it holds no longer counts as "
                                      "safe here. It lists this device until it is forgotten there too.")
                          .c_str());
  return 0;
}

}  // namespace

LaptopPick pickLaptop(const std::vector<Laptop>& laptops, const std::string& wanted) {
  if (laptops.empty()) return {std::nullopt, "No paired laptop is called \"" + wanted + "\": none is paired yet."};
  std::vector<Laptop> called;
  std::optional<Laptop> identified;
  std::vector<Laptop> starting;
  for (const Laptop& laptop : laptops) {
    if (laptop.name == wanted) called.push_back(laptop);
    if (laptop.id == wanted) identified = laptop;
    if (wanted.size() >= kShortestIdStart && laptop.id.starts_with(wanted)) starting.push_back(laptop);
  }
  if (called.size() == 1) return {called.front(), {}};
  if (called.size() > 1) {
    return {std::nullopt, "Several paired laptops are called \"" + wanted + "\": " + named(called) +
                              ". Name one by the start of its id."};
  }
  if (identified) return {identified, {}};
  if (starting.size() == 1) return {starting.front(), {}};
  if (starting.size() > 1) {
    return {std::nullopt,
            "\"" + wanted + "\" starts the id of several laptops: " + named(starting) + ". Say more of it."};
  }
  return {std::nullopt, "No paired laptop is called \"" + wanted + "\": the paired ones are " + named(laptops) + "."};
}

int runLaptops(const Options& options) {
  const std::string data = options.data.value_or(Device::dataFolder());
  if (options.mode == Options::Mode::laptopsForget) return forget(data, options.laptopName);
  // A device rewrites the file whole and atomically: read at any moment it
  // is one list, running or not.
  return list(Laptops(data + "/laptops.json").all());
}

}  // namespace lumenvale
