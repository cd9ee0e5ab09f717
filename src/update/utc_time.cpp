/*
 * Converts between Unix seconds and the state file's time text without the C library's calendar
 * functions. Both directions count years from 1 March, which puts the leap day at the end of the
 * year, and group them into 400-year eras of equal length. Reading checks the text's length and
 * separators before it takes the digits, and the helpers rely on that order.
 */
#include "update/utc_time.h"

#include <chrono>
#include <cstdio>

namespace quarnel {

namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of days_from_civil on the same 400-year eras of 146,097 days;
// `days` is never negative here.
CivilDate civil_from_days(std::int64_t days) {
  // Moves day 0 from 1970-01-01 to 0000-03-01, the start of an era.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days so that 365 divides evenly. On the era's last day, 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. Day 306 of the year gives 1532 / 153 = 10, January, and the day
  // below becomes 306 - 306 + 1 = 1.
  const std::int64_t m = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * m + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(m < 10 ? m + 3 : m - 9);
  // January and February belong to the March-based year before, hence the added 1.
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The number in text[at, at + len) when every byte is an ASCII digit.
std::optional<std::int64_t> digits(std::string_view text, std::size_t at, std::size_t len) {
  std::int64_t value = 0;
  for (char c : text.substr(at, len)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Indexes up to 19 unchecked, so the caller must test the length first.
bool separators_match(std::string_view text) {
  return text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
         text[16] == ':' && text[19] == 'Z';
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // Rounds down for negative years too: year -1 belongs to era -1, where plain division would give
  // 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // For 2025-03-07 this is 0 + 7 - 1 = 6; with era 5 and year 25 of it, the result is 730485 +
  // 9137 - 719468 = 20154.
  const std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string utc_text_from_seconds(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const CivilDate date = civil_from_days(seconds / 86400);
  const std::int64_t of_day = seconds % 86400;
  char out[64];
  // 1741338300 is day 20154 plus 32700 seconds and prints as 2025-03-07T09:05:00Z. Four digits are
  // the year's least width, so a year past 9999 gives a longer text that parse_utc_text refuses.
  std::snprintf(out, sizeof out, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<long long>(of_day / 3600), static_cast<long long>(of_day % 3600 / 60),
                static_cast<long long>(of_day % 60));
  return out;
}

std::int64_t clock_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

std::string now_utc_text() { return utc_text_from_seconds(clock_seconds()); }

std::string today_utc_date() { return now_utc_text().substr(0, 10); }

std::optional<std::int64_t> parse_utc_text(std::string_view text) {
  if (text.size() != 20 || !separators_match(text)) return std::nullopt;
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Day 31 passes in every month; 2025-02-30 comes out as 2 March.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  const std::int64_t value =
      days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  if (value < 0) return std::nullopt;
  return value;
}

}  // namespace quarnel
