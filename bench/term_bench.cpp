#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "term/event_loop.h"
#include "term/term.h"

namespace {

constexpr size_t flood_size = 64u << 20;

// 64 MB of lines of random words; `before_word` may add escape sequences.
template<typename Prefix>
std::string make_flood(unsigned seed, char const* line_end, Prefix before_word)
{
    std::string s;
    s.reserve(flood_size + 256);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> word(2, 10);
    std::uniform_int_distribution<int> words(3, 16);
    std::uniform_int_distribution<int> letter('a', 'z');
    while (s.size() < flood_size) {
        int n = words(rng);
        for (int w = 0; w < n; ++w) {
            before_word(s, rng, w);
            int len = word(rng);
            for (int i = 0; i < len; ++i)
                s.push_back(char(letter(rng)));
            s.push_back(' ');
        }
        s += line_end;
    }
    s.resize(flood_size);
    return s;
}

std::string const& plain_text()
{
    static std::string const text = make_flood(1, "\r\n", [](std::string&, std::mt19937&, int) { });
    return text;
}

// Every word in another colour: basic, 256-colour and true colour.
std::string const& sgr_text()
{
    static std::string const text = make_flood(2, "\x1b[0m\r\n", [](std::string& s, std::mt19937& rng, int w) {
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> kind(0, 3);
        char buf[64];
        switch (kind(rng)) {
        case 0:
            std::snprintf(buf, sizeof buf, "\x1b[%d;%dm", 1 + w % 4, 31 + w % 7);
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "\x1b[38;5;%dm", byte(rng));
            break;
        case 2:
            std::snprintf(buf, sizeof buf, "\x1b[38;2;%d;%d;%d;48;5;%dm", byte(rng), byte(rng), byte(rng), byte(rng));
            break;
        default:
            std::snprintf(buf, sizeof buf, "\x1b[0m");
            break;
        }
        s += buf;
    });
    return text;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Parses the flood the way the reader does, in slices, and reports how long
// a slice takes: how long the reader holds the lock at a time. The longest
// slice also counts the times the scheduler took the thread away.
void parse_flood(benchmark::State& state, std::string const& data)
{
    double longest = 0;
    std::vector<double> slices;
    // One terminal for all runs: a terminal lives long, its scrollback ring is
    // allocated once.
    term::Term t(50, 200);
    for (auto _ : state) {
        size_t slice = term::EventLoop::parse_slice;
        for (size_t at = 0; at < data.size(); at += slice) {
            auto start = std::chrono::steady_clock::now();
            t.advance(std::string_view(data).substr(at, slice));
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            longest = std::max(longest, ms);
            slices.push_back(ms);
        }
        benchmark::DoNotOptimize(t.grid().cursor.point);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
    state.counters["longest_slice_ms"] = longest;
    state.counters["p999_slice_ms"] = percentile(slices, 0.999);
}

void BM_PlainText(benchmark::State& state) { parse_flood(state, plain_text()); }
void BM_SgrHeavy(benchmark::State& state) { parse_flood(state, sgr_text()); }

// Milliseconds this thread has spent runnable but without a CPU: on a busy
// machine a wait for the lock is partly a wait for the scheduler.
// None once the thread has ended.
std::optional<double> run_queue_ms(std::string const& thread = "/proc/thread-self")
{
    std::ifstream in(thread + "/schedstat");
    unsigned long long on_cpu = 0, queued = 0;
    if (!(in >> on_cpu >> queued))
        return std::nullopt;
    return double(queued) / 1e6;
}

std::vector<std::string> threads()
{
    std::vector<std::string> out;
    for (auto const& e : std::filesystem::directory_iterator("/proc/self/task"))
        out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A real flood through a PTY: `cat` of the coloured output while another
// thread takes the lock the way the UI does. Reports the waits as measured,
// and the same without the time the UI thread, or the reader while it held the
// lock, sat in the run queue (what the lock itself cost, apart from how busy
// the machine is).
void BM_PtyFloodLockWait(benchmark::State& state)
{
    auto file = std::filesystem::temp_directory_path() / "term_bench_flood.txt";
    (void)base::write_file_atomic(file, sgr_text());
    double longest_wait = 0;
    std::vector<double> waits, lock_waits;
    for (auto _ : state) {
        std::atomic<bool> done { false };
        auto shared = std::make_shared<term::FairLocked<term::Term>>(50, 200, term::Config {}, term::EventListener {});
        term::SpawnOptions options;
        options.shell = "cat";
        options.args = { file.string() };
        auto pty = term::Pty::spawn(options, { 50, 200, 10, 20 });
        if (!pty) {
            state.SkipWithError(pty.error().c_str());
            return;
        }
        auto before = threads();
        term::EventLoop loop(shared, std::move(*pty), [&](term::Event e) {
            if (e.kind == term::EventKind::ChildExit)
                done = true;
        });
        std::vector<std::string> reader;
        std::ranges::set_difference(threads(), before, std::back_inserter(reader));
        std::string reader_thread = reader.empty() ? "/proc/thread-self" : reader.front();
        while (!done) {
            auto queued = run_queue_ms(), reader_queued = run_queue_ms(reader_thread);
            auto start = std::chrono::steady_clock::now();
            {
                auto t = shared->lock();
                benchmark::DoNotOptimize(t->grid().cursor.point);
            }
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            longest_wait = std::max(longest_wait, ms);
            waits.push_back(ms);
            auto queued_after = run_queue_ms(), reader_queued_after = run_queue_ms(reader_thread);
            if (queued && reader_queued && queued_after && reader_queued_after)
                lock_waits.push_back(std::max(0.0, ms - (*queued_after - *queued) - (*reader_queued_after - *reader_queued)));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::filesystem::remove(file);
    state.SetBytesProcessed(int64_t(state.iterations() * flood_size));
    state.counters["longest_ui_wait_ms"] = longest_wait;
    state.counters["p50_ui_wait_ms"] = percentile(waits, 0.5);
    state.counters["p99_ui_wait_ms"] = percentile(waits, 0.99);
    state.counters["p999_ui_wait_ms"] = percentile(waits, 0.999);
    state.counters["longest_lock_wait_ms"] = percentile(lock_waits, 1);
    state.counters["p999_lock_wait_ms"] = percentile(lock_waits, 0.999);
}

}

BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SgrHeavy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PtyFloodLockWait)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();
