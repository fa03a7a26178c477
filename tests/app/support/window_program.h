#pragma once
// The real program under the test display, driven like a person drives it:
// started in a temporary home, its main window found and focused, keys typed
// and clicks made with xdotool, its pixels read from the X server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/proc.h"
#include "base/spawn.h"
#include "app/state_env.h"
#include "app/support/window_pixels.h"
#include "app/support/xdo.h"

namespace window_program {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path const PROGRAM = fs::path(TARVEL_BIN_DIR) / "tarvel-quorbs";

// Standard output of a helper tool, empty when it could not run.
inline std::string tool(std::vector<std::string> argv)
{
    base::SpawnOptions options;
    options.argv = std::move(argv);
    options.timeout = 60s;
    auto r = base::run(options);
    return r.is_ok() ? r->out : std::string();
}

// Running, not yet a zombie nobody has reaped.
inline bool alive(int pid)
{
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    // The state follows the name, which may hold spaces and parentheses.
    auto name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

// The first visible window of `pid`, named `name` when one is given; empty when none shows
// within `limit` or `pid` ends first. xdotool's search waits for one, but where a window it
// looks at is destroyed under it (another program quitting) it ends at once on the X error,
// finding nothing: it is asked again.
inline std::string find_window(int pid, std::string const& name = {}, std::chrono::milliseconds limit = 60s)
{
    std::vector<std::string> argv { "xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid) };
    if (!name.empty())
        argv.insert(argv.end(), { "--name", name });
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto out = tool(argv);
        auto id = out.substr(0, out.find('\n'));
        if (!id.empty() || std::chrono::steady_clock::now() >= deadline || !alive(pid))
            return id;
        std::this_thread::sleep_for(100ms);
    }
}

// Polls `done` every `every` until it holds or `limit` has passed.
inline bool wait_until(std::function<bool()> const& done, std::chrono::milliseconds limit, std::chrono::milliseconds every = 50ms)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(every);
    }
    return done();
}

// A look at the window costs a few milliseconds: often enough to see a new
// frame soon, seldom enough to leave the cores to the program under test.
inline constexpr auto LOOK_EVERY = 100ms;
// Two looks this far apart that agree show a window at rest, not one between frames.
inline constexpr auto STILL_EVERY = 250ms;

using window_pixels::Image;
using window_pixels::mean_color;
using window_pixels::Rect;

// Every process below `pid`.
inline std::vector<int> descendants(int pid)
{
    std::vector<int> out;
    std::vector<int> pending { pid };
    while (!pending.empty()) {
        int p = pending.back();
        pending.pop_back();
        std::error_code ec;
        for (auto const& task : fs::directory_iterator(fs::path("/proc") / std::to_string(p) / "task", ec)) {
            std::ifstream children(task.path() / "children");
            for (int c; children >> c;) {
                out.push_back(c);
                pending.push_back(c);
            }
        }
    }
    return out;
}

// How the program is started: which build of it, and whether its standard
// error is only kept for the test to read or also goes on to the test's own output.
struct Launch {
    fs::path exe = PROGRAM;
    bool keep_stderr = false;
    // Where the program looks for the programs it runs, when not the test's own PATH.
    std::optional<std::string> path = std::nullopt;
};

// How a process that has ended ended, read without reaping it; empty while it runs.
inline std::string how_it_ended(int pid)
{
    siginfo_t info {};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
        return {};
    if (info.si_code == CLD_EXITED)
        return "exited with code " + std::to_string(info.si_status);
    return std::string("killed by signal ") + std::to_string(info.si_status) + " (" + ::strsignal(info.si_status) + ")"
        + (info.si_code == CLD_DUMPED ? ", core dumped" : "");
}

// A child's standard error read on a thread of its own as it comes, so that a program
// that writes much never waits on a full pipe, and kept; echoed to the test's own
// standard error when asked.
class ErrReader {
public:
    ErrReader() = default;
    ErrReader(ErrReader const&) = delete;
    ErrReader& operator=(ErrReader const&) = delete;
    ~ErrReader()
    {
        // Whatever the program started may hold the pipe open after it: no wait for its end.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void start(int fd, bool echo)
    {
        if (fd < 0)
            return;
        m_thread = std::thread([this, fd, echo] {
            char buf[4096];
            while (!m_stop) {
                pollfd p { fd, POLLIN, 0 };
                int ready = ::poll(&p, 1, 100);
                if (ready == 0 || (ready < 0 && errno == EINTR))
                    continue;
                auto n = ready < 0 ? -1 : ::read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                if (echo)
                    (void)!::write(STDERR_FILENO, buf, static_cast<size_t>(n));
                std::lock_guard lock(m_mutex);
                m_text.append(buf, static_cast<size_t>(n));
            }
            std::lock_guard lock(m_mutex);
            m_ended = true;
            m_changed.notify_all();
        });
    }
    // What came so far; after the writer's end, all of it once the pipe closes (waiting
    // `limit` for that once: a process the program left may hold it open).
    std::string text(std::chrono::milliseconds limit = {})
    {
        std::unique_lock lock(m_mutex);
        if (limit.count() > 0 && m_thread.joinable() && !m_waited) {
            m_changed.wait_for(lock, limit, [&] { return m_ended; });
            m_waited = true;
        }
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
    bool m_ended { false };
    bool m_waited { false };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// The program in a temporary home with its main window found and focused.
struct Program {
    base::Child child;
    std::string window;
    std::optional<int> exit_code;

    explicit Program(test_env::TempHome& home, Launch launch = {})
    {
        base::SpawnOptions options;
        options.argv = { launch.exe.string() };
        options.env = { { "HOME", home.home().string() }, { "QUORBS_HOME", home.data().string() }, { "SHELL", "/bin/sh" },
            { "ENV", std::nullopt }, { "APPIMAGE", std::nullopt }, { "QUORBS_QUIET_LAUNCH", std::nullopt } };
        if (launch.path)
            options.env.push_back({ "PATH", *launch.path });
        options.capture_stdout = false;
        options.capture_stderr = true;
        auto spawned = base::spawn(options);
        if (spawned.is_error()) {
            ADD_FAILURE() << spawned.error();
            return;
        }
        child = std::move(spawned).value();
        err.start(child.stderr_fd(), !launch.keep_stderr);
        auto started = std::chrono::steady_clock::now();
        window = find_window(child.pid(), "^TarvelCode$");
        // Nothing to focus or look at: how the program ended, if it did, and what it said.
        if (window.empty()) {
            auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            auto ended = how_it_ended(child.pid());
            ADD_FAILURE() << "no window of " << launch.exe.filename().string() << " after " << seconds << " s; "
                          << (ended.empty() ? "it still runs" : "it " + ended) << "; its standard error:\n"
                          << err.text(ended.empty() ? 0ms : 2s);
            return;
        }
        tool({ "xdotool", "windowfocus", "--sync", window });
        // Drawn: more than a flat background on the screen.
        wait_until([&] { return colours() > 2; }, 20s, LOOK_EVERY);
    }
    ~Program()
    {
        if (!exit_code && child.pid() > 0 && !child.try_wait())
            child.kill(SIGKILL);
    }
    Program(Program const&) = delete;
    Program& operator=(Program const&) = delete;

    void keys(std::string const& k) { tool({ "xdotool", "key", "--clearmodifiers", k }); }
    void type(std::string const& text) { tool({ "xdotool", "type", "--delay", "20", text }); }
    // A left click at a point of the window.
    void click(std::pair<int, int> at) { xdo::click(window, { float(at.first), float(at.second) }); }
    // What the window shows now.
    Image capture() const { return window_pixels::capture(window); }
    // A screenshot for a person to look at; none when the window cannot be read.
    void shot(fs::path const& path) const
    {
        fs::remove(path);
        window_pixels::write_png(capture(), path);
    }
    // A screenshot kept in `dir` as `name`.png for a person to look at after the run.
    fs::path keep_shot(fs::path const& dir, std::string const& name) const
    {
        fs::create_directories(dir);
        auto path = dir / (name + ".png");
        shot(path);
        return path;
    }
    // How many colours the window shows now.
    int colours() const { return window_pixels::colours(capture()); }
    // How many shells the program runs in `cwd` that wait, blocked, for their terminal's input.
    int shells_waiting(fs::path const& cwd) const
    {
        int n = 0;
        for (int pid : descendants(child.pid())) {
            auto proc = fs::path("/proc") / std::to_string(pid);
            std::error_code ec;
            std::string comm, syscall;
            std::getline(std::ifstream(proc / "comm"), comm);
            std::ifstream(proc / "syscall") >> syscall;
            bool shell = comm == "sh" || comm == "dash" || comm == "bash";
            // read, poll, select, pselect6 or ppoll
            bool blocked = syscall == "0" || syscall == "7" || syscall == "23" || syscall == "270" || syscall == "271";
            auto dir = shell && blocked ? base::process_cwd(pid) : std::nullopt;
            if (dir && fs::equivalent(*dir, cwd, ec))
                ++n;
        }
        return n;
    }
    // The exit code, or nothing when the program still runs after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit)
    {
        if (exit_code)
            return exit_code;
        wait_until([&] { return (exit_code = child.try_wait()).has_value(); }, limit);
        return exit_code;
    }
    // Control+Shift+Q quits wherever the focus is; Control+Q inside a terminal is its program's.
    std::optional<int> quit()
    {
        keys("ctrl+shift+q");
        wait_exit(30s);
        if (!exit_code)
            child.kill(SIGKILL);
        return exit_code;
    }
    // What it wrote to standard error so far; all of it once it has exited.
    std::string stderr_text() { return err.text(exit_code ? 2s : 0ms); }

private:
    ErrReader err;
};

}
