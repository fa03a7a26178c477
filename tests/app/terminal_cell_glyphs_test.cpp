// Box drawing, blocks and Powerline separators drawn as cell geometry: each
// arm reaches the cell's edge on the pixels its neighbour's arm uses, strokes
// weigh the same both ways, double lines stay double, and the grid's row
// layout hands these cells to the geometry rather than to the font.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/theme.h"
#include "app/terminal/cell_glyphs.h"
#include "app/terminal/element.h"
#include "base/utf8.h"
#include "term/term.h"

namespace {

using terminal::draw_cell_glyph;

struct Cell {
    int w, h;
    std::vector<std::uint8_t> px;
    Cell(char32_t c, int w_, int h_, int stroke)
        : w(w_)
        , h(h_)
        , px(draw_cell_glyph(c, w_, h_, stroke))
    {
    }
    int at(int x, int y) const { return px[size_t(y * w + x)]; }
    // The inked pixels of one column or one row, as [first, last] spans.
    std::vector<std::pair<int, int>> runs(bool column, int index) const
    {
        std::vector<std::pair<int, int>> out;
        int n = column ? h : w;
        for (int i = 0; i < n; ++i) {
            bool ink = (column ? at(index, i) : at(i, index)) >= 128;
            if (ink && (out.empty() || out.back().second != i - 1))
                out.push_back({ i, i });
            else if (ink)
                out.back().second = i;
        }
        return out;
    }
    // The inked pixels along one edge: 0 top, 1 right, 2 bottom, 3 left.
    std::vector<std::pair<int, int>> edge(int side) const
    {
        switch (side) {
        case 0:
            return runs(false, 0);
        case 1:
            return runs(true, w - 1);
        case 2:
            return runs(false, h - 1);
        default:
            return runs(true, 0);
        }
    }
};

using Runs = std::vector<std::pair<int, int>>;

// What a neighbour needs at each edge: the runs a plain light, heavy or double line leaves there.
Runs edge_runs(char32_t straight, int side, int w, int h, int stroke) { return Cell(straight, w, h, stroke).edge(side); }

// The arm kinds of a code point, read from its Unicode name's shape: up, right, down, left.
struct Arms {
    char32_t c;
    char const* arms; // '.' none, 'l' light, 'h' heavy, 'd' double
};

TEST(TerminalCellGlyphs, EveryArmMeetsItsNeighbourOnTheSamePixels)
{
    // A sample of every kind of join: corners, tees, crosses, mixed weights, doubles and half lines.
    std::vector<Arms> const table {
        { U'┌', ".ll." },
        { U'┍', ".hl." },
        { U'┛', "h..h" },
        { U'├', "lll." },
        { U'┢', "lhh." },
        { U'┼', "llll" },
        { U'╃', "hllh" },
        { U'╋', "hhhh" },
        { U'╔', ".dd." },
        { U'╕', "..ld" },
        { U'╙', "dl.." },
        { U'╠', "ddd." },
        { U'╟', "dld." },
        { U'╤', ".dld" },
        { U'╪', "ldld" },
        { U'╫', "dldl" },
        { U'╬', "dddd" },
        { U'╴', "...l" },
        { U'╽', "l.h." },
    };
    for (auto [w, h, stroke] : { std::tuple { 8, 22, 1 }, std::tuple { 9, 17, 1 }, std::tuple { 17, 45, 2 } }) {
        for (auto const& [c, arms] : table) {
            Cell cell(c, w, h, stroke);
            for (int side = 0; side < 4; ++side) {
                bool vertical = side % 2 == 0;
                char k = arms[side];
                Runs want;
                if (k != '.') {
                    char32_t straight = vertical ? (k == 'l' ? U'│' : k == 'h' ? U'┃' : U'║') : (k == 'l' ? U'─' : k == 'h' ? U'━' : U'═');
                    want = edge_runs(straight, side, w, h, stroke);
                }
                EXPECT_EQ(cell.edge(side), want) << "U+" << std::hex << unsigned(c) << std::dec << " side " << side << " in " << w << "x" << h;
            }
        }
    }
}

TEST(TerminalCellGlyphs, StrokesWeighTheSameBothWaysAndRunTheWholeCell)
{
    for (int stroke : { 1, 2, 3 }) {
        Cell across(U'─', 9, 21, stroke), down(U'│', 9, 21, stroke), heavy(U'━', 9, 21, stroke), heavy_down(U'┃', 9, 21, stroke);
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(across.runs(true, x).size(), 1u);
        for (int y = 0; y < 21; ++y) {
            auto r = down.runs(false, y);
            ASSERT_EQ(r.size(), 1u) << "row " << y; // unbroken from top to bottom
            EXPECT_EQ(r[0].second - r[0].first + 1, stroke);
            EXPECT_EQ(heavy_down.runs(false, y)[0].second - heavy_down.runs(false, y)[0].first + 1, 2 * stroke);
        }
        auto h = across.runs(true, 4)[0];
        EXPECT_EQ(h.second - h.first + 1, stroke);
        auto hh = heavy.runs(true, 4)[0];
        EXPECT_EQ(hh.second - hh.first + 1, 2 * stroke);
        // Full coverage, no antialiased edges: a line is as dark as a letter's stem.
        EXPECT_EQ(down.at(down.runs(false, 0)[0].first, 0), 255);
    }
}

TEST(TerminalCellGlyphs, DoubleLinesStayDoubleThroughTheirJoins)
{
    Cell horizontal(U'═', 9, 21, 1), vertical(U'║', 9, 21, 1);
    EXPECT_EQ(horizontal.runs(true, 4).size(), 2u);
    EXPECT_EQ(vertical.runs(false, 10).size(), 2u);
    // ╬ is four corners: nothing crosses the middle, both lines go on at every edge.
    Cell cross(U'╬', 9, 21, 1);
    EXPECT_EQ(cross.runs(true, 0).size(), 2u);
    EXPECT_EQ(cross.runs(false, 0).size(), 2u);
    EXPECT_TRUE(cross.runs(true, 4).empty());
    EXPECT_TRUE(cross.runs(false, 10).empty());
    // ╔: the inner corner leaves the gap between the lines open towards the cell's centre.
    Cell corner(U'╔', 9, 21, 1);
    auto lines = corner.runs(true, 8);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(corner.runs(false, 20).size(), 2u);
    EXPECT_EQ(corner.runs(true, 0).size(), 0u);
}

TEST(TerminalCellGlyphs, ArcsDiagonalsAndDashesJoinTheStraightLines)
{
    // ╭ leaves on the right and the bottom exactly where ─ and │ come in.
    Cell arc(U'╭', 9, 21, 1);
    EXPECT_EQ(arc.edge(1), edge_runs(U'─', 1, 9, 21, 1));
    EXPECT_EQ(arc.edge(2), edge_runs(U'│', 2, 9, 21, 1));
    EXPECT_TRUE(arc.edge(0).empty());
    EXPECT_TRUE(arc.edge(3).empty());
    Cell other(U'╯', 9, 21, 1);
    EXPECT_EQ(other.edge(3), edge_runs(U'─', 3, 9, 21, 1));
    EXPECT_EQ(other.edge(0), edge_runs(U'│', 0, 9, 21, 1));
    // ╱ runs from corner to corner, so stacked cells make one slope.
    Cell slash(U'╱', 9, 21, 1);
    EXPECT_GT(slash.at(8, 0), 0);
    EXPECT_GT(slash.at(0, 20), 0);
    EXPECT_EQ(slash.at(0, 0), 0);
    // ┄ is three dashes, ┊ four, on the light line's pixels.
    EXPECT_EQ(Cell(U'┄', 12, 21, 1).runs(false, edge_runs(U'─', 1, 12, 21, 1)[0].first).size(), 3u);
    EXPECT_EQ(Cell(U'┊', 9, 24, 1).runs(true, edge_runs(U'│', 0, 9, 24, 1)[0].first).size(), 4u);
}

TEST(TerminalCellGlyphs, BlocksShadesAndPowerlineFillTheirShareOfTheCell)
{
    auto inked = [](Cell const& c, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += c.at(x, y) == 255;
        return n;
    };
    Cell full(U'█', 9, 21, 1), upper(U'▀', 9, 21, 1), lower(U'▄', 9, 21, 1), left(U'▌', 9, 21, 1), quadrant(U'▚', 10, 20, 1);
    EXPECT_EQ(inked(full, 0, 0, 9, 21), 9 * 21);
    // Upper and lower halves tile the cell without a gap or an overlap.
    for (int y = 0; y < 21; ++y)
        EXPECT_EQ((upper.at(4, y) == 255) + (lower.at(4, y) == 255), 1) << y;
    EXPECT_EQ(inked(left, 0, 0, 4, 21), 4 * 21);
    EXPECT_EQ(inked(left, 5, 0, 9, 21), 0);
    EXPECT_EQ(inked(quadrant, 0, 0, 5, 10) + inked(quadrant, 5, 10, 10, 20), 100);
    EXPECT_EQ(inked(quadrant, 5, 0, 10, 10) + inked(quadrant, 0, 10, 5, 20), 0);
    int light = Cell(U'░', 9, 21, 1).at(4, 4), medium = Cell(U'▒', 9, 21, 1).at(4, 4), dark = Cell(U'▓', 9, 21, 1).at(4, 4);
    EXPECT_LT(light, medium);
    EXPECT_LT(medium, dark);
    EXPECT_LT(dark, 255);
    // The solid separator fills its base edge top to bottom and comes to a point mid-height.
    Cell arrow(U'\uE0B0', 9, 22, 1), back(U'\uE0B2', 9, 22, 1);
    EXPECT_EQ(inked(arrow, 0, 0, 1, 22), 22);
    EXPECT_EQ(arrow.at(8, 0), 0);
    EXPECT_GT(arrow.at(8, 10) + arrow.at(8, 11), 0);
    EXPECT_EQ(inked(back, 8, 0, 9, 22), 22);
    EXPECT_EQ(back.at(0, 0), 0);
    EXPECT_TRUE(Cell(U'\uE0B1', 9, 22, 1).edge(3).size() == 2u); // the thin chevron leaves by both corners
}

TEST(TerminalCellGlyphs, TheRowLayoutHandsDrawnCellsToTheGeometry)
{
    theme::theme_is_dark = 1;
    term::Term t(4, 20);
    t.advance("a─│b \x1b[4m═\x1b[0m\uE0B0");
    terminal::CachedRow row;
    terminal::layout_row(t.grid()[0], t.columns(), t.colors(), true, row);
    ASSERT_EQ(row.glyphs.size(), 4u);
    EXPECT_EQ(row.glyphs[0].c, U'─');
    EXPECT_EQ(row.glyphs[0].start, 1);
    EXPECT_EQ(row.glyphs[1].c, U'│');
    EXPECT_EQ(row.glyphs[3].c, U'\uE0B0');
    // The font draws only the letters; the underlined ═ keeps its underline as a blank.
    std::vector<std::string> texts;
    for (auto const& run : row.cells)
        texts.push_back(run.text);
    EXPECT_EQ(texts, (std::vector<std::string> { "a", "b", " " }));
    EXPECT_TRUE(row.cells[2].underline);
    EXPECT_FALSE(terminal::is_cell_glyph(U'a'));
    EXPECT_FALSE(terminal::is_cell_glyph(U'\u25A0'));
    EXPECT_TRUE(terminal::draw_cell_glyph(U'a', 8, 8, 1).empty());
}

}
