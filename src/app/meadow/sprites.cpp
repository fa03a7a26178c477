/*
 * Builds the meadow's pixel art as lists of coloured rectangles. Plants, rocks, the hive and the
 * queen come from character maps, while path, water and bed tiles are computed pixel by pixel from
 * the distance to an edge. Both ways fill a Grid, which to_sprite() then covers with rectangles;
 * the tuft and the solid path tile are written as rectangles directly. The whole set is built on
 * the first call of sprites() and shared after that.
 */
#include "app/meadow/sprites.h"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace meadow {

namespace {

using Palette = std::initializer_list<std::pair<char, std::uint32_t>>;

// Marks a bare pixel. It lies outside the 24-bit colours used here, so no painted pixel can be
// mistaken for a bare one.
std::uint32_t const NONE = 0xFFFFFFFF;

// Pixels are stored row by row, so (3, 2) in a grid 16 wide is element 35. Every pixel starts
// bare. Access is not range checked, so callers must keep x and y inside the grid.
struct Grid {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;

    Grid(int w, int h)
        : width(w)
        , height(h)
        , pixels(static_cast<size_t>(w * h), NONE)
    {
    }
    std::uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Covers the grid's painted pixels with rectangles, greedily: widest run first,
// then as many rows down as the run repeats.
Sprite to_sprite(Grid const& grid)
{
    Sprite sprite;
    // Sizes and rectangles are stored in bytes, so a grid must not exceed 255 pixels a side; those
    // built here are at most 16.
    sprite.width = static_cast<std::uint8_t>(grid.width);
    sprite.height = static_cast<std::uint8_t>(grid.height);
    // Marks pixels that already belong to a rectangle. It keeps the rectangles from overlapping
    // and lets the scan skip what an earlier row has claimed.
    std::vector<bool> done(grid.pixels.size(), false);
    auto idx = [&](int x, int y) { return static_cast<size_t>(y * grid.width + x); };
    for (int y = 0; y < grid.height; ++y) {
        for (int x = 0; x < grid.width; ++x) {
            auto c = grid.at(x, y);
            if (c == NONE || done[idx(x, y)])
                continue;
            int w = 1;
            // The run also ends at a claimed pixel of the same colour, which can belong to a
            // rectangle begun further up.
            while (x + w < grid.width && grid.at(x + w, y) == c && !done[idx(x + w, y)])
                ++w;
            int h = 1;
            // A row is added only when it matches over the full width of the run, so the result
            // stays a rectangle. Two rows of "oLLo" give three rectangles for eight pixels: o at x
            // 0, L from x 1 with width 2, and o at x 3, each 2 high.
            for (; y + h < grid.height; ++h) {
                bool same = true;
                for (int i = 0; i < w && same; ++i)
                    same = grid.at(x + i, y + h) == c && !done[idx(x + i, y + h)];
                if (!same)
                    break;
            }
            for (int j = 0; j < h; ++j) {
                for (int i = 0; i < w; ++i)
                    done[idx(x + i, y + j)] = true;
            }
            sprite.rects.push_back({ static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h), c });
        }
    }
    return sprite;
}

// A character map: '.' is bare, every other character a palette colour. Rows
// are read top to bottom; short rows leave the rest bare.
Sprite from_map(int width, int height, std::initializer_list<std::string_view> rows, Palette palette)
{
    Grid grid(width, height);
    // Maps stand on the sprite's bottom edge, so a map with fewer rows starts lower.
    int top = height - static_cast<int>(rows.size());
    // bush_tall(), with 12 rows in a height of 16, starts at y 4 and ends at y 15. Bare rows at
    // the top of a map therefore change nothing, while removing a row at the bottom shifts the
    // whole picture down.
    int y = top;
    for (auto row : rows) {
        // Characters past the sprite's width are ignored.
        for (int x = 0; x < width && x < static_cast<int>(row.size()); ++x) {
            if (row[static_cast<size_t>(x)] == '.' || row[static_cast<size_t>(x)] == ' ')
                continue;
            std::uint32_t color = NONE;
            // The search does not stop at a match, so if a character is listed twice the last
            // colour counts.
            for (auto const& [ch, c] : palette) {
                if (ch == row[static_cast<size_t>(x)])
                    color = c;
            }
            if (color == NONE)
                std::abort(); // a character without a colour is a mistake in the tables below
            // With more rows than the height, y starts below zero and the topmost rows are cut
            // off. Their characters still need a colour.
            if (y >= 0)
                grid.at(x, y) = color;
        }
        ++y;
    }
    return to_sprite(grid);
}

// A Palette only refers to its entries. These live as long as the program because the list is at
// namespace scope, so passing it by value is cheap and sound. In the tree maps h and L sit at the
// upper left and n at the lower right, which keeps the light coming from one side.
Palette const trees = { { 'o', OUTLINE_COLOR }, { 'L', 0x8DC078 }, { 'l', 0x569A58 }, { 'm', 0x5A9258 }, { 'n', 0x519152 }, { 'h', 0xC6DE9A },
    { 't', 0xB7785E }, { 'g', 0xF5C571 }, { 'G', 0xDC944B } };

Sprite round_tree()
{
    return from_map(15, 15,
        { ".....ooooo.....", "...oohhLLLoo...", "..ohhLLLLLLLo..", ".ohLLLLLLLLllo.", ".oLLLLLLLLLllo.", "ohLLLLLLLLLlllo", "oLLLLLLLLLllllo", "oLLLLLLLLlllllo",
            "olLLLLLLllllnno", ".ollLLlllllnno.", ".onlllllllnnno.", "..onnllllnnoo..", "...oonnotoo....", "......oto......", ".....ootoo....." },
        trees);
}

Sprite tall_tree()
{
    return from_map(12, 16,
        { "....oooo....", "...ohhLLo...", "..ohLLLLlo..", "..oLLLLLlo..", ".ohLLLLLllo.", ".oLLLLLlllo.", ".oLLLLllllo.", "ohLLLLllllno", "oLLLLlllllno",
            "olLLlllllnno", ".ollllllnno.", ".onnllnnnoo.", "..oonnnoo...", "....otto....", "....otto....", "...oottoo..." },
        trees);
}

Sprite pine()
{
    return from_map(14, 15,
        { "......oo......", ".....ohlo.....", ".....oLlo.....", "....ohLllo....", "....oLLlno....", "...ohLLllno...", "...ooLLlnoo...", "...ohLLllno...",
            "..ohLLLlllno..", "..oLLLLllnnno.", ".ohLLLLlllnno.", ".ooLLLlllnnoo.", "..ooonnnnoo...", "......oto.....", ".....ootoo...." },
        trees);
}

Sprite small_pine()
{
    return from_map(10, 12,
        { "....oo....", "...ohlo...", "...oLlo...", "..ohLlno..", "..oLLlno..", ".ohLLllno.", ".oLLLllno.", "ohLLLlllno", "ooonnnnooo", "....ot....",
            "....ot....", "...ootoo.." },
        trees);
}

Sprite golden_pine()
{
    return from_map(13, 15,
        { "......oo.....", ".....oggo....", ".....ogGo....", "....oggGGo...", "....oggGGo...", "...ogggGGGo..", "...ooggGGoo..", "...ogggGGGo..",
            "..oggggGGGGo.", "..oggggGGGGo.", ".ogggggGGGGGo", ".oooGGGGGGooo", ".....ot......", ".....ot......", "....ootoo...." },
        trees);
}

// Letters are local to a palette: m here is the green that the trees call n, so rows cannot be
// moved between the two without checking their letters.
Palette const shrubs = { { 'o', OUTLINE_COLOR }, { 'L', 0x8DC078 }, { 'l', 0x569A58 }, { 'm', 0x519152 }, { 'h', 0xC6DE9A }, { 'r', 0xE16358 },
    { 'R', 0xBD604F }, { 'w', 0xF7F7F7 } };

Sprite bush_tall()
{
    return from_map(16, 16,
        { ".....oooooo.....", "...ooLLLhhLoo...", "..oLLLLLLLLLLo..", ".oLLhLLLLLLLllo.", ".oLLLLLLLLLLllo.", "oLLLLLLLLLLlllmo", "oLLLLLLLLLllllmo",
            "olLLLLLLlllllmmo", "olllLLllllllmmmo", ".ommllllllmmmmo.", "..oommmmmmmmoo..", "....oooooooo...." },
        shrubs);
}

Sprite bush_low()
{
    return from_map(14, 12,
        { "....oooooo....", "..ooLLhLLLoo..", ".oLLLLLLLLllo.", "oLhLLLLLLLlllo", "oLLLLLLLLllllo", "olLLLLLLlllllo", "ollLLLLlllllmo", "olllllllllmmmo",
            ".ommllllllmmo.", "..oommmmmmoo..", "....oooooo...." },
        shrubs);
}

// The same outline as bush_low() with berries set into the leaves, so a change to the shape has to
// be made in both maps.
Sprite berry_bush()
{
    return from_map(14, 12,
        { "....oooooo....", "..ooLLhLLLoo..", ".oLLrwLLLLllo.", "oLhLrrLLLrwllo", "oLLLLLLLLrrllo", "olLrwLLLlllllo", "ollrrLLLlrwlmo", "ollllllllrrmmo",
            ".ommllllllmmo.", "..oommmmmmoo..", "....oooooo...." },
        shrubs);
}

Sprite mushrooms()
{
    return from_map(16, 12,
        { "...oooo.........", "..orwrro........", ".orrrrwro..ooo..", ".oRRRRRRo.orwro.", "..oooooo.orrrRo.", "...owwo...oRRo..", "...owwo...owo...",
            "...owwo...owo...", "..oowwoo.oowoo.." },
        shrubs);
}

// c is the lightest grey and d the darkest; the maps put c at the upper left and d at the lower
// right, in line with the trees.
Palette const rocks = { { 'o', OUTLINE_COLOR }, { 'a', 0xC0C8D5 }, { 'b', 0x8F9BAF }, { 'c', 0xE6EAF1 }, { 'd', 0x586378 } };

Sprite boulder()
{
    return from_map(15, 14,
        { ".....ooooo.....", "...ooccaaaoo...", "..occaaaaaabo..", ".ocaaaaaaaabbo.", ".oaaaaaaaabbbo.", "ocaaaaaaabbbddo", "oaaaaaaabbbbddo",
            "obaaaabbbbbddo.", "obbbbbbbbddddo.", ".oddddddddddo..", "..oooooooooo..." },
        rocks);
}

Sprite stones()
{
    return from_map(16, 13,
        { ".......oooo.....", ".....oocaaoo....", "....ocaaaaabo...", "...ocaaaaabbbo..", ".oooaaaaabbbddo.", "occaoaaabbbbddo.", "oaaabobbbbbddo..",
            "obbbddooddddoo..", ".oddddoooooo....", "..oooo.........." },
        rocks);
}

// The palette in the call lives only until from_map() returns, which is enough because the sprite
// stores the colours themselves.
Sprite sunflower()
{
    return from_map(12, 16,
        { "....oooo....", "..ooyyyyoo..", ".oypyyyyYYo.", ".oyyoccoYYo.", "oyyoccccoYYo", "oyyoccccoYYo", ".oyyoccoYYo.", ".oYYYYYYYYo.",
            "..ooYYYYoo..", "....oggo....", ".oo.oggo....", "oGGoogg.ooo.", "oGGGogg.oGGo", ".oGGggoGGGo.", "..oogggGoo..", "....oggo...." },
        { { 'o', OUTLINE_COLOR }, { 'y', 0xF5C571 }, { 'Y', 0xDC944B }, { 'p', 0xF7D9A6 }, { 'c', 0xB7785E }, { 'g', 0x6EA063 }, { 'G', 0x569A58 } });
}

// The dots in the middle of three rows are a bare opening, columns 6 to 8, so whatever is drawn
// beneath the hive shows through it.
Sprite hive_sprite()
{
    return from_map(16, 14,
        { ".....oooooo.....", "...ooyyyyyyoo...", "..oyyyyyyyyyYo..", "..oooooooooooo..", ".oyyyyyyyyyyYYo.", ".oYYYYYYYYYYYYo.", ".oooooooooooooo.",
            "oyyyyyoooyyyyYYo", "oyyyyo...oyyyYYo", "oYYYYo...oYYYYYo", "oooooo...ooooooo", ".oyyyyyyyyyyyYo.", ".oYYYYYYYYYYYYo.", "..oooooooooooo.." },
        { { 'o', OUTLINE_COLOR }, { 'y', 0xF5C571 }, { 'Y', 0xDC944B } });
}

Sprite queen_sprite()
{
    return from_map(16, 16,
        { "......o..o......", ".......oo.......", "..ooo.oyyo.ooo..", ".oaaaooyyooaaao.", "oabbaaoyyoaabbao", "oaaaabokkobaaaao", ".obbbboyyobbbbo.",
            "..ooooyyyyoooo..", ".....okkkko.....", ".....oyyyyo.....", ".....odkkdo.....", ".....oyyyyo.....", "......okko......", ".......oo......." },
        { { 'o', OUTLINE_COLOR }, { 'a', 0xC0C8D5 }, { 'b', 0x8F9BAF }, { 'd', 0x586378 }, { 'k', 0x724541 }, { 'y', 0xF6B85A } });
}

// One layout of four blossoms serves every colour. The two arguments colour the petals, light and
// dark, while the white centres and green stems stay the same.
Sprite flower(std::uint32_t light, std::uint32_t dark)
{
    return from_map(16, 16,
        { "................", "..p.............", ".pwp......p.....", "..P......pwp....", "..g.......P.....", ".gg.......g.....", "..........gg....",
            ".....p..........", "....pwp.........", ".....P.......p..", "....gg......pwp.", ".............P..", ".............g..", "............gg.." },
        { { 'p', light }, { 'P', dark }, { 'w', 0xF7F7F7 }, { 'g', 0x6EA063 } });
}

Sprite tuft()
{
    // Laid out rectangle by rectangle.
    Sprite s;
    // Entries are x, y, width, height and colour, so { 2, 1, 2, 2, a } covers x 2 to 3 and y 1 to
    // 2. Nothing checks them here, so they have to be kept inside the 16 by 16 tile by hand.
    std::uint32_t const a = 0x96D28B, b = 0x6EA063;
    s.rects = { { 2, 1, 2, 2, a }, { 5, 1, 2, 2, a }, { 2, 3, 2, 1, b }, { 5, 3, 2, 1, b }, { 4, 4, 1, 1, b }, { 6, 6, 1, 1, b }, { 8, 6, 1, 1, b },
        { 7, 7, 1, 1, b }, { 10, 11, 2, 2, a }, { 13, 11, 2, 2, a }, { 1, 12, 1, 1, b }, { 3, 12, 1, 1, b }, { 2, 13, 1, 1, b }, { 10, 13, 2, 1, b },
        { 13, 13, 2, 1, b }, { 12, 14, 1, 1, b } };
    return s;
}

// Which sides of an auto-tile shape face another class; inner corners for 9..12.
struct Sides {
    bool top, bottom, left, right;
    int inner; // 0 none, else 9..12
};

Sides sides_of(int shape)
{
    // From 9 on, no full side is bare, just one corner: 9 is the top left, 10 the top right, 11
    // the bottom right and 12 the bottom left.
    if (shape >= 9)
        return { false, false, false, false, shape };
    // Shapes 0 to 8 form a 3 by 3 block read row by row. Shape 5 is row 1, column 2, so only its
    // right side is bare; shape 4 is the middle and has none.
    int row = shape / 3, col = shape % 3;
    return { row == 0, row == 2, col == 0, col == 2, 0 };
}

// Distance in pixels from the region's bare edge: negative inside the bare margin.
int edge_distance(Sides s, int x, int y)
{
    int const margin = 3;
    // Larger than any distance a side can give, so a tile without bare sides counts as deep inside
    // everywhere. Each side below can only lower it, and the nearest edge wins.
    int d = 16;
    // With a bare top, y 0 gives -3, y 3 gives 0 and y 15 gives 12. The other sides mirror this.
    if (s.top)
        d = std::min(d, y - margin);
    if (s.bottom)
        d = std::min(d, 15 - margin - y);
    if (s.left)
        d = std::min(d, x - margin);
    if (s.right)
        d = std::min(d, 15 - margin - x);
    // Taking the larger of the two offsets makes the bare part a square in the corner: (0, 0)
    // gives -3, while (2, 10) gives 7 because it is far away in one direction. Both flags hold for
    // every pixel of a tile, as x and y stay below 16.
    auto corner = [&](bool near_x, bool near_y, int dx, int dy) {
        if (near_x && near_y)
            d = std::min(d, std::max(dx, dy) - margin);
    };
    switch (s.inner) {
    case 9:
        corner(x < 16, y < 16, x, y);
        break;
    case 10:
        corner(true, true, 15 - x, y);
        break;
    case 11:
        corner(true, true, 15 - x, 15 - y);
        break;
    case 12:
        corner(true, true, x, 15 - y);
        break;
    default:
        break;
    }
    // Round the outer corners by one pixel.
    if ((s.top || s.bottom) && (s.left || s.right)) {
        int cx = s.left ? x - margin : 15 - margin - x;
        int cy = s.top ? y - margin : 15 - margin - y;
        // This is the one pixel where the two edges meet at distance 0. Lowering it to -1 gives it
        // the colour of the ring outside, which softens the corner.
        if (cx == 0 && cy == 0)
            d = -1;
    }
    return d;
}

Sprite path_tile(int shape)
{
    // The middle tile needs no edge, so one rectangle does. It returns before the marks below and
    // stays plain.
    if (shape == 4) {
        Sprite s;
        s.rects = { { 0, 0, 16, 16, 0xE3AD81 } };
        return s;
    }
    Sides sides = sides_of(shape);
    Grid g(16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            int d = edge_distance(sides, x, y);
            if (d < -1)
                continue;
            // With a bare top, rows 0 and 1 stay bare, row 2 is the green fringe, row 3 the darker
            // rim, and the fill starts at row 4.
            g.at(x, y) = d == -1 ? 0x6EA063 : d == 0 ? 0xC98D69 : 0xE3AD81;
        }
    }
    // A few pebbles and highlights away from the edge.
    int const marks[][3] = { { 6, 6, 0 }, { 10, 9, 1 }, { 4, 11, 1 }, { 12, 4, 0 } };
    for (auto const& m : marks) {
        // Marks too near an edge are dropped so that they do not break the rim. With a bare top,
        // (12, 4) has distance 1 and is left out, while (6, 6) has distance 3 and is painted. The
        // third number picks the darker colour when it is not zero.
        if (edge_distance(sides, m[0], m[1]) > 1)
            g.at(m[0], m[1]) = m[2] ? 0xC98D69 : 0xF6CDAA;
    }
    return to_sprite(g);
}

Sprite water_tile(int shape)
{
    Sides sides = sides_of(shape);
    Grid g(16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The distance never falls below -3, so water covers its tile completely, unlike the
            // path. With a bare top, rows 0 to 3 are two greens and two sand tones, rows 4 to 6
            // the lighter water, and the deeper blue begins at row 7.
            int d = edge_distance(sides, x, y);
            if (d < -3)
                continue;
            std::uint32_t c;
            if (d == -3)
                c = 0x6EA063;
            else if (d == -2)
                c = 0x96D28B;
            else if (d == -1)
                c = 0xE3AD81;
            else if (d == 0)
                c = 0xC98D69;
            else if (d >= 4)
                c = 0x63C4DD;
            else
                c = 0x8CE2F7;
            g.at(x, y) = c;
        }
    }
    int const ripples[][3] = { { 4, 5, 0 }, { 5, 5, 1 }, { 10, 10, 0 }, { 11, 10, 1 }, { 9, 3, 1 } };
    for (auto const& r : ripples) {
        // Keeps ripples off the shore: with a bare top, (9, 3) lies on the rim and is dropped,
        // while (4, 5) has distance 2 and stays.
        if (edge_distance(sides, r[0], r[1]) > 1)
            g.at(r[0], r[1]) = r[2] ? 0xADE8F7 : 0xDAF1F7;
    }
    return to_sprite(g);
}

// Piece 0 closes the left end, 2 the right end, 3 both, and 1 neither, so pieces 0, 1 and 2 join
// up into a bed of any length. Only rows 2 to 12 are painted.
Sprite bed_tile(int piece)
{
    bool left_end = piece == 0 || piece == 3, right_end = piece == 2 || piece == 3;
    Grid g(16, 16);
    for (int y = 2; y <= 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            // 99 stands for an open side and is large enough never to count as near. At a closed
            // left end, x 0 gives -1 and stays bare, and x 1 gives 0 and becomes the rim.
            int from_left = left_end ? x - 1 : 99, from_right = right_end ? 14 - x : 99;
            int side = std::min(from_left, from_right);
            if (side < 0)
                continue;
            bool rim = y == 2 || y == 12 || side == 0;
            if (rim && side == 0 && (y == 2 || y == 12))
                continue; // rounded ends
            std::uint32_t c = rim ? 0xE3AD81 : (y == 3 || y == 11 || side == 1) ? 0xC98D69 : 0xB27257;
            // Speckles the soil in a fixed pattern, so every build gives the same tile: x 4, y 9
            // gives 28 + 27 = 55, a multiple of 11, and takes the lighter brown.
            if (!rim && c == 0xB27257 && ((x * 7 + y * 3) % 11 == 0))
                c = 0xC98D69;
            g.at(x, y) = c;
        }
    }
    return to_sprite(g);
}

SpriteSet build()
{
    SpriteSet s;
    s.tuft = tuft();
    s.flower[0] = flower(0xF5C571, 0xDC944B);
    s.flower[1] = flower(0xEDB0C7, 0xCA7FA0);
    s.flower[2] = flower(0xCAB6E9, 0x9A84C2);
    s.flower[3] = flower(0xF3F0E6, 0xD2C7B6);
    // The 13 shapes are the 0 to 12 that sides_of() understands; a path and a water tile of the
    // same number have the same bare sides.
    for (int i = 0; i < 13; ++i) {
        s.path[i] = path_tile(i);
        s.water[i] = water_tile(i);
    }
    for (int i = 0; i < 4; ++i)
        s.bed[i] = bed_tile(i);
    // Slots 0 and 1 hold the same tree, as do 2 and 3, so seven slots give five different looks.
    s.tree[0] = s.tree[1] = round_tree();
    s.tree[2] = s.tree[3] = tall_tree();
    s.tree[4] = pine();
    s.tree[5] = small_pine();
    s.tree[6] = golden_pine();
    s.shrub[0] = bush_tall();
    s.shrub[1] = bush_low();
    s.shrub[2] = berry_bush();
    s.shrub[3] = mushrooms();
    s.rock[0] = boulder();
    s.rock[1] = stones();
    s.sunflower = sunflower();
    s.hive = hive_sprite();
    s.queen = queen_sprite();
    return s;
}

}

SpriteSet const& sprites()
{
    // A local static is initialised once even when several threads make the first call, and the
    // returned reference stays valid until the program exits.
    static SpriteSet const set = build();
    return set;
}

}
