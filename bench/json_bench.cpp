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

BENCHMARK_MAIN();
