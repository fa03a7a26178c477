#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/spawn.h"
#include "state_env.h"

#include "app/support/window_program.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using window_program::Program;
using window_program::PROGRAM;
using window_program::tool;

namespace {

std::pair<int, int> window_size(std::string const& window)
{
    auto out = tool({ "xdotool", "getwindowgeometry", window });
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("Geometry: (\\d+)x(\\d+)")))
        return { 0, 0 };
    return { std::stoi(m[1]), std::stoi(m[2]) };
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
    Program program(home, { PROGRAM, true });
    auto const& window = program.window;
    ASSERT_FALSE(window.empty()) << program.stderr_text();

    // The test display is 1920 × 1080: 60 % by 72 %.
    auto [w, h] = window_size(window);
    EXPECT_EQ(w, 1152);
    EXPECT_NEAR(h, 777.6, 1.0);

    // What the real window shows has its size.
    auto frame = program.capture();
    EXPECT_EQ(std::to_string(frame.width) + "x" + std::to_string(frame.height), std::to_string(w) + "x" + std::to_string(h));

    // The sibling tool is linked into the data directory.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(home.data() / "bin" / "quorbs", ec), PROGRAM.parent_path() / "quorbs");

    // A build without an update service checks nothing, so no update line appears.
    auto update_line = "tarvel-quorbs: update check failed";

    program.keys("ctrl+q");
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
    Program program(home, { lonely, true });
    auto const& window = program.window;
    ASSERT_FALSE(window.empty()) << program.stderr_text();
    program.keys("ctrl+q");
    auto code = program.wait_exit(20s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    auto line = "tarvel-quorbs: no `quorbs` next to " + lonely.string() + "; build the whole workspace";
    EXPECT_EQ(count_lines(program.stderr_text(), line), 1u) << program.stderr_text();
    EXPECT_FALSE(fs::exists(home.data() / "bin" / "quorbs"));
}

// A reading file restored at start that would freeze the window, fill the memory
// or keep the pool busy: the window still answers, and a stop signal ends the
// program cleanly (within a bound far above the second it takes).
TEST_F(StartupWindow, AHostileReadingFileNeitherFreezesTheWindowNorHoldsTheQuit)
{
    std::string nested;
    for (int i = 0; i < 25; ++i)
        nested += std::string(size_t(i) * 2, ' ') + "- x\n";
    std::string cmake = "set(A ";
    while (cmake.size() < (1u << 20))
        cmake += "${a";
    struct Case {
        char const* name;
        std::string text;
        int signal;
    };
    Case cases[] = {
        { "README.md", nested, SIGTERM },
        { "images.md", "![zero](/dev/zero)\n\n![pipe](pipe.png)\n", SIGHUP },
        { "CMakeLists.txt", cmake, SIGTERM },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test_env::TempHome home;
        auto project = home.root() / "project";
        fs::create_directories(project);
        home.write(project / c.name, c.text);
        ASSERT_EQ(::mkfifo((project / "pipe.png").c_str(), 0600), 0);
        home.write(home.data() / "state.json",
            R"({"projects":[{"root":")" + project.string() + R"(","panes":[],"next":0,"names":{},"reading":")" + (project / c.name).string()
                + R"("}],"active":0,"tab":"files"})");
        Program program(home, { PROGRAM, true });
        ASSERT_FALSE(program.window.empty()) << program.stderr_text();
        // The window draws: a screenshot of it can be taken.
        auto shot = home.root() / "shot.png";
        program.shot(shot);
        EXPECT_TRUE(fs::exists(shot));
        ::kill(program.child.pid(), c.signal);
        auto code = program.wait_exit(10s);
        ASSERT_TRUE(code.has_value()) << "still running 10 s after the signal";
        EXPECT_EQ(*code, 0) << program.stderr_text();
    }
}

// The first frame is drawn while git is still looking for the project's repository, and
// the repository shows once it answers.
TEST_F(StartupWindow, TheWindowDrawsBeforeGitFindsTheRepository)
{
    test_env::TempHome home;
    auto project = home.root() / "project";
    fs::create_directories(project);
    auto git = [&](std::vector<std::string> args) {
        args.insert(args.begin(), { "git", "-C", project.string(), "-c", "user.name=Ann", "-c", "user.email=ann@example.com" });
        base::SpawnOptions o;
        o.argv = std::move(args);
        auto r = base::run(o);
        ASSERT_TRUE(r.is_ok() && r->success());
    };
    git({ "init", "-q", "-b", "trunk" });
    home.write(project / "a.txt", "a\n");
    git({ "add", "." });
    git({ "commit", "-q", "-m", "first" });
    home.write(home.data() / "state.json",
        R"({"projects":[{"root":")" + project.string() + R"(","panes":["1"],"next":2,"names":{}}],"active":0,"tab":"git"})");

    // A `git` first on PATH that holds every rev-parse until the gate file exists, or gives up
    // once the test's folder is gone (a failed run opens no gate).
    auto real_git = tool({ "sh", "-c", "command -v git" });
    while (!real_git.empty() && real_git.back() == '\n')
        real_git.pop_back();
    ASSERT_FALSE(real_git.empty());
    auto bin = home.root() / "bin";
    auto gate = home.root() / "gate";
    auto asked = home.root() / "asked";
    home.write(bin / "git", "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = rev-parse ]; then\n    : > '" + asked.string()
            + "'\n    while [ ! -e '" + gate.string() + "' ]; do [ -d '" + home.root().string() + "' ] || exit 1; sleep 0.05; done\n    break\n  fi\ndone\nexec '" + real_git + "' \"$@\"\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

    Program program(home, { PROGRAM, true, path });
    ASSERT_FALSE(program.window.empty()) << program.stderr_text();
    // Drawn while discovery still waits at the gate.
    EXPECT_GT(program.colours(), 2);
    EXPECT_TRUE(window_program::wait_until([&] { return fs::exists(asked); }, 10s));
    EXPECT_FALSE(fs::exists(gate));
    auto before = program.capture();

    home.write(gate, "");
    // The sidebar's project row gains the branch once git has answered.
    auto sidebar = window_pixels::Rect { 0, 100, 250, 40 };
    EXPECT_TRUE(window_program::wait_until(
        [&] { return window_pixels::changed_pixels(before, program.capture(), sidebar, 0) > 0; }, 20s, window_program::LOOK_EVERY));
    EXPECT_EQ(program.quit(), 0) << program.stderr_text();
}
