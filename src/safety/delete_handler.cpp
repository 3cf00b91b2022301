#include "safety/delete_handler.h"

#include <algorithm>
#include <map>
#include <set>

#include "util/bytes.h"
#include "util/crypto.h"

namespace lumenvale {
namespace {

// Ends a check whose laptop hung up: nobody is left to learn what it finds.
struct Withdrawn {};

}  // namespace

const char* DeleteRefused::what() const noexcept {
  switch (reason) {
    case Reason::busy:
      return "another delete is waiting for an answer";
    case Reason::noOneToAsk:
      return "no one can answer on the device";
    case Reason::cancelled:
      return "the delete was cancelled";
  }
  return "the delete was refused";
}

DeleteHandler::DeleteHandler(const Library& library, Trash trash, AnyoneToAsk anyoneToAsk, CopiesLookup copies,
                             std::chrono::milliseconds turnWait)
    : library_(library),
      trash_(std::move(trash)),
      anyoneToAsk_(std::move(anyoneToAsk)),
      copies_(std::move(copies)),
      turnWait_(turnWait) {}

DeleteHandler::EnoughCopies DeleteHandler::enoughCopies(const std::string& laptop, int* wanted) const {
  const CopiesRule rule = copies_ ? copies_(laptop) : CopiesRule{};
  if (wanted) *wanted = rule.wanted;
  if (rule.wanted <= Copies::kFewest) return nullptr;
  // No way to count the others means none to count on.
  if (!rule.elsewhere) return [](const Asset&) { return false; };
  return [rule](const Asset& asset) { return Copies::freeable(rule.elsewhere(asset), rule.wanted); };
}

DeleteHandler::Decision DeleteHandler::decide(const std::vector<Item>& items, const AssetLookup& asset,
                                              const HashLookup& hash, const EnoughCopies& enough) {
  std::vector<std::string> order;
  std::map<std::string, std::map<std::string, std::string>> sent;  // id -> rid -> sha256
  for (const Item& item : items) {
    auto [at, added] = sent.try_emplace(item.id);
    if (added) order.push_back(item.id);
    at->second[item.rid] = item.sha256;
  }

  Decision decision;
  for (const std::string& id : order) {
    const std::optional<Asset> found = asset(id);
    if (!found) {
      decision.kept.emplace_back(id, "not_found");
      continue;
    }
    const std::map<std::string, std::string>& hashes = sent.at(id);
    std::set<std::string> rids;
    for (const Resource& resource : found->resources) rids.insert(resource.rid);
    const bool sameRids =
        rids.size() == hashes.size() &&
        std::all_of(rids.begin(), rids.end(), [&](const std::string& rid) { return hashes.count(rid) != 0; });
    if (!sameRids) {
      decision.kept.emplace_back(id, "incomplete");
      continue;
    }
    if (enough && !enough(*found)) {
      decision.kept.emplace_back(id, "needs_more_copies");
      continue;
    }
    std::optional<std::string> keptFor;
    for (const Resource& resource : found->resources) {
      const FileHash current = hash(id, resource.rid);
      if (current.sha256 == hashes.at(resource.rid)) continue;
      keptFor = current.sha256 ? "hash_mismatch" : current.unread;
      break;
    }
    if (keptFor) {
      decision.kept.emplace_back(id, *keptFor);
    } else {
      decision.toTrash.push_back(id);
    }
  }
  return decision;
}

bool DeleteHandler::worthReading(const FileExtent& extent) {
  if (extent.size > kMaxCheckedBytes) return false;
  return extent.size <= kSparseFloorBytes || extent.stored >= extent.size / kSparseRatio;
}

std::optional<std::string> DeleteHandler::hash(Opened& opened, std::int64_t* size,
                                               const std::function<bool()>& stillWanted) {
  Crypto::Sha256 digest;
  std::int64_t read = 0;
  try {
    opened.read([&](std::string_view chunk) {
      // Asked at every piece (a poll of the socket, next to hashing 128 KiB):
      // a laptop gone stops the read at once, and the store with it.
      if (stillWanted && !stillWanted()) throw Withdrawn();
      digest.update(chunk);
      read += static_cast<std::int64_t>(chunk.size());
    });
  } catch (const ResourceReadError&) {
    return std::nullopt;
  }
  if (size) *size += read;
  return Bytes::hex(digest.finish());
}

std::optional<std::string> DeleteHandler::hashOf(const std::string& id, const std::string& rid,
                                                 std::int64_t* size) const {
  const std::unique_ptr<Opened> opened = library_.open(id, rid);
  if (!opened) return std::nullopt;
  return hash(*opened, size, nullptr);
}

DeleteHandler::FileHash DeleteHandler::check(const std::string& id, const std::string& rid, std::int64_t* size,
                                             const std::function<bool()>& stillWanted) const {
  if (stillWanted && !stillWanted()) throw Withdrawn();
  const std::unique_ptr<Opened> opened = library_.open(id, rid);
  if (!opened) return std::optional<std::string>();
  // Read whole only when it is what a photo or video can be: its size, and
  // what its disk holds for it, are known without reading a byte.
  const std::optional<FileExtent> extent = opened->extent();
  if (extent && !worthReading(*extent)) return FileHash(std::nullopt, "unverifiable");
  return hash(*opened, size, stillWanted);
}

void DeleteHandler::takeTurn(const std::function<bool()>& stillWanted) {
  const auto until = std::chrono::steady_clock::now() + turnWait_;
  for (;;) {
    {
      MutexLock hold(mutex_);
      if (phase_ == Phase::checking) {
        hold.waitUntil(turn_, std::min(until, std::chrono::steady_clock::now() + kPeerCheck));
      }
      if (phase_ == Phase::idle) {
        phase_ = Phase::checking;
        return;
      }
      // A question on screen may wait two minutes for the owner: the
      // laptop hears at once that another delete is before it.
      if (phase_ == Phase::asking || std::chrono::steady_clock::now() >= until) {
        throw DeleteRefused(DeleteRefused::Reason::busy);
      }
    }
    if (stillWanted && !stillWanted()) throw DeleteRefused(DeleteRefused::Reason::cancelled);
  }
}

void DeleteHandler::setPhase(Phase phase) {
  {
    MutexLock hold(mutex_);
    phase_ = phase;
  }
  if (phase == Phase::idle) turn_.notify_all();
}

DeletePreview DeleteHandler::preview(const std::string& laptop, const std::vector<Item>& items) {
  DeletePreview told;
  const EnoughCopies enough = enoughCopies(laptop, &told.copies);
  const AssetLookup asset = [&](const std::string& id) { return library_.asset(id); };
  const HashLookup hash = [&](const std::string& id, const std::string& rid) {
    return check(id, rid, nullptr, nullptr);
  };
  Decision decision = decide(items, asset, hash, enough);
  told.wouldDelete = std::move(decision.toTrash);
  told.kept = std::move(decision.kept);
  return told;
}

DeleteHandler::Outcome DeleteHandler::deleteAssets(const std::string& laptop, const std::vector<Item>& items,
                                                   const std::function<bool()>& stillWanted) {
  // A question nobody can answer would only be answered no when its time
  // runs out: the laptop is told why at once instead.
  if (anyoneToAsk_ && !anyoneToAsk_()) throw DeleteRefused(DeleteRefused::Reason::noOneToAsk);
  takeTurn(stillWanted);
  // Frees the turn however the request ends: answered, refused, or failed.
  struct Release {
    DeleteHandler& handler;
    ~Release() { handler.setPhase(Phase::idle); }
  } release{*this};

  // The first check also measures what the owner is asked about.
  std::map<std::string, Asset> found;
  std::map<std::string, std::int64_t> bytes;
  const AssetLookup firstAsset = [&](const std::string& id) {
    std::optional<Asset> current = library_.asset(id);
    if (current) found[id] = *current;
    return current;
  };
  // A laptop that hangs up while its files are read can never learn what
  // the check found: the check ends with it, and so does its hold on the
  // delete lock.
  const HashLookup firstHash = [&](const std::string& id, const std::string& rid) {
    return check(id, rid, &bytes[id], stillWanted);
  };
  Decision decision;
  try {
    decision = decide(items, firstAsset, firstHash, enoughCopies(laptop));
  } catch (const Withdrawn&) {
    throw DeleteRefused(DeleteRefused::Reason::cancelled);
  }

  Outcome answer{{}, decision.kept};
  if (!decision.toTrash.empty()) {
    Question question;
    question.ids = decision.toTrash;
    for (const std::string& id : decision.toTrash) {
      const Asset& asset = found.at(id);
      ++(asset.kind == "video" ? question.videos : question.photos);
      question.bytes += bytes[id];
      const std::string day = asset.created.substr(0, 10);
      if (question.firstDay.empty() || day < question.firstDay) question.firstDay = day;
      if (question.lastDay.empty() || day > question.lastDay) question.lastDay = day;
    }
    // The owner may take up to two minutes to answer. A photo edited or
    // rewritten in that time holds bytes the laptop never checked, and a
    // laptop forgotten meanwhile no longer holds a copy that counts, so the
    // files and the copies are checked once more after the yes, right
    // before deleting.
    const AssetLookup asset = [&](const std::string& id) { return library_.asset(id); };
    const HashLookup hash = [&](const std::string& id, const std::string& rid) {
      return check(id, rid, nullptr, nullptr);
    };
    const auto stillAsVerified = [&] {
      std::vector<Item> qualified;
      for (const Item& item : items) {
        if (std::find(decision.toTrash.begin(), decision.toTrash.end(), item.id) != decision.toTrash.end()) {
          qualified.push_back(item);
        }
      }
      return decide(qualified, asset, hash, enoughCopies(laptop)).toTrash == decision.toTrash;
    };
    // Laptops that ask from here on are told at once that the owner is
    // deciding about another delete.
    setPhase(Phase::asking);
    // A laptop that hung up can no longer learn what was deleted: its
    // question is withdrawn.
    const std::optional<Outcome> outcome = trash_ ? trash_(question, stillAsVerified, stillWanted) : std::nullopt;
    if (!outcome && anyoneToAsk_ && !anyoneToAsk_()) throw DeleteRefused(DeleteRefused::Reason::noOneToAsk);
    if (!outcome) throw DeleteRefused(DeleteRefused::Reason::cancelled);
    answer.deleted = outcome->deleted;
    answer.kept.insert(answer.kept.end(), outcome->kept.begin(), outcome->kept.end());
  }
  return answer;
}

}  // namespace lumenvale
