/*
 * Keeps the laptop's settings as small JSON files in one folder, each written whole through
 * AtomicFile and read back leniently: a file that is missing or does not parse reads as empty or
 * absent instead of throwing. Paired devices are a list in devices.json. Every change reads the
 * whole list through devices(), edits it, and writes it back with writeDevices, which also removes
 * the older single-device device.json once its contents are in the list. Copy folders map absolute
 * paths to device ids in copies.json and are rewritten the same way. Writes throw
 * std::runtime_error, except the copy-folder ones, which return false instead.
 */
#include "laptop/laptop_config.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "util/atomic_file.h"
#include "util/bytes.h"
#include "util/failure.h"

namespace lumenvale::laptop {

// Only an absolute XDG_CONFIG_HOME or HOME is used, since a relative one would place the folder
// according to the current directory; when HOME is not absolute either, the path falls back to
// /tmp.
std::string LaptopConfig::defaultFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/lumenvale-laptop";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && home[0] == '/' ? home : "/tmp") + "/.config/lumenvale-laptop";
}

LaptopConfig::LaptopConfig(std::string folder) : folder_(std::move(folder)) {}

void LaptopConfig::write(const std::string& name, const std::string& text) {
  // The folder is made with 0700 before every write, so the first write into a fresh configuration
  // works; the message reports errno as the failed call left it.
  if (!AtomicFile::makeDirectories(folder_, 0700) || !AtomicFile::write(folder_ + "/" + name, text, 0600)) {
    throw std::runtime_error("Cannot write " + folder_ + "/" + name + ": " + errnoText(errno) + ".");
  }
}

std::string LaptopConfig::laptopId() {
  // A missing or unparsable laptop.json parses, without exceptions, to a discarded value whose
  // find finds nothing, so a fresh id is made.
  const nlohmann::json stored =
      nlohmann::json::parse(AtomicFile::read(folder_ + "/laptop.json").value_or(""), nullptr, false);
  // Anything but a 32-character text is no id of ours and is replaced.
  const auto kept = stored.find("id");
  if (kept != stored.end() && kept->is_string() && kept->get_ref<const std::string&>().size() == 32) return *kept;
  // 16 random bytes give 32 hex characters, the length the check above accepts, so the id made
  // here is kept on later calls.
  const std::string id = Bytes::hex(Bytes::random(16));
  write("laptop.json", nlohmann::json({{"id", id}}).dump(2) + "\n");
  return id;
}

std::string LaptopConfig::laptopName() {
  char name[256] = {};
  // The buffer starts zeroed and gethostname gets one byte less than its size, so the name stays
  // terminated even when it is truncated without a NUL.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Laptop";
  return name;
}

namespace {

// deviceFrom reads one device as save() writes it, or nothing.
std::optional<PairedDevice> deviceFrom(const nlohmann::json& stored) {
  if (!stored.is_object()) return std::nullopt;
  try {
    PairedDevice device;
    // at() throws for a missing key, and assigning a non-string value to a std::string throws
    // type_error; both are caught below and the entry is dropped.
    device.host = stored.at("host");
    // Converting any other number to 16 bits would wrap, or be undefined
    // for a fraction out of range, and connect to some other port.
    const nlohmann::json& port = stored.at("port");
    if (!port.is_number_unsigned() || port.get<std::uint64_t>() > 65535) return std::nullopt;
    device.port = port.get<std::uint16_t>();
    device.fingerprint = stored.at("fingerprint");
    device.token = stored.at("token");
    device.deviceId = stored.value("deviceId", "");
    device.name = stored.value("name", "");
    // Only the fingerprint's length is checked, not that it is hex.
    if (device.fingerprint.size() != 64 || device.token.empty()) return std::nullopt;
    return device;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

nlohmann::json deviceJson(const PairedDevice& device) {
  return {{"host", device.host},   {"port", device.port},         {"fingerprint", device.fingerprint},
          {"token", device.token}, {"deviceId", device.deviceId}, {"name", device.name}};
}

bool same(const PairedDevice& a, const PairedDevice& b) {
  // Records are compared by id whenever either one has an id, so a record with an id never matches
  // an id-less one at the same address; only two id-less records compare by host and port.
  if (!a.deviceId.empty() || !b.deviceId.empty()) return a.deviceId == b.deviceId;
  return a.host == b.host && a.port == b.port;
}

std::string named(const std::vector<PairedDevice>& devices) {
  std::string list;
  for (const PairedDevice& device : devices) {
    // Each entry reads "name (first 8 characters of the id)"; substr also copes with shorter or
    // empty ids.
    list += (list.empty() ? "" : ", ") + device.name + " (" + device.deviceId.substr(0, 8) + ")";
  }
  return list;
}

}  // namespace

std::vector<PairedDevice> LaptopConfig::devices() const {
  std::vector<PairedDevice> devices;
  const std::optional<std::string> text = AtomicFile::read(folder_ + "/devices.json");
  // Without devices.json, the older device.json is read as a one-device list; nothing is written
  // here, and the next writeDevices carries it over.
  if (!text) {
    const nlohmann::json old =
        nlohmann::json::parse(AtomicFile::read(folder_ + "/device.json").value_or(""), nullptr, false);
    if (std::optional<PairedDevice> device = deviceFrom(old)) devices.push_back(std::move(*device));
    return devices;
  }
  const nlohmann::json stored = nlohmann::json::parse(*text, nullptr, false);
  // A devices.json that does not parse, or has no "devices" array, reads as no devices; entries
  // that deviceFrom rejects are skipped one by one.
  if (!stored.is_object() || !stored.contains("devices") || !stored["devices"].is_array()) return devices;
  for (const nlohmann::json& entry : stored["devices"]) {
    if (std::optional<PairedDevice> device = deviceFrom(entry)) devices.push_back(std::move(*device));
  }
  return devices;
}

std::optional<PairedDevice> LaptopConfig::save(const PairedDevice& device) {
  std::vector<PairedDevice> devices = this->devices();
  std::optional<PairedDevice> replaced;
  // When several records match, all of them become `device` and the one returned is the last
  // match.
  for (PairedDevice& kept : devices) {
    if (!same(kept, device)) continue;
    replaced = kept;
    kept = device;
  }
  // A device that matches none is appended, which keeps the list in first-pairing order.
  if (!replaced) devices.push_back(device);
  writeDevices(devices);
  return replaced;
}

void LaptopConfig::writeDevices(const std::vector<PairedDevice>& devices) {
  nlohmann::json list = nlohmann::json::array();
  for (const PairedDevice& kept : devices) list.push_back(deviceJson(kept));
  write("devices.json", nlohmann::json({{"devices", list}}).dump(2) + "\n");
  // The record of old, of one device, has been carried over.
  std::error_code ignored;
  // This runs only after devices.json was written, because write throws first otherwise, so the
  // old record is removed only once its contents are kept; a failed removal is ignored.
  std::filesystem::remove(folder_ + "/device.json", ignored);
}

bool LaptopConfig::forget(const std::string& deviceId) {
  std::vector<PairedDevice> devices = this->devices();
  // Every record whose id equals `deviceId` exactly is removed.
  const auto gone =
      std::remove_if(devices.begin(), devices.end(), [&](const PairedDevice& d) { return d.deviceId == deviceId; });
  if (gone == devices.end()) return false;
  devices.erase(gone, devices.end());
  writeDevices(devices);
  return true;
}

PairedDevice LaptopConfig::pick(const std::string& wanted, const std::string& copyOf) const {
  const std::vector<PairedDevice> devices = this->devices();
  if (devices.empty())
    throw std::runtime_error("This laptop is not paired yet: run `lumenvale-laptop pair HOST` first.");
  if (!wanted.empty()) {
    std::vector<PairedDevice> matching;
    for (const PairedDevice& device : devices) {
      // An exact name wins at once. An id prefix counts only from 4 characters, so with "3f9a" and
      // ids "3f9a12…" and "3f9a77…" both match and pick throws, listing both.
      if (device.name == wanted) return device;
      if (wanted.size() >= 4 && device.deviceId.starts_with(wanted)) matching.push_back(device);
    }
    if (matching.size() == 1) return matching.front();
    if (matching.empty()) {
      throw std::runtime_error("No paired device is called \"" + wanted + "\": this laptop is paired with " +
                               named(devices) + ".");
    }
    throw std::runtime_error("\"" + wanted + "\" starts the id of several devices: " + named(matching) +
                             ". Say more of it.");
  }
  if (!copyOf.empty()) {
    for (const PairedDevice& device : devices) {
      // copyOf must equal a whole id; prefixes do not count here.
      if (device.deviceId == copyOf) return device;
    }
    throw std::runtime_error("That folder holds a copy of a device this laptop is not paired with (any more): " +
                             copyOf.substr(0, 8) + ". Pair with it again, or choose another folder. Nothing was sent.");
  }
  // With neither hint, a device is chosen by itself only when it is the only one paired.
  if (devices.size() == 1) return devices.front();
  throw std::runtime_error("This laptop is paired with " + std::to_string(devices.size()) +
                           " devices: say which with --device NAME (" + named(devices) + ").");
}

nlohmann::json LaptopConfig::copyFolders() const {
  const nlohmann::json stored =
      nlohmann::json::parse(AtomicFile::read(folder_ + "/copies.json").value_or(""), nullptr, false);
  // A copies.json that is missing, broken or has no "copies" object reads as no folders, so the
  // next remember starts a new map.
  if (!stored.is_object() || !stored.contains("copies") || !stored["copies"].is_object())
    return nlohmann::json::object();
  return stored["copies"];
}

bool LaptopConfig::knowsCopyFolder(const std::string& path) const { return copyFolders().contains(path); }

bool LaptopConfig::rememberCopyFolder(const std::string& path, const std::string& deviceId) {
  nlohmann::json copies = copyFolders();
  // If the path is already recorded with this device, nothing is written and the result is true.
  if (copies.contains(path) && copies[path] == deviceId) return true;
  copies[path] = deviceId;
  try {
    write("copies.json", nlohmann::json({{"copies", copies}}).dump(2) + "\n");
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

bool LaptopConfig::forgetCopyFolder(const std::string& path) {
  nlohmann::json copies = copyFolders();
  // A path that is not recorded counts as already forgotten: true, and nothing is written.
  if (!copies.contains(path)) return true;
  copies.erase(path);
  try {
    write("copies.json", nlohmann::json({{"copies", copies}}).dump(2) + "\n");
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace lumenvale::laptop
