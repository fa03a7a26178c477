#include <gtest/gtest.h>

#include "term/search.h"
#include "term/support/screen.h"
#include "term/term.h"

using term::Match;
using term::Point;
using term::Selection;
using term::SelectionType;
using term::Side;

namespace {

// Lines in the bytes must end in \r\n, since a bare \n moves down without going back to the first
// column.
term::Term filled(int lines, int columns, std::string const& bytes)
{
    term::Term t(lines, columns);
    t.advance(bytes);
    return t;
}

TEST(Selection, TextOfEachKind)
{
    // Row 1 soft-wraps into row 2.
    auto t = filled(4, 12, "hello world\r\nfoo.bar(baz)quux\r\n  indented");
    struct Case {
        char const* name;
        SelectionType type;
        Point a;
        Side as;
        Point b;
        Side bs;
        std::optional<std::string> text;
    };
    // Twelve columns hold "foo.bar(baz)", so "quux" is row 2 and the indented line row 3. A cell
    // counts only if the selection covers it from its far half: starting on the right of "h" gives
    // "ello". For words and lines one click is enough, as the selection grows by itself. The line
    // case starts in row 2 and still reaches back to row 1.
    Case cases[] = {
        { "simple within a line", SelectionType::Simple, { 0, 0 }, Side::Left, { 0, 4 }, Side::Right, "hello" },
        { "simple, reversed", SelectionType::Simple, { 0, 4 }, Side::Right, { 0, 0 }, Side::Left, "hello" },
        { "right half of the start cell is left out", SelectionType::Simple, { 0, 0 }, Side::Right, { 0, 4 }, Side::Right, "ello" },
        { "left half of the end cell is left out", SelectionType::Simple, { 0, 0 }, Side::Left, { 0, 4 }, Side::Left, "hell" },
        { "one half of one cell is nothing", SelectionType::Simple, { 0, 2 }, Side::Left, { 0, 2 }, Side::Left, std::nullopt },
        { "across a hard line end", SelectionType::Simple, { 0, 6 }, Side::Left, { 1, 2 }, Side::Right, "world\nfoo" },
        { "across a soft wrap", SelectionType::Simple, { 1, 7 }, Side::Left, { 2, 3 }, Side::Right, "(baz)quux" },
        { "word", SelectionType::Semantic, { 0, 7 }, Side::Left, { 0, 7 }, Side::Left, "world" },
        { "word stops at separators", SelectionType::Semantic, { 1, 9 }, Side::Left, { 1, 9 }, Side::Left, "baz" },
        { "word joins a soft wrap", SelectionType::Semantic, { 1, 1 }, Side::Left, { 1, 1 }, Side::Left, "foo.bar" },
        { "line across a soft wrap", SelectionType::Lines, { 2, 0 }, Side::Left, { 2, 0 }, Side::Left, "foo.bar(baz)quux\n" },
        { "block", SelectionType::Block, { 0, 1 }, Side::Left, { 1, 3 }, Side::Right, "ell\noo." },
    };
    for (auto const& c : cases) {
        // A new selection has both ends at the anchor, and update moves the second one, as a drag
        // would.
        t.selection = Selection(c.type, c.a, c.as);
        t.selection->update(c.b, c.bs);
        EXPECT_EQ(t.selection_to_string(), c.text) << c.name;
    }
}

TEST(Selection, WordSeparatorsAreConfigurable)
{
    term::Config config;
    // With only the blank as a separator, the dot and the brackets belong to the word. Column 9 is
    // the "a" of "bar".
    config.semantic_escape_chars = U" ";
    term::Term t(2, 30, config);
    t.advance("see foo.bar(baz) here");
    t.selection = Selection(SelectionType::Semantic, { 0, 9 }, Side::Left);
    EXPECT_EQ(t.selection_to_string(), "foo.bar(baz)");
}

TEST(Selection, MovesWithOutputAndLeavesWithTheScrollback)
{
    term::Config config;
    config.max_scroll_history_lines = 2;
    term::Term t(2, 10, config);
    t.advance("mark\r\n");
    t.selection = Selection(SelectionType::Simple, { 0, 0 }, Side::Left);
    t.selection->update({ 0, 3 }, Side::Right);
    t.advance("a\r\nb\r\n");
    // Two newlines scrolled the screen by two, so "mark" is now at line -2, the oldest that a
    // history of two lines keeps. The selection has moved along with it.
    ASSERT_TRUE(t.selection);
    EXPECT_EQ(t.selection_to_string(), "mark");
    // The first of these newlines already pushes "mark" out of the history, and the selection goes
    // with its text.
    t.advance("c\r\nd\r\ne\r\n");
    EXPECT_FALSE(t.selection);
}

TEST(Search, FindsMatchesForwardAndBackward)
{
    // "needle" wraps over rows 2 and 3.
    auto t = filled(5, 10, "a needle\r\nno\r\nxxxxxxneedle\r\nNEEDLE");
    auto regex = term::RegexSearch::compile("needle");
    ASSERT_TRUE(regex);
    std::vector<Match> forward;
    term::RegexIter it(t, *regex, { 0, 0 }, { 4, 9 }, term::Direction::Right);
    while (auto m = it.next())
        forward.push_back(*m);
    std::vector<Match> expected = {
        { { 0, 2 }, { 0, 7 } },
        { { 2, 6 }, { 3, 1 } },
        { { 4, 0 }, { 4, 5 } },
    };
    EXPECT_EQ(forward, expected);

    std::vector<Match> backward;
    term::RegexIter back(t, *regex, { 4, 9 }, { 0, 0 }, term::Direction::Left);
    while (auto m = back.next())
        backward.push_back(*m);
    // Walking left finds the last match first, so the list is turned round. Each match still has
    // its start before its end.
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);

    // An upper-case letter makes the search case-sensitive.
    auto exact = term::RegexSearch::compile("NEEDLE");
    term::RegexIter upper(t, *exact, { 0, 0 }, { 4, 9 }, term::Direction::Right);
    EXPECT_EQ(upper.next(), (Match { { 4, 0 }, { 4, 5 } }));
    EXPECT_FALSE(upper.next());

    // The side decides whether a match that starts at the origin counts. Going right from the
    // first needle, the right side skips it and the left side returns it. Going left, the left
    // side skips the match at the origin and finds the one before.
    EXPECT_EQ(term::search_next(t, *regex, { 0, 2 }, term::Direction::Right, Side::Right), expected[1]);
    EXPECT_EQ(term::search_next(t, *regex, { 0, 2 }, term::Direction::Right, Side::Left), expected[0]);
    EXPECT_EQ(term::search_next(t, *regex, { 4, 0 }, term::Direction::Left, Side::Left), expected[1]);
    // The line limit stops the walk.
    EXPECT_FALSE(term::search_next(t, *regex, { 0, 3 }, term::Direction::Right, Side::Right, 1));
}

TEST(Search, ReachesTheScrollbackAndWideCharacters)
{
    auto t = filled(2, 10, "中文 find\r\n1\r\n2\r\n3");
    auto regex = term::RegexSearch::compile("文 f");
    ASSERT_TRUE(regex);
    term::RegexIter it(t, *regex, { t.topmost_line(), 0 }, { 1, 9 }, term::Direction::Right);
    // Four lines on two rows push the first to line -2. Each wide character takes two columns: the
    // second starts at column 2, the blank is at 4 and the "f" at 5.
    EXPECT_EQ(it.next(), (Match { { -2, 2 }, { -2, 5 } }));
    EXPECT_FALSE(term::RegexSearch::compile("(unclosed"));
}

TEST(ViMode, MotionsMoveTheViCursorAndKeepItInView)
{
    term::Term t(3, 20);
    for (int i = 0; i < 10; ++i)
        t.advance("line " + std::to_string(i) + " word\r\n");
    t.advance("  last one");
    t.toggle_vi_mode();
    // The vi cursor starts where the terminal's cursor stands: on the bottom row, after the ten
    // characters of "  last one".
    EXPECT_EQ(t.renderable_cursor().point, (Point { 2, 10 }));
    t.vi_motion(term::ViMotion::FirstOccupied);
    EXPECT_EQ(t.vi_cursor(), (Point { 2, 2 }));
    // Moves to the start of the next word, from the "l" of "last" at column 2 to the "o" of "one"
    // at 7.
    t.vi_motion(term::ViMotion::SemanticRight);
    EXPECT_EQ(t.vi_cursor(), (Point { 2, 7 }));
    t.vi_motion(term::ViMotion::SemanticLeft);
    EXPECT_EQ(t.vi_cursor(), (Point { 2, 2 }));
    t.vi_motion(term::ViMotion::High);
    EXPECT_EQ(t.vi_cursor(), (Point { 0, 0 }));
    // The cursor is already on the top row, so one step up enters the scrollback and the view
    // scrolls by one line to keep it visible.
    t.vi_motion(term::ViMotion::Up);
    EXPECT_EQ(t.vi_cursor(), (Point { -1, 0 }));
    EXPECT_EQ(t.display_offset(), 1);
    // Scrolling to the bottom pulls the vi cursor into the view.
    t.scroll_display(term::Scroll::top());
    t.scroll_display(term::Scroll::bottom());
    EXPECT_EQ(t.vi_cursor().line, 0);
    t.toggle_vi_mode();
    EXPECT_FALSE(t.is_vi_mode());
}

}
