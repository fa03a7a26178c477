/*
 * Builds the wardrobe the pixel people are put together from, once, and hands out the same
 * constant object afterwards. Most parts are small character maps that draw turns into a cell grid
 * and sprite_from_grid merges into rectangles; the bodies, beards and crown are written as
 * rectangles directly. The parts share one 16 by 16 coordinate system, so they fit over each other
 * without being moved. Loops multiply a few cuts by a few colourways, which makes the index of an
 * entry decide both.
 */
#include "app/ranks/parts.h"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace ranks::parts {

namespace {

using Colours = std::initializer_list<std::pair<char, std::uint32_t>>;
using Rows = std::initializer_list<std::string_view>;

// A character map placed from grid row `top`: '.' is bare, every other
// character a colour of `colours`.
Part draw(int top, Rows rows, Colours colours)
{
    // Cells start without a colour, and one that stays so yields no rectangle: whatever lies
    // beneath a part shows through its '.' cells.
    CellGrid grid {};
    // `top` plus the number of rows has to stay within 16. The three-row trousers placed from 13
    // fill rows 13 to 15, the last of the grid.
    int y = top;
    for (auto row : rows) {
        // Rows may be shorter than the grid, and the cells to their right stay bare. The props use
        // this: their maps are five characters wide and reach columns 0 to 4 only.
        for (int x = 0; x < GRID && x < static_cast<int>(row.size()); ++x) {
            char ch = row[static_cast<size_t>(x)];
            if (ch == '.')
                continue;
            bool found = false;
            // Only characters that occur in the map are looked up, so a palette may hold colours
            // the map doesn't use. The search runs on after a match, so for a key listed twice the
            // later colour would win.
            for (auto const& [key, rgb] : colours) {
                if (key == ch) {
                    grid[static_cast<size_t>(y)][static_cast<size_t>(x)] = rgb;
                    found = true;
                }
            }
            if (!found)
                std::abort(); // a character without a colour is a mistake in the maps below
        }
        // Counts bare rows too, so a line of dots at the start of a map holds its place and pushes
        // the drawing down by one.
        ++y;
    }
    return sprite_from_grid(grid);
}

// Five colour roles: edge, shade, main, trim, accent.
using Way = std::array<std::uint32_t, 5>;

// `rows` is a view of a list, not a copy of it. The list lives as long as the Drawing it was
// written in, here the local arrays of library(); a Drawing copied out of that function would
// point at rows that are gone.
struct Drawing {
    int top;
    Rows rows;
};

// Gives the characters 'a' to 'e' the roles of a Way in order, so 'c' is the main colour. A map
// may leave some out, as the third top does with 'a', 'b' and 'e', but any other letter stops the
// program in draw.
Part coloured(Drawing const& d, Way const& w)
{
    return draw(d.top, d.rows, { { 'a', w[0] }, { 'b', w[1] }, { 'c', w[2] }, { 'd', w[3] }, { 'e', w[4] } });
}

// The rectangles are x, y, width, height and colour, and none overlaps another: { 5, 2, 6, 1, S }
// is columns 5 to 10 of row 2, the top of the head. With `belly` set, the same figure gets one
// differently coloured strip in its middle.
Part body(bool belly)
{
    std::uint32_t const s = SKIN_LIGHT, S = SKIN_SHADE, e = 0x9c805f;
    // The order matters in one place: the entry at index 6, { 7, 5, 2, 9, s }, is the one the
    // belly variant takes out by position. A rectangle added or moved ahead of it means changing
    // that index as well.
    Part p = { { 5, 2, 6, 1, S }, { 4, 3, 1, 4, S }, { 5, 3, 6, 2, s }, { 11, 3, 1, 4, S }, { 5, 5, 1, 11, s }, { 6, 5, 1, 1, e }, { 7, 5, 2, 9, s },
        { 9, 5, 1, 1, e }, { 10, 5, 1, 11, s }, { 6, 6, 1, 8, s }, { 9, 6, 1, 8, s }, { 1, 7, 3, 1, S }, { 4, 7, 1, 9, s }, { 11, 7, 1, 9, s },
        { 12, 7, 3, 1, S }, { 0, 8, 1, 6, S }, { 1, 8, 3, 3, s }, { 12, 8, 3, 3, s }, { 15, 8, 1, 6, S }, { 1, 11, 2, 3, s }, { 3, 11, 1, 5, S },
        { 12, 11, 1, 5, S }, { 13, 11, 2, 3, s }, { 1, 14, 2, 1, S }, { 6, 14, 4, 1, S }, { 13, 14, 2, 1, S }, { 6, 15, 1, 1, S }, { 9, 15, 1, 1, S } };
    if (belly) {
        // A navel: the middle column block splits in three.
        p.erase(p.begin() + 6);
        // The three pieces cover the same cells as the one removed, rows 5 to 13: two rows of
        // skin, the navel on row 7, then six rows of skin, 2 + 1 + 6 = 9.
        p.insert(p.begin() + 6, { { 7, 5, 2, 2, s }, { 7, 7, 2, 1, 0x9e613a }, { 7, 8, 2, 6, s } });
    }
    return p;
}

}

// The first call builds everything, and later calls return a reference to the same object, which
// stays valid for the rest of the run. Entries are reached by index, so appending to a list leaves
// the existing entries alone, while inserting or reordering changes which part an index means.
Library const& library()
{
    // Calling the lambda on the spot lets the lists be filled step by step although the result is
    // const. Initialising a local static also runs once even when several threads arrive together.
    static Library const lib = [] {
        Library l;
        l.bodies = { body(false), body(true) };

        // Legwear and shoes: trousers and shoes, or a skirt and wide clogs (entries 4 and 9).
        std::pair<std::uint32_t, std::uint32_t> const leg_pairs[10] = { { 0x3e3e3e, 0x4d4d4d }, { 0x6f5a42, 0x9c805f }, { 0x919191, 0xe2e2e2 },
            { 0xb2ab8b, 0xf7efcd }, { 0x377976, 0x4ca5a1 }, { 0x9e613a, 0xc07545 }, { 0x2b605e, 0x3f8986 }, { 0xa28cbe, 0xc5b8d5 }, { 0x698842, 0x81a844 },
            { 0x6f5a42, 0x9c805f } };
        // Legwear i and shoes i are made in the same pass, so the two lists have equal length and
        // order.
        for (int i = 0; i < 10; ++i) {
            auto [a, b] = leg_pairs[i];
            // The skirt widens to columns 1 to 14 on row 14 and ends there, which leaves row 15 to
            // the legs and clogs. Trousers go down to row 15.
            bool alt = i == 4 || i == 9;
            if (alt)
                l.legwear.push_back(draw(13, { "...abbbbbbbba...", ".abbbbbbbbbbbba." }, { { 'a', a }, { 'b', b } }));
            else
                l.legwear.push_back(draw(13, { "...abbbbbbbba...", "...abbaaaabba...", "...abba..abba..." }, { { 'a', a }, { 'b', b } }));
            // Plain shoes use the colours of the trousers with the same index and fill the very
            // cells of their lowest row, so the two blend when worn together. Clogs would vanish
            // against their skirt the same way, so entry 4 borrows the colours of pair 5 and entry
            // 9 those of pair 7.
            auto [sa, sb] = i == 4 ? std::pair<std::uint32_t, std::uint32_t> { 0x9e613a, 0xc07545 }
                : i == 9           ? std::pair<std::uint32_t, std::uint32_t> { 0xa28cbe, 0xc5b8d5 }
                                   : leg_pairs[i];
            if (alt)
                l.shoes.push_back(draw(14, { ".ab..........ba.", "..aabba..abbaa.." }, { { 'a', sa }, { 'b', sb } }));
            else
                l.shoes.push_back(draw(15, { "...abba..abba..." }, { { 'a', sa }, { 'b', sb } }));
        }

        // Tops: thirteen cuts, entry i is cut i mod 13 in colourway i / 13.
        Drawing const tops[13] = {
            { 6, { ".aaa........aaa.", "abbbb......bbbba", "abbbccccccccbbba", "abbbccccccccbbba", "...cccccccccc...", "...dddddddddd...", "...ecccccccce..." } },
            { 6, { ".aaa........aaa.", "abbbbc....cbbbba", "abbbccccccccbbba", "abbbccccccccbbba", "abb.cccccccc.bba", "abb.dddddddd.bba", "aee.cccccccc.eea" } },
            { 6, { "................", "....cc....cc....", "....cccccccc....", "....cccccccc....", "....cccccccc....", "....dddddddd....", "....cccccccc...." } },
            { 6, { ".aaa........aaa.", "abbbbe....ebbbba", "abbbeeeeeeeebbba", "abbbccccccccbbba", "...eeeeeeeeee...", "...cccccccccc...", "...eeeeeeeeee..." } },
            { 6,
                { ".aaa.bbbbbb.aaa.", "abbbbb....bbbbba", "abbbccccccccbbba", "abbbccccccccbbba", "abb.ccddddcc.bba", "abb.cdccccdc.bba", "aaa.dddddddd.aaa",
                    "....cccccccc...." } },
            { 6, { ".eee........eee.", "eeeeec....ceeeee", "eeeecccddccceeee", "....cccddccc....", "....cccddccc....", "....aaaaaaaa....", "....cccddccc...." } },
            { 6, { ".aaa.ee..ee.aaa.", "abbbbee..eebbbba", "abbbcccdccccbbba", "abbbcccdccccbbba", "...ccccdcccccc..", "...dddddddddd...", "...ccccdcccccc.." } },
            { 6, { ".aaa........aaa.", "abbbbbb..bbbbbba", "abbbccccccccbbba", "abbbcecececebbba", "abb.ecececec.bba", "abb.cccccccc.bba", "add.dddddddd.dda" } },
            { 6,
                { "................", "....cc....cc....", "....cccccccc....", "....cccccccc....", "....dddddddd....", "...cccccccccc...", "..cccccccccccc..",
                    "..cccccccccccc..", "..eeeeeeeeeeee.." } },
            { 6, { ".aaa........aaa.", "abbbbc....cbbbba", "abbbccccccccbbba", "....cccccccc....", "....eeeeeeee...." } },
            { 6,
                { ".ccc........ccc.", "cccccd....dccccc", "ccccdccccccdcccc", "....dccccccd....", "....dccccccd....", "....aaaaaaaa....", "....dbbbbbbd....",
                    "....bbbbbbbb...." } },
            { 6, { ".aaa........aaa.", "abbbba....abbbba", "abbbccccccccbbba", "abbbccceeeccbbba", "...ccccecccccc..", "...cccceeeeccc..", "...dddddddddd..." } },
            { 6,
                { ".aaa........aaa.", "abbbb......bbbba", "abbbbddddddbbbba", "abbbbdeeeedbbbba", "...bbddddddbb...", "...bbddddddbb...", "...bbddddddbb...",
                    "....dddddddd...." } },
        };
        Way const top_ways[6] = {
            { 0x9e613a, 0xc07545, 0xd28959, 0xab8562, 0xd08049 },
            { 0x2f4f7f, 0x3e68a3, 0x4f82c4, 0x27406a, 0x6a9ad6 },
            { 0x3b6b3f, 0x4f8a52, 0x62a865, 0x2f5633, 0x7fc482 },
            { 0x8a2f35, 0xb0414a, 0xcf555e, 0x6e252b, 0xe07a82 },
            { 0x555a60, 0x6e747b, 0x8a9199, 0x43474c, 0xa7aeb5 },
            { 0x9c7a1f, 0xc49a2a, 0xe0b63c, 0x7d6118, 0xf0cf6a },
        };
        // 72 entries are five full rounds of the thirteen cuts and seven more: i = 70 is cut 5 in
        // colourway 5, and cuts 7 to 12 don't occur in that last colourway. Six colourways reach
        // as far as 78 entries; beyond that top_ways needs another row. The longest cut has nine
        // rows and so ends on row 14, over the upper part of the legwear.
        for (int i = 0; i < 72; ++i)
            l.tops.push_back(coloured(tops[i % 13], top_ways[i / 13]));

        // Outerwear: ten cuts. The first two come in one colourway and recur at
        // entries 0, 4, 8, 24, 28, 32 and 1, 5, 9, 25, 29, 33; the rest share out
        // the other entries in turn.
        Drawing const coats[10] = {
            { 4,
                { "....a......a....", "....ab....ba....", ".aabbb.dd.bbbaa.", "abbbbbbddbbbbbba", "abbbbbbddbbbbbba", "abbbbbbdebbbbbba", "abbcbbbddbbbcbba",
                    "abbcbbbdebbbcbba", "acccbbbddbbbccca", "....bbbddbbb....", "....aaaaaaaa...." } },
            { 5,
                { "....aaaaaaaa....", ".bbbbbbbbbbbbbb.", "bccccccccccccccb", "bbbbbbbbbbbbbbbb", "bccccccccccccccb", "bbbbbbbbbbbbbbbb", "bcc.cccccccc.ccb",
                    "bbb.bbbbbbbb.bbb" } },
            { 4,
                { "...a........a...", "...aa......aa...", ".bbbaa....aabbb.", "bbbbbbbeebbbbbbb", "abbbbbbeebbbbbba", "abbbbbbeebbbbbba", "abb.bbbeebbb.bba",
                    "acc.bbbeebbb.cca", "....cccccccc...." } },
            { 6,
                { ".aaaa.d..d.aaaa.", "abbbbbd..dbbbbba", "abbbbbbddbbbbbba", "abbbbbbebbbbbbba", "abbbbbbbbbbbbbba", "abb.bbbebbbb.bba", "acc.bbbbbbbb.cca",
                    "....aaa..aaa...." } },
            { 4,
                { "....dddddddd....", "...d........d...", "..aa........aa..", ".aaaa......aaaa.", "aaaab......baaaa", "aaabb......bbaaa", "aabbb......bbbaa",
                    "abbbb......bbbba", "bbbbb......bbbbb", "bbbb........bbbb", "cccc........cccc" } },
            { 6, { ".bbb........bbb.", "bbbbba....abbbbb", "bbbbcbbeebbcbbbb", "bbbbccbeebccbbbb", "abbbbbbeebbbbbba", "abb.bbbeebbb.bba", "aaa.aaaaaaaa.aaa" } },
            { 5,
                { "....a......a....", ".bbbaa....aabbb.", "bbbbbbabbabbbbbb", "bbbbbbbabbbbbbbb", "bbbbebbbbbbebbbb", "cbbbddddddddbbbc", "cbb.bbbbbbbb.bbc",
                    "cbb.bbbabbbb.bbc", "....bbbabbbb....", "....bbbabbbb...." } },
            { 6, { "....b......b....", "....bb....bb....", "....bbbeebbb....", "....bcbeebcb....", "....bbbeebbb....", "....bcbeebcb....", "....aaaaaaaa...." } },
            { 6, { ".ccc.aaaaaa.ccc.", "cccca......acccc", "ccccbbbbbbbbcccc", "ccccbebbbbbbcccc", "ccccbbbbbbebcccc", "dcc.bbbbbbbb.ccd", "ddd.dddddddd.ddd" } },
            { 6, { "...bbbbbbbbbb...", "..bbbbbbbbbbbb..", ".bbccccccccccbb.", "bbbbbbbbbbbbbbbb", "bbccddccddccddbb", "bbbbbbbbbbbbbbbb", "..eeeeeeeeeeee.." } },
        };
        // Coats 0 and 1 use the first colourway only. The other eight cuts run through these five
        // in the loop below.
        Way const coat_ways[5] = {
            { 0x7d5a3a, 0x9c7350, 0xb88c63, 0xe8dcc8, 0x3e2c1d },
            { 0x1f2a44, 0x2d3c60, 0x3c4f7c, 0xc9d2e3, 0xd9b25a },
            { 0x4a5230, 0x5f6a3d, 0x76844d, 0xd8d3b8, 0x2c301c },
            { 0x1d1b1f, 0x2b282e, 0x3b3740, 0x8a8590, 0xc0c0c0 },
            { 0x5a1f2b, 0x74293a, 0x8f344a, 0xe6c9cf, 0xd9b25a },
        };
        // Counts the entries that are not repeats, so the remaining cuts follow one another
        // without gaps however the repeats are spread among them.
        int other = 0;
        for (int i = 0; i < 48; ++i) {
            // Holds for twelve of the 48 entries, and i % 4 is then 0 or 1, which is also the
            // coat's index.
            bool repeat = (i < 12 || (i >= 24 && i < 36)) && i % 4 < 2;
            if (repeat) {
                l.outerwear.push_back(coloured(coats[i % 4], coat_ways[0]));
            } else {
                // The 36 other entries walk through coats 2 to 9 and change colourway after eight:
                // i = 13 is number 7, coat 9 in colourway 0, and i = 14 is number 8, coat 2 in
                // colourway 1. The last, i = 47, is number 35, coat 5 in colourway 4, so the index
                // stays inside coat_ways.
                l.outerwear.push_back(coloured(coats[2 + other % 8], coat_ways[other / 8]));
                ++other;
            }
        }

        // This names a list that lives as long as `hair` itself, so the maps below can share it.
        Colours hair = { { 'L', HAIR_LIGHT }, { 'S', HAIR_SHADE } };
        auto const H = HAIR_LIGHT;
        // Plain rectangles in the light hair colour, mirrored about the middle between columns 7
        // and 8. They start at row 6 or lower and so stay clear of row 5, where the body has its
        // two dark cells and the glasses sit.
        l.beards = {
            { { 6, 6, 4, 5, H }, { 5, 7, 1, 2, H }, { 10, 7, 1, 2, H } },
            { { 7, 6, 2, 1, H }, { 6, 7, 1, 1, H }, { 9, 7, 1, 1, H } },
            { { 5, 6, 1, 2, H }, { 7, 6, 2, 7, H }, { 10, 6, 1, 2, H }, { 6, 7, 1, 5, H }, { 9, 7, 1, 5, H } },
            { { 5, 6, 1, 4, H }, { 7, 6, 2, 5, H }, { 10, 6, 1, 4, H }, { 6, 7, 1, 3, H }, { 9, 7, 1, 3, H } },
        };
        // The head begins at row 2, so styles placed from row 0 or 1 rise above it. From row 5
        // down, none of them fills columns 5 to 10: long hair runs beside the face and leaves it
        // visible. A new style should keep those cells bare too.
        l.hairstyles = {
            draw(2, { ".....SSSSSS.....", "....SLLLLLLS....", "....S......S...." }, hair),
            draw(0, { "......L..L......", "....L.LLLL.L....", "....SLLLLLLS....", "....SLLLLLLS....", "....S......S...." }, hair),
            draw(1,
                { ".....SSSSSS.....", "....SLLLLLLS....", "...SLLLLLLLLS...", "...SL......LS...", "...SL......LS...", "...SL......LS...", "...SL......LS...",
                    "...SS......SS...", "...SS......SS...", "...S........S..." },
                hair),
            draw(1, { ".....LLLLLL.....", "....LLLLLLLL....", "...SLLLLLLLLS...", "...SL......LS...", "...SS......SS...", "...SS......SS..." }, hair),
            draw(0, { ".......LL.......", ".......LL.......", "......SLLS......" }, hair),
            draw(0, { ".......LL.......", "......LLLL......", ".....SSSSSS.....", "....SLLLLLLS...." }, hair),
            draw(2, { ".....LLLLLL.....", "....LLLLLSSS....", "....LL.....S...." }, hair),
            draw(0,
                { "....SLLLLLLS....", "...LLLLLLLLLL...", "..SLLLLLLLLLLS..", "..SLLLLLLLLLLS..", "..SLL......LLS..", "..SSL......LSS..",
                    "...SS......SS..." },
                hair),
            draw(2, { ".....SSSSSS.....", "....SLLLLLLS....", "..LLS......SLL..", "..LL........LL..", "..SL........LS..", "...S........S..." }, hair),
            draw(1, { ".....SSSSSS.....", "....SLLLLLLS....", "....SLLLLLLS....", "....SL.LL.LS...." }, hair),
            draw(1,
                { ".....SSSSSS.....", "....SLLLLLLS....", "....SLLLLLLSL...", "....S......SLL..", "............LL..", "............SL..",
                    "............S..." },
                hair),
            draw(3, { "....S......S....", "....S......S...." }, hair),
        };

        // Hats: nine shapes, entry i is shape i mod 9 in colourway i / 9.
        Drawing const hats[9] = {
            { 0, { "......aaaa......", "......abba......", ".....cccccc.....", "....cddddddc....", "....c..dd..c....", "....c......c....", "....cddddddc....", "....dddddddd...." } },
            { 1, { "......bbbb......", ".....bbbbbb.....", "....bbbbbbbb....", "....aaaaaaaaaaa." } },
            { 0, { ".......dd.......", ".....cccccc.....", "....cccccccc....", "....dcdcdcdc...." } },
            { 0, { ".....aaaaaa.....", ".....aaaaaa.....", ".....bbbbbb.....", "...aaaaaaaaaa..." } },
            { 0, { "......bbbb......", ".....bbabbb.....", ".....cccccc.....", "..bbbbbbbbbbbb..", "...b........b..." } },
            { 1, { ".....cccccc.....", "....cccccccc....", "...cccccccccd..." } },
            { 1, { ".....aaaaaa.....", "....a......a....", "...a........a...", "..bb........bb..", "..bb........bb..", "..cc........cc.." } },
            { 0, { ".......d........", ".......c........", "......cdc.......", ".....cdcdc......", ".....aaaaa......" } },
            { 2, { ".....aaaaaa.....", "....abbbbbba....", "....a......abb..", "............b..." } },
        };
        std::array<std::uint32_t, 4> const hat_ways[4] = {
            { 0x9e613a, 0xc07545, 0x919191, 0xe2e2e2 },
            { 0x2d3c60, 0x3c4f7c, 0xa33a3a, 0xd95b5b },
            { 0x3b6b3f, 0x4f8a52, 0x3e3e3e, 0x5c5c5c },
            { 0xc49a2a, 0xe0b63c, 0x6f5a42, 0x9c805f },
        };
        // Nine shapes by four colourways, each pair once: i = 23 is shape 5 in colourway 2. Hats
        // have four colours and no fixed roles, so 'e' is not available in their maps.
        for (int i = 0; i < 36; ++i) {
            auto const& w = hat_ways[i / 9];
            l.hats.push_back(draw(hats[i % 9].top, hats[i % 9].rows, { { 'a', w[0] }, { 'b', w[1] }, { 'c', w[2] }, { 'd', w[3] } }));
        }

        // Kept apart from the hats, so no index into that list yields the crown. It takes rows 0
        // to 4 and columns 4 to 11.
        l.crown = { { 7, 0, 2, 1, 0xa34351 }, { 6, 1, 1, 2, 0xa34351 }, { 7, 1, 2, 1, 0xdb6272 }, { 9, 1, 1, 2, 0xa34351 }, { 4, 2, 1, 1, 0xa34351 },
            { 5, 2, 1, 1, 0xdb6272 }, { 7, 2, 2, 3, 0xf7d477 }, { 10, 2, 1, 1, 0xdb6272 }, { 11, 2, 1, 1, 0xa34351 }, { 4, 3, 1, 2, 0xd2a14c },
            { 5, 3, 1, 2, 0xf7d477 }, { 6, 3, 1, 1, 0xd2a14c }, { 9, 3, 1, 1, 0xd2a14c }, { 10, 3, 1, 2, 0xf7d477 }, { 11, 3, 1, 2, 0xd2a14c },
            { 6, 4, 1, 1, 0xf7d477 }, { 9, 4, 1, 1, 0xf7d477 } };

        // Props, held in the left hand: the pole breaks where the hand shows.
        std::array<std::uint32_t, 4> const torch_ways[4] = {
            { 0x9e613a, 0xc07545, 0x6f5a42, 0x9c805f },
            { 0xc35f56, 0xf0a050, 0x6f5a42, 0x9c805f },
            { 0x3e68a3, 0x8fd3e8, 0x595959, 0x919191 },
            { 0x698842, 0xc6ff6f, 0x6f5a42, 0x9c805f },
        };
        // Poles of flags alternate 'c' and 'd' down column 0, so the last two colours here appear
        // as stripes.
        std::array<std::uint32_t, 4> const flag_ways[4] = {
            { 0xa34351, 0xdb6272, 0x6f5a42, 0x9c805f },
            { 0x2d3c60, 0x4f82c4, 0x595959, 0x919191 },
            { 0x3b6b3f, 0x62a865, 0x6f5a42, 0x9c805f },
            { 0xc49a2a, 0xf0cf6a, 0x595959, 0x919191 },
        };
        // Entries 0 to 3 are the torches, 4 to 7 the flags, and three single props follow as 8, 9
        // and 10. In all of them grid rows 11 and 12 are bare for the hand, and the pole goes on
        // from row 13 to 15.
        for (auto const& w : torch_ways)
            l.props.push_back(draw(1,
                { "aa...", "aba..", "aba..", "cdc..", "cdc..", "cdc..", "cdc..", "cdc..", "cdc..", "cdc..", ".....", ".....", "cdc..",
                    "cdc..", "cdc.." },
                { { 'a', w[0] }, { 'b', w[1] }, { 'c', w[2] }, { 'd', w[3] } }));
        for (auto const& w : flag_ways)
            l.props.push_back(draw(1,
                { "cabbb", "dbbbb", "cbbbb", "dabbb", "c....", "d....", "c....", "d....", "c....", "d....", ".....", ".....", "c....", "d....",
                    "c...." },
                { { 'a', w[0] }, { 'b', w[1] }, { 'c', w[2] }, { 'd', w[3] } }));
        // Starts one row lower than the other props and has one row less above the gap, which
        // keeps the bare rows at 11 and 12. A change to either number has to be matched by the
        // other.
        l.props.push_back(draw(2, { ".aa..", "abba.", "abba.", ".aa..", ".c...", ".c...", ".c...", ".c...", ".c...", ".....", ".....", ".c...", ".c...", ".c..." },
            { { 'a', 0xff6fb5 }, { 'b', 0xffc0e4 }, { 'c', 0x3a3550 } }));
        l.props.push_back(draw(1,
            { "a.a.a", "a.a.a", "aaaaa", "..b..", "..b..", "..b..", "..b..", "..b..", "..b..", "..b..", ".....", ".....", "..b..", "..b..", "..b.." },
            { { 'a', 0xc0c0c0 }, { 'b', 0x6f5a42 } }));
        l.props.push_back(draw(1,
            { "aaaaa", "abbba", "abcba", "abbba", "aaaaa", "..d..", "..d..", "..d..", "..d..", "..d..", ".....", ".....", "..d..", "..d..", "..d.." },
            { { 'a', 0x9e613a }, { 'b', 0xf7efcd }, { 'c', 0xc35f56 }, { 'd', 0x6f5a42 } }));

        // One row on grid row 5: the two 'y' cells land on columns 6 and 9, exactly where the body
        // has its dark cells.
        l.glasses = draw(5, { ".....xyxxyx....." }, { { 'x', 0x2a272f }, { 'y', 0x4a4753 } });
        return l;
    }();
    return lib;
}

}
