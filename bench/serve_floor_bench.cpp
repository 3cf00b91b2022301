// What serving a file over TLS costs at the least on this machine, one step
// at a time, as processor seconds per GiB of the thread doing it: reading
// the file from the page cache in the folder store's pieces, sealing it into
// TLS 1.3 records (the cipher alone, then OpenSSL's whole record layer), and
// handing the records to a TCP socket on 127.0.0.1 in the connection's large
// writes. Their sum is the floor under the device's own figure, which
// bench/compare measures end to end: the kernel here has no TLS of its own,
// so a user-space server cannot skip any of these steps.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
// Read, sealed or sent whole in each iteration; small enough to stay in the
// page cache, large enough that no step runs from the processor's caches.
constexpr std::size_t kFileBytes = std::size_t{256} << 20;
constexpr std::size_t kReadBytes = 128 * 1024;   // the folder store's piece
constexpr std::size_t kRecordBytes = 16 * 1024;  // TLS's largest record
constexpr std::size_t kWriteBytes = 256 * 1024;  // the connection's send buffer

double threadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// PerGiB adds up the calling thread's processor time over the bytes it
// handled, and reports it as the counter "CPU-s/GiB".
class PerGiB {
 public:
  void start() { started_ = threadSeconds(); }
  void stop(std::size_t bytes) {
    seconds_ += threadSeconds() - started_;
    bytes_ += static_cast<double>(bytes);
  }
  void report(benchmark::State& state) const {
    if (bytes_ > 0) state.counters["CPU-s/GiB"] = seconds_ / (bytes_ / kGiB);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes_));
  }

 private:
  double started_ = 0;
  double seconds_ = 0;
  double bytes_ = 0;
};

std::vector<unsigned char> randomBytes(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  std::mt19937_64 random(41820);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    for (int b = 0; b < 8; ++b) bytes[i + static_cast<std::size_t>(b)] = static_cast<unsigned char>(word >> (8 * b));
  }
  return bytes;
}

// A file of random bytes in the temporary folder, read once so that every
// later read comes from the page cache; removed when the bench ends.
class CachedFile {
 public:
  CachedFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/serve-floor-XXXXXX";
    fd_ = ::mkstemp(path.data());
    if (fd_ < 0) throw std::runtime_error("cannot make a file in " + path);
    ::unlink(path.c_str());
    std::vector<unsigned char> block = randomBytes(kReadBytes);
    std::vector<char> back(kReadBytes);
    for (std::size_t offset = 0; offset < kFileBytes; offset += kReadBytes) {
      // Each piece differs, so that nothing below can share pages.
      block[0] = static_cast<unsigned char>(offset / kReadBytes);
      if (::pwrite(fd_, block.data(), kReadBytes, static_cast<off_t>(offset)) != static_cast<ssize_t>(kReadBytes) ||
          ::pread(fd_, back.data(), kReadBytes, static_cast<off_t>(offset)) != static_cast<ssize_t>(kReadBytes)) {
        throw std::runtime_error("cannot write the bench's file (is the temporary folder full?)");
      }
    }
  }
  ~CachedFile() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

void BM_ReadFromThePageCache(benchmark::State& state) {
  static const CachedFile file;
  std::vector<char> buffer(kReadBytes);
  PerGiB cost;
  for (auto _ : state) {
    cost.start();
    for (std::size_t offset = 0; offset < kFileBytes; offset += kReadBytes) {
      if (::pread(file.fd(), buffer.data(), kReadBytes, static_cast<off_t>(offset)) !=
          static_cast<ssize_t>(kReadBytes)) {
        state.SkipWithError("a read fell short");
        return;
      }
    }
    cost.stop(kFileBytes);
  }
  cost.report(state);
}
BENCHMARK(BM_ReadFromThePageCache)->Unit(benchmark::kMillisecond);

// The three TLS 1.3 suites the device offers.
const char* const kCiphers[] = {"AES-128-GCM", "AES-256-GCM", "ChaCha20-Poly1305"};
const char* const kSuites[] = {"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256"};

// The cipher alone, as TLS 1.3 uses it on each full record: a fresh nonce,
// the record header as associated data, the content and its type sealed in
// place, the 16-byte tag. The record stays in the processor's cache: what
// it costs to bring the bytes there is the read's, above.
void BM_SealRecords(benchmark::State& state) {
  const char* name = kCiphers[state.range(0)];
  state.SetLabel(name);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const std::vector<unsigned char> key = randomBytes(32);
  unsigned char iv[12] = {7, 1, 8, 2, 0, 4, 1, 8, 2, 0, 4, 1};
  if (cipher == nullptr || context == nullptr || EVP_EncryptInit_ex2(context, cipher, key.data(), iv, nullptr) != 1) {
    state.SkipWithError("the cipher cannot be made");
    return;
  }
  std::vector<unsigned char> record = randomBytes(kRecordBytes + 1 + 16);
  const int sealed = static_cast<int>(kRecordBytes + 1);
  const unsigned char header[5] = {0x17, 0x03, 0x03, static_cast<unsigned char>((sealed + 16) >> 8),
                                   static_cast<unsigned char>((sealed + 16) & 0xff)};
  std::uint64_t sequence = 0;
  PerGiB cost;
  for (auto _ : state) {
    cost.start();
    for (std::size_t offset = 0; offset < kFileBytes; offset += kRecordBytes, ++sequence) {
      unsigned char nonce[12];
      for (int i = 0; i < 12; ++i) nonce[i] = iv[i];
      for (int i = 0; i < 8; ++i) nonce[11 - i] ^= static_cast<unsigned char>(sequence >> (8 * i));
      record[kRecordBytes] = 0x17;
      int out = 0;
      if (EVP_EncryptInit_ex2(context, nullptr, nullptr, nonce, nullptr) != 1 ||
          EVP_EncryptUpdate(context, nullptr, &out, header, sizeof header) != 1 ||
          EVP_EncryptUpdate(context, record.data(), &out, record.data(), sealed) != 1 ||
          EVP_EncryptFinal_ex(context, record.data() + out, &out) != 1 ||
          EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, 16, record.data() + sealed) != 1) {
        state.SkipWithError("sealing failed");
        return;
      }
    }
    cost.stop(kFileBytes);
    benchmark::DoNotOptimize(record.data());
  }
  cost.report(state);
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(cipher);
}
BENCHMARK(BM_SealRecords)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A P-256 key and a self-signed certificate for it, as the device uses.
struct Identity {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  Identity() {
    X509_NAME* name = X509_NAME_new();
    if (key == nullptr || certificate == nullptr || name == nullptr ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"), -1, -1,
                                   0) != 1 ||
        X509_set_version(certificate, 2) != 1 || ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(certificate), 86400) == nullptr ||
        X509_set_subject_name(certificate, name) != 1 || X509_set_issuer_name(certificate, name) != 1 ||
        X509_set_pubkey(certificate, key) != 1 || X509_sign(certificate, key, EVP_sha256()) == 0) {
      throw std::runtime_error("cannot make the bench's certificate");
    }
    X509_NAME_free(name);
  }
};

// handshake connects a server and a client through a pair of memory BIOs,
// both held to TLS 1.3 and `suite`; the server, or null on failure.
SSL* handshake(SSL_CTX* server, SSL_CTX* client, const char* suite, SSL** clientEnd) {
  for (SSL_CTX* context : {server, client}) {
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_set_ciphersuites(context, suite);
  }
  SSL* serverEnd = SSL_new(server);
  *clientEnd = SSL_new(client);
  BIO* serverBio = nullptr;
  BIO* clientBio = nullptr;
  if (serverEnd == nullptr || *clientEnd == nullptr || BIO_new_bio_pair(&serverBio, 0, &clientBio, 0) != 1) {
    return nullptr;
  }
  SSL_set_bio(serverEnd, serverBio, serverBio);
  SSL_set_bio(*clientEnd, clientBio, clientBio);
  SSL_set_accept_state(serverEnd);
  SSL_set_connect_state(*clientEnd);
  for (int round = 0; round < 100; ++round) {
    const int serverDone = SSL_do_handshake(serverEnd);
    const int clientDone = SSL_do_handshake(*clientEnd);
    if (serverDone == 1 && clientDone == 1) return serverEnd;
  }
  return nullptr;
}

// OpenSSL's whole record layer, as the device calls it: the file's pieces
// given to SSL_write, each cut into records, copied, sealed and written on:
// the cipher above and what TLS adds around it.
// The second argument says how: 0, the records go straight to a BIO that
// drops them; 1, through a 256 KiB buffer first, as the device's connection
// writes them; 2, as 1 with each piece framed as an HTTP chunk the way the
// device sends it (its size line and closing CR LF are records of their own).
void BM_SslWrite(benchmark::State& state) {
  static const Identity identity;
  const char* suite = kSuites[state.range(0)];
  const bool buffered = state.range(1) >= 1;
  const bool framed = state.range(1) == 2;
  state.SetLabel(std::string(kCiphers[state.range(0)]) + (framed     ? ", framed, through the send buffer"
                                                          : buffered ? ", through the send buffer"
                                                                     : ""));
  SSL_CTX* server = SSL_CTX_new(TLS_server_method());
  SSL_CTX* client = SSL_CTX_new(TLS_client_method());
  SSL* clientEnd = nullptr;
  SSL* serverEnd = nullptr;
  if (server != nullptr && client != nullptr && SSL_CTX_use_certificate(server, identity.certificate) == 1 &&
      SSL_CTX_use_PrivateKey(server, identity.key) == 1) {
    serverEnd = handshake(server, client, suite, &clientEnd);
  }
  if (serverEnd == nullptr) {
    state.SkipWithError("the handshake failed");
    return;
  }
  // From here on the records go nowhere: only the server's side is timed.
  BIO* drop = BIO_new(BIO_s_null());
  if (buffered) {
    BIO* buffer = BIO_new(BIO_f_buffer());
    BIO_set_write_buffer_size(buffer, static_cast<long>(kWriteBytes));
    drop = BIO_push(buffer, drop);
  }
  SSL_set0_wbio(serverEnd, drop);
  // One piece, as just read into the store's buffer: still in the cache.
  const std::vector<unsigned char> piece = randomBytes(kReadBytes);
  const std::string head = "20000\r\n";  // 128 KiB in hexadecimal
  const std::string end = "\r\n";
  const auto write = [&](const void* bytes, std::size_t size) {
    return SSL_write(serverEnd, bytes, static_cast<int>(size)) == static_cast<int>(size);
  };
  PerGiB cost;
  for (auto _ : state) {
    cost.start();
    for (std::size_t offset = 0; offset < kFileBytes; offset += kReadBytes) {
      if ((framed && !write(head.data(), head.size())) || !write(piece.data(), piece.size()) ||
          (framed && !write(end.data(), end.size()))) {
        state.SkipWithError("SSL_write failed");
        return;
      }
    }
    (void)BIO_flush(drop);
    cost.stop(kFileBytes);
  }
  cost.report(state);
  SSL_free(serverEnd);
  SSL_free(clientEnd);
  SSL_CTX_free(server);
  SSL_CTX_free(client);
}
BENCHMARK(BM_SslWrite)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The sealed bytes handed to a TCP socket on 127.0.0.1 in the connection's
// 256 KiB writes, a second thread reading them as a laptop would. Only the
// sender's time counts; on one machine it also carries the kernel's work of
// delivering to the reader's socket, as it does for the device under
// bench/compare.
void BM_SendOverLoopback(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (listener < 0 || ::bind(listener, generic, sizeof address) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    state.SkipWithError("cannot listen on 127.0.0.1");
    return;
  }
  const int reader = ::socket(AF_INET, SOCK_STREAM, 0);
  if (reader < 0 || ::connect(reader, generic, sizeof address) != 0) {
    state.SkipWithError("cannot connect on 127.0.0.1");
    return;
  }
  const int sender = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  std::thread laptop([reader] {
    std::vector<char> buffer(kWriteBytes);
    while (::read(reader, buffer.data(), buffer.size()) > 0) {
    }
  });
  const std::vector<unsigned char> sealed = randomBytes(kWriteBytes);
  PerGiB cost;
  bool failed = false;
  for (auto _ : state) {
    cost.start();
    for (std::size_t sent = 0; sent < kFileBytes && !failed;) {
      const ssize_t wrote = ::write(sender, sealed.data(), std::min(kWriteBytes, kFileBytes - sent));
      if (wrote <= 0) failed = true;
      sent += static_cast<std::size_t>(std::max<ssize_t>(wrote, 0));
    }
    cost.stop(kFileBytes);
  }
  ::shutdown(sender, SHUT_WR);
  laptop.join();
  ::close(sender);
  ::close(reader);
  if (failed) {
    state.SkipWithError("a send failed");
    return;
  }
  cost.report(state);
}
BENCHMARK(BM_SendOverLoopback)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
