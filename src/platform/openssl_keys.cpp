/*
 * Works with P-256 elliptic-curve keys through OpenSSL's EVP interface: it makes key pairs,
 * derives a public-only key, exports the public point, signs with SHA-256, writes and reads
 * unencrypted PKCS#8 PEM, and checks DER certificates. Every key comes in as a Key whose handle
 * must be an OpenSslKey, which owns one EVP_PKEY and a flag marking private keys. Each operation
 * first recovers that wrapper and refuses any other handle. On each failure path shown, OpenSSL's
 * error queue is emptied, either by failed(), which puts the first reason into the message, or by
 * ERR_clear_error directly.
 */
#include "platform/openssl_keys.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace lumenvale {
namespace {

// Deleter turns the free function given as a template argument into a unique_ptr deleter, so each
// OpenSSL type below gets its own owning pointer with no stored function pointer.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* pointer) const {
    Free(pointer);
  }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;

// OpenSslKey owns its EVP_PKEY alone. isPrivate is true for keys from makeKey and loadPrivateKey
// and false for those from copyPublicKey. sign, privateKeyPem and certificateMatchesKey refuse
// keys where it is false.
class OpenSslKey : public KeyHandle {
 public:
  OpenSslKey(PkeyPtr pkey, bool isPrivate) : pkey_(std::move(pkey)), isPrivate_(isPrivate) {}

  EVP_PKEY* pkey() const { return pkey_.get(); }
  bool isPrivate() const { return isPrivate_; }

 private:
  PkeyPtr pkey_;
  bool isPrivate_;
};

// failed returns `what` with OpenSSL's first queued reason, and empties the
// queue so the next call starts clean.
std::string failed(std::string_view what) {
  std::string text(what);
  // Only the first queued code is reported, and ERR_error_string_n cuts the reason to 255
  // characters plus its terminator; later codes are dropped by the clear below.
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    text += " (";
    text += reason;
    text += ')';
  }
  ERR_clear_error();
  return text;
}

// dynamic_cast gives null for a null handle or for a handle of any other KeyHandle class, so
// callers treat both as "not made by OpenSSL".
const OpenSslKey* openSslKey(const Key& key) { return dynamic_cast<const OpenSslKey*>(key.get()); }

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// The key must be of type EC and its group name must map to the prime256v1 NID; a group name too
// long for the 64-byte buffer makes the lookup fail, so the answer is false.
bool isP256(EVP_PKEY* pkey) {
  if (EVP_PKEY_is_a(pkey, "EC") != 1) return false;
  char group[64];
  size_t length = 0;
  if (EVP_PKEY_get_group_name(pkey, group, sizeof group, &length) != 1) return false;
  return OBJ_txt2nid(group) == NID_X9_62_prime256v1;
}

// parseCertificate reads exactly one DER certificate, with nothing after it.
X509Ptr parseCertificate(std::string_view der) {
  // d2i_X509 takes its length as a long, so input longer than LONG_MAX is refused before the cast
  // could wrap.
  if (der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  const unsigned char* cursor = bytes(der);
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  // d2i_X509 moves the cursor past the bytes it consumed. If the cursor stops short of the end,
  // extra bytes follow the certificate and the input is refused: a 900-byte certificate followed
  // by 4 more bytes leaves the cursor 4 bytes short.
  if (certificate == nullptr || cursor != bytes(der) + der.size()) {
    ERR_clear_error();
    return nullptr;
  }
  return certificate;
}

// A stored key is never encrypted; answering "no password" keeps OpenSSL
// from prompting on the terminal if one ever is.
int noPassword(char*, int, int, void*) { return 0; }

}  // namespace

// The order is required: an EC context, then keygen_init, then the group set before generate. The
// key that comes out holds its private scalar, so it is flagged private.
KeyResult<Key> OpenSslKeys::makeKey() {
  PkeyContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (context == nullptr) return KeyResult<Key>::failure(failed("EVP_PKEY_CTX_new_from_name failed"));
  if (EVP_PKEY_keygen_init(context.get()) <= 0) {
    return KeyResult<Key>::failure(failed("EVP_PKEY_keygen_init failed"));
  }
  if (EVP_PKEY_CTX_set_group_name(context.get(), SN_X9_62_prime256v1) <= 0) {
    return KeyResult<Key>::failure(failed("EVP_PKEY_CTX_set_group_name failed"));
  }
  EVP_PKEY* made = nullptr;
  if (EVP_PKEY_generate(context.get(), &made) <= 0) {
    return KeyResult<Key>::failure(failed("EVP_PKEY_generate failed"));
  }
  return KeyResult<Key>::success(std::make_shared<OpenSslKey>(PkeyPtr(made), true));
}

Key OpenSslKeys::copyPublicKey(const Key& privateKey) {
  const OpenSslKey* key = openSslKey(privateKey);
  // Only P-256 keys get this far, so the encoded point fits the kPublicPointBytes buffer on the
  // stack; the call fails if it does not fit.
  if (key == nullptr || !isP256(key->pkey())) return nullptr;
  unsigned char point[kPublicPointBytes];
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key->pkey(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length) !=
      1) {
    ERR_clear_error();
    return nullptr;
  }
  // A key of its own that holds only the point, so the public half can never
  // be used to sign.
  char group[] = SN_X9_62_prime256v1;
  // The OSSL_PARAM builders take non-const char*, hence the local arrays. A size of 0 makes
  // OpenSSL measure each string with strlen.
  char form[] = "uncompressed";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, length),
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, form, 0),
      OSSL_PARAM_construct_end(),
  };
  PkeyContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* made = nullptr;
  // The EVP_PKEY_PUBLIC_KEY selection builds the key from the group and point only, with no
  // private scalar, and it is flagged not private.
  if (context == nullptr || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
      EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params)) <= 0) {
    ERR_clear_error();
    return nullptr;
  }
  return std::make_shared<OpenSslKey>(PkeyPtr(made), false);
}

KeyResult<std::string> OpenSslKeys::externalRepresentation(const Key& publicKey) {
  const OpenSslKey* key = openSslKey(publicKey);
  if (key == nullptr) return KeyResult<std::string>::failure("the key was not made by OpenSSL");
  if (!isP256(key->pkey())) return KeyResult<std::string>::failure("the key is not a P-256 key");
  std::string point(kPublicPointBytes, '\0');
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key->pkey(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                      reinterpret_cast<unsigned char*>(point.data()), point.size(), &length) != 1) {
    return KeyResult<std::string>::failure(failed("EVP_PKEY_get_octet_string_param failed"));
  }
  // The uncompressed form is the byte 0x04 followed by X and Y. A compressed point is shorter and
  // starts with 0x02 or 0x03, so it fails one of the two tests.
  if (length != kPublicPointBytes || point[0] != '\x04') {
    return KeyResult<std::string>::failure("the public point is not in uncompressed form");
  }
  return KeyResult<std::string>::success(std::move(point));
}

KeyResult<std::string> OpenSslKeys::sign(const Key& privateKey, std::string_view message) {
  const OpenSslKey* key = openSslKey(privateKey);
  if (key == nullptr || !key->isPrivate()) {
    return KeyResult<std::string>::failure("the key is not a private key made by OpenSSL");
  }
  DigestContextPtr context(EVP_MD_CTX_new());
  if (context == nullptr) return KeyResult<std::string>::failure(failed("EVP_MD_CTX_new failed"));
  // The digest is named as "SHA256". On a P-256 key this makes ECDSA over SHA-256, and the
  // signature is DER-encoded.
  if (EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key->pkey(), nullptr) != 1) {
    return KeyResult<std::string>::failure(failed("EVP_DigestSignInit_ex failed"));
  }
  size_t length = 0;
  // A null output buffer asks only for the largest length a signature can have; the second call
  // then signs into a buffer of that size.
  if (EVP_DigestSign(context.get(), nullptr, &length, bytes(message), message.size()) != 1) {
    return KeyResult<std::string>::failure(failed("EVP_DigestSign failed"));
  }
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes(message),
                     message.size()) != 1) {
    return KeyResult<std::string>::failure(failed("EVP_DigestSign failed"));
  }
  // The first call gives the largest possible size; DER drops leading zeros.
  signature.resize(length);
  return KeyResult<std::string>::success(std::move(signature));
}

KeyResult<std::string> OpenSslKeys::privateKeyPem(const Key& privateKey) {
  const OpenSslKey* key = openSslKey(privateKey);
  if (key == nullptr || !key->isPrivate()) {
    return KeyResult<std::string>::failure("the key is not a private key made by OpenSSL");
  }
  // BIO_s_secmem is a memory BIO that draws on OpenSSL's secure heap when that heap is set up, so
  // the private key's PEM is built there.
  BioPtr bio(BIO_new(BIO_s_secmem()));
  if (bio == nullptr) return KeyResult<std::string>::failure(failed("BIO_new failed"));
  // PEM_write_bio_PrivateKey writes PKCS#8 ("BEGIN PRIVATE KEY").
  if (PEM_write_bio_PrivateKey(bio.get(), key->pkey(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return KeyResult<std::string>::failure(failed("PEM_write_bio_PrivateKey failed"));
  }
  char* data = nullptr;
  // data points into the BIO's own buffer, which lives only until bio is freed, so the bytes are
  // copied into the string before returning.
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0 || data == nullptr) {
    return KeyResult<std::string>::failure(failed("BIO_get_mem_data failed"));
  }
  return KeyResult<std::string>::success(std::string(data, static_cast<std::size_t>(length)));
}

KeyResult<Key> OpenSslKeys::loadPrivateKey(std::string_view pem) {
  // BIO_new_mem_buf takes an int length, so a PEM longer than INT_MAX is refused before the cast.
  if (pem.size() > static_cast<std::size_t>(INT_MAX)) return KeyResult<Key>::failure("the PEM is too long");
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (bio == nullptr) return KeyResult<Key>::failure(failed("BIO_new_mem_buf failed"));
  // With noPassword an encrypted PEM fails here instead of prompting.
  PkeyPtr pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr));
  if (pkey == nullptr) return KeyResult<Key>::failure(failed("PEM_read_bio_PrivateKey failed"));
  // A PEM that parses but holds RSA or another curve is still refused.
  if (!isP256(pkey.get())) return KeyResult<Key>::failure("the key is not a P-256 key");
  return KeyResult<Key>::success(std::make_shared<OpenSslKey>(std::move(pkey), true));
}

bool OpenSslKeys::certificateParses(std::string_view der) { return parseCertificate(der) != nullptr; }

bool OpenSslKeys::certificateMatchesKey(std::string_view der, const Key& privateKey) {
  const OpenSslKey* key = openSslKey(privateKey);
  if (key == nullptr || !key->isPrivate()) return false;
  const X509Ptr certificate = parseCertificate(der);
  if (certificate == nullptr) return false;
  // X509_check_private_key compares the certificate's public key with this private key. The errors
  // it queues on a mismatch are cleared so that a later failed() does not report them.
  const bool matches = X509_check_private_key(certificate.get(), key->pkey()) == 1;
  ERR_clear_error();
  return matches;
}

}  // namespace lumenvale
