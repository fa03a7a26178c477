// Pixel avatars: seeds, cell merging, outlines and colour modes.

#include <gtest/gtest.h>

#include "app/ranks/avatar.h"

namespace {

using ranks::CellGrid;
using ranks::PixelRect;
using ranks::SpriteMode;

TEST(RanksAvatar, SeedIsFnvThenOneSplitMixStep)
{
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
    CellGrid grid {};
    for (int y = 2; y < 5; ++y)
        for (int x = 3; x < 7; ++x)
            grid[y][x] = 0x112233u;
    grid[4][6] = 0x445566u; // breaks the block's last row
    grid[15][15] = 0x778899u;
    auto rects = ranks::sprite_from_grid(grid);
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
    EXPECT_EQ(ranks::sprite_colour(0x000000, { SpriteMode::Kind::Grey }), 0x3f3f3fu);
    EXPECT_EQ(ranks::sprite_colour(0xffffff, { SpriteMode::Kind::Grey }), 0xffffffu);
    EXPECT_EQ(ranks::sprite_colour(0x123456, { SpriteMode::Kind::Tint, 0, 0xabcdef }), 0x123456u);
    EXPECT_EQ(ranks::sprite_colour(0x123456, { SpriteMode::Kind::Tint, 255, 0xabcdef }), 0xabcdefu);
}

}
