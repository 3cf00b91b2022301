/*
 * Writes a command's words for a person or a script: line, problem and outcome each choose the
 * stream and mode, and all of them pass text through printLines, which escapes each line on its
 * own.
 */
#include "laptop/commands/output.h"

#include <cstdio>

#include "util/format.h"
#include "util/text.h"

namespace lumenvale::laptop {

void printLines(std::FILE* to, const std::string& text) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find('\n', at);
    // Cuts one line at a time: text ending in a newline prints an empty last line, and empty text
    // prints one empty line.
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::fprintf(to, "%s\n", Text::printable(line).c_str());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::fflush(to);
}

void Output::line(const std::string& text) const {
  if (quiet || json) return;
  // Over a progress line being redrawn, on the same terminal.
  if (terminal) std::fputs("\r\033[K", stdout);
  printLines(stdout, text);
}

void Output::problem(const std::string& text) const {
  if (terminal && !json) {
    // Clears any progress line on standard output and flushes it before writing to standard error.
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
  }
  printLines(stderr, text);
}

void Output::outcome(const std::string& text, const nlohmann::json& result) const {
  if (json) {
    object(result);
    return;
  }
  printLines(stdout, text);
}

void Output::object(const nlohmann::json& value) {
  // Invalid UTF-8 in a string is replaced instead of throwing.
  std::printf("%s\n", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(stdout);
}

int fail(const std::string& message, ExitStatus status) {
  printLines(stderr, "lumenvale-laptop: " + message);
  return status;
}

int usage(const std::string& message) {
  fail(message + "\nRun `lumenvale-laptop --help` to see what it takes.", kUsage);
  return kUsage;
}

std::string plural(std::int64_t n, const std::string& one, const std::string& many) {
  // Only exactly 1 takes the singular, so 0 gives "0 photos".
  return n == 1 ? "1 " + one : Format::count(n) + " " + many;
}

}  // namespace lumenvale::laptop
