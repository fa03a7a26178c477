// A poll of a hive whose trace file grew by N bytes costs what those bytes
// cost, whatever the size of the file: compare the 1 MB and 100 MB rows at the
// same growth.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "hive/trace.h"

namespace fs = std::filesystem;

namespace {

std::string trace_line(std::uint64_t n)
{
    return "{\"at\":" + std::to_string(1700000000000 + n)
        + ",\"cli\":\"claude\",\"tool\":\"Edit\",\"path\":\"/home/u/project/src/module/file_" + std::to_string(n % 97)
        + ".rs\",\"cwd\":\"/home/u/project\",\"id\":\"toolu_" + std::to_string(n) + "\"}\n";
}

// Kept alive past static destruction so the exit handler can still remove it.
fs::path const& bench_dir()
{
    static auto const* dir = [] {
        auto* d = new fs::path(fs::temp_directory_path() / ("hive-bench-" + std::to_string(::getpid())));
        fs::create_directories(*d);
        std::atexit([] { std::error_code ec; fs::remove_all(bench_dir(), ec); });
        return d;
    }();
    return *dir;
}

// A trace file of about `megabytes` MB, made once per size.
fs::path trace_file(std::int64_t megabytes)
{
    static std::map<std::int64_t, fs::path> made;
    if (auto it = made.find(megabytes); it != made.end())
        return it->second;
    auto path = bench_dir() / ("trace-" + std::to_string(megabytes) + "mb.jsonl");
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    std::uint64_t written = 0, n = 0;
    auto const target = static_cast<std::uint64_t>(megabytes) << 20;
    while (written < target) {
        chunk.clear();
        while (chunk.size() < (1 << 20))
            chunk += trace_line(n++);
        out << chunk;
        written += chunk.size();
    }
    made[megabytes] = path;
    return path;
}

void BM_PollAfterGrowth(benchmark::State& state)
{
    auto path = trace_file(state.range(0));
    auto const grow = static_cast<size_t>(state.range(1));
    std::string appended;
    std::uint64_t n = 0;
    while (appended.size() < grow)
        appended += trace_line(n++);

    hive::trace::TraceTail tail { path };
    tail.offset = fs::file_size(path); // everything before was read by earlier polls
    std::ofstream out(path, std::ios::binary | std::ios::app);
    size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        out << appended;
        out.flush();
        state.ResumeTiming();
        auto traces = hive::trace::tail_traces(tail);
        records += traces.size();
        benchmark::DoNotOptimize(traces);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * appended.size()));
    state.counters["records_per_poll"] = static_cast<double>(records) / static_cast<double>(state.iterations());
    state.counters["file_mb"] = static_cast<double>(fs::file_size(path) >> 20);
}

void BM_PollWithoutGrowth(benchmark::State& state)
{
    auto path = trace_file(state.range(0));
    hive::trace::TraceTail tail { path };
    tail.offset = fs::file_size(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(hive::trace::tail_traces(tail));
}

}

BENCHMARK(BM_PollAfterGrowth)->Args({ 1, 4 << 10 })->Args({ 100, 4 << 10 })->Args({ 1, 256 << 10 })->Args({ 100, 256 << 10 })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollWithoutGrowth)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
