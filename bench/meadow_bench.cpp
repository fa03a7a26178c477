// The meadow's costs: the first ground of a project (6,825 tiles and their
// decorations, built off the UI thread), a rebuild on the UI thread when the
// view outgrows it, and one full frame of a meadow with a busy hive in a
// headless window. A frame should stay well under 4 ms and never rebuild the
// ground while the view keeps its size.

#include <benchmark/benchmark.h>

#include "app/meadow/canvas.h"
#include "app/meadow/ground.h"
#include "app/meadow/meadow.h"
#include "gui/test_app.h"
#include "../tests/app/meadow_support.h"

namespace {

void BM_FirstGround(benchmark::State& state)
{
    auto terrain = world::terrain::Terrain::create(0x5eed);
    for (auto _ : state)
        benchmark::DoNotOptimize(meadow::ground_mesh(terrain, meadow::FIRST_GROUND_RECT));
}
BENCHMARK(BM_FirstGround)->Unit(benchmark::kMillisecond);

// A wide canvas at zoom 1 reaches past the first ground.
void BM_GroundRebuildForAWideView(benchmark::State& state)
{
    auto terrain = world::terrain::Terrain::create(0x5eed);
    gui::Bounds wide { {}, { 2400, 700 } };
    auto view = meadow::fit_view(wide, 1, 0);
    auto rect = meadow::ground_rebuild_rect(meadow::FIRST_GROUND_RECT, meadow::visible_tiles(wide, view));
    if (!rect) {
        state.SkipWithError("the wide view fits the first ground");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(meadow::ground_mesh(terrain, *rect));
}
BENCHMARK(BM_GroundRebuildForAWideView)->Unit(benchmark::kMillisecond);

// Render, layout and paint of a meadow with 24 quorbs in the air and 40 home.
void BM_MeadowFrame(benchmark::State& state)
{
    gui::TestApp app;
    auto dir = std::filesystem::temp_directory_path() / "tarvel-meadow-bench";
    auto model = std::make_shared<feed::Feed>(dir / "hive", dir);
    for (int i = 0; i < 64; ++i) {
        hive::QuorbCard card;
        card.meta.name = "quorb-" + std::to_string(i);
        card.state = i < 40 ? hive::QuorbState::Home : i % 5 == 0 ? hive::QuorbState::Lost : hive::QuorbState::Flying;
        model->progress[card.meta.name] = static_cast<float>(i % 10) / 10;
        model->cards.push_back(std::move(card));
    }
    auto feed = app.new_entity<meadow_support::FeedHolder>([&] { return meadow_support::FeedHolder { model }; });
    auto meadow = meadow::Meadow::create(feed, app.app());
    auto window = app.open_window<meadow_support::Stage>({ 1280, 768 }, [&](gui::Context<meadow_support::Stage>&) { return meadow_support::Stage { meadow }; });
    for (auto _ : state) {
        feed.update(app, [](meadow_support::FeedHolder&, gui::Context<meadow_support::FeedHolder>& cx) { cx.notify(); });
        window.window().draw();
    }
    benchmark::DoNotOptimize(window.scene().size());
}
BENCHMARK(BM_MeadowFrame)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
