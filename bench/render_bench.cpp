// Frame building and drawing costs of the UI framework's drawing half.

#include <benchmark/benchmark.h>

#include <cmath>

#include "gui/platform.h"
#include "gui/renderer/batches.h"
#include "gui/renderer/gl_renderer.h"
#include "gui/text_system.h"
#include "gl_target.h"

using namespace gui;

namespace {

std::vector<std::string> sample_lines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i)
        lines.push_back("src/app/terminal/element_" + std::to_string(i) + ".cpp · 修改 " + std::to_string(i * 7 % 97) + " lines");
    return lines;
}

// One frame: 2,000 quads and 500 shaped text runs turned into glyph sprites, then batches.
void paint_frame(Scene& scene, std::vector<std::string> const& lines, render::FramePlan& plan)
{
    scene.clear();
    for (int i = 0; i < 2000; ++i) {
        Quad q;
        q.bounds = { { float(i % 50) * 24, float(i / 50) * 20 }, { 22, 18 } };
        q.background = hsla(float(i % 12) / 12, 0.5f, 0.5f, 1);
        q.corner_radii = Corners<float>::all(4);
        scene.push(q);
    }
    auto& ts = text_system();
    TextRun run;
    run.font = { "DejaVu Sans Mono", 400, FontStyle::Normal, {}, { "Noto Sans Mono CJK SC" } };
    run.color = black();
    for (size_t i = 0; i < lines.size(); ++i) {
        run.len = lines[i].size();
        auto line = ts.layout_line(lines[i], 13, std::span<TextRun const>(&run, 1));
        Point baseline { 10, 20 + float(i % 50) * 16 };
        for (auto const& g : line->glyphs) {
            Point origin;
            auto raster = ts.rasterize_glyph(g.font, g.glyph, 13, 1, origin);
            if (!raster)
                continue;
            MonochromeSprite s;
            s.bounds = { { std::round(baseline.x + g.position.x + origin.x), std::round(baseline.y + origin.y) }, { float(raster->width), float(raster->height) } };
            s.color = run.color;
            s.raster = raster;
            scene.push(s);
        }
    }
    ts.end_frame();
    plan.build(scene, { 1280, 800 });
}

void BM_PaintQuadsAndTextRuns(benchmark::State& state)
{
    auto lines = sample_lines();
    Scene scene;
    render::FramePlan plan;
    paint_frame(scene, lines, plan);
    for (auto _ : state) {
        paint_frame(scene, lines, plan);
        benchmark::DoNotOptimize(plan.batches.data());
    }
    state.counters["primitives"] = double(scene.size());
    state.counters["batches"] = double(plan.batches.size());
}
BENCHMARK(BM_PaintQuadsAndTextRuns)->Unit(benchmark::kMillisecond);

void BM_UnchangedFrameShapesNoText(benchmark::State& state)
{
    auto lines = sample_lines();
    Scene scene;
    render::FramePlan plan;
    auto& ts = static_cast<FontTextSystem&>(text_system());
    paint_frame(scene, lines, plan);
    size_t before = ts.lines_shaped();
    size_t frames = 0;
    for (auto _ : state) {
        paint_frame(scene, lines, plan);
        ++frames;
    }
    state.counters["lines_shaped_per_frame"] = double(ts.lines_shaped() - before) / double(std::max<size_t>(frames, 1));
}
BENCHMARK(BM_UnchangedFrameShapesNoText)->Unit(benchmark::kMillisecond);

// The outline antialiasing of a 120 × 80 grid of shared-corner triangles, as a meadow's
// ground gives it when it first shows.
void BM_OutlineFringeOfAGrid(benchmark::State& state)
{
    std::vector<Point> vertices;
    std::vector<std::uint32_t> indices;
    int const cols = 120, rows = 80;
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= cols; ++x)
            vertices.push_back({ float(x) * 8, float(y) * 6 + float(x % 3) });
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            auto a = std::uint32_t(y * (cols + 1) + x), b = a + 1, c = a + std::uint32_t(cols + 1), d = c + 1;
            indices.insert(indices.end(), { a, b, c, b, d, c });
        }
    for (auto _ : state)
        benchmark::DoNotOptimize(render::outline_fringe(vertices, &indices).size());
}
BENCHMARK(BM_OutlineFringeOfAGrid)->Unit(benchmark::kMillisecond);

// 20,000 triangles in one mesh, drawn by the GL renderer (needs a display).
void BM_DrawMeshOf20000Triangles(benchmark::State& state)
{
    auto gl = open_gl_target(state, { 800, 600 });
    if (!gl)
        return;
    auto& renderer = gl->renderer;
    std::vector<Point> vertices;
    std::vector<Hsla> colors;
    std::vector<std::uint32_t> indices;
    for (int i = 0; i < 20000; ++i) {
        float x = float(i % 200) * 4, y = float(i / 200) * 6;
        auto base = std::uint32_t(vertices.size());
        vertices.insert(vertices.end(), { { x, y }, { x + 4, y }, { x + 2, y + 6 } });
        colors.insert(colors.end(), 3, hsla(float(i % 30) / 30, 0.6f, 0.5f, 1));
        indices.insert(indices.end(), { base, base + 1, base + 2 });
    }
    Scene scene;
    MeshPrimitive m;
    m.mesh = MeshData::create(std::move(vertices), std::move(colors), std::move(indices));
    scene.push(m);
    render::RenderTarget target;
    for (auto _ : state) {
        // The whole mesh each time: an unchanged scene would redraw nothing.
        target.invalidate();
        renderer->draw(scene, target, { 800, 600 }, 1, white());
        // Wait for the GPU so the time is the draw's, not the queue's.
        benchmark::DoNotOptimize(target.read_pixels().rgba[0]);
    }
    state.counters["draw_calls"] = double(renderer->last_stats().draw_calls);
    state.counters["mesh_uploads"] = double(renderer->last_stats().mesh_uploads);
}
BENCHMARK(BM_DrawMeshOf20000Triangles)->Unit(benchmark::kMillisecond);

// A 200 × 60 terminal beside a sidebar with shadows, drawn by the GL renderer; each frame
// one row's text changes (a keystroke's echo), whole (range 0) or over the kept frame (1).
void BM_DrawOneTerminalRowChanged(benchmark::State& state)
{
    auto gl = open_gl_target(state, { 1600, 1000 });
    if (!gl)
        return;
    auto& renderer = gl->renderer;
    auto& ts = text_system();
    TextRun run;
    run.font = { "DejaVu Sans Mono", 400, FontStyle::Normal, {}, {} };
    run.color = rgb(0xf8f5f1);
    std::string row_text(200, 'x');
    run.len = row_text.size();
    auto line = ts.layout_line_forced(row_text, 13, std::span<TextRun const>(&run, 1), 7.5f);
    Point origin;
    auto raster = ts.rasterize_glyph(line->glyphs[0].font, line->glyphs[0].glyph, 13, 1, origin);
    auto build = [&](Scene& scene, int changed_column) {
        scene.clear();
        for (int i = 0; i < 8; ++i) {
            Shadow sh;
            sh.clip_bounds = { { 10, 10 + i * 120.f }, { 80, 100 } };
            sh.bounds = sh.clip_bounds.translated({ 0, 4 });
            sh.blur_radius = 24;
            sh.color = black().opacity(0.3f);
            sh.corner_radii = Corners<float>::all(10);
            scene.push(sh);
            Quad q;
            q.bounds = sh.clip_bounds;
            q.background = rgb(0x262420);
            q.corner_radii = sh.corner_radii;
            scene.push(q);
        }
        for (int row = 0; row < 60; ++row) {
            for (int col = 0; col < 200; ++col) {
                if (row == 30 && col > changed_column)
                    continue;
                MonochromeSprite s;
                s.bounds = { { 100 + col * 7.5f + origin.x, 20 + row * 16.f + 12 + origin.y }, { float(raster->width), float(raster->height) } };
                s.color = run.color;
                s.raster = raster;
                scene.push(s);
            }
        }
        Quad cursor;
        cursor.bounds = { { 100 + (changed_column + 1) * 7.5f, 20 + 30 * 16.f }, { 7.5f, 16 } };
        cursor.background = rgb(0xf8f5f1);
        scene.push(cursor);
    };
    Scene scene;
    render::RenderTarget target;
    bool whole = state.range(0) == 0;
    int column = 0;
    build(scene, column);
    renderer->draw(scene, target, { 1600, 1000 }, 1, rgb(0x1e1d1a));
    for (auto _ : state) {
        column = (column + 1) % 199;
        build(scene, column);
        if (whole)
            target.invalidate();
        renderer->draw(scene, target, { 1600, 1000 }, 1, rgb(0x1e1d1a));
        benchmark::DoNotOptimize(target.read_pixels().rgba[0]);
    }
    ts.end_frame();
    state.counters["pixels_drawn"] = double(renderer->last_stats().pixels_drawn);
}
BENCHMARK(BM_DrawOneTerminalRowChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The Files tab's whole frame at 1600 × 1000, as a resize draws it: the window, the sidebar's
// rows, the dashboard's page with smoothed corners and its header bands, and the terminal card
// with its border and five shadows.
void BM_DrawWholeDashboardFrame(benchmark::State& state)
{
    auto gl = open_gl_target(state, { 1600, 1000 });
    if (!gl)
        return;
    auto& renderer = gl->renderer;
    auto quad = [](Bounds b, Hsla bg, float radius, float smoothing) {
        Quad q;
        q.bounds = b;
        q.mask.bounds = { { 0, 0 }, { 1600, 1000 } };
        q.background = bg;
        q.corner_radii = Corners<float>::all(radius);
        q.corner_smoothing = smoothing;
        return q;
    };
    Scene scene;
    scene.push(quad({ { 0, 0 }, { 1600, 1000 } }, rgb(0xf6f1ea), 0, 0));
    for (int row = 0; row < 3; ++row)
        scene.push(quad({ { 8, 120.f + 30 * row }, { 220, 28 } }, rgb(0xede6dc), 6, 0));
    scene.push(quad({ { 264, 8 }, { 1328, 984 } }, rgb(0xfcfaf6), 24.78f, 1));
    auto band = quad({ { 264, 8 }, { 1328, 40 } }, rgb(0xfcfaf6), 0, 0);
    band.background = linear_gradient(180, { rgb(0xfcfaf6), 0 }, { rgb(0xf2ece3), 1 });
    scene.push(band);
    Bounds card { { 1111, 60 }, { 469, 920 } };
    for (int i = 0; i < 5; ++i) {
        Shadow sh;
        sh.clip_bounds = card;
        sh.bounds = card.translated({ 0, float(2 * i) });
        sh.blur_radius = float(4 + 8 * i);
        sh.color = black().opacity(0.06f);
        sh.corner_radii = Corners<float>::all(24.78f);
        sh.mask.bounds = { { 0, 0 }, { 1600, 1000 } };
        scene.push(sh);
    }
    auto face = quad(card, rgb(0xfffdfa), 24.78f, 1);
    face.border_widths = Edges<float>::all(1);
    face.border_color = rgb(0xe6dfd4);
    scene.push(face);
    render::RenderTarget target;
    for (auto _ : state) {
        target.invalidate();
        renderer->draw(scene, target, { 1600, 1000 }, 1, rgb(0xf6f1ea));
        benchmark::DoNotOptimize(target.read_pixels().rgba[0]);
    }
    state.counters["pixels_drawn"] = double(renderer->last_stats().pixels_drawn);
    state.counters["draw_calls"] = double(renderer->last_stats().draw_calls);
}
BENCHMARK(BM_DrawWholeDashboardFrame)->Unit(benchmark::kMillisecond);

// A floor with thin lines 24 px apart across `lined`, as the Game tab's floor under its bands.
void push_lined_floor(Scene& scene, Bounds bounds, Hsla color, Bounds lined, float width)
{
    Quad floor;
    floor.bounds = bounds;
    floor.background = color;
    scene.push(floor);
    for (float x = lined.left(); x < lined.right(); x += 24) {
        Quad line;
        line.bounds = { { x, lined.top() }, { width, lined.size.height } };
        line.background = rgb(0x403d37, 0.5f);
        scene.push(line);
    }
}

// The Game tab's bottom edge: six stacked blur bands, 1330 px wide, over a floor of thin
// lines, with a label drawn over them. Each frame the label changes (range 0) or a bar moves
// under the bands (range 1), drawn over the kept frame.
void BM_DrawBlurBandsOverAFloor(benchmark::State& state)
{
    auto gl = open_gl_target(state, { 1330, 720 });
    if (!gl)
        return;
    auto& renderer = gl->renderer;
    auto build = [](Scene& scene, int frame, bool under) {
        scene.clear();
        push_lined_floor(scene, { { 0, 0 }, { 1330, 720 } }, rgb(0xfcfaf6), { { 0, 0 }, { 1330, 720 } }, 2);
        Quad bar;
        bar.bounds = { { 100 + float(under ? frame % 600 : 0), 300 }, { 14, 420 } };
        bar.background = rgb(0xf8ba3f);
        scene.push(bar);
        float const radii[] = { 2.67f, 4.62f, 5.96f, 7.06f, 8.f, 8.84f };
        float const shares[] = { 0.88f, 0.73f, 0.59f, 0.44f, 0.29f, 0.15f };
        for (int i = 0; i < 6; ++i) {
            BackdropBlur band;
            float h = 215 * shares[i];
            band.bounds = { { 0, 720 - h }, { 1330, h } };
            band.radius = radii[i];
            band.mask_full = 0.2f;
            scene.push(band);
        }
        Quad label;
        label.bounds = { { 20, 660 }, { 30 + float(under ? 0 : frame % 40), 12 } };
        label.background = rgb(0x1a150f);
        scene.push(label);
    };
    Scene scene;
    render::RenderTarget target;
    bool under = state.range(0) == 1;
    int frame = 0;
    build(scene, frame, under);
    renderer->draw(scene, target, { 1330, 720 }, 1, white());
    size_t made = 0;
    for (auto _ : state) {
        build(scene, ++frame, under);
        renderer->draw(scene, target, { 1330, 720 }, 1, white());
        made += renderer->last_stats().blurs_made;
        benchmark::DoNotOptimize(target.read_pixels().rgba[0]);
    }
    state.counters["blurs_made"] = benchmark::Counter(double(made), benchmark::Counter::kAvgIterations);
    state.counters["pixels_drawn"] = double(renderer->last_stats().pixels_drawn);
}
BENCHMARK(BM_DrawBlurBandsOverAFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The Game tab's top fade: its six bands, each laid whole over the top of the one before,
// 1328 px wide over the top 64 px of a floor of thin lines, while an arc's end 600 px wide
// turns under them: each frame makes again the parts of every band round it.
void BM_DrawTopFadeOverATurningArc(benchmark::State& state)
{
    auto gl = open_gl_target(state, { 1600, 400 });
    if (!gl)
        return;
    auto& renderer = gl->renderer;
    auto build = [](Scene& scene, int frame) {
        scene.clear();
        push_lined_floor(scene, { { 0, 0 }, { 1600, 400 } }, rgb(0x0f0e0c), { { 264, 48 }, { 1328, 352 } }, 1);
        PathBuilder arc;
        float turn = 0.02f * float(frame % 50);
        for (int i = 0; i <= 40; ++i) {
            float t = -0.6f + turn + 0.015f * float(i);
            Point p { 860 + 700 * std::sin(t), 760 - 700 * std::cos(t) };
            if (i == 0)
                arc.move_to(p);
            else
                arc.line_to(p);
        }
        scene.push(arc.stroke(6, rgb(0xf8ba3f)));
        struct Band {
            float strength, next_share, share;
        };
        Band const bands[] = { { 1.0f, 0.6796f, 1.0f }, { 1.7321f, 0.576f, 0.6796f }, { 2.2361f, 0.4917f, 0.576f }, { 2.6458f, 0.4108f, 0.4917f },
            { 3.0f, 0.3086f, 0.4108f }, { 3.3166f, 0.0f, 0.3086f } };
        for (auto const& b : bands) {
            BackdropBlur band;
            band.bounds = { { 264, 48 }, { 1328, 64 * b.share } };
            band.radius = b.strength;
            band.mask_full = b.next_share / b.share;
            band.mask_clear = 1;
            scene.push(band);
        }
    };
    Scene scene;
    render::RenderTarget target;
    int frame = 0;
    build(scene, frame);
    renderer->draw(scene, target, { 1600, 400 }, 1, white());
    size_t parts = 0;
    for (auto _ : state) {
        build(scene, ++frame);
        renderer->draw(scene, target, { 1600, 400 }, 1, white());
        parts += renderer->last_stats().blur_parts_made;
        benchmark::DoNotOptimize(target.read_pixels().rgba[0]);
    }
    state.counters["blur_parts_made"] = benchmark::Counter(double(parts), benchmark::Counter::kAvgIterations);
    state.counters["pixels_drawn"] = double(renderer->last_stats().pixels_drawn);
}
BENCHMARK(BM_DrawTopFadeOverATurningArc)->Unit(benchmark::kMillisecond);

}

// The damage between two frames in which many glyphs changed: lines of text all redrawn (a
// folder or a history opened in a list), or cells scattered over the screen (Arg 1), as the
// frame's stamps give them. Counts the areas that reach the screen.
void BM_DamageOfManyChanges(benchmark::State& state)
{
    auto frame = [&](int generation) {
        Scene scene;
        for (int i = 0; i < int(state.range(0)); ++i) {
            Quad q;
            q.bounds = state.range(1) ? Bounds { { float(i * 7919 % 1900), float(i * 104729 % 1060) }, { 8, 16 } } : Bounds { { 40 + float(i % 80) * 8, float(i / 80) * 22 }, { 7, 16 } };
            q.background = hsla(float((i + generation) % 12) / 12, 0.5f, 0.5f, 1);
            scene.push(q);
        }
        render::FramePlan plan;
        plan.build(scene, { 1920, 1080 });
        return plan.stamps;
    };
    auto before = frame(0), after = frame(1);
    size_t areas = 0;
    for (auto _ : state) {
        auto damage = render::frame_damage(before, after);
        areas = damage.size();
        benchmark::DoNotOptimize(damage.data());
    }
    state.counters["areas"] = double(areas);
}
BENCHMARK(BM_DamageOfManyChanges)->Args({ 400, 0 })->Args({ 3600, 0 })->Args({ 400, 1 })->Args({ 3600, 1 })->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
