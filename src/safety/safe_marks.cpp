#include "safety/safe_marks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "util/atomic_file.h"
#include "util/identifiers.h"

namespace lumenvale {

namespace {

using Marks = std::map<std::string, std::map<std::string, std::int64_t>>;

// Walks a file of the form {laptop: {asset: value}} as it streams in, so
// that a large file never stands in memory beside what is made from it.
// Any other shape fails the whole read; what a value may be, and where it
// goes, is the subclass's.
class LaptopAssetReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool start_object(std::size_t) override {
    if (depth_ >= 2) return false;
    ++depth_;
    return true;
  }

  bool key(string_t& key) override {
    if (depth_ == 1) {
      laptop(key);
    } else {
      asset_ = std::move(key);
    }
    return true;
  }

  bool end_object() override {
    --depth_;
    return true;
  }

 protected:
  // laptop: the values that follow are this laptop's, until the next call.
  virtual void laptop(const std::string& id) = 0;
  // inLaptop: the reader stands inside a laptop's object, where values are.
  bool inLaptop() const { return depth_ == 2; }
  std::string asset_;  // the key of the value being read

 private:
  int depth_ = 0;
};

// Reads the marks: {laptop: {asset: "modified"}}.
class MarksReader : public LaptopAssetReader {
 public:
  std::map<std::string, std::map<std::string, SafeMarks::Mark>> marks;

  bool string(string_t& modified) override {
    if (!inLaptop()) return false;
    if (over_ || !SafeMarks::validItem(asset_, modified)) return true;
    (*laptop_)[asset_].modified = std::move(modified);
    if (static_cast<std::int64_t>(laptop_->size()) > SafeMarks::kMaxTotal) {
      // More than a laptop can send: the file was not written by this
      // device, and this laptop's marks are not to be trusted.
      laptop_->clear();
      over_ = true;
    }
    return true;
  }

 protected:
  void laptop(const std::string& id) override {
    laptop_ = &marks[id];
    over_ = false;
  }

 private:
  std::map<std::string, SafeMarks::Mark>* laptop_ = nullptr;
  bool over_ = false;
};

// Reads the times of the marks, {laptop: {asset: milliseconds}}, straight
// onto the marks already read: a time without its mark is dropped as it
// comes, so the file costs no memory of its own.
class TimesReader : public LaptopAssetReader {
 public:
  explicit TimesReader(std::map<std::string, std::map<std::string, SafeMarks::Mark>>& marks) : marks_(marks) {}

  bool number_unsigned(number_unsigned_t millis) override {
    if (!inLaptop()) return false;
    if (laptop_ == nullptr || millis > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return true;
    }
    const auto found = laptop_->find(asset_);
    if (found != laptop_->end()) found->second.copiedAt = static_cast<std::int64_t>(millis);
    return true;
  }

  bool number_integer(number_integer_t millis) override {
    if (!inLaptop()) return false;
    return millis < 0 || number_unsigned(static_cast<number_unsigned_t>(millis));
  }

 protected:
  void laptop(const std::string& id) override {
    const auto found = marks_.find(id);
    laptop_ = found == marks_.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, std::map<std::string, SafeMarks::Mark>>& marks_;
  std::map<std::string, SafeMarks::Mark>* laptop_ = nullptr;
};

// readInto streams `file` through `reader`; false when it is missing,
// unreadable or not of the reader's shape.
bool readInto(const std::string& file, LaptopAssetReader& reader) {
  std::ifstream stored(file, std::ios::binary);
  if (!stored) return false;
  try {
    return nlohmann::json::sax_parse(stored, &reader);
  } catch (const std::exception&) {
    return false;  // a read error, or a folder in the file's place
  }
}

}  // namespace

std::int64_t SafeMarks::allowedTotal(std::optional<std::int64_t> libraryCount) {
  if (!libraryCount) return kMaxTotal;
  return std::min(kMaxTotal, std::max<std::int64_t>(*libraryCount, 0) + kLibraryMargin);
}

bool SafeMarks::validItem(const std::string& asset, const std::string& modified) {
  return Identifiers::validId(asset) && !modified.empty() && modified.size() <= kMaxModifiedLength;
}

std::string SafeMarks::timesFile(const std::string& file) {
  std::filesystem::path path(file);
  return path.replace_extension(".copied.json").string();
}

SafeMarks::SafeMarks(std::string file, Clock clock)
    : file_(std::move(file)), timesFile_(timesFile(file_)), clock_(std::move(clock)) {
  MarksReader marks;
  if (!readInto(file_, marks)) return;
  // Times that do not read leave every mark undated, never unmarked.
  TimesReader times(marks.marks);
  if (!readInto(timesFile_, times)) {
    for (auto& [laptop, held] : marks.marks) {
      for (auto& [asset, mark] : held) mark.copiedAt = 0;
    }
  }
  used_ = std::move(marks.marks);
}

bool SafeMarks::receive(const std::string& laptop, const std::vector<Item>& items, const std::string& op,
                        std::int64_t total) {
  {
    MutexLock hold(mutex_);
    auto found = waiting_.find(laptop);
    if (found == waiting_.end() || found->second.op != op) {
      found = waiting_.insert_or_assign(laptop, Waiting{{}, op, total}).first;
    }
    Waiting& operation = found->second;
    for (const auto& [asset, modified] : items) {
      if (!validItem(asset, modified)) continue;
      if (static_cast<std::int64_t>(operation.items.size()) >= kMaxTotal) break;
      operation.items[asset] = modified;
    }
    if (static_cast<std::int64_t>(operation.items.size()) < operation.total) return false;
    // A version the laptop held before keeps the time it was first
    // reported; a new one, or a new version, is dated now.
    const auto now = static_cast<std::int64_t>(millisSince1970(clock_()));
    const std::map<std::string, Mark>& before = used_[laptop];
    std::map<std::string, Mark> marks;
    for (auto& [asset, modified] : operation.items) {
      const auto held = before.find(asset);
      const bool same = held != before.end() && held->second.modified == modified;
      marks.emplace(asset, Mark{std::move(modified), same ? held->second.copiedAt : now});
    }
    used_[laptop] = std::move(marks);
    waiting_.erase(found);
    // Kept for this run even when not written: see write().
    (void)write();
  }
  if (onChange_) onChange_();
  return true;
}

std::set<std::string> SafeMarks::ids() const {
  MutexLock hold(mutex_);
  std::set<std::string> all;
  for (const auto& [laptop, marks] : used_) {
    for (const auto& [asset, modified] : marks) all.insert(asset);
  }
  return all;
}

std::vector<std::string> SafeMarks::laptops(const std::string& asset, const std::string& modified) const {
  MutexLock hold(mutex_);
  std::vector<std::string> holding;  // in key order, which is ascending
  for (const auto& [laptop, marks] : used_) {
    const auto found = marks.find(asset);
    if (found != marks.end() && found->second.modified == modified) holding.push_back(laptop);
  }
  return holding;
}

std::vector<SafeMarks::Holder> SafeMarks::holders(const std::string& asset, const std::string& modified) const {
  MutexLock hold(mutex_);
  std::vector<Holder> holding;  // in key order, which is ascending
  for (const auto& [laptop, marks] : used_) {
    const auto found = marks.find(asset);
    if (found == marks.end() || found->second.modified != modified) continue;
    const std::int64_t at = found->second.copiedAt;
    holding.push_back({laptop, at > 0 ? std::optional(fromMillisSince1970(static_cast<double>(at))) : std::nullopt});
  }
  return holding;
}

bool SafeMarks::forget(const std::string& laptop) {
  bool written = false;
  {
    MutexLock hold(mutex_);
    waiting_.erase(laptop);
    if (used_.erase(laptop) == 0) return true;
    written = write();
  }
  if (onChange_) onChange_();
  return written;
}

void SafeMarks::setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

bool SafeMarks::write() const {
  nlohmann::json all = nlohmann::json::object();
  nlohmann::json times = nlohmann::json::object();
  for (const auto& [laptop, marks] : used_) {
    nlohmann::json& modified = all[laptop] = nlohmann::json::object();
    nlohmann::json& copied = times[laptop] = nlohmann::json::object();
    for (const auto& [asset, mark] : marks) {
      modified[asset] = mark.modified;
      if (mark.copiedAt > 0) copied[asset] = mark.copiedAt;
    }
  }
  // Ids and times arrived as JSON text, so they are valid UTF-8; replace
  // rather than throw should that ever not hold.
  const auto text = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  if (!AtomicFile::write(file_, text(all))) return false;
  (void)AtomicFile::write(timesFile_, text(times));
  return true;
}

}  // namespace lumenvale
