// The history pane's per-render rails work over a full log: the tables of a
// new graph list, and the records of one screen of rows.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/git/rails.h"

namespace {

// 1000 commits in three lanes: a trunk with two side branches that keep merging back.
std::pair<std::vector<git::Commit>, std::vector<git::GraphRow>> history()
{
    std::vector<git::Commit> commits;
    for (size_t i = 0; i < 1000; ++i) {
        git::Commit c;
        c.hash = "h" + std::to_string(i);
        if (i + 1 < 1000)
            c.parents.push_back("h" + std::to_string(i + 1));
        if (i % 7 == 0 && i + 3 < 1000)
            c.parents.push_back("h" + std::to_string(i + 3));
        commits.push_back(std::move(c));
    }
    return { commits, git::layout_graph(commits) };
}

void rails_tables(benchmark::State& state)
{
    auto [commits, graph] = history();
    auto c = std::make_shared<std::vector<git::Commit> const>(commits);
    for (auto _ : state) {
        git_rails::Rails rails;
        auto g = std::make_shared<std::vector<git::GraphRow> const>(graph);
        benchmark::DoNotOptimize(rails.prepare(c, g, c->front().hash, true, {}));
    }
}
BENCHMARK(rails_tables);

void rails_screen_of_rows(benchmark::State& state)
{
    auto [commits, graph] = history();
    auto c = std::make_shared<std::vector<git::Commit> const>(commits);
    auto g = std::make_shared<std::vector<git::GraphRow> const>(graph);
    git_rails::Rails rails;
    size_t lanes = rails.prepare(c, g, c->front().hash, true, {});
    for (auto _ : state)
        for (size_t i = 500; i < 525; ++i)
            benchmark::DoNotOptimize(rails.row_rails(i, commits[i], &graph[i], 0, lanes, false, {}, 1));
}
BENCHMARK(rails_screen_of_rows);

}

BENCHMARK_MAIN();
