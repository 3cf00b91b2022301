// `pair`: pairs this laptop with a device whose fingerprint the user
// compares and whose code the user types.
#include <cctype>
#include <cstdio>
#include <iostream>

#include "laptop/commands/commands.h"
#include "laptop/device_address.h"
#include "laptop/device_connection.h"
#include "util/bytes.h"
#include "util/pair_proof.h"
#include "util/text.h"

namespace lumenvale::laptop {

namespace {

// The port a target gets when it names none: "phone.local" is parsed as host phone.local with port
// 41820.
constexpr std::uint16_t kFirstPort = 41820;

}  // namespace

int pairCommand(const std::string& target, std::optional<std::string> code) {
  std::string why;
  const std::optional<DeviceAddress> address = parseDeviceAddress(target, kFirstPort, why);
  if (!address) return usage(why);
  const std::string& host = address->host;
  const std::uint16_t port = address->port;
  const std::string shown = shownAddress(host, port);

  // This first connection is opened with no fingerprint to hold it to. The fingerprint it saw is
  // then read back and checked against the one the device reports about itself.
  DeviceConnection first(host, port, std::nullopt);
  const Response info = first.get("/v1/info");
  const nlohmann::json about = info.json();
  if (info.status != 200 || !about.is_object()) return fail("There is no Lumenvale device at " + shown + ".");
  const std::string fingerprint = first.seenFingerprint();
  // The fingerprint that /v1/info reports must equal the one this connection saw. A mismatch stops
  // here, before the user is asked to compare anything or type a code.
  if (about.value("fingerprint", "") != fingerprint) {
    return fail("The device at " + shown + " shows a certificate that is not the one it names. Not paired.");
  }
  // What the network says reaches the terminal escaped.
  const std::string name = about.value("name", "");
  printLines(stdout,
             "Device: " + name + "\nFingerprint: " + fingerprint + "\nIt must be the fingerprint the device shows.");
  if (!code) {
    std::printf("Code shown on the device: ");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line)) return fail("No code given. Not paired.");
    code = line;
  }
  // Dashes and whitespace are dropped and letters upper-cased, so "ab3-k9 x" becomes "AB3K9X". A
  // code typed with or without separators gives the same symbols.
  std::string symbols;
  for (const char c : *code) {
    if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
    symbols += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }

  LaptopConfig config(LaptopConfig::defaultFolder());
  const std::string laptopId = config.laptopId();
  // The key comes from the typed symbols and the fingerprint just seen. A wrong code, or a code
  // for another certificate, gives another key, and neither proof below then matches.
  const std::string key = PairProof::key(symbols, fingerprint);
  const std::string proof = PairProof::laptop(key, fingerprint, laptopId);
  // From here on the certificate is the one just seen, and only it.
  DeviceConnection pinned(host, port, fingerprint);
  const Response paired =
      pinned.post("/v1/pair", {{"laptopId", laptopId}, {"laptopName", LaptopConfig::laptopName()}, {"proof", proof}});
  if (paired.status != 200) return fail(errorText(paired));
  const nlohmann::json answer = paired.json();
  const std::string token = answer.value("token", "");
  const std::string expected = PairProof::phone(key, fingerprint, laptopId, token);
  // The device must return a non-empty token and a proof equal to the one PairProof::phone derives
  // from the same key, fingerprint, laptop id and that token. Otherwise nothing is saved.
  if (token.empty() || !Bytes::equal(answer.value("proof", ""), expected)) {
    return fail("The device could not prove it showed that code. Not paired.");
  }
  // The device's name comes from the pair answer; the name reported by /v1/info is used only when
  // that answer has none.
  const PairedDevice now{host, port, fingerprint, token, answer.value("deviceId", ""), answer.value("name", name)};
  const std::optional<PairedDevice> replaced = config.save(now);
  // config.save hands back the pairing it replaced, if any. The old address is added to the
  // message only when its host or port differs from the new one.
  if (replaced) {
    printLines(stdout, "Paired with " + now.name + " again: this replaces the pairing of " + replaced->name +
                           (replaced->host == host && replaced->port == port
                                ? ""
                                : " at " + shownAddress(replaced->host, replaced->port)) +
                           ".");
  } else {
    printLines(stdout, "Paired with " + now.name + ".");
  }
  return kDone;
}

}  // namespace lumenvale::laptop
