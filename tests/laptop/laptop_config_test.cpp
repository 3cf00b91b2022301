// Tests of what the laptop keeps about itself and its device: the laptop id
// kept for good, and the paired device read back only when every field is
// one that save() writes.
#include "laptop/laptop_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program.h"
#include "util/atomic_file.h"

namespace lumenvale::laptop {
namespace {

using nlohmann::json;

// Each case writes laptop.json, reads the id from it, then reads it again with a new LaptopConfig
// on the same folder. The id must always be 32 characters long. It survives only when it is a
// 32-character string at the top level; any other content gives an id that differs from kept.
TEST(LaptopConfig, KeepsItsIdAndReplacesAnyOtherValue) {
  const std::string kept(32, 'a');
  // Each row holds the case name, the file's text, and whether the stored id survives.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"an id of 32 characters", R"({"id": ")" + kept + R"("})", true},
      {"a short id", R"({"id": "abc"})", false},
      {"an id that is a number", R"({"id": 5})", false},
      {"an id inside an object", R"({"id": {"id": ")" + kept + R"("}})", false},
      {"not JSON", "{", false},
  };
  for (const auto& [name, text, keeps] : cases) {
    SCOPED_TRACE(name);
    // Each case gets a fresh folder, so an id written in one case cannot leak into the next.
    testing::TemporaryFolder folder("laptop-config");
    ASSERT_TRUE(AtomicFile::write(folder.path() + "/laptop.json", text));
    const std::string id = LaptopConfig(folder.path()).laptopId();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id == kept, keeps);
    // A second LaptopConfig sees the same id, so a replacement id is stored once rather than made
    // anew on each read.
    EXPECT_EQ(LaptopConfig(folder.path()).laptopId(), id);
  }
}

TEST(LaptopConfig, ReadsADeviceOnlyWithAPortSaveCouldHaveWritten) {
  const PairedDevice device{"127.0.0.1", 41820, std::string(64, 'c'), "token", "device-1", "Home Server"};
  // withPort dumps every field of device unchanged and sets only "port" to the given JSON value. A
  // test can then place a number, a fraction or a string there.
  const auto withPort = [&](const json& port) {
    return json({{"host", device.host},
                 {"port", port},
                 {"fingerprint", device.fingerprint},
                 {"token", device.token},
                 {"deviceId", device.deviceId},
                 {"name", device.name}})
        .dump();
  };
  // A case expects either the port as read or nullopt when the whole file must be ignored. For
  // example, 65535 is the highest value a uint16_t holds and is kept. 65536 must be refused rather
  // than wrapped to 0.
  const std::vector<std::tuple<std::string, std::string, std::optional<std::uint16_t>>> cases = {
      {"the port saved", withPort(41820), 41820},
      {"the highest port", withPort(65535), 65535},
      {"one past the highest port", withPort(65536), std::nullopt},
      {"a negative port", withPort(-1), std::nullopt},
      {"a port with a fraction", withPort(41820.5), std::nullopt},
      {"a port far out of range", withPort(1e10), std::nullopt},
      {"a port as text", withPort("41820"), std::nullopt},
  };
  for (const auto& [name, text, port] : cases) {
    SCOPED_TRACE(name);
    testing::TemporaryFolder folder("laptop-device");
    ASSERT_TRUE(AtomicFile::write(folder.path() + "/device.json", text));
    const std::vector<PairedDevice> read = LaptopConfig(folder.path()).devices();
    // A valid port yields exactly one device. A bad port yields none, not a device with a damaged
    // port.
    ASSERT_EQ(read.size(), port ? 1u : 0u);
    if (!port) continue;
    // The expected device is device with the port the case accepts, such as 65535 for "the highest
    // port".
    PairedDevice expected = device;
    expected.port = *port;
    EXPECT_EQ(read.front(), expected);
  }
}

// A phone and a tablet: each kept apart, paired again in place, forgotten
// alone, and the one a command means picked by name, by the start of its
// id, by the copy folder's record, or as the only one.
TEST(LaptopConfig, KeepsSeveralDevicesAndPicksTheOneMeant) {
  testing::TemporaryFolder folder("laptop-devices");
  const PairedDevice phone{"192.168.1.20", 41820, std::string(64, 'a'), "token-1", "aaaa1111", "Phone"};
  const PairedDevice tablet{"192.168.1.30", 41820, std::string(64, 'b'), "token-2", "bbbb2222", "Tablet"};
  // What a laptop that paired with one device before kept is read, and
  // goes once the devices are saved.
  ASSERT_TRUE(AtomicFile::write(folder.path() + "/device.json", json({{"host", phone.host},
                                                                      {"port", phone.port},
                                                                      {"fingerprint", phone.fingerprint},
                                                                      {"token", phone.token},
                                                                      {"deviceId", phone.deviceId},
                                                                      {"name", phone.name}})
                                                                    .dump()));
  // The one-device device.json is read as a list of one, and a pick that names nothing gets the
  // only device.
  LaptopConfig config(folder.path());
  EXPECT_EQ(config.devices(), std::vector<PairedDevice>{phone});
  EXPECT_EQ(config.pick("", ""), phone);
  // The tablet has a new deviceId, so save replaces nothing and returns nullopt. Saving also
  // removes the old device.json.
  EXPECT_EQ(config.save(tablet), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/device.json"));
  // moved keeps phone's deviceId, so save returns the phone record it replaces. The result keeps
  // the phone's place ahead of the tablet.
  PairedDevice moved = phone;
  moved.host = "192.168.1.21";
  moved.token = "token-3";
  EXPECT_EQ(config.save(moved), phone);
  EXPECT_EQ(config.devices(), (std::vector<PairedDevice>{moved, tablet}));

  // "bbbb" picks the tablet by the start of its id, while "aa" is refused even though "aaaa1111"
  // starts with it.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> picks = {
      // wanted, the copy's device, picked, or what the refusal says
      {"Tablet", "", "Tablet", ""},
      {"bbbb", "", "Tablet", ""},
      {"aaaa1111", "bbbb2222", "Phone", ""},
      {"", "bbbb2222", "Tablet", ""},
      {"", "", "", "paired with 2 devices: say which with --device NAME (Phone (aaaa1111), Tablet (bbbb2222))"},
      {"Laptop", "", "", "No paired device is called \"Laptop\""},
      {"aa", "", "", "No paired device is called \"aa\""},
      {"", "cccc3333", "", "a device this laptop is not paired with (any more): cccc3333"},
  };
  for (const auto& [wanted, copyOf, picked, said] : picks) {
    SCOPED_TRACE(wanted + " / " + copyOf);
    // Rows that name a device compare only the picked name. The other rows must throw, and the
    // message must contain the row's text.
    if (!picked.empty()) {
      EXPECT_EQ(config.pick(wanted, copyOf).name, picked);
      continue;
    }
    try {
      config.pick(wanted, copyOf);
      ADD_FAILURE() << "picked a device";
    } catch (const std::runtime_error& refusal) {
      EXPECT_NE(std::string(refusal.what()).find(said), std::string::npos) << refusal.what();
    }
  }
  // forget returns true the first time and false once the device is gone. A new LaptopConfig then
  // reads only the tablet, so the removal was saved.
  EXPECT_TRUE(config.forget("aaaa1111"));
  EXPECT_FALSE(config.forget("aaaa1111"));
  EXPECT_EQ(LaptopConfig(folder.path()).devices(), std::vector<PairedDevice>{tablet});
}

}  // namespace
}  // namespace lumenvale::laptop
