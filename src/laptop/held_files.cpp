/*
 * Keeps the record of which device resources were copied into a destination folder, where they
 * went and what their content was, in held.json under the state folder. The constructor streams
 * that record in through RecordReader, a SAX state machine, and save writes it back by hand in the
 * same layout; deviceIdOf reads only the top-level deviceId, using DeviceIdReader. assign and
 * adopt give each resource key a relative path, and places_ collects the paths handed out so that
 * two keys do not collide. Naming builds these paths from the creation month and a cleaned file
 * name. examine and check compare a copy on disk with its record, trusting an unchanged stat stamp
 * and otherwise hashing the file; check stores a newer stamp and counts it in renewals_.
 */
#include "laptop/held_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <vector>

#include "util/atomic_file.h"
#include "util/bytes.h"
#include "util/crypto.h"
#include "util/failure.h"
#include "util/format.h"
#include "util/text.h"

namespace lumenvale::laptop {

namespace fs = std::filesystem;

namespace {

// 2 s and 500 ns give 2,000,000,500.
std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// quoted is `text` as a JSON string. Throws for text that is not UTF-8,
// which no name made safe is.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// Writes the four keys that RecordReader needs before it keeps a stamp; "null" is read back as no
// stamp.
std::string stampText(const std::optional<Stamp>& stamp) {
  if (!stamp) return "null";
  return "{\"size\": " + std::to_string(stamp->size) + ", \"modifiedNs\": " + std::to_string(stamp->modifiedNs) +
         ", \"changedNs\": " + std::to_string(stamp->changedNs) + ", \"inode\": " + std::to_string(stamp->inode) + "}";
}

// RecordReader reads held.json as it streams past, into the record's own
// types, without a document of it in between: a library of 100,000 files
// makes a record of tens of megabytes. What save() could not have written
// (a file without a path, a size that is not a whole number, files that
// are not an object) marks it broken; an unreadable stamp is only no
// stamp, as in records from before stamps were kept.
class RecordReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // These are filled as the text streams past; the constructor takes them only when whole() holds.
  std::string deviceId;
  std::map<std::string, HeldFile> files;
  std::set<std::string> freed;

  // The top object must have closed and a "files" object must have been seen; "deviceId" and
  // "freed" may be absent.
  bool whole() const { return state_ == State::kDone && sawFiles_; }

  // Outside a skipped value or a stamp, a null ends the parse: "deviceId": null reaches scalar in
  // kDeviceId, which returns false.
  bool null() override { return scalar(); }
  bool boolean(bool value) override {
    if (state_ == State::kField && field_ == "verified") {
      file_.verified = value;
      return took(kVerified);
    }
    return scalar();
  }
  bool number_integer(number_integer_t value) override { return integer(value, true); }
  // The parser reports non-negative integers as unsigned. An inode is taken whole, so values above
  // INT64_MAX survive; any other value above INT64_MAX is treated like a fraction.
  bool number_unsigned(number_unsigned_t value) override {
    if (state_ == State::kStampField && stampKey_ == "inode") {
      stamp_.inode = value;
      return stampPart(3);
    }
    if (value > static_cast<number_unsigned_t>(INT64_MAX)) return integer(0, false);
    return integer(static_cast<std::int64_t>(value), true);
  }
  // A size of 1.5 breaks the record, while a fraction inside a stamp only makes that stamp
  // unreadable.
  bool number_float(number_float_t, const string_t&) override { return integer(0, false); }
  bool string(string_t& value) override {
    switch (state_) {
      case State::kDeviceId:
        deviceId = std::move(value);
        state_ = State::kTopKeys;
        return true;
      case State::kFreedItems:
        freed.insert(std::move(value));
        return true;
      case State::kField:
        if (field_ == "path")
          file_.path = std::move(value);
        else if (field_ == "modified")
          file_.modified = std::move(value);
        else if (field_ == "sha256")
          file_.sha256 = std::move(value);
        else
          return false;
        // Sets the bit of the field just read; any other field name was already refused above.
        return took(field_ == "path" ? kPath : field_ == "modified" ? kModified : kSha256);
      default:
        return scalar();
    }
  }
  bool binary(binary_t&) override { return scalar(); }

  bool start_object(std::size_t) override {
    switch (state_) {
      case State::kTop:
        state_ = State::kTopKeys;
        return true;
      case State::kFiles:
        sawFiles_ = true;
        state_ = State::kFileKeys;
        return true;
      case State::kFile:
        file_ = HeldFile{};
        have_ = 0;
        state_ = State::kFieldKeys;
        return true;
      case State::kStamp:
        stamp_ = Stamp{};
        stampParts_ = 0;
        stampReadable_ = true;
        state_ = State::kStampKeys;
        return true;
      // A nested object in a stamp field is skipped starting at depth 1, because its opening brace
      // has already been consumed.
      case State::kStampField:
        stampReadable_ = false;
        return skip(State::kStampKeys, 1);
      case State::kSkip:
        ++skipDepth_;
        return true;
      default:
        return false;
    }
  }
  bool end_object() override {
    switch (state_) {
      case State::kSkip:
        return unskip();
      case State::kStampKeys:
        // A stamp is kept only when its bits 0 to 3 were all set and no part was unreadable, so a
        // stamp without an inode becomes no stamp.
        if (stampReadable_ && stampParts_ == 0xf) file_.stamp = stamp_;
        state_ = State::kFieldKeys;
        return true;
      case State::kFieldKeys:
        // A file that lacks any of its five fields makes the whole record unreadable.
        if (have_ != kAll) return false;
        // A key that repeats keeps the later entry.
        files.insert_or_assign(std::move(key_), std::move(file_));
        state_ = State::kFileKeys;
        return true;
      case State::kFileKeys:
        state_ = State::kTopKeys;
        return true;
      case State::kTopKeys:
        state_ = State::kDone;
        return true;
      default:
        return false;
    }
  }
  // Only "freed" may be an array; a stamp given as an array is skipped and counts as no stamp.
  bool start_array(std::size_t) override {
    switch (state_) {
      case State::kFreed:
        state_ = State::kFreedItems;
        return true;
      case State::kStamp:
        return skip(State::kFieldKeys, 1);
      case State::kStampField:
        stampReadable_ = false;
        return skip(State::kStampKeys, 1);
      case State::kSkip:
        ++skipDepth_;
        return true;
      default:
        return false;
    }
  }
  bool end_array() override {
    if (state_ == State::kSkip) return unskip();
    if (state_ != State::kFreedItems) return false;
    state_ = State::kTopKeys;
    return true;
  }
  // Unknown keys are skipped starting at depth 0, so a scalar value ends the skip at once, while a
  // container raises the depth to 1 at its opening.
  bool key(string_t& name) override {
    switch (state_) {
      case State::kTopKeys:
        if (name == "deviceId")
          state_ = State::kDeviceId;
        else if (name == "files")
          state_ = State::kFiles;
        else if (name == "freed")
          state_ = State::kFreed;
        else
          return skip(State::kTopKeys, 0);
        return true;
      case State::kFileKeys:
        // Each key of "files" is a resource key, kept until its object closes.
        key_ = std::move(name);
        state_ = State::kFile;
        return true;
      case State::kFieldKeys:
        field_ = std::move(name);
        if (field_ == "stamp") {
          state_ = State::kStamp;
        } else if (field_ == "path" || field_ == "modified" || field_ == "sha256" || field_ == "size" ||
                   field_ == "verified") {
          state_ = State::kField;
        } else {
          return skip(State::kFieldKeys, 0);
        }
        return true;
      case State::kStampKeys:
        stampKey_ = std::move(name);
        state_ = State::kStampField;
        return true;
      default:
        // Inside a skipped value, keys are passed over without looking at them.
        return true;  // inside what is skipped
    }
  }
  // Returning false stops the parse, and sax_parse then returns false, which the constructor
  // treats as unreadable.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class State {
    kTop,
    kTopKeys,
    kDeviceId,
    kFiles,
    kFileKeys,
    kFile,
    kFieldKeys,
    kField,
    kStamp,
    kStampKeys,
    kStampField,
    kFreed,
    kFreedItems,
    kSkip,
    kDone,
  };
  static constexpr unsigned kPath = 1, kModified = 2, kSha256 = 4, kSize = 8, kVerified = 16, kAll = 31;

  bool took(unsigned field) {
    have_ |= field;
    state_ = State::kFieldKeys;
    return true;
  }
  bool stampPart(int part) {
    stampParts_ |= 1u << part;
    state_ = State::kStampKeys;
    return true;
  }
  // whole is false for fractions and for oversized numbers. For "size" that breaks the record;
  // inside a stamp it only marks the stamp unreadable.
  bool integer(std::int64_t value, bool whole) {
    if (state_ == State::kField && field_ == "size") {
      if (!whole) return false;
      file_.size = value;
      return took(kSize);
    }
    if (state_ == State::kStampField) {
      if (!whole) {
        stampReadable_ = false;
        state_ = State::kStampKeys;
        return true;
      }
      if (stampKey_ == "size")
        stamp_.size = value;
      else if (stampKey_ == "modifiedNs")
        stamp_.modifiedNs = value;
      else if (stampKey_ == "changedNs")
        stamp_.changedNs = value;
      else if (stampKey_ == "inode")
        stamp_.inode = static_cast<std::uint64_t>(value);
      else {
        state_ = State::kStampKeys;
        return true;
      }
      // Maps the key to its bit: size 0, modifiedNs 1, changedNs 2, inode 3.
      return stampPart(stampKey_ == "size" ? 0 : stampKey_ == "modifiedNs" ? 1 : stampKey_ == "changedNs" ? 2 : 3);
    }
    return scalar();
  }
  // scalar takes a value that no field above wanted.
  bool scalar() {
    switch (state_) {
      case State::kSkip:
        if (skipDepth_ == 0) state_ = skipTo_;
        return true;
      case State::kStamp:  // no stamp
        state_ = State::kFieldKeys;
        return true;
      case State::kStampField:
        stampReadable_ = false;
        state_ = State::kStampKeys;
        return true;
      default:
        return false;
    }
  }
  // skip passes over the next value, however deep, then goes on at `to`.
  bool skip(State to, int depth) {
    // depth is 0 when skipping starts at a key whose value has not begun yet, and 1 when it starts
    // inside a container that has already opened.
    skipTo_ = to;
    skipDepth_ = depth;
    state_ = State::kSkip;
    return true;
  }
  bool unskip() {
    // The skip ends when the container that began it closes, and parsing resumes in skipTo_.
    if (--skipDepth_ == 0) state_ = skipTo_;
    return true;
  }

  State state_ = State::kTop;
  State skipTo_ = State::kTop;
  int skipDepth_ = 0;
  bool sawFiles_ = false;
  std::string key_;
  std::string field_;
  std::string stampKey_;
  HeldFile file_;
  // Bit set of the fields read for the current file, compared with kAll when its object closes.
  unsigned have_ = 0;
  Stamp stamp_;
  unsigned stampParts_ = 0;
  bool stampReadable_ = true;
};

}  // namespace

// lstat does not follow a symbolic link, so a link or a folder at the place gives no stamp and
// examine reports the copy missing.
std::optional<Stamp> stampOf(const std::string& path) {
  struct stat about {};
  if (::lstat(path.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) return std::nullopt;
  return Stamp{static_cast<std::int64_t>(about.st_size), nanoseconds(about.st_mtim), nanoseconds(about.st_ctim),
               static_cast<std::uint64_t>(about.st_ino)};
}

std::optional<std::string> hashFile(const std::string& path) {
  // O_NOFOLLOW refuses a link and O_NONBLOCK keeps the open from waiting on a FIFO; fstat then
  // turns away anything that is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat about {};
  if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  Crypto::Sha256 digest;
  std::vector<char> buffer(1 << 20);
  ssize_t got = 0;
  while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  ::close(fd);
  // got is 0 at end of file and negative on a read error, which gives no hash rather than the hash
  // of a partial read.
  if (got < 0) return std::nullopt;
  return Bytes::hex(digest.finish());
}

// Equal text matches directly; otherwise the two must parse to the same instant, so one moment
// written with two different offsets still matches, and unparsable different text does not.
bool sameVersion(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::optional<Format::TimePoint> first = Format::parseIso8601(a);
  const std::optional<Format::TimePoint> second = Format::parseIso8601(b);
  return first && second && *first == *second;
}

std::string Naming::monthFolder(std::string_view created) {
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // created must begin with four digits, a dash and two digits; anything shorter or shaped
  // otherwise is filed under "undated".
  if (created.size() < 7 || created[4] != '-' || !digits(created.substr(0, 4)) || !digits(created.substr(5, 2))) {
    return "undated";
  }
  const int month = (created[5] - '0') * 10 + (created[6] - '0');
  // A month of 00 or 13 also gives "undated"; a valid one gives "year/month", such as "1999/07".
  if (month < 1 || month > 12) return "undated";
  return std::string(created.substr(0, 4)) + "/" + std::string(created.substr(5, 2));
}

std::string Naming::safeName(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // Controls and bidirectional overrides would reach the owner's file
  // manager and terminal with the name; bytes that are not UTF-8 become
  // U+FFFD, as the device writes them.
  std::string safe = Text::withoutHidden(name);
  while (!safe.empty() && (safe.front() == '.' || safe.front() == ' ')) safe.erase(0, 1);
  // The name is cut to at most 200 bytes. If byte 200 is the middle byte of a three-byte character
  // that starts at 199, the cut moves back to 199.
  if (safe.size() > 200) {
    std::size_t cut = 200;
    // Back up to the start of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xc0) == 0x80) --cut;
    safe.resize(cut);
  }
  return safe.empty() ? "file" : safe;
}

std::string Naming::place(const std::string& folder, const std::string& name,
                          const std::function<bool(const std::string&)>& taken) {
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 is not taken as an extension, so the whole name is used as the stem.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  std::string candidate = folder + "/" + name;
  // With "a/IMG.jpg" taken, the next tries are "a/IMG (2).jpg", then "a/IMG (3).jpg", until one is
  // free.
  for (int n = 2; taken(candidate); ++n) candidate = folder + "/" + stem + " (" + std::to_string(n) + ")" + extension;
  return candidate;
}

// A missing record starts an empty one; an unreadable record throws rather than being overwritten
// by a fresh one.
HeldFiles::HeldFiles(std::string dest) : dest_(std::move(dest)) {
  const std::optional<std::string> text = AtomicFile::read(stateFolder() + "/held.json");
  if (!text) return;
  RecordReader reader;
  // The parse is not strict, so text after the top-level value is not checked.
  if (!nlohmann::json::sax_parse(*text, &reader, nlohmann::json::input_format_t::json, false) || !reader.whole()) {
    throw std::runtime_error(stateFolder() + "/held.json cannot be read. Move it away to copy into " + dest_ +
                             " afresh.");
  }
  deviceId_ = std::move(reader.deviceId);
  files_ = std::move(reader.files);
  freed_ = std::move(reader.freed);
  // Every recorded path counts as taken for the assign calls that follow.
  for (const auto& [key, file] : files_) places_.insert(file.path);
}

namespace {

// DeviceIdReader reads a record up to its top-level "deviceId" and stops
// there: the key sorts first in what save() writes, so a large record is
// not parsed whole to find it.
class DeviceIdReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string deviceId;
  bool isObject = false;
  bool broken = false;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  // Returning false ends the parse at once, which is why deviceIdOf ignores the result of
  // sax_parse and relies on broken.
  bool string(string_t& text) override {
    if (depth_ == 1 && wanted_) {
      deviceId = text;
      return false;  // found: the rest is not read
    }
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  // isObject records whether the document itself is an object; wanted_ is cleared so a nested
  // value is never mistaken for the id.
  bool start_object(std::size_t) override {
    if (depth_ == 0) isObject = true;
    wanted_ = false;
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    // Only a key directly in the top object counts, so a "deviceId" nested inside a file entry is
    // ignored.
    wanted_ = depth_ == 1 && name == "deviceId";
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    wanted_ = false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    broken = true;
    return false;
  }

 private:
  bool value() {
    wanted_ = false;
    return true;
  }
  int depth_ = 0;
  bool wanted_ = false;
};

}  // namespace

// Gives "" when there is no record, or when the record is an object without a top-level deviceId.
std::string HeldFiles::deviceIdOf(const std::string& dest) {
  const std::optional<std::string> text = AtomicFile::read(dest + "/.lumenvale/held.json");
  if (!text) return "";
  DeviceIdReader reader;
  nlohmann::json::sax_parse(*text, &reader, nlohmann::json::input_format_t::json, false);
  // A top-level array or scalar leaves isObject false and is reported as unreadable.
  if (reader.broken || !reader.isObject) {
    throw std::runtime_error(dest + "/.lumenvale/held.json cannot be read. Move it away to copy into " + dest +
                             " afresh.");
  }
  return reader.deviceId;
}

std::string HeldFiles::assign(const std::string& key, const std::string& created, const std::string& name) {
  HeldFile& file = files_[key];
  // Once a key has a path it keeps it, so repeated calls return the same place.
  if (!file.path.empty()) return file.path;
  // A place is taken when another resource has it, or when something not
  // ours is there already: a copy folder may hold the owner's own files.
  file.path = Naming::place(Naming::monthFolder(created), Naming::safeName(name), [&](const std::string& path) {
    std::error_code ignored;
    // An existence check that errors counts as free.
    return places_.count(path) != 0 || fs::exists(fs::path(dest_) / path, ignored);
  });
  places_.insert(file.path);
  return file.path;
}

std::string HeldFiles::naturalPlace(const std::string& created, const std::string& name) {
  return Naming::monthFolder(created) + "/" + Naming::safeName(name);
}

// The record moves from key `from` to `key`, taking the new path; files_.at throws
// std::out_of_range when `from` is absent. A different earlier path of `key` is released from
// places_.
void HeldFiles::adopt(const std::string& key, const std::string& path, const std::optional<std::string>& from) {
  HeldFile record;
  if (from) {
    record = files_.at(*from);
    files_.erase(*from);
  }
  HeldFile& file = files_[key];
  if (!file.path.empty() && file.path != path) places_.erase(file.path);
  record.path = path;
  file = std::move(record);
  places_.insert(path);
}

// Searches every record linearly, which costs time in proportion to the number of records held.
std::optional<std::string> HeldFiles::holderOf(const std::string& path) const {
  for (const auto& [key, file] : files_) {
    if (file.path == path) return key;
  }
  return std::nullopt;
}

HeldFiles::Examined HeldFiles::examine(const std::string& dest, const HeldFile& file, Look look) {
  const std::string where = dest + "/" + file.path;
  const std::optional<Stamp> now = stampOf(where);
  if (!now) return {CopyState::kMissing, std::nullopt};
  // A different size proves a change without reading the file.
  if (now->size != file.size) return {CopyState::kChanged, std::nullopt};
  // With kStamp, an unchanged stamp is trusted and the file is not read; any other look, or a
  // changed stamp, leads to hashing.
  if (look == Look::kStamp && file.stamp == now) return {CopyState::kIntact, now};
  const std::optional<std::string> hash = hashFile(where);
  // A file that vanished, or was replaced by a link, between the stat and the open is reported as
  // missing.
  if (!hash) return {CopyState::kMissing, std::nullopt};
  if (*hash != file.sha256) return {CopyState::kChanged, std::nullopt};
  // Stamped before the read: a change while it was read leaves a stamp
  // that differs next time, and the file is read again then.
  return {CopyState::kIntact, now};
}

// files_.at throws for an unknown key. renewals_ counts the stamps refreshed since the record was
// loaded.
CopyState HeldFiles::check(const std::string& key, Look look) {
  HeldFile& file = files_.at(key);
  const Examined found = examine(dest_, file, look);
  if (found.state == CopyState::kIntact && file.stamp != found.stamp) {
    file.stamp = found.stamp;
    ++renewals_;
  }
  return found.state;
}

void HeldFiles::save() const {
  // Written out directly rather than through a document: a record of
  // 100,000 files is written in a fraction of the time. One file a line.
  std::string text = "{\"deviceId\": " + quoted(deviceId_) + ",\n \"files\": {";
  bool first = true;
  for (const auto& [key, file] : files_) {
    text += first ? "\n  " : ",\n  ";
    first = false;
    text += quoted(key);
    text += ": {\"path\": ";
    text += quoted(file.path);
    text += ", \"modified\": ";
    text += quoted(file.modified);
    text += ", \"sha256\": ";
    text += quoted(file.sha256);
    text += ", \"size\": ";
    text += std::to_string(file.size);
    // The stamp is written last in each line, in the form RecordReader expects for it.
    text += file.verified ? ", \"verified\": true, \"stamp\": " : ", \"verified\": false, \"stamp\": ";
    text += stampText(file.stamp);
    text += "}";
  }
  text += "\n },\n \"freed\": [";
  first = true;
  for (const std::string& id : freed_) {
    text += first ? "" : ", ";
    first = false;
    text += quoted(id);
  }
  text += "]\n}\n";
  // The record's folder only, never DEST: a DEST that went away (its disk
  // unplugged) is not made again in its empty place.
  if ((::mkdir(stateFolder().c_str(), 0700) != 0 && errno != EEXIST) ||
      !AtomicFile::write(stateFolder() + "/held.json", text, 0600)) {
    throw std::runtime_error("Cannot write " + stateFolder() + "/held.json: " + errnoText(errno) + ".");
  }
}

std::string HeldFiles::partialPath(const std::string& key) const {
  // The name is the first 32 hex digits of the SHA-256 of the key, so any key maps to a plain file
  // name and stays the same across runs.
  return stateFolder() + "/partial/" + Bytes::hex(Crypto::sha256(key)).substr(0, 32) + ".part";
}

}  // namespace lumenvale::laptop
