// The main road as a person walks it: a restored project, a new terminal, an
// agent tool's hook calls typed into it, the dashboard showing them, quit and
// start again. The real program under the test display, driven with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>
#include <thread>

#include "app/shell/state.h"
#include "base/fs.h"
#include "base/spawn.h"
#include "hive/trace.h"
#include "state_env.h"
#include "app/support/window_program.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace main_road_window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace window_program;

namespace {

fs::path const AGENT = fs::path(TARVEL_FIXTURES) / "e2e" / "agent.sh";
// Screenshots stay for a person to look at after the run.
fs::path const SHOTS = fs::temp_directory_path() / "tarvel-main-road";

base::Result<base::Output> run(std::vector<std::string> argv, std::optional<fs::path> cwd = std::nullopt)
{
    base::SpawnOptions options;
    options.argv = std::move(argv);
    options.timeout = 15s;
    if (cwd)
        options.cwd = *cwd;
    return base::run(options);
}

// A git repository with one commit, as a project folder.
fs::path make_repository(fs::path const& root)
{
    fs::create_directories(root);
    auto git = [&](std::vector<std::string> args) {
        std::vector<std::string> argv { "git", "-c", "user.name=Road", "-c", "user.email=road@example.invalid", "-c", "init.defaultBranch=main" };
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = run(argv, root);
        ASSERT_TRUE(r.is_ok() && r->exit_code == 0) << args[0];
    };
    git({ "init", "-q" });
    (void)base::write_file_atomic(root / "README.md", "hello\n");
    git({ "add", "README.md" });
    git({ "commit", "-q", "-m", "first" });
    return root;
}

// Window areas at the test display's window size: the meadow left of the
// terminal card, and its counters in the top left corner of the page.
constexpr Rect MEADOW { 280, 100, 480, 640 };
constexpr Rect COUNTERS { 270, 56, 300, 36 };
constexpr Rect SIDEBAR { 0, 40, 260, 400 };
constexpr std::pair<int, int> QUORBS_TAB { 728, 28 };
constexpr std::pair<int, int> TERMINAL_CARD { 950, 500 };
constexpr std::pair<int, int> SECOND_TERMINAL_ROW { 90, 182 };

// How many pixels of an area differ between two screenshots.
long changed_pixels(Image const& a, Image const& b, Rect area) { return window_pixels::changed_pixels(a, b, area, 0.05); }

// A screenshot, kept for a person to look at after the run.
struct Shot {
    Image image;
    fs::path path;
    operator Image const&() const { return image; }
};

std::ostream& operator<<(std::ostream& out, Shot const& shot) { return out << shot.path.string(); }

Shot keep(Image image, std::string const& name)
{
    fs::create_directories(SHOTS);
    Shot kept { std::move(image), SHOTS / (name + ".png") };
    fs::remove(kept.path);
    window_pixels::write_png(kept.image, kept.path);
    return kept;
}

Shot shot(Program& program, std::string const& name) { return keep(program.capture(), name); }

// The window looked at until it shows what `shows` wants (the program draws in
// its own time, slower on a loaded machine); the last look when none does in time.
Shot shot_until(Program& program, std::string const& name, std::function<bool(Image const&)> const& shows,
    std::chrono::milliseconds every = LOOK_EVERY)
{
    Image now;
    wait_until([&] { return shows(now = program.capture()); }, 20s, every);
    return keep(std::move(now), name);
}

bool meadow_shown(Image const& image)
{
    auto [r, g, b] = mean_color(image, MEADOW);
    return g > r + 0.05 && g > b + 0.05;
}

std::vector<hive::Trace> trace_lines(fs::path const& file)
{
    auto text = base::read_file(file);
    return text.is_ok() ? hive::trace::parse_traces(*text) : std::vector<hive::Trace> {};
}

}

TEST(MainRoad, AgentHooksInANewTerminalShowOnTheDashboardAndTheProjectSurvivesARestart)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(fs::exists(PROGRAM)) << PROGRAM;

    test_env::TempHome home;
    auto project = make_repository(home.root() / "road");
    state::State saved;
    saved.projects.push_back({ project, {}, 0, {}, std::nullopt });
    saved.tab = state::Tab::Files;
    ASSERT_TRUE(state::save(saved).is_ok());

    std::string pane;
    Shot quiet_shot;
    {
        Program program(home);
        ASSERT_FALSE(program.window.empty());
        auto panes = [] {
            auto now = state::load();
            return now.projects.empty() ? std::vector<std::string> {} : now.projects[0].panes;
        };
        // A project restored without terminals gets its first one, unsaved until a change.
        shot(program, "1-restored");

        program.keys("ctrl+shift+t");
        ASSERT_TRUE(wait_until([&] { return panes().size() == 2; }, 30s)) << home.read(state::path());
        pane = panes().back();
        auto hive = home.data() / "hives" / pane;

        program.click(QUORBS_TAB);
        auto quiet = quiet_shot = shot_until(program, "2-quorbs-before", meadow_shown);
        // The meadow fills the page: green ground left of the terminal card.
        auto [r, g, b] = mean_color(quiet, MEADOW);
        EXPECT_GT(g, r + 0.05) << quiet;
        EXPECT_GT(g, b + 0.05) << quiet;

        // The tab took the keyboard; a click into the card gives it back.
        program.click(TERMINAL_CARD);
        program.type("cd '" + project.string() + "' && sh '" + AGENT.string() + "'");
        program.keys("Return");
        shot(program, "2b-typed");
        auto trace = hive / "trace.jsonl";
        ASSERT_TRUE(wait_until([&] { return trace_lines(trace).size() >= 3; }, 30s)) << home.read(trace);
        auto lines = trace_lines(trace);
        ASSERT_EQ(lines.size(), 3u) << home.read(trace);
        std::vector<std::string> tools;
        for (auto const& line : lines) {
            tools.push_back(line.tool);
            EXPECT_EQ(line.cli, std::optional<std::string>("claude"));
            EXPECT_EQ(line.cwd, std::optional<fs::path>(project));
        }
        EXPECT_EQ(tools, (std::vector<std::string> { "Read", "Edit", "Bash" }));
        EXPECT_EQ(lines[0].path, std::optional<fs::path>(project / "README.md"));
        EXPECT_EQ(lines[2].command, std::optional<std::string>("git status --short"));

        // The worker quorb takes off: the counters and the meadow change.
        ASSERT_TRUE(wait_until([&] { return fs::exists(hive / "scout" / "meta.json"); }, 30s));
        auto busy = shot_until(program, "3-quorbs-after",
            [&](Image const& now) { return changed_pixels(quiet, now, COUNTERS) > 20 && changed_pixels(quiet, now, MEADOW) > 200; });
        EXPECT_GT(changed_pixels(quiet, busy, COUNTERS), 20) << quiet << " " << busy;
        EXPECT_GT(changed_pixels(quiet, busy, MEADOW), 200) << quiet << " " << busy;

        // The worker ends well and comes home.
        {
            std::ofstream log(hive / "scout" / "log.jsonl", std::ios::app);
            log << R"({"type":"result","subtype":"success","is_error":false,"num_turns":2,"duration_ms":3000,"result":"Mapped."})" << '\n';
        }
        auto home_shot = shot_until(program, "3b-quorbs-home", [&](Image const& now) { return changed_pixels(busy, now, COUNTERS) > 20; });
        EXPECT_GT(changed_pixels(busy, home_shot, COUNTERS), 20) << busy << " " << home_shot;

        program.keys("ctrl+shift+2");
        // The game page leaves no meadow.
        auto game = shot_until(program, "4-game", [&](Image const& now) { return !meadow_shown(now); });
        EXPECT_FALSE(meadow_shown(game)) << game;

        auto code = program.quit();
        ASSERT_TRUE(code.has_value()) << "still running after secondary-q";
        EXPECT_EQ(*code, 0);
    }

    auto after = state::load();
    ASSERT_EQ(after.projects.size(), 1u) << home.read(state::path());
    EXPECT_EQ(after.projects[0].root, project);
    ASSERT_EQ(after.projects[0].panes.size(), 2u);
    EXPECT_EQ(after.projects[0].panes[1], pane);

    Program again(home);
    ASSERT_FALSE(again.window.empty());
    // The projects' rows are drawn and stay put before one is clicked.
    Image before = shot(again, "5-started-again-0");
    shot_until(again, "5-started-again", [&](Image const& now) {
        bool still = changed_pixels(before, now, SIDEBAR) == 0 && window_pixels::colours(now) > 2;
        before = now;
        return still;
    }, STILL_EVERY);
    // The second terminal's meadow still knows its worker came home.
    again.click(SECOND_TERMINAL_ROW);
    again.click(QUORBS_TAB);
    auto restored = shot_until(again, "6-started-again-quorbs",
        [&](Image const& now) { return meadow_shown(now) && changed_pixels(quiet_shot, now, COUNTERS) > 20; });
    EXPECT_GT(changed_pixels(quiet_shot, restored, COUNTERS), 20) << quiet_shot << " " << restored;
    EXPECT_EQ(again.quit(), std::optional<int>(0));
    auto last = state::load();
    ASSERT_EQ(last.projects.size(), 1u);
    EXPECT_EQ(last.projects[0].panes, after.projects[0].panes);
}

// A logout, `kill` or a closed terminal ends the program as secondary-q does.
TEST(MainRoad, StopSignalsQuitLikeTheKeyboard)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        test_env::TempHome home;
        fs::create_directories(home.root() / "p");
        state::State saved;
        saved.projects.push_back({ home.root() / "p", {}, 0, {}, std::nullopt });
        ASSERT_TRUE(state::save(saved).is_ok());
        Program program(home);
        ASSERT_FALSE(program.window.empty()) << signal;
        program.child.kill(signal);
        wait_until([&] { return (program.exit_code = program.child.try_wait()).has_value(); }, 20s);
        EXPECT_EQ(program.exit_code, std::optional<int>(0)) << "signal " << signal;
        EXPECT_EQ(state::load().projects.size(), 1u) << signal;
    }
}

}
