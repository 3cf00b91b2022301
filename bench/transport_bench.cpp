// How fast one connection's reader turns bytes into requests, and how fast
// the streamed-file framing goes, on one core.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "transport/http.h"
#include "transport/request_reader.h"

namespace {

// A laptop's resumed download, as sent.
const std::string kRequest =
    "GET /v1/assets/QTFCMkMzRDQtRTVGNi00NzhBLUI5QzAtRDFFMkYzQTRCNUM2L0wwLzAwMQ/res/photo HTTP/1.1\r\n"
    "Host: 192.168.1.23:41820\r\nAuthorization: Bearer 0123456789abcdef0123456789abcdef\r\n"
    "Range: bytes=1048576-\r\nUser-Agent: lumenvale-laptop/0.1\r\nAccept: */*\r\n\r\n";

class Repeating : public lumenvale::ByteSource {
 public:
  Repeating(std::string piece, std::int64_t times) : piece_(std::move(piece)), left_(times) {}
  std::optional<std::string> receive() override {
    if (left_-- <= 0) return std::nullopt;
    return piece_;
  }

 private:
  std::string piece_;
  std::int64_t left_;
};

void BM_ReadPipelinedRequests(benchmark::State& state) {
  // 64 requests a receive, as a laptop pipelining thumbnails would send them.
  std::string piece;
  for (int i = 0; i < 64; ++i) piece += kRequest;
  for (auto _ : state) {
    Repeating source(piece, 16);
    lumenvale::RequestReader reader(source);
    std::int64_t count = 0;
    while (auto request = reader.next()) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * 64 * 16);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(piece.size()) * 16);
}
BENCHMARK(BM_ReadPipelinedRequests);

void BM_ChunkOneMebibyte(benchmark::State& state) {
  const std::string payload(lumenvale::Http::kMaxChunkBytes, 'p');
  for (auto _ : state) benchmark::DoNotOptimize(lumenvale::Http::chunk(payload));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(BM_ChunkOneMebibyte);

}  // namespace

BENCHMARK_MAIN();
