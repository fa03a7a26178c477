// The workspace chrome in a real window under Xvfb: the welcome screen, a
// project with two terminals, the dashboard tabs and the switcher overlay.
// Screenshots go to /tmp/tarvel-chrome-*.png for a person to look at.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "app/shell/actions.h"
#include "app/chrome/chrome.h"
#include "app/kit/fonts.h"
#include "app/shell/keymap.h"
#include "app/shell/state.h"
#include "app/kit/theme.h"
#include "gui/raster.h"
#include "chrome_saved_state.h"
#include "gui/gui.h"
#include "state_env.h"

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
            app.set_asset_source(assets::source());
            app.set_reduce_motion(true);
            (void)theme::register_embedded_fonts();
            app.bind_keys(keymap::default_bindings());
            gui::OpenWindowOptions options;
            options.platform.size = { 1280, 800 };
            options.platform.visible = false;
            window = &app.open_window<Workspace>(options, [](gui::Window& w, gui::Context<Workspace>& cx) { return Workspace::create(w, cx); });
            chrome::install(*window);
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

}
