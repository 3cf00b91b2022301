/*
 * Counts the laptops holding an asset by putting each marked id that is also paired into a set, so
 * a repeated id counts once.
 */
#include "safety/copies.h"

#include <algorithm>
#include <set>

namespace lumenvale::Copies {

std::size_t holding(const std::vector<std::string>& marked, const std::vector<std::string>& paired,
                    const std::string& besides) {
  std::set<std::string> counted;
  for (const std::string& laptop : marked) {
    // For example, with marked {a, a, b, c}, paired {a, b} and besides b, only a is counted,
    // giving 1.
    if (laptop == besides && !besides.empty()) continue;
    if (std::find(paired.begin(), paired.end(), laptop) != paired.end()) counted.insert(laptop);
  }
  return counted.size();
}

}  // namespace lumenvale::Copies
