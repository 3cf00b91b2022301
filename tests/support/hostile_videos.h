// Small video files that declare huge frames, made on the spot for the tests
// of video decoding: H.264 coded at 64 x 64 whose sequence parameter set is
// rewritten to declare any size, in an MPEG transport stream, which declares
// no frame size of its own. Stateless; ffmpeg makes and copies the stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/command.h"

namespace lumenvale::testing::HostileVideos {

// The bits of one H.264 NAL unit's payload, emulation prevention removed.
class Bits {
 public:
  explicit Bits(std::vector<bool> bits) : bits_(std::move(bits)) {}

  // fromNal reads a NAL unit's bytes after its header byte.
  static Bits fromNal(const std::string& payload) {
    std::vector<bool> bits;
    int zeros = 0;
    for (const char c : payload) {
      const auto byte = static_cast<unsigned char>(c);
      // 00 00 03 stands for 00 00 in the payload.
      if (zeros >= 2 && byte == 3) {
        zeros = 0;
        continue;
      }
      zeros = byte == 0 ? zeros + 1 : 0;
      for (int bit = 7; bit >= 0; --bit) bits.push_back(((byte >> bit) & 1) != 0);
    }
    return Bits(std::move(bits));
  }

  // toNal writes the bits back as a NAL unit's payload: up to the stop
  // bit, which is written again, then zeros to the byte, with emulation
  // prevention.
  std::string toNal(std::size_t end) const {
    std::vector<bool> bits(bits_.begin(), bits_.begin() + static_cast<std::ptrdiff_t>(end));
    bits.push_back(true);
    while (bits.size() % 8 != 0) bits.push_back(false);
    std::string payload;
    int zeros = 0;
    for (std::size_t at = 0; at < bits.size(); at += 8) {
      unsigned byte = 0;
      for (std::size_t bit = 0; bit < 8; ++bit) byte = byte << 1 | (bits[at + bit] ? 1U : 0U);
      if (zeros >= 2 && byte <= 3) {
        payload.push_back('\x03');
        zeros = 0;
      }
      zeros = byte == 0 ? zeros + 1 : 0;
      payload.push_back(static_cast<char>(byte));
    }
    return payload;
  }

  // stop returns where the stop bit is: the last bit set.
  std::size_t stop() const {
    std::size_t at = bits_.size();
    while (at > 0 && !bits_[at - 1]) --at;
    return at == 0 ? 0 : at - 1;
  }

  std::optional<std::uint32_t> u(std::size_t& at, int count) const {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++at) {
      if (at >= bits_.size()) return std::nullopt;
      value = value << 1 | (bits_[at] ? 1U : 0U);
    }
    return value;
  }

  // ue reads an Exp-Golomb code; a signed one (se) has the same length.
  std::optional<std::uint32_t> ue(std::size_t& at) const {
    int zeros = 0;
    while (at < bits_.size() && !bits_[at]) {
      ++zeros;
      ++at;
    }
    if (at >= bits_.size() || zeros > 31) return std::nullopt;
    ++at;
    const std::optional<std::uint32_t> rest = u(at, zeros);
    if (!rest) return std::nullopt;
    return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + *rest);
  }

  static void appendUe(std::vector<bool>& bits, std::uint32_t value) {
    const std::uint64_t code = std::uint64_t{value} + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    for (int i = 0; i < length; ++i) bits.push_back(false);
    for (int bit = length; bit >= 0; --bit) bits.push_back(((code >> bit) & 1) != 0);
  }

  const std::vector<bool>& bits() const { return bits_; }

 private:
  std::vector<bool> bits_;
};

// What a rewritten sequence parameter set declares.
struct Declared {
  std::uint32_t widthMbs = 4;   // macroblocks of 16 pixels a row
  std::uint32_t heightMbs = 4;  // and a column
  // Frames the decoder holds back before it gives the first (its video
  // usability information must have the field); as written when none.
  std::optional<std::uint32_t> reorder;
};

// withDeclared returns the sequence parameter set payload `sps` (after its
// header byte) declaring `declared` instead, or nothing when it is not one
// this can read (scaling matrices, fields, HRD parameters).
inline std::optional<std::string> withDeclared(const std::string& sps, const Declared& declared) {
  const Bits in = Bits::fromNal(sps);
  std::size_t at = 0;
  const auto skip = [&](int count) { return in.u(at, count).has_value(); };
  const auto skipUe = [&] { return in.ue(at).has_value(); };
  const std::optional<std::uint32_t> profile = in.u(at, 8);
  if (!profile || !skip(16) || !skipUe()) return std::nullopt;
  for (const std::uint32_t high : {100U, 110U, 122U, 244U, 44U, 83U, 86U, 118U, 128U, 138U, 139U, 134U, 135U}) {
    if (*profile != high) continue;
    const std::optional<std::uint32_t> chroma = in.ue(at);
    if (!chroma || (*chroma == 3 && !skip(1)) || !skipUe() || !skipUe() || !skip(1)) return std::nullopt;
    if (in.u(at, 1) != 0U) return std::nullopt;  // scaling matrices
  }
  if (!skipUe()) return std::nullopt;  // log2_max_frame_num_minus4
  const std::optional<std::uint32_t> order = in.ue(at);
  if (!order || (*order == 0 && !skipUe())) return std::nullopt;
  if (*order == 1) {
    if (!skip(1) || !skipUe() || !skipUe()) return std::nullopt;
    const std::optional<std::uint32_t> cycle = in.ue(at);
    if (!cycle) return std::nullopt;
    for (std::uint32_t i = 0; i < *cycle; ++i) {
      if (!skipUe()) return std::nullopt;
    }
  }
  if (!skipUe() || !skip(1)) return std::nullopt;  // max_num_ref_frames, gaps
  const std::size_t sizeAt = at;
  if (!skipUe() || !skipUe()) return std::nullopt;
  const std::size_t afterSize = at;
  if (in.u(at, 1) != 1U || !skip(1)) return std::nullopt;  // frames only, direct 8x8
  if (in.u(at, 1) == 1U && (!skipUe() || !skipUe() || !skipUe() || !skipUe())) return std::nullopt;  // cropping

  std::vector<bool> bits(in.bits().begin(), in.bits().begin() + static_cast<std::ptrdiff_t>(sizeAt));
  Bits::appendUe(bits, declared.widthMbs - 1);
  Bits::appendUe(bits, declared.heightMbs - 1);
  std::size_t copyFrom = afterSize;
  if (declared.reorder) {
    if (in.u(at, 1) != 1U) return std::nullopt;                                      // no video usability information
    if (in.u(at, 1) == 1U && in.u(at, 8) == 255U && !skip(32)) return std::nullopt;  // aspect ratio
    if (in.u(at, 1) == 1U && !skip(1)) return std::nullopt;                          // overscan
    if (in.u(at, 1) == 1U && (!skip(4) || (in.u(at, 1) == 1U && !skip(24)))) return std::nullopt;  // signal
    if (in.u(at, 1) == 1U && (!skipUe() || !skipUe())) return std::nullopt;                        // chroma
    if (in.u(at, 1) == 1U && !skip(65)) return std::nullopt;                                       // timing
    if (in.u(at, 1) != 0U || in.u(at, 1) != 0U || !skip(1)) return std::nullopt;                   // HRD, pic_struct
    if (in.u(at, 1) != 1U || !skip(1)) return std::nullopt;  // bitstream restriction
    for (int i = 0; i < 4; ++i) {
      if (!skipUe()) return std::nullopt;
    }
    bits.insert(bits.end(), in.bits().begin() + static_cast<std::ptrdiff_t>(copyFrom),
                in.bits().begin() + static_cast<std::ptrdiff_t>(at));
    if (!skipUe()) return std::nullopt;
    Bits::appendUe(bits, *declared.reorder);
    copyFrom = at;
  }
  const std::size_t stop = in.stop();
  if (stop < copyFrom) return std::nullopt;
  bits.insert(bits.end(), in.bits().begin() + static_cast<std::ptrdiff_t>(copyFrom),
              in.bits().begin() + static_cast<std::ptrdiff_t>(stop));
  return Bits(bits).toNal(bits.size());
}

// withDeclaredEverywhere returns the Annex B stream `stream` with every
// sequence parameter set rewritten by withDeclared, or nothing.
inline std::optional<std::string> withDeclaredEverywhere(const std::string& stream, const Declared& declared) {
  const std::string startCode("\0\0\1", 3);
  std::string out;
  std::size_t at = stream.find(startCode);
  if (at == std::string::npos) return std::nullopt;
  out.append(stream, 0, at);
  bool rewritten = false;
  while (at != std::string::npos) {
    const std::size_t begin = at + startCode.size();
    std::size_t end = stream.find(startCode, begin);
    // A four-byte start code's leading zero belongs to the next one.
    std::size_t nalEnd = end == std::string::npos ? stream.size() : end;
    if (end != std::string::npos && nalEnd > begin && stream[nalEnd - 1] == '\0') --nalEnd;
    out += startCode;
    if (begin < nalEnd && (stream[begin] & 0x1F) == 7) {
      const std::optional<std::string> sps = withDeclared(stream.substr(begin + 1, nalEnd - begin - 1), declared);
      if (!sps) return std::nullopt;
      out.push_back(stream[begin]);
      out += *sps;
      rewritten = true;
    } else {
      out.append(stream, begin, nalEnd - begin);
    }
    if (end != std::string::npos) out.append(stream, nalEnd, end - nalEnd);
    at = end;
  }
  if (!rewritten) return std::nullopt;
  return out;
}

// transportStream writes to `path` an MPEG transport stream of `frames`
// frames of H.264, each one a reference for those after it (16 are kept),
// whose sequence parameter set declares `width` x `height` (multiples of
// 16), and `reorder` frames held back when given, while the pictures are
// coded at 64 x 64: a file of a few kilobytes whose every frame a decoder
// allocates, and conceals, at the full size. `scratch` is a folder for the
// steps. False when a step fails.
inline bool transportStream(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int frames,
                            const std::filesystem::path& scratch, std::optional<std::uint32_t> reorder = std::nullopt) {
  const std::filesystem::path small = scratch / "small.h264", declared = scratch / "declared.h264";
  // ffmpeg runs ffmpeg, quiet, with `arguments`; whether it succeeded.
  const auto ffmpeg = [](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/ffmpeg", "-v", "error", "-y"});
    return runCommand(arguments, std::chrono::seconds(60)).status == 0;
  };
  const std::string count = std::to_string(frames);
  if (!ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x64:rate=25", "-frames:v", count, "-c:v", "libx264", "-preset",
               "ultrafast", "-x264-params", "ref=16", "-pix_fmt", "yuv420p", "-f", "h264", small.string()})) {
    return false;
  }
  std::ifstream in(small, std::ios::binary);
  const std::optional<std::string> stream = withDeclaredEverywhere(std::string(std::istreambuf_iterator<char>(in), {}),
                                                                   Declared{width / 16, height / 16, reorder});
  if (!stream) return false;
  std::ofstream(declared, std::ios::binary) << *stream;
  // Copied without a decode: ffmpeg is told to decode nothing while it
  // looks at the stream, which would take it the memory the test is about.
  return ffmpeg({"-skip_frame", "all", "-max_pixels", "4096", "-f", "h264", "-framerate", "25", "-i", declared.string(),
                 "-c", "copy", "-f", "mpegts", path.string()});
}

}  // namespace lumenvale::testing::HostileVideos
