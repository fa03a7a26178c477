/*
 * Turns raw counts, places, seconds and days into short display strings. The functions share no
 * state; those with translated wording read the language index at each call, so a string built
 * before a language switch keeps its old wording. Index 0 is English, 1 Chinese and 2 Japanese.
 */
#include "app/hub/labels.h"

#include <fmt/format.h>

#include "texts/i18n.h"

namespace hub {

std::string compact_count(std::uint64_t n)
{
    if (n < 1000)
        return std::to_string(n);
    double divisor = 1e9;
    char const* suffix = "B";
    if (n < 1'000'000) {
        divisor = 1e3;
        suffix = "K";
    } else if (n < 1'000'000'000) {
        divisor = 1e6;
        suffix = "M";
    }
    double x = static_cast<double>(n) / divisor;
    // One decimal below 100, none from there: 1234 gives "1.2K" and 123456 gives "123K". Rounding
    // can still reach 100 in the first form, as 99960 gives "100.0", which the loop below cuts to
    // "100".
    auto number = x < 100.0 ? fmt::format("{:.1f}", x) : fmt::format("{:.0f}", x);
    while (number.size() >= 2 && number.ends_with(".0"))
        number.resize(number.size() - 2);
    return number + suffix;
}

std::string ordinal_label(std::uint32_t place)
{
    if (i18n::language_index() != 0)
        return fmt::format("{}位", place);
    char const* suffix = "th";
    auto tens = place % 100;
    // 11, 12 and 13 keep "th" in every hundred, so 111 is "111th" while 121 is "121st".
    if (tens < 11 || tens > 13) {
        switch (place % 10) {
        case 1:
            suffix = "st";
            break;
        case 2:
            suffix = "nd";
            break;
        case 3:
            suffix = "rd";
            break;
        default:
            break;
        }
    }
    return fmt::format("{}{}", place, suffix);
}

std::string tokens_label(std::string count)
{
    switch (i18n::language_index()) {
    case 1:
        return count + " token";
    case 2:
        return count + "トークン";
    default:
        return count + " tokens";
    }
}

std::string duration_label(std::uint64_t s)
{
    auto lang = i18n::language_index();
    auto h = s / 3600;
    auto m = (s % 3600) / 60;
    // Smaller units are dropped, not rounded: 3599 seconds print as "59m".
    if (s >= 3600)
        return lang == 1 ? fmt::format("{} 小时 {} 分", h, m) : lang == 2 ? fmt::format("{}時間{}分", h, m) : fmt::format("{}h {}m", h, m);
    if (s >= 60)
        return lang == 1 ? fmt::format("{} 分", m) : lang == 2 ? fmt::format("{}分", m) : fmt::format("{}m", m);
    return lang == 1 ? fmt::format("{} 秒", s) : lang == 2 ? fmt::format("{}秒", s) : fmt::format("{}s", s);
}

std::string day_count_label(std::uint64_t days)
{
    switch (i18n::language_index()) {
    case 1:
        return fmt::format("{} 天", days);
    case 2:
        return fmt::format("{}日", days);
    default:
        return i18n::plural(0, days, "# day", "# days");
    }
}

}
