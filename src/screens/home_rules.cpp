/*
 * Pure rules for the Home tab's texts: counter strings from optional (safe, all) counts, the
 * notices in a fixed order, the cover from the first assets, the hero card's localisation keys per
 * case, and the split of a pairing code.
 */
#include "screens/home_rules.h"

#include <algorithm>

#include "util/format.h"

namespace lumenvale::HomeRules {

namespace {
constexpr const char* kEnDash = "\u2013";
}

Counters counters(std::optional<std::pair<std::int64_t, std::int64_t>> counts) {
  if (!counts) return {kEnDash, kEnDash, kEnDash};
  const std::int64_t all = std::max<std::int64_t>(0, counts->second);
  // Clamping keeps the three counters consistent: (12, 10) gives safe 10 and not safe 0; (-3, 5)
  // gives safe 0 and not safe 5, so all - safe never goes negative.
  const std::int64_t safe = std::min(std::max<std::int64_t>(0, counts->first), all);
  return {Format::count(all), Format::count(safe), Format::count(all - safe)};
}

std::vector<Notice> notices(bool failed, LibraryAccess access, bool fromCloud, std::int64_t lateDeleted,
                            bool catalogRebuilt, const std::optional<std::string>& newPairing) {
  std::vector<Notice> shown;
  // The order of these checks is the order shown: a fresh pairing first, then a server failure,
  // and so on; each notice appears at most once.
  if (newPairing) shown.push_back({"pair.done", "success", "check", "pair.done.ok"});
  if (failed) shown.push_back({"server.failed", "danger", "alert", ""});
  if (catalogRebuilt) shown.push_back({"catalog.rebuilt", "warn", "info", ""});
  if (access == LibraryAccess::limited) shown.push_back({"access.limited", "warn", "info", "access.choose"});
  if (fromCloud) shown.push_back({"cloud", "info", "info", ""});
  if (lateDeleted >= 1) shown.push_back({"delete.late", "info", "info", "delete.late.ok"});
  return shown;
}

std::optional<std::string> cover(const std::vector<Asset>& firstPage) {
  // Only the first 8 are looked at, so a page that opens with 8 videos, or an empty page, gives no
  // cover.
  const std::size_t looked = std::min<std::size_t>(firstPage.size(), 8);
  for (std::size_t i = 0; i < looked; ++i) {
    if (firstPage[i].kind != "video") return firstPage[i].id;
  }
  return std::nullopt;
}

// Any case string not matched below, "noNetwork" included, gets the offline texts.
HeroTexts heroTexts(const std::string& heroCase, std::optional<std::pair<std::int64_t, std::int64_t>> counts) {
  // Each case's texts as {eyebrow, icon, tone, state,
  //                        live, headline, accent}.
  // clang-format off
  if (heroCase == "waiting") {
    return {"hero.ready", "star", "lime", "hero.waiting.state",
            false, "hero.waiting", "hero.waiting.accent"};
  }
  // An owner who has paired before is not told to pair to begin.
  if (heroCase == "away") {
    return {"hero.ready", "shield", "lime", "hero.away.state",
            false, "hero.away", "hero.away.accent"};
  }
  if (heroCase == "sending") {
    return {"hero.moving", "transfer", "lime", "hero.connected.state",
            true, "hero.sending", ""};
  }
  if (heroCase == "connected") {
    // The counts decide the connected wording: (0, 0) is an empty library, (10, 10) is caught up,
    // and (7, 10) or no counts yet is behind.
    if (counts && counts->second <= 0) {
      return {"hero.caughtUp", "shield", "lime", "hero.connected.state",
              true, "hero.connected.empty", "hero.connected.empty.accent"};
    }
    if (counts && counts->first >= counts->second) {
      return {"hero.caughtUp", "shield", "lime", "hero.connected.state",
              true, "hero.connected", "hero.connected.accent"};
    }
    return {"hero.behind", "info", "dark", "hero.connected.state",
            true, "hero.connected.behind", ""};
  }
  // Offline is no good news: not in the positive colour.
  return {"hero.offline.eyebrow", "wifi", "warn", "hero.offline.state",
          false, "hero.offline", "hero.offline.accent"};
  // clang-format on
}

std::pair<std::string, std::optional<std::string>> pairingCodeParts(const std::string& code) {
  const std::size_t dash = code.find('-');
  // Only the first dash splits: "AB-CD-EF" gives "AB" and "CD-EF"; a code with no dash gives the
  // whole code and no second part.
  if (dash == std::string::npos) return {code, std::nullopt};
  return {code.substr(0, dash), code.substr(dash + 1)};
}

}  // namespace lumenvale::HomeRules
