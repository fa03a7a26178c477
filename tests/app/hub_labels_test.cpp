// Counts, places, the unit word, durations and day counts in the three languages.

#include <gtest/gtest.h>

#include <limits>

#include "app/hub/labels.h"
#include "app/hub/profile_card.h"
#include "texts/i18n.h"

namespace {

// Pins the exact text of the hub's label helpers, including rounding, plurals and the cases where
// a value is missing. The language is set globally through i18n, so a Language object switches it
// for one scope and its destructor puts English back, even when a test leaves early. Tests that
// create no Language count on finding English.
struct Language {
    explicit Language(char const* code) { i18n::set_language(code); }
    ~Language() { i18n::set_language("en"); }
};

TEST(HubLabels, CompactCountAtTheBorders)
{
    // The unit is picked before rounding, so 999'950 reads "1000K" and not "1M". From 100 units on
    // the decimal goes: 999'499 is "999K". 1.25 is an exact tie and goes to the even 1.2, while
    // 1.05 and 1.35 are stored slightly above their ties and go up. Nothing is larger than B.
    std::pair<std::uint64_t, char const*> const cases[] = {
        { 0, "0" }, { 999, "999" }, { 1000, "1K" }, { 1049, "1K" }, { 1050, "1.1K" }, { 1250, "1.2K" }, { 1350, "1.4K" },
        { 12'345, "12.3K" }, { 99'949, "99.9K" }, { 99'950, "100K" }, { 100'000, "100K" }, { 999'499, "999K" }, { 999'950, "1000K" },
        { 1'000'000, "1M" }, { 1'234'567, "1.2M" }, { 999'999'999, "1000M" }, { 1'000'000'000, "1B" }, { 12'345'000'000'000, "12345B" },
        { std::numeric_limits<std::uint64_t>::max(), "18446744074B" },
    };
    for (auto [n, text] : cases)
        EXPECT_EQ(hub::compact_count(n), text) << n;
}

TEST(HubLabels, OrdinalsAndUnitWordsByLanguage)
{
    // The last two digits decide first: 11, 12 and 13 take "th", also in 111 to 113, while 101
    // takes "st".
    std::pair<std::uint32_t, char const*> const english[] = {
        { 0, "0th" }, { 1, "1st" }, { 2, "2nd" }, { 3, "3rd" }, { 4, "4th" }, { 11, "11th" }, { 12, "12th" }, { 13, "13th" },
        { 21, "21st" }, { 22, "22nd" }, { 101, "101st" }, { 111, "111th" }, { 112, "112th" }, { 113, "113th" },
    };
    for (auto [n, text] : english)
        EXPECT_EQ(hub::ordinal_label(n), text);
    EXPECT_EQ(hub::tokens_label("1"), "1 tokens");
    {
        Language zh("zh-Hans");
        EXPECT_EQ(hub::ordinal_label(3), "3位");
        EXPECT_EQ(hub::ordinal_label(11), "11位");
        EXPECT_EQ(hub::tokens_label("1.2K"), "1.2K token");
    }
    {
        Language ja("ja");
        EXPECT_EQ(hub::ordinal_label(1), "1位");
        EXPECT_EQ(hub::tokens_label("1.2K"), "1.2Kトークン");
    }
}

TEST(HubLabels, DurationsDayCountsAndFractionsByLanguage)
{
    struct Row {
        char const* code;
        std::array<char const*, 6> durations; // 0, 59, 60, 3599, 3600, 7322
        std::array<char const*, 3> days;      // 0, 1, 12
        char const* fraction;                 // 2 of 5
    };
    // Durations are cut, not rounded: 3599 s is "59m", and 7322 s is 2 h, 2 min and 2 s, shown as
    // "2h 2m".
    Row const rows[] = {
        { "en", { "0s", "59s", "1m", "59m", "1h 0m", "2h 2m" }, { "0 days", "1 day", "12 days" }, "2 of 5" },
        { "zh-Hans", { "0 秒", "59 秒", "1 分", "59 分", "1 小时 0 分", "2 小时 2 分" }, { "0 天", "1 天", "12 天" }, "2 / 5" },
        { "ja", { "0秒", "59秒", "1分", "59分", "1時間0分", "2時間2分" }, { "0日", "1日", "12日" }, "2 / 5" },
    };
    std::uint64_t const seconds[] = { 0, 59, 60, 3599, 3600, 7322 };
    std::uint64_t const days[] = { 0, 1, 12 };
    for (auto const& row : rows) {
        Language lang(row.code);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(hub::duration_label(seconds[i]), row.durations[i]) << row.code;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(hub::day_count_label(days[i]), row.days[i]) << row.code;
        EXPECT_EQ(hub::profile::format_or_dash(2, 5), row.fraction);
        // A total of 0 gives a dash in each language, not "2 of 0".
        EXPECT_EQ(hub::profile::format_or_dash(2, 0), "\u2014");
    }
}

TEST(HubLabels, SessionIsLiveForTenMinutes)
{
    // An age of 599 s is live, and 600 s no longer is.
    EXPECT_TRUE(hub::profile::is_live(1000, 1599));
    EXPECT_FALSE(hub::profile::is_live(1000, 1600));
    EXPECT_TRUE(hub::profile::is_live(2000, 1000)) << "a last activity ahead of the clock";
    EXPECT_FALSE(hub::profile::is_live(std::nullopt, 1000));
    // A clock below zero counts as earlier than 5, not as a huge unsigned number.
    EXPECT_TRUE(hub::profile::is_live(5, -1));
}

}
