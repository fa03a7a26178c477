// ctest ends a hung window test with nothing said of where it stood. A test still running
// well before that limit has every thread's stack written to standard error by gdb, so a
// hang seen once on a busy machine can be read afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "base/spawn.h"

// Named, not anonymous: it is compiled in one batch with the tests.
namespace hang_report {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ctest's limit for a window test is 180 s; gdb takes a few seconds to attach and print.
constexpr auto kHungAfter = 150s;

// Shared with the watchdog's thread, which outlives the listener gtest deletes at exit.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    std::string test;
    Clock::time_point since;
    bool reported = false;
};

// gdb's `thread apply all bt` cut to what a log that keeps only its first lines can hold: the
// main thread first, then each other stack once with the threads that share it, frames
// without their addresses and arguments.
std::string brief_stacks(std::string const& gdb)
{
    struct Stack {
        std::string threads;
        std::string frames;
    };
    std::vector<Stack> stacks;
    std::istringstream in(gdb);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("Thread ")) {
            auto number = line.substr(7, line.find(' ', 7) - 7);
            stacks.push_back({ number, {} });
        } else if (line.starts_with("#") && !stacks.empty()) {
            // "#3  0x00007f... in name (...) at file:line" loses its address, and a long name its middle.
            static std::regex const address(R"(^(#\d+)\s+(?:0x[0-9a-f]+ in )?)");
            auto frame = std::regex_replace(line, address, "$1 ");
            if (frame.size() > 160)
                frame = frame.substr(0, 100) + " … " + frame.substr(frame.size() - 57);
            stacks.back().frames += frame + "\n";
        }
    }
    std::stable_sort(stacks.begin(), stacks.end(), [](Stack const& a, Stack const& b) { return a.threads == "1" && b.threads != "1"; });
    std::vector<Stack> alike;
    for (auto& s : stacks) {
        auto same = std::find_if(alike.begin(), alike.end(), [&](Stack const& a) { return a.frames == s.frames; });
        if (same == alike.end())
            alike.push_back(std::move(s));
        else
            same->threads += ", " + s.threads;
    }
    std::string out;
    for (auto const& s : alike)
        out += "thread " + s.threads + ":\n" + s.frames;
    return out.empty() ? gdb : out;
}

void print_stacks(std::string const& test, std::chrono::seconds ran)
{
    std::fprintf(stderr, "\n%s has run for %lld s; the stacks of its threads:\n", test.c_str(), static_cast<long long>(ran.count()));
    std::fflush(stderr);
    // A gdb that does not finish is ended.
    base::SpawnOptions gdb;
    gdb.argv = { "gdb", "-nx", "-batch", "-p", std::to_string(::getpid()), "-ex", "set pagination off", "-ex", "set print frame-arguments none", "-ex", "thread apply all bt 30" };
    gdb.capture_stderr = false;
    gdb.timeout = 30s;
    auto r = base::run(gdb);
    auto text = r ? brief_stacks(r->out) : "gdb did not run: " + r.error() + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void watch(Watch& w)
{
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.changed.wait_for(lock, 1s);
        if (w.test.empty() || w.reported || Clock::now() - w.since < kHungAfter)
            continue;
        w.reported = true;
        auto test = w.test;
        auto ran = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - w.since);
        lock.unlock();
        print_stacks(test, ran);
        lock.lock();
    }
}

class HangReport : public testing::EmptyTestEventListener {
public:
    explicit HangReport(Watch& w)
        : m_watch(w)
    {
    }
    void OnTestStart(testing::TestInfo const& info) override
    {
        std::lock_guard lock(m_watch.mutex);
        m_watch.test = std::string(info.test_suite_name()) + "." + info.name();
        m_watch.since = Clock::now();
        m_watch.reported = false;
    }
    void OnTestEnd(testing::TestInfo const&) override
    {
        std::lock_guard lock(m_watch.mutex);
        m_watch.test.clear();
    }

private:
    Watch& m_watch;
};

struct Install {
    Install()
    {
        // gdb, our child, may attach to us where ptrace is otherwise kept to a process's descendants.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        auto* w = new Watch;
        testing::UnitTest::GetInstance()->listeners().Append(new HangReport(*w));
        std::thread([w] { watch(*w); }).detach();
    }
} const install;

}
