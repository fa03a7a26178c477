// The ranks theatre's per-frame cost: one paint of the scene with 50 people on
// a 1280 × 720 canvas in a headless window, with the layout, the backdrop and
// the sprites already cached, as on every frame after the first. It should
// stay under 2 ms of CPU. Drawn by the GL renderer with a crowd of 50 or 200
// and the viewer among them, "cores" is what the tick's 15 frames a second cost.

#include <benchmark/benchmark.h>

#include "gl_target.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <ctime>

#include "app/ranks/theatre.h"
#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/test_app.h"

namespace {

struct Scene {
    ranks::TheatreFrame frame;
    gui::AnyElement render(gui::Window&, gui::Context<Scene>&)
    {
        return gui::div().size_full().child(
            gui::canvas([](gui::Bounds, gui::Window&) {}, [f = frame](gui::Bounds b, gui::Window& w) { ranks::render_ranks_theatre(f, b, w); }).size_full());
    }
};

std::shared_ptr<ranks::TheatreBoard> people(int count = 50)
{
    auto board = std::make_shared<ranks::TheatreBoard>();
    for (int i = 0; i < count; ++i) {
        account::Entry e;
        e.user_id = "user-" + std::to_string(i);
        e.rank = static_cast<std::uint32_t>(i + 1);
        board->entries.push_back(e);
        board->seeds.push_back(ranks::avatar_seed(e.user_id));
    }
    return board;
}

void BM_TheatreFrame(benchmark::State& state)
{
    gui::TestApp app;
    auto board = people();
    board->me = 20;
    auto cache = std::make_shared<ranks::TheatreCache>();
    ranks::TheatreFrame frame { std::nullopt, board, cache, gui::hsla(0.11f, 0.93f, 0.61f, 1), 1.5f };
    auto window = app.open_window<Scene>({ 1280, 720 }, [&](gui::Context<Scene>&) { return Scene { frame }; });
    window.window().refresh_all();
    window.window().draw();
    float t = 0;
    for (auto _ : state) {
        // A new clock value each frame, as the tick gives.
        t += 0.066f;
        auto root = window.root<Scene>();
        root.update(app.app(), [&](Scene& s, gui::Context<Scene>& cx) {
            s.frame.t = t;
            cx.notify();
        });
        window.window().draw();
    }
    benchmark::DoNotOptimize(window.scene().size());
}
BENCHMARK(BM_TheatreFrame)->Unit(benchmark::kMicrosecond);

// The same frames drawn by the GL renderer into a hidden window at 1280 × 720 (needs a
// display): what the tick costs the rasterizer, process CPU with its threads.
void BM_TheatreFrameDrawn(benchmark::State& state)
{
    auto gl = open_gl_target(state, { 1280, 720 });
    if (!gl)
        return;
    gui::TestApp app;
    auto board = people(static_cast<int>(state.range(0)));
    board->me = 3;
    auto cache = std::make_shared<ranks::TheatreCache>();
    ranks::TheatreFrame frame { std::nullopt, board, cache, gui::hsla(0.11f, 0.93f, 0.61f, 1), 1.5f };
    auto window = app.open_window<Scene>({ 1280, 720 }, [&](gui::Context<Scene>&) { return Scene { frame }; });
    float t = 0;
    size_t pixels = 0;
    timespec cpu0 {}, cpu1 {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    for (auto _ : state) {
        t += 0.066f;
        window.root<Scene>().update(app.app(), [&](Scene& s, gui::Context<Scene>& cx) {
            s.frame.t = t;
            cx.notify();
        });
        window.window().draw();
        gl->renderer->draw(window.scene(), gl->target, { 1280, 720 }, 1, gui::black());
        pixels += gl->renderer->last_stats().pixels_drawn;
        // Wait for the rasterizer so the time is the draw's.
        glFinish();
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    double cpu = double(cpu1.tv_sec - cpu0.tv_sec) + double(cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
    state.counters["pixels_per_frame"] = benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
    state.counters["cores"] = cpu / std::max(double(state.iterations()), 1.0) / 0.066;
}
BENCHMARK(BM_TheatreFrameDrawn)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}

BENCHMARK_MAIN();
