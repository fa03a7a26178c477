// Frame building and drawing costs of the UI framework's drawing half.

#include <benchmark/benchmark.h>

#include <cmath>

#include "gui/platform.h"
#include "gui/renderer/batches.h"
#include "gui/renderer/gl_renderer.h"
#include "gui/text_system.h"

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

// 20,000 triangles in one mesh, drawn by the GL renderer (needs a display).
void BM_DrawMeshOf20000Triangles(benchmark::State& state)
{
    auto platform = Platform::sdl();
    if (!platform) {
        state.SkipWithError("no display");
        return;
    }
    WindowOptions options;
    options.visible = false;
    options.size = { 800, 600 };
    auto window = (*platform)->open_window(options);
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    auto renderer = render::GlRenderer::create();
    if (!renderer) {
        state.SkipWithError("no renderer");
        return;
    }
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
        (*renderer)->draw(scene, target, { 800, 600 }, 1, white());
        // Wait for the GPU so the time is the draw's, not the queue's.
        benchmark::DoNotOptimize(target.read_pixels().rgba[0]);
    }
    state.counters["draw_calls"] = double((*renderer)->last_stats().draw_calls);
    state.counters["mesh_uploads"] = double((*renderer)->last_stats().mesh_uploads);
}
BENCHMARK(BM_DrawMeshOf20000Triangles)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
