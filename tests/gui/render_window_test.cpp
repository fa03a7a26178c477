// Small scenes drawn by the real renderer in a hidden window, checked by sampled pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <memory>
#include <vector>

#include "gui/gui.h"
#include "gui/raster.h"
#include "gui/renderer/gl_renderer.h"
#include "gui/support/render_scene.h"

using namespace gui;

namespace {

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!offscreen.ok())
            GTEST_SKIP() << "no display: " << offscreen.error();
    }
    gui::test::Offscreen offscreen;
};

int channel(CapturedImage const& image, int x, int y, int c) { return image.pixel(x, y)[size_t(c)]; }

using gui::test::quad;

// The boxes in order, each as it is or with its colour as a two-stop gradient, which only the
// full shader draws.
Scene boxes_scene(std::vector<Quad> const& boxes, bool through_gradient)
{
    Scene scene;
    for (auto box : boxes) {
        if (through_gradient)
            box.background = linear_gradient(30, { box.background.solid, 0 }, { box.background.solid, 1 }, ColorSpace::Srgb);
        scene.push(box);
    }
    return scene;
}

// The largest difference of any colour channel between two images of one size.
int worst_difference(CapturedImage const& a, CapturedImage const& b)
{
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(channel(a, x, y, c) - channel(b, x, y, c)));
    return worst;
}

// `after` drawn over `before` by a renderer of its own (a context must be current): the areas
// it drew, and how far the frame lies from `after` drawn whole.
struct Redrawn {
    std::vector<render::PixelArea> areas;
    int worst { 0 };
};
Redrawn redrawn_over(Scene const& before, Scene const& after, Size size)
{
    auto renderer = render::GlRenderer::create();
    EXPECT_TRUE(renderer.is_ok()) << renderer.error();
    if (!renderer)
        return { {}, 255 };
    render::RenderTarget kept, fresh;
    (*renderer)->draw(before, kept, size, 1, white());
    (*renderer)->draw(after, kept, size, 1, white());
    Redrawn out { (*renderer)->last_stats().areas };
    auto image = kept.read_pixels();
    (*renderer)->draw(after, fresh, size, 1, white());
    out.worst = worst_difference(image, fresh.read_pixels());
    return out;
}

}

TEST_F(Render, RoundedCornersCoverOnlyTheRoundedShape)
{
    Scene scene;
    scene.push(quad({ { 20, 20 }, { 160, 160 } }, rgb(0xff0000), 40));
    auto image = offscreen.render(scene, "rounded");
    ASSERT_EQ(image.width, 200);
    // Centre and the middle of an edge are filled; the box corner, outside the arc, is not.
    EXPECT_EQ(channel(image, 100, 100, 0), 255);
    EXPECT_EQ(channel(image, 100, 100, 1), 0);
    EXPECT_EQ(channel(image, 21, 100, 1), 0);
    EXPECT_EQ(channel(image, 22, 22, 1), 255);
    // On the 45° line through the arc centre (60, 60) the edge sits at 60 − 40/√2 ≈ 31.7.
    EXPECT_GT(channel(image, 29, 29, 1), 200);
    EXPECT_LT(channel(image, 34, 34, 1), 50);
}

TEST_F(Render, ShadowFallsOffAwayFromTheBox)
{
    Scene scene;
    Shadow s;
    s.bounds = { { 60, 60 }, { 80, 80 } };
    s.color = black();
    s.blur_radius = 20;
    scene.push(s);
    auto image = offscreen.render(scene, "shadow");
    // Dark inside, half-way at the edge, fading out further away; white far off.
    int inside = channel(image, 100, 100, 0), edge = channel(image, 60, 100, 0), near = channel(image, 50, 100, 0), far = channel(image, 30, 100, 0);
    EXPECT_LT(inside, 10);
    EXPECT_NEAR(edge, 128, 20);
    EXPECT_GT(near, edge);
    EXPECT_GT(far, near);
    EXPECT_GT(far, 245);
    EXPECT_EQ(channel(image, 5, 5, 0), 255);
}

TEST_F(Render, InsetShadowDarkensInsideTheEdgeOnly)
{
    Scene scene;
    scene.push(quad({ { 40, 40 }, { 120, 120 } }, rgb(0xffffff), 0));
    Shadow s;
    s.inset = true;
    s.clip_bounds = { { 40, 40 }, { 120, 120 } };
    // Offset 0, spread 10: the hole is the box shrunk by 10.
    s.bounds = s.clip_bounds.inset(10);
    s.color = black();
    s.blur_radius = 0;
    scene.push(s);
    auto image = offscreen.render(scene, "inset", rgb(0x808080));
    EXPECT_LT(channel(image, 45, 100, 0), 10);   // in the 10 px band
    EXPECT_EQ(channel(image, 100, 100, 0), 255); // the hole
    EXPECT_EQ(channel(image, 30, 100, 0), 128);  // outside the box: untouched
}

TEST_F(Render, GradientMidpointInOklabIsDarkerThanInSrgb)
{
    Scene scene;
    Quad a = quad({ { 0, 0 }, { 200, 100 } }, white());
    a.background = linear_gradient(90, { black(), 0 }, { white(), 1 }, ColorSpace::Srgb);
    Quad b = a;
    b.bounds.origin.y = 100;
    b.background.color_space = ColorSpace::Oklab;
    scene.push(a);
    scene.push(b);
    auto image = offscreen.render(scene, "gradient");
    EXPECT_NEAR(channel(image, 100, 50, 0), 128, 3);
    EXPECT_NEAR(channel(image, 100, 150, 0), 99, 3);
    // 90° runs left to right.
    EXPECT_LT(channel(image, 5, 50, 0), 10);
    EXPECT_GT(channel(image, 195, 50, 0), 245);
}

// Solid boxes without a border have a shader of their own; they look as the full one draws
// them (a gradient of one colour takes the full one), rounded, smoothed, see-through or clipped.
TEST_F(Render, PlainBoxesLookAsTheFullShaderDrawsThem)
{
    std::vector<Quad> boxes {
        quad({ { 10, 10 }, { 80, 60 } }, rgb(0x3366cc), 0),
        quad({ { 100.5f, 10.25f }, { 70.5f, 60 } }, rgb(0xcc6633, 0.6f), 14),
        quad({ { 20, 90 }, { 150, 90 } }, rgb(0x22aa44, 0.8f), 30),
    };
    boxes[2].corner_smoothing = 0.6f;
    boxes[1].mask.bounds = { { 0, 0 }, { 140, 200 } };
    auto plain = offscreen.render(boxes_scene(boxes, false), "plain-boxes");
    auto full = offscreen.render(boxes_scene(boxes, true), "plain-boxes-full");
    ASSERT_EQ(plain.width, full.width);
    EXPECT_LE(worst_difference(plain, full), 1);
    EXPECT_EQ(channel(plain, 50, 40, 2), 0xcc);
}

// The middles of big solid boxes come from a shader without edges, their rims from one without
// gradients: translucent, smoothed, bordered and clipped boxes off the pixel grid, a long low
// bar, and a bordered box with nothing inside (drawn as its rim alone) look as the full shader
// draws them whole.
TEST(RenderBig, BoxesCutIntoRimAndMiddleLookAsDrawnWhole)
{
    gui::test::Offscreen big({ 420, 320 });
    if (!big.ok())
        GTEST_SKIP() << "no display: " << big.error();
    std::vector<Quad> boxes {
        quad({ { 0, 0 }, { 420, 320 } }, rgb(0xf6f1ea), 0),
        quad({ { 10.5f, 10.25f }, { 300.5f, 220 } }, rgb(0x22aa44, 0.8f), 24.78f),
        quad({ { 100.25f, 60.5f }, { 300, 240 } }, rgb(0xfffdfa, 0.9f), 14),
        quad({ { 4, 250 }, { 410.5f, 30 } }, rgb(0x3366cc), 0),
        quad({ { 30.5f, 40 }, { 200, 36 } }, rgb(0x000000, 0), 8),
    };
    boxes[1].corner_smoothing = 1;
    boxes[2].corner_smoothing = 0.6f;
    boxes[2].border_widths = Edges<float>::all(1);
    boxes[2].border_color = rgb(0x8a7f70);
    boxes[2].mask.bounds = { { 0, 0 }, { 380, 280 } };
    boxes[3].border_widths = { 0, 0, 1, 0 };
    boxes[3].border_color = rgb(0x101010);
    boxes[4].border_widths = Edges<float>::all(1.5f);
    boxes[4].border_color = rgb(0xaa2255, 0.9f);
    auto cut = big.render(boxes_scene(boxes, false), "cut-boxes");
    auto whole = big.render(boxes_scene(boxes, true), "cut-boxes-whole");
    ASSERT_EQ(cut.width, whole.width);
    EXPECT_LE(worst_difference(cut, whole), 1);
}

TEST_F(Render, BorderIsDrawnInsideTheBox)
{
    Scene scene;
    Quad q = quad({ { 50, 50 }, { 100, 100 } }, rgb(0x0000ff));
    q.border_color = rgb(0xff0000);
    q.border_widths = { 4, 4, 4, 10 };
    scene.push(q);
    auto image = offscreen.render(scene, "border");
    EXPECT_EQ(image.pixel(52, 100), (std::array<std::uint8_t, 4> { 255, 0, 0, 255 }));
    EXPECT_EQ(image.pixel(58, 100), (std::array<std::uint8_t, 4> { 255, 0, 0, 255 })); // the wider left border
    EXPECT_EQ(image.pixel(100, 100), (std::array<std::uint8_t, 4> { 0, 0, 255, 255 }));
    EXPECT_EQ(image.pixel(147, 100), (std::array<std::uint8_t, 4> { 255, 0, 0, 255 }));
    EXPECT_EQ(image.pixel(155, 100), (std::array<std::uint8_t, 4> { 255, 255, 255, 255 }));
}

TEST_F(Render, MeshVertexColoursUnderTransformAndOpacity)
{
    auto mesh = MeshData::create({ { 0, 0 }, { 100, 0 }, { 100, 100 }, { 0, 100 } },
        { rgb(0xff0000), rgb(0xff0000), rgb(0x0000ff), rgb(0x0000ff) }, { 0, 1, 2, 0, 2, 3 });
    Scene scene;
    MeshPrimitive m;
    m.mesh = mesh;
    m.transform = Transform::translate({ 50, 50 });
    m.opacity = 1;
    scene.push(m);
    MeshPrimitive faded = m;
    faded.transform = Transform::translate({ 0, 0 });
    faded.opacity = 0.5f;
    faded.mask.bounds = { { 0, 0 }, { 40, 40 } };
    scene.push(faded);
    auto image = offscreen.render(scene, "mesh");
    auto top = image.pixel(100, 52), bottom = image.pixel(100, 148), middle = image.pixel(100, 100);
    EXPECT_GT(top[0], 240);
    EXPECT_LT(top[2], 15);
    EXPECT_GT(bottom[2], 240);
    EXPECT_LT(bottom[0], 15);
    EXPECT_NEAR(middle[0], 128, 4);
    EXPECT_NEAR(middle[2], 128, 4);
    // The faded copy is clipped to its mask, at half strength over white: 0.8 red + 0.2 blue at y 20.
    EXPECT_NEAR(image.pixel(20, 20)[0], 229, 3);
    EXPECT_NEAR(image.pixel(20, 20)[1], 128, 3);
    EXPECT_NEAR(image.pixel(20, 20)[2], 153, 3);
    EXPECT_EQ(image.pixel(45, 45), (std::array<std::uint8_t, 4> { 255, 255, 255, 255 }));
}

// Thin strokes side by side in one mesh, as a floor's grid is made: each has its soft edge
// rows, and nothing shows between them (a fringe corner joined to another stroke's would).
TEST_F(Render, ThinStrokesInOneMeshEachGetTheirOwnSoftEdge)
{
    std::vector<Point> points;
    std::vector<std::uint32_t> indices;
    std::vector<Point> centres;
    for (float y = 20; y < 180; y += 40)
        for (float x = 20; x < 180; x += 40) {
            centres.push_back({ x, y });
            auto base = std::uint32_t(points.size());
            for (Point p : { Point { x - 6, y - 0.375f }, Point { x + 6, y - 0.375f }, Point { x + 6, y + 0.375f }, Point { x - 6, y + 0.375f } })
                points.push_back(p);
            for (std::uint32_t k : { 0u, 1u, 2u, 0u, 2u, 3u })
                indices.push_back(base + k);
        }
    Scene scene;
    scene.push(MeshPrimitive { {}, MeshData::create(points, std::vector<Hsla>(points.size(), rgb(0x000000)), indices), Transform::identity(), 1 });
    auto image = offscreen.render(scene, "strokes");
    for (auto c : centres) {
        int x = int(c.x), y = int(c.y);
        for (int row : { y - 1, y }) {
            EXPECT_GT(channel(image, x, row, 0), 20) << x << "," << row;
            EXPECT_LT(channel(image, x, row, 0), 235) << x << "," << row;
        }
        for (auto [px, py] : { std::pair { x, y - 3 }, { x, y + 2 }, { x - 9, y }, { x + 8, y }, { x + 20, y + 20 } })
            EXPECT_EQ(image.pixel(px, py), (std::array<std::uint8_t, 4> { 255, 255, 255, 255 })) << px << "," << py;
    }
}

// Rectangles of many widths and turns, made soft in the shader, against the same ones with an
// outline fringe: every pixel within a few levels and as much ink in all, at scale 1 and 2
// and under a turned transform.
TEST_F(Render, SoftRectanglesLookAsOutlinedOnes)
{
    std::vector<Point> points;
    std::vector<std::uint32_t> indices;
    int n = 0;
    // Those of no width show nothing either way.
    for (float width : { 0.6f, 1.1f, 3.f, 0.f })
        for (float angle : { 0.f, 0.3f, 1.1f, 2.4f }) {
            Point centre { 30 + 45 * float(n % 4), 30 + 45 * float(n / 4) };
            Point along { 12 * std::cos(angle), 12 * std::sin(angle) }, across { -width / 2 * std::sin(angle), width / 2 * std::cos(angle) };
            auto base = std::uint32_t(points.size());
            for (Point p : { centre - along + across, centre + along + across, centre + along - across, centre - along - across })
                points.push_back(p);
            for (std::uint32_t k : { 0u, 1u, 2u, 0u, 2u, 3u })
                indices.push_back(base + k);
            ++n;
        }
    std::vector<Hsla> colours(points.size(), rgb(0x204080).opacity(0.9f));
    auto outlined = MeshData::create(points, colours, indices);
    auto soft = MeshData::create(points, colours, indices, MeshEdges::SoftRects);
    (void)offscreen.render(Scene {}, "soft-context");
    auto renderer = render::GlRenderer::create();
    ASSERT_TRUE(renderer.is_ok()) << renderer.error();
    auto ink = [](CapturedImage const& image) {
        double sum = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                sum += 255 - image.pixel(x, y)[0];
        return sum;
    };
    for (auto transform : { Transform::identity(), Transform::translate({ 100, -40 }).then_after(Transform::rotate(0.7f)) })
        for (float scale : { 1.f, 2.f }) {
            auto drawn = [&](std::shared_ptr<MeshData const> const& mesh) {
                Scene scene;
                scene.push(MeshPrimitive { {}, mesh, transform, 1 });
                render::RenderTarget target;
                (*renderer)->draw(scene, target, { 200, 200 }, scale, white());
                return target.read_pixels();
            };
            auto a = drawn(outlined), b = drawn(soft);
            EXPECT_LE(worst_difference(a, b), 8) << scale;
            EXPECT_GT(ink(a), 1000) << scale;
            EXPECT_NEAR(ink(b) / ink(a), 1, 0.01) << scale;
        }
}

TEST_F(Render, ContentMaskClipsEveryKind)
{
    Scene scene;
    ContentMask mask { { { 0, 0 }, { 100, 200 } } };
    Quad q = quad({ { 50, 10 }, { 100, 40 } }, rgb(0x00ff00));
    q.mask = mask;
    scene.push(q);
    PathBuilder p;
    p.move_to({ 50, 60 });
    p.line_to({ 150, 60 });
    p.line_to({ 150, 100 });
    p.line_to({ 50, 100 });
    p.close();
    auto path = p.fill(rgb(0x00ff00));
    path.mask = mask;
    scene.push(path);
    Shadow s;
    s.bounds = { { 50, 120 }, { 100, 40 } };
    s.color = rgb(0x00ff00);
    s.mask = mask;
    scene.push(s);
    auto image = offscreen.render(scene, "clip");
    for (int y : { 25, 80, 140 }) {
        EXPECT_EQ(image.pixel(90, y)[0], 0) << y;
        EXPECT_EQ(image.pixel(110, y)[0], 255) << y;
    }
}

TEST_F(Render, SpritesTintAlphaAndShowColour)
{
    auto alpha = std::make_shared<RasterImage>();
    alpha->id = RasterImage::next_id();
    alpha->width = alpha->height = 10;
    alpha->pixels.assign(100, 255);
    for (int i = 0; i < 10; ++i)
        alpha->pixels[size_t(i)] = 0; // the top row is clear
    auto color = std::make_shared<RasterImage>();
    color->id = RasterImage::next_id();
    color->format = RasterImage::Format::Rgba8Premultiplied;
    color->width = color->height = 2;
    color->pixels = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0 };

    Scene scene;
    MonochromeSprite mono;
    mono.bounds = { { 10, 10 }, { 100, 100 } };
    mono.color = rgb(0x0000ff);
    mono.raster = alpha;
    scene.push(mono);
    PolychromeSprite poly;
    poly.bounds = { { 120, 120 }, { 40, 40 } };
    poly.raster = color;
    scene.push(poly);
    auto image = offscreen.render(scene, "sprites");
    EXPECT_EQ(image.pixel(60, 60), (std::array<std::uint8_t, 4> { 0, 0, 255, 255 }));
    EXPECT_EQ(image.pixel(60, 12)[0], 255); // clear row shows the white ground
    EXPECT_GT(image.pixel(125, 125)[0], 200); // top-left texel red
    EXPECT_LT(image.pixel(125, 125)[1], 60);
    EXPECT_GT(image.pixel(155, 155)[0], 200); // transparent texel: white ground
    EXPECT_GT(image.pixel(155, 155)[1], 200);
}

TEST_F(Render, BackdropBlurSoftensWhatIsBehindInsideItsShape)
{
    Scene scene;
    // Hard black and white stripes, 10 px wide.
    for (int x = 0; x < 200; x += 20)
        scene.push(quad({ { float(x), 0 }, { 10, 200 } }, black()));
    BackdropBlur blur;
    blur.bounds = { { 50, 50 }, { 100, 100 } };
    blur.radius = 20;
    blur.corner_radii = Corners<float>::all(20);
    scene.push(blur);
    auto image = offscreen.render(scene, "backdrop");
    // Inside: grey near the mean; outside and in the cut corner: the stripes as they were.
    int inside = image.pixel(100, 100)[0];
    EXPECT_GT(inside, 80);
    EXPECT_LT(inside, 180);
    EXPECT_EQ(image.pixel(5, 100)[0], 0);
    EXPECT_EQ(image.pixel(15, 100)[0], 255);
    EXPECT_EQ(image.pixel(51, 51)[0], image.pixel(51, 30)[0]);
}

TEST_F(Render, BackdropBlurFadesBetweenItsMaskFractionsAndByItsOpacity)
{
    Scene scene;
    for (int x = 0; x < 200; x += 20)
        scene.push(quad({ { float(x), 0 }, { 10, 200 } }, black()));
    // Left: whole at the top, gone at the bottom. Right: no fade, half opacity.
    BackdropBlur fading;
    fading.bounds = { { 0, 0 }, { 100, 200 } };
    fading.radius = 20;
    fading.mask_full = 0;
    fading.mask_clear = 1;
    scene.push(fading);
    BackdropBlur faint;
    faint.bounds = { { 100, 0 }, { 100, 200 } };
    faint.radius = 20;
    faint.opacity = 0.5f;
    scene.push(faint);
    auto image = offscreen.render(scene, "backdrop-mask");
    // A black stripe blurs to the mean grey near the top, stays black near the bottom, and is half way between.
    int top = image.pixel(45, 4)[0], middle = image.pixel(45, 100)[0], bottom = image.pixel(45, 196)[0];
    EXPECT_NEAR(top, 125, 20);
    EXPECT_NEAR(middle, 64, 16);
    EXPECT_LT(bottom, 12);
    // Half the blur over black and over white, the same all the way down.
    for (int y : { 4, 100, 196 }) {
        EXPECT_NEAR(image.pixel(145, y)[0], 64, 16) << y;
        EXPECT_NEAR(image.pixel(155, y)[0], 191, 16) << y;
    }
}

// A fade, one colour from a fifth to whole opacity, mixes in Oklab as in sRGB: each row is
// the colour over white at the row's opacity.
TEST_F(Render, AFadeOfOneColourInOklabIsThatColourAtTheRowsOpacity)
{
    Scene scene;
    Hsla colour = rgb(0x2E69B2);
    scene.push(quad({ { 0, 0 }, { 200, 200 } }, linear_gradient(180, { colour.opacity(0.2f), 0 }, { colour, 1 }, ColorSpace::Oklab)));
    auto image = offscreen.render(scene, "oklab-fade");
    Rgba c = to_rgba(colour);
    int worst = 0;
    for (int y = 0; y < 200; y += 7) {
        float alpha = 0.2f + 0.8f * (float(y) + 0.5f) / 200;
        float expected[3] = { c.r, c.g, c.b };
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(channel(image, 100, y, k) - int(std::lround(255 * (expected[k] * alpha + 1 - alpha)))));
    }
    EXPECT_LE(worst, 1);
}

// Black and white stripes under a narrow blur, against the Gaussian reckoned here: across
// each row the stripes' columns weighed to three sigma, a read past the blur's edge taking
// the edge's column; down the columns nothing changes.
TEST_F(Render, BackdropBlurIsTheGaussianOfWhatIsBehindItClampedAtItsEdges)
{
    Scene scene;
    auto black_at = [](int x) { return x % 14 < 5; };
    for (int x = 0; x < 200; ++x)
        if (black_at(x))
            scene.push(quad({ { float(x), 0 }, { 1, 200 } }, black()));
    BackdropBlur blur;
    blur.bounds = { { 40, 40 }, { 120, 120 } };
    blur.radius = 4;
    scene.push(blur);
    auto image = offscreen.render(scene, "backdrop-gaussian");
    float sigma = blur.radius / 2;
    int radius = int(std::ceil(3 * sigma));
    std::vector<double> weights(size_t(radius) + 1);
    double total = 0;
    for (int i = 0; i <= radius; ++i) {
        weights[size_t(i)] = std::exp(-double(i * i) / (2 * sigma * sigma));
        total += i == 0 ? weights[size_t(i)] : 2 * weights[size_t(i)];
    }
    int worst = 0;
    for (int x = 40; x < 160; ++x) {
        double value = 0;
        for (int i = -radius; i <= radius; ++i)
            value += (black_at(std::clamp(x + i, 40, 159)) ? 0 : 255) * weights[size_t(std::abs(i))] / total;
        for (int y : { 40, 75, 100, 159 })
            worst = std::max(worst, std::abs(image.pixel(x, y)[0] - int(std::lround(value))));
    }
    EXPECT_LE(worst, 1);
}

// What a blur reads is the frame right way up at each resolution it is made at: over a frame
// black above and white below, the blur is black near its top and white near its bottom.
TEST_F(Render, BackdropBlurReadsTheFrameRightWayUpAtEachResolution)
{
    // Kernels made at full, half and quarter resolution.
    for (float radius : { 4.f, 12.f, 40.f }) {
        Scene scene;
        scene.push(quad({ { 0, 0 }, { 200, 100 } }, black()));
        BackdropBlur blur;
        blur.bounds = { { 10, 10 }, { 180, 180 } };
        blur.radius = radius;
        scene.push(blur);
        auto image = offscreen.render(scene, "backdrop-upright");
        for (int x : { 15, 100, 185 }) {
            EXPECT_LT(image.pixel(x, 14)[0], 16) << radius << " at " << x;
            EXPECT_GT(image.pixel(x, 186)[0], 239) << radius << " at " << x;
        }
        // Half way down the edge blurs to about the mean.
        EXPECT_NEAR(image.pixel(100, 100)[0], 128, 40) << radius;
    }
}

// A narrow blur drawn after a wider one reads nothing the wider one left in the scratch
// beyond its own edges: over plain white it stays white to its edges.
TEST_F(Render, ABlurAfterAWiderOneStaysInsideItsOwnRegion)
{
    Scene scene;
    scene.push(quad({ { 0, 0 }, { 200, 90 } }, black()));
    BackdropBlur wide;
    wide.bounds = { { 0, 0 }, { 200, 90 } };
    wide.radius = 4;
    scene.push(wide);
    BackdropBlur narrow;
    narrow.bounds = { { 60, 120 }, { 60, 60 } };
    narrow.radius = 4;
    scene.push(narrow);
    auto image = offscreen.render(scene, "backdrop-after-wider");
    int darkest = 255;
    for (int y = 120; y < 180; ++y)
        for (int x = 60; x < 120; ++x)
            darkest = std::min(darkest, int(image.pixel(x, y)[0]));
    EXPECT_GE(darkest, 254);
}

namespace {

// A 200 × 100 picture of four 50 px stripes: red, green, blue, white.
std::string striped_picture()
{
    CapturedImage image { 200, 100, std::vector<std::uint8_t>(200 * 100 * 4) };
    std::uint32_t const colours[] = { 0xff0000, 0x00ff00, 0x0000ff, 0xffffff };
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            auto c = colours[x / 50];
            auto* px = &image.rgba[size_t(y * 200 + x) * 4];
            px[0] = std::uint8_t(c >> 16), px[1] = std::uint8_t(c >> 8), px[2] = std::uint8_t(c), px[3] = 255;
        }
    auto path = (std::filesystem::temp_directory_path() / ("tarvel-stripes-" + std::to_string(::getpid()) + ".png")).string();
    EXPECT_TRUE(write_png(image, path).is_ok());
    return path;
}

struct Pictures {
    std::string source;
    AnyElement render(Window&, Context<Pictures>&)
    {
        auto box = [&](char const* id, ObjectFit fit) { return div().id(id).w(100).h(100).bg(rgb(0x000000)).child(img(source).size_full().object_fit(fit).rounded(20)); };
        return div().flex().flex_row().child(box("fill", ObjectFit::Fill)).child(box("contain", ObjectFit::Contain)).child(box("cover", ObjectFit::Cover));
    }
};

}

TEST_F(Render, PicturesFillContainOrCoverTheirBox)
{
    auto source = striped_picture();
    TestApp t;
    auto w = t.open_window<Pictures>({ 300, 100 }, [&](Context<Pictures>&) { return Pictures { source }; });
    t.run_until_idle();
    gui::test::Offscreen wide({ 300, 100 });
    ASSERT_TRUE(wide.ok());
    auto image = wide.render(w.scene(), "object-fit");
    auto is = [&](int x, int y, std::uint32_t c) {
        auto px = image.pixel(x, y);
        return std::abs(px[0] - int(c >> 16 & 0xff)) < 30 && std::abs(px[1] - int(c >> 8 & 0xff)) < 30 && std::abs(px[2] - int(c & 0xff)) < 30;
    };
    // Fill squeezes all four stripes into the box.
    EXPECT_TRUE(is(12, 50, 0xff0000));
    EXPECT_TRUE(is(87, 50, 0xffffff));
    // Contain: the whole picture, 100 × 50 in the middle, the box's black above and below it.
    EXPECT_TRUE(is(150, 10, 0x000000));
    EXPECT_TRUE(is(112, 50, 0xff0000));
    EXPECT_TRUE(is(187, 50, 0xffffff));
    EXPECT_TRUE(is(150, 90, 0x000000));
    // Cover: the middle square, green then blue, with the box's rounded corners.
    EXPECT_TRUE(is(225, 50, 0x00ff00));
    EXPECT_TRUE(is(275, 50, 0x0000ff));
    EXPECT_TRUE(is(275, 10, 0x0000ff));
    EXPECT_TRUE(is(201, 1, 0x000000));
    std::filesystem::remove(source);
}

namespace {

std::vector<TextRun> run_of(std::string_view text, Font font)
{
    TextRun r;
    r.len = text.size();
    r.font = std::move(font);
    r.color = black();
    return { r };
}

// Dark pixels in a box: glyph ink shows as them.
int ink(CapturedImage const& image, Bounds b)
{
    int n = 0;
    for (int y = int(b.top()); y < int(b.bottom()); ++y)
        for (int x = int(b.left()); x < int(b.right()); ++x)
            n += image.pixel(x, y)[0] < 128;
    return n;
}

}

TEST_F(Render, CjkAndLatinGlyphsShowInk)
{
    Font font { "DejaVu Sans", 400, FontStyle::Normal, {}, {} };
    std::string text = "Hello 你好";
    auto runs = run_of(text, font);
    auto line = text_system().layout_line(text, 24, runs);
    Scene scene;
    gui::test::paint_text(scene, *line, { 10, 60 }, black());
    auto image = offscreen.render(scene, "text");
    float cjk_x = line->x_for_index(6);
    EXPECT_GT(ink(image, { { 10, 35 }, { cjk_x, 30 } }), 40);
    EXPECT_GT(ink(image, { { 10 + cjk_x, 35 }, { line->width - cjk_x, 30 } }), 40);
    EXPECT_EQ(ink(image, { { 10, 100 }, { 180, 90 } }), 0);
}

TEST_F(Render, TintedSvgIconTakesTheSpriteColour)
{
    std::string_view svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="#000"/></svg>)";
    auto icon = rasterize_svg({ reinterpret_cast<std::uint8_t const*>(svg.data()), svg.size() }, 48, 48, true);
    ASSERT_TRUE(icon.is_ok()) << icon.error();
    Scene scene;
    MonochromeSprite s;
    s.bounds = { { 50, 50 }, { 48, 48 } };
    s.color = rgb(0x2a9b4f);
    s.raster = *icon;
    scene.push(s);
    auto image = offscreen.render(scene, "icon");
    EXPECT_EQ(image.pixel(74, 74), (std::array<std::uint8_t, 4> { 0x2a, 0x9b, 0x4f, 255 }));
    EXPECT_EQ(image.pixel(52, 52), (std::array<std::uint8_t, 4> { 255, 255, 255, 255 })); // outside the circle
}

TEST_F(Render, AtlasKeepsUpWhenFramesNeedMoreThanAPage)
{
    // 3,600 distinct 40×40 rasters a frame overflow one atlas page; each frame brings new ones,
    // so later frames lay the atlas out again. Odd rasters are ink, even ones clear.
    auto frame = [&](int set) {
        Scene scene;
        for (int i = 0; i < 3600; ++i) {
            auto r = std::make_shared<RasterImage>();
            r->id = RasterImage::next_id();
            r->width = r->height = 40;
            r->pixels.assign(1600, (i + set) % 2 ? 255 : 0);
            MonochromeSprite s;
            s.bounds = { { float(i % 60) * 3, float(i / 60) * 3 }, { 3, 3 } };
            s.color = black();
            s.raster = r;
            scene.push(s);
        }
        return offscreen.render(scene, "atlas");
    };
    for (int set = 0; set < 4; ++set) {
        auto image = frame(set);
        int wrong = 0;
        for (int i = 0; i < 3600; i += 7) {
            int v = image.pixel((i % 60) * 3 + 1, (i / 60) * 3 + 1)[0];
            wrong += ((i + set) % 2 ? v != 0 : v != 255);
        }
        EXPECT_EQ(wrong, 0) << "frame " << set;
    }
}

TEST_F(Render, SmoothedCornersAreFullerOnTheDiagonalAndStayInsideTheBox)
{
    Scene scene;
    Quad circular = quad({ { 10, 10 }, { 85, 180 } }, black(), 30);
    Quad smooth = quad({ { 105, 10 }, { 85, 180 } }, black(), 30);
    smooth.corner_smoothing = 1;
    scene.push(circular);
    scene.push(smooth);
    auto image = offscreen.render(scene, "smoothing");
    // Both: box corner clear, centre and edge middles filled.
    for (int left : { 10, 105 }) {
        EXPECT_EQ(image.pixel(left + 1, 11)[0], 255) << left;
        EXPECT_EQ(image.pixel(left + 42, 100)[0], 0) << left;
        EXPECT_EQ(image.pixel(left + 1, 100)[0], 0) << left;
    }
    // A squircle-like corner runs longer along the edges but sits nearer the box corner on the
    // diagonal: 7 px in from the corner the circular arc is still clear, the smoothed one covered.
    EXPECT_EQ(image.pixel(10 + 7, 10 + 7)[0], 255);
    EXPECT_LT(image.pixel(105 + 7, 10 + 7)[0], 64);
}

TEST_F(Render, AFrameDrawnOverTheKeptOneMatchesOneDrawnWhole)
{
    // Text-like rows over a panel with a shadow and a blur, then one row changes: the
    // second frame redraws only that area, and must look as if drawn from nothing.
    auto scene_with = [](Hsla row_colour, float cursor_x) {
        Scene scene;
        Shadow s;
        s.clip_bounds = { { 20, 20 }, { 160, 160 } };
        s.bounds = s.clip_bounds.translated({ 0, 4 });
        s.blur_radius = 12;
        s.color = black().opacity(0.5f);
        scene.push(s);
        scene.push(quad({ { 20, 20 }, { 160, 160 } }, rgb(0x303030), 8));
        for (int row = 0; row < 6; ++row)
            scene.push(quad({ { 30, 30 + row * 20.f }, { 120, 12 } }, row == 2 ? row_colour : rgb(0xd0d0d0)));
        scene.push(quad({ { cursor_x, 70 }, { 8, 12 } }, rgb(0x00ff00)));
        BackdropBlur blur;
        blur.bounds = { { 100, 120 }, { 60, 50 } };
        blur.radius = 6;
        scene.push(blur);
        return scene;
    };
    (void)offscreen.render(scene_with(rgb(0xd0d0d0), 30), "kept-before");
    auto partial = offscreen.render(scene_with(rgb(0xff0000), 60), "kept-after");
    // A different clear colour makes the renderer draw the next frame whole.
    (void)offscreen.render(Scene {}, "kept-reset", rgb(0x123456));
    (void)offscreen.render(Scene {}, "kept-reset", white());
    auto whole = offscreen.render(scene_with(rgb(0xff0000), 60), "kept-whole");
    ASSERT_EQ(partial.rgba.size(), whole.rgba.size());
    EXPECT_EQ(partial.pixel(100, 76)[0], 255);
    EXPECT_EQ(partial.pixel(64, 76)[1], 255);
    size_t differ = 0;
    for (size_t i = 0; i < whole.rgba.size(); ++i)
        differ += partial.rgba[i] != whole.rgba[i];
    EXPECT_EQ(differ, 0u);
}

TEST_F(Render, ChangesThatMeetOnceRoundedOutAreDrawnAsOneAreaNotCutIntoSlivers)
{
    // A small box beside a column, both off whole pixels: what each can reach lies a fraction
    // of a pixel apart, and rounded out to whole pixels the two share a column of pixels. Cut
    // round each other they leave strips that each draw the whole scene again; drawn as one,
    // the frame still looks as one drawn whole.
    auto scene_with = [](Hsla box, Hsla column) {
        Scene scene;
        scene.push(quad({ { 0, 0 }, { 200, 200 } }, rgb(0x202020)));
        scene.push(quad({ { 114.75f, 50.5f }, { 16, 17 } }, box));
        scene.push(quad({ { 100.5f, 0 }, { 12, 160 } }, column));
        return scene;
    };
    (void)offscreen.render(Scene {}, "meet-context");
    auto drawn = redrawn_over(scene_with(rgb(0xd03030), rgb(0x3030d0)), scene_with(rgb(0x30d030), rgb(0xd0d030)), { 200, 200 });
    std::string areas;
    for (auto const& a : drawn.areas)
        areas += " " + std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" + std::to_string(a.height);
    EXPECT_EQ(drawn.areas.size(), 1u) << areas;
    EXPECT_EQ(drawn.worst, 0);
}

TEST_F(Render, AreasDrawnApartLeaveOutOnlyTheOutlinesAndShadowsThatCannotShowInThem)
{
    // Changes inside a panel's outline, across its side and under a shadow's falloff, each an
    // area of its own: an area leaves out an outline whose sides it does not meet and a shadow
    // it does not reach, and the frame still looks as one drawn whole.
    auto scene_with = [](Hsla inner, Hsla edge) {
        Scene scene;
        scene.push(quad({ { 0, 0 }, { 800, 800 } }, rgb(0x202020)));
        // Under the outline and the shadow, which are drawn over them.
        scene.push(quad({ { 200, 500 }, { 20, 20 } }, inner));
        scene.push(quad({ { 756, 600 }, { 10, 10 } }, edge));
        scene.push(quad({ { 600, 212 }, { 8, 8 } }, edge));
        Shadow s;
        s.bounds = s.clip_bounds = { { 560, 60 }, { 150, 150 } };
        s.blur_radius = 12;
        s.color = black().opacity(0.6f);
        scene.push(s);
        scene.push(quad({ { 560, 60 }, { 150, 150 } }, rgb(0x505050), 6));
        PathBuilder b;
        b.move_to({ 40, 40 });
        b.line_to({ 760, 40 });
        b.line_to({ 760, 760 });
        b.line_to({ 40, 760 });
        b.close();
        scene.push(b.stroke(4, rgb(0xc0c0c0)));
        return scene;
    };
    Size size { 800, 800 };
    render::FramePlan plan;
    auto before = scene_with(rgb(0xd03030), rgb(0x3030d0));
    plan.build(before, size, 1);
    ASSERT_TRUE(std::any_of(plan.stamps.begin(), plan.stamps.end(), [](render::Stamp const& s) { return !s.pieces.empty(); }))
        << "the outline should be drawn only along its sides";
    (void)offscreen.render(Scene {}, "outline-context");
    auto drawn = redrawn_over(before, scene_with(rgb(0x30d030), rgb(0xd0d030)), size);
    EXPECT_EQ(drawn.areas.size(), 3u);
    EXPECT_EQ(drawn.worst, 0);
}

// A dial's face turning under a top fade, over a floor's grid of small marks drawn as one mesh,
// and a dot blinking far from it: each frame redraws only round the arcs' runs and the dot,
// each area drawing only the runs of a mesh that reach it, and looks as drawn whole.
TEST_F(Render, AMeshTurnedRunByRunAndDrawnInPartsLooksAsDrawnWhole)
{
    auto mesh_of = [](std::vector<Point> points, std::vector<Hsla> colours, std::vector<std::uint32_t> indices) {
        return MeshData::create(std::move(points), std::move(colours), std::move(indices));
    };
    // Marks every 24 px across the floor, each a short stroke.
    std::vector<Point> grid_points;
    std::vector<Hsla> grid_colours;
    std::vector<std::uint32_t> grid_indices;
    for (float y = 12; y < 240; y += 24)
        for (float x = 12; x < 320; x += 24) {
            auto base = std::uint32_t(grid_points.size());
            for (Point p : { Point { x - 3, y - 0.4f }, Point { x + 3, y - 0.4f }, Point { x + 3, y + 0.4f }, Point { x - 3, y + 0.4f } }) {
                grid_points.push_back(p);
                grid_colours.push_back(rgb(0x808070));
            }
            for (std::uint32_t k : { 0u, 1u, 2u, 0u, 2u, 3u })
                grid_indices.push_back(base + k);
        }
    auto grid = mesh_of(grid_points, grid_colours, grid_indices);
    // Slices of a band round a far centre, alternating in colour, as the dial's face is made.
    std::vector<std::shared_ptr<MeshData const>> slices;
    for (int k = 0; k < 6; ++k) {
        std::vector<Point> points;
        std::vector<std::uint32_t> indices;
        float start = -0.5f + float(k) * 0.18f, end = start + 0.18f;
        for (int i = 0; i < 12; ++i) {
            float t0 = start + (end - start) * float(i) / 12, t1 = start + (end - start) * float(i + 1) / 12;
            auto base = std::uint32_t(points.size());
            for (auto [r, t] : { std::pair { 300.f, t0 }, { 300.f, t1 }, { 360.f, t1 }, { 360.f, t0 } })
                points.push_back({ r * std::cos(t), r * std::sin(t) });
            for (std::uint32_t q : { 0u, 1u, 2u, 0u, 2u, 3u })
                indices.push_back(base + q);
        }
        slices.push_back(mesh_of(points, std::vector<Hsla>(points.size(), k % 2 ? rgb(0xd09030) : rgb(0x3060c0).opacity(0.8f)), indices));
    }
    auto scene_with = [&](float angle, Hsla dot) {
        Scene scene;
        scene.push(quad({ { 0, 0 }, { 320, 240 } }, rgb(0x181614)));
        scene.push(MeshPrimitive { {}, grid, Transform::identity(), 1 });
        auto turned = Transform::translate({ -150, 120 }).then_after(Transform::rotate(angle));
        for (auto const& slice : slices)
            scene.push(MeshPrimitive { {}, slice, turned, 1 });
        scene.push(quad({ { 290.5f, 200.25f }, { 9, 9 } }, dot, 4.5f));
        BackdropBlur fade;
        fade.bounds = { { 0, 0 }, { 320, 40 } };
        fade.radius = 6;
        fade.mask_full = 0;
        fade.mask_clear = 1;
        scene.push(fade);
        return scene;
    };
    (void)offscreen.render(Scene {}, "dial-context");
    auto renderer = render::GlRenderer::create();
    ASSERT_TRUE(renderer.is_ok()) << renderer.error();
    Size size { 320, 240 };
    render::RenderTarget kept;
    (*renderer)->draw(scene_with(0, rgb(0xffffff)), kept, size, 1, white());
    struct Step {
        float angle;
        Hsla dot;
    };
    for (auto step : { Step { 0.04f, rgb(0x00ff00) }, Step { 0.11f, rgb(0x00ff00) }, Step { 0.11f, rgb(0xff0000) }, Step { -0.07f, rgb(0xffffff) } }) {
        (*renderer)->draw(scene_with(step.angle, step.dot), kept, size, 1, white());
        auto const& stats = (*renderer)->last_stats();
        EXPECT_FALSE(stats.full_frame) << step.angle;
        EXPECT_LT(stats.pixels_drawn, size_t(320 * 240 * 3 / 4)) << step.angle;
        auto image = kept.read_pixels();
        render::RenderTarget fresh;
        (*renderer)->draw(scene_with(step.angle, step.dot), fresh, size, 1, white());
        EXPECT_TRUE((*renderer)->last_stats().full_frame);
        EXPECT_EQ(worst_difference(image, fresh.read_pixels()), 0) << step.angle;
    }
}

// A top fade's six bands over small marks of many colours off whole pixels, against the bands
// reckoned here one after another as each blurs what the ones before left: across then down,
// each pass kept to 8 bits and clamped to the band, laid over what is there by its ramp. Drawn
// whole, and again in part after a mark under the fade moved.
TEST_F(Render, AFadesBandsEachBlurWhatTheBandsBeforeLeft)
{
    struct Band {
        float strength, next_share, share;
    };
    Band const bands[] = { { 1.0f, 0.6796f, 1.0f }, { 1.7321f, 0.576f, 0.6796f }, { 2.2361f, 0.4917f, 0.576f }, { 2.6458f, 0.4108f, 0.4917f },
        { 3.0f, 0.3086f, 0.4108f }, { 3.3166f, 0.0f, 0.3086f } };
    int const width = 240, height = 100, left = 16, right = 224, top = 8;
    float const strip = 64;
    auto scene_with = [&](float moved, bool fade) {
        Scene scene;
        scene.push(quad({ { 0, 0 }, { float(width), float(height) } }, rgb(0x141210)));
        for (int k = 0; k < 90; ++k) {
            float x = float((k * 53) % 229) + 0.3f * float(k % 4), y = float((k * 37) % 83) + 0.45f * float(k % 3);
            std::uint32_t colour = 0x203040u + std::uint32_t((k * 0x2f1d7b) & 0xc0c0c0);
            scene.push(quad({ { x + (k == 7 ? moved : 0), y }, { 2.5f + float(k % 5), 1.5f + float(k % 3) } }, rgb(colour)));
        }
        if (fade)
            for (auto const& band : bands) {
                BackdropBlur blur;
                blur.bounds = { { float(left), float(top) }, { float(right - left), strip * band.share } };
                blur.mask.bounds = { { 0, 0 }, { float(width), float(height) } };
                blur.radius = band.strength;
                blur.mask_full = band.next_share / band.share;
                blur.mask_clear = 1;
                scene.push(blur);
            }
        return scene;
    };
    auto reckoned = [&](CapturedImage const& under) {
        std::vector<float> f(size_t(width * height * 3));
        auto at = [&](std::vector<float>& v, int x, int y, int c) -> float& { return v[size_t((y * width + x) * 3 + c)]; };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    at(f, x, y, c) = under.pixel(x, y)[size_t(c)];
        auto byte = [](float v) { return std::round(std::clamp(v, 0.0f, 255.0f)); };
        for (auto const& band : bands) {
            float sigma = band.strength / 2, h = strip * band.share, full = band.next_share / band.share;
            int taps = int(std::ceil(sigma * 3)), bottom = top + int(std::ceil(h));
            std::vector<float> w(size_t(taps) + 1);
            float total = 0;
            for (int i = 0; i <= taps; ++i) {
                w[size_t(i)] = std::exp(-float(i * i) / (2 * sigma * sigma));
                total += i == 0 ? w[size_t(i)] : 2 * w[size_t(i)];
            }
            for (auto& v : w)
                v /= total;
            std::vector<float> across = f, down = f;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    for (int c = 0; c < 3; ++c) {
                        float sum = at(f, x, y, c) * w[0];
                        for (int i = 1; i <= taps; ++i)
                            sum += (at(f, std::min(x + i, right - 1), y, c) + at(f, std::max(x - i, left), y, c)) * w[size_t(i)];
                        at(across, x, y, c) = byte(sum);
                    }
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    for (int c = 0; c < 3; ++c) {
                        float sum = at(across, x, y, c) * w[0];
                        for (int i = 1; i <= taps; ++i)
                            sum += (at(across, x, std::min(y + i, bottom - 1), c) + at(across, x, std::max(y - i, top), c)) * w[size_t(i)];
                        at(down, x, y, c) = byte(sum);
                    }
            for (int y = top; y < bottom; ++y) {
                float t = (float(y - top) + 0.5f) / h;
                float a = std::clamp((t - 1) / (full - 1), 0.0f, 1.0f) * std::clamp(float(top) + h - float(y), 0.0f, 1.0f);
                for (int x = left; x < right; ++x)
                    for (int c = 0; c < 3; ++c)
                        at(f, x, y, c) = byte(at(down, x, y, c) * a + at(f, x, y, c) * (1 - a));
            }
        }
        return f;
    };
    auto departure = [&](CapturedImage const& image, std::vector<float> const& expected) {
        int worst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, int(std::abs(float(image.pixel(x, y)[size_t(c)]) - expected[size_t((y * width + x) * 3 + c)])));
        return worst;
    };
    (void)offscreen.render(Scene {}, "bands-context");
    auto renderer = render::GlRenderer::create();
    ASSERT_TRUE(renderer.is_ok()) << renderer.error();
    Size size { float(width), float(height) };
    render::RenderTarget kept;
    (*renderer)->draw(scene_with(0, true), kept, size, 1, white());
    EXPECT_TRUE((*renderer)->last_stats().full_frame);
    auto whole = kept.read_pixels();
    render::RenderTarget under;
    (*renderer)->draw(scene_with(0, false), under, size, 1, white());
    EXPECT_LE(departure(whole, reckoned(under.read_pixels())), 1);
    // Seen through the fade, the marks are softened and the rows below it are not.
    EXPECT_GT(worst_difference(whole, under.read_pixels()), 40);

    (*renderer)->draw(scene_with(3.5f, true), kept, size, 1, white());
    EXPECT_FALSE((*renderer)->last_stats().full_frame);
    auto part = kept.read_pixels();
    render::RenderTarget fresh;
    (*renderer)->draw(scene_with(3.5f, true), fresh, size, 1, white());
    EXPECT_EQ(worst_difference(part, fresh.read_pixels()), 0);
    (*renderer)->draw(scene_with(3.5f, false), under, size, 1, white());
    EXPECT_LE(departure(part, reckoned(under.read_pixels())), 1);
}

TEST_F(Render, AFrameKeptAcrossNewSizesMatchesOneDrawnWhole)
{
    // A window's layout at each size over the clear colour: a panel resized with it, with a
    // border, an inset shadow and an outline path; a card with shadows held to its right
    // edge; a blur inside.
    auto scene_at = [](Size size) {
        Scene scene;
        Bounds panel { { 20, 10 }, { size.width - 40, size.height - 30 } };
        auto face = quad(panel, rgb(0xfffdfa), 10);
        face.border_widths = Edges<float>::all(1);
        face.border_color = rgb(0xe6dfd4);
        scene.push(face);
        scene.push(gui::test::box_shadow(panel, { 0, 2 }, 6, black().opacity(0.3f), 10, true));
        scene.push(gui::test::box_outline(panel, 1, rgb(0x806040)));
        Bounds card { { size.width - 90, 30 }, { 60, size.height - 70 } };
        scene.push(gui::test::box_shadow(card, { 0, 3 }, 10, black().opacity(0.3f), 8));
        scene.push(quad(card, rgb(0x204060), 8));
        BackdropBlur blur;
        blur.bounds = { { 30, 20 }, { 50, 30 } };
        blur.radius = 4;
        scene.push(blur);
        return scene;
    };
    // The window's own renderer makes its context current.
    (void)offscreen.render(Scene {}, "kept-size-context");
    auto renderer = render::GlRenderer::create();
    ASSERT_TRUE(renderer.is_ok()) << renderer.error();
    render::RenderTarget kept, fresh;
    Size sizes[] = { { 600, 400 }, { 500, 330 }, { 800, 560 }, { 450, 380 }, { 1000, 700 }, { 700, 480 } };
    (*renderer)->draw(scene_at(sizes[0]), kept, sizes[0], 1, white());
    for (size_t i = 1; i < std::size(sizes); ++i) {
        auto size = sizes[i];
        (*renderer)->draw(scene_at(size), kept, size, 1, white());
        size_t drawn = (*renderer)->last_stats().pixels_drawn;
        auto image = kept.read_pixels();
        fresh.invalidate();
        (*renderer)->draw(scene_at(size), fresh, size, 1, white());
        auto whole = fresh.read_pixels();
        ASSERT_EQ(image.width, whole.width);
        ASSERT_EQ(image.height, whole.height);
        EXPECT_LE(worst_difference(image, whole), 1) << size.width << "x" << size.height;
        // Shrunk in both directions, most of the frame is kept.
        if (size.width < sizes[i - 1].width && size.height < sizes[i - 1].height) {
            EXPECT_LT(drawn, size_t(size.width * size.height) * 3 / 4) << size.width << "x" << size.height;
        }
        (void)write_png(image, "/tmp/tarvel-render-kept-" + std::to_string(i) + ".png");
    }
}

TEST_F(Render, BlurBandsKeptBetweenFramesLookAsIfDrawnWhole)
{
    // Stacked bands at the bottom edge over a turning bar, with a label and an opaque panel
    // drawn over them: the label's changes show the bands' kept results, the bar's make them
    // again, and under the panel the bar changes nothing.
    auto scene_with = [](float bar_x, Hsla label) {
        Scene scene;
        for (int x = 0; x < 200; x += 16)
            scene.push(quad({ { float(x), 100 }, { 8, 100 } }, rgb(0x202020)));
        scene.push(quad({ { bar_x, 60 }, { 12, 140 } }, rgb(0xe03000)));
        float const radii[] = { 3, 6, 9 };
        for (int i = 0; i < 3; ++i) {
            BackdropBlur band;
            band.bounds = { { 0, 120 + 20.f * float(i) }, { 200, 80 - 20.f * float(i) } };
            band.radius = radii[i];
            band.mask_full = 0.4f;
            band.mask_clear = 0;
            scene.push(band);
        }
        scene.push(quad({ { 20, 170 }, { 40, 10 } }, label));
        // An opaque panel over the right side hides what moves under it.
        scene.push(quad({ { 150, 10 }, { 50, 180 } }, rgb(0x406080), 6));
        return scene;
    };
    struct Step {
        char const* name;
        float bar_x;
        Hsla label;
    };
    Step const steps[] = {
        { "first", 40, rgb(0x0000ff) },
        { "label over the bands", 40, rgb(0x00ff00) },
        { "bar under the bands", 90, rgb(0x00ff00) },
        { "label again", 90, rgb(0xff00ff) },
        { "bar under the panel", 170, rgb(0xff00ff) },
        { "bar along the panel's edge", 143, rgb(0xff00ff) },
    };
    std::vector<CapturedImage> partial;
    for (auto const& step : steps)
        partial.push_back(offscreen.render(scene_with(step.bar_x, step.label), std::string("bands-") + step.name));
    for (size_t i = 1; i < std::size(steps); ++i) {
        (void)offscreen.render(Scene {}, "bands-reset", rgb(0x123456));
        (void)offscreen.render(Scene {}, "bands-reset", white());
        auto whole = offscreen.render(scene_with(steps[i].bar_x, steps[i].label), "bands-whole");
        ASSERT_EQ(partial[i].rgba.size(), whole.rgba.size());
        size_t differ = 0;
        for (size_t b = 0; b < whole.rgba.size(); ++b)
            differ += partial[i].rgba[b] != whole.rgba[b];
        EXPECT_EQ(differ, 0u) << steps[i].name;
    }
    // The bar moved under the bands: they show it where it is now.
    EXPECT_GT(channel(partial[2], 96, 190, 0), channel(partial[2], 46, 190, 0) + 40);
}

TEST_F(Render, BlursMadeAgainOnlyRoundAChangeLookAsMadeWhole)
{
    // A small box moving under blurs of every resolution (a texel of one, two and four
    // pixels) over stripes, in a region of odd size, and now and then a wide label over them
    // changing, which draws a big area round the box: each blur is made again only round where
    // the box was and is, up to the region's edges, and must look as made whole. A second box
    // far from the first under the same blur is made again round it apart.
    auto scene_with = [](Point box, Hsla label, Point other) {
        Scene scene;
        for (int x = 0; x < 200; x += 9)
            scene.push(quad({ { float(x), 0 }, { 4, 200 } }, rgb(0x203040 + 0x10 * unsigned(x % 5))));
        scene.push(quad({ box, { 14, 10 } }, rgb(0xf0c000)));
        scene.push(quad({ other, { 6, 12 } }, rgb(0x00c0f0)));
        float const radii[] = { 2, 7, 30 };
        for (int i = 0; i < 3; ++i) {
            BackdropBlur blur;
            blur.bounds = { { 3, 5 + 64.f * float(i) }, { 193, 57 } };
            blur.radius = radii[i];
            scene.push(blur);
        }
        scene.push(quad({ { 8, 20 }, { 180, 160 } }, label));
        return scene;
    };
    struct Step {
        Point box;
        Hsla label;
        Point other { -20, -20 };
    };
    Hsla const faint = rgb(0x00ff00, 0.1f), fainter = rgb(0x00ff00, 0.05f);
    Step const steps[] = { { { 90, 30 }, faint }, { { 100, 32 }, faint }, { { 2, 60 }, fainter }, { { 185, 120 }, fainter }, { { 60, 150 }, faint },
        { { 183, 186 }, fainter }, { { 100, 100 }, faint }, { { 10, 30 }, faint, { 170, 20 } }, { { 14, 28 }, fainter, { 165, 36 } },
        { { 20, 90 }, faint, { 172, 100 } }, { { 12, 160 }, fainter, { 160, 140 } } };
    std::vector<CapturedImage> partial;
    for (auto const& step : steps)
        partial.push_back(offscreen.render(scene_with(step.box, step.label, step.other), "part-blurs"));
    for (size_t i = 1; i < std::size(steps); ++i) {
        (void)offscreen.render(Scene {}, "part-blurs-reset", rgb(0x123456));
        (void)offscreen.render(Scene {}, "part-blurs-reset", white());
        auto whole = offscreen.render(scene_with(steps[i].box, steps[i].label, steps[i].other), "part-blurs-whole");
        ASSERT_EQ(partial[i].rgba.size(), whole.rgba.size());
        EXPECT_EQ(worst_difference(partial[i], whole), 0) << "step " << i;
    }
}

namespace {

// How far a blur of `sigma` over `region` of the frame lies from the sharp frame blurred on
// the CPU in both directions, a read past the region's edge taking its edge, inside the region
// less `margin`: the worst and the mean difference.
std::pair<double, double> off_the_gaussian(CapturedImage const& sharp, CapturedImage const& blurred, float sigma, Bounds region, int margin)
{
    int reach = int(std::ceil(sigma * 3));
    std::vector<double> weights;
    double total = 0;
    for (int i = -reach; i <= reach; ++i)
        total += weights.emplace_back(std::exp(-double(i * i) / (2.0 * sigma * sigma)));
    int x0 = int(region.left()), y0 = int(region.top()), x1 = int(region.right()) - 1, y1 = int(region.bottom()) - 1;
    int w = sharp.width;
    double worst = 0, sum = 0;
    size_t count = 0;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> across(size_t(w * sharp.height));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double v = 0;
                for (int i = -reach; i <= reach; ++i)
                    v += weights[size_t(i + reach)] * sharp.pixel(std::clamp(x + i, x0, x1), y)[size_t(c)];
                across[size_t(y * w + x)] = v / total;
            }
        for (int y = y0 + margin; y <= y1 - margin; ++y)
            for (int x = x0 + margin; x <= x1 - margin; ++x) {
                double v = 0;
                for (int i = -reach; i <= reach; ++i)
                    v += weights[size_t(i + reach)] * across[size_t(std::clamp(y + i, y0, y1) * w + x)];
                double d = std::abs(v / total - blurred.pixel(x, y)[size_t(c)]);
                worst = std::max(worst, d);
                sum += d;
                ++count;
            }
    }
    return { worst, sum / double(count) };
}

// Thin dark spokes and rings, as a dial has.
Scene dial_scene()
{
    Scene dial;
    for (int x = 3; x < 200; x += 11)
        dial.push(quad({ { float(x), 0 }, { 2, 200 } }, rgb(0x101010)));
    for (int y = 5; y < 200; y += 17)
        dial.push(quad({ { 0, float(y) }, { 200, 3 } }, rgb(0xd09000)));
    return dial;
}

}

// Wide blurs, made at a lower resolution, over the whole frame are near the Gaussian away
// from its edges; narrow ones, made at full resolution from the frame itself, read each pixel
// where it lies, rows and columns, in a region away from the frame's corner, and are the
// Gaussian of what lies under them to their edges.
TEST_F(Render, BlursMatchTheGaussianOfWhatLiesUnderThem)
{
    struct Case {
        float radius;
        Bounds bounds;
        bool to_edges;
        double worst, mean;
    };
    Bounds const frame { { 0, 0 }, { 200, 200 } }, inside { { 31, 22 }, { 143, 151 } };
    Case const cases[] = { { 6.5f, frame, false, 8, 2 }, { 12, frame, false, 8, 2 }, { 26, frame, false, 8, 2 }, { 2, inside, true, 1.5, 0.6 },
        { 3.3f, inside, true, 1.5, 0.6 }, { 6, inside, true, 1.5, 0.6 } };
    Scene dial = dial_scene();
    auto sharp = offscreen.render(dial, "dial");
    for (auto const& c : cases) {
        float sigma = c.radius / 2;
        Scene scene = dial;
        BackdropBlur blur;
        blur.bounds = c.bounds;
        blur.radius = c.radius;
        scene.push(blur);
        auto blurred = offscreen.render(scene, "dial-blurred");
        auto [worst, mean] = off_the_gaussian(sharp, blurred, sigma, blur.bounds, c.to_edges ? 0 : int(std::ceil(sigma * 3)) + 2);
        EXPECT_LT(worst, c.worst) << c.radius;
        EXPECT_LT(mean, c.mean) << c.radius;
    }
}

TEST_F(Render, AShadowUnderAnOpaqueBoxAndAGlowLookAsBefore)
{
    // Left: a box over its shadow (drawn as a ring); right: the same shadow alone, a glow.
    Scene scene;
    Shadow s;
    s.clip_bounds = { { 20, 50 }, { 60, 100 } };
    s.bounds = s.clip_bounds;
    s.blur_radius = 10;
    s.color = black();
    scene.push(s);
    scene.push(quad(s.clip_bounds, rgb(0xff0000)));
    Shadow glow = s;
    glow.clip_bounds = glow.bounds = { { 120, 50 }, { 60, 100 } };
    scene.push(glow);
    auto image = offscreen.render(scene, "ring");
    EXPECT_EQ(image.pixel(50, 100), (std::array<std::uint8_t, 4> { 255, 0, 0, 255 }));
    EXPECT_LT(channel(image, 150, 100, 0), 10);
    // Outside both, the same fall-off.
    for (int dx : { 2, 6 })
        EXPECT_NEAR(channel(image, 80 + dx, 100, 0), channel(image, 180 + dx, 100, 0), 1) << dx;
}

// Under a card (smoothed corners, a border, off the pixel grid) the shadows are drawn round
// a hole of all but its corners and edge; drawn whole instead (something drawn between them
// and the card), the window looks the same.
TEST(RenderBig, ShadowsUnderACardLookAsDrawnWhole)
{
    gui::test::Offscreen big({ 360, 300 });
    if (!big.ok())
        GTEST_SKIP() << "no display: " << big.error();
    auto scene_of = [](bool whole) {
        Scene scene;
        scene.push(quad({ { 0, 0 }, { 360, 300 } }, rgb(0xf6f1ea), 0));
        Bounds card { { 60.5f, 40.25f }, { 220.5f, 200 } };
        for (int i = 0; i < 5; ++i) {
            Shadow sh;
            sh.clip_bounds = card;
            sh.bounds = card.translated({ 0, float(2 * i) });
            sh.blur_radius = float(4 + 8 * i);
            sh.color = black().opacity(0.2f);
            sh.corner_radii = Corners<float>::all(24.78f);
            scene.push(sh);
        }
        if (whole)
            scene.push(quad({ { 0, 0 }, { 1, 1 } }, rgb(0, 0), 0));
        auto face = quad(card, rgb(0xfffdfa), 24.78f);
        face.corner_smoothing = 1;
        face.border_widths = Edges<float>::all(1);
        face.border_color = rgb(0xe6dfd4);
        scene.push(face);
        return scene;
    };
    auto ring = big.render(scene_of(false), "card-shadows-ring");
    auto whole = big.render(scene_of(true), "card-shadows-whole");
    ASSERT_EQ(ring.width, whole.width);
    EXPECT_EQ(worst_difference(ring, whole), 0);
    // The shadow shows beside the card and at its cut corner.
    EXPECT_LT(channel(ring, 50, 140, 0), 0xf6);
    EXPECT_LT(channel(ring, 62, 42, 0), 0xf6);
}

TEST_F(Render, TurnedAndSkewedSpritesAndPathsPutTheirInkWhereTheTransformDoes)
{
    // An alpha mask whose ink is only its top band: 100 × 20 of a 100 × 100 box.
    auto band = std::make_shared<RasterImage>();
    band->id = RasterImage::next_id();
    band->width = band->height = 100;
    band->pixels.assign(100 * 100, 0);
    std::fill(band->pixels.begin(), band->pixels.begin() + 100 * 20, std::uint8_t(255));

    Scene scene;
    // Upright at (0, 0)-(100, 100): ink along the top.
    MonochromeSprite upright;
    upright.bounds = { { 0, 0 }, { 100, 100 } };
    upright.color = rgb(0x0000ff);
    upright.raster = band;
    scene.push(upright);
    // The same a quarter turn clockwise about its centre (150, 50): the band moves to the right edge.
    MonochromeSprite turned = upright;
    turned.bounds.origin = { 100, 0 };
    turned.transform = Transform::rotate(std::numbers::pi_v<float> / 2).about({ 150, 50 });
    scene.push(turned);
    // A square path skewed by 45° along x about its top-left (20, 120): its bottom edge moves 40 px right.
    PathBuilder b;
    b.move_to({ 20, 120 });
    b.line_to({ 60, 120 });
    b.line_to({ 60, 160 });
    b.line_to({ 20, 160 });
    b.close();
    auto path = b.fill(rgb(0xff0000));
    path.transform = Transform::skew(std::numbers::pi_v<float> / 4, 0).about({ 20, 120 });
    scene.push(path);
    auto image = offscreen.render(scene, "transforms");

    auto blue = [&](int x, int y) { return image.pixel(x, y)[2] > 200 && image.pixel(x, y)[0] < 60; };
    auto red = [&](int x, int y) { return image.pixel(x, y)[0] > 200 && image.pixel(x, y)[2] < 60; };
    EXPECT_TRUE(blue(50, 10));
    EXPECT_FALSE(blue(50, 60));
    // Turned: ink down the right edge (x 180..200), none along the top middle or the left.
    EXPECT_TRUE(blue(190, 10));
    EXPECT_TRUE(blue(190, 50));
    EXPECT_TRUE(blue(190, 90));
    EXPECT_FALSE(blue(150, 10));
    EXPECT_FALSE(blue(110, 50));
    // Skewed: near the top the square still starts at x 20; near the bottom it has moved right by about the height.
    EXPECT_TRUE(red(25, 122));
    EXPECT_FALSE(red(25, 157));
    EXPECT_TRUE(red(90, 157));
    EXPECT_FALSE(red(90, 122));
}

TEST(RenderGlow, AShadowStopsWhereItWouldChangeAPixelByHalfALevel)
{
    // Black box shadows over white, from a drop's faint disc to an opaque card's: against the
    // exact blur of the rectangle worked out here, past their margin (where nothing is drawn)
    // within a level, inside it within the shader's own error.
    gui::test::Offscreen offscreen({ 400, 300 });
    if (!offscreen.ok())
        GTEST_SKIP() << "no display: " << offscreen.error();
    struct Case {
        Size size;
        float blur, alpha;
    } const cases[] = { { { 10, 10 }, 36, 0.8f }, { { 10, 10 }, 14, 0.2f }, { { 200, 120 }, 32, 0.1f }, { { 200, 120 }, 12, 0.06f },
        { { 60, 40 }, 8, 1 }, { { 10, 80 }, 40, 0.5f } };
    for (auto const& c : cases) {
        float sigma = c.blur / 2;
        Bounds box { { 200 - c.size.width / 2, 150 - c.size.height / 2 }, c.size };
        Scene scene;
        scene.push(quad({ { 0, 0 }, { 400, 300 } }, white()));
        Shadow shadow;
        shadow.bounds = shadow.clip_bounds = box;
        shadow.blur_radius = c.blur;
        shadow.color = black().opacity(c.alpha);
        scene.push(shadow);
        auto image = offscreen.render(scene, "shadow-margin");
        auto margin = shadow_margin(c.size, sigma, c.alpha);
        if (c.alpha < 1) {
            EXPECT_LT(margin.x, 3 * sigma) << c.blur << " " << c.alpha;
        }
        auto blurred = [&](double from, double to) { return 0.5 * (std::erf(to / (sigma * std::numbers::sqrt2)) - std::erf(from / (sigma * std::numbers::sqrt2))); };
        int worst_outside = 0, worst = 0;
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 400; ++x) {
                double px = x + 0.5, py = y + 0.5;
                double cover = blurred(box.left() - px, box.right() - px) * blurred(box.top() - py, box.bottom() - py);
                int off = std::abs(channel(image, x, y, 0) - int(std::lround(255 * (1 - c.alpha * cover))));
                bool outside = px < box.left() - margin.x || px > box.right() + margin.x || py < box.top() - margin.y || py > box.bottom() + margin.y;
                (outside ? worst_outside : worst) = std::max(outside ? worst_outside : worst, off);
            }
        }
        EXPECT_LE(worst_outside, 1) << c.blur << " " << c.alpha;
        EXPECT_LE(worst, 3) << c.blur << " " << c.alpha;
    }
}

TEST(RenderGlow, AWideGlowClippedWhereItStopsShowingLooksWhole)
{
    // The dial's head glow at its brightest over either floor, whole and clipped to its
    // margin past its disc (sigma half the blur): past the clip it adds under a level.
    gui::test::Offscreen offscreen({ 520, 520 });
    if (!offscreen.ok())
        GTEST_SKIP() << "no display: " << offscreen.error();
    auto glow_over = [](Hsla floor, std::optional<Bounds> clip) {
        Scene scene;
        scene.push(quad({ { 0, 0 }, { 520, 520 } }, floor));
        Shadow glow;
        glow.clip_bounds = glow.bounds = { { 220, 220 }, { 80, 80 } };
        glow.corner_radii = Corners<float>::all(40);
        glow.blur_radius = 140;
        glow.color = rgb(0xf8ba3f, 0.36f);
        if (clip)
            glow.mask.bounds = *clip;
        scene.push(glow);
        return scene;
    };
    float half = 40 + shadow_margin({ 80, 80 }, 70, 0.36f).x;
    Bounds clip { { 260 - half, 260 - half }, { 2 * half, 2 * half } };
    for (auto floor : { rgb(0x0F0E0C), rgb(0xFCFAF6) }) {
        auto whole = offscreen.render(glow_over(floor, std::nullopt), "glow-whole");
        auto clipped = offscreen.render(glow_over(floor, clip), "glow-clipped");
        EXPECT_LE(worst_difference(whole, clipped), 1);
        // A clip a sigma nearer the disc shows: the test tells a clip too tight.
        Bounds tight { { clip.origin.x + 70, clip.origin.y + 70 }, { clip.size.width - 140, clip.size.height - 140 } };
        EXPECT_GT(worst_difference(whole, offscreen.render(glow_over(floor, tight), "glow-tight")), 1);
    }
}

TEST(RenderGlow, AWideGlowKeptBetweenFramesLooksAsDrawnAfresh)
{
    // A faint glow far wider than its disc over stripes, whole in one frame (kept as drawn,
    // then shown from what was kept, also at another alpha) and in nine pieces, each too
    // small to keep, drawn afresh: the same pixels, frame after frame.
    gui::test::Offscreen offscreen({ 520, 520 });
    if (!offscreen.ok())
        GTEST_SKIP() << "no display: " << offscreen.error();
    auto scene_with = [](bool quarters, Hsla stripe, float alpha = 0.3f) {
        Scene scene;
        for (int x = 0; x < 520; x += 24)
            scene.push(quad({ { float(x), 0 }, { 12, 520 } }, x == 240 ? stripe : rgb(0x204060)));
        Shadow glow;
        glow.clip_bounds = glow.bounds = { { 221, 219 }, { 80, 80 } };
        glow.corner_radii = Corners<float>::all(40);
        glow.blur_radius = 140;
        glow.color = rgb(0xf8ba3f, alpha);
        if (!quarters) {
            scene.push(glow);
            return scene;
        }
        for (int q = 0; q < 9; ++q) {
            glow.mask.bounds = { { float(q % 3) * 174, float(q / 3) * 174 }, { 174, 174 } };
            scene.push(glow);
        }
        return scene;
    };
    auto differ = [](CapturedImage const& a, CapturedImage const& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.rgba.size(); ++i)
            n += a.rgba[i] != b.rgba[i];
        return n;
    };
    auto kept_first = offscreen.render(scene_with(false, rgb(0x204060)), "glow-kept");
    // A stripe under it changes, so the kept glow is shown again over what is drawn afresh.
    auto kept_again = offscreen.render(scene_with(false, rgb(0xe03000)), "glow-kept-again");
    (void)offscreen.render(Scene {}, "glow-reset", rgb(0x123456));
    auto fresh_first = offscreen.render(scene_with(true, rgb(0x204060)), "glow-fresh");
    (void)offscreen.render(Scene {}, "glow-reset", rgb(0x123456));
    auto fresh_again = offscreen.render(scene_with(true, rgb(0xe03000)), "glow-fresh-again");
    (void)offscreen.render(Scene {}, "glow-reset", rgb(0x123456));
    (void)offscreen.render(scene_with(false, rgb(0xe03000)), "glow-kept");
    auto kept_fainter = offscreen.render(scene_with(false, rgb(0xe03000), 0.12f), "glow-kept-fainter");
    (void)offscreen.render(Scene {}, "glow-reset", rgb(0x123456));
    auto fresh_fainter = offscreen.render(scene_with(true, rgb(0xe03000), 0.12f), "glow-fresh-fainter");
    ASSERT_EQ(kept_first.rgba.size(), fresh_first.rgba.size());
    EXPECT_GT(channel(kept_fainter, 261, 259, 2), channel(kept_again, 261, 259, 2) + 3) << "the fainter glow shows less of its amber";
    EXPECT_EQ(differ(kept_fainter, fresh_fainter), 0u);
    EXPECT_GT(channel(kept_first, 261, 259, 0), channel(kept_first, 6, 6, 0) + 20) << "the glow shows";
    EXPECT_EQ(differ(kept_first, fresh_first), 0u);
    EXPECT_EQ(differ(kept_again, fresh_again), 0u);
}
