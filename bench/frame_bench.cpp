// Frame building on the CPU: a screen of 2,000 elements with 500 text runs is
// rendered, laid out, prepainted and painted into a scene (headless window, real
// text system). The target is under 4 ms a frame; an unchanged frame shapes no text,
// and a frame where one row of a 200 × 60 terminal changed shapes that row alone.

#include <benchmark/benchmark.h>

#include "gui/gui.h"
#include "gui/platform_headless.h"
#include "gui/text_system.h"

using namespace gui;

namespace {

struct Screen {
    int generation { 0 };
    AnyElement render(Window&, Context<Screen>&)
    {
        auto root = div().id("screen").size_full().flex().flex_col().gap(2).p(4).bg(rgb(0x1e1d1a)).text_color(rgb(0xf8f5f1)).text_size(13);
        // 100 rows × (1 row + 19 cells) = 2,000 elements; every fourth cell holds text (500 runs).
        for (int r = 0; r < 100; ++r) {
            auto row = div().id(ElementId("row", r)).flex().flex_row().gap(2).h(18);
            for (int c = 0; c < 19; ++c) {
                auto cell = div().w(40).h_full().rounded(3).bg(rgb(0x262420)).border(1).border_color(rgb(0x35322e));
                if ((r * 19 + c) % 4 == 0 && r * 19 + c < 2000)
                    cell.child("c" + std::to_string(r) + "." + std::to_string(c));
                row.child(std::move(cell));
            }
            root.child(std::move(row));
        }
        return root;
    }
};

struct Fixture {
    std::unique_ptr<App> app;
    Window* window { nullptr };
    Entity<Screen> view;
    Fixture()
    {
        app = std::make_unique<App>(Platform::headless());
        OpenWindowOptions options;
        options.platform.size = { 1000, 2000 };
        window = &app->open_window<Screen>(options, [](Context<Screen>&) { return Screen {}; });
        view = Entity<Screen>(window->root_view().slot());
        window->draw();
    }
};

size_t shaped()
{
    if (auto* fts = dynamic_cast<FontTextSystem*>(&text_system()))
        return fts->lines_shaped();
    return 0;
}

void BM_FrameRenderedAgain(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        f.view.update(*f.app, [](Screen& s, Context<Screen>& cx) {
            s.generation++;
            cx.notify();
        });
        f.window->draw();
    }
    state.counters["primitives"] = static_cast<double>(f.window->scene().size());
    state.counters["elements"] = static_cast<double>(f.window->layout_engine().node_count());
}
BENCHMARK(BM_FrameRenderedAgain)->Unit(benchmark::kMillisecond);

void BM_FrameUnchanged(benchmark::State& state)
{
    Fixture f;
    f.window->draw();
    size_t before = shaped();
    for (auto _ : state) {
        f.window->refresh();
        f.window->draw();
    }
    size_t lines = shaped() - before;
    state.counters["lines_shaped"] = static_cast<double>(lines);
    if (lines != 0)
        state.SkipWithError("an unchanged frame shaped text");
}
BENCHMARK(BM_FrameUnchanged)->Unit(benchmark::kMillisecond);

// A terminal's screen as rows of text beside a sidebar; `changed` row says which
// row the last keystroke's echo touched.
struct TerminalScreen {
    std::vector<std::string> rows = std::vector<std::string>(60, std::string(200, 'x'));
    AnyElement render(Window&, Context<TerminalScreen>&)
    {
        auto sidebar = div().id("sidebar").flex_none().w(240).h_full().flex().flex_col().gap(4).p(8).bg(rgb(0x262420));
        for (int i = 0; i < 12; ++i)
            sidebar.child(div().h(28).rounded(6).bg(rgb(0x35322e)).child("project " + std::to_string(i)));
        auto grid = div().id("grid").flex_1().flex().flex_col().font_family("DejaVu Sans Mono").text_size(13).bg(rgb(0x1e1d1a)).text_color(rgb(0xf8f5f1));
        for (size_t r = 0; r < rows.size(); ++r)
            grid.child(div().id(ElementId("line", r)).h(16).child(rows[r]));
        return div().id("window").size_full().flex().flex_row().child(std::move(sidebar)).child(std::move(grid));
    }
};

void BM_FrameOneTerminalRowChanged(benchmark::State& state)
{
    auto app = std::make_unique<App>(Platform::headless());
    OpenWindowOptions options;
    options.platform.size = { 1800, 1000 };
    auto& window = app->open_window<TerminalScreen>(options, [](Context<TerminalScreen>&) { return TerminalScreen {}; });
    Entity<TerminalScreen> view(window.root_view().slot());
    window.draw();
    size_t before = shaped();
    size_t frames = 0;
    for (auto _ : state) {
        view.update(*app, [&](TerminalScreen& s, Context<TerminalScreen>& cx) {
            auto& row = s.rows[30];
            row[frames % row.size()] = row[frames % row.size()] == 'x' ? 'y' : 'x';
            cx.notify();
        });
        window.draw();
        ++frames;
    }
    state.counters["lines_shaped_per_frame"] = frames ? double(shaped() - before) / double(frames) : 0;
    state.counters["primitives"] = static_cast<double>(window.scene().size());
}
BENCHMARK(BM_FrameOneTerminalRowChanged)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
