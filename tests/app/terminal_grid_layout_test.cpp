// The grid's row layout, metrics, highlights, cursor and scrollbar fade, and
// the card's geometry, computed into plain records.

#include <gtest/gtest.h>

#include "app/terminal/card.h"
#include "app/terminal/element.h"
#include "app/kit/theme.h"
#include "term/term.h"

namespace {

using namespace std::chrono_literals;

// Feeds the bytes to a fresh terminal of 20 columns and lays out only its top row, so a test
// string has to fit that row: text that wraps or moves down would not be seen.
terminal::CachedRow row_of(std::string const& bytes, bool dark = true)
{
    term::Term t(4, 20);
    t.advance(bytes);
    terminal::CachedRow row;
    terminal::layout_row(t.grid()[0], t.columns(), t.colors(), dark, row);
    return row;
}

TEST(TerminalGridLayout, MergesAsciiRunsAndSplitsAtBlanksAndWideCharacters)
{
    // The theme flag is a global, separate from the dark argument that row_of passes on, so both
    // have to say dark.
    theme::theme_is_dark = 1;
    auto row = row_of("ab cd");
    ASSERT_EQ(row.cells.size(), 2u);
    EXPECT_EQ(row.cells[0].text, "ab");
    EXPECT_EQ(row.cells[0].start, 0);
    EXPECT_EQ(row.cells[1].text, "cd");
    EXPECT_EQ(row.cells[1].start, 3);
    EXPECT_TRUE(row.backgrounds.empty());

    // A start is a column, not a character index: the wide character fills columns 0 and 1, so
    // "ab" starts at 2.
    auto cjk = row_of("中ab");
    ASSERT_EQ(cjk.cells.size(), 2u);
    EXPECT_EQ(cjk.cells[0].text, "中");
    EXPECT_FALSE(cjk.cells[0].ascii);
    EXPECT_EQ(cjk.cells[1].text, "ab");
    EXPECT_EQ(cjk.cells[1].start, 2);

    auto marks = row_of("e\xcc\x81x");
    ASSERT_EQ(marks.cells.size(), 2u); // the accented run takes nothing more
    EXPECT_EQ(marks.cells[0].text, "e\xcc\x81");
}

TEST(TerminalGridLayout, ColoursInverseDimAndBackgroundRuns)
{
    theme::theme_is_dark = 1;
    // Inverse text gets a background run although no background colour was set, because the
    // swapped colour differs from the default one.
    auto inverse = row_of("\x1b[7mx\x1b[0m");
    ASSERT_EQ(inverse.backgrounds.size(), 1u);
    EXPECT_EQ(inverse.backgrounds[0].color, theme::color(58));
    EXPECT_EQ(inverse.cells[0].color, theme::color(56));

    // Dimming shows only in the alpha; putting it back to 1 must give the plain red again.
    auto dim = row_of("\x1b[2;31mx");
    EXPECT_FLOAT_EQ(dim.cells[0].color.a, 0.66f);
    EXPECT_EQ(dim.cells[0].color.with_alpha(1), theme::rgb_to_hsla(0xef675c));

    // Neighbouring cells of one colour share a run: "ab" covers columns 0 and 1, and the new
    // colour at "c" opens another run at 2.
    auto bg = row_of("\x1b[41mab\x1b[42mc\x1b[49m d\x1b[48;2;30;29;26me");
    ASSERT_EQ(bg.backgrounds.size(), 2u); // the default colour given as RGB draws nothing
    EXPECT_EQ(bg.backgrounds[0].start, 0);
    EXPECT_EQ(bg.backgrounds[0].length, 2);
    EXPECT_EQ(bg.backgrounds[1].start, 2);

    auto hidden = row_of("\x1b[8mhidden\x1b[0m");
    EXPECT_TRUE(hidden.cells.empty());

    // A named dim colour carries its own alpha, 0.7, unlike the 0.66 that the dim attribute gives
    // above.
    terminal::ColorOverrides none {};
    auto dim_red = terminal::resolve_color(term::Color::named(term::NamedColor::DimRed), none, true);
    EXPECT_FLOAT_EQ(dim_red.a, 0.7f);
    EXPECT_EQ(dim_red.with_alpha(1), theme::rgb_to_hsla(0xef675c));
}

TEST(TerminalGridLayout, MetricsAndGridSize)
{
    // The products are 22.652 and 18.2; the expected heights lie on half-pixel steps.
    EXPECT_FLOAT_EQ(terminal::line_height_for(14, 1.618f), 22.5f);
    EXPECT_FLOAT_EQ(terminal::line_height_for(14, 1.3f), 18.0f);
    terminal::CellMetrics m { 14, 10, 16 };
    // Plain division would give 30 by 12, so a margin is taken off first: with 8 on each side,
    // 28.4 and 11.5 are cut to 28 and 11.
    EXPECT_EQ(terminal::grid_size_for({ { 0, 0 }, { 300, 200 } }, m), std::make_pair(28, 11));
    // Too small for even one cell after the margin, yet the grid never drops below 2 columns and 1
    // row.
    EXPECT_EQ(terminal::grid_size_for({ { 0, 0 }, { 20, 20 } }, m), std::make_pair(2, 1));
}

TEST(TerminalGridLayout, HighlightPiecesAreClippedToTheScreen)
{
    std::vector<terminal::Rect> out;
    // Rows -2 to 1 are asked for. Row 0 is covered whole, 80 cells of 10; row 1 ends at column 3
    // inclusive, so 4 cells make 40.
    terminal::range_rects({ -2, 5 }, { 1, 3 }, false, 0, 24, 80, { 8, 8 }, 10, 20, {}, false, out);
    ASSERT_EQ(out.size(), 2u); // the history rows are off screen
    EXPECT_FLOAT_EQ(out[0].bounds.origin.x, 8);
    EXPECT_FLOAT_EQ(out[0].bounds.size.width, 800);
    EXPECT_FLOAT_EQ(out[1].bounds.size.width, 40);
    out.clear();
    // As an underline, the piece is only the last pixel line of its row: origin 8, three rows of
    // 20, then 19.
    terminal::range_rects({ 3, 2 }, { 3, 4 }, false, 0, 24, 80, { 8, 8 }, 10, 20, {}, true, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].bounds.origin.y, 8 + 60 + 19);
    EXPECT_FLOAT_EQ(out[0].bounds.size.height, 1);
}

TEST(TerminalGridLayout, CursorShapes)
{
    term::Term t(4, 20);
    t.advance("ab");
    // After "ab" the cursor is in column 2, so x is 8 + 2 * 10.
    auto block = terminal::cursor_rect(t, { 8, 8 }, 10, 20);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->kind, terminal::CursorRect::Kind::Block);
    EXPECT_FLOAT_EQ(block->bounds.origin.x, 28);
    t.advance("\x1b[6 q");
    auto bar = terminal::cursor_rect(t, { 8, 8 }, 10, 20);
    EXPECT_EQ(bar->kind, terminal::CursorRect::Kind::Bar);
    EXPECT_FLOAT_EQ(bar->bounds.size.width, 2);
    t.advance("\x1b[4 q");
    // The underline is 2 high at the foot of the 20-high row, while cell still gives the top of
    // the whole cell.
    auto under = terminal::cursor_rect(t, { 8, 8 }, 10, 20);
    EXPECT_FLOAT_EQ(under->bounds.origin.y, 8 + 18);
    EXPECT_FLOAT_EQ(under->cell.y, 8);
    t.advance("\x1b[?25l");
    EXPECT_FALSE(terminal::cursor_rect(t, { 8, 8 }, 10, 20));
}

TEST(TerminalGridLayout, ScrollbarShowsForASecondThenFades)
{
    base::Instant t0 {};
    EXPECT_EQ(terminal::scrollbar_opacity(false, false, std::nullopt, t0, false), 0);
    EXPECT_EQ(terminal::scrollbar_opacity(true, false, std::nullopt, t0, false), 1);
    // Full opacity holds up to and including one second after the last activity, and the fade is
    // over by 1200 ms.
    EXPECT_EQ(terminal::scrollbar_opacity(false, false, t0, t0 + 1s, false), 1);
    EXPECT_NEAR(terminal::scrollbar_opacity(false, false, t0, t0 + 1091ms, false), 0.5f, 0.01f);
    EXPECT_EQ(terminal::scrollbar_opacity(false, false, t0, t0 + 1200ms, false), 0);
    // With the last flag set there is no fade: one millisecond past the second it is already gone.
    EXPECT_EQ(terminal::scrollbar_opacity(false, false, t0, t0 + 1001ms, true), 0);
    // An activity time later than now counts as fresh, so the bar stays fully shown.
    EXPECT_EQ(terminal::scrollbar_opacity(false, false, t0 + 5s, t0, false), 1);
}

TEST(TerminalCardGeometry, RestingSizeFollowsThePage)
{
    // A margin of 12 on each side comes off before the share is taken: (1200 - 24) * 0.36 is
    // 423.36, and the full height share leaves 776.
    auto a = terminal::resting_size({ 1200, 800 }, { 0.36f, 1.0f });
    EXPECT_FLOAT_EQ(a.width, 423.36f);
    EXPECT_FLOAT_EQ(a.height, 776);
    // The share would be 171.36 here, so the minimum width of 360 applies.
    auto b = terminal::resting_size({ 500, 300 }, { 0.36f, 1.0f });
    EXPECT_FLOAT_EQ(b.width, 360);
    EXPECT_FLOAT_EQ(b.height, 276);

    auto g = terminal::card_geometry({ 1200, 800 }, { 0.36f, 1.0f }, 1, 0, {}, {}, false);
    EXPECT_FLOAT_EQ(g.rect.right(), 1188);
    EXPECT_FLOAT_EQ(g.rect.origin.y, 12);
    // The margins win over the minimum width: a 300-wide page leaves 276, not 360.
    auto small = terminal::card_geometry({ 300, 300 }, { 0.36f, 1.0f }, 1, 0, {}, {}, false);
    EXPECT_FLOAT_EQ(small.rect.size.width, 276);
    EXPECT_FLOAT_EQ(small.rect.origin.x, 12);
    auto max = terminal::card_geometry({ 1200, 800 }, { 0.36f, 1.0f }, 1, 1, {}, {}, false);
    EXPECT_EQ(max.rect, (gui::Bounds { { 0, 0 }, { 1200, 800 } }));
    EXPECT_FLOAT_EQ(max.radius, 0);

    gui::Bounds button { { 110, 30 }, { 40, 20 } };
    // The folded card lands on the button, whose bounds are shifted by the page's origin: 110 -
    // 100 and 30 - 20 give 10, 10. The radius is half the button's height.
    auto folded = terminal::card_geometry({ 1200, 800 }, { 0.36f, 1.0f }, 0, 0, button, { 100, 20 }, false);
    EXPECT_TRUE(folded.flies);
    EXPECT_EQ(folded.rect, (gui::Bounds { { 10, 10 }, { 40, 20 } }));
    EXPECT_FLOAT_EQ(folded.radius, 10);
    // With the last flag set the card keeps its resting place even when folded, instead of
    // travelling to the button.
    auto faded = terminal::card_geometry({ 1200, 800 }, { 0.36f, 1.0f }, 0, 0, button, { 100, 20 }, true);
    EXPECT_FALSE(faded.flies);
    EXPECT_FLOAT_EQ(faded.rect.right(), 1188);
}

}
