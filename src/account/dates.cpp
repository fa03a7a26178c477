/*
 * Converts between calendar dates and a count of days since 1970-01-01, and reads log timestamps
 * into a UTC day and milliseconds. The text readers share a position that digits and expect move
 * forward, and a step that does not match fails the whole parse. Seconds become days through
 * floor_div, so that times before 1970 fall on the right day.
 */
#include "account/dates.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/clock.h"

namespace account {

namespace {

// Plain division rounds toward zero, which would put second -1 on day 0; here -1 over 86400 gives
// -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Howard Hinnant's days-from-civil algorithms.
Civil civil_from_days(std::int64_t z)
{
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0
    // becomes 719468, which is day 135080 of era 4, then day 306 of that era's year 369, and ends
    // as 1970-01-01.
    z += 719468;
    std::int64_t era = floor_div(z, 146097);
    auto doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months run from March as 0 here, so 10 and 11 are January and February and belong to the
    // next calendar year.
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return { y + (m <= 2), m, d };
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; read_date checks that first.
unsigned days_in_month(std::int64_t y, unsigned m)
{
    static constexpr unsigned lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && is_leap(y) ? 29 : lengths[m - 1];
}

// Reads exactly `count` digits at `pos`.
std::optional<unsigned> digits(std::string_view text, size_t& pos, size_t count)
{
    if (pos + count > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // pos moves only after all digits were read, so a failure leaves it where it was.
    pos += count;
    return value;
}

bool expect(std::string_view text, size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// "YYYY-MM-DD" at `pos`, checked to be a real date.
std::optional<std::int64_t> read_date(std::string_view text, size_t& pos)
{
    auto y = digits(text, pos, 4);
    if (!y || !expect(text, pos, '-'))
        return std::nullopt;
    auto m = digits(text, pos, 2);
    if (!m || *m < 1 || *m > 12 || !expect(text, pos, '-'))
        return std::nullopt;
    auto d = digits(text, pos, 2);
    if (!d || *d < 1 || *d > days_in_month(*y, *m))
        return std::nullopt;
    return day_number(*y, *m, *d);
}

}

std::int64_t day_number(std::int64_t year, unsigned month, unsigned day)
{
    // January and February count as months 10 and 11 of the year before, the reverse of
    // civil_from_days.
    year -= month <= 2;
    std::int64_t era = floor_div(year, 400);
    auto yoe = static_cast<unsigned>(year - era * 400);
    unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string day_text(std::int64_t number)
{
    auto c = civil_from_days(number);
    return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

std::optional<std::int64_t> parse_day_text(std::string_view text)
{
    size_t pos = 0;
    auto day = read_date(text, pos);
    if (!day || pos != text.size())
        return std::nullopt;
    return day;
}

std::int64_t today_number()
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(base::clock().wall().time_since_epoch()).count();
    return floor_div(seconds, 86400);
}

// Monday is 0 and Sunday 6. Adding 7 makes up for the negative remainder of days before 1970: day
// -1 gives (-1 + 7 + 3) % 7 = 2, a Wednesday.
unsigned weekday(std::int64_t number)
{
    // 1970-01-01 was a Thursday.
    return static_cast<unsigned>(((number % 7) + 7 + 3) % 7);
}

std::optional<std::pair<std::string, std::int64_t>> parse_log_timestamp(std::string_view text)
{
    size_t pos = 0;
    auto day = read_date(text, pos);
    if (!day || pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' '))
        return std::nullopt;
    ++pos;
    auto hour = digits(text, pos, 2);
    if (!hour || *hour > 23 || !expect(text, pos, ':'))
        return std::nullopt;
    auto minute = digits(text, pos, 2);
    if (!minute || *minute > 59 || !expect(text, pos, ':'))
        return std::nullopt;
    auto second = digits(text, pos, 2);
    if (!second || *second > 60)
        return std::nullopt;
    std::int64_t millis_part = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits past the third are skipped, not rounded: ".12345" gives 123. The loop below
            // pads short ones, so ".7" gives 700.
            if (pos - start < 3)
                millis_part = millis_part * 10 + (text[pos] - '0');
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
        for (size_t n = pos - start; n < 3; ++n)
            millis_part *= 10;
    }
    std::int64_t offset = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        bool negative = text[pos] == '-';
        ++pos;
        auto oh = digits(text, pos, 2);
        if (!oh || *oh > 23 || !expect(text, pos, ':'))
            return std::nullopt;
        auto om = digits(text, pos, 2);
        if (!om || *om > 59)
            return std::nullopt;
        offset = static_cast<std::int64_t>(*oh * 3600 + *om * 60) * (negative ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    // A leap second belongs to the day of the second before it.
    std::int64_t second_of_day = *hour * 3600 + *minute * 60 + std::min(*second, 59u);
    // Subtracting the offset gives UTC, which may change the day: "2024-01-01T01:00:00+02:00"
    // falls on 2023-12-31.
    std::int64_t seconds = *day * 86400 + second_of_day - offset;
    // For 23:59:60Z the day comes from second 59, while the milliseconds get the extra second and
    // equal the next midnight.
    std::int64_t millis = (seconds + (*second == 60 ? 1 : 0)) * 1000 + millis_part;
    return std::pair { day_text(floor_div(seconds, 86400)), millis };
}

}
