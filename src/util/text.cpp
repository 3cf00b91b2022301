/*
 * Text helpers over UTF-8 byte strings, all built on one strict decoder. It validates, converts to
 * and from Latin-1, and repairs malformed bytes into U+FFFD. It drops or escapes hidden code
 * points and counts or cuts user-perceived characters through an ICU break iterator. It also
 * parses integers strictly, percent-encodes, and does ASCII-only case work. Nothing is shared
 * between calls except one ICU iterator per thread.
 */
#include "util/text.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace lumenvale::Text {
namespace {

// decode reads one UTF-8 sequence at `pos`, advancing it; nothing when the
// bytes there are not a well-formed sequence.
std::optional<char32_t> decode(std::string_view bytes, std::size_t& pos) {
  // Reads bytes as unsigned, so lead-byte masks work whatever the sign of char.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length;
  char32_t code;
  char32_t lowest;
  // The lead byte's high bits give the sequence length. A continuation byte (10xxxxxx) or an F8-FF
  // byte in lead position is rejected. `lowest` is the smallest code point that needs this length.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, lowest = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the input is malformed, not read past.
  if (pos + length > bytes.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF (F4 90 80 80),
  // and surrogates (ED A0 80).
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  // `pos` moves only on success, so a caller can skip a single byte and resync.
  pos += length;
  return code;
}

}  // namespace

// Accepts an optional sign and then only ASCII digits: no spaces, and an empty or sign-only text
// fails.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // -2^63 is the one magnitude that fits only when negative.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Keeps magnitude * 10 + digit at most 2^63. At 922337203685477580, digit 8 reaches exactly
    // 2^63 and passes; digit 9 fails.
    if (magnitude > (kLimit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // 2^63 cannot be negated as int64, so INT64_MIN is returned directly.
  if (negative) return magnitude == kLimit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  // +2^63 is one past INT64_MAX.
  if (magnitude == kLimit) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Each Latin-1 byte is its own code point; those at 0x80 and above take two bytes, so E9 becomes
// C3 A9.
std::string latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

// The whole conversion fails on any malformed sequence or any code point above U+00FF.
std::optional<std::string> utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::optional<char32_t> code = decode(utf8, pos);
    if (!code || *code > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(*code));
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (!decode(bytes, pos)) return false;
  }
  return true;
}

namespace {

// forEachCharacter calls `visit` with each character of `bytes` and the bytes
// it came from, U+FFFD for each byte that starts no well-formed sequence.
template <typename Visit>
void forEachCharacter(std::string_view bytes, Visit visit) {
  // The UTF-8 encoding of U+FFFD.
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t start = pos;
    if (const std::optional<char32_t> code = decode(bytes, pos)) {
      visit(*code, bytes.substr(start, pos - start));
    } else {
      // A bad sequence costs exactly one byte. A truncated "E2 82" at the end gives two
      // replacements: the E2 and then the lone continuation byte.
      pos = start + 1;
      visit(U'\uFFFD', kReplacement);
    }
  }
}

}  // namespace

// Valid input is copied unchanged; otherwise each bad byte grows to three, hence the slack.
std::string validUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  forEachCharacter(bytes, [&](char32_t, std::string_view encoded) { out.append(encoded); });
  return out;
}

// C0 controls (tab and newline included), DEL and C1 controls, plus a fixed list of further code
// points.
bool isHidden(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
         code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// Malformed bytes come out as U+FFFD, so the result is always valid UTF-8.
std::string withoutHidden(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCharacter(text, [&](char32_t code, std::string_view encoded) {
    if (!isHidden(code)) out.append(encoded);
  });
  return out;
}

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  forEachCharacter(text, [&](char32_t code, std::string_view encoded) {
    if (!isHidden(code)) {
      out.append(encoded);
      return;
    }
    const int digits = code < 0x100 ? 2 : 4;
    out.append(code < 0x100 ? "\\x" : "\\u");
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
  });
  return out;
}

namespace {

// boundaries walks the grapheme-cluster boundaries of `utf8` (byte offsets),
// calling `visit` with each end until it returns false. Returns false when
// ICU cannot be used, so callers fall back to counting bytes.
template <typename Visit>
bool boundaries(std::string_view utf8, Visit visit) {
  UErrorCode status = U_ZERO_ERROR;
  // Made once a thread: building the rules costs far more than a walk over
  // a name or a code (the terminal counts them at every redraw).
  thread_local const std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // The creation status is set only on a thread's first call, so later calls rely on the null
  // test.
  if (U_FAILURE(status) || !iterator) return false;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return false;
  iterator->setText(text, status);
  if (U_SUCCESS(status)) {
    iterator->first();
    // first() sits at offset 0, so each next() yields the end of one cluster until DONE.
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
      if (!visit(static_cast<std::size_t>(end))) break;
    }
  }
  // The UText is closed on every path after a successful open, including an early stop by `visit`.
  utext_close(text);
  return U_SUCCESS(status);
}

}  // namespace

// Empty input yields no boundary, so 0. Without ICU, bytes are counted instead.
std::size_t graphemeCount(std::string_view utf8) {
  std::size_t count = 0;
  if (!boundaries(utf8, [&](std::size_t) { return ++count, true; })) return utf8.size();
  return count;
}

// Cuts at the end of the count-th cluster; with fewer clusters, `cut` stays at the full size.
// Without ICU, it takes count bytes.
std::string graphemePrefix(std::string_view utf8, std::size_t count) {
  if (count == 0) return {};
  std::size_t seen = 0;
  std::size_t cut = utf8.size();
  const bool walked = boundaries(utf8, [&](std::size_t end) {
    if (++seen < count) return true;
    cut = end;
    return false;
  });
  if (!walked) cut = std::min(count, utf8.size());
  return std::string(utf8.substr(0, cut));
}

// Keeps the RFC 3986 unreserved characters plus `alsoKept`, and encodes every other byte as
// uppercase %XX. A space becomes %20, and "é" (C3 A9) becomes %C3%A9.
std::string percentEncoded(std::string_view text, std::string_view alsoKept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const unsigned char c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~' || alsoKept.find(static_cast<char>(c)) != std::string_view::npos;
    if (kept) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

namespace {
// ASCII-only and locale-free: bytes at 0x80 and above, and so UTF-8 sequences, pass untouched.
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char raised(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = lowered(c);
  return lower;
}

std::string asciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = raised(c);
  return upper;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The four-iterator form makes different lengths compare unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return lowered(x) == lowered(y); });
}

// A lone "/" is kept; "a//" becomes "a" and "//" becomes "/".
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace lumenvale::Text
