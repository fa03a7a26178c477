// Terminal card: how long the UI thread waits for the terminal lock while a
// shell floods output, and the CPU cost of building and painting one frame
// of a 200 × 60 terminal (typing into an unchanged screen, and a screen that
// scrolls every frame).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "app/shell/settings.h"
#include "app/terminal/element.h"
#include "app/terminal/terminal.h"
#include "app/kit/theme.h"
#include "gui/test_app.h"
#include "term/event_loop.h"
#include "term/pty.h"

namespace {

using namespace std::chrono_literals;
using terminal::Terminal;
using Cx = gui::Context<Terminal>;

// The UI thread's side of a flood: each iteration takes the lock once, as a
// frame's prepaint does, and records how long it waited.
void BM_LockWaitDuringFlood(benchmark::State& state)
{
    term::Config config;
    config.max_scroll_history_lines = 10000;
    auto shared = std::make_shared<term::FairLocked<term::Term>>(60, 200, config);
    term::SpawnOptions options;
    options.shell = "/bin/sh";
    options.args = { "-c", "while :; do printf '\\033[3%dmcoloured flood line with some words in it\\033[0m %d\\n' $((RANDOM%8)) 1; seq 1 2000; done" };
    auto pty = term::Pty::spawn(options, { 60, 200, 9, 20 });
    if (!pty) {
        state.SkipWithError(pty.error().c_str());
        return;
    }
    term::EventLoop loop(shared, std::move(*pty), [](term::Event) { });
    std::this_thread::sleep_for(200ms);
    std::vector<double> waits;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            auto t = shared->lock();
            benchmark::DoNotOptimize(t->display_offset());
            waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::this_thread::sleep_for(1ms);
    }
    std::sort(waits.begin(), waits.end());
    state.counters["max_wait_ms"] = waits.empty() ? 0 : waits.back();
    state.counters["p99_wait_ms"] = waits.empty() ? 0 : waits[size_t(double(waits.size() - 1) * 0.99)];
}
BENCHMARK(BM_LockWaitDuringFlood)->Iterations(2000)->Unit(benchmark::kMicrosecond);

struct FrameHarness {
    gui::TestApp app { gui::TestApp::Options { .real_text = true } };
    term::SharedTerm shared;
    std::optional<gui::TestWindow> window;
    gui::Entity<Terminal> entity;

    FrameHarness()
    {
        settings::publish(settings::Settings {});
        theme::theme_is_dark = 1;
        shared = std::make_shared<term::FairLocked<term::Term>>(60, 200);
        auto metrics = terminal::cell_metrics(settings::global(), app.app().text_system());
        gui::Size size { 200 * metrics.cell_width + 16.5f, 60 * metrics.line_height + 16.5f };
        window.emplace(app.open_window<Terminal>(size, [this](Cx& cx) {
            terminal::PtyWriter writer { [](std::string) { return true; }, [](term::WindowSize) { return true; } };
            return Terminal(shared, writer, [] { return pid_t(-1); }, cx);
        }));
        entity = window->root<Terminal>();
        std::string screen;
        for (int line = 0; line < 80; ++line) {
            for (int word = 0; word < 24; ++word)
                screen += "\x1b[3" + std::to_string((line + word) % 8) + "m" + "word" + std::to_string(word) + " ";
            screen += "\x1b[0m\r\n";
        }
        shared->lock()->advance(screen);
        frame();
    }
    void frame()
    {
        entity.update(app, [](Terminal&, Cx& cx) { cx.notify(); });
        app.run_until_idle();
    }
};

void BM_FrameTyping(benchmark::State& state)
{
    FrameHarness h;
    if (h.entity.read(h.app).columns() != 200 || h.entity.read(h.app).lines() != 60)
        state.SkipWithError("the window does not hold 200 × 60 cells");
    char c = 'a';
    for (auto _ : state) {
        std::string key(1, c);
        c = c == 'z' ? 'a' : char(c + 1);
        h.shared->lock()->advance(key);
        h.frame();
    }
}
BENCHMARK(BM_FrameTyping)->Unit(benchmark::kMicrosecond);

void BM_FrameScrolling(benchmark::State& state)
{
    FrameHarness h;
    int n = 0;
    for (auto _ : state) {
        std::string line = "\x1b[3" + std::to_string(n % 8) + "m";
        for (int word = 0; word < 24; ++word)
            line += "scroll" + std::to_string(n + word) + " ";
        line += "\x1b[0m\r\n";
        ++n;
        h.shared->lock()->advance(line);
        h.frame();
    }
}
BENCHMARK(BM_FrameScrolling)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
