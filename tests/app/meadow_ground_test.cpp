/*
 * Checks the meadow's pixel art and the meshes made from it. Sprites are lists of coloured
 * rectangles; push_sprite turns each into a quad in a MeshBuilder, and ground_mesh does the same
 * for a terrain's tiles and decorations. Terrains here come from fixed seeds, so the searched
 * tiles are the same on every run. The last tests cover sharing: ground_for_seed hands out one
 * object per seed while somebody holds it, and store_ground decides which ground a cache keeps.
 */
#include <gtest/gtest.h>

#include "app/meadow/ground.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace meadow_ground_test {

using namespace meadow;
namespace wt = world::terrain;

TEST(MeadowSprites, SizesAndBounds)
{
    auto const& s = sprites();
    struct Case {
        Sprite const* sprite;
        int width, height;
    };
    Case const cases[] = { { &s.tree[0], 15, 15 }, { &s.tree[2], 12, 16 }, { &s.tree[4], 14, 15 }, { &s.tree[5], 10, 12 }, { &s.tree[6], 13, 15 },
        { &s.shrub[0], 16, 16 }, { &s.shrub[1], 14, 12 }, { &s.shrub[3], 16, 12 }, { &s.rock[0], 15, 14 }, { &s.rock[1], 16, 13 }, { &s.sunflower, 12, 16 },
        { &s.hive, 16, 14 }, { &s.queen, 16, 16 } };
    for (auto const& c : cases) {
        EXPECT_EQ(c.sprite->width, c.width);
        EXPECT_EQ(c.sprite->height, c.height);
    }
    // Single sprites and groups go into one list so that the bounds check below covers them alike.
    std::vector<Sprite const*> all = { &s.tuft, &s.sunflower, &s.hive, &s.queen };
    for (auto& group : { std::span<Sprite const>(s.flower), std::span<Sprite const>(s.path), std::span<Sprite const>(s.water), std::span<Sprite const>(s.bed),
             std::span<Sprite const>(s.tree), std::span<Sprite const>(s.shrub), std::span<Sprite const>(s.rock) }) {
        for (auto const& sp : group)
            all.push_back(&sp);
    }
    for (auto const* sp : all) {
        // Without this, a sprite with no rectangles would pass the loop unchecked.
        ASSERT_FALSE(sp->rects.empty());
        for (auto const& r : sp->rects) {
            EXPECT_LE(r.x + r.width, sp->width);
            EXPECT_LE(r.y + r.height, sp->height);
        }
    }
    ASSERT_EQ(s.path[4].rects.size(), 1u);
    EXPECT_EQ(s.path[4].rects[0], (SpriteRect { 0, 0, 16, 16, 0xE3AD81 }));
    EXPECT_EQ(s.tuft.rects.size(), 16u);
}

TEST(MeadowGround, PushSpriteMakesOneQuadPerRectangle)
{
    MeshBuilder b;
    Sprite sprite;
    sprite.rects = { { 1, 2, 3, 4, 0xFF0000 } };
    push_sprite(b, sprite, 10, 20);
    ASSERT_EQ(b.positions.size(), 4u);
    // The rectangle's offset (1, 2) on the origin (10, 20) gives (11, 22); adding its size 3 × 4
    // gives the opposite corner (14, 26). The two triangles share the diagonal between them.
    EXPECT_EQ(b.positions[0], (gui::Point { 11, 22 }));
    EXPECT_EQ(b.positions[2], (gui::Point { 14, 26 }));
    EXPECT_EQ(b.indices, (std::vector<std::uint32_t> { 0, 1, 2, 0, 2, 3 }));
    auto rgba = gui::to_rgba(b.colors[0]);
    EXPECT_NEAR(rgba.r, 1.0f, 1e-5);
    EXPECT_NEAR(rgba.g, 0.0f, 1e-5);
}

TEST(MeadowGround, GardenSunflowerStandsOnItsBase)
{
    auto terrain = wt::Terrain::create(99);
    auto ground = ground_mesh(terrain, FIRST_GROUND_RECT);
    ASSERT_TRUE(ground.mesh);
    auto const& v = ground.mesh->vertices();
    auto const& sun = sprites().sunflower;
    // Its first rectangle starts at origin (562, 508) plus the rectangle's own offset.
    gui::Point expected { 562.0f + sun.rects[0].x, 508.0f + sun.rects[0].y };
    EXPECT_NE(std::find(v.begin(), v.end(), expected), v.end());
}

TEST(MeadowGround, BareAreaHasNoMeshAndCachesShare)
{
    auto terrain = wt::Terrain::create(1);
    int bare = 0;
    for (int x = 20; x < 80 && bare == 0; ++x) {
        // Both ends of a TileRect are inclusive, so this is a single tile.
        wt::TileRect cell { x, 20, x, 20 };
        if (wt::build_tile_grid(terrain, cell)[0].kind == wt::TileKind::Plain && wt::place_decorations(terrain, cell).empty()) {
            EXPECT_FALSE(ground_mesh(terrain, cell).mesh);
            ++bare;
        }
    }
    EXPECT_EQ(bare, 1);

    auto [a, created_a] = ground_for_seed(7);
    auto [b, created_b] = ground_for_seed(7);
    EXPECT_TRUE(created_a);
    EXPECT_FALSE(created_b);
    EXPECT_EQ(a, b);
    // Both handles have to go before the seed counts as new again: the sharing must not itself
    // keep a ground alive.
    a.reset();
    b.reset();
    EXPECT_TRUE(ground_for_seed(7).second);
}

TEST(MeadowGround, StoreKeepsTheLargerGround)
{
    GroundCache cache;
    store_ground(cache, { { 0, 0, 10, 10 }, nullptr });
    ASSERT_TRUE(cache.ground);
    // This one lies inside the held rectangle and is dropped; the next encloses it and takes its
    // place.
    store_ground(cache, { { 2, 2, 5, 5 }, nullptr });
    EXPECT_EQ(cache.ground->rect.x_max, 10);
    store_ground(cache, { { -1, -1, 11, 11 }, nullptr });
    EXPECT_EQ(cache.ground->rect.x_max, 11);
}

}
