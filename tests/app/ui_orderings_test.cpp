/*
 * Pins two orderings: how file tree entries compare, and the shuffled sequence of numbers
 * generated for a named period. Entries are checked pair by pair in both directions and then
 * through a stable sort, which relies on equal names comparing false both ways. The sequences are
 * compared with literal values, so a change to the generator shows up here.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/kit/orderings.h"

namespace {

struct Entry {
    std::string name;
    bool is_dir;
};

TEST(EntryOrder, FoldersFirstThenLowerCasedBytes)
{
    // Both results false means the two names tie. Names compare as lower-cased bytes: '_' (5f)
    // precedes 'b' (62) although it follows 'B' (42), "file10" precedes "file9" because '1' is
    // below '9', and é (c3 a9) follows 'z' (7a).
    struct Case {
        Entry a, b;
        bool a_first, b_first;
    } cases[] = {
        { { "zeta", true }, { "alpha", false }, true, false },
        { { "alpha", false }, { "Beta", false }, true, false },
        { { "Beta", false }, { "gamma", false }, true, false },
        { { "_notes", false }, { "Bin", false }, true, false },
        { { "file10", false }, { "file9", false }, true, false },
        { { "abc", false }, { "abcd", false }, true, false },
        { { "README", false }, { "readme", false }, false, false },
        { { "zebra", false }, { "Éclair", false }, true, false },
        { { "", false }, { "a", false }, true, false },
        { { "ΟΔΟΣ", false }, { "οδος", false }, false, false },        // final sigma
        { { "οδοσ", false }, { "ΟΔΟΣ", false }, false, true },         // σ (cf 83) after ς (cf 82)
        { { "ΣΑ", false }, { "σα", false }, false, false },
        { { "İx", false }, { "i̇x", false }, false, false },            // U+0130 lower-cases to i + U+0307
    };
    for (auto const& c : cases) {
        EXPECT_EQ(file_tree::entry_order(c.a, c.b), c.a_first) << c.a.name << " / " << c.b.name;
        EXPECT_EQ(file_tree::entry_order(c.b, c.a), c.b_first) << c.b.name << " / " << c.a.name;
    }
}

TEST(EntryOrder, StableSortKeepsListingOrderOfEqualNames)
{
    std::vector<Entry> listing = { { "readme", false }, { "src", true }, { "README", false }, { "Docs", true }, { "a.txt", false } };
    std::stable_sort(listing.begin(), listing.end(), [](Entry const& a, Entry const& b) { return file_tree::entry_order(a, b); });
    std::vector<std::string> names;
    for (auto const& e : listing)
        names.push_back(e.name);
    // "readme" and "README" tie once lower-cased, so they keep the order of the listing.
    EXPECT_EQ(names, (std::vector<std::string> { "Docs", "src", "a.txt", "readme", "README" }));
}

TEST(SeededOrder, FixedPerPeriod)
{
    auto day = ranks::demo::seeded_order("day");
    ASSERT_EQ(day.size(), 180u);
    EXPECT_EQ(std::vector<std::uint64_t>(day.begin(), day.begin() + 5), (std::vector<std::uint64_t> { 102, 85, 146, 156, 135 }));
    EXPECT_EQ(std::vector<std::uint64_t>(day.end() - 3, day.end()), (std::vector<std::uint64_t> { 175, 33, 138 }));
    auto week = ranks::demo::seeded_order("week");
    EXPECT_EQ(std::vector<std::uint64_t>(week.begin(), week.begin() + 5), (std::vector<std::uint64_t> { 22, 57, 176, 87, 4 }));
    auto all = ranks::demo::seeded_order("all");
    EXPECT_EQ(std::vector<std::uint64_t>(all.begin(), all.begin() + 5), (std::vector<std::uint64_t> { 175, 174, 10, 131, 8 }));
    // A set drops duplicates, so 180 left over from 180 proves that no number repeats.
    EXPECT_EQ(std::set<std::uint64_t>(day.begin(), day.end()).size(), 180u);
    // A second call must not continue from where the first one left off.
    EXPECT_EQ(ranks::demo::seeded_order("day"), day);
}

}
