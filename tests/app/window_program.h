#pragma once
// The real program under the test display, driven like a person drives it:
// started in a temporary home, its main window found and focused, keys typed
// and clicks made with xdotool, screenshots taken with ImageMagick.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/spawn.h"
#include "state_env.h"

namespace window_program {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path const PROGRAM = fs::path(TARVEL_BIN_DIR) / "tarvel-quorbs";

// Standard output of a helper tool, empty when it could not run.
inline std::string tool(std::vector<std::string> argv)
{
    base::SpawnOptions options;
    options.argv = std::move(argv);
    options.timeout = 20s;
    auto r = base::run(options);
    return r.is_ok() ? r->out : std::string();
}

inline bool wait_until(std::function<bool()> const& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// The program in a temporary home with its main window found and focused.
struct Program {
    base::Child child;
    std::string window;
    std::optional<int> exit_code;

    explicit Program(test_env::TempHome& home)
    {
        base::SpawnOptions options;
        options.argv = { PROGRAM.string() };
        options.env = { { "HOME", home.home().string() }, { "QUORBS_HOME", home.data().string() }, { "SHELL", "/bin/sh" },
            { "ENV", std::nullopt }, { "APPIMAGE", std::nullopt }, { "QUORBS_QUIET_LAUNCH", std::nullopt } };
        // Its messages go to the test's own output, where a failing run shows them.
        options.capture_stdout = false;
        options.capture_stderr = false;
        auto spawned = base::spawn(options);
        if (spawned.is_error()) {
            ADD_FAILURE() << spawned.error();
            return;
        }
        child = std::move(spawned).value();
        auto out = tool({ "xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(child.pid()), "--name", "^TarvelCode$" });
        window = out.substr(0, out.find('\n'));
        tool({ "xdotool", "windowfocus", "--sync", window });
        std::this_thread::sleep_for(1s);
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
    void click(std::pair<int, int> at)
    {
        tool({ "xdotool", "mousemove", "--window", window, "--sync", std::to_string(at.first), std::to_string(at.second), "click", "1" });
    }
    void shot(fs::path const& path) { tool({ "import", "-window", window, path.string() }); }
    std::optional<int> quit()
    {
        keys("ctrl+q");
        wait_until([&] { return (exit_code = child.try_wait()).has_value(); }, 20s);
        if (!exit_code)
            child.kill(SIGKILL);
        return exit_code;
    }
};

}
