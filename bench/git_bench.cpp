// Status of a large working tree and the laid-out history of a long, merge-heavy
// log, each beside the git command alone; and, at 10,000 and 100,000 commits
// with a branch left behind by every merged feature (28,000 at 100,000), how
// long the history view waits for its first rows and for the slower lists that
// follow, beside the git commands that bound them. Repositories are generated
// under /tmp once and reused by later runs.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <unistd.h>

#include <fmt/format.h>

#include "app/git/state.h"
#include "base/spawn.h"
#include "git/graph.h"
#include "git/repo.h"
#include "git/status.h"

namespace fs = std::filesystem;

namespace {

fs::path const bench_root = "/tmp/tarvel-git-bench";

void isolate()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    fs::create_directories(bench_root / "home");
    ::setenv("HOME", (bench_root / "home").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_AUTHOR_NAME", "Bench", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "bench@example.com", 1);
    ::setenv("GIT_COMMITTER_NAME", "Bench", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "bench@example.com", 1);
}

void run_git(fs::path const& dir, std::vector<std::string> args, std::optional<std::string> input = std::nullopt)
{
    base::SpawnOptions o;
    o.argv = { "git", "-C", dir.string() };
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.stdin_data = std::move(input);
    auto out = base::run(o);
    if (!out || !out->success()) {
        std::cerr << "git " << args[0] << " failed: " << (out ? out->err : out.error()) << "\n";
        std::exit(1);
    }
}

void write(fs::path const& p, std::string const& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A new empty repository, or nothing when a complete one from an earlier run is there.
std::optional<fs::path> fresh_repo(std::string const& name)
{
    isolate();
    auto dir = bench_root / name;
    if (fs::exists(dir / ".git/ready"))
        return std::nullopt;
    fs::remove_all(dir);
    fs::create_directories(dir);
    run_git(dir, { "init", "-q", "-b", "main" });
    return dir;
}

// 20,000 files in 200 directories; 500 changes: 300 edited, 100 staged, 100 new.
fs::path status_repo()
{
    auto fresh = fresh_repo("status-20000");
    if (!fresh)
        return bench_root / "status-20000";
    auto dir = *fresh;
    for (int i = 0; i < 20000; ++i) {
        std::string body;
        for (int l = 0; l < 20; ++l)
            fmt::format_to(std::back_inserter(body), "line {} of file {}\n", l, i);
        write(dir / fmt::format("d{}/f{}.txt", i % 200, i), body);
    }
    run_git(dir, { "add", "-A" });
    run_git(dir, { "commit", "-q", "-m", "base" });
    for (int i = 0; i < 400; ++i) {
        auto p = dir / fmt::format("d{}/f{}.txt", i % 200, i);
        std::ofstream(p, std::ios::app) << "changed\nagain\n";
        if (i >= 300)
            run_git(dir, { "add", p.string() });
    }
    for (int i = 0; i < 100; ++i)
        write(dir / fmt::format("new/n{}.txt", i), "a\nb\nc\n");
    // Refresh the index once so that every query sees clean stat data.
    run_git(dir, { "status", "-s" });
    write(dir / ".git/ready", "");
    return dir;
}

// A pull-request style history: up to four feature branches at a time fork
// from main, gather a few commits and merge back; their branches stay.
fs::path log_repo(int count = 100000)
{
    auto name = fmt::format("log-{}", count);
    auto fresh = fresh_repo(name);
    if (!fresh)
        return bench_root / name;
    auto dir = *fresh;
    std::string stream;
    stream.reserve(size_t(count) * 140);
    auto out = std::back_inserter(stream);
    struct Feature {
        int id;
        int tip;
        int commits;
    };
    std::vector<Feature> active;
    int main_tip = 0, next_feature = 0;
    int64_t time = 1600000000;
    uint64_t seed = 12345;
    auto roll = [&](uint64_t n) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % n;
    };
    auto commit = [&](std::string const& branch, int mark, int from, int merge) {
        fmt::format_to(out, "commit refs/heads/{}\nmark :{}\ncommitter Bench <bench@example.com> {} +0000\ndata 10\ncommit {:3}\n", branch, mark, time++, mark % 1000);
        if (from)
            fmt::format_to(out, "from :{}\n", from);
        if (merge)
            fmt::format_to(out, "merge :{}\n", merge);
        stream += '\n';
    };
    for (int mark = 1; mark <= count; ++mark) {
        auto choice = roll(10);
        if (!main_tip || (choice < 2 && active.empty())) {
            commit("main", mark, main_tip, 0);
            main_tip = mark;
        } else if (choice < 4 && active.size() < 4) {
            active.push_back({ next_feature++, 0, 0 });
            auto& f = active.back();
            commit(fmt::format("feature{}", f.id), mark, main_tip, 0);
            f.tip = mark;
            f.commits = 1;
        } else if (choice < 6 && !active.empty()) {
            auto at = roll(active.size());
            commit("main", mark, main_tip, active[at].tip);
            main_tip = mark;
            active.erase(active.begin() + static_cast<ptrdiff_t>(at));
        } else if (!active.empty()) {
            auto& f = active[roll(active.size())];
            commit(fmt::format("feature{}", f.id), mark, f.tip, 0);
            f.tip = mark;
            ++f.commits;
        } else {
            commit("main", mark, main_tip, 0);
            main_tip = mark;
        }
    }
    run_git(dir, { "fast-import", "--quiet" }, stream);
    run_git(dir, { "symbolic-ref", "HEAD", "refs/heads/main" });
    write(dir / ".git/ready", "");
    return dir;
}

std::vector<std::string> const log_args = { "log", "--topo-order", "--no-show-signature", "--no-color", "-z",
    "--format=%H%x1f%h%x1f%P%x1f%an%x1f%ct%x1f%s%x1f%D", "-n100000", "--branches", "HEAD", "--" };

void BM_GitStatusAlone(benchmark::State& state)
{
    auto dir = status_repo();
    for (auto _ : state) {
        auto out = git::git_command(dir, { "status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all" });
        benchmark::DoNotOptimize(out);
    }
}

void BM_ReadStatus(benchmark::State& state)
{
    auto repo = *git::discover(status_repo());
    size_t entries = 0;
    for (auto _ : state) {
        auto status = git::read_status(repo);
        entries = status->entries.size();
        benchmark::DoNotOptimize(status);
    }
    state.counters["entries"] = static_cast<double>(entries);
}

void BM_GitLogAlone(benchmark::State& state)
{
    auto dir = log_repo();
    for (auto _ : state) {
        auto out = git::git_command(dir, log_args);
        benchmark::DoNotOptimize(out);
    }
}

void BM_LogGraphAndLayout(benchmark::State& state)
{
    auto repo = *git::discover(log_repo());
    for (auto _ : state) {
        auto commits = git::graph::log_graph(repo, 100000);
        auto rows = git::layout_graph(*commits);
        benchmark::DoNotOptimize(rows);
    }
}

void BM_LayoutOnly(benchmark::State& state)
{
    auto repo = *git::discover(log_repo());
    auto commits = *git::graph::log_graph(repo, 100000);
    size_t widest = 0;
    for (auto _ : state) {
        auto rows = git::layout_graph(commits);
        for (auto const& r : rows)
            widest = std::max(widest, r.width);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["commits"] = static_cast<double>(commits.size());
    state.counters["widest"] = static_cast<double>(widest);
}

void BM_ParseLog(benchmark::State& state)
{
    auto dir = log_repo();
    auto text = git::stdout_text(*git::git_command(dir, log_args));
    for (auto _ : state) {
        auto commits = git::graph::parse_log(text);
        benchmark::DoNotOptimize(commits);
    }
}

// What the history view waits for before its first rows: the walk-ordered stand-in, or
// the sorted graph where a commit-graph file lets it stream.
void BM_FirstRows(benchmark::State& state)
{
    auto repo = *git::discover(log_repo(int(state.range(0))));
    size_t rows = 0;
    for (auto _ : state) {
        auto graph = git_state::query_graph_preview(repo);
        if (!graph)
            graph = git_state::query_graph(repo);
        rows = graph ? graph->first.size() : 0;
        benchmark::DoNotOptimize(graph);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The second step: every branch and every author of HEAD's history.
void BM_LaterLists(benchmark::State& state)
{
    auto repo = *git::discover(log_repo(int(state.range(0))));
    size_t branches = 0;
    for (auto _ : state) {
        auto result = git_state::later_queries(repo, true);
        branches = result.branches ? result.branches->size() : 0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["branches"] = static_cast<double>(branches);
}

// The references: git's topological page of the branches and HEAD (the floor
// of the first rows: topological order has git read every reachable commit
// before it prints one), and of HEAD alone, as a history viewer started without
// arguments shows it.
void BM_GitTopoPage(benchmark::State& state)
{
    auto dir = log_repo(int(state.range(0)));
    auto args = log_args;
    args[6] = "-n1000";
    for (auto _ : state) {
        auto out = git::git_command(dir, args);
        benchmark::DoNotOptimize(out);
    }
}

void BM_GitTopoPageHeadOnly(benchmark::State& state)
{
    auto dir = log_repo(int(state.range(0)));
    for (auto _ : state) {
        auto out = git::git_command(dir, { "log", "--topo-order", "--no-color", "-z", "--format=%H%x1f%P%x1f%an%x1f%ct%x1f%s", "-n1000", "HEAD", "--" });
        benchmark::DoNotOptimize(out);
    }
}

}

BENCHMARK(BM_FirstRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GitTopoPage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GitTopoPageHeadOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LaterLists)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GitStatusAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStatus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GitLogAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LogGraphAndLayout)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayoutOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
