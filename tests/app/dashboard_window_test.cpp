// The dashboard's pages as a person meets them in the composed program: the
// workspace with its chrome in a visible window under Xvfb, driven with real X
// input and fed with the agent CLIs' own hook payloads through the real hook,
// in both appearances. The checks read the layout and the pixels of the window;
// the screenshots go to /tmp/tarvel-dashboard-*.png for a person to look at.

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/chrome/chrome.h"
#include "app/files/file_tree.h"
#include "app/files/reader.h"
#include "app/game/factory/factory.h"
#include "app/game/game.h"
#include "app/game/view.h"
#include "app/git/state.h"
#include "app/git/view.h"
#include "base/utf8.h"
#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/shell/keymap.h"
#include "app/shell/state.h"
#include "gui/gui.h"
#include "gui/raster.h"
#include "hive/paths.h"

#include "app/support/hooks.h"
#include "app/support/window_run.h"
#include "app/support/workspace_window.h"
#include "app/support/xdo.h"
#include "state_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using workspace::Workspace;

using workspace_window::workspace_of;

project::Project const& active_project(gui::Window& w)
{
    auto const& ws = workspace_of(w);
    return ws.projects().at(ws.active()).read(w.app());
}

project::TerminalRecord const& active_terminal(gui::Window& w)
{
    return *active_project(w).active_record();
}

using workspace_window::bounds;

// A click that the window sees the pointer come to first: a pointer already
// resting there (left by the test before) moves nothing and hovers nothing.
using xdo::hover_click;

gui::CapturedImage shot(gui::Window& w, std::string const& name)
{
    auto image = w.platform_window().capture_rgba();
    EXPECT_TRUE(image) << "capture failed";
    if (!image)
        return {};
    (void)gui::write_png(*image, "/tmp/tarvel-dashboard-" + name + ".png");
    return std::move(*image);
}

// A step of a session: it runs once `ready` holds and a frame has been drawn since the step before.
struct DashboardStep {
    std::function<bool(gui::Window&)> ready;
    std::function<void(gui::Window&, std::string const& xid)> act;
};

class Dashboard : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!xdo::available())
            GTEST_SKIP() << "xdotool is missing";
        home.env().set("SHELL", "/bin/sh");
        home.env().set("QUORBS_APPEARANCE", dark() ? "dark" : "light");
        i18n::set_language("en");
    }
    void TearDown() override { theme::theme_is_dark = 0; }

    bool dark() const { return GetParam(); }
    std::string name(std::string const& what) const { return what + (dark() ? "-dark" : "-light"); }

    fs::path project(std::string const& name)
    {
        auto root = home.root() / name;
        fs::create_directories(root);
        return root;
    }
    void save(std::vector<fs::path> const& roots, state::Tab tab, state::GameMode mode = state::GameMode::Westworld)
    {
        state::State s;
        for (auto const& root : roots) {
            state::ProjectState p;
            p.root = root;
            p.panes.push_back(root.filename().string() + "-1-0");
            p.next = 1;
            s.projects.push_back(p);
        }
        s.tab = tab;
        s.game_mode = mode;
        ASSERT_TRUE(state::save(s).is_ok());
    }

    // The program's main window, visible to xdotool, 1280 × 800, without motion.
    void run(std::vector<DashboardStep> steps)
    {
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        std::string xid;
        std::vector<window_run::Step> script;
        script.push_back({ 2, [](gui::App&, gui::Window& w) { return w.layout_snapshot().contains("dashboard"); },
            [&](gui::App&, gui::Window&) {
                // The newest of this process's windows: an earlier test's may not be gone yet.
                auto found = xdo::run({ "search", "--sync", "--onlyvisible", "--pid", std::to_string(::getpid()) });
                while (!found.empty() && found.back() == '\n')
                    found.pop_back();
                xid = found.substr(found.rfind('\n') + 1);
                EXPECT_FALSE(xid.empty()) << "the window was not found on the display";
                xdo::run({ "windowfocus", "--sync", xid });
            } });
        for (auto& step : steps)
            script.push_back({ 2, [ready = step.ready](gui::App&, gui::Window& w) { return !ready || ready(w); },
                [&xid, act = step.act](gui::App&, gui::Window& w) {
                    if (!xid.empty() && act)
                        act(w, xid);
                } });
        window_run::Options options;
        options.limit = 30s;
        window_run::run(*p,
            [](gui::App& app) -> gui::Window& { return workspace_window::open_workspace(app, true); },
            std::move(script), options);
    }

    test_env::TempHome home;
};

INSTANTIATE_TEST_SUITE_P(Appearance, Dashboard, ::testing::Values(true, false), [](auto const& info) { return info.param ? "Dark" : "Light"; });

// Git as `who` (Ann unless told), in the repository at `root`.
void git_in(fs::path const& root, std::vector<std::string> args, std::string const& who = "Ann")
{
    std::vector<std::string> argv { "git", "-C", root.string(), "-c", "user.name=" + who, "-c", "user.email=" + who + "@example.com", "-c", "init.defaultBranch=main" };
    argv.insert(argv.end(), args.begin(), args.end());
    base::SpawnOptions options;
    options.argv = std::move(argv);
    options.timeout = 15s;
    auto r = base::run(options);
    ASSERT_TRUE(r.is_ok() && r->success()) << args[0];
}

// The band of a row's height under the row, right of its icons.
gui::Bounds under(gui::Bounds row)
{
    return { { row.left() + 40, row.bottom() + 2 }, { row.size.width - 40, row.size.height - 4 } };
}

// Pixels of the box near the colour.
int count(gui::CapturedImage const& image, gui::Bounds b, std::uint32_t hex, int tolerance)
{
    return window_run::count_colour(image, b, window_run::rgb(hex), tolerance);
}

gui::Bounds below(gui::Bounds b, float top)
{
    return { { b.origin.x, b.origin.y + top }, { b.size.width, std::max(b.size.height - top, 0.0f) } };
}

int luminance(std::array<std::uint8_t, 4> px) { return (px[0] + px[1] + px[2]) / 3; }

// Pixels of the box that stand out from the floor: much lighter in the dark
// appearance, much darker in the light one.
int ink(gui::CapturedImage const& image, gui::Bounds b, bool dark)
{
    int n = 0;
    for (int y = std::max(0, int(b.top())); y < std::min(int(image.height), int(b.bottom())); ++y)
        for (int x = std::max(0, int(b.left())); x < std::min(int(image.width), int(b.right())); ++x) {
            int l = luminance(image.pixel(x, y));
            n += dark ? l > 110 : l < 150;
        }
    return n;
}

// The smallest box around the pixels of `area` that differ between two shots.
std::optional<gui::Bounds> changed_box(gui::CapturedImage const& a, gui::CapturedImage const& b, gui::Bounds area)
{
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = std::max(0, int(area.top())); y < std::min(int(a.height), int(area.bottom())); ++y)
        for (int x = std::max(0, int(area.left())); x < std::min(int(a.width), int(area.right())); ++x) {
            auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) < 60)
                continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0)
        return std::nullopt;
    return gui::Bounds { { float(x0), float(y0) }, { float(x1 - x0 + 1), float(y1 - y0 + 1) } };
}

}

// A second project opened beside the card: its Game page keeps every panel out
// of the card's share, the charts draw the calls that arrive, and the agent
// line does not say it waits while agents call tools.
TEST_P(Dashboard, GamePageOfAnOpenedProjectBesideTheCard)
{
    auto first = project("first");
    auto second = project("second");
    save({ first }, state::Tab::Game, state::GameMode::Factory);
    fs::path hive;
    run({
        { {}, [&](gui::Window& w, std::string const& xid) { hover_click(xid, bounds(w, "open-project").center()); } },
        { [](gui::Window& w) { return w.has_prompt() && w.layout_snapshot().contains("prompt-panel"); },
            [&](gui::Window&, std::string const&) {
                xdo::run({ "key", "--clearmodifiers", "ctrl+a" });
                xdo::run({ "type", "--delay", "10", second.string() });
                xdo::run({ "key", "--clearmodifiers", "Return" });
            } },
        { [](gui::Window& w) { return workspace_of(w).projects().size() == 2 && workspace_of(w).active() == 1 && w.layout_snapshot().contains("game-hud"); },
            [&](gui::Window& w, std::string const&) {
                ASSERT_EQ(active_project(w).root(), second);
                shot(w, name("game-opened"));
                auto card = bounds(w, "terminal-card");
                for (char const* id : { "game-mode-picker", "game-hud", "game-card-0", "game-card-1", "game-card-2", "game-card-3" })
                    EXPECT_LE(bounds(w, id).right(), card.left() + 0.5f) << id << " runs under the terminal card";
                hive = hive::data_dir() / "hives" / active_terminal(w).hive_id;
                fs::create_directories(hive);
                hooks::send(hive, second, 21);
            } },
        { [&, since = std::optional<std::chrono::steady_clock::time_point>()](gui::Window& w) mutable {
             auto const& feed = active_terminal(w).feed.read(w.app()).model();
             // Calls the hook saw twice (a patch and its shell call) count once.
             if (!feed.minds || feed.minds->seq < 12)
                 return false;
             // The charts show the calls a few frames after the feed has them, later on a
             // busy machine: wait for them on screen, but check what shows after a while.
             if (!since)
                 since = std::chrono::steady_clock::now();
             auto image = w.platform_window().capture_rgba();
             return (image && count(*image, below(bounds(w, "game-card-1"), 30), 0xF8BA3F, 14) > 100)
                 || std::chrono::steady_clock::now() - *since > 10s;
         },
            [&](gui::Window& w, std::string const&) {
                auto image = shot(w, name("game-calls"));
                // The newest slot of each chart holds every call: full amber, below the cards' headers.
                auto rate = below(bounds(w, "game-card-1"), 30);
                auto grid = below(bounds(w, "game-card-3"), 30);
                EXPECT_GT(count(image, rate, 0xF8BA3F, 14), 100) << "no call-rate bar";
                EXPECT_GT(count(image, grid, 0xF8BA3F, 14), 60) << "no tools × time cell";
                // Agents are at work and the session has no title: no waiting text.
                auto line = bounds(w, "game-agent-line");
                EXPECT_EQ(count(image, line, dark() ? 0xF8F5F1 : 0x1A150F, 60), 0) << "the agent line reads as waiting";
            } },
    });
}

// The games keep their drawing off the HUD and their labels off their own boards:
// the westworld dial ends above the see-through HUD, and the factory's waiting
// line is written on the open floor, not across the belts.
TEST_P(Dashboard, GameFloorsLeaveTheHudAndTheBoardClear)
{
    save({ project("first") }, state::Tab::Game, state::GameMode::Westworld);
    gui::CapturedImage english;
    run({
        { [](gui::Window& w) { return w.layout_snapshot().contains("game-card-3"); },
            [&](gui::Window& w, std::string const& xid) {
                auto image = shot(w, name("westworld"));
                // The gap between the counters and the cards: only the floor's veil is there.
                auto card = bounds(w, "game-card-0");
                auto hud = bounds(w, "game-hud");
                gui::Bounds gap { { hud.left() + 12, card.top() - 8 }, { hud.size.width - 24, 8 } };
                EXPECT_EQ(ink(image, gap, dark()), 0) << "the dial runs through the counters";
                for (char const* id : { "game-card-0", "game-card-1", "game-card-2", "game-card-3" })
                    EXPECT_EQ(ink(image, below(bounds(w, id), 34), dark()), 0) << "the dial shows through " << id;
                hover_click(xid, bounds(w, gui::ElementId("game-mode", 1)).center());
            } },
        { [](gui::Window& w) { return game::current_mode().mode == state::GameMode::Factory && w.layout_snapshot().contains("game-hud"); },
            [&](gui::Window& w, std::string const&) {
                english = shot(w, name("factory"));
                i18n::set_language("ja");
            } },
        { [](gui::Window&) { return true; },
            [&](gui::Window& w, std::string const&) {
                auto japanese = shot(w, name("factory-ja"));
                i18n::set_language("en");
                auto floor = bounds(w, "game-floor");
                auto top = bounds(w, "game-top");
                auto bottom = bounds(w, "game-bottom");
                // Between the picker and the HUD only the waiting line changes with the language.
                gui::Bounds stage { { floor.left(), top.bottom() }, { floor.size.width, bottom.top() - top.bottom() } };
                auto text = changed_box(english, japanese, stage);
                ASSERT_TRUE(text) << "no waiting line";
                gui::Bounds board { { floor.left(), floor.top() + top.size.height }, { floor.size.width, floor.size.height - top.size.height - bottom.size.height } };
                auto m = game::factory::board_metrics(board, active_terminal(w).game.read(w.app()).covered());
                game::factory::Projection place { m.origin_x, m.origin_y, m.scale };
                int on_belt = 0;
                for (float d = 0; d <= m.track.total; d += 0.05f) {
                    auto at = m.track.sample(d);
                    for (float side : { -0.5f, 0.0f, 0.5f }) {
                        auto p = place.project({ at.x - at.dy * side, at.y + at.dx * side, 0.18f });
                        on_belt += text->contains(p);
                    }
                }
                EXPECT_EQ(on_belt, 0) << "the waiting line crosses the belt at " << text->left() << "," << text->top();
            } },
    });
}

// The Files page: a picture opened from the tree is shown as a picture, at its
// own size. The Open Project prompt follows the appearance.
TEST_P(Dashboard, FilesPageShowsPicturesAndThePromptFollowsTheAppearance)
{
    auto root = project("shop");
    fs::create_directories(root / "src");
    fs::create_directories(root / "assets");
    gui::CapturedImage picture;
    picture.width = 64;
    picture.height = 48;
    picture.rgba.resize(size_t(64 * 48 * 4));
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        picture.rgba[i] = 220, picture.rgba[i + 1] = 40, picture.rgba[i + 2] = 200, picture.rgba[i + 3] = 255;
    }
    ASSERT_TRUE(gui::write_png(picture, root / "assets" / "logo.png").is_ok());
    save({ root }, state::Tab::Files);
    auto reader = [](gui::Window& w) -> reader::FileReader const& { return active_project(w).reader().read(w.app()); };
    auto tree_row = [](gui::Window& w, fs::path const& path) -> std::optional<size_t> {
        auto const& rows = active_project(w).file_tree().read(w.app()).rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].path == path)
                return i;
        return std::nullopt;
    };
    run({
        // The in-window folder prompt, opened and dismissed with real input.
        { {}, [&](gui::Window& w, std::string const& xid) { hover_click(xid, bounds(w, "open-project").center()); } },
        { [](gui::Window& w) { return w.has_prompt() && w.layout_snapshot().contains("prompt-panel"); },
            [&](gui::Window& w, std::string const&) {
                auto image = shot(w, name("prompt"));
                auto panel = bounds(w, "prompt-panel");
                EXPECT_TRUE(window_run::near_rgb(image, int(panel.left() + 10), int(panel.top() + 10), window_run::rgb(dark() ? 0x262420 : 0xFFFDFB), 8))
                    << "the prompt is not drawn in the appearance";
                xdo::run({ "key", "--clearmodifiers", "Escape" });
            } },
        // The picture, from the tree.
        { [&](gui::Window& w) { return tree_row(w, root / "assets").has_value(); },
            [&](gui::Window& w, std::string const& xid) { hover_click(xid, bounds(w, gui::ElementId("tree-row", *tree_row(w, root / "assets"))).center()); } },
        { [&](gui::Window& w) {
             auto i = tree_row(w, root / "assets" / "logo.png");
             return i && w.layout_snapshot().contains(gui::ElementId("tree-row", *i));
         },
            [&](gui::Window& w, std::string const& xid) { hover_click(xid, bounds(w, gui::ElementId("tree-row", *tree_row(w, root / "assets" / "logo.png"))).center()); } },
        { [&](gui::Window& w) {
             auto const& r = reader(w);
             return r.path() && r.path()->filename() == "logo.png" && std::holds_alternative<reader::Binary>(r.content());
         },
            {} },
        { [&](gui::Window& w) { return w.layout_snapshot().contains("reader-image"); },
            [&](gui::Window& w, std::string const&) {
                auto image = shot(w, name("reader-picture"));
                auto drawn = bounds(w, "reader-image");
                EXPECT_NEAR(drawn.size.width, 64, 0.5f);
                EXPECT_NEAR(drawn.size.height, 48, 0.5f);
                EXPECT_GT(count(image, drawn, 0xDC28C8, 8), 64 * 48 / 2) << "the picture is not drawn";
            } },
    });
}

// The Git page of a repository: the branch is never reported detached while git
// has not answered yet, and the changes' line numbers keep off the pane's edge.
TEST_P(Dashboard, GitPageAtStartAndItsDiff)
{
    auto root = project("repo");
    auto git = [&](std::vector<std::string> args) { git_in(root, std::move(args)); };
    git({ "init", "-q" });
    std::string text;
    for (int i = 1; i <= 12; ++i)
        text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(base::write_file_atomic(root / "notes.txt", text).is_ok());
    git({ "add", "." });
    git({ "commit", "-q", "-m", "First notes" });
    ASSERT_TRUE(base::write_file_atomic(root / "notes.txt", "changed\n" + text).is_ok());
    save({ root }, state::Tab::Git);
    std::vector<std::string> labels;
    gui::CapturedImage before;
    gui::Bounds file_row;
    run({
        { [&](gui::Window& w) {
             auto const& state = active_project(w).git().read(w.app());
             labels.push_back(git_view::branch_text(state));
             return state.loaded() && w.layout_snapshot().contains(gui::ElementId("commit-file", 0));
         },
            [&](gui::Window& w, std::string const& xid) {
                for (auto const& label : labels)
                    EXPECT_NE(label, "detached");
                EXPECT_EQ(labels.back(), "main");
                before = shot(w, name("git-history"));
                file_row = bounds(w, gui::ElementId("commit-file", 0));
                auto n = [](float v) { return std::to_string(int(std::lround(v))); };
                xdo::run({ "mousemove", "--window", xid, "--sync", n(file_row.center().x + 4), n(file_row.center().y + 4) });
                xdo::run({ "mousemove", "--window", xid, "--sync", n(file_row.center().x), n(file_row.center().y) });
            } },
        // A commit's files are a list to read: no hover look, and a click opens nothing.
        { [&](gui::Window& w) { return window_run::pointer_at(w, { std::round(file_row.center().x), std::round(file_row.center().y) }); },
            [&](gui::Window& w, std::string const& xid) {
                auto hovered = shot(w, name("git-history-hover"));
                gui::Point at { file_row.left() + 3, file_row.center().y };
                EXPECT_TRUE(window_run::near_rgb(hovered.pixel(int(at.x), int(at.y)), { before.pixel(int(at.x), int(at.y))[0], before.pixel(int(at.x), int(at.y))[1],
                    before.pixel(int(at.x), int(at.y))[2] }, 3)) << "the file row lights up as if it could be clicked";
                hover_click(xid, file_row.center());
            } },
        { [](gui::Window&) { return true; },
            [&](gui::Window& w, std::string const& xid) {
                EXPECT_EQ(workspace_of(w).tab(), state::Tab::Git);
                EXPECT_FALSE(active_project(w).reading());
                hover_click(xid, bounds(w, "git-changes").center());
            } },
        { [](gui::Window& w) { return w.layout_snapshot().contains(gui::ElementId("diff-line", 1)); },
            [&](gui::Window& w, std::string const&) {
                auto image = shot(w, name("git-diff"));
                auto pane = bounds(w, "git-pane");
                auto row = bounds(w, gui::ElementId("diff-line", 2));
                // The first number column's digits, in the muted text colour.
                int first = -1;
                for (int x = int(row.left()); x < int(row.left() + 40) && first < 0; ++x)
                    for (int y = int(row.top()); y < int(row.bottom()); ++y)
                        if (window_run::near_rgb(image, x, y, window_run::rgb(dark() ? 0x7C776F : 0x8E867B), 40)) {
                            first = x;
                            break;
                        }
                ASSERT_GE(first, 0) << "no line number drawn";
                EXPECT_GE(first - int(std::max(row.left(), pane.left())), 6) << "the line numbers touch the pane's edge";
            } },
    });
}

// The History tab, clicked as a person would, lists the commits of a history
// with a merge, and the people and the branch list that are read after the rows
// come to the header and the branch picker.
TEST_P(Dashboard, GitHistoryListsItsRowsThenPeopleAndBranches)
{
    auto root = project("history");
    auto git = [&](std::string const& who, std::vector<std::string> args) { git_in(root, std::move(args), who); };
    git("Ann", { "init", "-q" });
    git("Ann", { "commit", "-q", "--allow-empty", "-m", "Start" });
    git("Ann", { "switch", "-q", "-c", "feature" });
    git("Bob", { "commit", "-q", "--allow-empty", "-m", "Side work" });
    git("Ann", { "switch", "-q", "main" });
    git("Ann", { "commit", "-q", "--allow-empty", "-m", "Main work" });
    git("Ann", { "merge", "-q", "--no-ff", "-m", "Merge feature", "feature" });
    git("Ann", { "update-ref", "refs/remotes/origin/main", "main" });
    save({ root }, state::Tab::Git);
    auto git_state = [](gui::Window& w) -> git_state::GitState const& { return active_project(w).git().read(w.app()); };
    run({
        { [&](gui::Window& w) { return git_state(w).loaded() && w.layout_snapshot().contains("git-changes"); },
            [&](gui::Window& w, std::string const& xid) { hover_click(xid, bounds(w, "git-changes").center()); } },
        { [](gui::Window& w) { return !w.layout_snapshot().contains(gui::ElementId("commit", 0)); },
            [&](gui::Window& w, std::string const& xid) { hover_click(xid, bounds(w, "git-history").center()); } },
        { [&](gui::Window& w) {
             auto const& snap = w.layout_snapshot();
             return snap.contains(gui::ElementId("commit", 3)) && snap.contains(gui::ElementId("face", 1)) && git_state(w).branches_loaded();
         },
            [&](gui::Window& w, std::string const& xid) {
                auto image = shot(w, name("git-history-rows"));
                EXPECT_FALSE(w.layout_snapshot().contains(gui::ElementId("commit", 4)));
                EXPECT_EQ(git_state(w).commits()->front().subject, "Merge feature");
                EXPECT_EQ(git_state(w).commits()->front().parents.size(), 2u);
                for (size_t i = 0; i < 4; ++i)
                    EXPECT_GT(ink(image, bounds(w, gui::ElementId("commit", i)), dark()), 20) << "row " << i << " is blank";
                EXPECT_FALSE(w.layout_snapshot().contains(gui::ElementId("face", 2)));
                hover_click(xid, bounds(w, "branch-label").center());
            } },
        { [](gui::Window& w) { return w.layout_snapshot().contains(gui::ElementId("branch-row", 0)); },
            [&](gui::Window& w, std::string const&) {
                (void)shot(w, name("git-history-branches"));
                EXPECT_TRUE(w.layout_snapshot().contains(gui::ElementId("branch-row", 2)));
                EXPECT_FALSE(w.layout_snapshot().contains(gui::ElementId("branch-row", 3)));
            } },
    });
}

// A name with a newline in it is one row, escaped as `ls -b` shows it, in the
// file tree, the commit's file list and the changes list: nothing of it is drawn
// in the empty space under the last row.
TEST_P(Dashboard, NamesWithControlCharactersKeepToTheirRow)
{
    auto root = project("names");
    std::string const odd = "zz\nend.txt";
    ASSERT_TRUE(base::write_file_atomic(root / "a.txt", "a\n").is_ok());
    ASSERT_TRUE(base::write_file_atomic(root / odd, "one\n").is_ok());
    git_in(root, { "init", "-q" });
    git_in(root, { "add", "." });
    git_in(root, { "commit", "-q", "-m", "Odd names" });
    ASSERT_TRUE(base::write_file_atomic(root / odd, "one\ntwo\n").is_ok());
    save({ root }, state::Tab::Git);
    auto tree_row = [&](gui::Window& w) -> std::optional<size_t> {
        auto const& rows = active_project(w).file_tree().read(w.app()).rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].path == root / odd)
                return i;
        return std::nullopt;
    };
    // The escaped name reads on in its row to its full width, where a name broken in two
    // ends at its longer half: ink in the last quarter of that width, right of the icon.
    auto reads_whole = [&](gui::CapturedImage const& image, gui::Window& w, gui::Bounds row) {
        float width = w.text_system().layout_line("zz\\nend.txt", theme::ui_font_size() * 0.875f, {})->width;
        return ink(image, { { row.left() + 30 + 0.75f * width, row.top() }, { 0.25f * width, row.size.height } }, dark());
    };
    std::optional<size_t> last_change;
    run({
        { [](gui::Window& w) { return w.layout_snapshot().contains(gui::ElementId("commit-file", 1)); },
            [&](gui::Window& w, std::string const& xid) {
                auto image = shot(w, name("names-commit"));
                auto row = bounds(w, gui::ElementId("commit-file", 1));
                EXPECT_EQ(ink(image, under(row), dark()), 0) << "the name spills under its row in the commit's files";
                EXPECT_GT(reads_whole(image, w, row), 10) << "the name is not drawn whole on its row in the commit's files";
                hover_click(xid, bounds(w, "git-changes").center());
            } },
        { [&](gui::Window& w) {
             auto const& snap = w.layout_snapshot();
             last_change.reset();
             for (size_t i = 0; i < 8; ++i)
                 if (snap.contains(gui::ElementId("change", i)))
                     last_change = i;
             return last_change && snap.contains(gui::ElementId("diff-line", 1));
         },
            [&](gui::Window& w, std::string const& xid) {
                auto image = shot(w, name("names-changes"));
                auto row = bounds(w, gui::ElementId("change", *last_change));
                EXPECT_EQ(ink(image, under(row), dark()), 0) << "the name spills under its row in the changes list";
                EXPECT_GT(reads_whole(image, w, row), 10) << "the name is not drawn whole on its row in the changes list";
                hover_click(xid, bounds(w, "tab-files").center());
            } },
        { [&](gui::Window& w) {
             auto i = tree_row(w);
             return i && w.layout_snapshot().contains(gui::ElementId("tree-row", *i));
         },
            [&](gui::Window& w, std::string const&) {
                auto image = shot(w, name("names-tree"));
                auto row = bounds(w, gui::ElementId("tree-row", *tree_row(w)));
                EXPECT_EQ(ink(image, under(row), dark()), 0) << "the name spills under its row in the tree";
            } },
    });
}

// A repository whose blob is gone: the commit still lists, and choosing it shows
// that git could not read it, with git's own words, instead of a blank pane.
TEST_P(Dashboard, AnUnreadableCommitShowsGitsError)
{
    auto root = project("broken");
    git_in(root, { "init", "-q" });
    git_in(root, { "commit", "-q", "--allow-empty", "-m", "Start" });
    ASSERT_TRUE(base::write_file_atomic(root / "f.txt", "lost\n").is_ok());
    git_in(root, { "add", "." });
    git_in(root, { "commit", "-q", "-m", "Add f" });
    base::SpawnOptions ask;
    ask.argv = { "git", "-C", root.string(), "rev-parse", "HEAD:f.txt" };
    auto blob = base::run(ask);
    ASSERT_TRUE(blob.is_ok() && blob->success());
    std::string id(base::trim(blob->out));
    ASSERT_TRUE(fs::remove(root / ".git" / "objects" / id.substr(0, 2) / id.substr(2)));
    save({ root }, state::Tab::Git);
    auto history = [](gui::Window& w) -> git_history::HistoryView const& { return active_project(w).git_view().read(w.app()).history_view().read(w.app()); };
    run({
        { [](gui::Window& w) { return w.layout_snapshot().contains(gui::ElementId("commit", 1)); },
            [&](gui::Window& w, std::string const& xid) { hover_click(xid, bounds(w, gui::ElementId("commit", 1)).center()); } },
        { [&](gui::Window& w) { return history(w).detail() && history(w).detail()->message == "Start"; },
            [&](gui::Window& w, std::string const& xid) { hover_click(xid, bounds(w, gui::ElementId("commit", 0)).center()); } },
        { [](gui::Window& w) { return w.layout_snapshot().contains("commit-detail-error"); },
            [&](gui::Window& w, std::string const&) {
                auto image = shot(w, name("unreadable-commit"));
                EXPECT_FALSE(history(w).detail());
                auto error = history(w).detail_error(w.app());
                ASSERT_TRUE(error);
                EXPECT_NE(error->find(id), std::string::npos) << *error;
                EXPECT_GT(ink(image, bounds(w, "commit-detail-error"), dark()), 40) << "git's words are not drawn";
            } },
    });
}
