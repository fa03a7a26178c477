// The workspace chrome in a real window under Xvfb: the welcome screen, a
// project with two terminals, the dashboard tabs, the switcher overlay, and the
// terminal card under the mouse and after a restart.
// Screenshots go to /tmp/tarvel-chrome-*.png for a person to look at.

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "app/shell/actions.h"
#include "app/chrome/chrome.h"
#include "app/kit/fonts.h"
#include "app/shell/keymap.h"
#include "app/shell/state.h"
#include "app/kit/theme.h"
#include "base/spawn.h"
#include "gui/raster.h"
#include "chrome_saved_state.h"
#include "gui/gui.h"
#include "state_env.h"
#include "xdo.h"

namespace {

using namespace std::chrono_literals;
using workspace::Workspace;

struct Shot {
    gui::CapturedImage image;
    gui::LayoutSnapshot tree;
};

// True when the pixel is within a few steps of the colour.
bool near(gui::CapturedImage const& image, float x, float y, std::uint32_t rgb)
{
    auto px = image.pixel(int(x), int(y));
    int want[3] = { int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF) };
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(px[size_t(c)]) - want[c]) > 6)
            return false;
    }
    return true;
}

// Actions reach the root's handlers along the focus path.
void focus_root(gui::Window& window)
{
    gui::Entity<Workspace> root(window.root_view().slot());
    window.focus(root.read(window.app()).focus_handle());
}

// The program's main window with the chrome, in a 1280 × 800 window without motion.
gui::Window& open_workspace(gui::App& app, bool visible)
{
    app.set_asset_source(assets::source());
    app.set_reduce_motion(true);
    (void)theme::register_embedded_fonts();
    app.bind_keys(keymap::default_bindings());
    gui::OpenWindowOptions options;
    options.platform.size = { 1280, 800 };
    options.platform.visible = visible;
    auto& window = app.open_window<Workspace>(options, [](gui::Window& w, gui::Context<Workspace>& cx) { return Workspace::create(w, cx); });
    chrome::install(window);
    return window;
}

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
        Shot shot;
        // The frame checks run after the start-up closure returned: their state lives here.
        std::function<void()> check;
        std::optional<std::uint64_t> prepared;
        base::Instant give_up {};
        gui::Window* window = nullptr;
        gui::App app(std::move(platform));
        app.run([&](gui::App& app) {
            window = &open_workspace(app, false);
            give_up = base::clock().now() + 5s;
            check = [&] {
                if (!prepared && window->frame_count() >= 2) {
                    prepared = window->frame_count();
                    if (prepare)
                        prepare(*window);
                }
                if ((prepared && window->frame_count() >= *prepared + 6) || base::clock().now() > give_up) {
                    if (auto captured = window->platform_window().capture_rgba())
                        shot.image = std::move(*captured);
                    shot.tree = window->layout_snapshot();
                    (void)gui::write_png(shot.image, "/tmp/tarvel-chrome-" + name + ".png");
                    app.quit();
                    return;
                }
                window->refresh_all();
                app.platform().post_at(base::clock().now() + 30ms, check);
            };
            app.platform().post_at(base::clock().now() + 30ms, check);
        });
        platform = nullptr;
        return shot;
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

std::string num(float v) { return std::to_string(int(std::lround(v))); }

// The program's workspace in a visible window; each step runs after the frames
// of the one before have settled, with the window's X id to aim xdotool at.
struct CardSession {
    using Step = std::function<void(gui::Window&, std::string const& xid)>;

    static void run(std::vector<Step> steps)
    {
        auto p = gui::Platform::sdl();
        ASSERT_TRUE(p) << p.error();
        gui::App app(std::move(*p));
        size_t index = 0;
        std::string xid;
        std::function<void()> next;
        base::Instant at {}, give_up {};
        std::uint64_t frames = 0;
        gui::Window* window = nullptr;
        app.run([&](gui::App& app) {
            window = &open_workspace(app, true);
            at = base::clock().now() + 600ms;
            give_up = at + 10s;
            next = [&] {
                window->refresh_all();
                // A loaded display draws slowly: a step sees what a few frames drew
                // after the input of the step before; the first waits for the card.
                bool ready = window->frame_count() >= frames + 3 && (index > 0 || window->layout_snapshot().contains("terminal-card"));
                ready = ready || base::clock().now() > give_up;
                if (base::clock().now() < at || !ready) {
                    app.platform().post_at(base::clock().now() + 30ms, next);
                    return;
                }
                if (xid.empty()) {
                    auto found = xdo({ "search", "--sync", "--onlyvisible", "--pid", std::to_string(::getpid()) });
                    xid = found.substr(0, found.find('\n'));
                    xdo({ "windowfocus", "--sync", xid });
                }
                if (index == steps.size() || xid.empty()) {
                    EXPECT_FALSE(xid.empty()) << "the window was not found on the display";
                    app.quit();
                    return;
                }
                steps[index++](*window, xid);
                frames = window->frame_count();
                at = base::clock().now() + 300ms;
                give_up = at + 10s;
                app.platform().post_at(base::clock().now() + 30ms, next);
            };
            app.platform().post_at(base::clock().now() + 30ms, next);
        });
    }
};

Workspace const& workspace_of(gui::Window& window) { return gui::Entity<Workspace>(window.root_view().slot()).read(window.app()); }

gui::Bounds bounds(gui::Window& window, char const* id)
{
    auto b = window.layout_snapshot().bounds_of(id);
    EXPECT_TRUE(b) << id;
    return b.value_or(gui::Bounds {});
}

void click_at(std::string const& xid, gui::Point at, int clicks = 1)
{
    xdo({ "mousemove", "--window", xid, "--sync", num(at.x), num(at.y), "click", "--repeat", std::to_string(clicks), "--delay", "60", "1" });
}

// Press on a grip, move there in steps, release.
void drag(std::string const& xid, gui::Point from, gui::Point to)
{
    xdo({ "mousemove", "--window", xid, "--sync", num(from.x), num(from.y), "mousedown", "1" });
    for (int i = 1; i <= 5; ++i) {
        float t = float(i) / 5;
        xdo({ "mousemove", "--window", xid, "--sync", num(from.x + (to.x - from.x) * t), num(from.y + (to.y - from.y) * t) });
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
        [&](gui::Window& w, std::string const& xid) {
            EXPECT_TRUE(workspace_of(w).card_maximized());
            EXPECT_TRUE(state::load().card_maximized);
            auto card = bounds(w, "terminal-card");
            EXPECT_EQ(card, floor);
            EXPECT_FALSE(w.layout_snapshot().contains("card-left"));
            click_at(xid, bounds(w, "maximize-terminal").center());
        },
        // The left grip widens the card to the pointer.
        [&](gui::Window& w, std::string const& xid) {
            EXPECT_FALSE(workspace_of(w).card_maximized());
            auto grip = bounds(w, "card-left");
            drag(xid, grip.center(), { floor.origin.x + 300, grip.center().y });
        },
        [&](gui::Window& w, std::string const& xid) {
            auto card = bounds(w, "terminal-card");
            EXPECT_NEAR(card.origin.x, floor.origin.x + 300, 1.5f);
            EXPECT_NEAR(card.right(), floor.right() - 12, 0.5f);
            EXPECT_NEAR(state::load().card.w, (floor.size.width - 312) / (floor.size.width - 24), 0.005f);
            // The corner changes both sizes.
            auto corner = bounds(w, "card-corner");
            drag(xid, corner.center(), { floor.origin.x + 500, floor.origin.y + 412 });
        },
        [&](gui::Window& w, std::string const& xid) {
            auto card = bounds(w, "terminal-card");
            EXPECT_NEAR(card.origin.x, floor.origin.x + 500, 1.5f);
            EXPECT_NEAR(card.bottom(), floor.origin.y + 412, 1.5f);
            resized = state::load().card;
            EXPECT_EQ(resized, workspace_of(w).card());
            EXPECT_NEAR(resized.h, 400 / (floor.size.height - 24), 0.005f);
            EXPECT_FALSE(workspace_of(w).card_resized());
            click_at(xid, bounds(w, "fold-terminal").center());
        },
        // Folded from its header, the card is gone until the dashboard's toggle.
        [&](gui::Window& w, std::string const& xid) {
            EXPECT_FALSE(workspace_of(w).card_open());
            EXPECT_TRUE(state::load().card_folded);
            EXPECT_FALSE(w.layout_snapshot().contains("terminal-card"));
            click_at(xid, bounds(w, "toggle-terminal").center());
        },
        [&](gui::Window& w, std::string const& xid) {
            EXPECT_TRUE(w.layout_snapshot().contains("terminal-card"));
            click_at(xid, bounds(w, "close-terminal").center());
        },
        [&](gui::Window& w, std::string const& xid) {
            EXPECT_EQ(workspace_of(w).projects().at(0).read(w.app()).terminals().size(), 1u);
            auto header = bounds(w, "card-header");
            click_at(xid, { header.origin.x + 80, header.center().y }, 2);
        },
        [&](gui::Window& w, std::string const&) { EXPECT_TRUE(workspace_of(w).card_maximized()); },
    });

    // Started again: maximized as it was left, and the resting size the grips gave it.
    CardSession::run({
        [&](gui::Window& w, std::string const& xid) {
            EXPECT_TRUE(workspace_of(w).card_maximized());
            EXPECT_EQ(workspace_of(w).card(), resized);
            EXPECT_EQ(bounds(w, "terminal-card"), bounds(w, "floor"));
            click_at(xid, bounds(w, "maximize-terminal").center());
        },
        [&](gui::Window& w, std::string const&) {
            auto card = bounds(w, "terminal-card");
            EXPECT_NEAR(card.origin.x, floor.origin.x + 500, 1.5f);
            EXPECT_NEAR(card.bottom(), floor.origin.y + 412, 1.5f);
        },
    });
}

}
