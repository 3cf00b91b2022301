// The test process's own memory, read from /proc, for the tests that show a
// decode stays within its limits: how far some work raised the peak resident
// size. Used from one test thread at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace lumenvale::testing {

// Which sanitizer the build has: GCC says so by a macro, clang through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define LUMENVALE_WITH_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define LUMENVALE_WITH_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMENVALE_WITH_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define LUMENVALE_WITH_TSAN 1
#endif
#endif

// How many times the memory the same work shows under a sanitizer, whose
// shadow memory grows with what is touched.
#if defined(LUMENVALE_WITH_TSAN)
constexpr std::int64_t kSanitizerFactor = 4;
#elif defined(LUMENVALE_WITH_ASAN)
constexpr std::int64_t kSanitizerFactor = 2;
#else
constexpr std::int64_t kSanitizerFactor = 1;
#endif

// What decoding a picture may add to the process's peak resident memory.
constexpr std::int64_t kPictureMemoryKiB = kSanitizerFactor * 64 * 1024;

// statusKiB returns one of a process's memory figures in /proc (this
// process's by default), in KiB.
inline std::int64_t statusKiB(const std::string& field, const std::string& process = "self") {
  std::ifstream status("/proc/" + process + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1));
  }
  ADD_FAILURE() << "no " << field << " in /proc/" << process << "/status";
  return 0;
}

// peakAddedKiB returns how far `work` raised the process's peak resident
// memory above what it held before.
template <typename Work>
std::int64_t peakAddedKiB(Work work) {
  // Writing 5 makes the peak the present size.
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::int64_t before = statusKiB("VmRSS");
  work();
  return statusKiB("VmHWM") - before;
}

}  // namespace lumenvale::testing
