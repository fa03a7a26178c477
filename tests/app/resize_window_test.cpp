// Resizing the real program's window under a window manager: after each one-step
// change of size (the window manager's maximize and restore, a client resize that
// grows or shrinks it) the screen shows the frame a window freshly started at that
// size shows, not the old frame moved or cut.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "app/shell/state.h"
#include "app/support/displays.h"
#include "app/support/window_program.h"
#include "base/fs.h"
#include "base/spawn.h"
#include "state_env.h"

namespace resize_window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace window_program;

namespace {

// Screenshots stay for a person to look at after the run.
fs::path const SHOTS = fs::temp_directory_path() / "tarvel-resize";

using Size = std::pair<int, int>;

std::string text(Size s) { return std::to_string(s.first) + "x" + std::to_string(s.second); }

// A repository whose history reads the same whenever the test runs: fixed dates,
// and one changed file for the Changes count.
fs::path make_repository(fs::path const& root)
{
    fs::create_directories(root);
    auto git = [&](std::vector<std::string> args) {
        std::vector<std::string> argv { "env", "GIT_AUTHOR_DATE=2020-01-02T03:04:05Z", "GIT_COMMITTER_DATE=2020-01-02T03:04:05Z", "git", "-c",
            "user.name=Resize", "-c", "user.email=resize@example.invalid", "-c", "init.defaultBranch=main" };
        argv.insert(argv.end(), args.begin(), args.end());
        base::SpawnOptions options;
        options.argv = argv;
        options.cwd = root;
        options.timeout = 15s;
        auto r = base::run(options);
        ASSERT_TRUE(r.is_ok() && r->exit_code == 0) << args[0];
    };
    git({ "init", "-q" });
    (void)base::write_file_atomic(root / "notes.txt", "one\ntwo\n");
    git({ "add", "notes.txt" });
    git({ "commit", "-q", "-m", "first" });
    (void)base::write_file_atomic(root / "notes.txt", "one\ntwo\nthree\n");
    git({ "commit", "-q", "-am", "second" });
    (void)base::write_file_atomic(root / "notes.txt", "one\n2\nthree\n");
    return root;
}

// The window's size as the X server has it.
Size geometry(std::string const& window)
{
    auto out = tool({ "xdotool", "getwindowgeometry", window });
    auto at = out.find("Geometry: ");
    Size s { 0, 0 };
    if (at != std::string::npos) {
        std::istringstream in(out.substr(at + 10));
        char x = 0;
        in >> s.first >> x >> s.second;
    }
    return s;
}

// How many pixels differ between two frames of one size, by more than compare's
// -fuzz 8% would let pass; -1 when they cannot be compared.
long differing_pixels(window_pixels::Image const& a, window_pixels::Image const& b)
{
    return window_pixels::changed_pixels(a, b, { 0, 0, a.width, a.height }, 0.08);
}

// Few enough differing pixels for the same frame: a caret's blink, the focus a double
// click on the title area takes from the terminal. A frame left from before a resize
// differs in tens of thousands.
bool same_frame(window_pixels::Image const& a, window_pixels::Image const& b, Size size)
{
    long n = differing_pixels(a, b);
    return n >= 0 && n < long(size.first) * size.second / 100;
}

// A frame kept for a person to look at after the run.
fs::path keep(window_pixels::Image const& frame, std::string const& name)
{
    fs::create_directories(SHOTS);
    auto path = SHOTS / (name + ".png");
    window_pixels::write_png(frame, path);
    return path;
}


// The smallest screen on which the program opens its window at `size`, as its
// start-up sizes the window from the screen.
Size screen_for(Size size)
{
    auto side = [](int want, float share) {
        int screen = int(float(want) / share);
        while (int(share * float(screen)) < want)
            ++screen;
        return screen;
    };
    return { side(size.first, 0.60f), side(size.second, 0.72f) };
}

// A window freshly started at `size` from the same state, on a screen of its own.
struct FreshWindow {
    displays::Screen screen;
    test_env::TempHome home;
    std::optional<Program> program;

    FreshWindow(fs::path const& state_file, Size size)
        : screen(screen_for(size).first, screen_for(size).second)
    {
        if (screen.name().empty()) {
            ADD_FAILURE() << "no screen for " << text(size);
            return;
        }
        test_env::ScopedEnv display;
        display.set("DISPLAY", screen.name());
        home.write(home.data() / "state.json", base::read_file(state_file).value_or(""));
        program.emplace(home);
        EXPECT_EQ(geometry(program->window), size) << "the fresh window opened at another size";
    }
    window_pixels::Image look() const { return program ? window_pixels::capture(program->window, screen.name()) : window_pixels::Image {}; }
};

// The program under test beside openbox, and the frames of fresh windows it is held to.
struct ResizeWindow : ::testing::Test {
    displays::WindowManager wm;
    test_env::TempHome home;
    fs::path state_file;
    std::optional<Program> program;

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display";
        if (tool({ "xdotool", "version" }).empty() || !base::find_program("openbox") || !base::find_program("Xvfb"))
            GTEST_SKIP() << "needs xdotool, openbox and Xvfb";
        ASSERT_TRUE(fs::exists(PROGRAM)) << PROGRAM;
        ASSERT_TRUE(wm.start()) << "openbox did not start";
        // Every window takes one appearance: the desktop's, asked of gsettings, may come
        // to one window in time and to the next only after its first frames.
        home.env().set("QUORBS_APPEARANCE", "light");
        auto project = make_repository(home.root() / "project");
        state::State saved;
        saved.projects.push_back({ project, {}, 0, {}, std::nullopt });
        saved.tab = state::Tab::Git;
        ASSERT_TRUE(state::save(saved).is_ok());
        // The fresh windows start from this state, before the program under test changes it.
        state_file = home.root() / "state.json";
        fs::copy_file(home.data() / "state.json", state_file);
        program.emplace(home);
        ASSERT_FALSE(program->window.empty());
    }
    void TearDown() override
    {
        if (program)
            program->quit();
    }

    // Both windows are looked at until they show one frame: the fresh one shows the
    // history and the branch only once git has answered it, on a busy machine late.
    void check(std::string const& step, Size size)
    {
        FreshWindow fresh(state_file, size);
        ASSERT_TRUE(fresh.program && !fresh.program->window.empty()) << step;
        window_pixels::Image now, theirs;
        bool shown = wait_until([&] { return same_frame(now = program->capture(), theirs = fresh.look(), size); }, 30s, LOOK_EVERY);
        EXPECT_TRUE(shown) << step << " at " << text(size) << ": " << differing_pixels(now, theirs)
                           << " pixels differ from a fresh window's frame; see " << keep(now, step) << " and "
                           << keep(theirs, "fresh-" + text(size));
    }
    void resize(std::string const& step, Size size)
    {
        tool({ "xdotool", "windowsize", program->window, std::to_string(size.first), std::to_string(size.second) });
        ASSERT_TRUE(wait_until([&] { return geometry(program->window) == size; }, 20s)) << step;
        check(step, size);
    }
    // A double click on the title area asks the window manager to maximize or restore. On a
    // loaded machine the program may take the two presses too far apart to be one double
    // click; then it is clicked again.
    template<typename Done>
    void toggle(std::string const& step, Done done)
    {
        Size before = geometry(program->window), after;
        bool changed = false;
        for (int attempt = 0; attempt < 3 && !changed; ++attempt) {
            xdo::run(xdo::move_then(program->window, 150, 20, { "click", "--repeat", "2", "--delay", "80", "1" }));
            changed = wait_until([&] { return (after = geometry(program->window)) != before && done(after); }, 10s);
        }
        ASSERT_TRUE(changed) << step;
        check(step, after);
    }
};

}

// Two tests, each with a few fresh windows, so that window lanes can run them side by side.
TEST_F(ResizeWindow, AClientResizeThatGrowsOrShrinksShowsTheFrameOfAFreshWindowOfThatSize)
{
    resize("grow", { 1300, 900 });
    resize("shrink", { 1000, 650 });
    resize("shrink-more", { 900, 600 });
}

TEST_F(ResizeWindow, MaximizeAndRestoreShowTheFrameOfAFreshWindowOfThatSize)
{
    Size start = geometry(program->window);
    toggle("maximize", [&](Size s) { return s.first > start.first; });
    toggle("restore", [&](Size s) { return s == start; });
    resize("grow-again", { 1500, 1000 });
}

}
