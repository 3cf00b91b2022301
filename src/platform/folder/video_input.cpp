#include "platform/folder/video_input.h"

#include <atomic>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "platform/folder/opened_file.h"

namespace lumenvale {
namespace {

// What learnSize may keep of a stream before its size shows: a sequence
// header comes with the first frame of any file a camera writes.
constexpr std::int64_t kMaxKeptBytes = 16 * PictureLimits::kMiB;

struct FreeCodec {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct CloseParser {
  void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};

// FrameBudget is the frame memory one decode may hold; the decoder's frame
// buffers take from it as they are allocated and give back as they go.
class FrameBudget : public std::enable_shared_from_this<FrameBudget> {
 public:
  explicit FrameBudget(std::int64_t bytes) : left_(bytes) {}

  bool take(std::int64_t bytes) {
    std::int64_t left = left_.load();
    do {
      if (left < bytes) return false;
    } while (!left_.compare_exchange_weak(left, left - bytes));
    return true;
  }
  void give(std::int64_t bytes) { left_ += bytes; }

 private:
  std::atomic<std::int64_t> left_;
};

// One of the decoder's buffers as handed on: its bytes go back to the
// budget when the last reference to it goes, which may be after the decode
// (the frame returned keeps its budget alive).
struct HeldBuffer {
  std::shared_ptr<FrameBudget> budget;
  AVBufferRef* buffer;  // the decoder's own reference
  std::int64_t bytes;
};

void letGo(void* opaque, std::uint8_t*) {
  std::unique_ptr<HeldBuffer> held(static_cast<HeldBuffer*>(opaque));
  av_buffer_unref(&held->buffer);
  held->budget->give(held->bytes);
}

// budgetedBuffer gives the decoder its frame buffers as FFmpeg would, while
// they fit the budget: a stream that keeps 16 frames for reference or
// reordering holds no more than its decode was costed at.
int budgetedBuffer(AVCodecContext* codec, AVFrame* frame, int flags) {
  auto* budget = static_cast<FrameBudget*>(codec->opaque);
  const int made = avcodec_default_get_buffer2(codec, frame, flags);
  if (made < 0) return made;
  // More planes than a frame has references for: none of the formats of a
  // camera, and not counted here.
  if (frame->nb_extended_buf > 0) {
    av_frame_unref(frame);
    return AVERROR(ENOMEM);
  }
  for (AVBufferRef*& buffer : frame->buf) {
    if (buffer == nullptr) continue;
    const auto bytes = static_cast<std::int64_t>(buffer->size);
    if (!budget->take(bytes)) {
      av_frame_unref(frame);
      return AVERROR(ENOMEM);
    }
    auto held = std::make_unique<HeldBuffer>(HeldBuffer{budget->shared_from_this(), buffer, bytes});
    AVBufferRef* wrapped = av_buffer_create(buffer->data, buffer->size, letGo, held.get(), 0);
    if (wrapped == nullptr) {
      budget->give(bytes);
      av_frame_unref(frame);
      return AVERROR(ENOMEM);
    }
    held.release();  // letGo owns it now
    buffer = wrapped;
  }
  return 0;
}

bool sized(const AVStream* stream) { return stream->codecpar->width > 0 && stream->codecpar->height > 0; }

}  // namespace

void VideoInput::FreeFrame::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void VideoInput::FreePacket::operator()(AVPacket* packet) const { av_packet_free(&packet); }

VideoInput::~VideoInput() {
  kept_.clear();
  avformat_close_input(&format_);
}

AVStream* VideoInput::stream() const { return format_->streams[stream_]; }

std::unique_ptr<VideoInput> VideoInput::open(const std::string& path) { return open(OpenedFile(path)); }

std::unique_ptr<VideoInput> VideoInput::open(const OpenedFile& file) {
  AVFormatContext* opened = nullptr;
  {
    // FFmpeg opens files by name: the open file's own, never the path again.
    if (!file.regular()) return nullptr;
    // No decoder may open inside the demuxer, not even to find the
    // streams' facts, which would decode frames of any size the stream
    // names: the one decoder that runs is firstFrame's, within its limits.
    AVDictionary* options = nullptr;
    if (av_dict_set(&options, "codec_whitelist", "none", 0) < 0) return nullptr;
    const int rc = avformat_open_input(&opened, file.name().c_str(), nullptr, &options);
    av_dict_free(&options);
    // On failure avformat_open_input frees the context itself.
    if (rc < 0) return nullptr;
  }
  std::unique_ptr<VideoInput> input(new VideoInput(opened, -1));
  input->stream_ = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (input->stream_ < 0 || !sized(input->stream())) {
    // The header alone did not tell; the first packets may, and give a
    // transport stream its length. QuickTime files seldom need this.
    if (avformat_find_stream_info(opened, nullptr) < 0) return nullptr;
    input->stream_ = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (input->stream_ < 0) return nullptr;
  }
  if (sized(input->stream())) {
    input->declared_ = Size{input->stream()->codecpar->width, input->stream()->codecpar->height};
  } else {
    input->declared_ = input->learnSize();
  }
  return input;
}

std::optional<VideoInput::Size> VideoInput::learnSize() {
  const AVCodecParameters* declared = stream()->codecpar;
  const std::unique_ptr<AVCodecParserContext, CloseParser> parser(av_parser_init(declared->codec_id));
  const std::unique_ptr<AVCodecContext, FreeCodec> codec(avcodec_alloc_context3(nullptr));
  if (!parser || !codec || avcodec_parameters_to_context(codec.get(), declared) < 0) return std::nullopt;
  // The demuxer gives whole frames, one a packet.
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  std::int64_t bytes = 0;
  for (int reads = 0; reads < 4 * kMaxFramePackets && kept_.size() < kMaxFramePackets && bytes < kMaxKeptBytes;
       ++reads) {
    PacketPtr packet(av_packet_alloc());
    if (!packet || av_read_frame(format_, packet.get()) < 0) break;
    if (packet->stream_index != stream_) continue;
    std::uint8_t* frame = nullptr;
    int frameSize = 0;
    av_parser_parse2(parser.get(), codec.get(), &frame, &frameSize, packet->data, packet->size, packet->pts,
                     packet->dts, packet->pos);
    bytes += packet->size;
    kept_.push_back(std::move(packet));
    // Parsers tell the size in their own fields (H.264, HEVC, MPEG-2) or
    // in the codec's (MPEG-4 Part 2).
    if (parser->width > 0 && parser->height > 0) return Size{parser->width, parser->height};
    if (codec->width > 0 && codec->height > 0) return Size{codec->width, codec->height};
  }
  return std::nullopt;
}

int VideoInput::nextPacket(PacketPtr& packet) {
  if (!kept_.empty()) {
    packet = std::move(kept_.front());
    kept_.pop_front();
    return 0;
  }
  packet.reset(av_packet_alloc());
  if (!packet) return AVERROR(ENOMEM);
  return av_read_frame(format_, packet.get());
}

int VideoInput::quarterTurns() const {
  std::size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(stream(), AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return 0;
  // The matrix turns counter-clockwise.
  const double degrees = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  if (!std::isfinite(degrees)) return 0;
  return static_cast<int>(((std::lround(degrees / 90.0) % 4) + 4) % 4);
}

VideoInput::FramePtr VideoInput::decodeFirst(AVCodecContext* codec) {
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  for (int packets = 0; packets < kMaxFramePackets;) {
    PacketPtr packet;
    const int read = nextPacket(packet);
    if (read == AVERROR_EOF) break;
    if (read < 0) return nullptr;
    if (packet->stream_index != stream_) continue;
    ++packets;
    const int sent = avcodec_send_packet(codec, packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) return nullptr;
    const int received = avcodec_receive_frame(codec, frame.get());
    if (received == 0) return frame;
    if (received != AVERROR(EAGAIN)) return nullptr;
  }
  // A decoder that delays its output gives the frame once drained.
  if (avcodec_send_packet(codec, nullptr) < 0) return nullptr;
  if (avcodec_receive_frame(codec, frame.get()) == 0) return frame;
  return nullptr;
}

std::optional<VideoInput::Frame> VideoInput::firstFrame(std::int64_t outputPixels) {
  const std::optional<PictureLimits::VideoLimits> limits =
      declared_ ? PictureLimits::videoLimits(declared_->width, declared_->height, outputPixels)
                : PictureLimits::unsizedVideoLimits(outputPixels);
  if (!limits || limits->framePixels <= 0) return std::nullopt;
  const AVCodec* decoder = avcodec_find_decoder(stream()->codecpar->codec_id);
  if (decoder == nullptr) return std::nullopt;
  std::optional<PictureLimits::DecodeGate::Pass> pass = PictureLimits::DecodeGate::shared().enter(limits->cost);
  if (!pass) return std::nullopt;

  const auto budget = std::make_shared<FrameBudget>(limits->frameMemory);
  const std::unique_ptr<AVCodecContext, FreeCodec> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream()->codecpar) < 0) return std::nullopt;
  // Frame threading would hold a frame per thread.
  codec->thread_count = 1;
  codec->thread_type = 0;
  codec->max_pixels = limits->framePixels;
  codec->opaque = budget.get();
  codec->get_buffer2 = budgetedBuffer;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return std::nullopt;
  FramePtr frame = decodeFirst(codec.get());
  if (!frame || frame->width <= 0 || frame->height <= 0) return std::nullopt;
  // A frame larger than its stream declared is one the costing never saw.
  if (declared_ && (frame->width > declared_->width || frame->height > declared_->height)) return std::nullopt;
  return Frame{std::move(frame), std::move(*pass)};
}

}  // namespace lumenvale
