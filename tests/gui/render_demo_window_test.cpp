// A composed scene at device scale 2 — a card with shadows, a gradient header,
// Latin and CJK text, brand and interface icons, a mesh, a stroked path and a
// frosted panel — for a person to look at (/tmp/tarvel-render-demo.png) and for
// a few pixels that show every part arrived.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "gui/raster.h"
#include "gui/support/render_scene.h"

using namespace gui;

namespace {

std::filesystem::path const deps = TARVEL_SOURCE_DIR "/deps/node_modules";

std::shared_ptr<RasterImage const> icon(std::filesystem::path const& path, int px, bool alpha)
{
    auto bytes = base::read_file(path);
    if (!bytes)
        return nullptr;
    auto const& data = *bytes;
    auto raster = raster_cache().svg(path.string(), { reinterpret_cast<std::uint8_t const*>(data.data()), data.size() }, px, px, alpha);
    return raster ? *raster : nullptr;
}

using gui::test::quad;

}

TEST(RenderDemo, CardWithTextIconsShadowsAndGradients)
{
    setenv("GDK_SCALE", "2", 1);
    gui::test::Offscreen offscreen({ 420, 260 });
    unsetenv("GDK_SCALE");
    if (!offscreen.ok()) {
        GTEST_SKIP() << "no display: " << offscreen.error();
    }
    float scale = offscreen.window().scale_factor();
    ASSERT_EQ(offscreen.window().content_size(), (Size { 420, 260 }));
    if (std::filesystem::exists(deps / "@fontsource/maple-mono/files")) {
        ASSERT_TRUE(register_font_dir(deps / "@fontsource/maple-mono/files").is_ok());
    }

    Scene scene;
    scene.push(quad({ { 0, 0 }, { 420, 260 } }, rgb(0xf6f1ea), 0));
    Bounds card { { 30, 30 }, { 360, 200 } };
    for (auto [dy, blur, spread, alpha] : { std::tuple { 1.f, 2.f, 0.f, 0.06f }, { 8.f, 24.f, -4.f, 0.1f }, { 24.f, 64.f, -12.f, 0.18f } }) {
        Shadow s;
        s.bounds = card.translated({ 0, dy }).inset(-spread);
        s.corner_radii = Corners<float>::all(24.7788f);
        s.color = rgb(0x1a150f, alpha);
        s.blur_radius = blur;
        scene.push(s);
    }
    Quad panel = quad(card, rgb(0xfffdfb), 24.7788f);
    panel.border_color = rgb(0x1a150f, 0.14f);
    panel.border_widths = Edges<float>::all(1);
    panel.corner_smoothing = 0.6f;
    scene.push(panel);
    Quad header = quad({ { 46, 46 }, { 328, 56 } }, linear_gradient(90, { rgb(0xf8ba3f), 0 }, { rgb(0x3a81d7), 1 }, ColorSpace::Oklab), 17.6991f);
    scene.push(header);
    Shadow inset;
    inset.inset = true;
    inset.clip_bounds = header.bounds;
    inset.bounds = header.bounds.translated({ 0, 1 });
    inset.corner_radii = header.corner_radii;
    inset.color = rgb(0xffffff, 0.7f);
    scene.push(inset);

    Font ui { "Maple Mono", 600, FontStyle::Normal, {}, { "Noto Sans Mono CJK SC", "DejaVu Sans Mono" } };
    auto paint = [&](std::string const& text, float size, Point baseline, Hsla color) {
        TextRun run;
        run.len = text.size();
        run.font = ui;
        run.color = color;
        auto line = text_system().layout_line(text, size, std::span<TextRun const>(&run, 1));
        gui::test::paint_text(scene, *line, baseline, color, scale);
        return line;
    };
    paint("TarvelCode", 22, { 62, 82 }, white());
    paint("Agents side by side · 代理并行 · エージェント", 14, { 62, 132 }, rgb(0x1a150f));
    ui.weight = 400;
    paint("secondary-t opens a terminal", 12, { 62, 156 }, rgb(0x766f65));

    if (auto claude = icon(deps / "@lobehub/icons-static-svg/icons/claude-color.svg", int(28 * scale), false)) {
        PolychromeSprite s;
        s.bounds = { { 62, 176 }, { 28, 28 } };
        s.raster = claude;
        scene.push(s);
    }
    if (auto terminal = icon(deps / "@tabler/icons/icons/outline/terminal-2.svg", int(24 * scale), true)) {
        MonochromeSprite s;
        s.bounds = { { 100, 178 }, { 24, 24 } };
        s.color = rgb(0x2a9b4f);
        s.raster = terminal;
        scene.push(s);
    }
    // A small mesh of two coloured triangles and a stroked smooth curve.
    auto mesh = MeshData::create({ { 0, 0 }, { 40, 0 }, { 20, 30 }, { 60, 30 } },
        { rgb(0xdc2627), rgb(0xf8ba3f), rgb(0x3a81d7), rgb(0x2a9b4f) }, { 0, 1, 2, 1, 3, 2 });
    MeshPrimitive m;
    m.mesh = mesh;
    m.transform = Transform::translate({ 150, 176 });
    scene.push(m);
    PathBuilder curve;
    curve.move_to({ 230, 200 });
    curve.cubic_to({ 260, 160 }, { 300, 230 }, { 360, 180 });
    scene.push(curve.stroke(3, rgb(0xad51a7)));
    BackdropBlur frost;
    frost.bounds = { { 300, 30 }, { 90, 90 } };
    frost.radius = 12;
    frost.corner_radii = Corners<float>::all(23.0088f);
    scene.push(frost);
    scene.push(quad(frost.bounds, rgb(0xffffff, 0.25f), 23.0088f));

    auto image = offscreen.render(scene, "demo", rgb(0xf6f1ea));
    ASSERT_EQ(image.width, int(420 * scale));
    auto at = [&](float x, float y) { return image.pixel(int(x * scale), int(y * scale)); };
    // Gradient: warm on the left, blue on the right.
    EXPECT_GT(at(60, 74)[0], 200);
    EXPECT_GT(at(360, 74)[2], 180);
    // The shadow darkens the ground under the card's bottom edge.
    EXPECT_LT(at(200, 236)[0], at(200, 255)[0]);
    // The mesh's first triangle is drawn in its vertex colours.
    EXPECT_GT(at(170, 180)[0], 150);
}
