/*
 * Fetches a paired device's whole asset list page by page over a pinned connection, following the
 * "next" cursor until the device sends none. Entries are filtered as pages arrive: assets without
 * an id or already seen, resources without a rid or repeated within their asset, and non-object
 * entries are dropped. The result therefore holds each asset id once, in the order the device sent
 * them. Two guards stop a listing that would never end: a cursor given twice or a page that adds
 * nothing new, and a total above kMaxListedAssets.
 */
#include "laptop/listing.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>

#include "laptop/device_connection.h"
#include "util/text.h"

namespace lumenvale::laptop {

std::vector<ListedAsset> listAssets(const PairedDevice& device) {
  DeviceConnection lister(device.host, device.port, device.fingerprint, device.token);
  std::vector<ListedAsset> assets;
  std::set<std::string> seen;
  std::string after;
  std::set<std::string> cursors;
  do {
    const Response answer =
        lister.get("/v1/assets?limit=500" + (after.empty() ? "" : "&after=" + Text::percentEncoded(after)));
    if (answer.status != 200) throw std::runtime_error(errorText(answer));
    const nlohmann::json page = answer.json();
    if (!page.is_object() || !page["assets"].is_array())
      throw std::runtime_error("The device sent a listing that does not read.");
    const std::size_t before = assets.size();
    for (const nlohmann::json& asset : page["assets"]) {
      if (!asset.is_object()) continue;
      ListedAsset listed{asset.value("id", ""), asset.value("created", ""), asset.value("modified", ""), {}};
      // The first occurrence of an id wins, across pages as well as within one.
      if (listed.id.empty() || !seen.insert(listed.id).second) continue;
      std::set<std::string> rids;
      for (const nlohmann::json& resource : asset.value("resources", nlohmann::json::array())) {
        if (!resource.is_object()) continue;
        const std::string rid = resource.value("rid", "");
        if (rid.empty() || !rids.insert(rid).second) continue;
        // A missing size reads as null, and a negative or fractional one is not unsigned, so bytes
        // stays empty in those cases; a size above INT64_MAX is clamped to it.
        const nlohmann::json& size = resource.contains("size") ? resource["size"] : nlohmann::json();
        std::optional<std::int64_t> bytes;
        if (size.is_number_unsigned())
          bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(size.get<std::uint64_t>(), INT64_MAX));
        // A resource without a name is named by its rid.
        listed.resources.push_back({rid, resource.value("name", rid), bytes});
      }
      assets.push_back(std::move(listed));
    }
    // A missing or non-string "next" ends the loop after this page.
    after = page["next"].is_string() ? page["next"].get<std::string>() : "";
    // A device that lists in circles (a fault, or one gone bad) would keep
    // a pull asking for ever.
    if (!after.empty() && (!cursors.insert(after).second || assets.size() == before)) {
      throw std::runtime_error(
          "The device's listing goes round in circles (it gave a page it gave before). "
          "Nothing more was asked; restarting Lumenvale on the device may mend it.");
    }
    // The total is checked after each page, so the list can pass the limit by up to one page
    // before the pull stops.
    if (assets.size() > kMaxListedAssets) {
      throw std::runtime_error("The device lists more than " + std::to_string(kMaxListedAssets) +
                               " photos and videos, more than any library holds. Nothing more was asked.");
    }
  } while (!after.empty());
  return assets;
}

}  // namespace lumenvale::laptop
