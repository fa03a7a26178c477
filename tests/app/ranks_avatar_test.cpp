// Pixel avatars: seeds, cell merging, outlines and colour modes.

#include <gtest/gtest.h>

#include <set>

#include "app/ranks/avatar.h"
#include "app/ranks/parts.h"

namespace {

using ranks::CellGrid;
using ranks::PixelRect;
using ranks::SpriteMode;

TEST(RanksAvatar, SeedIsFnvThenOneSplitMixStep)
{
    // With no bytes to hash, FNV-1a stays at its 64-bit offset basis, so that constant itself goes
    // into mix.
    EXPECT_EQ(ranks::avatar_seed(""), ranks::mix(0xcbf29ce484222325ULL));
    // FNV-1a 64 of "a" is 0xaf63dc4c8601ec8c.
    EXPECT_EQ(ranks::avatar_seed("a"), ranks::mix(0xaf63dc4c8601ec8cULL));
    EXPECT_EQ(ranks::avatar_seed("user-1"), ranks::avatar_seed("user-1"));
    EXPECT_NE(ranks::avatar_seed("user-1"), ranks::avatar_seed("user-2"));
    // The SplitMix64 finaliser of 0 after one step is the generator's known first output.
    EXPECT_EQ(ranks::mix(0), 0xe220a8397b1dcdafULL);
}

TEST(RanksAvatar, CellsMergeIntoRectanglesThatCoverEachCellOnce)
{
    // The grid is 16 by 16, indexed row first, and its cells are optional colours, so an empty
    // cell differs from a black one.
    CellGrid grid {};
    for (int y = 2; y < 5; ++y)
        for (int x = 3; x < 7; ++x)
            grid[y][x] = 0x112233u;
    grid[4][6] = 0x445566u; // breaks the block's last row
    grid[15][15] = 0x778899u;
    auto rects = ranks::sprite_from_grid(grid);
    // Rectangles are x, y, width, height and colour, listed by their top-left cell, row by row;
    // the comparison depends on that order. The run x 3 to 6 in row 2 repeats in row 3 and gives
    // height 2. In row 4 the cell at x = 6 has another colour, so the run ends at 5 and starts a
    // rectangle of its own.
    std::vector<PixelRect> expected = {
        { 3, 2, 4, 2, 0x112233 },
        { 3, 4, 3, 1, 0x112233 },
        { 6, 4, 1, 1, 0x445566 },
        { 15, 15, 1, 1, 0x778899 },
    };
    EXPECT_EQ(rects, expected);
}

TEST(RanksAvatar, OutlineStaysInsideTheGridAndSkipsDiagonals)
{
    // The cell sits in the bottom-left corner, where the neighbours to the left and below would be
    // outside the grid. Only the one above and the one to the right are left, which makes two; the
    // cell itself is not part of the outline.
    CellGrid grid {};
    grid[15][0] = 1u;
    auto out = ranks::outline_grid(grid);
    int set = 0;
    for (auto const& row : out)
        for (auto const& cell : row)
            set += cell.has_value();
    EXPECT_EQ(set, 2);
    EXPECT_TRUE(out[14][0]);
    EXPECT_TRUE(out[15][1]);
    EXPECT_FALSE(out[14][1]);
}

TEST(RanksAvatar, ColourModes)
{
    EXPECT_EQ(ranks::sprite_colour(0x123456, {}), 0x123456u);
    // Grey lifts the dark end: black comes out as 0x3f in each channel while white stays 0xff, so
    // a black part does not vanish into pure black.
    EXPECT_EQ(ranks::sprite_colour(0x000000, { SpriteMode::Kind::Grey }), 0x3f3f3fu);
    EXPECT_EQ(ranks::sprite_colour(0xffffff, { SpriteMode::Kind::Grey }), 0xffffffu);
    // The second value is the strength of the tint: 0 keeps the sprite's colour and 255 replaces
    // it with the tint.
    EXPECT_EQ(ranks::sprite_colour(0x123456, { SpriteMode::Kind::Tint, 0, 0xabcdef }), 0x123456u);
    EXPECT_EQ(ranks::sprite_colour(0x123456, { SpriteMode::Kind::Tint, 255, 0xabcdef }), 0xabcdefu);
}

// Paints rectangles back into cells, the reverse of sprite_from_grid. Later rectangles win where
// they overlap. Nothing is clipped, so each one must lie inside the 16 by 16 grid.
CellGrid grid_of(std::vector<PixelRect> const& rects)
{
    CellGrid g {};
    for (auto const& r : rects)
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                g[y][x] = r.rgb;
    return g;
}

// The cells a part fills, without their colours.
std::vector<bool> shape_of(std::vector<PixelRect> const& rects)
{
    // Cells are numbered y * 16 + x, so x = 3, y = 2 is cell 35.
    std::vector<bool> cells(256, false);
    for (auto const& r : rects)
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                cells[static_cast<size_t>(y * 16 + x)] = true;
    return cells;
}

TEST(RanksAvatar, PartLibrariesKeepTheirSizesBandsAndDrawings)
{
    auto const& lib = ranks::parts::library();
    // What must hold for one library: entries counts all its parts, drawings only those with
    // different shapes. The rows and the last column are inclusive limits for each rectangle, so
    // props keep to columns 0 to 4 at the left edge.
    struct Row {
        char const* name;
        std::vector<std::vector<PixelRect>> const* parts;
        size_t entries;
        size_t drawings;
        int first_row, last_row;
        int last_column;
    };
    Row const rows[] = {
        { "bodies", &lib.bodies, 2, 1, 2, 15, 15 }, // the second differs in colour only
        { "legwear", &lib.legwear, 10, 2, 13, 15, 15 },
        { "shoes", &lib.shoes, 10, 2, 14, 15, 15 },
        { "tops", &lib.tops, 72, 13, 6, 14, 15 },
        { "outerwear", &lib.outerwear, 48, 10, 4, 14, 15 },
        { "beards", &lib.beards, 4, 4, 6, 12, 15 },
        { "hairstyles", &lib.hairstyles, 12, 12, 0, 12, 15 },
        { "hats", &lib.hats, 36, 9, 0, 7, 15 },
        { "props", &lib.props, 11, 5, 1, 15, 4 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.parts->size(), row.entries);
        // Shapes carry no colour, so recoloured copies fall together in the set and its size is
        // the number of drawings: 72 tops leave 13.
        std::set<std::vector<bool>> shapes;
        for (auto const& part : *row.parts) {
            ASSERT_FALSE(part.empty());
            for (auto const& r : part) {
                // The last row is y + h - 1: a rectangle at y = 13 with height 3 ends in row 15,
                // the bottom of the grid.
                EXPECT_GE(r.y, row.first_row);
                EXPECT_LE(r.y + r.h - 1, row.last_row);
                EXPECT_LE(r.x + r.w - 1, row.last_column);
            }
            shapes.insert(shape_of(part));
        }
        EXPECT_EQ(shapes.size(), row.drawings);
    }
    // These entries repeat entry 0 in full, colours included, and the next group repeats entry 1.
    // They still count towards the 48, and removing one would shift the index of everything after
    // it.
    for (int i : { 4, 8, 24, 28, 32 })
        EXPECT_EQ(lib.outerwear[i], lib.outerwear[0]) << i;
    for (int i : { 5, 9, 25, 29, 33 })
        EXPECT_EQ(lib.outerwear[i], lib.outerwear[1]) << i;
    EXPECT_NE(lib.outerwear[2], lib.outerwear[0]);
    EXPECT_NE(lib.bodies[0], lib.bodies[1]);
    // The two bodies fill the same cells but need 28 and 30 rectangles, because only cells of one
    // colour can share a rectangle.
    EXPECT_EQ(lib.bodies[0].size(), 28u);
    EXPECT_EQ(lib.bodies[1].size(), 30u);
    EXPECT_EQ(lib.crown.size(), 17u);
}

TEST(RanksAvatar, GivenEntriesAreDrawnCellForCell)
{
    auto const& lib = ranks::parts::library();
    struct Case {
        char const* name;
        std::vector<PixelRect> const* part;
        std::vector<PixelRect> expected;
    };
    Case const cases[] = {
        { "tops 0", &lib.tops[0],
            { { 1, 6, 3, 1, 0x9e613a }, { 12, 6, 3, 1, 0x9e613a }, { 0, 7, 1, 3, 0x9e613a }, { 1, 7, 4, 1, 0xc07545 }, { 11, 7, 4, 1, 0xc07545 },
                { 15, 7, 1, 3, 0x9e613a }, { 1, 8, 3, 2, 0xc07545 }, { 4, 8, 8, 3, 0xd28959 }, { 12, 8, 3, 2, 0xc07545 }, { 3, 10, 1, 1, 0xd28959 },
                { 12, 10, 1, 1, 0xd28959 }, { 3, 11, 10, 1, 0xab8562 }, { 3, 12, 1, 1, 0xd08049 }, { 4, 12, 8, 1, 0xd28959 }, { 12, 12, 1, 1, 0xd08049 } } },
        { "hairstyles 0", &lib.hairstyles[0], { { 5, 2, 6, 1, 0x6f5a42 }, { 4, 3, 1, 2, 0x6f5a42 }, { 5, 3, 6, 1, 0x9c805f }, { 11, 3, 1, 2, 0x6f5a42 } } },
        { "hats 0", &lib.hats[0],
            { { 6, 0, 4, 1, 0x9e613a }, { 6, 1, 1, 1, 0x9e613a }, { 7, 1, 2, 1, 0xc07545 }, { 9, 1, 1, 1, 0x9e613a }, { 5, 2, 6, 1, 0x919191 },
                { 4, 3, 1, 4, 0x919191 }, { 5, 3, 6, 1, 0xe2e2e2 }, { 11, 3, 1, 4, 0x919191 }, { 7, 4, 2, 1, 0xe2e2e2 }, { 5, 6, 6, 2, 0xe2e2e2 },
                { 4, 7, 1, 1, 0xe2e2e2 }, { 11, 7, 1, 1, 0xe2e2e2 } } },
        { "props 0", &lib.props[0],
            { { 0, 1, 2, 1, 0x9e613a }, { 0, 2, 1, 2, 0x9e613a }, { 1, 2, 1, 2, 0xc07545 }, { 2, 2, 1, 2, 0x9e613a }, { 0, 4, 1, 7, 0x6f5a42 },
                { 1, 4, 1, 7, 0x9c805f }, { 2, 4, 1, 7, 0x6f5a42 }, { 0, 13, 1, 3, 0x6f5a42 }, { 1, 13, 1, 3, 0x9c805f }, { 2, 13, 1, 3, 0x6f5a42 } } },
        { "legwear 0", &lib.legwear[0],
            { { 3, 13, 1, 3, 0x3e3e3e }, { 4, 13, 8, 1, 0x4d4d4d }, { 12, 13, 1, 3, 0x3e3e3e }, { 4, 14, 2, 2, 0x4d4d4d }, { 6, 14, 4, 1, 0x3e3e3e },
                { 10, 14, 2, 2, 0x4d4d4d }, { 6, 15, 1, 1, 0x3e3e3e }, { 9, 15, 1, 1, 0x3e3e3e } } },
        { "shoes 0", &lib.shoes[0],
            { { 3, 15, 1, 1, 0x3e3e3e }, { 4, 15, 2, 1, 0x4d4d4d }, { 6, 15, 1, 1, 0x3e3e3e }, { 9, 15, 1, 1, 0x3e3e3e }, { 10, 15, 2, 1, 0x4d4d4d },
                { 12, 15, 1, 1, 0x3e3e3e } } },
    };
    // Both sides are painted into grids first, so a part may be cut into rectangles differently
    // and still pass as long as each cell has the same colour.
    for (auto const& c : cases)
        EXPECT_EQ(grid_of(*c.part), grid_of(c.expected)) << c.name;
}

// Compares two sprites by content; the cache test needs this where two pointers differ but the
// figures must not.
bool same(ranks::AvatarSprite const& a, ranks::AvatarSprite const& b)
{
    return a.body == b.body && a.outline == b.outline && a.sparkle == b.sparkle && a.top_row == b.top_row;
}

TEST(RanksAvatar, SameSeedSameFigureAndSeedsTellPeopleApart)
{
    auto a = ranks::build_avatar(ranks::avatar_seed("user-1"), false);
    EXPECT_TRUE(same(a, ranks::build_avatar(ranks::avatar_seed("user-1"), false)));
    EXPECT_FALSE(same(a, ranks::build_avatar(ranks::avatar_seed("user-2"), false)));

    std::set<std::vector<std::uint64_t>> bodies;
    int sparkles = 0;
    for (int i = 0; i < 500; ++i) {
        auto s = ranks::build_avatar(ranks::avatar_seed("id-" + std::to_string(i)), false);
        // Packs each rectangle into one number so that the set can order whole figures. Position
        // and size take a byte each above the colour: 3, 2, 4, 2 with 0x112233 gives
        // 0x0302040200112233. The values are widened before the shift, as a narrower integer
        // cannot be shifted by 56.
        std::vector<std::uint64_t> key;
        for (auto const& r : s.body)
            key.push_back((std::uint64_t { r.x } << 56) | (std::uint64_t { r.y } << 48) | (std::uint64_t { r.w } << 40) | (std::uint64_t { r.h } << 32) | r.rgb);
        bodies.insert(key);
        sparkles += s.sparkle;
        // Row 0 is the top, so each figure reaches row 2 or higher; hair and hats may rise to row
        // 0.
        EXPECT_LE(s.top_row, 2);
        // The outline never covers the figure and always touches it.
        auto body = grid_of(s.body);
        for (auto const& r : s.outline) {
            for (int y = r.y; y < r.y + r.h; ++y) {
                for (int x = r.x; x < r.x + r.w; ++x) {
                    EXPECT_FALSE(body[y][x]);
                    // The edge tests come first in each pair, so no neighbour outside 0 to 15 is
                    // read. Diagonal contact does not count, as in outline_grid.
                    bool touches = (x > 0 && body[y][x - 1]) || (x < 15 && body[y][x + 1]) || (y > 0 && body[y - 1][x]) || (y < 15 && body[y + 1][x]);
                    EXPECT_TRUE(touches);
                }
            }
        }
    }
    // A few of the 500 ids may share a figure, since the parts combine in a limited number of
    // ways. The ids are fixed, so the counts are the same on every run.
    EXPECT_GT(bodies.size(), 480u) << "different seeds give different figures";
    // The sparkle must occur but stay rare: 3 to 39 of 500 figures, under 8 percent.
    EXPECT_GT(sparkles, 2);
    EXPECT_LT(sparkles, 40);
}

TEST(RanksAvatar, TheLeaderWearsTheCrownAndNoHat)
{
    auto const& crown = ranks::parts::library().crown;
    for (int i = 0; i < 100; ++i) {
        auto s = ranks::build_avatar(ranks::mix(static_cast<std::uint64_t>(i)), true);
        auto g = grid_of(s.body);
        // The crown is looked for at its own library position, so it must be drawn unshifted, and
        // no hair or hat may cover the cells compared here.
        auto c = grid_of(crown);
        for (int y = 0; y < 5; ++y) {
            for (int x = 5; x < 16; ++x) { // a prop may cover the crown's left edge
                if (c[y][x]) {
                    EXPECT_EQ(g[y][x], c[y][x]) << i << " at " << x << "," << y;
                }
            }
        }
        // The crown reaches the top row, which the sprite has to report.
        EXPECT_EQ(s.top_row, 0);
    }
}

TEST(RanksAvatar, CacheServesRepeatsAndEmptiesPastItsLimit)
{
    ranks::AvatarCache cache;
    auto first = ranks::paint_pixel_avatar(cache, 42, false);
    EXPECT_EQ(ranks::paint_pixel_avatar(cache, 42, false), first) << "a repeat is the same shared sprite";
    EXPECT_NE(ranks::paint_pixel_avatar(cache, 42, true), first) << "the leader flag is part of the key";
    // Two entries for seed 42 are there already, so 1023 new seeds, from 100 on, bring the cache
    // to 1025.
    for (std::uint64_t s = 100; cache.size() < 1025; ++s)
        (void)ranks::paint_pixel_avatar(cache, s, false);
    ASSERT_EQ(cache.size(), 1025u);
    // Seed 42 was stored, yet this call does not find it: the oversized cache is emptied before
    // the lookup, and only the new sprite remains.
    auto again = ranks::paint_pixel_avatar(cache, 42, false);
    EXPECT_EQ(cache.size(), 1u) << "emptied, then the miss is built again";
    // These are pointers. first still holds the old sprite, so its memory cannot have been reused
    // and the rebuilt one must have another address.
    EXPECT_NE(again, first);
    EXPECT_TRUE(same(*again, *first)) << "the old reference stays valid and equal";
}

TEST(RanksAvatar, LightBeamBands)
{
    using ranks::LightBeam;
    // A beam of length 0 has no bands at all, whatever its spread.
    EXPECT_TRUE(ranks::light_beam_bands(LightBeam { 10, 5, 0, 0, 0.1f, 0, 1 }).empty());
    auto one = ranks::light_beam_bands(LightBeam { 10, 5, 0, 1, 0, 0, 1 });
    ASSERT_EQ(one.size(), 1u) << "length 1: one band, and no core at spread 0";
    // The half width is 1 even at spread 0, so the band around x = 10 runs from 9 and is 2 wide.
    EXPECT_EQ(one[0].x, 9);
    EXPECT_EQ(one[0].w, 2);
    auto wide = ranks::light_beam_bands(LightBeam { 50, 7, 0.4f, 40, 0.16f, 0, 0.5f });
    // A band every 2 cells; from 2 cells of half width on, each band has a core
    // at 0.8 of its alpha. It leans right and fades to 40 %.
    ASSERT_EQ(wide.size(), 38u);
    EXPECT_EQ(wide[0].y, 7);
    EXPECT_EQ(wide[1].y, 9) << "no core while the half width is 1";
    // A core follows its own band in the list, so the last band is the second entry from the end.
    auto const& last = wide[wide.size() - 2];
    auto const& core = wide.back();
    EXPECT_EQ(last.y, 7 + 38);
    EXPECT_EQ(core.y, last.y);
    EXPECT_LT(core.w, last.w);
    EXPECT_FLOAT_EQ(core.alpha, 0.8f * last.alpha);
    // At offset 38 the fade leaves 1 - 0.6 * 38 / 40 = 0.43 of the starting 0.5, so 0.215.
    EXPECT_NEAR(last.alpha, 0.5f * (1 - 0.6f * 38 / 40), 1e-5);
    // Centres are compared, not left edges, because the beam also widens to the left on its way
    // down.
    EXPECT_GT(last.x + last.w / 2, wide[0].x + wide[0].w / 2 + 10);
}

}
