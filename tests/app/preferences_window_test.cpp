// The preferences window in a real window under Xvfb, in both appearances, on
// the General, Sound and Quorbs pages. Screenshots go to
// /tmp/tarvel-prefs-<page>-<appearance>.png for a person to look at.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/preferences/preferences.h"
#include "app/shell/settings.h"
#include "app/kit/theme.h"
#include "gui/gui.h"

#include "app/support/window_run.h"
#include "hive/config.h"
#include "state_env.h"

namespace {

using namespace std::chrono_literals;
using preferences::Preferences;

// The root view of the test window. It fills the window with theme colour 0, which expect_frame
// later looks for through the scrim, and adds the preferences last so that they are drawn over the
// workspace text.
struct Backdrop {
    gui::Entity<Preferences> prefs;

    gui::AnyElement render(gui::Window&, gui::Context<Backdrop>&)
    {
        auto font = theme::ui_font();
        return gui::div()
            .relative()
            .size_full()
            .bg(theme::color(0))
            .font_family(font.family)
            .font_fallbacks(font.fallbacks)
            .font_weight(font.weight)
            .text_size(theme::ui_font_size())
            .text_color(theme::color(4))
            .child(gui::div().p(24).child("Workspace behind the window"))
            .child(gui::AnyElement(prefs));
    }
};

class PrefsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment has to be settled before settings::load() runs, and the loaded settings
        // published before a window is built from them.
        home.env().set("CLAUDE_CONFIG_DIR", std::nullopt);
        settings::publish(settings::load());
        auto p = gui::Platform::sdl();
        // Without a usable display the test is skipped, not failed. GoogleTest then leaves the
        // test body out, so no capture runs with an empty platform.
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    // capture() writes this global; putting it back keeps a dark run from colouring the next test.
    void TearDown() override { theme::theme_is_dark = 0; }

    // Runs the program once on the current platform, takes one screenshot and returns it. The
    // layout of that run is left in snapshot, so a caller must look at it before the next capture.
    // The default size is the one that expect_frame has its numbers for.
    gui::CapturedImage capture(bool dark, std::uint8_t page, std::string const& name, gui::Size size = { 1280, 860 })
    {
        theme::theme_is_dark = dark ? 1 : 0;
        std::vector<window_run::Shot> shots;
        window_run::run(platform,
            [&](gui::App& app) -> gui::Window& {
                window_run::use_program_assets(app);
                // The page is chosen and the focus set before the root view is handed over, so the
                // first frame already shows the wanted page.
                return window_run::open<Backdrop>(app, size, [&](gui::Window& window, gui::Context<Backdrop>& cx) {
                    auto prefs = Preferences::create(0.36f, std::nullopt, cx.app());
                    prefs.update(cx, [&](Preferences& p, gui::Context<Preferences>& pcx) { p.select_page(page, pcx); });
                    window.focus(prefs.read(cx).focus_handle());
                    return Backdrop { prefs };
                });
            },
            { window_run::shoot(shots, "/tmp/tarvel-prefs-" + name + ".png", 4) });
        return window_run::only_image(std::move(shots), snapshot);
    }

    std::array<int, 3> pixel(gui::CapturedImage const& image, gui::Point p)
    {
        auto px = image.pixel(int(p.x), int(p.y));
        return { int(px[0]), int(px[1]), int(px[2]) };
    }

    // Members are destroyed in reverse order, so the platform goes before the temporary home.
    test_env::TempHome home;
    std::unique_ptr<gui::Platform> platform;
    gui::LayoutSnapshot snapshot;
};

struct PreferencesShot {
    std::uint8_t page;
    char const* name;
};

// The scrim dims the workspace, the panel sits centred on it, and the navigation
// column wears the window background.
void expect_frame(gui::LayoutSnapshot const& snapshot, gui::CapturedImage const& image, bool dark)
{
    auto panel = snapshot.bounds_of("preferences");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(panel);
    // These numbers hold for a 1280 by 860 window: the width is fixed at 920, the height is 82
    // percent of 860, about 705, and the centre is at 1280 / 2 = 640.
    EXPECT_NEAR(panel->size.width, 920, 1);
    EXPECT_NEAR(panel->size.height, 860 * 0.82f, 1);
    EXPECT_NEAR(panel->origin.x + panel->size.width / 2, 640, 1);
    // The panel spans x from 180 to 1100, so a point at x = 4 shows only the dimmed workspace. Red
    // alone is compared. On a light page with red 250, the scrim gives 250 * 0.72 + 26 * 0.28,
    // about 187.
    auto corner = image.pixel(4, 840);
    auto page = theme::hsla_to_rgba(theme::color(0));
    // 0.55 of black over the dark page; 0.28 of (26,21,15) over the light one.
    int want = dark ? int(std::lround(page.r * 255 * 0.45)) : int(std::lround(page.r * 255 * 0.72 + 26 * 0.28));
    EXPECT_NEAR(int(corner[0]), want, 3);
    auto nav = snapshot.bounds_of(gui::ElementId("pref-nav", 3));
    ASSERT_TRUE(nav);
    // A point 6 pixels inside the panel's left edge and 40 below navigation entry 3. The column
    // lies above the scrim, so its red must equal the page colour with no dimming factor.
    auto inside = image.pixel(int(panel->origin.x + 6), int(nav->origin.y + nav->size.height + 40));
    EXPECT_NEAR(int(inside[0]), int(std::lround(page.r * 255)), 3);
}

TEST_F(PrefsWindow, PagesInDarkAppearance)
{
    for (auto [page, name] : { PreferencesShot { 0, "general" }, { 4, "sound" }, { 5, "quorbs" } }) {
        auto image = capture(true, page, std::string(name) + "-dark");
        // An empty image has no pixels to read, so the test stops here before expect_frame samples
        // it.
        ASSERT_GT(image.width, 0) << name;
        expect_frame(snapshot, image, true);
        if (page == 4) {
            EXPECT_TRUE(snapshot.contains(gui::ElementId("pref-sound-preview", 5)));
        }
        if (page == 5) {
            EXPECT_TRUE(snapshot.contains(gui::ElementId("pref-provider", 0)));
        }
        // Each capture gets a newly made platform; the one made in the last round serves the
        // editor capture after the loop.
        platform = std::move(gui::Platform::sdl().value());
    }
    // Tall enough for the editor of the active provider below the list.
    auto image = capture(true, 5, "quorbs-editor-dark", { 1280, 2000 });
    ASSERT_GT(image.width, 0);
    // The element id is "pref-edit-" followed by the field's debug form, quotes included, so a
    // change to that form breaks this lookup. expect_frame is left out because its numbers do not
    // fit a window 2000 high.
    EXPECT_TRUE(snapshot.contains("pref-edit-Key(\"deepseek\")"));
}

TEST_F(PrefsWindow, PagesInLightAppearance)
{
    // The same pages as in the dark test, for the colours and the frame only; the controls of
    // single pages are looked up there.
    for (auto [page, name] : { PreferencesShot { 0, "general" }, { 4, "sound" }, { 5, "quorbs" } }) {
        auto image = capture(false, page, std::string(name) + "-light");
        ASSERT_GT(image.width, 0) << name;
        expect_frame(snapshot, image, false);
        platform = std::move(gui::Platform::sdl().value());
    }
}

}
