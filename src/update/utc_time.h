// UTC time text of the update state file: "2025-03-07T09:05:00Z" (exactly 20
// ASCII characters, whole seconds) and the date, its first ten characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// Days from 1970-01-01 to the proleptic Gregorian date (negative before).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// The time text of `seconds` since 1970-01-01T00:00:00Z (negative counts as 0).
std::string utc_text_from_seconds(std::int64_t seconds);

// The system clock as whole seconds since 1970; 0 when it reads before 1970.
std::int64_t clock_seconds();

std::string now_utc_text();
std::string today_utc_date();

// Seconds since 1970 of a valid time text; none for any other text and for
// a time before 1970. The day is not checked against its month's length and
// second 60 is accepted (it counts as the next minute's first second).
std::optional<std::int64_t> parse_utc_text(std::string_view text);

}  // namespace quarnel
