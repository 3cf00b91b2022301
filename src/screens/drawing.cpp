/*
 * Decides software drawing from the two backend settings and whether there is a GPU, and detects a
 * GPU by a render node's name in a folder.
 */
#include "screens/drawing.h"

#include <filesystem>
#include <system_error>

namespace lumenvale::Drawing {

bool software(const char* quickBackend, const char* rhiBackend, bool gpu) {
  const auto chosen = [](const char* value) { return value != nullptr && value[0] != '\0'; };
  return !chosen(quickBackend) && !chosen(rhiBackend) && !gpu;
}

bool gpuIn(const std::string& folder) {
  std::error_code error;
  // An unreadable folder, or a failed step in the scan, counts as no GPU.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

}  // namespace lumenvale::Drawing
