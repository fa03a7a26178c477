// One query over 200,000 generated paths: our matcher on its chunk threads, on
// one thread, and `fzf --filter` over the same list and query.

#include <benchmark/benchmark.h>

#include <iostream>
#include <iterator>
#include <random>

#include <fmt/format.h>

#include "base/spawn.h"
#include "git/fuzzy.h"

namespace {

std::vector<std::string> const& paths()
{
    static std::vector<std::string> const list = [] {
        std::mt19937 rng(7);
        char const* dirs[] = { "src", "lib", "app", "tests", "docs", "crates", "packages", "vendor", "tools", "assets" };
        char const* words[] = { "button", "render", "status", "graph", "widget", "layout", "parser", "buffer", "config",
            "window", "input", "theme", "diff", "commit", "branch", "stash", "people", "fuzzy", "search", "tree" };
        char const* exts[] = { ".rs", ".cpp", ".h", ".ts", ".md", ".json", ".py", ".go" };
        std::vector<std::string> out;
        out.reserve(200000);
        for (int i = 0; i < 200000; ++i) {
            std::string p = dirs[rng() % 10];
            auto to = std::back_inserter(p);
            int depth = 1 + static_cast<int>(rng() % 4);
            for (int d = 0; d < depth; ++d) {
                fmt::format_to(to, "/{}", words[rng() % 20]);
                if (rng() % 3 == 0)
                    fmt::format_to(to, "_{}", rng() % 50);
            }
            auto a = words[rng() % 20];
            auto b = words[rng() % 20];
            fmt::format_to(to, "/{}_{}{}{}", a, b, i % 97, exts[rng() % 8]);
            out.push_back(std::move(p));
        }
        return out;
    }();
    return list;
}

std::string const query = "rendbtn";

void BM_FuzzyFind(benchmark::State& state)
{
    auto const& list = paths();
    size_t hits = 0;
    for (auto _ : state) {
        auto matches = git::fuzzy::fuzzy_find(query, list, 200);
        hits = matches.size();
        benchmark::DoNotOptimize(matches);
    }
    state.counters["results"] = static_cast<double>(hits);
    state.counters["threads"] = static_cast<double>(git::fuzzy::available_threads());
}

void BM_FuzzyFindOneThread(benchmark::State& state)
{
    auto const& list = paths();
    for (auto _ : state) {
        auto matches = git::fuzzy::fuzzy_find(query, list, 200, 1);
        benchmark::DoNotOptimize(matches);
    }
}

void BM_FuzzyFindUnlimited(benchmark::State& state)
{
    auto const& list = paths();
    size_t hits = 0;
    for (auto _ : state) {
        auto matches = git::fuzzy::fuzzy_find(query, list, UINT64_MAX);
        hits = matches.size();
        benchmark::DoNotOptimize(matches);
    }
    state.counters["results"] = static_cast<double>(hits);
}

void BM_FzfFilter(benchmark::State& state)
{
    std::string input;
    for (auto const& p : paths()) {
        input += p;
        input += '\n';
    }
    size_t lines = 0;
    for (auto _ : state) {
        base::SpawnOptions o;
        o.argv = { "fzf", "--filter", query };
        o.stdin_data = input;
        auto out = base::run(o);
        if (!out) {
            state.SkipWithError("fzf is not installed");
            return;
        }
        lines = static_cast<size_t>(std::count(out->out.begin(), out->out.end(), '\n'));
    }
    state.counters["results"] = static_cast<double>(lines);
}

}

BENCHMARK(BM_FuzzyFind)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FuzzyFindOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FuzzyFindUnlimited)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FzfFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
