/*
 * Times base::json::parse on text already in memory, in two shapes: one short flat record and one
 * object of over a megabyte. Both report bytes per second, so the rates can be compared across
 * sizes.
 */
#include <benchmark/benchmark.h>

#include "base/json.h"

static void BM_ParseTraceLines(benchmark::State& state)
{
    std::string line = R"({"at":1700000000000,"cli":"claude","tool":"Bash","command":"cargo test --workspace","cwd":"/home/u/project","id":"toolu_01ABC"})";
    for (auto _ : state) {
        auto v = base::json::parse(line);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ParseTraceLines);

// A megabyte object of short keys, as a large state or settings file has.
static void BM_ParseWideObject(benchmark::State& state)
{
    // Entries run "key0":0,"key1":1 and so on, the comma left out before the first, until the text
    // reaches 1,048,576 bytes.
    std::string text = "{";
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    for (auto _ : state) {
        auto v = base::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseWideObject)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
