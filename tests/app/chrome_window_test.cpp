// The workspace chrome in a real window under Xvfb: the welcome screen, a
// project with two terminals, the dashboard tabs, the switcher overlay, the
// terminal card under the mouse and after a restart, projects whose folder is
// missing in the sidebar, a tooltip under a resting pointer, and the title area
// moving the window.
// Screenshots go to /tmp/tarvel-chrome-*.png for a person to look at.

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "app/shell/actions.h"
#include "app/chrome/chrome.h"
#include "app/kit/fonts.h"
#include "app/shell/keymap.h"
#include "app/shell/state.h"
#include "app/kit/theme.h"
#include "app/kit/tip.h"
#include "base/spawn.h"
#include "gui/raster.h"
#include "chrome_saved_state.h"
#include "gui/gui.h"
#include "texts/i18n.h"

#include "app/support/window_run.h"
#include "state_env.h"
#include "app/support/workspace_window.h"
#include "app/support/xdo.h"
#include "app/support/displays.h"

namespace {

using namespace std::chrono_literals;
using workspace::Workspace;

using window_run::Shot;

// True when the pixel is within a few steps of the colour.
bool near(gui::CapturedImage const& image, float x, float y, std::uint32_t hex) { return window_run::near_rgb(image, int(x), int(y), window_run::rgb(hex)); }

// Actions reach the root's handlers along the focus path.
void focus_root(gui::Window& window)
{
    gui::Entity<Workspace> root(window.root_view().slot());
    window.focus(root.read(window.app()).focus_handle());
}

using workspace_window::open_workspace;

class ChromeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.env().set("SHELL", "/bin/sh");
        home.env().set("QUORBS_APPEARANCE", "dark");
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    void TearDown() override { theme::theme_is_dark = 0; }

    void save(size_t terminals) { chrome_test::save_project(home.root() / "tarvel-demo", terminals); }

    // Opens the workspace with the chrome, runs `prepare`, waits some frames and captures.
    Shot capture(std::string const& name, std::function<void(gui::Window&)> prepare = {})
    {
        std::vector<window_run::Shot> shots;
        window_run::run(platform, [&](gui::App& app) -> gui::Window& { return open_workspace(app, false); },
            { { 2, {}, [&](gui::App&, gui::Window& w) { if (prepare) prepare(w); } }, window_run::shoot(shots, "/tmp/tarvel-chrome-" + name + ".png", 6) });
        return shots.empty() ? Shot {} : std::move(shots[0]);
    }

    test_env::TempHome home;
    std::unique_ptr<gui::Platform> platform;
};

TEST_F(ChromeWindow, WelcomeScreenWithNoProjects)
{
    save(0);
    auto shot = capture("welcome");
    auto welcome = shot.tree.bounds_of("welcome");
    ASSERT_TRUE(welcome);
    // The window background beside the sidebar, the empty-state panel inside the card.
    EXPECT_TRUE(near(shot.image, 4, 700, 0x171614));
    EXPECT_TRUE(near(shot.image, welcome->origin.x + 40, welcome->origin.y + 40, 0x1E1D1A));
}

TEST_F(ChromeWindow, ProjectWithTwoTerminalsAndTheTabs)
{
    save(2);
    auto shot = capture("project", [](gui::Window& w) { focus_root(w); w.dispatch_action(workspace::ShowGit {}); });
    auto header = shot.tree.bounds_of("dashboard-header");
    ASSERT_TRUE(header);
    EXPECT_FLOAT_EQ(header->size.height, 40);
    // The page below the header is the page colour; the selected tab is filled.
    EXPECT_TRUE(near(shot.image, header->origin.x + 40, header->origin.y + 120, 0x1E1D1A) || near(shot.image, header->origin.x + 40, header->origin.y + 120, 0x0F0E0C));
    auto tab = shot.tree.bounds_of("tab-git");
    ASSERT_TRUE(tab);
    EXPECT_FALSE(near(shot.image, tab->origin.x + 4, tab->origin.y + tab->size.height / 2, 0x1E1D1A));
    // The Git page is shown, the Game page has gone.
    EXPECT_TRUE(shot.tree.contains(gui::ElementId("git-view")));
    EXPECT_FALSE(shot.tree.contains(gui::ElementId("game-floor")));
}

TEST_F(ChromeWindow, SwitcherOverlay)
{
    save(2);
    auto shot = capture("switcher", [](gui::Window& w) { focus_root(w); w.dispatch_action(workspace::NextTerminal {}); });
    auto card = shot.tree.bounds_of("switcher");
    ASSERT_TRUE(card);
    EXPECT_TRUE(near(shot.image, card->origin.x + card->size.width / 2, card->origin.y + card->size.height - 12, 0x1E1D1A));
}

// ---- the terminal card under real pointer input ----

std::string xdo(std::vector<std::string> args) { return xdo::run(std::move(args)); }

using xdo::coord;

// The program's workspace in a visible window; each step runs once what the
// step before did with the pointer has landed, with the window's X id to aim xdotool at.
struct CardSession {
    using Act = std::function<void(gui::Window&, std::string const& xid)>;
    using Landed = std::function<bool(gui::Window&, std::string const& xid)>;
    struct Step {
        Landed landed;
        Act act;
        template <typename F>
            requires std::is_invocable_v<F, gui::Window&, std::string const&>
        Step(F act)
            : act(std::move(act))
        {
        }
        Step(Landed landed, Act act)
            : landed(std::move(landed))
            , act(std::move(act))
        {
        }
    };

    static void run(std::vector<Step> steps)
    {
        auto p = gui::Platform::sdl();
        ASSERT_TRUE(p) << p.error();
        std::string xid;
        std::vector<window_run::Step> script;
        // The first waits for the card and the window.
        script.push_back({ 3, [](gui::App&, gui::Window& w) { return w.layout_snapshot().contains("terminal-card"); },
            [&](gui::App&, gui::Window&) {
                auto found = xdo({ "search", "--sync", "--onlyvisible", "--pid", std::to_string(::getpid()) });
                xid = found.substr(0, found.find('\n'));
                EXPECT_FALSE(xid.empty()) << "the window was not found on the display";
                xdo({ "windowfocus", "--sync", xid });
            } });
        for (auto& step : steps) {
            window_run::Step next { 3, {}, [&, act = step.act](gui::App&, gui::Window& w) {
                                       if (!xid.empty())
                                           act(w, xid);
                                   } };
            if (step.landed)
                next.until = [&xid, landed = step.landed](gui::App&, gui::Window& w) { return landed(w, xid); };
            script.push_back(std::move(next));
        }
        window_run::run(*p, [](gui::App& app) -> gui::Window& { return open_workspace(app, true); }, std::move(script));
    }
};

using workspace_window::workspace_of;

using workspace_window::bounds;

// What a step waits for: a condition on the window.
CardSession::Landed once(std::function<bool(gui::Window&)> holds)
{
    return [holds = std::move(holds)](gui::Window& w, std::string const&) { return holds(w); };
}

// The window has seen the pointer at `at`, and with it the click made there.
CardSession::Landed pointer_at(std::function<gui::Point()> at)
{
    return once([at = std::move(at)](gui::Window& w) { return window_run::pointer_at(w, at()); });
}

void click_at(std::string const& xid, gui::Point at, int clicks = 1)
{
    xdo(xdo::move_then(xid, int(std::lround(at.x)), int(std::lround(at.y)), { "click", "--repeat", std::to_string(clicks), "--delay", "60", "1" }));
}

// Press on a grip, move there in steps, release.
void drag(std::string const& xid, gui::Point from, gui::Point to)
{
    xdo({ "mousemove", "--window", xid, "--sync", coord(from.x), coord(from.y), "mousedown", "1" });
    for (int i = 1; i <= 5; ++i) {
        float t = float(i) / 5;
        xdo({ "mousemove", "--window", xid, "--sync", coord(from.x + (to.x - from.x) * t), coord(from.y + (to.y - from.y) * t) });
    }
    xdo({ "mouseup", "1" });
}

TEST_F(ChromeWindow, TerminalCardUnderTheMouseAndAfterARestart)
{
    if (xdo({ "version" }).empty())
        GTEST_SKIP() << "xdotool is missing";
    save(2);
    platform = nullptr; // each session opens its own display connection
    gui::Bounds floor;
    state::CardRect resized;
    CardSession::run({
        // A double click on the header maximizes the card over the whole floor.
        [&](gui::Window& w, std::string const& xid) {
            floor = bounds(w, "floor");
            auto header = bounds(w, "card-header");
            click_at(xid, { header.origin.x + 80, header.center().y }, 2);
        },
        { once([](gui::Window& w) { return workspace_of(w).card_maximized(); }), [&](gui::Window& w, std::string const& xid) {
            EXPECT_TRUE(workspace_of(w).card_maximized());
            EXPECT_TRUE(state::load().card_maximized);
            auto card = bounds(w, "terminal-card");
            EXPECT_EQ(card, floor);
            EXPECT_FALSE(w.layout_snapshot().contains("card-left"));
            click_at(xid, bounds(w, "maximize-terminal").center());
        } },
        // The left grip widens the card to the pointer.
        { once([](gui::Window& w) { return !workspace_of(w).card_maximized(); }), [&](gui::Window& w, std::string const& xid) {
            EXPECT_FALSE(workspace_of(w).card_maximized());
            auto grip = bounds(w, "card-left");
            drag(xid, grip.center(), { floor.origin.x + 300, grip.center().y });
        } },
        { once([&](gui::Window& w) { return std::abs(bounds(w, "terminal-card").origin.x - (floor.origin.x + 300)) <= 1.5f; }), [&](gui::Window& w, std::string const& xid) {
            auto card = bounds(w, "terminal-card");
            EXPECT_NEAR(card.origin.x, floor.origin.x + 300, 1.5f);
            EXPECT_NEAR(card.right(), floor.right() - 12, 0.5f);
            EXPECT_NEAR(state::load().card.w, (floor.size.width - 312) / (floor.size.width - 24), 0.005f);
            // The corner changes both sizes.
            auto corner = bounds(w, "card-corner");
            drag(xid, corner.center(), { floor.origin.x + 500, floor.origin.y + 412 });
        } },
        { once([&](gui::Window& w) { return std::abs(bounds(w, "terminal-card").bottom() - (floor.origin.y + 412)) <= 1.5f; }), [&](gui::Window& w, std::string const& xid) {
            auto card = bounds(w, "terminal-card");
            EXPECT_NEAR(card.origin.x, floor.origin.x + 500, 1.5f);
            EXPECT_NEAR(card.bottom(), floor.origin.y + 412, 1.5f);
            resized = state::load().card;
            EXPECT_EQ(resized, workspace_of(w).card());
            EXPECT_NEAR(resized.h, 400 / (floor.size.height - 24), 0.005f);
            EXPECT_FALSE(workspace_of(w).card_resized());
            click_at(xid, bounds(w, "fold-terminal").center());
        } },
        // Folded from its header, the card is gone until the dashboard's toggle.
        { once([](gui::Window& w) { return !workspace_of(w).card_open(); }), [&](gui::Window& w, std::string const& xid) {
            EXPECT_FALSE(workspace_of(w).card_open());
            EXPECT_TRUE(state::load().card_folded);
            EXPECT_FALSE(w.layout_snapshot().contains("terminal-card"));
            click_at(xid, bounds(w, "toggle-terminal").center());
        } },
        { once([](gui::Window& w) { return w.layout_snapshot().contains("terminal-card"); }), [&](gui::Window& w, std::string const& xid) {
            EXPECT_TRUE(w.layout_snapshot().contains("terminal-card"));
            click_at(xid, bounds(w, "close-terminal").center());
        } },
        { once([](gui::Window& w) { return workspace_of(w).projects().at(0).read(w.app()).terminals().size() == 1; }), [&](gui::Window& w, std::string const& xid) {
            EXPECT_EQ(workspace_of(w).projects().at(0).read(w.app()).terminals().size(), 1u);
            auto header = bounds(w, "card-header");
            click_at(xid, { header.origin.x + 80, header.center().y }, 2);
        } },
        { once([](gui::Window& w) { return workspace_of(w).card_maximized(); }), [&](gui::Window& w, std::string const&) { EXPECT_TRUE(workspace_of(w).card_maximized()); } },
    });

    // Started again: maximized as it was left, and the resting size the grips gave it.
    CardSession::run({
        [&](gui::Window& w, std::string const& xid) {
            EXPECT_TRUE(workspace_of(w).card_maximized());
            EXPECT_EQ(workspace_of(w).card(), resized);
            EXPECT_EQ(bounds(w, "terminal-card"), bounds(w, "floor"));
            click_at(xid, bounds(w, "maximize-terminal").center());
        },
        { once([](gui::Window& w) { return !workspace_of(w).card_maximized(); }), [&](gui::Window& w, std::string const&) {
            auto card = bounds(w, "terminal-card");
            EXPECT_NEAR(card.origin.x, floor.origin.x + 500, 1.5f);
            EXPECT_NEAR(card.bottom(), floor.origin.y + 412, 1.5f);
        } },
    });
}

// ---- projects whose folder is missing ----

// The brightest channel anywhere inside the bounds.
int brightest(gui::CapturedImage const& image, gui::Bounds b)
{
    int best = 0;
    for (int y = int(b.origin.y); y < int(b.bottom()); ++y) {
        for (int x = int(b.origin.x); x < int(b.right()); ++x) {
            auto px = image.pixel(x, y);
            best = std::max({ best, int(px[0]), int(px[1]), int(px[2]) });
        }
    }
    return best;
}

TEST_F(ChromeWindow, MissingProjectsAreShownOpenedWhenBackAndRemoved)
{
    if (xdo({ "version" }).empty())
        GTEST_SKIP() << "xdotool is missing";
    auto live = home.root() / "tarvel-demo";
    auto gone = home.root() / "unmounted" / "drive-a";
    auto back = home.root() / "unmounted" / "drive-b";
    std::filesystem::create_directories(live);
    state::State saved;
    for (auto const& root : { live, gone, back }) {
        state::ProjectState p;
        p.root = root;
        p.panes.push_back(root.filename().string() + "-1-0");
        p.next = 1;
        saved.projects.push_back(p);
    }
    ASSERT_TRUE(state::save(saved).is_ok());
    platform = nullptr;

    auto roots = [] {
        std::vector<std::filesystem::path> out;
        for (auto const& p : state::load().projects)
            out.push_back(p.root);
        return out;
    };
    gui::Point first_row;
    CardSession::run({
        // Both missing projects are listed after the open one, dimmed.
        [&](gui::Window& w, std::string const& xid) {
            auto const& ws = workspace_of(w);
            ASSERT_EQ(ws.projects().size(), 1u);
            ASSERT_EQ(ws.missing_projects().size(), 2u);
            auto open_row = w.layout_snapshot().bounds_of(gui::ElementId("project", ws.projects()[0].id())).value_or(gui::Bounds {});
            auto first = w.layout_snapshot().bounds_of(gui::ElementId("missing-project", size_t(0)));
            auto second = w.layout_snapshot().bounds_of(gui::ElementId("missing-project", size_t(1)));
            ASSERT_TRUE(first && second);
            first_row = first->center();
            EXPECT_GT(first->origin.y, open_row.bottom());
            EXPECT_GT(second->origin.y, first->bottom());
            auto image = w.platform_window().capture_rgba();
            ASSERT_TRUE(image);
            (void)gui::write_png(*image, "/tmp/tarvel-chrome-missing.png");
            EXPECT_LT(brightest(*image, *first) + 40, brightest(*image, open_row));
            // A click on a project still missing opens nothing and starts no shell.
            click_at(xid, first->center());
        },
        { pointer_at([&] { return first_row; }), [&](gui::Window& w, std::string const& xid) {
            auto const& ws = workspace_of(w);
            EXPECT_EQ(ws.projects().size(), 1u);
            EXPECT_EQ(ws.active(), 0u);
            EXPECT_EQ(ws.missing_projects().size(), 2u);
            EXPECT_FALSE(std::filesystem::exists(gone));
            // Its drive mounted, the second one opens with its terminal.
            std::filesystem::create_directories(back);
            click_at(xid, w.layout_snapshot().bounds_of(gui::ElementId("missing-project", size_t(1)))->center());
        } },
        { once([](gui::Window& w) { return workspace_of(w).projects().size() == 2; }), [&](gui::Window& w, std::string const& xid) {
            auto const& ws = workspace_of(w);
            ASSERT_EQ(ws.projects().size(), 2u);
            EXPECT_EQ(ws.active(), 1u);
            auto const& reopened = ws.projects()[1].read(w.app());
            EXPECT_EQ(reopened.root(), back);
            ASSERT_EQ(reopened.terminals().size(), 1u);
            EXPECT_EQ(reopened.terminals()[0].hive_id, "drive-b-1-0");
            ASSERT_EQ(ws.missing_projects().size(), 1u);
            EXPECT_EQ(roots(), (std::vector<std::filesystem::path> { live, back, gone }));
            // The right-button press that closes a project removes the missing one.
            // (A right button from xdotool does not reach the window under Xvfb: the
            // press goes in through the window's own input path.)
            auto row = w.layout_snapshot().bounds_of(gui::ElementId("missing-project", size_t(0)));
            ASSERT_TRUE(row);
            xdo({ "mousemove", "--window", xid, "--sync", coord(row->center().x), coord(row->center().y) });
            w.dispatch_input(gui::MouseDownEvent { gui::MouseButton::Right, row->center(), {}, 1 });
            w.dispatch_input(gui::MouseUpEvent { gui::MouseButton::Right, row->center(), {}, 1 });
        } },
        [&](gui::Window& w, std::string const&) {
            auto const& ws = workspace_of(w);
            EXPECT_TRUE(ws.missing_projects().empty());
            EXPECT_EQ(ws.projects().size(), 2u);
            EXPECT_FALSE(w.layout_snapshot().contains(gui::ElementId("missing-project", size_t(0))));
            EXPECT_EQ(roots(), (std::vector<std::filesystem::path> { live, back }));
        },
    });
}

// ---- tooltips, the title area and the desktop ----

gui::CapturedImage screen_of(gui::Window& w)
{
    auto image = w.platform_window().capture_rgba();
    return image ? std::move(*image) : gui::CapturedImage {};
}

std::string tooltip_text(gui::Window& w)
{
    auto const& layer = w.tooltips();
    if (!layer.is_shown() || !w.layout_snapshot().contains("tooltip"))
        return "";
    return gui::Entity<tip::Tip>(layer.view().slot()).read(w.app()).text();
}

TEST_F(ChromeWindow, TheMusicButtonsTooltipUnderARestingPointer)
{
    if (xdo({ "version" }).empty())
        GTEST_SKIP() << "xdotool is missing";
    save(1);
    platform = nullptr;
    gui::CapturedImage before;
    gui::Point pointer;
    gui::Bounds tip;
    auto bubble_pixel = [&] { return gui::Point { tip.origin.x + 3, tip.center().y }; };
    CardSession::run({
        [&](gui::Window& w, std::string const& xid) {
            before = screen_of(w);
            pointer = bounds(w, "dash-music").center();
            xdo({ "mousemove", "--window", xid, "--sync", coord(pointer.x), coord(pointer.y) });
        },
        // Once the delay runs out.
        { once([](gui::Window& w) { return !tooltip_text(w).empty(); }), [&](gui::Window& w, std::string const&) {
            ASSERT_EQ(tooltip_text(w), "Turn music off");
            tip = bounds(w, "tooltip");
            // Below the pointer, kept inside the window.
            EXPECT_GE(tip.top(), pointer.y + 10);
            EXPECT_LE(tip.top(), pointer.y + 40);
            EXPECT_LE(tip.right(), 1280 - 7.5f);
            EXPECT_LE(tip.left(), pointer.x);
            EXPECT_GT(tip.right(), pointer.x);
            // The light bubble of the dark appearance, where the header was before.
            auto now = screen_of(w);
            (void)gui::write_png(now, "/tmp/tarvel-chrome-tooltip.png");
            EXPECT_TRUE(near(now, bubble_pixel().x, bubble_pixel().y, 0xF8F5F1));
            EXPECT_FALSE(near(before, bubble_pixel().x, bubble_pixel().y, 0xF8F5F1));
            xdo({ "click", "1" });
        } },
        // The press hid it; the toggle took the click.
        { once([](gui::Window& w) { return tooltip_text(w).empty() && !state::load().prefs.sound.music_on; }), [&](gui::Window& w, std::string const& xid) {
            EXPECT_EQ(tooltip_text(w), "");
            EXPECT_FALSE(near(screen_of(w), bubble_pixel().x, bubble_pixel().y, 0xF8F5F1));
            EXPECT_FALSE(state::load().prefs.sound.music_on);
            xdo({ "mousemove", "--window", xid, "--sync", coord(pointer.x + 1), coord(pointer.y) });
        } },
        { once([](gui::Window& w) { return !tooltip_text(w).empty(); }), [&](gui::Window& w, std::string const&) { EXPECT_EQ(tooltip_text(w), "Turn music on"); } },
    });
}

// A window manager for the test's display, so that a move or a maximise has someone to answer it.
using displays::WindowManager;

// "X,Y" of the window on the screen, as xdotool reports it.
std::string position_of(std::string const& xid)
{
    auto out = xdo({ "getwindowgeometry", xid });
    auto at = out.find("Position: ");
    return at == std::string::npos ? std::string() : out.substr(at + 10, out.find(' ', at + 10) - at - 10);
}

TEST_F(ChromeWindow, TheTitleAreaMovesTheWindow)
{
    if (xdo({ "version" }).empty())
        GTEST_SKIP() << "xdotool is missing";
    WindowManager wm;
    ASSERT_TRUE(wm.start()) << "openbox did not start";
    save(1);
    platform = nullptr;
    std::string start;
    gui::Point grab;
    // Each step runs once the program has taken the input of the one before: the press
    // reaches the desktop through the program, so the moves wait for it.
    CardSession::run({
        [&](gui::Window& w, std::string const& xid) {
            start = position_of(xid);
            ASSERT_FALSE(start.empty());
            auto title = bounds(w, "sidebar-title");
            grab = { title.center().x, title.origin.y + 20 };
            // Only the title area, and nothing above it, is the desktop's to move.
            EXPECT_EQ(w.area_at(grab), gui::WindowArea::Drag);
            EXPECT_EQ(w.area_at(bounds(w, "open-project").center()), gui::WindowArea::Normal);
            xdo({ "mousemove", "--window", xid, "--sync", coord(grab.x), coord(grab.y), "mousedown", "1" });
        },
        { pointer_at([&] { return grab; }), [&](gui::Window&, std::string const&) {
            // Without --sync: while the desktop holds the pointer for its move, xdotool may
            // never see the pointer where it waits for it, and the next step waits for the
            // window to have moved anyway.
            for (int i = 1; i <= 5; ++i)
                xdo({ "mousemove_relative", "30", "20", "sleep", "0.05" });
        } },
        { [&, nudge = 0](gui::Window&, std::string const& xid) mutable {
             if (position_of(xid) != start)
                 return true;
             // On a busy machine the desktop can take the move after those moves were made, and
             // a move follows the pointer only from then on: keep it going, back and forth.
             xdo({ "mousemove_relative", "--", (nudge++ % 2) ? "-4" : "4", "0" });
             return false;
         },
            [&](gui::Window&, std::string const&) { xdo({ "mouseup", "1" }); } },
        [&](gui::Window& w, std::string const& xid) {
            EXPECT_NE(position_of(xid), start) << "the window did not move";
            EXPECT_EQ(w.viewport_size().width, 1280);
        },
    });
}

// Double clicks on the title area under a window manager maximise, then restore. The
// presses are let go at once, as a touchpad's taps are: a move handed to the desktop
// for such a press would swallow the next one.
TEST_F(ChromeWindow, ADoubleTapOnTheTitleAreaMaximisesAndRestores)
{
    if (xdo({ "version" }).empty())
        GTEST_SKIP() << "xdotool is missing";
    WindowManager wm;
    ASSERT_TRUE(wm.start()) << "openbox did not start";
    save(1);
    std::string xid;
    gui::Point at;
    // The server takes the move before the presses that follow it, so nothing waits on the
    // pointer (a wait that a window manager busy with the window can hold).
    base::Instant tapped_at {};
    auto double_tap = [&] {
        xdo({ "mousemove", "--window", xid, coord(at.x), coord(at.y), "mousedown", "1", "mouseup", "1", "sleep", "0.08", "mousedown", "1", "mouseup", "1" });
        tapped_at = base::clock().now();
    };
    // On a loaded machine the program may take the two presses too far apart to be one
    // double click: a double tap that has changed nothing after a while is made again.
    auto or_tap_again = [&](bool done) {
        if (!done && base::clock().now() - tapped_at > 6s)
            double_tap();
        return done;
    };
    auto maximized = [](gui::Window& w) { return w.platform_window().is_maximized(); };
    std::vector<window_run::Step> script {
        { 3, [](gui::App&, gui::Window& w) { return w.layout_snapshot().contains("sidebar-title"); },
            [&](gui::App&, gui::Window& w) {
                xid = xdo::own_window();
                auto title = bounds(w, "sidebar-title");
                at = { title.center().x, title.origin.y + 20 };
            } },
        { 3, [&](gui::App&, gui::Window& w) { return !xid.empty() && !maximized(w); }, [&](gui::App&, gui::Window&) { double_tap(); } },
        // The second tap waits for the first to have resized the window.
        { 3, [&](gui::App&, gui::Window& w) { return or_tap_again(maximized(w) && w.viewport_size().width > 1280); }, [&](gui::App&, gui::Window&) { double_tap(); } },
        { 3, [&](gui::App&, gui::Window& w) { return or_tap_again(!maximized(w) && w.viewport_size().width == 1280); }, {} },
    };
    EXPECT_TRUE(window_run::run(platform, [](gui::App& app) -> gui::Window& { return open_workspace(app, true); }, std::move(script)));
}

}

// The in-window folder prompt of Open Project speaks the interface's language:
// its buttons are as wide as their Chinese or Japanese words, not "Open" and "Cancel".
TEST(ChromeFolderPrompt, ItsButtonsAreInTheInterfaceLanguage)
{
    if (!xdo::available())
        GTEST_SKIP() << "xdotool is missing";
    struct Case {
        char const* language;
        char const* open;
        char const* cancel;
    };
    for (auto const& c : { Case { "zh-Hans", "打开", "取消" }, Case { "ja", "開く", "キャンセル" } }) {
        SCOPED_TRACE(c.language);
        i18n::set_language(c.language);
        workspace_window::XdoScript script;
        ASSERT_TRUE(script.platform) << script.platform.error();
        // No desktop portal: the window asks itself.
        script.home.env().set("DBUS_SESSION_BUS_ADDRESS", "");
        script.step([](gui::Window& w) { return w.layout_snapshot().contains("welcome-add"); },
            [](gui::Window& w) { xdo::click(xdo::own_window(), workspace_window::bounds(w, "welcome-add").center()); });
        script.step([](gui::Window& w) { return w.layout_snapshot().contains(gui::ElementId("prompt-button", size_t(1))); },
            [&](gui::Window& w) {
                (void)gui::write_png(*w.platform_window().capture_rgba(), std::string("/tmp/tarvel-chrome-prompt-") + c.language + ".png");
                char const* words[2] = { c.open, c.cancel };
                for (size_t i = 0; i < 2; ++i) {
                    auto button = workspace_window::bounds(w, gui::ElementId("prompt-button", i));
                    gui::TextRun run;
                    run.len = std::string_view(words[i]).size();
                    run.font = theme::ui_font();
                    auto line = w.text_system().layout_line(words[i], 14, { &run, 1 });
                    ASSERT_TRUE(line);
                    EXPECT_NEAR(button.size.width, line->width + 24, 1.5f) << words[i];
                }
                xdo::run({ "key", "--clearmodifiers", "Escape" });
            });
        script.step([](gui::Window& w) { return !w.has_prompt(); }, [](gui::Window&) {});
        EXPECT_TRUE(script.run(20s));
    }
    i18n::set_language("en");
}

// In a window narrower than the one it opens at, with a terminal holding the keys
// (its hints are longest then), the controls at the header's right never reach
// over the tabs: the tabs move towards the title, and every tab stays whole.
TEST(ChromeHeader, ANarrowWindowKeepsTheControlsOffTheTabs)
{
    if (!xdo::available())
        GTEST_SKIP() << "xdotool is missing";
    for (char const* language : { "en", "ja" }) {
        SCOPED_TRACE(language);
        i18n::set_language(language);
        workspace_window::XdoScript script;
        ASSERT_TRUE(script.platform) << script.platform.error();
        auto root = script.home.root() / "narrow";
        std::filesystem::create_directories(root);
        chrome_test::save_project(root, 1);
        std::string xid;
        script.step([](gui::Window& w) { return w.layout_snapshot().contains("tab-ranks"); }, [&](gui::Window&) {
            xid = xdo::own_window();
            xdo::run({ "windowsize", "--sync", xid, "960", "720" });
        });
        script.step([](gui::Window& w) { return w.viewport_size().width <= 961 && w.layout_snapshot().contains("toggle-terminal"); }, [&](gui::Window& w) {
            if (!workspace_window::workspace_of(w).card_open())
                xdo::click(xid, workspace_window::bounds(w, "toggle-terminal").center());
        });
        script.step([](gui::Window& w) { return workspace_window::workspace_of(w).card_open() && w.layout_snapshot().contains("terminal-card"); },
            [&](gui::Window& w) { xdo::click(xid, workspace_window::bounds(w, "terminal-card").center()); });
        // Once the terminal has the keys, the header settles within a frame or two.
        script.steps.push_back({ 4, [](gui::App&, gui::Window& w) { return workspace_window::first_terminal(w).focus_handle().is_focused(w); },
            [&](gui::App&, gui::Window& w) {
                (void)gui::write_png(*w.platform_window().capture_rgba(), std::string("/tmp/tarvel-chrome-narrow-") + language + ".png");
                auto ranks = workspace_window::bounds(w, "tab-ranks");
                auto toggle = workspace_window::bounds(w, "toggle-terminal");
                EXPECT_LE(ranks.right(), toggle.origin.x) << "the terminal toggle covers the last tab";
                EXPECT_GE(workspace_window::bounds(w, "tab-files").origin.x, 0.0f);
                EXPECT_LE(toggle.right(), float(w.viewport_size().width));
            } });
        EXPECT_TRUE(script.run(20s));
    }
    i18n::set_language("en");
}
