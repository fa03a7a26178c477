// The file tree over a big folder: the UI thread's CPU time for showing it
// the first time, for a project activation that finds it unchanged, and for a
// file that appears in it (the watcher's path), against the pool's time for
// reading it. The UI figures are sums over every task and frame of the step,
// so the longest single stall is at most that: the target is under 16 ms at
// any folder size. Run with --benchmark_filter and a folder size argument.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/files/file_tree.h"
#include "gui/div.h"
#include "gui/test_app.h"

namespace {

namespace fs = std::filesystem;
using file_tree::FileTree;

double thread_cpu_seconds()
{
    timespec t { };
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One folder of `count` files (and a few folders), made once per size.
fs::path folder_of(std::int64_t count)
{
    static std::map<std::int64_t, fs::path> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    auto dir = fs::temp_directory_path() / ("tarvel-tree-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
    fs::create_directories(dir);
    for (int i = 0; i < 8; ++i)
        fs::create_directories(dir / ("folder" + std::to_string(i)));
    for (std::int64_t i = 0; i < count; ++i)
        std::ofstream(dir / ("file-" + std::to_string(i) + ".txt"));
    // Old enough that its stamp vouches for a listing.
    fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
    made.emplace(count, dir);
    return dir;
}

struct Host {
    gui::Entity<FileTree> tree;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&) { return gui::div().size_full().child(gui::AnyElement(tree)); }
};

struct Shown {
    gui::TestApp app;
    std::optional<gui::TestWindow> window;
    gui::Entity<FileTree> tree;

    explicit Shown(fs::path const& root)
    {
        tree = FileTree::create(root, app.app());
        window.emplace(app.open_window<Host>({ 320, 900 }, [&](gui::Context<Host>&) { return Host { tree }; }));
        app.run_until_idle();
    }
};

void BM_TreeFirstShown(benchmark::State& state)
{
    auto root = folder_of(state.range(0));
    size_t rows = 0;
    for (auto _ : state) {
        gui::TestApp app;
        double start = thread_cpu_seconds();
        auto tree = FileTree::create(root, app.app());
        auto window = app.open_window<Host>({ 320, 900 }, [&](gui::Context<Host>&) { return Host { tree }; });
        app.run_until_idle();
        state.SetIterationTime(thread_cpu_seconds() - start);
        rows = tree.read(app).rows().size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_TreeFirstShown)->Arg(10)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TreeActivatedUnchanged(benchmark::State& state)
{
    Shown shown(folder_of(state.range(0)));
    auto read = shown.tree.read(shown.app).folders_read();
    for (auto _ : state) {
        double start = thread_cpu_seconds();
        shown.tree.update(shown.app, [](FileTree& t, gui::Context<FileTree>& cx) { t.refresh(cx); });
        shown.app.run_until_idle();
        state.SetIterationTime(thread_cpu_seconds() - start);
    }
    state.counters["folders_read"] = double(shown.tree.read(shown.app).folders_read() - read);
}
BENCHMARK(BM_TreeActivatedUnchanged)->Arg(10)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

bool shows(Shown& shown, fs::path const& path)
{
    auto const& rows = shown.tree.read(shown.app).rows();
    return std::any_of(rows.begin(), rows.end(), [&](file_tree::Row const& r) { return r.path == path; });
}

// Moves the test clock a settle at a time until the rows show `path` or not, as
// wanted: the watcher's own report comes from its thread at any point and
// starts the settle again. Only the UI's time in the app counts.
double settle_until(Shown& shown, fs::path const& path, bool shown_wanted)
{
    double ui = 0;
    for (int i = 0; i < 2000 && shows(shown, path) != shown_wanted; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        double start = thread_cpu_seconds();
        shown.app.advance_clock(file_tree::WATCH_SETTLE);
        ui += thread_cpu_seconds() - start;
    }
    return ui;
}

void BM_TreeFileAppears(benchmark::State& state)
{
    auto root = folder_of(state.range(0));
    Shown shown(root);
    int n = 0;
    for (auto _ : state) {
        auto path = root / ("appeared-" + std::to_string(n++));
        std::ofstream(path).put('x');
        double start = thread_cpu_seconds();
        shown.tree.update(shown.app, [&](FileTree& t, gui::Context<FileTree>& cx) { t.folders_changed({ root }, cx); });
        double ui = thread_cpu_seconds() - start + settle_until(shown, path, true);
        state.SetIterationTime(ui);
        if (!shows(shown, path))
            state.SkipWithError("the new file never reached the rows");
        fs::remove(path);
        settle_until(shown, path, false);
    }
    state.counters["rows"] = double(shown.tree.read(shown.app).rows().size());
}
BENCHMARK(BM_TreeFileAppears)->Arg(10)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The pool's side: reading, sorting and building the rows of the whole folder.
void BM_TreeBuildOnThePool(benchmark::State& state)
{
    file_tree::TreeRequest request;
    request.root = folder_of(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(file_tree::build_tree(request).rows.size());
}
BENCHMARK(BM_TreeBuildOnThePool)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator(fs::temp_directory_path(), ec))
        if (entry.path().filename().native().starts_with("tarvel-tree-bench-" + std::to_string(::getpid()) + "-"))
            fs::remove_all(entry.path(), ec);
    return 0;
}
