// A laptop's request to delete assets it holds. Nothing is deleted on the
// laptop's word alone: every asset must be named with all of its files, each
// file's SHA-256 must match what the device computes now, as many other
// paired laptops as the owner asks for must hold its current version too,
// and then the owner is asked (the `trash` callback) and only a yes deletes.
// One delete is served at a time for all laptops together: another laptop's
// waits its turn while files are checked (at most kTurnWait), and is refused
// while the owner is being asked. A preview of one (what would be asked,
// what kept and why) asks nobody and waits for no one. The check reads only
// files the library really holds (see worthReading) and stops when the
// laptop that asked hangs up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/asset.h"
#include "library/library.h"
#include "safety/copies.h"
#include "util/mutex.h"

namespace lumenvale {

// One file a laptop asks to delete, with the SHA-256 of the copy it holds.
struct DeleteItem {
  std::string id;
  std::string rid;
  std::string sha256;  // 64 lower-case hex digits
  bool operator==(const DeleteItem&) const = default;
};

// What a delete did: the assets moved out of the library, and those kept,
// each with a reason code.
struct DeleteOutcome {
  std::vector<std::string> deleted;
  std::vector<std::pair<std::string, std::string>> kept;  // (id, reason)
  bool operator==(const DeleteOutcome&) const = default;
};

// What a delete would do now, asking nobody: the assets the owner would be
// asked about, and those that would be kept, each with a reason code.
struct DeletePreview {
  std::vector<std::string> wouldDelete;
  std::vector<std::pair<std::string, std::string>> kept;  // (id, reason)
  int copies = Copies::kDefault;                          // the laptops each asset must be on
  bool operator==(const DeletePreview&) const = default;
};

// A delete that deleted nothing as a whole, and why; the API tells the
// laptop in its own words.
class DeleteRefused : public std::exception {
 public:
  enum class Reason {
    busy,        // another delete is before it: put to the owner, or checked past the wait
    noOneToAsk,  // no screen and no terminal to ask on
    cancelled,   // the owner said no, did not answer, or a photo changed
  };
  explicit DeleteRefused(Reason reason) : reason(reason) {}
  const char* what() const noexcept override;
  Reason reason;
};

// Deleter carries out delete requests for the API, which has checked that
// deleting is on and read the items.
class Deleter {
 public:
  static constexpr std::size_t kMaxItems = 500;

  virtual ~Deleter() = default;
  // deleteAssets checks and deletes what 1 to kMaxItems `items` sent by the
  // paired laptop `laptop` (its id) name and says what came of each asset,
  // or throws DeleteRefused. `stillWanted` turns false once the laptop has
  // hung up.
  virtual DeleteOutcome deleteAssets(const std::string& laptop, const std::vector<DeleteItem>& items,
                                     const std::function<bool()>& stillWanted) = 0;
  // preview checks `items` as deleteAssets would and says what it would
  // ask and keep, deleting nothing and asking nobody.
  virtual DeletePreview preview(const std::string& laptop, const std::vector<DeleteItem>& items) = 0;
};

class DeleteHandler : public Deleter {
 public:
  using Item = DeleteItem;
  using Outcome = DeleteOutcome;

  struct Decision {
    std::vector<std::string> toTrash;                       // in order of first appearance
    std::vector<std::pair<std::string, std::string>> kept;  // (id, reason), same order
    bool operator==(const Decision&) const = default;
  };

  // What checking one file found: its current SHA-256 in lower-case hex,
  // or nothing, with the reason code its asset is then kept for.
  struct FileHash {
    // Implicit, so that a lookup may give a hash or nothing; nothing is a
    // file that cannot be read now.
    FileHash(std::optional<std::string> hex) : sha256(std::move(hex)) {}
    FileHash(std::nullopt_t, std::string why) : unread(std::move(why)) {}
    std::optional<std::string> sha256;
    std::string unread = "hash_mismatch";
  };

  using AssetLookup = std::function<std::optional<Asset>(const std::string& id)>;
  using HashLookup = std::function<FileHash(const std::string& id, const std::string& rid)>;
  // EnoughCopies says whether enough other laptops hold an asset's current
  // version for the asking laptop's copy to free it.
  using EnoughCopies = std::function<bool(const Asset& asset)>;

  // What the owner asks of copies, as it stands for one request: how many
  // laptops must hold an asset, and how many paired laptops besides the
  // asking one hold a given asset's current version.
  struct CopiesRule {
    int wanted = Copies::kDefault;
    std::function<std::size_t(const Asset& asset)> elsewhere;
  };
  // CopiesLookup reads the rule for a request from the laptop with this id;
  // it is read once per request, and again after the owner's yes.
  using CopiesLookup = std::function<CopiesRule(const std::string& laptop)>;

  // A file is read whole for the check only when it is what a photo or
  // video can be: at most kMaxCheckedBytes (an hour of 8K raw video is a
  // few hundred GB), and, beyond kSparseFloorBytes, with at least one byte
  // in kSparseRatio of its size kept on its disk. A sparse file of 4 TiB
  // costs a few kilobytes to make and an hour to read as zeros; it is kept
  // as "unverifiable" instead, with the delete lock free at once.
  static constexpr std::int64_t kMaxCheckedBytes = std::int64_t{1} << 40;
  static constexpr std::int64_t kSparseFloorBytes = std::int64_t{64} << 20;
  static constexpr std::int64_t kSparseRatio = 8;

  // How long another laptop's delete waits for the one being checked.
  static constexpr std::chrono::milliseconds kTurnWait{30'000};

  // What the owner is asked: the assets, and what they amount to.
  struct Question {
    std::vector<std::string> ids;
    std::int64_t photos = 0;  // photos and Live Photos
    std::int64_t videos = 0;
    std::int64_t bytes = 0;  // every file that would go
    std::string firstDay;    // the span of capture days, "yyyy-MM-dd"
    std::string lastDay;
    bool operator==(const Question&) const = default;
  };

  // Trash asks the owner about the question's assets and deletes them on a
  // yes; nothing when none was deleted because the owner said no or did not
  // answer in time, or the laptop hung up (`stillWanted` turned false while
  // waiting; it is asked every few hundred milliseconds). After the yes and
  // before deleting it calls `stillAsVerified`, which checks every file
  // again and is false when any asset changed while the owner was deciding
  // (a file rewritten, added or removed); nothing may be deleted then. A yes
  // counts once given: what the deletion then moves is reported, however
  // long the check and the deletion take, to a laptop still there to hear.
  using Trash =
      std::function<std::optional<Outcome>(const Question& question, const std::function<bool()>& stillAsVerified,
                                           const std::function<bool()>& stillWanted)>;

  // AnyoneToAsk says whether someone can answer on the device now: false
  // for a device run as a service, with no screen and no terminal.
  using AnyoneToAsk = std::function<bool()>;

  // The library must outlive the handler. Without `anyoneToAsk`, someone
  // always can; without `copies`, one laptop's copy is enough. `turnWait`
  // is kTurnWait but in tests.
  DeleteHandler(const Library& library, Trash trash, AnyoneToAsk anyoneToAsk = nullptr, CopiesLookup copies = nullptr,
                std::chrono::milliseconds turnWait = kTurnWait);

  // decide checks each asset named by `items`, grouped by id in order of
  // first appearance (a later sha256 for the same id and rid wins): gone
  // ("not_found"), files named differ from the asset's ("incomplete"), too
  // few other laptops hold it ("needs_more_copies"; without `enough`, any
  // number is enough), or a file's current hash is unknown or differs
  // ("hash_mismatch", or the reason the lookup gives for a file it did not
  // read); the others are to be trashed. An asset short of copies is not
  // hashed: it could not go whatever its bytes.
  static Decision decide(const std::vector<Item>& items, const AssetLookup& asset, const HashLookup& hash,
                         const EnoughCopies& enough = nullptr);

  // hashOf streams the resource's whole content through one SHA-256 and
  // returns it in lower-case hex, or nothing when it cannot be read; the
  // bytes read are added to `size` when given.
  std::optional<std::string> hashOf(const std::string& id, const std::string& rid, std::int64_t* size = nullptr) const;

  // worthReading says whether a file of this extent is read whole for the
  // check (see kMaxCheckedBytes).
  static bool worthReading(const FileExtent& extent);

  // deleteAssets calls `stillWanted` from any thread, between files and
  // between the pieces of one, while it waits its turn and while the owner
  // is asked.
  Outcome deleteAssets(const std::string& laptop, const std::vector<Item>& items,
                       const std::function<bool()>& stillWanted) override;
  DeletePreview preview(const std::string& laptop, const std::vector<Item>& items) override;

 private:
  // enoughCopies reads the copies rule for a request of `laptop`: nothing
  // when one laptop's copy is enough, so that no mark is looked up.
  EnoughCopies enoughCopies(const std::string& laptop, int* wanted = nullptr) const;

  // The one delete served: its files being checked, or its question put to
  // the owner (and, after a yes, its deletion).
  enum class Phase { idle, checking, asking };

  // How often a waiting request looks at its laptop's connection.
  static constexpr std::chrono::milliseconds kPeerCheck{200};

  // takeTurn makes this request the one served, waiting while another's
  // files are checked; throws DeleteRefused (busy, or cancelled when the
  // laptop hangs up meanwhile).
  void takeTurn(const std::function<bool()>& stillWanted) EXCLUDES(mutex_);
  void setPhase(Phase phase) EXCLUDES(mutex_);

  // check hashes one resource as hashOf does, unless it is not worth
  // reading whole ("unverifiable"). A `stillWanted` that turns false ends
  // it by throwing Withdrawn.
  FileHash check(const std::string& id, const std::string& rid, std::int64_t* size,
                 const std::function<bool()>& stillWanted) const;
  static std::optional<std::string> hash(Opened& opened, std::int64_t* size, const std::function<bool()>& stillWanted);

  const Library& library_;
  Trash trash_;
  AnyoneToAsk anyoneToAsk_;
  CopiesLookup copies_;
  const std::chrono::milliseconds turnWait_;
  Mutex mutex_;
  std::condition_variable turn_;  // the phase went back to idle
  Phase phase_ GUARDED_BY(mutex_) = Phase::idle;
};

}  // namespace lumenvale
