/*
 * Toolkit-free rules of the Photos tab. shown turns per-asset holder counts into the positions to
 * keep. months groups those positions into runs by each asset's month title, and gridRows cuts the
 * months into title and tile rows. The rest size the grid and full-screen pictures and format a
 * tile's or the viewer's text.
 */
#include "screens/photos_rules.h"

#include <algorithm>
#include <cmath>

#include "safety/copies.h"
#include "util/format.h"

namespace lumenvale {

// Each position is tested alone and kept in input order; onOne ignores `wanted` and keeps only a
// holder count of exactly 1.
std::vector<std::size_t> PhotosRules::shown(const std::vector<std::size_t>& holders, int wanted, SafeFilter filter) {
  std::vector<std::size_t> positions;
  positions.reserve(holders.size());
  for (std::size_t i = 0; i < holders.size(); ++i) {
    const bool safe = Copies::safe(holders[i], wanted);
    const bool kept = filter == SafeFilter::all || (filter == SafeFilter::safe && safe) ||
                      (filter == SafeFilter::notYet && !safe) || (filter == SafeFilter::onOne && holders[i] == 1);
    if (kept) positions.push_back(i);
  }
  return positions;
}

// A new Month starts only when the title differs from the last one made, so its id is its index in
// the result; positions outside `assets` are skipped.
std::vector<Month> months(const std::vector<std::size_t>& shown, const std::vector<Asset>& assets) {
  std::vector<Month> made;
  for (const std::size_t position : shown) {
    if (position >= assets.size()) continue;
    std::string title = Format::monthTitle(assets[position].created);
    if (made.empty() || made.back().title != title) made.push_back({made.size(), std::move(title), {}});
    made.back().indices.push_back(position);
  }
  return made;
}

// Example: a month of 7 positions at 3 columns gives its title row, then tile rows of 3, 3 and 1;
// columns 0 is treated as 1.
std::vector<GridRow> gridRows(const std::vector<Month>& months, std::size_t columns) {
  columns = std::max<std::size_t>(columns, 1);
  std::vector<GridRow> rows;
  for (const Month& month : months) {
    rows.push_back({month.title, {}});
    for (std::size_t i = 0; i < month.indices.size(); i += columns) {
      const auto begin = month.indices.begin() + static_cast<std::ptrdiff_t>(i);
      const auto end = month.indices.begin() + static_cast<std::ptrdiff_t>(std::min(i + columns, month.indices.size()));
      rows.push_back({"", std::vector<std::size_t>(begin, end)});
    }
  }
  return rows;
}

std::string durationBadge(const Asset& asset) {
  if (asset.kind != "video" || !asset.duration || !std::isfinite(*asset.duration) || *asset.duration < 0) return "";
  // Cast only what an int64 holds: a broken file may claim any length.
  return Format::countdown(static_cast<std::int64_t>(std::min(*asset.duration, 9.0e15)));
}

// The main file is the resource whose rid matches the kind, else the first; a missing or negative
// size leaves just its name.
std::string fileLine(const Asset& asset) {
  if (asset.resources.empty()) return "";
  const std::string mainRid = asset.kind == "video" ? "video" : "photo";
  const auto found = std::find_if(asset.resources.begin(), asset.resources.end(),
                                  [&mainRid](const Resource& resource) { return resource.rid == mainRid; });
  const Resource& main = found != asset.resources.end() ? *found : asset.resources.front();
  if (!main.size || *main.size < 0) return main.name;
  return main.name + " \u00b7 " + Format::bytes(*main.size);
}

// Example: 390 x 844 at scale 3 gives 2532, rounded up to 10 steps, 2560; NaN or infinity falls
// back to 256.
int pictureSize(double width, double height, double scale) {
  const double longest = std::max(width, height) * scale;
  if (!std::isfinite(longest) || !(longest > 256)) return 256;
  return static_cast<int>(std::min(std::ceil(longest / 256.0) * 256.0, 4096.0));
}

// Example: 390 gives floor(358 / 120) = 2, raised to 3; 1024 gives 8.
int columnsFor(double width) {
  if (!(width > 0)) return 3;  // no width yet, or not a number
  const double fit = std::floor((width - 32.0) / 120.0);
  return static_cast<int>(std::clamp(fit, 3.0, 64.0));
}

}  // namespace lumenvale
