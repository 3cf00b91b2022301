// A video file opened with FFmpeg: the one way the folder library reads a
// video, for its facts and for its poster frame. What a file declares is
// read without decoding; a frame is decoded only within the picture limits,
// in the shared decode gate, by a decoder whose frame buffers all come out
// of that decode's budget. One thread at a time; each file is opened anew.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/folder/picture_limits.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace lumenvale {

class OpenedFile;

class VideoInput {
 public:
  struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
  };

  struct FreeFrame {
    void operator()(AVFrame* frame) const;
  };
  using FramePtr = std::unique_ptr<AVFrame, FreeFrame>;

  // A decoded frame and the pass of the decode that made it, held until
  // the picture made from it is finished.
  struct Frame {
    FramePtr frame;
    PictureLimits::DecodeGate::Pass pass;
  };

  // A frame comes within this many packets of the video stream, else the
  // file is taken as broken rather than read to its end.
  static constexpr int kMaxFramePackets = 256;

  // open opens the regular file at `path`, never through a link nor
  // waiting on a FIFO, and reads its container's header (the format is
  // chosen by the content, whatever the name says). When the header leaves
  // the video stream or its frame size unknown, the first packets are read
  // too, with no decoder allowed to open: an MPEG transport stream declares
  // no frame size, and FFmpeg drops the one of MPEG-4 Part 2 and H.263 in
  // MP4 and 3GP. Nothing when FFmpeg cannot read the file or it holds no
  // video stream.
  static std::unique_ptr<VideoInput> open(const std::string& path);
  // open reads a file the caller opened (and checked) already.
  static std::unique_ptr<VideoInput> open(const OpenedFile& file);

  ~VideoInput();
  VideoInput(const VideoInput&) = delete;
  VideoInput& operator=(const VideoInput&) = delete;

  AVFormatContext* format() const { return format_; }
  // stream is the main video stream.
  AVStream* stream() const;

  // declaredSize returns the size of the main video stream's frames as the
  // file declares it: in its container, else in the codec's own headers
  // (an H.264 stream's sequence parameter set), read by FFmpeg's parser
  // without decoding. Nothing when neither tells (H.263 in 3GP).
  std::optional<Size> declaredSize() const { return declared_; }

  // quarterTurns returns how many quarter turns clockwise the stream's
  // display matrix turns its frames, 0 to 3.
  int quarterTurns() const;

  // firstFrame returns the first frame of the main video stream, to be
  // scaled to `outputPixels`. The decode is costed from the declared size,
  // or when there is none, from the largest frame the limits allow, and
  // waits for the shared decode gate; its decoder runs on one thread and
  // gets no frame larger than that size nor more frame memory than its
  // limits. Nothing when the decode would not fit, or breaks one of them,
  // or no frame comes within kMaxFramePackets packets.
  std::optional<Frame> firstFrame(std::int64_t outputPixels);

 private:
  struct FreePacket {
    void operator()(AVPacket* packet) const;
  };
  using PacketPtr = std::unique_ptr<AVPacket, FreePacket>;

  VideoInput(AVFormatContext* format, int stream) : format_(format), stream_(stream) {}

  // learnSize reads the main stream's first packets through its codec's
  // parser until one declares the frame size; the packets are kept for
  // the decoder.
  std::optional<Size> learnSize();

  // nextPacket gives the packets learnSize kept, then the file's next;
  // what av_read_frame returns.
  int nextPacket(PacketPtr& packet);

  // decodeFirst returns the first frame `codec` gives of the main stream.
  FramePtr decodeFirst(AVCodecContext* codec);

  AVFormatContext* format_;
  int stream_;
  std::optional<Size> declared_;
  std::deque<PacketPtr> kept_;
};

}  // namespace lumenvale
