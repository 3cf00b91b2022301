// The paired laptops on the command line of the real binary: `laptops` lists
// them as the Laptops tab does, and `laptops forget NAME` forgets one as the
// tab does (its token and its safe marks), refused while a device runs.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/device_fixture.h"
#include "support/command.h"
#include "util/atomic_file.h"

namespace lumenvale {
namespace {

using namespace std::chrono_literals;

class LaptopsCommandTest : public DeviceTest {
 protected:
  // laptops runs `lumenvale --data DATA laptops WORDS...`.
  testing::CommandResult laptops(const std::vector<std::string>& words) {
    std::vector<std::string> arguments = {LUMENVALE_BINARY, "--data", data_.path(), "laptops"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return testing::runCommand(arguments, 20s);
  }

  // pairAs pairs a laptop of this id and name with the code on screen and
  // returns its token.
  std::string pairAs(const std::string& laptopId, const std::string& name) {
    auto client = connect();
    EXPECT_TRUE(client);
    if (!client) return "";
    const nlohmann::json body = {{"laptopId", laptopId},
                                 {"proof", testing::laptopProof(testing::symbolsOf(code_), fingerprint_, laptopId)},
                                 {"laptopName", name}};
    const HttpResponse paired = ask(*client, "POST", "/v1/pair", "", body.dump());
    EXPECT_EQ(paired.status, 200) << paired.body;
    code_ = program_->lineStartingWith("Pairing code: ").value_or("");
    return json(paired).value("token", "");
  }

  // listing asks for the library with `token`: its status.
  int listing(const std::string& token) {
    auto client = connect();
    EXPECT_TRUE(client);
    return client ? ask(*client, "GET", "/v1/assets", "Authorization: Bearer " + token + "\r\n").status : 0;
  }

  nlohmann::json stored(const std::string& file) {
    return nlohmann::json::parse(AtomicFile::read(data_.path() + "/" + file).value_or("null"), nullptr, false);
  }
};

TEST_F(LaptopsCommandTest, ListsThePairedLaptopsAndForgetsOneAsTheLaptopsTabDoes) {
  ASSERT_TRUE(AtomicFile::write(photos_.path() + "/IMG_0001.JPG", "not much of a picture", 0644));
  EXPECT_EQ(laptops({}).output, "No laptop is paired yet.\n");
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string studio = pairAs("studio-1", "Studio");
  const std::string desk = pairAs("desk-1", "Desk Laptop");
  const std::string twin = pairAs("desk-2", "Desk Laptop");
  ASSERT_EQ(program_->printed("Library: ", 60s), "1 photo or video");
  // Both Desk Laptops report what they hold, so that the marks can be seen to go.
  auto client = connect();
  ASSERT_TRUE(client);
  const nlohmann::json assets = json(ask(*client, "GET", "/v1/assets", "Authorization: Bearer " + desk + "\r\n"));
  ASSERT_EQ(assets["assets"].size(), 1u);
  const nlohmann::json safe = {
      {"operation", {{"id", "op-1"}, {"total", 1}}},
      {"items", {{{"id", assets["assets"][0]["id"]}, {"modified", assets["assets"][0]["modified"]}}}}};
  for (const std::string& token : {desk, twin}) {
    EXPECT_EQ(ask(*client, "POST", "/v1/safe", "Authorization: Bearer " + token + "\r\n", safe.dump()).status, 200);
  }
  ASSERT_TRUE(stored("safe.json").contains("desk-1"));

  // Listed as the tab lists them, newest pairing first, while the device runs.
  testing::CommandResult listed = laptops({});
  EXPECT_EQ(listed.status, 0);
  EXPECT_TRUE(
      std::regex_match(listed.output, std::regex("Desk Laptop\tpaired [A-Z][a-z]{2} \\d{1,2}, \\d{4}\tid desk-2\n"
                                                 "Desk Laptop\tpaired [A-Z][a-z]{2} \\d{1,2}, \\d{4}\tid desk-1\n"
                                                 "Studio\tpaired [A-Z][a-z]{2} \\d{1,2}, \\d{4}\tid studio-1\n")))
      << listed.output;

  // The running device keeps its laptops in memory: it alone may forget one.
  const testing::CommandResult whileRunning = laptops({"forget", "Studio"});
  EXPECT_EQ(whileRunning.status, 1);
  EXPECT_NE(whileRunning.output.find("a lumenvale is running on the data folder " + data_.path()), std::string::npos)
      << whileRunning.output;
  EXPECT_EQ(program_->stop(SIGTERM), 0);
  EXPECT_EQ(laptops({}).output, listed.output);

  struct Refused {
    std::string wanted;
    std::string said;
  };
  const std::vector<Refused> refused = {
      {"Nobody", "No paired laptop is called \"Nobody\""},
      {"Desk Laptop", "Several paired laptops are called \"Desk Laptop\""},
      {"desk", "\"desk\" starts the id of several laptops"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.wanted);
    const testing::CommandResult result = laptops({"forget", c.wanted});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
  }
  EXPECT_EQ(laptops({}).output, listed.output);

  // One of two of a name, by its id: its token and its marks go.
  const testing::CommandResult forgot = laptops({"forget", "desk-1"});
  EXPECT_EQ(forgot.status, 0) << forgot.output;
  EXPECT_TRUE(forgot.output.starts_with("Forgot \"Desk Laptop\": it needs a new code to copy again")) << forgot.output;
  EXPECT_FALSE(stored("safe.json").contains("desk-1"));
  EXPECT_TRUE(stored("safe.json").contains("desk-2"));
  EXPECT_EQ(laptops({"forget", "Studio"}).status, 0);
  listed = laptops({});
  EXPECT_TRUE(std::regex_match(listed.output, std::regex("Desk Laptop\tpaired [^\t]+\tid desk-2\n"))) << listed.output;

  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(listing(desk), 401);
  EXPECT_EQ(listing(studio), 401);
  EXPECT_EQ(listing(twin), 200);
}

}  // namespace
}  // namespace lumenvale
