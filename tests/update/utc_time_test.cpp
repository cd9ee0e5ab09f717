// The time text of update.json: parsing as a table, formatting, and the day
// count against the standard library's calendar.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "update/utc_time.h"

namespace quarnel {
namespace {

// An empty `seconds` means the parser has to refuse `text`; a value is the exact count of seconds
// since 1970 it has to return.
struct ParseCase {
  const char* text;
  std::optional<std::int64_t> seconds;
};

TEST(UtcTime, ParsesValidTextsAndRefusesTheRest) {
  // The size is written out, so a new row needs it raised: too small does not compile, too large
  // leaves a row whose text is a null pointer. Days are checked against 1 to 31 whatever the
  // month, so February 31 in a 28-day February runs three days over and lands on March 3.
  const std::array<ParseCase, 22> cases{{
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01Z", 1},
      {"2025-03-07T09:05:00Z", 1741338300},
      {"2000-02-29T23:59:59Z", 951868799},
      {"2025-03-07T09:05:60Z", 1741338360},  // leap second: the next minute
      {"2025-02-31T00:00:00Z", 1740960000},  // the same instant as 2025-03-03
      {"2025-03-03T00:00:00Z", 1740960000},
      {"9999-12-31T23:59:59Z", 253402300799},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"2025-03-07t09:05:00Z", std::nullopt},
      {"2025-03-07T09:05:00z", std::nullopt},
      {"2025-03-07T09:05:00", std::nullopt},
      {"2025-03-07T09:05:00Z ", std::nullopt},
      {"2025-3-07T09:05:00Z", std::nullopt},
      {"2025-13-07T09:05:00Z", std::nullopt},
      {"2025-00-07T09:05:00Z", std::nullopt},
      {"2025-03-00T09:05:00Z", std::nullopt},
      {"2025-03-32T09:05:00Z", std::nullopt},
      {"2025-03-07T24:00:00Z", std::nullopt},
      {"2025-03-07T09:60:00Z", std::nullopt},
      {"2025-03-07T09:05:61Z", std::nullopt},
      {"+025-03-07T09:05:00Z", std::nullopt},
  }};
  for (const auto& c : cases) EXPECT_EQ(parse_utc_text(c.text), c.seconds) << c.text;
  EXPECT_EQ(parse_utc_text("2025-03-07 09:05:00Z"), std::nullopt);
  EXPECT_EQ(parse_utc_text("2025-03-07T 9:05:00Z"), std::nullopt);
  EXPECT_EQ(parse_utc_text(""), std::nullopt);
}

TEST(UtcTime, FormatsSecondsAndReadsThemBack) {
  // The row with -5 pins the clamp: times before 1970 format as the epoch itself.
  const std::array<std::pair<std::int64_t, const char*>, 6> cases{{
      {-5, "1970-01-01T00:00:00Z"},
      {0, "1970-01-01T00:00:00Z"},
      {1741338300, "2025-03-07T09:05:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {4107542399, "2100-02-28T23:59:59Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  }};
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(utc_text_from_seconds(seconds), text);
    // The clamped row cannot round-trip, since its text parses to 0 and not to -5.
    if (seconds >= 0) {
      EXPECT_EQ(parse_utc_text(text), seconds);
    }
  }
  // The step is 88 days, 14 hours, 12 minutes and 1 second, so date and time of day both shift on
  // each pass. The range runs past 2^31 seconds, which a 32-bit count would not survive.
  for (std::int64_t s = 0; s < 3'000'000'000; s += 7'654'321) {
    EXPECT_EQ(parse_utc_text(utc_text_from_seconds(s)), s) << s;
  }
}

TEST(UtcTime, NowIsTheSystemClockAndTodayItsDate) {
  // Read before the call under test, so it is a lower bound; both sides are whole seconds.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::string now = now_utc_text();
  const std::string today = today_utc_date();
  ASSERT_EQ(now.size(), 20u);
  const auto parsed = parse_utc_text(now);
  // Has to be fatal, because the lines below dereference the optional.
  ASSERT_TRUE(parsed.has_value()) << now;
  EXPECT_GE(*parsed, before);
  EXPECT_LE(*parsed, before + 5);
  EXPECT_EQ(today.size(), 10u);
  EXPECT_EQ(today, utc_text_from_seconds(*parsed).substr(0, 10));
}

// Several million days on both sides of 1970, against the standard
// library's proleptic Gregorian calendar.
TEST(UtcTime, DayCountMatchesTheStandardCalendar) {
  using namespace std::chrono;
  const sys_days first = sys_days(year(-4000) / January / 1);
  const sys_days last = sys_days(year(8000) / December / 31);
  std::int64_t checked = 0;
  for (sys_days d = first; d <= last; d += days(1)) {
    const year_month_day ymd(d);
    const std::int64_t got =
        days_from_civil(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                        static_cast<unsigned>(ymd.day()));
    // Stops at the first mismatch; one wrong rule could otherwise report millions of days.
    if (got != d.time_since_epoch().count()) {
      ADD_FAILURE() << static_cast<int>(ymd.year()) << "-" << static_cast<unsigned>(ymd.month())
                    << "-" << static_cast<unsigned>(ymd.day()) << ": " << got;
      return;
    }
    ++checked;
  }
  // Guards against a loop that ends early or never runs: 12001 years hold about 4.38 million days.
  EXPECT_GT(checked, 4'000'000);
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  // Year 0 exists in this calendar, so this is the day before 0000-01-01, which is day -719528.
  EXPECT_EQ(days_from_civil(-1, 12, 31), -719529);
}

}  // namespace
}  // namespace quarnel
