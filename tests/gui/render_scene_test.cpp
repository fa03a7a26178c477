// Scene building blocks without a display: meshes, path tessellation, batching.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "gui/renderer/batches.h"
#include "gui/scene.h"

using namespace gui;

TEST(MeshData, BoundsAreTheBoxOfTheVertices)
{
    auto mesh = MeshData::create({ { 10, 20 }, { 50, 20 }, { 50, 60 }, { 10, 60 } }, std::vector<Hsla>(4, white()), { 0, 1, 2, 0, 2, 3 });
    EXPECT_EQ(mesh->bounds(), (Bounds { { 10, 20 }, { 40, 40 } }));
    auto empty = MeshData::create({}, {}, {});
    EXPECT_EQ(empty->bounds(), Bounds {});
}

TEST(MeshData, NanNeverReplacesAHeldBound)
{
    float nan = std::numeric_limits<float>::quiet_NaN();
    auto mesh = MeshData::create({ { 1, 2 }, { nan, 8 }, { 5, nan } }, std::vector<Hsla>(3, white()), { 0, 1, 2 });
    EXPECT_EQ(mesh->bounds(), (Bounds { { 1, 2 }, { 4, 6 } }));
}

TEST(MeshData, IdsCountUpByOne)
{
    auto a = MeshData::create({}, {}, {});
    auto b = MeshData::create({}, {}, {});
    EXPECT_EQ(b->id(), a->id() + 1);
}

TEST(MeshDataDeathTest, BrokenInvariantsStopTheProgram)
{
    std::vector<Point> four { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    EXPECT_DEATH(MeshData::create({ { 0, 0 }, { 1, 0 }, { 1, 1 } }, std::vector<Hsla>(2), {}), "MeshData: 每个顶点一份颜色\n  left: 3\n right: 2");
    EXPECT_DEATH(MeshData::create(four, std::vector<Hsla>(4), { 0, 1, 2, 0, 2, 3, 1 }), "MeshData: 索引数须是 3 的倍数\n  left: 1\n right: 0");
    EXPECT_DEATH(MeshData::create(four, std::vector<Hsla>(4), { 0, 1, 4 }), "MeshData: 索引越界");
    // The colour check comes first even when the indices are broken too.
    EXPECT_DEATH(MeshData::create(four, std::vector<Hsla>(3), { 9 }), "每个顶点一份颜色");
}

TEST(PathBuilder, FilledShapesCoverTheirArea)
{
    struct Case {
        char const* name;
        std::function<void(PathBuilder&)> build;
        float area;
    };
    float pi = std::numbers::pi_v<float>;
    Case cases[] = {
        { "rectangle", [](PathBuilder& p) { p.move_to({ 0, 0 }); p.line_to({ 100, 0 }); p.line_to({ 100, 50 }); p.line_to({ 0, 50 }); p.close(); }, 5000 },
        { "concave L", [](PathBuilder& p) {
              p.move_to({ 0, 0 }); p.line_to({ 20, 0 }); p.line_to({ 20, 80 }); p.line_to({ 60, 80 });
              p.line_to({ 60, 100 }); p.line_to({ 0, 100 }); p.close(); }, 20 * 100 + 40 * 20 },
        { "counter-clockwise triangle", [](PathBuilder& p) { p.move_to({ 0, 0 }); p.line_to({ 0, 10 }); p.line_to({ 10, 0 }); p.close(); }, 50 },
        { "circle", [&](PathBuilder& p) { p.arc({ 50, 50 }, 40, 0, 2 * pi); p.close(); }, pi * 1600 },
        { "two contours", [](PathBuilder& p) {
              p.move_to({ 0, 0 }); p.line_to({ 10, 0 }); p.line_to({ 10, 10 }); p.line_to({ 0, 10 }); p.close();
              p.move_to({ 20, 0 }); p.line_to({ 30, 0 }); p.line_to({ 30, 10 }); p.close(); }, 150 },
        { "quadratic hump", [](PathBuilder& p) { p.move_to({ 0, 0 }); p.quad_to({ 50, 100 }, { 100, 0 }); p.close(); }, 2.f / 3 * 100 * 50 },
    };
    for (auto const& c : cases) {
        PathBuilder builder;
        c.build(builder);
        auto path = builder.fill(rgb(0xff0000));
        EXPECT_NEAR(triangles_area(path.triangles), c.area, c.area * 0.01f) << c.name;
    }
}

TEST(PathBuilder, CubicMatchesItsEndpointsAndBounds)
{
    PathBuilder builder;
    builder.move_to({ 0, 0 });
    builder.cubic_to({ 0, 100 }, { 100, 100 }, { 100, 0 });
    builder.close();
    auto path = builder.fill(white());
    // The curve's peak is at 75 (3/4 of the control height).
    EXPECT_NEAR(path.bounds.size.height, 75, 0.5f);
    EXPECT_NEAR(path.bounds.size.width, 100, 1e-3);
}

TEST(PathBuilder, StrokeCoversLengthTimesWidthPlusJoins)
{
    PathBuilder line;
    line.move_to({ 10, 10 });
    line.line_to({ 110, 10 });
    EXPECT_NEAR(triangles_area(line.stroke(4, white()).triangles), 400, 1e-2);

    // A right angle adds a quarter disc of radius width/2 at the corner.
    PathBuilder corner;
    corner.move_to({ 0, 0 });
    corner.line_to({ 100, 0 });
    corner.line_to({ 100, 100 });
    float expected = 2 * 100 * 4 + std::numbers::pi_v<float> * 4 / 4;
    EXPECT_NEAR(triangles_area(corner.stroke(4, white()).triangles), expected, expected * 0.01f);
    EXPECT_TRUE(PathBuilder().stroke(4, white()).triangles.empty());
}

TEST(FramePlan, AdjacentPrimitivesOfOneKindShareABatch)
{
    Scene scene;
    Quad q;
    q.bounds = { { 0, 0 }, { 10, 10 } };
    q.background = white();
    scene.push(q);
    scene.push(q);
    Shadow s;
    s.bounds = q.bounds;
    s.color = black();
    scene.push(s);
    scene.push(q);
    // Invisible and off-screen quads drop out without splitting the run.
    Quad clear = q;
    clear.background = transparent_black();
    scene.push(clear);
    Quad away = q;
    away.bounds.origin = { 5000, 0 };
    scene.push(away);
    scene.push(q);

    render::FramePlan plan;
    plan.build(scene, { 100, 100 });
    ASSERT_EQ(plan.batches.size(), 3u);
    EXPECT_EQ(plan.batches[0].kind, render::BatchKind::Quads);
    EXPECT_EQ(plan.batches[0].count, 2u);
    EXPECT_EQ(plan.batches[1].kind, render::BatchKind::Shadows);
    EXPECT_EQ(plan.batches[2].count, 2u);
    EXPECT_EQ(plan.quads.size(), 4u);
}
