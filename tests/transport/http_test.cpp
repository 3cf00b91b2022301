/*
 * Checks the Http helpers that turn a status, headers and a body into raw HTTP/1.1 response bytes:
 * the status line with its reason phrase, JSON answers with their Content-Length, error bodies
 * built from an HttpError, chunked-transfer framing, and reading a Range header into a start
 * offset. Each test compares whole byte strings, so any change to spacing, header order, line ends
 * or text encoding fails at once.
 */
#include "transport/http.h"

#include <gtest/gtest.h>

namespace lumenvale {
namespace {

TEST(HttpHead, StatusLineAndHeadersInOrder) {
  EXPECT_EQ(Http::head(404, {}), "HTTP/1.1 404 Not Found\r\n\r\n");
  // A status missing from the reason table falls back to the generic phrase "Status" rather than
  // failing.
  EXPECT_EQ(Http::head(299, {}), "HTTP/1.1 299 Status\r\n\r\n");
  // Headers are an ordered list, not a map: B is written twice, in the places given, with A
  // between them.
  EXPECT_EQ(Http::head(206, {{"B", "2"}, {"A", "1"}, {"B", "3"}}),
            "HTTP/1.1 206 Partial Content\r\nB: 2\r\nA: 1\r\nB: 3\r\n\r\n");
}

TEST(HttpHead, ReasonTable) {
  // 201 and 0 are not in the reason table, so both get "Status", like any other unlisted code.
  const std::vector<std::pair<int, std::string>> table = {{200, "OK"},
                                                          {206, "Partial Content"},
                                                          {400, "Bad Request"},
                                                          {401, "Unauthorized"},
                                                          {403, "Forbidden"},
                                                          {404, "Not Found"},
                                                          {405, "Method Not Allowed"},
                                                          {409, "Conflict"},
                                                          {411, "Length Required"},
                                                          {413, "Content Too Large"},
                                                          {416, "Range Not Satisfiable"},
                                                          {429, "Too Many Requests"},
                                                          {431, "Request Header Fields Too Large"},
                                                          {500, "Internal Server Error"},
                                                          {503, "Service Unavailable"},
                                                          {201, "Status"},
                                                          {0, "Status"}};
  for (const auto& [status, phrase] : table) {
    // The trace names the status that failed, since all rows share one EXPECT.
    SCOPED_TRACE(status);
    EXPECT_EQ(Http::reason(status), phrase);
  }
}

// head writes the whole head as single-byte Latin-1 when every character fits, and falls back to
// UTF-8 for the whole head, not just one header, as soon as any character does not.
TEST(HttpHead, Latin1UnlessACharacterIsBeyondIt) {
  // é (U+00E9) travels as the single byte 0xE9.
  EXPECT_EQ(Http::head(200, {{"X", "caf\xC3\xA9"}}), "HTTP/1.1 200 OK\r\nX: caf\xE9\r\n\r\n");
  // With € (U+20AC) anywhere, the whole head is UTF-8, é included.
  EXPECT_EQ(Http::head(200, {{"X", "caf\xC3\xA9"}, {"Y", "\xE2\x82\xAC"}}),
            "HTTP/1.1 200 OK\r\nX: caf\xC3\xA9\r\nY: \xE2\x82\xAC\r\n\r\n");
}

TEST(HttpJson, CompactUtf8WithLengthThenExtraHeaders) {
  // An empty object serialises to "{}", so Content-Length is 2, and the JSON content type names
  // utf-8.
  EXPECT_EQ(Http::json(200, nlohmann::json::object()),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
            "Content-Length: 2\r\n\r\n{}");
  // The value mixes a slash, a quote, a newline, a non-ASCII letter, a float, a bool and null to
  // pin the serialiser's compact form.
  const nlohmann::json value = {{"a", "x/y"}, {"b", "\xC3\xA9 \"q\"\n"}, {"c", {1, 2.5, true, nullptr}}};
  const std::string expectedBody = "{\"a\":\"x/y\",\"b\":\"\xC3\xA9 \\\"q\\\"\\n\",\"c\":[1,2.5,true,null]}";
  // Extra headers come after Content-Length, and the length is counted in bytes of the UTF-8 body,
  // taken here from expectedBody.size().
  EXPECT_EQ(Http::json(429, value, {{"Retry-After", "30"}}),
            "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(expectedBody.size()) + "\r\nRetry-After: 30\r\n\r\n" + expectedBody);
}

TEST(HttpJson, UnserialisableValueGivesAServerErrorNeverASuccess) {
  // A value the JSON writer cannot encode, because the name holds bytes it refuses.
  const nlohmann::json value = {{"name", "\xFF\xFE"}};
  const std::string response = Http::json(200, value, {{"Retry-After", "30"}});
  EXPECT_TRUE(response.starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << response;
  // On that failure the caller's status and extra headers are both dropped, so a 429 or 200 can
  // never leak out with a broken body.
  EXPECT_EQ(response.find("Retry-After"), std::string::npos);
  EXPECT_EQ(
      nlohmann::json::parse(response.substr(response.find("\r\n\r\n") + 4)),
      nlohmann::json({{"error", "internal_error"}, {"message", "The phone could not write this answer as JSON."}}));
}

TEST(HttpJson, ErrorBody) {
  // HttpError carries the status, a machine code, a human message and extra headers, and error
  // writes the extra headers last, right before the blank line.
  const HttpError error(400, "bad_request", "A GET carries no body.", {{"Content-Range", "bytes */*"}});
  const std::string response = Http::error(error);
  EXPECT_TRUE(response.starts_with("HTTP/1.1 400 Bad Request\r\n"));
  EXPECT_NE(response.find("\r\nContent-Range: bytes */*\r\n\r\n"), std::string::npos);
  const std::string body = response.substr(response.find("\r\n\r\n") + 4);
  EXPECT_EQ(nlohmann::json::parse(body),
            nlohmann::json({{"error", "bad_request"}, {"message", "A GET carries no body."}}));
}

// Chunk sizes are lower-case hex with no leading zeros; for example 4096 is 0x1000 and becomes
// "1000".
TEST(HttpChunk, LowerCaseHexLengthWithoutLeadingZeros) {
  // clang-format off
  const std::vector<std::pair<std::size_t, std::string>> table = {
      {1, "1"},
      {15, "f"},
      {16, "10"},
      {255, "ff"},
      {4096, "1000"},
      {1048576, "100000"},
  };
  // clang-format on
  for (const auto& [size, prefix] : table) {
    SCOPED_TRACE(size);
    // Filling the payload with size bytes makes the expected hex prefix follow from the table's
    // size alone.
    const std::string payload(size, 'z');
    EXPECT_EQ(Http::chunk(payload), prefix + "\r\n" + payload + "\r\n");
    // chunkHead, payload and chunkEnd written in turn give the same bytes as chunk, so a caller
    // can stream a large chunk without first joining it.
    EXPECT_EQ(Http::chunkHead(size) + payload + std::string(Http::chunkEnd), Http::chunk(payload));
  }
  // The explicit length makes the comparison count all five bytes of the last chunk and its empty
  // trailer.
  EXPECT_EQ(Http::lastChunk, std::string_view("0\r\n\r\n", 5));
}

TEST(HttpRange, OnlyOpenRangesFromAByte) {
  // With no Range header the answer is nullopt, meaning the whole resource is served.
  EXPECT_EQ(Http::rangeStart(std::nullopt), std::nullopt);
  // Spaces around the whole value are allowed, leading zeros are ignored, and an eighteen-digit
  // start is served.
  const std::vector<std::pair<std::string, std::int64_t>> served = {{"bytes=0-", 0},
                                                                    {" bytes=100- ", 100},
                                                                    {"bytes=1048576-", 1048576},
                                                                    {"bytes=000000000000000007-", 7},
                                                                    {"bytes=999999999999999999-", 999999999999999999}};
  for (const auto& [value, start] : served) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Http::rangeStart(value), start);
  }
  // Refused: suffix and closed ranges, a missing or empty start, a capitalised unit, several
  // ranges, a space or plus sign after "=", non-ASCII digits, and a nineteen-digit start even
  // though that number still fits in int64.
  const std::vector<std::string> refused = {
      "bytes=-5",        "bytes=5-9", "bytes=-", "Bytes=5-",    "bytes=5",   "bytes=1234567890123456789-",
      "bytes=\xD9\xA3-", "",          "bytes=",  "bytes=5-,7-", "bytes= 5-", "bytes=+5-"};
  for (const std::string& value : refused) {
    SCOPED_TRACE(value);
    try {
      // Every refusal must throw; returning any value, even nullopt, fails the row.
      Http::rangeStart(value);
      ADD_FAILURE() << "expected 416";
    } catch (const HttpError& error) {
      // All refusals share one status, code and message, so a client sees the same 416 whatever
      // the malformed form.
      EXPECT_EQ(error.status, 416);
      EXPECT_EQ(error.code, "range_not_satisfiable");
      EXPECT_EQ(error.message, "Only a range of the form bytes=<from>- is served.");
    }
  }
}

}  // namespace
}  // namespace lumenvale
