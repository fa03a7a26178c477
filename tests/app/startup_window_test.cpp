#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/spawn.h"
#include "state_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path const PROGRAM = fs::path(TARVEL_BIN_DIR) / "tarvel-quorbs";

std::string run_tool(std::vector<std::string> argv)
{
    base::SpawnOptions options;
    options.argv = std::move(argv);
    options.timeout = 20s;
    auto r = base::run(options);
    return r.is_ok() ? r->out : std::string();
}

// The program started in a temporary home, with its standard error collected.
class RunningProgram {
public:
    RunningProgram(test_env::TempHome& home, fs::path const& exe)
    {
        base::SpawnOptions options;
        options.argv = { exe.string() };
        options.env = { { "HOME", home.home().string() }, { "QUORBS_HOME", home.data().string() }, { "APPIMAGE", std::nullopt },
            { "QUORBS_QUIET_LAUNCH", std::nullopt } };
        options.capture_stdout = false;
        auto child = base::spawn(options);
        if (child.is_error())
            ADD_FAILURE() << child.error();
        else
            m_child = std::move(child).value();
        ::fcntl(m_child.stderr_fd(), F_SETFL, O_NONBLOCK);
    }
    ~RunningProgram()
    {
        if (!m_exit)
            m_child.kill(SIGKILL);
    }

    // The X window id of the main window, or empty after the timeout.
    std::string find_window()
    {
        auto out = run_tool({ "xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(m_child.pid()), "--name", "^TarvelCode$" });
        auto end = out.find('\n');
        return out.substr(0, end);
    }

    // The exit code, or nothing when the program still runs after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            drain();
            if (auto code = m_child.try_wait()) {
                m_exit = code;
                drain();
                return code;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Waits until standard error holds the line.
    bool wait_for_line(std::string const& line, std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            drain();
            if (m_err.find(line + "\n") != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::string const& stderr_text()
    {
        drain();
        return m_err;
    }

private:
    void drain()
    {
        char buf[4096];
        for (;;) {
            auto n = ::read(m_child.stderr_fd(), buf, sizeof buf);
            if (n <= 0)
                break;
            m_err.append(buf, static_cast<size_t>(n));
        }
    }

    base::Child m_child;
    std::optional<int> m_exit;
    std::string m_err;
};

std::pair<int, int> window_size(std::string const& window)
{
    auto out = run_tool({ "xdotool", "getwindowgeometry", window });
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("Geometry: (\\d+)x(\\d+)")))
        return { 0, 0 };
    return { std::stoi(m[1]), std::stoi(m[2]) };
}

void quit_with_secondary_q(std::string const& window)
{
    run_tool({ "xdotool", "windowfocus", "--sync", window });
    run_tool({ "xdotool", "key", "--clearmodifiers", "ctrl+q" });
}

size_t count_lines(std::string const& text, std::string const& line)
{
    size_t n = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(pos, end - pos, line) == 0)
            ++n;
        pos = end + 1;
    }
    return n;
}

}

class StartupWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display";
        ASSERT_TRUE(fs::exists(PROGRAM)) << PROGRAM;
    }
};

TEST_F(StartupWindow, OpensTheMainWindowAndQuitsOnSecondaryQ)
{
    test_env::TempHome home;
    RunningProgram program(home, PROGRAM);
    auto window = program.find_window();
    ASSERT_FALSE(window.empty()) << program.stderr_text();

    // The test display is 1920 × 1080: 60 % by 72 %.
    auto [w, h] = window_size(window);
    EXPECT_EQ(w, 1152);
    EXPECT_NEAR(h, 777.6, 1.0);

    // A screenshot of the real window has its size.
    auto shot = home.root() / "window.png";
    run_tool({ "import", "-window", window, shot.string() });
    auto identify = run_tool({ "identify", "-format", "%wx%h", shot.string() });
    EXPECT_EQ(identify, std::to_string(w) + "x" + std::to_string(h));

    // The sibling tool is linked into the data directory.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(home.data() / "bin" / "quorbs", ec), PROGRAM.parent_path() / "quorbs");

    // A build without an update service checks nothing, so no update line appears.
    auto update_line = "tarvel-quorbs: update check failed";

    quit_with_secondary_q(window);
    auto code = program.wait_exit(20s);
    ASSERT_TRUE(code.has_value()) << "still running after secondary-q";
    EXPECT_EQ(*code, 0) << program.stderr_text();
    EXPECT_EQ(program.stderr_text().find(update_line), std::string::npos) << program.stderr_text();
}

TEST_F(StartupWindow, MissingSiblingIsReportedOnceAndTheWindowStillOpens)
{
    test_env::TempHome home;
    auto lonely = home.root() / "lonely" / "tarvel-quorbs";
    fs::create_directories(lonely.parent_path());
    fs::copy_file(PROGRAM, lonely);
    RunningProgram program(home, lonely);
    auto window = program.find_window();
    ASSERT_FALSE(window.empty()) << program.stderr_text();
    quit_with_secondary_q(window);
    auto code = program.wait_exit(20s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    auto line = "tarvel-quorbs: no `quorbs` next to " + lonely.string() + "; build the whole workspace";
    EXPECT_EQ(count_lines(program.stderr_text(), line), 1u) << program.stderr_text();
    EXPECT_FALSE(fs::exists(home.data() / "bin" / "quorbs"));
}
