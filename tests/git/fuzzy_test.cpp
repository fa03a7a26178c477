// Path ranking: pattern syntax, the file-name rule, ordering and positions.

#include <gtest/gtest.h>

#include "git/fuzzy.h"

namespace fz = git::fuzzy;

namespace {

std::vector<fz::FuzzyMatch> find(std::string const& query, std::vector<std::string> const& paths, uint64_t limit = UINT64_MAX)
{
    return fz::fuzzy_find(query, paths, limit);
}

// Keeps just the hits' places in the input list, so a ranking can be compared without its scores.
std::vector<uint64_t> order(std::vector<fz::FuzzyMatch> const& matches)
{
    std::vector<uint64_t> out;
    for (auto const& m : matches)
        out.push_back(m.index);
    return out;
}

// The matcher's raw score for the first atom, before any doubling for the file name or length
// penalty. The tests below build their expected scores from it. The query must yield an atom and
// match the text, as there is no fallback value.
uint16_t atom_score(std::string const& query, std::string const& text)
{
    auto pattern = fz::parse_pattern(query);
    fz::Matcher matcher;
    fz::Text t;
    t.ascii = text;
    return matcher.match(pattern.atoms.at(0), t).value();
}

}

TEST(FuzzyPattern, MarkersEscapesAndCase)
{
    using K = fz::AtomKind;
    struct Case {
        char const* query;
        // The two flags at the end of an atom are ignoring case and normalising accents. `Main`
        // turns the first off through its capital, `café` the second through its accent. A negated
        // word without markers becomes a substring atom, not a fuzzy one.
        std::vector<fz::Atom> atoms;
    } cases[] = {
        { "main", { { K::Fuzzy, false, U"main", true, true } } },
        { "'sub ^pre post$ ^ex$ 'ex2$", { { K::Substring, false, U"sub", true, true }, { K::Prefix, false, U"pre", true, true }, { K::Postfix, false, U"post", true, true }, { K::Exact, false, U"ex", true, true }, { K::Exact, false, U"ex2", true, true } } },
        { "!neg !^np !x$", { { K::Substring, true, U"neg", true, true }, { K::Prefix, true, U"np", true, true }, { K::Postfix, true, U"x", true, true } } },
        { "\\!lit \\^lit a\\$", { { K::Fuzzy, false, U"!lit", true, true }, { K::Fuzzy, false, U"^lit", true, true }, { K::Fuzzy, false, U"a$", true, true } } },
        { "a\\ b   c", { { K::Fuzzy, false, U"a b", true, true }, { K::Fuzzy, false, U"c", true, true } } },
        { "Main café", { { K::Fuzzy, false, U"Main", false, true }, { K::Fuzzy, false, U"café", true, false } } },
        { "! ^ $ '", {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(fz::parse_pattern(c.query).atoms, c.atoms) << c.query;
}

TEST(FuzzyFind, EmptyQueriesLimitsAndEmptyLists)
{
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back("p" + std::to_string(i));
    // Blanks alone make no atoms, so each path is a hit with score 0 and the list order stays.
    auto all = find("   ", ten, 200);
    ASSERT_EQ(all.size(), 10u);
    for (uint64_t i = 0; i < 10; ++i)
        EXPECT_EQ(all[i], (fz::FuzzyMatch { i, 0, {} }));
    EXPECT_EQ(order(find("", ten, 3)), (std::vector<uint64_t> { 0, 1, 2 }));
    EXPECT_TRUE(find("p", ten, 0).empty());
    EXPECT_TRUE(find("p", {}, 10).empty());
}

TEST(FuzzyFind, FileNameCountsDoubleAndPathOnlyWhenNameFails)
{
    auto in_name = find("main", { "src/main.rs" });
    ASSERT_EQ(in_name.size(), 1u);
    // A hit in the file name counts twice. The penalties in these tests fit one point per four
    // full characters of the whole path: 11 characters cost 2.
    EXPECT_EQ(in_name[0].score, 2 * atom_score("main", "main.rs") - 2);
    // Positions count from the start of the path, not of the file name.
    EXPECT_EQ(in_name[0].positions, (std::vector<uint64_t> { 4, 5, 6, 7 }));

    // `lib.rs` lacks the letters of the query, so the whole path is matched and counts once, less
    // 3 for 15 characters.
    auto in_path = find("main", { "main/src/lib.rs" });
    ASSERT_EQ(in_path.size(), 1u);
    EXPECT_EQ(in_path[0].score, atom_score("main", "main/src/lib.rs") - 3);
    EXPECT_EQ(in_path[0].positions, (std::vector<uint64_t> { 0, 1, 2, 3 }));

    auto bare = find("main", { "main.rs" });
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].score, 2 * atom_score("main", "main.rs") - 1);
    EXPECT_TRUE(find("mainx", { "main.rs" }).empty());

    // After a trailing slash the file name is empty, so only the path can match; its 8 characters
    // cost 2.
    auto trailing_slash = find("src", { "lib/src/" });
    ASSERT_EQ(trailing_slash.size(), 1u);
    EXPECT_EQ(trailing_slash[0].score, atom_score("src", "lib/src/") - 2);
    EXPECT_EQ(trailing_slash[0].positions, (std::vector<uint64_t> { 4, 5, 6 }));
}

TEST(FuzzyFind, NegatedAtoms)
{
    // The first path passes because its file name lacks `test`, although its folder has it. The
    // second fails on the name and on the path. A negated atom adds no score or positions, leaving
    // the penalty of 2 for 11 characters.
    auto neg = find("!test", { "test/foo.rs", "src/test.rs" });
    ASSERT_EQ(neg.size(), 1u);
    EXPECT_EQ(neg[0], (fz::FuzzyMatch { 0, -2, {} }));
    // For `foo/test.rs` the name lacks `foo`, and the whole path has it but also the forbidden
    // `test`.
    EXPECT_EQ(order(find("foo !test", { "test/foo.rs", "foo/test.rs" })), (std::vector<uint64_t> { 0 }));
    // A lone marker makes no atom: every path is a hit, shorter ones first.
    auto lone = find("!", { "abcdefgh", "ab", "abcd/x", "abcd" });
    // The penalties are 0 for `ab`, 1 for both `abcd` and `abcd/x`, and 2 for `abcdefgh`; the tie
    // goes to the shorter path.
    EXPECT_EQ(order(lone), (std::vector<uint64_t> { 1, 3, 2, 0 }));
    EXPECT_EQ(lone[0].score, 0);
    EXPECT_EQ(lone[3].score, -2);
    EXPECT_TRUE(lone[3].positions.empty());
}

TEST(FuzzyFind, OrderTiesAndPositions)
{
    // Lengths 5 and 4 both cost 1, so the scores tie and the shorter path wins.
    EXPECT_EQ(order(find("ab", { "xy/ab", "x/ab" })), (std::vector<uint64_t> { 1, 0 }));
    EXPECT_EQ(order(find("ab", { "q/ab", "r/ab" })), (std::vector<uint64_t> { 0, 1 }));
    // Equal character length, different byte length: the penalty ties, bytes decide.
    EXPECT_EQ(order(find("ab", { "é/ab", "e/ab" })), (std::vector<uint64_t> { 1, 0 }));

    auto accented = find("x", { "naïve/x.rs" });
    ASSERT_EQ(accented.size(), 1u);
    // Counted in characters: `naïve/` is 6 characters but 7 bytes. Positions use the same count.
    EXPECT_EQ(fz::file_name_start("naïve/x.rs"), 6u);
    EXPECT_EQ(accented[0].positions, (std::vector<uint64_t> { 6 }));

    // Both atoms match the `b`, yet its position is listed once.
    EXPECT_EQ(find("ab b", { "ab" })[0].positions, (std::vector<uint64_t> { 0, 1 }));
    // The best alignment, not the first greedy one: a word start and a run.
    EXPECT_EQ(find("ob", { "foobar_ob" })[0].positions, (std::vector<uint64_t> { 7, 8 }));
    // `bar` stands at 2 and again at 9, each at a word start; the earlier one is reported.
    EXPECT_EQ(find("'bar", { "x/bar_ba_bar" })[0].positions, (std::vector<uint64_t> { 2, 3, 4 }));
    // The `rs` at 4 does not end the path, so the postfix atom takes the one at 8.
    EXPECT_EQ(find("rs$", { "src/rsa.rs" })[0].positions, (std::vector<uint64_t> { 8, 9 }));
    // A contiguous match at a word start outranks a scattered one.
    EXPECT_EQ(order(find("abc", { "axbxc.txt", "abc.txt" })), (std::vector<uint64_t> { 1, 0 }));
}

TEST(FuzzyFind, SmartCaseAndNormalisation)
{
    std::vector<std::string> paths = { "Main.rs", "main.rs", "MAIN.md" };
    EXPECT_EQ(order(find("Main", paths)), (std::vector<uint64_t> { 0 }));
    EXPECT_EQ(find("main", paths).size(), 3u);
    std::vector<std::string> accents = { "café.txt", "cafe.txt", "CAFÉ" };
    EXPECT_EQ(order(find("cafe", accents)).size(), 3u);
    // An accented atom is compared without normalisation, still ignoring case.
    auto exact_accent = order(find("café", accents));
    std::sort(exact_accent.begin(), exact_accent.end());
    EXPECT_EQ(exact_accent, (std::vector<uint64_t> { 0, 2 }));
    // Both anchors together need the whole name to match, which the two names ending in `.txt`
    // cannot do. `CAFÉ` does once case and accent are folded.
    EXPECT_EQ(order(find("^cafe$", accents)), (std::vector<uint64_t> { 2 }));
}

TEST(FuzzyFind, ThreadCountDoesNotChangeTheResult)
{
    std::vector<std::string> paths;
    // The remainders repeat folder names across the list, so many paths score alike and the order
    // among ties is tested too.
    for (int i = 0; i < 10000; ++i)
        paths.push_back("dir" + std::to_string(i % 37) + "/sub" + std::to_string(i % 11) + "/file_" + std::to_string(i) + (i % 3 ? ".rs" : ".md"));
    // The single-threaded result is the reference for the other runs.
    auto one = fz::fuzzy_find("fi1 rs", paths, 200, 1);
    ASSERT_EQ(one.size(), 200u);
    for (size_t threads : { 2u, 3u, 4u, 8u })
        EXPECT_EQ(fz::fuzzy_find("fi1 rs", paths, 200, threads), one) << threads;
    auto unlimited = fz::fuzzy_find("fi1 rs", paths, UINT64_MAX, 4);
    // Also keeps the slice of 200 on the next line within the vector.
    ASSERT_GT(unlimited.size(), 200u);
    EXPECT_EQ(std::vector<fz::FuzzyMatch>(unlimited.begin(), unlimited.begin() + 200), one);
    EXPECT_EQ(fz::fuzzy_find("fi1 rs", paths, 1, 4), std::vector<fz::FuzzyMatch>(one.begin(), one.begin() + 1));
    // The chunk scorer numbers hits by their place in the whole list.
    auto chunk = fz::score_chunk(fz::parse_pattern("file_9999"), std::span(paths).subspan(8192, 1808), 2, 4096);
    // This is chunk 2 with 4096 paths per chunk, so it starts at 2 * 4096 = 8192 and holds the
    // last 1808. Its final path, at 1807 within the chunk, must come back as 8192 + 1807 = 9999.
    ASSERT_FALSE(chunk.empty());
    EXPECT_EQ(chunk.front().second, 9999u);
    EXPECT_GE(fz::available_threads(), 1u);
}

TEST(FuzzyFind, VeryLongPathsStillMatchWithPositions)
{
    std::string name;
    // Gives a file name of nearly 17000 characters.
    for (int i = 0; i < 1500; ++i)
        name += "segment" + std::to_string(i) + "_";
    std::vector<std::string> paths = { "deep/" + name + "end.txt" };
    auto matches = find("sgmnt1 end", paths);
    ASSERT_EQ(matches.size(), 1u);
    auto const& pos = matches[0].positions;
    // Six characters of `sgmnt1` and three of `end`, with none shared.
    ASSERT_EQ(pos.size(), 9u);
    EXPECT_TRUE(std::is_sorted(pos.begin(), pos.end()));
    // The path is plain ASCII, so a character position is also a byte offset for substr.
    EXPECT_EQ(paths[0].substr(pos.back() - 2, 3), "end");
}
