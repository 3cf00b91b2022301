#include "pairing/identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>

#include "support/certificate_reader.h"
#include "support/faulty_keys.h"
#include "support/memory_keychain.h"
#include "util/bytes.h"
#include "util/crypto.h"

namespace lumenvale {
namespace {

using namespace std::chrono;
using Item = Keychain::Item;

const TimePoint kNow = sys_days(2026y / March / 7) + hours(9) + minutes(5) + seconds(2);

class IdentityTest : public ::testing::Test {
 protected:
  Identity load(TimePoint now = kNow) { return Identity::loadOrCreate(keychain_, keys_, now); }

  // expectFailure runs a start-up that must fail with `description`.
  void expectFailure(const std::string& description) {
    try {
      load();
      ADD_FAILURE() << "the start-up succeeded";
    } catch (const Identity::Failure& failure) {
      EXPECT_EQ(failure.description, description);
      EXPECT_EQ(std::string(failure.what()), description);
    }
  }

  // expectUsable checks that the key the server gets belongs to the certificate.
  void expectUsable(const Identity& identity) {
    EXPECT_EQ(identity.privateKeyPem().rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    KeyResult<Key> key = keys_.loadPrivateKey(identity.privateKeyPem());
    ASSERT_TRUE(key) << key.error();
    EXPECT_TRUE(keys_.certificateMatchesKey(identity.certificate(), key.value()));
    EXPECT_EQ(keychain_.item(Item::certificate), identity.certificate());
  }

  testing::MemoryKeychain keychain_;
  testing::FaultyKeys keys_;
};

TEST_F(IdentityTest, FirstStartMakesTheIdKeyAndCertificate) {
  const Identity identity = load();
  EXPECT_TRUE(std::regex_match(identity.deviceId(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << identity.deviceId();
  EXPECT_EQ(keychain_.item(Item::deviceId), identity.deviceId());
  EXPECT_EQ(keys_.keysMade, 1);
  expectUsable(identity);

  const auto read = testing::readCertificate(identity.certificate());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->commonName, "Lumenvale " + identity.deviceId());
  EXPECT_EQ(read->issuer, read->subject);
  EXPECT_EQ(read->notBefore, system_clock::to_time_t(kNow) - 3600);
  EXPECT_EQ(read->notAfter, system_clock::to_time_t(kNow) + 3650 * 86400);
  // 16 random bytes with the top bit clear need no sign byte: the serial's
  // INTEGER, right after the version, holds at most 16 bytes.
  ASSERT_EQ(Bytes::hex(identity.certificate().substr(8, 6)), "a00302010202");
  EXPECT_LE(static_cast<unsigned char>(identity.certificate()[14]), 16);
  EXPECT_TRUE(read->verifiesWithOwnKey);

  EXPECT_TRUE(std::regex_match(identity.fingerprint(), std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(identity.fingerprint(), Bytes::hex(Crypto::sha256(identity.certificate())));
}

TEST_F(IdentityTest, RestartReusesEverythingWhateverTheDates) {
  const Identity first = load();
  // Long past the certificate's end: laptops pinned these bytes, so they stay.
  const Identity second = load(kNow + days(4000));
  EXPECT_EQ(second.deviceId(), first.deviceId());
  EXPECT_EQ(second.certificate(), first.certificate());
  EXPECT_EQ(second.fingerprint(), first.fingerprint());
  EXPECT_EQ(second.privateKeyPem(), first.privateKeyPem());
  EXPECT_EQ(keys_.keysMade, 1);
  EXPECT_EQ(keychain_.adds(Item::deviceId), 1);
  EXPECT_EQ(keychain_.adds(Item::certificate), 1);
}

TEST_F(IdentityTest, BrokenPairingMakesANewKeyAndCertificateButKeepsTheId) {
  struct Case {
    const char* name;
    std::function<void(testing::MemoryKeychain&, KeyServices&)> breakIt;
  };
  const std::vector<Case> cases = {
      {"certificate lost", [](auto& keychain, auto&) { keychain.lose(Item::certificate); }},
      {"key lost", [](auto& keychain, auto&) { keychain.lose(Item::privateKey); }},
      {"key is not PEM", [](auto& keychain, auto&) { keychain.put(Item::privateKey, "not a key"); }},
      {"certificate is not DER", [](auto& keychain, auto&) { keychain.put(Item::certificate, "\x30\x03junk"); }},
      {"key replaced by another",
       [](auto& keychain, auto& keys) {
         KeyResult<Key> other = keys.makeKey();
         ASSERT_TRUE(other);
         keychain.put(Item::privateKey, keys.privateKeyPem(other.value()).value());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keychain_ = testing::MemoryKeychain();
    const Identity before = load();
    c.breakIt(keychain_, keys_);
    const int keysBefore = keys_.keysMade;

    const Identity after = load();
    EXPECT_EQ(after.deviceId(), before.deviceId());
    EXPECT_NE(after.fingerprint(), before.fingerprint());
    EXPECT_NE(after.privateKeyPem(), before.privateKeyPem());
    EXPECT_EQ(keys_.keysMade, keysBefore + 1);
    expectUsable(after);

    // The replacement is itself kept from then on.
    EXPECT_EQ(load().fingerprint(), after.fingerprint());
  }
}

TEST_F(IdentityTest, StoredDeviceIdIsUsedAsItIs) {
  keychain_.put(Item::deviceId, "0d6f1a52-8c1e-4b7a-9f00-5e2d3c4b5a69");
  const Identity identity = load();
  EXPECT_EQ(identity.deviceId(), "0d6f1a52-8c1e-4b7a-9f00-5e2d3c4b5a69");
  EXPECT_EQ(keychain_.adds(Item::deviceId), 0);
  EXPECT_EQ(testing::readCertificate(identity.certificate())->commonName,
            "Lumenvale 0d6f1a52-8c1e-4b7a-9f00-5e2d3c4b5a69");
}

TEST_F(IdentityTest, UnusableDeviceIdIsReplacedButAnUnreadableOneIsKept) {
  for (const std::string& stored : {std::string(), std::string("\xC3")}) {
    SCOPED_TRACE(Bytes::hex(stored));
    keychain_ = testing::MemoryKeychain();
    keychain_.put(Item::deviceId, stored);
    const Identity identity = load();
    EXPECT_EQ(identity.deviceId().size(), 36u);
    EXPECT_EQ(keychain_.item(Item::deviceId), identity.deviceId());
  }

  // An item that exists but cannot be read may hold a good id: never overwrite it.
  keychain_ = testing::MemoryKeychain();
  keychain_.put(Item::deviceId, "0d6f1a52-8c1e-4b7a-9f00-5e2d3c4b5a69");
  keychain_.failCopy(Item::deviceId, Keychain::kIoError);
  expectFailure("the keychain refused the device id (-25299)");
  EXPECT_EQ(keychain_.item(Item::deviceId), "0d6f1a52-8c1e-4b7a-9f00-5e2d3c4b5a69");
}

TEST_F(IdentityTest, EachFailureIsDescribedAndTheNextStartRecovers) {
  struct Case {
    const char* name;
    std::function<void(testing::MemoryKeychain&, testing::FaultyKeys&)> breakIt;
    const char* description;
  };
  const std::vector<Case> cases = {
      {"device id refused", [](auto& keychain, auto&) { keychain.failAdd(Item::deviceId, -34); },
       "the keychain refused the device id (-34)"},
      {"key not made", [](auto&, auto& keys) { keys.makeKeyError = "no entropy"; },
       "the keychain could not make a key: no entropy"},
      {"key not stored", [](auto& keychain, auto&) { keychain.failAdd(Item::privateKey, -36); },
       "the keychain could not make a key: storing it failed (-36)"},
      {"no public half", [](auto&, auto& keys) { keys.noPublicHalf = true; }, "the key has no public half"},
      {"not signed", [](auto&, auto& keys) { keys.signError = "busy"; }, "signing failed: busy"},
      {"does not parse", [](auto&, auto& keys) { keys.rejectCertificates = true; },
       "the certificate built for this phone does not parse"},
      {"certificate refused", [](auto& keychain, auto&) { keychain.failAdd(Item::certificate, -25299); },
       "the keychain refused the certificate (-25299)"},
      {"not paired", [](auto&, auto& keys) { keys.unpairCertificates = true; },
       "the keychain did not pair the key with its certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keychain_ = testing::MemoryKeychain();
    keys_.heal();
    c.breakIt(keychain_, keys_);
    expectFailure(c.description);
    const std::optional<std::string> deviceId = keychain_.item(Item::deviceId);

    keychain_.heal();
    keys_.heal();
    const Identity identity = load();
    if (deviceId) {
      EXPECT_EQ(identity.deviceId(), *deviceId);
    }
    expectUsable(identity);
  }
}

}  // namespace
}  // namespace lumenvale
