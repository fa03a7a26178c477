// The ranks theatre's per-frame cost: one paint of the scene with 50 people on
// a 1280 × 720 canvas in a headless window, with the layout, the backdrop and
// the sprites already cached, as on every frame after the first. It should
// stay under 2 ms of CPU.

#include <benchmark/benchmark.h>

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

void BM_TheatreFrame(benchmark::State& state)
{
    gui::TestApp app;
    auto board = std::make_shared<ranks::TheatreBoard>();
    for (int i = 0; i < 50; ++i) {
        account::Entry e;
        e.user_id = "user-" + std::to_string(i);
        e.rank = static_cast<std::uint32_t>(i + 1);
        board->entries.push_back(e);
        board->seeds.push_back(ranks::avatar_seed(e.user_id));
    }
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

}

BENCHMARK_MAIN();
