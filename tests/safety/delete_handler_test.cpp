// Tests of the verified delete: deciding asset by asset, and the handler
// over an in-memory photo store with a fake owner who answers yes, no, or
// edits a photo while deciding. What the laptop sends and hears is the
// API's (tests/api/safe_delete_test.cpp).
#include "safety/delete_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <thread>
#include <variant>

#include "library/photo_library.h"
#include "support/memory_photo_store.h"
#include "util/bytes.h"
#include "util/crypto.h"

namespace lumenvale {
namespace {

using namespace std::chrono_literals;
using testing::MemoryPhotoStore;
using Item = DeleteHandler::Item;
using Outcome = DeleteHandler::Outcome;
using Reason = DeleteRefused::Reason;
using Kept = std::vector<std::pair<std::string, std::string>>;
using Result = std::variant<Outcome, Reason>;

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

std::string sha(const std::string& data) { return Bytes::hex(Crypto::sha256(data)); }

TEST(DeleteDecide, KeepsWhatCannotBeVerifiedAndSaysWhy) {
  // Asset "live" has a photo and a video; "still" only a photo; "gone" is
  // not on the device. Current hashes: photo a, video b; "still" photo a.
  const auto asset = [](const std::string& id) -> std::optional<Asset> {
    Asset found;
    found.id = id;
    if (id == "live")
      found.resources = {{"photo", "", "", {}}, {"video", "", "", {}}};
    else if (id == "still" || id == "other")
      found.resources = {{"photo", "", "", {}}};
    else if (id == "unreadable")
      found.resources = {{"photo", "", "", {}}};
    else
      return std::nullopt;
    return found;
  };
  int hashed = 0;
  const auto hash = [&](const std::string& id, const std::string& rid) -> std::optional<std::string> {
    ++hashed;
    if (id == "unreadable") return std::nullopt;
    return rid == "video" ? kHashB : kHashA;
  };
  struct Case {
    const char* label;
    std::vector<Item> items;
    std::vector<std::string> toTrash;
    Kept kept;
  };
  const std::vector<Case> cases = {
      {"every file matches", {{"live", "photo", kHashA}, {"live", "video", kHashB}}, {"live"}, {}},
      {"a file left out", {{"live", "photo", kHashA}}, {}, {{"live", "incomplete"}}},
      {"a file the asset does not have",
       {{"still", "photo", kHashA}, {"still", "video", kHashB}},
       {},
       {{"still", "incomplete"}}},
      {"one file differs", {{"live", "photo", kHashA}, {"live", "video", kHashA}}, {}, {{"live", "hash_mismatch"}}},
      {"a file that cannot be read", {{"unreadable", "photo", kHashA}}, {}, {{"unreadable", "hash_mismatch"}}},
      {"not on the device", {{"gone", "photo", kHashA}}, {}, {{"gone", "not_found"}}},
      {"the later hash of a repeated file wins",
       {{"still", "photo", kHashB}, {"other", "photo", kHashA}, {"still", "photo", kHashA}},
       {"still", "other"},
       {}},
      {"and may spoil an earlier good one",
       {{"still", "photo", kHashA}, {"still", "photo", kHashB}},
       {},
       {{"still", "hash_mismatch"}}},
      {"order of first appearance in both lists",
       {{"gone", "photo", kHashA},
        {"other", "photo", kHashA},
        {"live", "photo", kHashA},
        {"still", "photo", kHashA},
        {"gone", "photo", kHashB},
        {"live", "video", kHashA}},
       {"other", "still"},
       {{"gone", "not_found"}, {"live", "hash_mismatch"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DeleteHandler::Decision decision = DeleteHandler::decide(c.items, asset, hash);
    EXPECT_EQ(decision.toTrash, c.toTrash);
    EXPECT_EQ(decision.kept, c.kept);
  }
  // Checking an asset stops at its first mismatch.
  hashed = 0;
  DeleteHandler::decide({{"live", "photo", kHashB}, {"live", "video", kHashB}}, asset, hash);
  EXPECT_EQ(hashed, 1);

  // Only "still" is held by enough other laptops. What is short of copies
  // is kept for that, after what it lacks on the device itself, and is
  // never hashed: it could not go whatever its bytes.
  const DeleteHandler::EnoughCopies enough = [](const Asset& found) { return found.id == "still"; };
  const std::vector<Case> copies = {
      {"held elsewhere", {{"still", "photo", kHashA}}, {"still"}, {}},
      {"short of copies", {{"other", "photo", kHashA}}, {}, {{"other", "needs_more_copies"}}},
      {"short of copies, whatever its bytes", {{"other", "photo", kHashB}}, {}, {{"other", "needs_more_copies"}}},
      {"held elsewhere, but its bytes differ", {{"still", "photo", kHashB}}, {}, {{"still", "hash_mismatch"}}},
      {"a file left out comes first", {{"live", "photo", kHashA}}, {}, {{"live", "incomplete"}}},
      {"not on the device comes first", {{"gone", "photo", kHashA}}, {}, {{"gone", "not_found"}}},
  };
  for (const Case& c : copies) {
    SCOPED_TRACE(c.label);
    hashed = 0;
    const DeleteHandler::Decision decision = DeleteHandler::decide(c.items, asset, hash, enough);
    EXPECT_EQ(decision.toTrash, c.toTrash);
    EXPECT_EQ(decision.kept, c.kept);
    if (!c.kept.empty() && c.kept.front().second == "needs_more_copies") EXPECT_EQ(hashed, 0);
  }
}

// The handler over a store of three photos, with an owner whose answer
// each test sets.
// QuestionHeld keeps the owner's next question on screen (through the
// fixture's hook) until release(); shown() waits until it is there.
class QuestionHeld {
 public:
  explicit QuestionHeld(std::function<void()>& duringAsk) {
    duringAsk = [this] {
      asking_.set_value();
      answer_.wait();
    };
  }
  void shown() { asking_.get_future().wait(); }
  void release() { answered_.set_value(); }

 private:
  std::promise<void> asking_;
  std::promise<void> answered_;
  std::shared_future<void> answer_ = answered_.get_future().share();
};

class DeleteHandlerTest : public ::testing::Test {
 protected:
  // How long a request waits for another's check, shortened for tests.
  static constexpr std::chrono::milliseconds kTurnWait{2500};

  DeleteHandlerTest()
      : library_(store_, nullptr, [] { return std::string("UTC"); }),
        handler_(
            library_,
            [this](const DeleteHandler::Question& question, const std::function<bool()>& unchanged,
                   const std::function<bool()>& wanted) -> std::optional<DeleteHandler::Outcome> {
              asked_.push_back(question.ids);
              questions_.push_back(question);
              if (duringAsk_) duringAsk_();
              if (!answer_ || !wanted() || !unchanged()) return std::nullopt;
              // The platform deletes all but what it is told to keep.
              DeleteHandler::Outcome outcome;
              for (const std::string& asked : question.ids) {
                if (platformKeeps_.count(asked) != 0) {
                  outcome.kept.emplace_back(asked, platformKeeps_.at(asked));
                } else {
                  outcome.deleted.push_back(asked);
                }
              }
              return outcome;
            },
            [this] { return anyoneToAsk_; },
            [this](const std::string& laptop) {
              DeleteHandler::CopiesRule rule;
              rule.wanted = wanted_;
              rule.elsewhere = [this, laptop](const Asset& asset) {
                const auto found = elsewhere_.find(asset.id);
                if (found == elsewhere_.end()) return std::size_t{0};
                // The asker's own mark is never counted: its copy is the
                // one the hashes check.
                return static_cast<std::size_t>(
                    std::count_if(found->second.begin(), found->second.end(),
                                  [&laptop](const std::string& holder) { return holder != laptop; }));
              };
              return rule;
            },
            kTurnWait) {
    for (const char* local : {"P1", "P2", "P3"}) add(local);
  }

  void add(const std::string& local) { store_.add(MemoryPhotoStore::photo(local, 1000, "pixels of " + local)); }

  static std::string id(const std::string& local) { return PhotoLibrary::wireId(local); }

  // request names each photo's one file with the hash of what it holds.
  static std::vector<Item> request(const std::vector<std::string>& locals) {
    std::vector<Item> items;
    for (const std::string& local : locals) items.push_back({id(local), "photo", sha("pixels of " + local)});
    return items;
  }

  // send returns what the handler did for laptop "desk", or why it refused.
  Result send(const std::vector<Item>& items, bool laptopThere = true) {
    try {
      return handler_.deleteAssets("desk", items, [laptopThere] { return laptopThere; });
    } catch (const DeleteRefused& refused) {
      return refused.reason;
    }
  }

  MemoryPhotoStore store_;
  PhotoLibrary library_;
  bool answer_ = true;
  bool anyoneToAsk_ = true;
  std::function<void()> duringAsk_;
  std::vector<std::vector<std::string>> asked_;
  std::vector<DeleteHandler::Question> questions_;
  std::map<std::string, std::string> platformKeeps_;           // id -> reason
  int wanted_ = 1;                                             // copies the owner asks for
  std::map<std::string, std::vector<std::string>> elsewhere_;  // id -> laptops whose marks hold it
  DeleteHandler handler_;
};

TEST(DeleteCheck, ReadsWholeOnlyWhatAPhotoOrVideoCanBe) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20, kGiB = kMiB << 10, kTiB = kGiB << 10;
  struct Case {
    const char* label;
    FileExtent extent;
    bool read;
  };
  // clang-format off
  const Case cases[] = {
      {"a photo", {5 * kMiB, 5 * kMiB + 4096}, true},
      {"an empty file", {0, 0}, true},
      {"sparse but small enough to read at once", {DeleteHandler::kSparseFloorBytes, 0}, true},
      {"sparse, one byte past that", {DeleteHandler::kSparseFloorBytes + 1, 0}, false},
      {"half of it kept by a compressing file system", {kGiB, kGiB / 2}, true},
      {"one byte in eight kept", {8 * kGiB, kGiB}, true},
      {"less than one in eight kept", {8 * kGiB, kGiB - 1}, false},
      {"4 TiB made by truncate", {4 * kTiB, 0}, false},
      {"the largest file read", {DeleteHandler::kMaxCheckedBytes, DeleteHandler::kMaxCheckedBytes}, true},
      {"one byte larger, every byte kept", {DeleteHandler::kMaxCheckedBytes + 1, DeleteHandler::kMaxCheckedBytes + 4096}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DeleteHandler::worthReading(c.extent), c.read);
  }
}

TEST_F(DeleteHandlerTest, HashesStreamTheWholeFile) {
  EXPECT_EQ(handler_.hashOf(id("P1"), "photo"), sha("pixels of P1"));
  store_.setPieceBytes(3);
  EXPECT_EQ(handler_.hashOf(id("P2"), "photo"), sha("pixels of P2"));
  EXPECT_EQ(handler_.hashOf(id("P2"), "video"), std::nullopt);
  EXPECT_EQ(handler_.hashOf(id("nobody"), "photo"), std::nullopt);
}

TEST_F(DeleteHandlerTest, AYesDeletesWhatQualifiedAndReportsTheRest) {
  std::vector<Item> items = request({"P1", "P2"});
  items.push_back({id("P3"), "photo", kHashA});  // not what P3 holds
  items.push_back({id("P9"), "photo", kHashA});
  EXPECT_EQ(send(items), Result(Outcome{{id("P1"), id("P2")}, {{id("P3"), "hash_mismatch"}, {id("P9"), "not_found"}}}));
  EXPECT_EQ(asked_, (std::vector<std::vector<std::string>>{{id("P1"), id("P2")}}));
}

TEST_F(DeleteHandlerTest, TheAnswerSaysWhatWasReallyDeletedAndWhatTheDeviceKept) {
  platformKeeps_[id("P2")] = "no_trash";
  std::vector<Item> items = request({"P1", "P2"});
  items.push_back({id("P9"), "photo", kHashA});
  EXPECT_EQ(send(items), Result(Outcome{{id("P1")}, {{id("P9"), "not_found"}, {id("P2"), "no_trash"}}}));
  // The owner is asked with what the two photos amount to.
  ASSERT_EQ(questions_.size(), 1u);
  const DeleteHandler::Question& asked = questions_.front();
  EXPECT_EQ(asked.ids, (std::vector<std::string>{id("P1"), id("P2")}));
  EXPECT_EQ(asked.photos, 2);
  EXPECT_EQ(asked.videos, 0);
  EXPECT_EQ(asked.bytes, static_cast<std::int64_t>(std::string("pixels of P1").size() * 2));
  EXPECT_EQ(asked.firstDay.size(), 10u);
  EXPECT_LE(asked.firstDay, asked.lastDay);
}

TEST_F(DeleteHandlerTest, ALaptopThatHungUpDeletesNothing) {
  // Gone before its files were read: nobody is asked.
  EXPECT_EQ(send(request({"P1"}), false), Result(Reason::cancelled));
  EXPECT_TRUE(asked_.empty());
  // Gone while the owner was asked: the owner's answer deletes nothing.
  std::atomic<bool> there = true;
  duringAsk_ = [&] { there = false; };
  try {
    handler_.deleteAssets("desk", request({"P1"}), [&] { return there.load(); });
    ADD_FAILURE() << "answered a laptop that hung up";
  } catch (const DeleteRefused& refused) {
    EXPECT_EQ(refused.reason, Reason::cancelled);
  }
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(library_.count(), std::optional<std::int64_t>(3));
}

// With nobody to answer (a service without a terminal) the laptop hears why
// at once, whether that was so before it asked or became so while it
// waited; nothing is asked or deleted.
TEST_F(DeleteHandlerTest, NobodyToAnswerIsSaidAtOnce) {
  anyoneToAsk_ = false;
  EXPECT_EQ(send(request({"P1"})), Result(Reason::noOneToAsk));
  EXPECT_TRUE(asked_.empty());
  anyoneToAsk_ = true;
  answer_ = false;
  duringAsk_ = [this] { anyoneToAsk_ = false; };
  EXPECT_EQ(send(request({"P1"})), Result(Reason::noOneToAsk));
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(library_.count(), std::optional<std::int64_t>(3));
}

TEST_F(DeleteHandlerTest, NothingQualifyingAsksNobody) {
  EXPECT_EQ(send({{id("P1"), "photo", kHashA}}), Result(Outcome{{}, {{id("P1"), "hash_mismatch"}}}));
  EXPECT_TRUE(asked_.empty());
}

TEST_F(DeleteHandlerTest, ANoCancelsAndTheNextRequestIsServed) {
  answer_ = false;
  EXPECT_EQ(send(request({"P1"})), Result(Reason::cancelled));
  answer_ = true;
  EXPECT_EQ(send(request({"P1"})), Result(Outcome{{id("P1")}, {}}));
  EXPECT_EQ(send(request({"P2"})), Result(Outcome{{id("P2")}, {}}));
}

TEST_F(DeleteHandlerTest, APhotoChangedWhileTheOwnerDecidesIsNotDeleted) {
  // Rewritten in place: same name, same dates, other bytes.
  duringAsk_ = [this] {
    MemoryPhotoStore::StoredFile rewritten;
    rewritten.file = {ResourceType::photo, "IMG_P1.JPG", "public.jpeg", "P1"};
    rewritten.data = "retouched pixels";
    store_.replaceFiles("P1", {rewritten});
  };
  EXPECT_EQ(send(request({"P1", "P2"})), Result(Reason::cancelled));
  // A file added to the asset meanwhile counts as a change too.
  duringAsk_ = [this] {
    MemoryPhotoStore::StoredFile edit;
    edit.file = {ResourceType::fullSizePhoto, "IMG_E2.JPG", "public.jpeg", "E2"};
    store_.addFile("P2", edit);
  };
  EXPECT_EQ(send(request({"P2"})), Result(Reason::cancelled));
  EXPECT_EQ(library_.count(), std::optional<std::int64_t>(3));
}

// With two copies asked for, an asset goes only when another laptop holds
// it besides the one asking; the owner is asked about those alone, and a
// laptop forgotten while the owner decides takes its copy with it.
TEST_F(DeleteHandlerTest, AssetsShortOfCopiesAreKeptAndNotAsked) {
  wanted_ = 2;
  elsewhere_[id("P1")] = {"attic"};
  elsewhere_[id("P2")] = {"desk"};  // only the asker's own mark
  std::vector<Item> items = request({"P1", "P2", "P3"});
  EXPECT_EQ(send(items),
            Result(Outcome{{id("P1")}, {{id("P2"), "needs_more_copies"}, {id("P3"), "needs_more_copies"}}}));
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_.front().ids, std::vector<std::string>{id("P1")});
  EXPECT_EQ(questions_.front().photos, 1);
  EXPECT_EQ(questions_.front().bytes, static_cast<std::int64_t>(std::string("pixels of P1").size()));

  // Nothing with its copies: nobody is asked.
  EXPECT_EQ(send(request({"P2"})), Result(Outcome{{}, {{id("P2"), "needs_more_copies"}}}));
  EXPECT_EQ(questions_.size(), 1u);

  // The other laptop is forgotten while the owner decides: nothing goes.
  elsewhere_[id("P2")] = {"desk", "attic"};
  duringAsk_ = [this] { elsewhere_.erase(id("P2")); };
  EXPECT_EQ(send(request({"P2"})), Result(Reason::cancelled));
  EXPECT_EQ(questions_.back().ids, std::vector<std::string>{id("P2")});

  // One copy asked for again: the asker's own is enough.
  wanted_ = 1;
  duringAsk_ = nullptr;
  EXPECT_EQ(send(request({"P2"})), Result(Outcome{{id("P2")}, {}}));
}

// A preview says what a delete would ask and keep, and why, but asks
// nobody, deletes nothing and waits for no other delete.
TEST_F(DeleteHandlerTest, APreviewAsksNobody) {
  wanted_ = 2;
  elsewhere_[id("P1")] = {"attic"};
  std::vector<Item> items = request({"P1", "P2"});
  items.push_back({id("P3"), "photo", kHashA});
  items.push_back({id("P9"), "photo", kHashA});
  const DeletePreview expected{
      {id("P1")}, {{id("P2"), "needs_more_copies"}, {id("P3"), "needs_more_copies"}, {id("P9"), "not_found"}}, 2};
  EXPECT_EQ(handler_.preview("desk", items), expected);
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(library_.count(), std::optional<std::int64_t>(3));

  // While a delete waits for the owner, a preview is answered at once.
  QuestionHeld held(duringAsk_);
  std::future<Result> waiting = std::async(std::launch::async, [&] { return send(request({"P1"})); });
  held.shown();
  EXPECT_EQ(handler_.preview("desk", items), expected);
  held.release();
  EXPECT_EQ(waiting.get(), Result(Outcome{{id("P1")}, {}}));
}

// A file whose size is far beyond what its disk holds (a sparse 4 TiB
// video) is not read at all: its asset is kept, "unverifiable", the others
// go to the owner, and the next laptop is served at once.
TEST_F(DeleteHandlerTest, AFileNotWorthReadingIsKeptUnread) {
  MemoryPhotoStore::StoredAsset video = MemoryPhotoStore::photo("V1", 1000, "zeros, as far as anyone reads");
  video.record.mediaType = PhotoStore::kVideo;
  video.files[0].file = {ResourceType::video, "VID_0002.MOV", "com.apple.quicktime-movie", "V1"};
  video.files[0].extent = FileExtent{std::int64_t{4} << 40, 16384};
  store_.add(video);
  std::vector<Item> items = request({"P1"});
  items.push_back({id("V1"), "video", sha("zeros, as far as anyone reads")});
  EXPECT_EQ(send(items), Result(Outcome{{id("P1")}, {{id("V1"), "unverifiable"}}}));
  EXPECT_EQ(asked_, (std::vector<std::vector<std::string>>{{id("P1")}}));
  EXPECT_EQ(store_.requests().size(), 2u);  // P1, read before and after the yes; never V1
  EXPECT_EQ(send(request({"P2"})), Result(Outcome{{id("P2")}, {}}));
}

// The laptop that asked hangs up while its files are read: the reading
// stops at the next piece, nothing is asked, and the lock is free.
TEST_F(DeleteHandlerTest, ACheckStopsWhenItsLaptopHangsUp) {
  store_.setPieceBytes(1);
  store_.pace(true);
  std::atomic<bool> there = true;
  std::future<Result> asked = std::async(std::launch::async, [&] {
    try {
      return Result(handler_.deleteAssets("desk", request({"P1"}), [&] { return there.load(); }));
    } catch (const DeleteRefused& refused) {
      return Result(refused.reason);
    }
  });
  store_.release(3);
  ASSERT_TRUE(store_.waitUntil([](const auto& logs) { return !logs.empty() && logs[0].pieces == 3; }));
  there = false;
  store_.release(1);
  const bool stopped = asked.wait_for(2s) == std::future_status::ready;
  store_.pace(false);  // lets a check that went on come to its end
  EXPECT_TRUE(stopped) << "the check went on without its laptop";
  EXPECT_EQ(asked.get(), Result(Reason::cancelled));
  EXPECT_TRUE(asked_.empty());
  ASSERT_TRUE(store_.waitUntil([](const auto& logs) { return logs[0].completed; }));
  EXPECT_TRUE(store_.requests()[0].cancelled);
  EXPECT_EQ(store_.requests()[0].pieces, 4);
  EXPECT_EQ(send(request({"P2"})), Result(Outcome{{id("P2")}, {}}));
}

// While one laptop's files are read and nothing is on screen, another
// laptop's delete waits its turn rather than being refused; it gives up
// when its own laptop hangs up, and is refused only after kTurnWait.
TEST_F(DeleteHandlerTest, AnotherLaptopWaitsItsTurnWhileFilesAreChecked) {
  store_.setPieceBytes(1);
  store_.pace(true);
  const auto deleting = [this](const std::vector<std::string>& locals, bool laptopThere = true) {
    return std::async(std::launch::async, [=, this] { return send(request(locals), laptopThere); });
  };
  // The first asks about nothing (its copy differs): a question on screen
  // would have the waiting delete refused, whenever it looked.
  std::future<Result> first = std::async(std::launch::async, [this] {
    return send({{id("P1"), "photo", sha("another picture")}});
  });
  ASSERT_TRUE(store_.waitUntil([](const auto& logs) { return !logs.empty(); }));
  std::future<Result> second = deleting({"P2"});
  EXPECT_EQ(second.wait_for(500ms), std::future_status::timeout) << "refused while nothing was on screen";
  store_.pace(false);
  EXPECT_EQ(first.get(), Result(Outcome{{}, {{id("P1"), "hash_mismatch"}}}));
  EXPECT_EQ(second.get(), Result(Outcome{{id("P2")}, {}}));

  store_.pace(true);
  const std::size_t opened = store_.requests().size();
  first = deleting({"P3"});
  ASSERT_TRUE(
      store_.waitUntil([opened](const auto& logs) { return logs.size() == opened + 1 && logs[opened].pieces == 0; }));
  const auto waited = [&](bool laptopThere) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send(request({"P3"}), laptopThere), Result(laptopThere ? Reason::busy : Reason::cancelled));
    return std::chrono::steady_clock::now() - start;
  };
  EXPECT_LT(waited(false), 1s);
  const auto refusedAfter = waited(true);
  EXPECT_GE(refusedAfter, kTurnWait);
  EXPECT_LT(refusedAfter, kTurnWait + 2s);
  store_.pace(false);
  EXPECT_EQ(first.get(), Result(Outcome{{id("P3")}, {}}));
}

TEST_F(DeleteHandlerTest, OneDeleteAtATime) {
  QuestionHeld held(duringAsk_);
  std::future<Result> first = std::async(std::launch::async, [&] { return send(request({"P1"})); });
  held.shown();
  EXPECT_EQ(send(request({"P2"})), Result(Reason::busy));
  held.release();
  EXPECT_EQ(first.get(), Result(Outcome{{id("P1")}, {}}));
  duringAsk_ = nullptr;

  // A refusal, or an owner's answer that throws, still frees the handler.
  answer_ = false;
  EXPECT_EQ(send(request({"P2"})), Result(Reason::cancelled));
  duringAsk_ = [] { throw std::runtime_error("the screen went away"); };
  EXPECT_THROW(send(request({"P2"})), std::runtime_error);
  duringAsk_ = nullptr;
  answer_ = true;
  EXPECT_EQ(send(request({"P3"})), Result(Outcome{{id("P3")}, {}}));
}

}  // namespace
}  // namespace lumenvale
