/*
 * Keeps the owner's settings as one JSON object in a file. Every read goes back to the file
 * through load. set reads the whole object, changes one key under the mutex and writes the object
 * back through AtomicFile. valueFor, accepted and defaultFor describe the known keys without
 * touching the file.
 */
#include "platform/settings.h"

#include <filesystem>

#include "platform/device.h"
#include "util/atomic_file.h"

namespace lumenvale {

std::string Settings::path(const std::optional<std::string>& dataFolder) {
  return (dataFolder ? *dataFolder : Device::configFolder()) + "/settings.json";
}

Settings::Settings(std::string file) : file_(std::move(file)) {}

nlohmann::json Settings::load() const {
  const std::optional<std::string> text = AtomicFile::read(file_);
  if (!text) return nlohmann::json::object();
  // With exceptions off, bad JSON parses to a discarded value, which is not an object. A broken or
  // hand-mangled file therefore reads as empty instead of throwing.
  nlohmann::json stored = nlohmann::json::parse(*text, nullptr, false);
  return stored.is_object() ? stored : nlohmann::json::object();
}

std::optional<nlohmann::json> Settings::get(const std::string& key) const {
  const nlohmann::json stored = load();
  const auto found = stored.find(key);
  if (found == stored.end()) return std::nullopt;
  return *found;
}

bool Settings::set(const std::string& key, const nlohmann::json& value) {
  // The mutex keeps two sets in this process from losing each other's keys between read and write.
  // get takes no lock and reads whatever whole file is present.
  MutexLock hold(mutex_);
  nlohmann::json stored = load();
  stored[key] = value;
  const std::string folder = std::filesystem::path(file_).parent_path().string();
  // A missing folder is made with mode 0700 first. A bare file name has an empty parent, which
  // needs nothing made.
  if (!folder.empty() && !AtomicFile::makeDirectories(folder, 0700)) return false;
  return AtomicFile::write(file_, stored.dump(2) + "\n");
}

bool Settings::allowDelete() const {
  const std::optional<nlohmann::json> value = get("allowDelete");
  return value && value->is_boolean() && value->get<bool>();
}

std::optional<nlohmann::json> Settings::valueFor(const std::string& key, const std::string& text) {
  if (key == "allowDelete" && (text == "true" || text == "false")) return text == "true";
  if (key == "theme" && (text == "system" || text == "light" || text == "dark")) return text;
  // One digit exactly: "02", "+2" and "2.0" are not what the owner is shown.
  if (key == "copiesBeforeFree" && text.size() == 1 && text[0] >= '0' + Copies::kFewest &&
      text[0] <= '0' + Copies::kMost) {
    return text[0] - '0';
  }
  return std::nullopt;
}

std::optional<std::string> Settings::accepted(const std::string& key) {
  if (key == "allowDelete") return "true or false";
  if (key == "theme") return "system, light or dark";
  if (key == "copiesBeforeFree") {
    return "a whole number of laptops from " + std::to_string(Copies::kFewest) + " to " + std::to_string(Copies::kMost);
  }
  return std::nullopt;
}

std::optional<nlohmann::json> Settings::defaultFor(const std::string& key) {
  if (key == "allowDelete" || key == "welcomed") return false;
  if (key == "theme") return "system";
  if (key == "copiesBeforeFree") return Copies::kDefault;
  return std::nullopt;
}

}  // namespace lumenvale
