#pragma once
// UTC calendar days: day numbers counted from 1970-01-01 (day 0) and their
// "%Y-%m-%d" texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace account {

std::int64_t day_number(std::int64_t year, unsigned month, unsigned day);
// "2025-01-09"
std::string day_text(std::int64_t day_number);
// A strict "%Y-%m-%d" of a real date (four-digit year); nothing otherwise.
std::optional<std::int64_t> parse_day_text(std::string_view text);
// Today's day number in UTC, by the process clock.
std::int64_t today_number();
// 0 for Monday up to 6 for Sunday.
unsigned weekday(std::int64_t day_number);

// An RFC 3339 date-time ("T", "t" or a space between date and time, optional
// fraction, "Z" or a numeric offset) as its UTC day text and Unix milliseconds.
std::optional<std::pair<std::string, std::int64_t>> parse_log_timestamp(std::string_view text);

}
