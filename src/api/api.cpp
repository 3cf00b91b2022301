/*
 * Answers each laptop request by splitting its path into segments, requiring a leading slash and
 * "v1", and dispatching on method and endpoint. Identifiers in the path are checked before the
 * caller is authenticated, and each protected handler runs only after authenticate has found a
 * paired laptop by bearer token. The info endpoint answers anyone but tells paired callers apart.
 * Every refusal is thrown as HttpError.
 */
#include "api/api.h"

#include <vector>

#include "transport/http.h"

namespace lumenvale {
namespace {

HttpError notFound() { return HttpError(404, "not_found", "There is nothing at this path."); }

// Splits on every slash and keeps empty pieces, so "/v1/info" gives "", "v1", "info", and
// "/v1/assets/" gives four parts ending in "". The views point into the caller's string.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

nlohmann::json orNull(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json orNull(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

Api::Api(Pairing& pairing, Laptops& laptops, const Library& library, Callbacks callbacks)
    : pairing_(pairing), laptops_(laptops), library_(library), callbacks_(std::move(callbacks)) {}

bool Api::containsOnly(std::string_view text, std::string_view allowed) {
  return Identifiers::containsOnly(text, allowed);
}

bool Api::validId(std::string_view id) { return Identifiers::validId(id); }

bool Api::validRID(std::string_view rid) { return Identifiers::validRID(rid); }

std::optional<std::string> Api::token(const HttpRequest& request) {
  const std::optional<std::string> authorization = request.header("authorization");
  constexpr std::string_view kScheme = "Bearer ";
  // The scheme match is case-sensitive: "bearer x" gives nothing, and so does a request with no
  // Authorization header.
  if (!authorization || !authorization->starts_with(kScheme)) return std::nullopt;
  std::string_view rest = std::string_view(*authorization).substr(kScheme.size());
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);
  // Trimming can leave an empty token, for example from "Bearer   ". It is still returned, and the
  // laptop lookup decides whether it matches.
  return std::string(rest);
}

Laptop Api::authenticate(const HttpRequest& request, ByteSink& sink) const {
  const std::optional<std::string> bearer = token(request);
  // The store is searched only when a token was present.
  std::optional<Laptop> laptop = bearer ? laptops_.find(*bearer) : std::nullopt;
  if (!laptop) throw HttpError(401, "unauthorized", "Pair this laptop with the phone first.");
  // The sink learns of the authentication before onRequest and before any handler writes.
  sink.authenticated();
  if (callbacks_.onRequest) callbacks_.onRequest(*laptop);
  return *laptop;
}

void Api::route(const HttpRequest& request, ByteSink& sink) const {
  const std::vector<std::string_view> parts = segments(request.path);
  // A path without a leading slash, such as "v1/info", or one as short as "/v1", is 404.
  if (parts.size() < 3 || !parts[0].empty() || parts[1] != "v1") throw notFound();
  const std::string_view endpoint = parts[2];

  if (request.method == "GET") {
    // Only info is answered without a token among the three-segment GETs.
    if (parts.size() == 3) {
      if (endpoint == "info") return sendInfo(request, sink);
      if (endpoint == "assets") {
        authenticate(request, sink);
        return assets(request, sink);
      }
      throw notFound();
    }
    // Identifiers are checked before the caller is: a malformed id is 404
    // whoever asks.
    if (parts.size() >= 5 && endpoint == "assets") {
      if (!validId(parts[3])) throw notFound();
      if (parts.size() == 5 && parts[4] == "thumb") {
        authenticate(request, sink);
        return thumb(parts[3], request, sink);
      }
      // Six parts, "/v1/assets/ID/res/RID", stream the resource. Seven parts, ending in "sha256",
      // return its hash.
      if ((parts.size() == 6 || parts.size() == 7) && parts[4] == "res") {
        if (!validRID(parts[5])) throw notFound();
        if (parts.size() == 7 && parts[6] != "sha256") throw notFound();
        authenticate(request, sink);
        if (parts.size() == 7) return sha256(parts[3], parts[5], sink);
        return res(parts[3], parts[5], request, sink);
      }
    }
    throw notFound();
  }

  // What a delete would do, asked on a path of its own: a device that does
  // not know it answers 404, where a key in the body of /v1/delete would
  // be ignored by one and the preview become a real question to its owner.
  if (parts.size() == 4 && endpoint == "delete" && parts[3] == "preview") {
    const Laptop laptop = authenticate(request, sink);
    return previewDelete(laptop, request, sink);
  }
  // Every method other than GET reaches this point. Pair is the only endpoint here that needs no
  // token.
  if (parts.size() != 3) throw notFound();
  if (endpoint == "pair") return pair(request, sink);
  if (endpoint == "delete") {
    const Laptop laptop = authenticate(request, sink);
    return deleteAssets(laptop, request, sink);
  }
  // With no marks callback, "safe" falls through to the same 404 as an unknown path.
  if (endpoint == "safe" && callbacks_.marks) {
    const Laptop laptop = authenticate(request, sink);
    return safe(laptop, *callbacks_.marks, request, sink);
  }
  throw notFound();
}

void Api::sendInfo(const HttpRequest& request, ByteSink& sink) const {
  // A missing info callback reports empty strings for every field.
  const DeviceInfo info = callbacks_.info ? callbacks_.info() : DeviceInfo{};
  const std::optional<std::string> bearer = token(request);
  // Unlike authenticate, a missing or unknown token is not refused. The answer is still sent, with
  // paired false.
  const bool paired = bearer && laptops_.find(*bearer).has_value();
  if (paired) sink.authenticated();
  nlohmann::json body = {
      {"v", 1},
      {"deviceId", info.deviceId},
      {"name", info.name},
      {"os", "ios"},
      {"model", info.model},
      {"appVersion", info.appVersion},
      {"fingerprint", info.fingerprint},
      {"paired", paired},
      {"delete", callbacks_.deleteState ? callbacks_.deleteState() : "off"},
      {"access", callbacks_.access && callbacks_.access() == LibraryAccess::limited ? "partial" : "full"},
  };
  // Storage is left out of the body when the callback is absent or returns nothing.
  if (const std::optional<Storage> storage = callbacks_.storage ? callbacks_.storage() : std::nullopt) {
    body["storage"] = {{"total", storage->total}, {"free", storage->free}};
  }
  sink.send(Http::json(200, body));
}

}  // namespace lumenvale
