// Scene building blocks without a display: meshes, path tessellation, batching.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gui/renderer/batches.h"
#include "gui/renderer/gl_renderer.h"
#include "gui/scene.h"
#include "gui/support/render_scene.h"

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

// A big solid box is drawn as four rim bands and a flat middle that tile it exactly, on
// whole device pixels, and stay out of its corners' curves and its border; a gradient, a
// small box or one whose curves leave no middle is drawn whole.
TEST(FramePlan, BigSolidBoxesAreCutIntoARimAndAFlatMiddleThatTileThem)
{
    struct Case {
        char const* name;
        Bounds bounds;
        float radius, smoothing, border, scale;
        bool gradient;
        bool cut;
    };
    Case const cases[] = {
        { "square window", { { 0, 0 }, { 800, 600 } }, 0, 0, 0, 1, false, true },
        { "smoothed page off the pixel grid", { { 264.3f, 8.6f }, { 600.5f, 400.25f } }, 24.78f, 1, 0, 1, false, true },
        { "bordered card at 1.5", { { 40, 60 }, { 300, 400 } }, 14, 0.6f, 2, 1.5f, false, true },
        { "gradient", { { 0, 0 }, { 800, 600 } }, 0, 0, 0, 1, true, false },
        { "small", { { 0, 0 }, { 70, 70 } }, 4, 0, 0, 1, false, false },
        { "curves leave no middle", { { 0, 0 }, { 400, 140 } }, 40, 1, 0, 1, false, false },
        { "long bordered bar", { { 264, 48 }, { 1328, 49 } }, 0, 0, 1, 1, false, true },
        { "short bar", { { 0, 0 }, { 200, 49 } }, 0, 0, 1, 1, false, false },
    };
    for (auto const& c : cases) {
        Scene scene;
        Quad q = gui::test::quad(c.bounds, rgb(0x3366cc, 0.7f), c.radius);
        q.corner_smoothing = c.smoothing;
        q.mask.bounds = { { 0, 0 }, { 2000, 2000 } };
        if (c.border > 0) {
            q.border_widths = Edges<float>::all(c.border);
            q.border_color = rgb(0x101010);
        }
        if (c.gradient)
            q.background = linear_gradient(90, { rgb(0x3366cc), 0 }, { rgb(0xcc6633), 1 });
        scene.push(q);
        render::FramePlan plan;
        plan.build(scene, { 2000, 2000 }, c.scale);
        ASSERT_EQ(plan.stamps.size(), 1u) << c.name;
        if (!c.cut) {
            EXPECT_EQ(plan.quads.size(), 1u) << c.name;
            continue;
        }
        // Corners, side strips and flat parts; a square box's flat sides are the middle's.
        ASSERT_GE(plan.quads.size(), 7u) << c.name;
        float area = 0, flat = 0;
        float keep = c.radius * (1 + c.smoothing) + c.border + 1, edge_keep = c.border + 1;
        for (size_t i = 0; i < plan.quads.size(); ++i) {
            auto const& a = plan.quads[i].area;
            Bounds aa { { a[0], a[1] }, { a[2], a[3] } };
            area += a[2] * a[3];
            for (size_t j = 0; j < i; ++j) {
                auto const& b = plan.quads[j].area;
                Bounds ba { { b[0], b[1] }, { b[2], b[3] } };
                EXPECT_LT(aa.intersect(ba).size.width * aa.intersect(ba).size.height, 1e-3f) << c.name << ": parts " << i << " and " << j << " overlap";
            }
            if (plan.quad_shader[i] != render::QuadShader::Flat) {
                EXPECT_EQ(plan.quad_shader[i], c.border > 0 ? render::QuadShader::Border : render::QuadShader::Plain) << c.name;
                continue;
            }
            // A flat part is inside the border and edge pixel, and past the corners' curve
            // along one side, on whole device pixels.
            flat += a[2] * a[3];
            float left = aa.left() - c.bounds.left(), top = aa.top() - c.bounds.top();
            float right = c.bounds.right() - aa.right(), bottom = c.bounds.bottom() - aa.bottom();
            EXPECT_GE(std::min({ left, top, right, bottom }), edge_keep) << c.name << ": part " << i;
            EXPECT_TRUE((left >= keep && right >= keep) || (top >= keep && bottom >= keep)) << c.name << ": part " << i << " reaches a corner";
            for (float edge : { aa.left(), aa.top(), aa.right(), aa.bottom() })
                EXPECT_NEAR(edge * c.scale, std::round(edge * c.scale), 1e-3f) << c.name;
        }
        EXPECT_NEAR(area, c.bounds.size.width * c.bounds.size.height, 0.01f * c.bounds.size.width) << c.name;
        // The rim is the corners and thin strips along the sides.
        float rim = area - flat;
        float perimeter = 2 * (c.bounds.size.width + c.bounds.size.height);
        EXPECT_LE(rim, 4 * (keep + 2) * (keep + 2) + perimeter * (edge_keep + 2)) << c.name;
    }
}

// A bordered box with nothing inside is drawn as its rim: no part reaches past its border and
// corners into where it shows nothing.
TEST(FramePlan, ABorderedBoxWithNothingInsideIsDrawnAsItsRim)
{
    Bounds box { { 30.5f, 40 }, { 400, 36 } };
    Scene scene;
    Quad q = gui::test::quad(box, rgb(0x000000, 0), 8);
    q.border_widths = Edges<float>::all(1);
    q.border_color = rgb(0x8a7f70);
    q.mask.bounds = { { 0, 0 }, { 2000, 2000 } };
    scene.push(q);
    render::FramePlan plan;
    plan.build(scene, { 2000, 2000 }, 1);
    ASSERT_GE(plan.quads.size(), 4u);
    float drawn = 0;
    // Past the corners' curve, the border and the edge pixel, and a pixel more each side for rounding.
    float side = 8 + 1 + 1 + 2, edge = 1 + 1 + 2;
    Bounds empty { { box.left() + side, box.top() + edge }, { box.size.width - 2 * side, box.size.height - 2 * edge } };
    for (size_t i = 0; i < plan.quads.size(); ++i) {
        auto const& a = plan.quads[i].area;
        Bounds part { { a[0], a[1] }, { a[2], a[3] } };
        drawn += a[2] * a[3];
        EXPECT_EQ(plan.quad_shader[i], render::QuadShader::Border);
        Bounds inside = part.intersect(empty);
        EXPECT_FALSE(inside.size.width > 0 && inside.size.height > 0) << "part " << i << " reaches into the empty middle";
    }
    EXPECT_LT(drawn, box.size.width * box.size.height / 3);
}

namespace {

render::Stamp stamp(std::uint64_t digest, Bounds reach, bool reads_below = false, float kernel = 5) { return { digest, reach, reads_below, reads_below ? kernel : 0 }; }

}

TEST(FrameDamage, CoversWhatChangedAndNothingElse)
{
    Bounds a { { 0, 0 }, { 10, 10 } }, b { { 20, 0 }, { 10, 10 } }, c { { 40, 0 }, { 10, 10 } }, moved { { 60, 30 }, { 5, 5 } };
    Bounds next_to_a { { 10, 0 }, { 10, 10 } }, far { { 500, 400 }, { 10, 10 } };
    struct Case {
        char const* name;
        std::vector<render::Stamp> before, after;
        std::vector<Bounds> damage;
    };
    Case cases[] = {
        { "same frame", { stamp(1, a), stamp(2, b) }, { stamp(1, a), stamp(2, b) }, {} },
        { "one moved in the middle: its old and new areas, apart", { stamp(1, a), stamp(2, b), stamp(3, c) }, { stamp(1, a), stamp(9, moved), stamp(3, c) },
            { moved, b } },
        { "one added", { stamp(1, a) }, { stamp(1, a), stamp(2, c) }, { c } },
        { "one removed", { stamp(1, a), stamp(2, b), stamp(3, c) }, { stamp(1, a), stamp(3, c) }, { b } },
        { "one inserted before kept ones", { stamp(1, a), stamp(3, c) }, { stamp(2, b), stamp(1, a), stamp(3, c) }, { b } },
        { "kept ones swapped: both redrawn", { stamp(1, a), stamp(2, b) }, { stamp(2, b), stamp(1, a) }, { Bounds { { 0, 0 }, { 30, 10 } } } },
        { "from nothing", {}, { stamp(1, a) }, { a } },
        { "two changes far apart stay apart", { stamp(1, a), stamp(2, far) }, { stamp(3, a), stamp(4, far) }, { a, far } },
        { "two side by side are one", { stamp(1, a), stamp(2, next_to_a) }, { stamp(3, a), stamp(4, next_to_a) }, { Bounds { { 0, 0 }, { 20, 10 } } } },
    };
    for (auto const& k : cases)
        EXPECT_EQ(render::frame_damage(k.before, k.after), k.damage) << k.name;
}

TEST(MergeAreas, JoinsWhatTouchesOrCostsLittleAndKeepsAtMostSix)
{
    auto row = [](float y) { return Bounds { { 0, y }, { 300, 20 } }; };
    auto cell = [](float x, float y) { return Bounds { { x, y }, { 8, 16 } }; };
    auto rows = [&](int n, float y0) {
        std::vector<Bounds> out;
        for (int i = 0; i < n; ++i)
            out.push_back(row(y0 + float(i) * 20));
        return out;
    };
    // Cells in four groups far apart, the groups' cells interleaved as a changed screen lists them.
    std::vector<Bounds> groups;
    Point corners[] = { { 0, 0 }, { 1000, 0 }, { 0, 800 }, { 1000, 800 } };
    for (int i = 0; i < 400; ++i) {
        Point c = corners[i % 4];
        groups.push_back(cell(c.x + float(i / 4 % 10) * 9, c.y + float(i / 40) * 17));
    }
    // Ten small areas in two rows: the cheapest joins make one thin strip of the first row.
    std::vector<Bounds> ten_apart;
    for (int i = 0; i < 10; ++i)
        ten_apart.push_back({ { float(i) * 100, float(i % 2) * 100 }, { 10, 10 } });
    struct Case {
        char const* name;
        std::vector<Bounds> areas, merged;
    };
    Case cases[] = {
        { "none", {}, {} },
        { "two far apart stay apart, in order", { cell(500, 500), cell(0, 0) }, { cell(500, 500), cell(0, 0) } },
        { "overlapping", { Bounds { { 0, 0 }, { 20, 20 } }, Bounds { { 10, 10 }, { 20, 20 } } }, { Bounds { { 0, 0 }, { 30, 30 } } } },
        { "close enough to cost little more as one", { Bounds { { 0, 0 }, { 100, 20 } }, Bounds { { 0, 22 }, { 100, 20 } } }, { Bounds { { 0, 0 }, { 100, 42 } } } },
        // A fifth more of the panel, but 190k pixels for a glyph's 128.
        { "a moved panel takes in no glyph far beside it", { Bounds { { 820, 0 }, { 780, 990 } }, cell(626, 24) },
            { Bounds { { 820, 0 }, { 780, 990 } }, cell(626, 24) } },
        { "a join that brings a third within reach", { row(0), row(60), row(20), row(40) }, { Bounds { { 0, 0 }, { 300, 80 } } } },
        { "a long list of rows, one after another", rows(5000, 0), { Bounds { { 0, 0 }, { 300, 100000 } } } },
        { "a long list of rows, every other one", [&] {
             std::vector<Bounds> out;
             for (int i = 0; i < 2000; ++i)
                 out.push_back(row(float(i) * 40));
             return out;
         }(),
            { Bounds { { 0, 0 }, { 300, 79980 } } } },
        { "hundreds of cells in four groups", groups,
            { Bounds { { 0, 0 }, { 89, 169 } }, Bounds { { 1000, 0 }, { 89, 169 } }, Bounds { { 0, 800 }, { 89, 169 } }, Bounds { { 1000, 800 }, { 89, 169 } } } },
        { "ten apart", ten_apart,
            { Bounds { { 0, 0 }, { 810, 10 } }, Bounds { { 100, 100 }, { 10, 10 } }, Bounds { { 300, 100 }, { 10, 10 } }, Bounds { { 500, 100 }, { 10, 10 } },
                Bounds { { 700, 100 }, { 10, 10 } }, Bounds { { 900, 100 }, { 10, 10 } } } },
    };
    for (auto const& k : cases) {
        auto merged = k.areas;
        render::merge_areas(merged);
        EXPECT_EQ(merged, k.merged) << k.name;
    }

    // However many and however scattered, at most six, and each area given lies whole in one.
    std::vector<Bounds> scattered;
    for (int i = 0; i < 3000; ++i)
        scattered.push_back(cell(float(i * 7919 % 1900), float(i * 104729 % 1060)));
    auto merged = scattered;
    render::merge_areas(merged);
    EXPECT_LE(merged.size(), 6u);
    for (auto const& a : scattered)
        EXPECT_TRUE(std::any_of(merged.begin(), merged.end(), [&](Bounds const& m) {
            return m.left() <= a.left() && m.top() <= a.top() && m.right() >= a.right() && m.bottom() >= a.bottom();
        })) << a.left() << "," << a.top();
}

TEST(JoinPieces, JoinsCheapPairsWhoseBoxMeetsNoOtherArea)
{
    auto box = [](float x, float y, float w, float h) { return Bounds { { x, y }, { w, h } }; };
    // A panel's outline cut round an area drawn first: a strip along its top, a sliver down
    // its side and one under the strip.
    auto top = box(264, 8, 514, 40), side = box(264, 48, 27, 46), under = box(264, 94, 514, 4);
    struct Case {
        char const* name;
        std::vector<Bounds> apart;
        size_t from;
        std::vector<Bounds> joined;
    };
    Case cases[] = {
        { "none", {}, 0, {} },
        { "pieces of a strip cut round a box become one", { box(0, 0, 100, 100), top, side, under }, 1,
            { box(0, 0, 100, 100), box(264, 8, 514, 90) } },
        { "not where the box round them meets another area", { box(300, 60, 100, 20), top, under }, 1,
            { box(300, 60, 100, 20), top, under } },
        { "nor areas before `from`", { top, under }, 2, { top, under } },
        { "nor two whose box adds many pixels", { box(0, 0, 20, 20), box(1000, 900, 20, 20) }, 0,
            { box(0, 0, 20, 20), box(1000, 900, 20, 20) } },
    };
    for (auto const& k : cases) {
        auto apart = k.apart;
        render::join_pieces(apart, k.from);
        EXPECT_EQ(apart, k.joined) << k.name;
    }
}

// What a present adds to the frame's areas for rectangles the server lost: each pixel that
// is lost and not drawn once, and no other.
TEST(LeftOut, CoversWhatIsLostAndNotDrawnExactlyOnce)
{
    using render::PixelArea;
    struct Case {
        char const* name;
        std::vector<PixelArea> drawn, lost;
    };
    Case cases[] = {
        { "nothing lost", { { 0, 0, 10, 10 } }, {} },
        { "lost inside one area", { { 0, 0, 40, 30 } }, { { 5, 5, 10, 10 } } },
        // A grow's new strip is drawn in pieces, none of which holds it whole.
        { "lost across two areas that cover it", { { 0, 0, 20, 30 }, { 20, 0, 20, 30 } }, { { 10, 20, 30, 10 } } },
        { "lost partly drawn", { { 0, 0, 20, 20 } }, { { 10, 10, 30, 15 } } },
        { "lost where nothing is drawn", {}, { { 3, 4, 5, 6 } } },
        { "two lost that overlap", { { 0, 0, 8, 40 } }, { { 4, 0, 30, 12 }, { 20, 5, 20, 20 } } },
    };
    int const w = 48, h = 40;
    for (auto const& k : cases) {
        std::vector<int> want(w * h, 0), got(w * h, 0);
        auto paint = [&](std::vector<int>& grid, PixelArea const& a, int v) {
            for (int y = a.y; y < a.y + a.height; ++y)
                for (int x = a.x; x < a.x + a.width; ++x)
                    grid[size_t(y * w + x)] = v < 0 ? 0 : grid[size_t(y * w + x)] + v;
        };
        for (auto const& a : k.lost)
            for (int y = a.y; y < a.y + a.height; ++y)
                for (int x = a.x; x < a.x + a.width; ++x)
                    want[size_t(y * w + x)] = 1;
        for (auto const& a : k.drawn)
            paint(want, a, -1);
        for (auto const& a : render::left_out(k.drawn, k.lost))
            paint(got, a, 1);
        EXPECT_EQ(got, want) << k.name;
    }
}

TEST(FrameDamage, ABlurOverAChangeIsRedrawnWithWhatItReadsRoundIt)
{
    // A kernel of 5: the blur is made again 5 round the change, from what lies 10 round it.
    Bounds changed { { 10, 10 }, { 5, 5 } }, blur { { 0, 0 }, { 50, 50 } }, far { { 100, 100 }, { 5, 5 } };
    Bounds round_changed { { 0, 0 }, { 25, 25 } };
    auto damage = render::frame_damage({ stamp(1, changed), stamp(5, blur, true) }, { stamp(2, changed), stamp(5, blur, true) });
    EXPECT_EQ(damage, std::vector<Bounds> { round_changed });
    // A blur elsewhere stays out of it.
    damage = render::frame_damage({ stamp(1, changed), stamp(5, far, true) }, { stamp(2, changed), stamp(5, far, true) });
    EXPECT_EQ(damage, std::vector<Bounds> { changed });
    // Of two changes, only the one under the blur takes in what the blur reads round it.
    Bounds away { { 400, 300 }, { 5, 5 } };
    damage = render::frame_damage({ stamp(1, changed), stamp(2, away), stamp(5, blur, true) }, { stamp(3, changed), stamp(4, away), stamp(5, blur, true) });
    EXPECT_EQ(damage, (std::vector<Bounds> { round_changed, away }));
}

TEST(FrameDamage, EndsWhenARoundedUnionStillMissesABlurItReachesInto)
{
    // Three blurs over a changed box, at places where a union of two areas, rounded, ends a
    // hair short of one of them: joining them again changed nothing, and it was joined for ever.
    Bounds box { { 0x1.88d572p+6f, 0x1.3584dep+7f }, { 0x1.4781a2p+7f, 0x1.abb074p+6f } };
    Bounds kept { { 0x1.9ae4eep+7f, 0x1.525bf6p+6f }, { 0x1.791a8ap+6f, 0x1.35b986p+6f } };
    Bounds added { { 0x1.140122p+7f, 0x1.0da654p+5f }, { 0x1.a35fbap+7f, 0x1.ed3186p+5f } };
    Bounds other { { 0x1.64385ap+7f, 0x1.8a0b5ap+5f }, { 0x1.bbaf6cp+5f, 0x1.8c670ap+5f } };
    std::vector<render::BlurChange> blurs;
    auto damage = render::frame_damage({ stamp(100, box), stamp(301, kept, true, 0x1.3ac94ep+2f) },
        { stamp(200, box), stamp(300, added, true, 0x1.1f362cp+0f), stamp(301, kept, true, 0x1.3ac94ep+2f), stamp(302, other, true, 0x1.603e88p+1f) }, &blurs);
    // Each area a blur is made from lies in one area of the damage, as far as rounding goes.
    for (auto const& change : blurs)
        for (auto const& held : change.held)
            EXPECT_TRUE(std::any_of(damage.begin(), damage.end(), [&](Bounds const& d) {
                return d.left() <= held.left() + 0.01f && d.top() <= held.top() + 0.01f && d.right() + 0.01f >= held.right() && d.bottom() + 0.01f >= held.bottom();
            }));
}

TEST(FrameDamage, ABlurIsStaleOnlyWhenWhatItReadsChanged)
{
    using Kind = render::BlurChange::Kind;
    Bounds blur { { 0, 0 }, { 50, 50 } }, inside { { 10, 10 }, { 5, 5 } }, far { { 100, 100 }, { 5, 5 } };
    Bounds lower { { 0, 30 }, { 50, 20 } }, beside { { 60, 0 }, { 50, 50 } }, near_lower { { 10, 26 }, { 5, 5 } };
    // What the blur reads round `inside`, as far as twice its kernel of 5.
    Bounds round_inside { { 0, 0 }, { 25, 25 } };
    struct Case {
        char const* name;
        std::vector<render::Stamp> before, after;
        std::vector<Bounds> damage;
        std::vector<render::BlurChange> blurs;
    };
    Case cases[] = {
        { "a change drawn over it stays as small as it is", { stamp(5, blur, true), stamp(1, inside) }, { stamp(5, blur, true), stamp(2, inside) }, { inside },
            { {} } },
        { "a change under it takes in what it reads round that", { stamp(1, inside), stamp(5, blur, true) }, { stamp(2, inside), stamp(5, blur, true) },
            { round_inside }, { { Kind::Part, { round_inside } } } },
        { "a change under it elsewhere leaves it", { stamp(1, far), stamp(5, blur, true) }, { stamp(2, far), stamp(5, blur, true) }, { far }, { {} } },
        { "one removed from under it", { stamp(1, inside), stamp(5, blur, true) }, { stamp(5, blur, true) }, { round_inside },
            { { Kind::Part, { round_inside } } } },
        { "a new blur takes in all it reads", { stamp(1, inside) }, { stamp(1, inside), stamp(5, blur, true) }, { blur }, { { Kind::Whole, { blur } } } },
        { "a blur put before another shifts it", { stamp(5, blur, true) }, { stamp(6, beside, true), stamp(5, blur, true) }, { Bounds { { 0, 0 }, { 110, 50 } } },
            { { Kind::Whole, { beside } }, { Kind::Whole, { blur } } } },
        // The first blur's result changes 5 round the change, which reaches the second's.
        { "a stale blur makes the one over it stale where its result changed", { stamp(1, near_lower), stamp(5, blur, true), stamp(6, lower, true) },
            { stamp(2, near_lower), stamp(5, blur, true), stamp(6, lower, true) }, { Bounds { { 0, 16 }, { 30, 30 } } },
            { { Kind::Part, { Bounds { { 0, 16 }, { 25, 25 } } } }, { Kind::Part, { Bounds { { 0, 30 }, { 30, 16 } } } } } },
        { "a change far from where it reads the one over it leaves that one", { stamp(1, inside), stamp(5, blur, true), stamp(6, lower, true) },
            { stamp(2, inside), stamp(5, blur, true), stamp(6, lower, true) }, { round_inside }, { { Kind::Part, { round_inside } }, {} } },
        { "nothing changed", { stamp(5, blur, true), stamp(1, inside) }, { stamp(5, blur, true), stamp(1, inside) }, {}, { {} } },
    };
    for (auto const& k : cases) {
        std::vector<render::BlurChange> blurs;
        EXPECT_EQ(render::frame_damage(k.before, k.after, &blurs), k.damage) << k.name;
        EXPECT_EQ(blurs, k.blurs) << k.name;
    }
}

TEST(FramePlan, QuadsUnderAnOpaqueOneDrawnLaterAreLeftOut)
{
    Bounds panel { { 100, 0 }, { 100, 100 } };
    Bounds everywhere { { 0, 0 }, { 200, 100 } }, below { { 0, 95 }, { 200, 5 } };
    auto plan_of = [&](Quad over, std::optional<Bounds> blur_between) {
        Scene scene;
        scene.push(gui::test::quad({ { 120, 20 }, { 30, 30 } }, rgb(0xff0000)));   // inside the panel
        scene.push(gui::test::quad({ { 90, 50 }, { 30, 30 } }, rgb(0x00ff00)));    // across its edge
        scene.push(gui::test::quad({ { 103, 3 }, { 8, 8 } }, rgb(0x0000ff)));      // in its corner
        if (blur_between) {
            BackdropBlur blur;
            blur.bounds = *blur_between;
            blur.radius = 4;
            scene.push(blur);
        }
        scene.push(over);
        render::FramePlan plan;
        plan.build(scene, { 200, 100 });
        return plan;
    };
    Bounds whole { { 0, 0 }, { 200, 100 } }, right { { 102, 0 }, { 98, 100 } }, left { { 0, 0 }, { 60, 100 } };
    struct Case {
        char const* name;
        Quad over;
        std::optional<Bounds> blur_between;
        Bounds area;
        std::vector<bool> hidden;
    };
    Case cases[] = {
        { "opaque", gui::test::quad(panel, rgb(0x406080)), std::nullopt, whole, { true, false, true, false } },
        { "see-through", gui::test::quad(panel, rgb(0x406080, 0.9f)), std::nullopt, whole, { false, false, false, false } },
        { "rounded: its corner shows what is under it", gui::test::quad(panel, rgb(0x406080), 12), std::nullopt, whole, { true, false, false, false } },
        { "a blur between reads them", gui::test::quad(panel, rgb(0x406080)), everywhere, whole, { false, false, false, false } },
        { "a blur between that reads elsewhere", gui::test::quad(panel, rgb(0x406080)), below, whole, { true, false, true, false } },
        { "only the area counts: what crosses the edge is hidden inside", gui::test::quad(panel, rgb(0x406080)), std::nullopt, right, { true, true, true, false } },
        { "outside the area", gui::test::quad(panel, rgb(0x406080)), std::nullopt, left, { true, true, true, true } },
    };
    for (auto const& k : cases) {
        auto plan = plan_of(k.over, k.blur_between);
        std::vector<bool> hidden;
        render::hidden_quads(plan, k.area, hidden);
        // The panel may be drawn in parts (a rim and a middle): it is hidden when all of them are.
        ASSERT_GE(hidden.size(), 4u) << k.name;
        std::vector<bool> seen(hidden.begin(), hidden.begin() + 3);
        seen.push_back(std::all_of(hidden.begin() + 3, hidden.end(), [](bool h) { return h; }));
        EXPECT_EQ(seen, k.hidden) << k.name;
    }
}

// A window's background under its panels: only what they leave showing is shaded, each
// pixel of that by one instance, and nothing is cut where the panel lets it show through or
// a blur between reads it.
TEST(FramePlan, ABigBoxIsCutToWhatOpaqueBoxesDrawnLaterLeaveShowing)
{
    Bounds window { { 0, 0 }, { 800, 600 } };
    struct Case {
        char const* name;
        Bounds panel;
        float radius, alpha, scale;
        std::optional<Bounds> blur_between;
        bool cut;
    };
    Case const cases[] = {
        { "square panel on whole pixels", { { 100, 100 }, { 600, 400 } }, 0, 1, 1, std::nullopt, true },
        { "rounded panel off the pixel grid", { { 100.5f, 100.25f }, { 600, 400 } }, 12, 1, 1, std::nullopt, true },
        { "at scale 1.5", { { 100, 100 }, { 600, 400 } }, 8, 1, 1.5f, std::nullopt, true },
        { "see-through panel", { { 100, 100 }, { 600, 400 } }, 0, 0.9f, 1, std::nullopt, false },
        { "a blur between reads the background", { { 100, 100 }, { 600, 400 } }, 0, 1, 1, Bounds { { 50, 50 }, { 700, 500 } }, false },
        // A fade at the window's foot, off the pixel grid: the panel still hides the rest.
        { "a blur between that reads elsewhere", { { 100, 100 }, { 600, 400 } }, 0, 1, 1.5f, Bounds { { 0, 540.3f }, { 800, 59.7f } }, true },
    };
    for (auto const& c : cases) {
        Scene scene;
        Quad background = gui::test::quad(window, rgb(0xf0e8e0));
        background.mask.bounds = window;
        scene.push(background);
        if (c.blur_between) {
            BackdropBlur blur;
            blur.bounds = *c.blur_between;
            blur.mask.bounds = window;
            blur.radius = 4;
            scene.push(blur);
        }
        Quad panel = gui::test::quad(c.panel, rgb(0x406080, c.alpha), c.radius);
        panel.mask.bounds = window;
        scene.push(panel);
        render::FramePlan plan;
        plan.build(scene, window.size, c.scale);
        ASSERT_EQ(plan.stamps.size(), c.blur_between ? 3u : 2u) << c.name;
        std::vector<Bounds> parts;
        for (auto const& q : plan.quads)
            if (Bounds { { q.bounds[0], q.bounds[1] }, { q.bounds[2], q.bounds[3] } } == window)
                parts.push_back({ { q.area[0], q.area[1] }, { q.area[2], q.area[3] } });
        // Each device pixel's centre: outside the panel drawn once, deep inside it not at all
        // when cut, and never twice; where a blur between reads, drawn once.
        float inset = c.radius + 2;
        Bounds deep { { c.panel.left() + inset, c.panel.top() + inset }, { c.panel.size.width - 2 * inset, c.panel.size.height - 2 * inset } };
        int wrong = 0, drawn_inside = 0;
        for (float y = 0.5f; y < 600 * c.scale; y += 7) {
            for (float x = 0.5f; x < 800 * c.scale; x += 7) {
                Point p { x / c.scale, y / c.scale };
                auto in = [&](Bounds b) { return p.x >= b.left() && p.x < b.right() && p.y >= b.top() && p.y < b.bottom(); };
                int n = int(std::count_if(parts.begin(), parts.end(), in));
                bool outside = !in(c.panel), read = c.blur_between && in(plan.blur_reads[0]);
                wrong += n > 1 || (outside && n != 1) || (!c.cut && n != 1) || (read && n != 1);
                drawn_inside += in(deep) && n > 0;
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
        if (c.cut) {
            EXPECT_EQ(drawn_inside, 0) << c.name;
        }
    }
}

// A background under a panel of its own size (a view's fill over its parent's) is drawn for
// nothing when the panel's edges lie on whole device pixels: each pixel it touches is its own.
TEST(FramePlan, AnOpaqueSquareBoxOnWholePixelsHidesABoxOfItsOwnSize)
{
    struct Case {
        char const* name;
        Bounds box;
        float scale;
        float radius;
        bool hidden;
    };
    Case cases[] = {
        { "whole pixels", { { 100, 20 }, { 80, 60 } }, 1, 0, true },
        { "half pixels at scale 2 are whole device pixels", { { 100.5f, 20.5f }, { 80, 60 } }, 2, 0, true },
        { "an edge cutting a pixel leaves it partly covered", { { 100.5f, 20 }, { 80, 60 } }, 1, 0, false },
        { "rounded corners show what is under them", { { 100, 20 }, { 80, 60 } }, 1, 4, false },
    };
    for (auto const& k : cases) {
        Scene scene;
        scene.push(gui::test::quad(k.box, rgb(0xff0000)));
        scene.push(gui::test::quad(k.box, rgb(0x406080), k.radius));
        render::FramePlan plan;
        plan.build(scene, { 200, 100 }, k.scale);
        std::vector<bool> hidden;
        render::hidden_quads(plan, { { 0, 0 }, { 200, 100 } }, hidden);
        // The box under is left out of the plan or hidden; the panel is drawn whole.
        float under = 0, over = 0;
        for (size_t i = 0; i < plan.quads.size(); ++i) {
            auto const& q = plan.quads[i];
            float area = hidden[i] ? 0 : q.area[2] * q.area[3];
            (q.color0[0] == 1 ? under : over) += area;
        }
        EXPECT_EQ(under == 0, k.hidden) << k.name;
        EXPECT_NEAR(over, k.box.size.width * k.box.size.height, 1e-2f) << k.name;
    }
}

TEST(FrameDamage, AChangeUnderAnOpaqueQuadDrawnLaterShowsOnlyWhereItIsNotCovered)
{
    auto stamps_with = [](float x, bool blur_near, float blur_y = 30) {
        Scene scene;
        scene.push(gui::test::quad({ { x, 20 }, { 40, 20 } }, rgb(0xff0000)));
        if (blur_near) {
            BackdropBlur blur;
            blur.bounds = { { 0, blur_y }, { 200, 20 } };
            blur.radius = 4;
            scene.push(blur);
        }
        scene.push(gui::test::quad({ { 100, 0 }, { 100, 100 } }, rgb(0x406080)));
        render::FramePlan plan;
        plan.build(scene, { 200, 100 });
        return plan.stamps;
    };
    // Wholly under it: nothing; across its left edge: only the part left of it.
    EXPECT_TRUE(render::frame_damage(stamps_with(120, false), stamps_with(140, false)).empty());
    auto damage = render::frame_damage(stamps_with(70, false), stamps_with(80, false));
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_LE(damage[0].right(), 101);
    EXPECT_LE(damage[0].left(), 70);
    // A blur between that reads it keeps it whole; one that reads elsewhere does not.
    damage = render::frame_damage(stamps_with(120, true), stamps_with(140, true));
    ASSERT_FALSE(damage.empty());
    EXPECT_GE(damage[0].right(), 180);
    EXPECT_TRUE(render::frame_damage(stamps_with(120, true, 70), stamps_with(140, true, 70)).empty());
}

// A window's panels resized with it, as a layout moves them: a box of one colour, an inset
// shadow over it and its outline as a path. Only what lies near a side that moved changes.
TEST(FrameDamage, APanelResizedChangesNearTheSidesThatMovedOnly)
{
    struct Panel {
        Bounds box;
        Background fill = rgb(0xf6f1ea);
        bool after_kept = false; // drawn after the kept box rather than before it
    };
    Bounds kept { { 150, 100 }, { 40, 30 } };
    auto stamps_of = [&](Panel const& p) {
        Scene scene;
        if (p.after_kept)
            scene.push(gui::test::quad(kept, rgb(0x204060), 4));
        auto panel = gui::test::quad(p.box, p.fill, 8);
        panel.border_widths = Edges<float>::all(1);
        panel.border_color = rgb(0xe6dfd4);
        scene.push(panel);
        scene.push(gui::test::box_shadow(p.box, { 0, 2 }, 6, black().opacity(0.2f), 8, true));
        scene.push(gui::test::box_outline(p.box, 1, rgb(0x808080)));
        if (!p.after_kept)
            scene.push(gui::test::quad(kept, rgb(0x204060), 4));
        render::FramePlan plan;
        plan.build(scene, { 800, 600 });
        return plan.stamps;
    };
    auto damaged = [](std::vector<Bounds> const& damage, Point at) {
        return std::any_of(damage.begin(), damage.end(), [&](Bounds const& b) { return b.contains(at); });
    };
    Bounds small { { 20, 20 }, { 400, 300 } }, wide { { 20, 20 }, { 600, 300 } }, tall { { 20, 20 }, { 400, 450 } };
    // Grown to the right: the old and new right sides and what lies between, nothing left of them.
    auto damage = render::frame_damage(stamps_of({ small }), stamps_of({ wide }));
    for (Point at : { Point { 400, 170 }, Point { 419, 25 }, Point { 500, 170 }, Point { 619, 300 } })
        EXPECT_TRUE(damaged(damage, at)) << at.x << "," << at.y;
    // The outline is drawn again whole, as thin strips.
    for (Point at : { Point { 25, 25 }, Point { 25, 170 }, Point { 200, 25 }, Point { 200, 315 }, Point { 300, 170 } })
        EXPECT_FALSE(damaged(damage, at)) << at.x << "," << at.y;
    // Shrunk from below: the bottom band only.
    damage = render::frame_damage(stamps_of({ tall }), stamps_of({ small }));
    EXPECT_TRUE(damaged(damage, { 200, 400 }));
    EXPECT_TRUE(damaged(damage, { 30, 310 }));
    EXPECT_FALSE(damaged(damage, { 200, 170 }));
    EXPECT_FALSE(damaged(damage, { 410, 100 }));
    // A gradient's colour follows its box, and a box now drawn over what it was under covers
    // it anew: both are damaged whole.
    Background fade = linear_gradient(90, { rgb(0xffffff), 0 }, { rgb(0x000000), 1 });
    damage = render::frame_damage(stamps_of({ small, fade }), stamps_of({ wide, fade }));
    EXPECT_TRUE(damaged(damage, { 200, 170 }));
    damage = render::frame_damage(stamps_of({ small }), stamps_of({ wide, rgb(0xf6f1ea), true }));
    EXPECT_TRUE(damaged(damage, { 160, 110 }));
}

// A stale blur along the top and a change reaching under it: of the blur's strip only what
// lies round the change is drawn again, with the change.
TEST(FrameDamage, AStaleBlurStripIsDrawnAgainOnlyRoundAChangeUnderIt)
{
    Bounds change { { 0, 0 }, { 300, 300 } }, strip { { 0, 0 }, { 1000, 40 } };
    std::vector<render::BlurChange> blurs;
    auto damage = render::frame_damage({ stamp(1, change), stamp(5, strip, true) }, { stamp(2, change), stamp(5, strip, true) }, &blurs);
    EXPECT_EQ(damage, (std::vector<Bounds> { Bounds { { 0, 0 }, { 310, 300 } } }));
    EXPECT_EQ(blurs, (std::vector<render::BlurChange> { { render::BlurChange::Kind::Part, { Bounds { { 0, 0 }, { 310, 40 } } } } }));
}

TEST(FramePlan, StampsFollowContentNotIdentity)
{
    auto stamps = [](Hsla color, Bounds bounds = { { 10.5f, 10.5f }, { 20, 20 } }) {
        Scene scene;
        Quad q;
        q.bounds = bounds;
        q.background = color;
        scene.push(q);
        render::FramePlan plan;
        plan.build(scene, { 100, 100 });
        return plan.stamps;
    };
    auto red = stamps(rgb(0xff0000)), again = stamps(rgb(0xff0000)), blue = stamps(rgb(0x0000ff));
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0].digest, again[0].digest);
    EXPECT_NE(red[0].digest, blue[0].digest);
    // The antialiased edge reaches a pixel further; a square box on whole pixels has none.
    EXPECT_EQ(red[0].reach, (Bounds { { 9.5f, 9.5f }, { 22, 22 } }));
    EXPECT_EQ(stamps(rgb(0xff0000), { { 10, 10 }, { 20, 20 } })[0].reach, (Bounds { { 10, 10 }, { 20, 20 } }));
}

TEST(OutlineFringe, OnlyOutlineEdgesGetOnePushedOutward)
{
    // A square of two triangles: the shared diagonal gets no fringe.
    std::vector<Point> square { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 0 }, { 10, 10 }, { 0, 10 } };
    auto fringe = render::outline_fringe(square, nullptr);
    ASSERT_EQ(fringe.size(), 4u * 6);
    Point centre { 5, 5 };
    for (auto const& v : fringe) {
        if (v.coverage > 0) {
            EXPECT_EQ(v.normal, (Point { 0, 0 }));
            continue;
        }
        // Outward: away from the centre, mitred at the corners (both axes at once).
        EXPECT_GT((v.pos.x - centre.x) * v.normal.x + (v.pos.y - centre.y) * v.normal.y, 0);
        EXPECT_NEAR(std::abs(v.normal.x), 1, 1e-4);
        EXPECT_NEAR(std::abs(v.normal.y), 1, 1e-4);
    }
}

TEST(ShadowRing, LeavesOutWhereTheShadowCannotShow)
{
    // The plan asks for the hole only when the element's opaque background comes next.
    auto hole_of = [](Hsla background, Bounds box) {
        Scene scene;
        Shadow sh;
        sh.clip_bounds = { { 10, 10 }, { 60, 60 } };
        sh.bounds = sh.clip_bounds;
        sh.color = black();
        sh.blur_radius = 4;
        scene.push(sh);
        Quad q;
        q.bounds = box;
        q.background = background;
        scene.push(q);
        render::FramePlan plan;
        plan.build(scene, { 100, 100 });
        auto const& h = plan.shadows.at(0).hole;
        return Bounds { { h[0], h[1] }, { h[2], h[3] } };
    };
    // A square box hides all but its edge pixel.
    EXPECT_EQ(hole_of(rgb(0xffffff), { { 10, 10 }, { 60, 60 } }), (Bounds { { 11, 11 }, { 58, 58 } }));
    EXPECT_TRUE(hole_of(rgb(0xffffff, 0.5f), { { 10, 10 }, { 60, 60 } }).is_empty());
    EXPECT_TRUE(hole_of(rgb(0xffffff), { { 20, 10 }, { 60, 60 } }).is_empty());

    Shadow outer;
    outer.clip_bounds = { { 100, 100 }, { 100, 60 } };
    outer.bounds = outer.clip_bounds.translated({ 0, 4 });
    outer.blur_radius = 8;
    outer.corner_radii = Corners<float>::all(10);
    auto ring = render::shadow_ring(outer, true);
    // The reach: the box plus where it changes a pixel by half a level and a pixel, short of
    // three sigmas; the hole: the opaque caster less its corners and its edge pixel, as a tall
    // and a wide box crossed.
    EXPECT_EQ(ring.area, (Bounds { { 87.375f, 91.375f }, { 125.25f, 85.25f } }));
    // A fainter one reaches less far.
    outer.color = outer.color.opacity(0.1f);
    EXPECT_EQ(render::shadow_ring(outer, true).area, (Bounds { { 90.75f, 94.75f }, { 118.5f, 78.5f } }));
    outer.color.a = 1;
    EXPECT_EQ(ring.hole, (Bounds { { 111, 101 }, { 78, 58 } }));
    EXPECT_EQ(ring.across, (Bounds { { 101, 111 }, { 98, 38 } }));
    // Smoothed corners reach twice as far along the sides.
    ring = render::shadow_ring(outer, true, 1);
    EXPECT_EQ(ring.hole, (Bounds { { 121, 101 }, { 58, 58 } }));
    EXPECT_EQ(ring.across, (Bounds { { 101, 121 }, { 98, 18 } }));
    // With nothing opaque over it (a glow), the shadow keeps its middle.
    EXPECT_TRUE(render::shadow_ring(outer, false).hole.is_empty());

    Shadow inset = outer;
    inset.inset = true;
    inset.bounds = inset.clip_bounds.inset(5);
    ring = render::shadow_ring(inset, false);
    EXPECT_EQ(ring.area, inset.clip_bounds);
    // In by the spread, the blur's reach, the corner and a pixel; one box.
    EXPECT_EQ(ring.hole, (Bounds { { 128, 128 }, { 44, 4 } }));
    EXPECT_EQ(ring.across, ring.hole);
    // A blur deeper than the box leaves no hole.
    inset.blur_radius = 40;
    EXPECT_TRUE(render::shadow_ring(inset, false).hole.is_empty());
}

TEST(FramePlan, TransformsTurnSpritesAndPathsAndTheAreasTheyReach)
{
    auto raster = std::make_shared<RasterImage>();
    raster->id = RasterImage::next_id();
    raster->width = raster->height = 4;
    raster->pixels.assign(16, 255);
    Scene scene;
    // A tall thin sprite that starts off the right edge; a quarter turn about (110, 50) brings it on screen lying flat.
    MonochromeSprite s;
    s.bounds = { { 105, 0 }, { 10, 100 } };
    s.color = black();
    s.raster = raster;
    s.transform = Transform::rotate(std::numbers::pi_v<float> / 2).about({ 110, 50 });
    scene.push(s);
    // A path moved 30 px right and skewed.
    PathBuilder b;
    b.move_to({ 0, 0 });
    b.line_to({ 10, 0 });
    b.line_to({ 10, 10 });
    b.close();
    auto path = b.fill(black());
    path.transform = Transform::translate({ 30, 0 }).then_after(Transform::skew(0, std::numbers::pi_v<float> / 4));
    scene.push(path);

    render::FramePlan plan;
    plan.build(scene, { 100, 100 });
    ASSERT_EQ(plan.sprites.size(), 1u);
    auto const& sprite = plan.sprites[0];
    // The instance keeps its own box and carries the transform for the shader.
    EXPECT_FLOAT_EQ(sprite.bounds[0], 105);
    EXPECT_NEAR(sprite.row0[0], 0, 1e-6);
    EXPECT_FLOAT_EQ(sprite.row0[1], -1);
    EXPECT_FLOAT_EQ(sprite.row1[0], 1);
    // What it reaches is the turned box: 60..160 wide, 45..55 high, grown by a pixel for antialiasing.
    ASSERT_EQ(plan.stamps.size(), 2u);
    EXPECT_NEAR(plan.stamps[0].reach.left(), 59, 1e-3);
    EXPECT_NEAR(plan.stamps[0].reach.top(), 44, 1e-3);
    EXPECT_NEAR(plan.stamps[0].reach.bottom(), 56, 1e-3);
    // The path's triangle is mapped: (10, 0) goes to (40, 10) and (10, 10) to (40, 20).
    ASSERT_GE(plan.path_vertices.size(), 3u);
    std::vector<Point> corners;
    for (size_t i = 0; i < 3; ++i)
        corners.push_back({ std::round(plan.path_vertices[i].pos[0] * 1000) / 1000, std::round(plan.path_vertices[i].pos[1] * 1000) / 1000 });
    for (Point expected : { Point { 30, 0 }, Point { 40, 10 }, Point { 40, 20 } })
        EXPECT_NE(std::find(corners.begin(), corners.end(), expected), corners.end()) << expected.x << ", " << expected.y;
    EXPECT_NEAR(plan.stamps[1].reach.left(), 29, 1e-3);
    EXPECT_NEAR(plan.stamps[1].reach.bottom(), 21, 1e-3);
}

// Marks of a dial turned about a centre far off the window: a mark turned off the window is
// left out of the plan, one turned onto it keeps where its turned vertices reach, so an area
// drawn alone can leave it out too.
TEST(FramePlan, AMeshTurnedOffTheWindowIsLeftOutAndOneOnItKeepsItsTurnedReach)
{
    auto mark = MeshData::create({ { 1000, -2 }, { 1020, -2 }, { 1020, 2 }, { 1000, 2 } }, std::vector<Hsla>(4, white()), { 0, 1, 2, 0, 2, 3 });
    auto at_centre = [](float angle) { return Transform::translate({ -950, 50 }).then_after(Transform::rotate(angle)); };
    Scene scene;
    for (float angle : { 0.0f, std::numbers::pi_v<float> })
        scene.push(MeshPrimitive { {}, mark, at_centre(angle), 1 });
    render::FramePlan plan;
    plan.build(scene, { 100, 100 });
    ASSERT_EQ(plan.meshes.size(), 1u);
    ASSERT_EQ(plan.stamps.size(), 1u);
    // The unturned mark lies from x 50 to 70 about y 50, grown by a pixel for antialiasing.
    auto reach = plan.mesh_reach[0];
    EXPECT_NEAR(reach.left(), 49, 1e-3);
    EXPECT_NEAR(reach.right(), 71, 1e-3);
    EXPECT_NEAR(reach.top(), 47, 1e-3);
    EXPECT_NEAR(reach.bottom(), 53, 1e-3);
    EXPECT_EQ(plan.stamps[0].reach, reach);
}

namespace {

// A band between two radii round the origin, as a dial's face is made: one quad a segment.
std::shared_ptr<MeshData const> arc_band(float inner, float outer, float start, float end, int segments)
{
    std::vector<Point> points;
    std::vector<std::uint32_t> indices;
    for (int i = 0; i < segments; ++i) {
        float t0 = start + (end - start) * float(i) / float(segments), t1 = start + (end - start) * float(i + 1) / float(segments);
        auto base = std::uint32_t(points.size());
        for (auto [r, t] : { std::pair { inner, t0 }, { inner, t1 }, { outer, t1 }, { outer, t0 } })
            points.push_back({ r * std::cos(t), r * std::sin(t) });
        for (std::uint32_t k : { 0u, 1u, 2u, 0u, 2u, 3u })
            indices.push_back(base + k);
    }
    return MeshData::create(points, std::vector<Hsla>(points.size(), white()), indices);
}

}

// A dial's arc turned about a far centre: its runs follow its triangles in order, each small,
// and each run's piece holds the run's triangles where the transform puts them, while the
// pieces together cover a fraction of the turned box.
TEST(MeshRuns, AnArcTurnedAboutAFarCentreChangesOnlyWhereItsRunsLie)
{
    auto arc = arc_band(1000, 1180, -0.6f, 0.6f, 120);
    auto runs = render::mesh_runs(*arc);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_LE(runs.size(), 32u);
    std::uint32_t next = 0;
    for (auto const& run : runs) {
        EXPECT_EQ(run.first, next);
        EXPECT_GT(run.end, run.first);
        next = run.end;
    }
    EXPECT_EQ(next, arc->indices().size());

    ContentMask mask { { { 0, 0 }, { 800, 600 } } };
    for (float angle : { 0.f, 0.3f, -0.45f }) {
        auto t = Transform::translate({ -800, 300 }).then_after(Transform::rotate(angle));
        auto pieces = render::mesh_pieces(*arc, runs, t, mask, 1);
        ASSERT_EQ(pieces.size(), runs.size());
        for (size_t r = 0; r < runs.size(); ++r) {
            for (auto i = runs[r].first; i < runs[r].end; ++i) {
                Point p = t.apply(arc->vertices()[arc->indices()[i]]);
                EXPECT_TRUE(!mask.bounds.contains(p) || pieces[r].contains(p)) << angle << " run " << r << " " << p.x << "," << p.y;
            }
        }
        render::FramePlan plan;
        Scene scene;
        scene.push(MeshPrimitive { mask, arc, t, 1 });
        plan.build(scene, { 800, 600 });
        ASSERT_EQ(plan.stamps.size(), 1u);
        // Of the box round the arc, the pieces take less than three quarters.
        auto box = plan.stamps[0].reach;
        int in_pieces = 0, all = 0;
        for (float y = box.top(); y < box.bottom(); y += 4)
            for (float x = box.left(); x < box.right(); x += 4, ++all)
                in_pieces += std::any_of(pieces.begin(), pieces.end(), [&](Bounds b) { return b.contains({ x, y }); });
        EXPECT_LT(in_pieces, all * 3 / 4) << angle;
        EXPECT_FALSE(plan.stamps[0].pieces.empty());
    }

    // A mesh that one small box holds keeps that box alone.
    auto square = MeshData::create({ { 0, 0 }, { 40, 0 }, { 40, 40 }, { 0, 40 } }, std::vector<Hsla>(4, white()), { 0, 1, 2, 0, 2, 3 });
    auto one = render::mesh_runs(*square);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_TRUE(render::mesh_pieces(*square, one, Transform::rotate(0.5f), {}, 1).empty());
}

// A floor's grid of small marks, column by column, and a meadow's thousands of blades: drawn
// by cells of at most 128 px a side, at most 256, that split the runs in order, while what a
// change damages is still each run's box round its cells.
TEST(MeshRuns, CellsSplitTheRunsInOrderAndTheirBoxesMakeTheRunsPieces)
{
    auto marks = [](int columns, int rows, float step) {
        std::vector<Point> points;
        std::vector<std::uint32_t> indices;
        for (int x = 0; x < columns; ++x) {
            for (int y = 0; y < rows; ++y) {
                auto base = std::uint32_t(points.size());
                float px = 24 + step * float(x), py = 24 + step * float(y);
                for (Point p : { Point { px - 3, py }, Point { px + 3, py }, Point { px + 3, py + 1 }, Point { px - 3, py + 1 } })
                    points.push_back(p);
                for (std::uint32_t k : { 0u, 1u, 2u, 0u, 2u, 3u })
                    indices.push_back(base + k);
            }
        }
        return MeshData::create(points, std::vector<Hsla>(points.size(), white()), indices);
    };
    struct Case {
        std::shared_ptr<MeshData const> mesh;
        size_t least;
        bool halved;
    };
    for (auto const& [mesh, least, halved] : { Case { marks(28, 20, 48), 33, false }, Case { marks(200, 100, 6), 129, true } }) {
        auto cells = render::mesh_cells(*mesh);
        EXPECT_EQ(cells.runs, render::mesh_runs(*mesh));
        ASSERT_EQ(cells.ends.size(), cells.runs.size());
        EXPECT_GE(cells.cells.size(), least);
        EXPECT_LE(cells.cells.size(), 256u);
        for (size_t r = 0, c = 0; r < cells.runs.size(); ++r) {
            EXPECT_EQ(cells.cells[c].first, cells.runs[r].first) << r;
            for (; c < cells.ends[r]; ++c) {
                EXPECT_TRUE(c + 1 == cells.ends[r] || cells.cells[c].end == cells.cells[c + 1].first) << c;
                EXPECT_TRUE(cells.runs[r].box.contains(cells.cells[c].box.origin)) << c;
                if (!halved) {
                    EXPECT_LE(std::max(cells.cells[c].box.size.width, cells.cells[c].box.size.height), 128.f) << c;
                }
            }
            EXPECT_EQ(cells.cells[c - 1].end, cells.runs[r].end) << r;
        }

        // Moved, the mesh damages its runs' boxes, each round its cells.
        ContentMask mask { { { 0, 0 }, { 1400, 1000 } } };
        Scene scene;
        scene.push(MeshPrimitive { mask, mesh, Transform::translate({ 10, 5 }), 1 });
        render::FramePlan plan;
        plan.build(scene, { 1400, 1000 });
        // The plan grows them by two device pixels, as far as a fringe's mitre reaches.
        auto pieces = render::mesh_pieces(*mesh, cells.runs, Transform::translate({ 10, 5 }), mask, 2);
        ASSERT_EQ(plan.stamps[0].pieces.size(), pieces.size());
        for (size_t r = 0; r < pieces.size(); ++r)
            EXPECT_EQ(plan.stamps[0].pieces[r], pieces[r]) << r;
        ASSERT_EQ(plan.mesh_pieces[0].size(), cells.cells.size());
    }
}

// The pieces of a turning arc, many and each overlapping the next: joined, they follow the arc
// in a few areas, each piece whole in one, not one box round it all.
TEST(MergeAreas, ManyPiecesAlongAnArcStayAlongIt)
{
    std::vector<Bounds> pieces;
    for (int i = 0; i < 200; ++i) {
        float t = -0.7f + 1.4f * float(i) / 199;
        float x = -800 + 1100 * std::cos(t), y = 300 + 1100 * std::sin(t);
        pieces.push_back({ { x - 60, y - 60 }, { 120, 120 } });
    }
    Bounds all = pieces[0];
    float hull_area = 0;
    for (auto const& p : pieces) {
        float l = std::min(all.left(), p.left()), t = std::min(all.top(), p.top());
        all = { { l, t }, { std::max(all.right(), p.right()) - l, std::max(all.bottom(), p.bottom()) - t } };
    }
    hull_area = all.size.width * all.size.height;
    auto merged = pieces;
    render::merge_areas(merged);
    EXPECT_LE(merged.size(), 6u);
    float area = 0;
    for (auto const& m : merged)
        area += m.size.width * m.size.height;
    EXPECT_LT(area, 0.75f * hull_area);
    for (auto const& p : pieces)
        EXPECT_TRUE(std::any_of(merged.begin(), merged.end(), [&](Bounds const& m) {
            return m.left() <= p.left() && m.top() <= p.top() && m.right() >= p.right() && m.bottom() >= p.bottom();
        })) << p.left() << "," << p.top();
}

// A plan kept from frame to frame reuses the paths it outlined before; whatever differs in a
// path (fill, a point, the mask, the transform) must give what a fresh plan gives.
TEST(FramePlan, PathsKeptFromTheLastFrameDrawAsAFreshPlanDraws)
{
    auto triangle = [](Point tip, Hsla fill, Bounds mask, Transform transform) {
        PathBuilder b;
        b.move_to({ 0, 0 });
        b.line_to(tip);
        b.line_to({ 10, 10 });
        b.close();
        auto path = b.fill(fill);
        path.mask.bounds = mask;
        path.transform = transform;
        return path;
    };
    Bounds all { { 0, 0 }, { 100, 100 } }, half { { 0, 0 }, { 5, 100 } };
    struct Case {
        char const* name;
        PathPrimitive path;
    } cases[] = {
        { "unchanged", triangle({ 10, 0 }, black(), all, {}) },
        { "fill", triangle({ 10, 0 }, rgb(0xff0000), all, {}) },
        { "a point", triangle({ 12, 0 }, black(), all, {}) },
        { "mask", triangle({ 10, 0 }, black(), half, {}) },
        { "transform", triangle({ 10, 0 }, black(), all, Transform::translate({ 3, 4 })) },
    };
    auto vertices = [](render::FramePlan const& plan) {
        std::vector<float> out;
        for (auto const& v : plan.path_vertices) {
            auto const* f = reinterpret_cast<float const*>(&v);
            out.insert(out.end(), f, f + sizeof v / sizeof(float));
        }
        return out;
    };
    render::FramePlan kept;
    for (auto const& c : cases) {
        // The first path as it was, then the changed one, and the changed one once more.
        Scene first, changed;
        first.push(cases[0].path);
        changed.push(c.path);
        changed.push(c.path);
        kept.build(first, { 100, 100 });
        kept.build(changed, { 100, 100 });
        render::FramePlan fresh;
        fresh.build(changed, { 100, 100 });
        EXPECT_EQ(vertices(kept), vertices(fresh)) << c.name;
        ASSERT_EQ(kept.stamps.size(), 2u) << c.name;
        EXPECT_EQ(kept.stamps[0].digest, fresh.stamps[0].digest) << c.name;
        kept.build(first, { 100, 100 });
        bool same = c.name == std::string_view("unchanged");
        EXPECT_EQ(kept.stamps[0].digest == fresh.stamps[0].digest, same) << c.name;
    }
}
