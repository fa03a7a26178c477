// The Game tab's westworld floor while a call arrives every 0.25 s, drawn by the GL
// renderer into a hidden 1280 × 720 window (needs a display) frame after frame, 33 ms
// apart: process CPU per frame with the rasterizer's threads, the pixels drawn, and
// "cores", what 30 frames a second of it cost. One Bash call over and over, and an agent's
// reads, greps, edits and shell commands on five files, each turning the dial to its tool,
// on the bare floor and as the tab shows it under its top fade beside a terminal card.

#include <benchmark/benchmark.h>

#include "gl_target.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>

#include "app/game/show.h"
#include "app/game/westworld/westworld.h"
#include "app/kit/edge.h"
#include "app/kit/theme.h"
#include "base/clock.h"
#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/test_app.h"

#include "../tests/app/support/agent_calls.h"

namespace {

using namespace std::chrono_literals;

struct Floor {
    game::westworld::Westworld game;
    world::mind::Minds minds;
    game::GameContext context;
    game::fx::Effects effects;
};

// With `tab`, as the Game tab shows it: under the tab's top fade, a terminal card over the
// right third.
struct FloorView {
    std::shared_ptr<Floor> floor;
    bool tab { false };
    gui::AnyElement render(gui::Window&, gui::Context<FloorView>&)
    {
        gui::Div root = gui::div();
        root.relative().size_full().child(gui::canvas([](gui::Bounds, gui::Window&) {}, [f = floor](gui::Bounds b, gui::Window& w) {
            f->game.paint(b, f->minds, f->context, f->effects, w, w.app());
            f->effects.prune_expired();
        }).size_full());
        if (tab)
            root.child(edge::fade(theme::pair(0x0F0E0C, 0xFCFAF6), edge::Edge::Top, 64))
                .child(gui::div().absolute().top(12).bottom(12).right(12).w(gui::relative(0.3f)).rounded(24.8f).border(1).border_color(theme::color(2)).bg(theme::color(0)));
        return root;
    }
};

double cpu_seconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Frames 33 ms apart, each after `step(frame)` sets what it shows; the counters of the run.
template<typename Window, typename Step>
void run_frames(benchmark::State& state, GlTarget& gl, gui::TestApp& app, Window& window, Step&& step, gui::Size size = { 1280, 720 })
{
    size_t pixels = 0, draws = 0, areas_n = 0, vertices = 0;
    std::uint64_t frame = 0;
    double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID), own = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        step(frame++);
        app.advance_clock(33ms);
        window.window().refresh();
        window.window().draw();
        gl.renderer->draw(window.scene(), gl.target, size, 1, gui::black());
        pixels += gl.renderer->last_stats().pixels_drawn;
        draws += gl.renderer->last_stats().draw_calls;
        areas_n += gl.renderer->last_stats().areas.size();
        vertices += gl.renderer->last_stats().vertices;
        glFinish();
    }
    cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    own = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - own;
    state.counters["pixels_per_frame"] = benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
    state.counters["draws"] = benchmark::Counter(double(draws), benchmark::Counter::kAvgIterations);
    state.counters["vertices"] = benchmark::Counter(double(vertices), benchmark::Counter::kAvgIterations);
    state.counters["areas"] = benchmark::Counter(double(areas_n), benchmark::Counter::kAvgIterations);
    state.counters["thread_ms"] = own / std::max(double(state.iterations()), 1.0) * 1000;
    state.counters["cores"] = cpu / std::max(double(state.iterations()), 1.0) * 30;
}

void BM_WestworldWhileCallsArrive(benchmark::State& state)
{
    auto gl = open_gl_target(state, { 1280, 720 });
    if (!gl)
        return;
    gui::TestApp app;
    auto floor = std::make_shared<Floor>();
    world::mind::ToolStat bash;
    bash.name = "Bash";
    bash.count = 1;
    floor->minds.tools_by_name[bash.name] = 0;
    floor->minds.tools.push_back(bash);
    floor->context.staged_tool_key = 0;
    floor->context.heat = 1;
    auto window = app.open_window<FloorView>({ 1280, 720 }, [&](gui::Context<FloorView>&) { return FloorView { floor }; });
    run_frames(state, *gl, app, window, [&](std::uint64_t frame) {
        // A call every eight frames, its stage progressing in between.
        if (frame % 8 == 0) {
            game::GameEvent e;
            e.kind = game::ToolCall { "Bash" };
            e.tool_key = 0;
            e.repeats = 1;
            floor->context.current = game::StagedEvent { frame / 8 + 1, e };
            floor->minds.tools[0].last_at = static_cast<std::uint64_t>(base::unix_millis());
        }
        floor->context.event_progress = static_cast<float>(frame % 8) / 8;
    });
}
BENCHMARK(BM_WestworldWhileCallsArrive)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(240);

// An agent's calls on five files, each turning the dial, on a floor of `size`; with `tab`, as
// the Game tab shows it.
void file_calls(benchmark::State& state, gui::Size size, bool tab)
{
    auto gl = open_gl_target(state, size);
    if (!gl)
        return;
    gui::TestApp app;
    auto floor = std::make_shared<Floor>();
    std::filesystem::path root = "/home/user/project";
    game::Show show;
    show.pull(floor->minds, 0, 0);
    auto window = app.open_window<FloorView>(size, [&](gui::Context<FloorView>&) { return FloorView { floor, tab }; });
    run_frames(state, *gl, app, window, [&](std::uint64_t frame) {
        if (frame % 8 == 0) {
            world::mind::update_minds(floor->minds, agent_calls::file_call(static_cast<int>(frame / 8), root), root);
            show.pull(floor->minds, 0, 0);
        }
        show.stage(motion::now());
        floor->context = show.context(motion::now());
        if (tab)
            floor->context.covered = 0.3f;
    }, size);
}

void BM_WestworldWhileFileCallsArrive(benchmark::State& state) { file_calls(state, { 1280, 720 }, false); }
BENCHMARK(BM_WestworldWhileFileCallsArrive)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(240);

// The same calls on the floor as the Game tab shows it, under its top fade beside a terminal
// card, at the two window sizes of the latency bench's Game step less the sidebar.
void BM_GameTabWhileFileCallsArrive(benchmark::State& state) { file_calls(state, { float(state.range(0)), float(state.range(1)) }, true); }
BENCHMARK(BM_GameTabWhileFileCallsArrive)->Args({ 1336, 960 })->Args({ 836, 660 })->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(240);

}

BENCHMARK_MAIN();
