/*
 * Checks the terrain's fixed features, the paths and the garden around (13, 0), and the rules its
 * seeded tiles and decorations keep. The tests query tiles singly or by rectangle and share one
 * constant terrain, so they can run in any order. A rectangle includes both its corners, and its
 * tiles come back row by row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "world/terrain.h"

using namespace world::terrain;

namespace {
Terrain const terrain = Terrain::create(0x1234abcd);
}

TEST(Terrain, Landmarks)
{
    EXPECT_EQ(classify_tile(terrain, 13, 0), TileClass::Garden);
    EXPECT_EQ(classify_tile(terrain, 13, 3), TileClass::Grass);
    EXPECT_EQ(classify_tile(terrain, 0, 0), TileClass::Grass);
}

TEST(Terrain, PathCellsAreExactlyTheListedOnes)
{
    std::set<std::pair<int, int>> expected;
    for (int c = 6; c <= 10; ++c)
        expected.insert({ c, 0 });
    for (int c = 4; c <= 10; ++c)
        expected.insert({ c, 1 });
    for (int c = 2; c <= 6; ++c)
        expected.insert({ c, 2 });
    for (int c = 2; c <= 4; ++c)
        expected.insert({ c, 3 });
    for (std::uint32_t seed : { 0u, 7u, 0xffffffffu }) {
        auto t = Terrain::create(seed);
        // The scan reaches past the listed cells on all four sides, so a stray path cell beside
        // them fails as well as a missing one.
        for (int y = -4; y <= 6; ++y) {
            for (int x = -2; x <= 12; ++x)
                EXPECT_EQ(classify_tile(t, x, y) == TileClass::Path, expected.count({ x, y }) == 1) << x << "," << y;
        }
    }
}

TEST(Terrain, GardenBedsAndFlowerRows)
{
    auto tiles = build_tile_grid(terrain, { 11, -2, 15, 2 });
    ASSERT_EQ(tiles.size(), 25u);
    // The rectangle starts at (11, -2) and is five wide, so (13, 0) is at 2 * 5 + 2 = 12, the
    // middle of the 25.
    auto at = [&](int x, int y) { return tiles[static_cast<size_t>((y + 2) * 5 + (x - 11))]; };
    // Variant 0 is the left end of a bed, 1 its middle and 2 its right end. Here the middle
    // repeats to fill five tiles.
    std::uint8_t const row0[] = { 0, 1, 1, 1, 2 };
    for (int x = 11; x <= 15; ++x) {
        EXPECT_EQ(at(x, 0).kind, TileKind::Bed);
        EXPECT_EQ(at(x, 0).variant, row0[x - 11]);
        EXPECT_EQ(at(x, -1).kind, TileKind::Flower);
        EXPECT_EQ(at(x, 1).kind, TileKind::Flower);
    }
    std::uint8_t const edge[] = { 0, 1, 2 };
    for (int y : { -2, 2 }) {
        for (int x = 12; x <= 14; ++x) {
            EXPECT_EQ(at(x, y).kind, TileKind::Bed);
            EXPECT_EQ(at(x, y).variant, edge[x - 12]);
        }
    }
}

TEST(Terrain, SunflowersAndKeepOut)
{
    auto decorations = place_decorations(terrain, { -40, -30, 40, 30 });
    std::set<std::pair<float, float>> sunflowers;
    for (auto const& d : decorations) {
        // Sunflowers stand inside the garden's keep-out circle, so they are collected for an exact
        // comparison and skip the distance checks.
        if (d.kind == DecorationKind::Sunflower) {
            sunflowers.insert({ d.x, d.y });
            continue;
        }
        // The jitter stays under half a tile, so rounding finds the cell the object stands on.
        int cx = static_cast<int>(std::lround(d.x - 0.5f)), cy = static_cast<int>(std::lround(d.y - 0.8f));
        float d0 = std::hypot(static_cast<float>(cx), static_cast<float>(cy));
        float d13 = std::hypot(static_cast<float>(cx - 13), static_cast<float>(cy));
        // Distances are between whole cells: (2, 1) is 2.24 from the origin and must stay empty,
        // while (2, 2) at 2.83 may hold something.
        EXPECT_GE(d0, 2.6f);
        EXPECT_GE(d13, 3.4f);
        if (d.kind == DecorationKind::Tree) {
            EXPECT_GT(d0, 9.0f);
            EXPECT_GT(d13, 6.0f);
        }
    }
    // One sunflower per bed tile, at the tile's x + 0.5 and y + 0.75, so row -2 gives -1.25. These
    // fractions are exact in a float, which lets the sets be compared directly.
    std::set<std::pair<float, float>> expected;
    for (int x = 11; x <= 15; ++x)
        expected.insert({ x + 0.5f, 0.75f });
    for (int x = 12; x <= 14; ++x) {
        expected.insert({ x + 0.5f, -1.25f });
        expected.insert({ x + 0.5f, 2.75f });
    }
    EXPECT_EQ(sunflowers, expected);
    for (size_t i = 1; i < decorations.size(); ++i)
        EXPECT_LE(decorations[i - 1].y, decorations[i].y);
}

TEST(Terrain, DeterministicAndOverlapConsistent)
{
    TileRect a { -30, -20, 10, 15 }, b { 0, 0, 40, 30 };
    EXPECT_EQ(build_tile_grid(terrain, a), build_tile_grid(terrain, a));
    EXPECT_EQ(place_decorations(terrain, a), place_decorations(terrain, a));
    // Both rectangles are 41 wide and share x 0 to 10 and y 0 to 15. Tile (0, 0) is at 20 * 41 +
    // 30 = 850 in the first and at 0 in the second. A tile must not depend on the rectangle it was
    // asked for in.
    auto ga = build_tile_grid(terrain, a), gb = build_tile_grid(terrain, b);
    for (int y = 0; y <= 15; ++y) {
        for (int x = 0; x <= 10; ++x)
            EXPECT_EQ(ga[static_cast<size_t>((y + 20) * 41 + (x + 30))], gb[static_cast<size_t>(y * 41 + x)]);
    }
    // Some ponds exist somewhere in a large area, and every pond tile has a valid shape.
    auto big = build_tile_grid(terrain, { -60, -60, 60, 60 });
    int water = 0;
    for (auto t : big) {
        if (t.kind == TileKind::Water) {
            ++water;
            EXPECT_LE(t.variant, 12);
        }
    }
    // Without a pond the shape check above would pass without having looked at anything.
    EXPECT_GT(water, 0);
}

TEST(Terrain, HashingAndNoise)
{
    // The key of (-1, 0) carries 0xffffffff in its high half.
    EXPECT_EQ(mix(-1, 0, 5), mix(static_cast<std::int32_t>(0xffffffffu), 0, 5));
    EXPECT_NE(mix(-1, 0, 5), mix(1, 0, 5));
    Noise n { 9, 0.06f, 4, 2.0f, 0.5f };
    for (float x = -50; x < 50; x += 3.7f) {
        float v = n.sample(x, x * 0.5f);
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
    // NaN compares false with every bound, so this case needs isnan and not a range check.
    EXPECT_TRUE(std::isnan(Noise { 9, 0.06f, 0, 2.0f, 0.5f }.sample(1, 1)));
    // With both ends included, x from 5 to 4 is 4 - 5 + 1 = 0 tiles wide.
    EXPECT_TRUE(build_tile_grid(terrain, { 5, 5, 4, 5 }).empty());
}
