/*
 * Checks Format's text output for counts, byte sizes, dates shown in named time zones, ISO 8601
 * text in both directions, countdowns and month titles, each against an exact expected string.
 * Times are built in UTC from std::chrono calendar types, then shown in other zones.
 */
#include "util/format.h"

#include <gtest/gtest.h>

namespace lumenvale {
namespace {

using namespace std::chrono;

TEST(Format, Count) {
  const std::vector<std::pair<std::int64_t, std::string>> table = {
      {0, "0"}, {999, "999"}, {1234, "1,234"}, {1234567, "1,234,567"}, {-1234, "-1,234"}};
  for (const auto& [n, text] : table) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Format::count(n), text);
  }
}

// Sizes step by 1000; below 100 of a unit one decimal is kept, rounded half up and dropped when it
// is .0 (1949 gives 1.9, 1950 gives 2); from 100 up no decimal is kept, 999500 stays "1,000 KB"
// rather than moving to MB, and a negative size is not scaled.
TEST(Format, Bytes) {
  // clang-format off
  const std::vector<std::pair<std::int64_t, std::string>> table = {
      {0, "0 B"},           {999, "999 B"},        {1000, "1 KB"},        {1500, "1.5 KB"},
      {1949, "1.9 KB"},     {1950, "2 KB"},        {1999, "2 KB"},        {99949, "99.9 KB"},
      {99950, "100 KB"},    {100000, "100 KB"},    {123456, "123 KB"},    {999500, "1,000 KB"},
      {1234567, "1.2 MB"},  {1250000, "1.3 MB"},   {5000000000000000, "5,000 TB"},
      {-5000, "-5,000 B"}};
  // clang-format on
  for (const auto& [n, text] : table) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Format::bytes(n), text);
  }
}

TEST(Format, Dates) {
  // 2026-03-07 09:05:02 UTC.
  const Format::TimePoint time = sys_days(2026y / March / 7) + 9h + 5min + 2s;
  EXPECT_EQ(Format::day(time, "UTC"), "Mar 7, 2026");
  EXPECT_EQ(Format::taken(time, "UTC"), "Saturday, March 7, 2026 \u00B7 9:05 AM");
  // Fourteen hours ahead it is already the next afternoon.
  EXPECT_EQ(Format::taken(time, "Pacific/Kiritimati"), "Saturday, March 7, 2026 \u00B7 11:05 PM");
  EXPECT_EQ(Format::day(time, "America/Los_Angeles"), "Mar 7, 2026");
  // Los Angeles is eight hours behind UTC on that date, so 09:05 UTC is 01:05 the same day, and
  // ten hours earlier it is 15:05 on the 6th.
  EXPECT_EQ(Format::day(time - 10h, "America/Los_Angeles"), "Mar 6, 2026");
  // iso8601 always writes UTC with a trailing Z.
  EXPECT_EQ(Format::iso8601(time), "2026-03-07T09:05:02Z");
}

TEST(Format, ParseIso8601) {
  const Format::TimePoint time = sys_days(2026y / March / 7) + 9h + 5min + 2s;
  EXPECT_EQ(Format::parseIso8601("2026-03-07T09:05:02Z"), time);
  // An offset is subtracted to reach UTC: 10:05 at +01:00 is 09:05Z.
  EXPECT_EQ(Format::parseIso8601("2026-03-07T10:05:02+01:00"), time);
  // A date alone, a time without a zone, a month of 13 and trailing text after the zone are all
  // refused with nullopt.
  for (const char* bad :
       {"", "2026-03-07", "2026-03-07T09:05:02", "yesterday", "2026-13-07T09:05:02Z", "2026-03-07T09:05:02Zjunk"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Format::parseIso8601(bad), std::nullopt);
  }
  // Years a device may send that no TimePoint holds are held at its ends.
  const std::optional<Format::TimePoint> first = Format::parseIso8601("0001-01-01T00:00:00Z");
  const std::optional<Format::TimePoint> last = Format::parseIso8601("9999-12-31T23:59:59Z");
  // Both extreme years still parse; they are held at the ends of the TimePoint range instead of
  // being refused.
  ASSERT_TRUE(first && last);
  EXPECT_LT(*first, Format::TimePoint(sys_days(1700y / January / 1)));
  EXPECT_GT(*last, Format::TimePoint(sys_days(2260y / January / 1)));
}

TEST(Format, CountdownAndMonthTitle) {
  // Minutes are never carried into hours: 3600 seconds gives "60:00".
  for (const auto& [seconds, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {75, "1:15"}, {300, "5:00"}, {3600, "60:00"}}) {
    EXPECT_EQ(Format::countdown(seconds), text);
  }
  // A four-digit year, a dash and a month from 1 to 12, with one or two digits, give a title even
  // when followed by more text; any other key gives an empty string.
  for (const auto& [key, title] : std::vector<std::pair<std::string, std::string>>{
           {"2024-05", "May 2024"},
           {"2024-05-17T10:00:00Z", "May 2024"},
           {"1999-12", "December 1999"},
           {"2024-01", "January 2024"},
           {"2024-13", ""},
           {"2024-00", ""},
           {"24-05", ""},
           {"2024/05", ""},
           {"abcd-05", ""},
           {"2024-5", "May 2024"},
           {"", ""},
       }) {
    EXPECT_EQ(Format::monthTitle(key), title) << key;
  }
  EXPECT_EQ(Format::months().size(), 12u);
}

}  // namespace
}  // namespace lumenvale
