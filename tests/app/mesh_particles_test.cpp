/*
 * Checks triangle meshes and the particle streaks built on them against bounds, index counts and
 * colours worked out by hand. A burst is made from particles, then asked for its mesh at a given
 * time, transform and opacity, so neither clock nor window takes part. The particle tests start
 * from one shared baseline particle and change the fields they are about.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "app/kit/mesh.h"
#include "app/kit/particles.h"

namespace {

// The colour is premultiplied: r 0.5 at alpha 0.5 reads back as 1.
ui::Particle spark(float x, float y, float vx, float vy)
{
    ui::Particle p;
    p.x = x, p.y = y, p.vx = vx, p.vy = vy;
    p.lifetime = 1;
    p.trail = 0.1f;
    p.size = 4;
    p.r = 0.5f, p.g = 0.25f, p.b = 0, p.a = 0.5f;
    return p;
}

TEST(MeshAlias, BuildsThroughTheFrameworkType)
{
    auto quad = MeshData::create({ { 0, 0 }, { 4, 0 }, { 4, 3 }, { 0, 3 } }, std::vector<gui::Hsla>(4, gui::white()), { 0, 1, 2, 0, 2, 3 });
    EXPECT_EQ(quad->bounds(), (gui::Bounds { { 0, 0 }, { 4, 3 } }));
    auto next = MeshData::create({}, {}, {});
    // Ids count up by one per mesh, and an empty mesh takes one too.
    EXPECT_EQ(next->id(), quad->id() + 1);
}

TEST(Particles, BoundsDurationAndIds)
{
    auto a = spark(10, 10, 100, 0);
    a.delay = 0.5f;
    auto b = spark(0, 0, 0, -50);
    b.drag = 2;
    b.halo = 6;
    auto burst = ui::ParticleBurst::create({ a, b });
    // The latest end counts: a runs from 0.5 to 1.5 s, b from 0 to 1 s.
    EXPECT_FLOAT_EQ(burst->duration(), 1.5f);
    // Drag 2 slows b, so after 1 s it has risen about 21.6 px, not 50.
    float b_end = -50 * (1 - std::exp(-2.0f)) / 2;
    EXPECT_NEAR(burst->bounds().left(), -7, 1e-4);
    EXPECT_NEAR(burst->bounds().top(), b_end - 7, 1e-4);
    // a ends at 10 + 100 = 110 and gets a margin of 5; b, with its halo, gets 7.
    EXPECT_NEAR(burst->bounds().right(), 115, 1e-4);
    EXPECT_NEAR(burst->bounds().bottom(), 15, 1e-4);
    EXPECT_EQ(ui::ParticleBurst::create({})->id(), burst->id() + 1);
}

TEST(Particles, OnlyLiveParticlesMakeStreaks)
{
    auto early = spark(0, 0, 100, 0);
    auto late = spark(0, 0, 100, 0);
    late.delay = 5;
    auto burst = ui::ParticleBurst::create({ early, late });
    EXPECT_FALSE(ui::particle_mesh(*burst, {}, 0, 1)); // envelope 0 at t = 0
    auto mesh = ui::particle_mesh(*burst, {}, 0.5f, 1);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->indices().size(), 6u); // the late one has not started
    // The streak runs from t − trail to t along x, 4 px wide, unpremultiplied colour.
    EXPECT_NEAR(mesh->bounds().left(), 40, 1e-3);
    // The head has moved 100 × 0.5 = 50 px; the tail is where it was at 0.4 s.
    EXPECT_NEAR(mesh->bounds().right(), 50, 1e-3);
    EXPECT_NEAR(mesh->bounds().size.height, 4, 1e-3);
    gui::Rgba c = gui::to_rgba(mesh->colors()[0]);
    EXPECT_NEAR(c.r, 1, 1e-3);
    EXPECT_NEAR(c.g, 0.5, 1e-3);
    EXPECT_NEAR(c.a, 0.5 * (1 - (0.5 - 0.55) / 0.45 * 0), 1e-3);
    EXPECT_FALSE(ui::particle_mesh(*burst, {}, 0.5f, 0));
    EXPECT_FALSE(ui::particle_mesh(*burst, {}, 1.2f, 1));
    // A scaled transform widens the streak.
    auto scaled = ui::particle_mesh(*burst, { 2, 0, 0, 2, 0, 0 }, 0.5f, 1);
    EXPECT_NEAR(scaled->bounds().size.height, 8, 1e-3);
}

TEST(Particles, StreaksOfManyBurstsAreMeshedByBlock)
{
    auto hidden = spark(20, 20, 100, 0);
    hidden.delay = 5;
    auto a = ui::ParticleBurst::create({ spark(10, 10, 100, 0), spark(600, 10, 100, 0) });
    auto b = ui::ParticleBurst::create({ spark(20, 20, 100, 0), hidden });
    std::vector<ui::BurstAt> both { { a.get(), 0.5f }, { b.get(), 0.5f } };
    // Heads at x 60 and 70 share the first 128 px block; the one at 650 is apart.
    auto meshes = ui::particle_meshes(both, {}, 1);
    ASSERT_EQ(meshes.size(), 2u);
    // Two streaks of two triangles each.
    EXPECT_EQ(meshes[0]->indices().size(), 12u);
    EXPECT_NEAR(meshes[0]->bounds().left(), 50, 1e-3);
    EXPECT_NEAR(meshes[0]->bounds().right(), 70, 1e-3);
    EXPECT_EQ(meshes[1]->indices().size(), 6u);
    EXPECT_NEAR(meshes[1]->bounds().left(), 640, 1e-3);
    // A streak is the one its burst alone makes.
    auto alone = ui::particle_mesh(*b, {}, 0.5f, 1);
    ASSERT_TRUE(alone);
    // The first four vertices are the streak of a, the rest that of b.
    EXPECT_EQ(std::vector<gui::Point>(meshes[0]->vertices().begin() + 4, meshes[0]->vertices().end()), alone->vertices());
    EXPECT_TRUE(ui::particle_meshes(both, {}, 0).empty());
    EXPECT_TRUE(ui::particle_meshes({}, {}, 1).empty());
}

}
