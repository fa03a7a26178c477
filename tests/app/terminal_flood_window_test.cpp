// Programs in two terminals of the real program that flood them with requests and
// never read the replies (status, attributes, version, mode, cursor, setting,
// colour, size and keyboard queries, over and over): the window still switches
// tabs at once, the program's memory stays bounded, and a SIGTERM ends it
// promptly. What each took is printed for a person to compare.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/state.h"

#include "app/support/window_program.h"
#include "app/support/xdo.h"
#include "chrome_saved_state.h"
#include "state_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using window_program::wait_until;

// A number field of /proc/<pid>/<file> ("VmRSS:" of status, in kB; "wchar:" of io, in bytes).
long proc_field(int pid, char const* file, std::string const& name)
{
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / file);
    for (std::string word; in >> word;)
        if (word == name) {
            long value = 0;
            in >> value;
            return value;
        }
    return -1;
}

std::vector<int> children_named(int pid, std::string const& comm)
{
    std::vector<int> out;
    for (int p : window_program::descendants(pid)) {
        std::string name;
        std::getline(std::ifstream(fs::path("/proc") / std::to_string(p) / "comm"), name);
        if (name == comm)
            out.push_back(p);
    }
    return out;
}

// The tab pills at the test display's window size.
constexpr window_program::Rect FILES_TAB { 480, 18, 76, 20 };
constexpr window_program::Rect GIT_TAB { 786, 18, 52, 20 };

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}

TEST(TerminalFloodWindow, RequestsNobodyReadsLeaveTheWindowAnsweringAndAQuitPrompt)
{
    if (!std::getenv("DISPLAY") || !xdo::available())
        GTEST_SKIP() << "needs a display and xdotool";
    test_env::TempHome home;
    auto project = home.root() / "flood";
    chrome_test::save_project(project, 1, state::Tab::Files);
    home.write(project / "flood.py",
        "import sys\n"
        "q = b'\\x1b[5n\\x1b[c\\x1b[>q\\x1b[?2026$p\\x1b[6n\\x1bP$qm\\x1b\\\\\\x1b]4;1;?\\x07\\x1b]11;?\\x07\\x1b[18t\\x1b[?u'\n"
        "while True:\n"
        "    sys.stdout.buffer.write(q * 10000)\n"
        "    sys.stdout.flush()\n");
    window_program::Program program(home);
    ASSERT_FALSE(program.window.empty());
    int pid = program.child.pid();
    // Two new terminals, each with the keys once made; both floods start together. The
    // first terminal's shell and the new one's wait for input, the other's for the start.
    for (int made = 0; made < 2; ++made) {
        program.keys("ctrl+shift+t");
        ASSERT_TRUE(wait_until([&] { return program.shells_waiting(project) == 2; }, 30s));
        program.type("until [ -e go ]; do sleep 0.1; done; python3 " + (project / "flood.py").string());
        program.keys("Return");
    }
    long rss_before = proc_field(pid, "status", "VmRSS:");
    long rss_most = rss_before;
    auto sample = [&] {
        rss_most = std::max(rss_most, proc_field(pid, "status", "VmRSS:"));
        return rss_most;
    };
    home.write(project / "go", "");
    std::vector<int> floods;
    // The bytes each has written, the least of them.
    auto written = [&] {
        long least = -1;
        for (int p : floods) {
            long n = proc_field(p, "io", "wchar:");
            least = least < 0 ? n : std::min(least, n);
        }
        return least;
    };
    ASSERT_TRUE(wait_until([&] { return (floods = children_named(pid, "python3")).size() == 2 && written() > (2 << 20); }, 30s));

    // Control+Shift+4 shows the git tab: its pill is drawn lighter than the files tab's.
    auto git_tab_shown = [&] {
        auto shot = program.capture();
        auto luma = [&](window_program::Rect area) {
            auto [r, g, b] = window_program::mean_color(shot, area);
            return r + g + b;
        };
        return luma(GIT_TAB) > luma(FILES_TAB) + 0.05;
    };
    ASSERT_FALSE(git_tab_shown()) << "the git tab shows before it is asked for";
    auto pressed = std::chrono::steady_clock::now();
    program.keys("ctrl+shift+4");
    // Taken (the tab stored), then drawn.
    bool taken = wait_until([&] {
        sample();
        return state::load().tab == state::Tab::Git;
    }, 20s);
    double taken_seconds = seconds_since(pressed);
    bool switched = taken && wait_until([&] {
        sample();
        return git_tab_shown();
    }, 20s, window_program::LOOK_EVERY);
    double switch_seconds = seconds_since(pressed);
    EXPECT_TRUE(switched) << "the git tab does not show within 20 s of the key";
    // Bounds for a loaded machine.
    EXPECT_LT(taken_seconds, 5.0);
    EXPECT_LT(switch_seconds, 10.0);
    program.shot("/tmp/tarvel-flood-git-tab.png");

    // Over a million rounds of requests in all: the memory stays within 200 MB of its start.
    bool flooded = wait_until([&] {
        sample();
        return written() > 30'000'000;
    }, 100s);
    EXPECT_TRUE(flooded) << "the floods stalled at " << written() << " bytes";
    EXPECT_LT(sample() - rss_before, 200 * 1024) << "RSS went from " << rss_before << " kB to " << rss_most << " kB";

    // SIGTERM ends it while the floods go on.
    auto asked = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    auto code = program.wait_exit(30s);
    double quit_seconds = seconds_since(asked);
    EXPECT_TRUE(code) << "no exit within 30 s of SIGTERM";
    EXPECT_LT(quit_seconds, 5.0);
    std::printf("flood: tab switch taken %.2f s and seen %.2f s after the key, RSS %ld -> %ld kB (most), quit %.2f s\n", taken_seconds,
        switch_seconds, rss_before, rss_most, quit_seconds);
    for (int p : floods)
        if (::kill(p, 0) == 0)
            ::kill(p, SIGKILL);
}
