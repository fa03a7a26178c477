// The account views in a real window under Xvfb: the login modal, the profile
// card with its chart, and the open user menu. Screenshots go to
// /tmp/tarvel-hub-*.png for a person to look at.

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/hub/hub.h"
#include "app/hub/modals.h"
#include "app/kit/theme.h"
#include "app/support/window_run.h"
#include "app/support/xdo.h"
#include "app/hub/chip_menu.h"
#include "gui/gui.h"

namespace {

using namespace std::chrono_literals;

enum class Scene : std::uint8_t { Login, Profile, Menu };

struct Stage {
    Scene scene { Scene::Login };
    gui::Entity<hub::Hub> hub;
    gui::Entity<hub::chip::Chip> chip;
    gui::FocusHandle focus;

    gui::AnyElement render(gui::Window& window, gui::Context<Stage>& cx)
    {
        auto root = gui::div().relative().size_full().bg(theme::pair(0x171614, 0xF6F1EA)).text_color(theme::pair(0xF8F5F1, 0x1A150F)).font_family(theme::ui_font().family).text_size(theme::ui_font_size());
        auto none = [](gui::Window&, gui::App&) {};
        switch (scene) {
        case Scene::Login:
            root.child(modal::login_overlay(hub, focus, 1, none, window, cx.app()));
            break;
        case Scene::Profile:
            root.child(modal::profile_overlay(std::nullopt, hub, "zsh", focus, 1, none, window, cx.app()));
            break;
        case Scene::Menu:
            root.child(gui::div().absolute().left(8).bottom(8).w(248).child(gui::AnyElement(chip)));
            break;
        }
        return root;
    }
};

account::UsageHistory sample_history()
{
    account::UsageHistory h;
    h.today = 20'801; // 2026-12-14
    h.longest_secs = 5'400;
    for (std::int64_t d = 0; d < 300; ++d) {
        if (d % 5 == 3)
            continue;
        account::Day day;
        day.input = static_cast<std::uint64_t>((d * 7919) % 400'000 + 1000);
        day.output = static_cast<std::uint64_t>((d * 104729) % 90'000);
        h.days[h.today - d] = day;
    }
    return h;
}

class HubWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QUORBS_HOME", "/tmp/hub-window-home", 1);
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    void TearDown() override { theme::theme_is_dark = 0; }

    gui::CapturedImage capture(Scene scene, bool dark, std::string const& name, std::function<void(hub::Hub&, gui::Context<hub::Hub>&)> prepare)
    {
        theme::theme_is_dark = dark ? 1 : 0;
        gui::Entity<hub::chip::Chip> chip;
        std::vector<window_run::Shot> shots;
        std::vector<window_run::Step> steps;
        if (scene == Scene::Menu)
            steps.push_back({ 2, {}, [&](gui::App& app, gui::Window& window) { chip.update(app, [&](hub::chip::Chip& c, gui::Context<hub::chip::Chip>& cx) { c.button_click(window, cx); }); } });
        steps.push_back(window_run::shoot(shots, "/tmp/tarvel-hub-" + name + ".png", scene == Scene::Menu ? 4 : 6));
        window_run::run(platform,
            [&](gui::App& app) -> gui::Window& {
                window_run::use_program_assets(app);
                return window_run::open<Stage>(app, { 1280, 1060 }, [&](gui::Context<Stage>& cx) {
                    Stage s;
                    s.scene = scene;
                    s.hub = cx.new_entity<hub::Hub>([] { return hub::Hub("/tmp/hub-window-home/account"); });
                    s.hub.update(cx, [&](hub::Hub& h, gui::Context<hub::Hub>& hcx) { prepare(h, hcx); });
                    s.chip = hub::chip::Chip::create(s.hub, cx.app());
                    chip = s.chip;
                    s.focus = cx.focus_handle();
                    return s;
                });
            },
            std::move(steps));
        return window_run::only_image(std::move(shots), snapshot);
    }

    std::unique_ptr<gui::Platform> platform;
    gui::LayoutSnapshot snapshot;
};

using window_run::box_has;
using window_run::rgb;

account::Profile ada()
{
    return { "u1", "Ada Lovelace", std::string("ada"), std::nullopt };
}

// Runs `steps` on the profile card of a signed-in account with the sample history, the
// pointer free to move over it; whether they ended within their time.
bool run_signed_in_profile(std::unique_ptr<gui::Platform>& platform, std::vector<window_run::Step> steps)
{
    window_run::Options options;
    options.refresh_all = false;
    options.limit = 10s;
    return window_run::run(platform,
        [&](gui::App& app) -> gui::Window& {
            window_run::use_program_assets(app);
            return window_run::open<Stage>(
                app, { 1280, 1060 },
                [&](gui::Context<Stage>& cx) {
                    Stage s;
                    s.scene = Scene::Profile;
                    s.hub = cx.new_entity<hub::Hub>([] { return hub::Hub("/tmp/hub-window-home/account"); });
                    s.hub.update(cx, [&](hub::Hub& h, gui::Context<hub::Hub>& hcx) {
                        h.apply_usage({}, sample_history(), hcx);
                        h.set_state(hub::AccountState::signed_in(ada()), hcx);
                    });
                    s.chip = hub::chip::Chip::create(s.hub, cx.app());
                    s.focus = cx.focus_handle();
                    return s;
                },
                true);
        },
        std::move(steps), options);
}

}

TEST_F(HubWindow, LoginModalShowsBothProvidersAndTheFooter)
{
    auto image = capture(Scene::Login, true, "login", [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_state(hub::AccountState::signed_out(), cx); });
    ASSERT_EQ(image.width, 1280);
    auto panel = snapshot.bounds_of("login");
    ASSERT_TRUE(panel);
    EXPECT_NEAR(panel->size.width, 380, 1);
    auto google = snapshot.bounds_of(gui::ElementId("login-provider", std::uint8_t(0)));
    auto x = snapshot.bounds_of(gui::ElementId("login-provider", std::uint8_t(1)));
    ASSERT_TRUE(google && x);
    EXPECT_LT(google->top(), x->top());
    EXPECT_TRUE(snapshot.bounds_of("login-terms") && snapshot.bounds_of("login-privacy"));
    // The panel is the token-2 surface over the darkened page.
    EXPECT_TRUE(box_has(image, { { panel->left() + 20, panel->top() + 20 }, { 10, 10 } }, rgb(0x1E1D1A), 3));
}

TEST_F(HubWindow, ProfileCardWithItsChart)
{
    auto image = capture(Scene::Profile, true, "profile", [](hub::Hub& h, gui::Context<hub::Hub>& cx) {
        // The usage first: applying it checks the session, which holds nobody here.
        h.apply_usage({}, sample_history(), cx);
        h.set_state(hub::AccountState::signed_in(ada()), cx);
    });
    ASSERT_EQ(image.width, 1280);
    auto chart = snapshot.bounds_of("activity-chart");
    ASSERT_TRUE(chart);
    EXPECT_NEAR(chart->size.height, 140, 1);
    // The heat map shows its strongest level and its empty cells.
    EXPECT_TRUE(box_has(image, *chart, rgb(0xF8BA3F), 6)) << "token 43 cells";
    EXPECT_TRUE(box_has(image, *chart, rgb(0x262420), 4)) << "token 39 cells";
    EXPECT_TRUE(snapshot.bounds_of("profile-handle"));
}

// A pointer swept over the heat map outlines the day under it and shows that
// day's tooltip, following the pointer, and both go when it leaves the chart.
// The views are not refreshed by the test: the hover alone must render the card again.
TEST_F(HubWindow, ChartHoverOutlinesTheDayAndItsTooltipFollowsThePointer)
{
    if (!xdo::available())
        GTEST_SKIP() << "xdotool is missing";
    theme::theme_is_dark = 1;
    std::string xid;
    gui::Bounds chart;
    // The cell of column `c`, row `r` as the heat map places it in a chart of this width.
    auto cell = [&](int c, int r) {
        float size = std::max(std::min((chart.size.width - 156) / 53, (140.0f - 18 - 18) / 7), 1.0f);
        float pitch = size + 3;
        float left = std::max((chart.size.width - 53 * pitch + 3) / 2, 0.0f);
        return gui::Bounds { { chart.left() + c * pitch + left, chart.top() + r * pitch }, { size, size } };
    };
    auto move = [&](gui::Point at) { xdo::run({ "mousemove", "--window", xid, "--sync", xdo::coord(at.x), xdo::coord(at.y) }); };
    // The tooltip stands over the cell, centred on it, and the cell wears the outline.
    auto shows = [&](gui::Window& w, gui::Bounds target) {
        auto tip = w.layout_snapshot().bounds_of("activity-tooltip");
        return tip && std::abs(tip->center().x - target.center().x) < 1 && tip->bottom() <= target.top();
    };
    auto outlined = [&](gui::Window& w, gui::Bounds target, std::string const& png) {
        auto shot = window_run::capture(w, png);
        return window_run::count_colour(shot.image, target, rgb(0xF8F5F1), 40);
    };
    // Columns 30 and 40 of the sample: days that have tokens, far from the edges.
    gui::Bounds first, second;
    std::vector<window_run::Step> steps;
    // The modal slides the last few pixels into place: the cells are measured once the chart is still.
    std::optional<std::pair<std::uint64_t, gui::Bounds>> seen;
    auto still = [&](gui::Window& w) {
        auto now = w.layout_snapshot().bounds_of("activity-chart");
        if (!now || (seen && seen->first == w.frame_count()))
            return false;
        bool same = seen && std::abs(now->top() - seen->second.top()) < 0.01f && std::abs(now->left() - seen->second.left()) < 0.01f;
        seen = { w.frame_count(), *now };
        return same;
    };
    steps.push_back({ 2, [&](gui::App&, gui::Window& w) { return still(w); },
        [&](gui::App&, gui::Window& w) {
            xid = xdo::own_window();
            ASSERT_FALSE(xid.empty());
            chart = *w.layout_snapshot().bounds_of("activity-chart");
            first = cell(30, 2);
            second = cell(40, 5);
            move(first.center());
        } });
    steps.push_back({ 0, [&](gui::App&, gui::Window& w) { return shows(w, first); },
        [&](gui::App&, gui::Window& w) {
            EXPECT_GT(outlined(w, first, "/tmp/tarvel-hub-hover-1.png"), 8) << "the hovered day has no outline";
            EXPECT_EQ(outlined(w, second, ""), 0);
            move(second.center());
        } });
    steps.push_back({ 0, [&](gui::App&, gui::Window& w) { return shows(w, second); },
        [&](gui::App&, gui::Window& w) {
            EXPECT_GT(outlined(w, second, "/tmp/tarvel-hub-hover-2.png"), 8) << "the outline did not follow the pointer";
            EXPECT_EQ(outlined(w, first, ""), 0) << "the first day keeps its outline";
            move({ chart.center().x, chart.top() - 40 });
        } });
    steps.push_back({ 0, [&](gui::App&, gui::Window& w) { return !w.layout_snapshot().contains("activity-tooltip"); },
        [&](gui::App&, gui::Window& w) { EXPECT_EQ(outlined(w, second, "/tmp/tarvel-hub-hover-3.png"), 0) << "the outline stays after the pointer left"; } });
    EXPECT_TRUE(run_signed_in_profile(platform, std::move(steps)));
}

// A resize under a pointer that stands over the heat map keeps the day it outlines and its
// tooltip: the rounds in which the new size's layout settles, never shown, do not count as
// the pointer leaving the chart.
TEST_F(HubWindow, AResizeUnderAStillPointerKeepsTheChartsHover)
{
    if (!xdo::available())
        GTEST_SKIP() << "xdotool is missing";
    theme::theme_is_dark = 1;
    std::string xid;
    gui::Bounds chart;
    std::vector<window_run::Step> steps;
    auto tip = [](gui::Window& w) { return w.layout_snapshot().contains("activity-tooltip"); };
    steps.push_back({ 2, [&](gui::App&, gui::Window& w) { return w.layout_snapshot().bounds_of("activity-chart").has_value(); },
        [&](gui::App&, gui::Window& w) {
            xid = xdo::own_window();
            ASSERT_FALSE(xid.empty());
            chart = *w.layout_snapshot().bounds_of("activity-chart");
            // Left of the middle, halfway down: still over the chart after the window grows and
            // the modal, centred, moves right and down (and ends its entrance's 8 px rise).
            gui::Point at { chart.left() + chart.size.width * 0.4f, chart.top() + 60 };
            xdo::run({ "mousemove", "--window", xid, "--sync", xdo::coord(at.x), xdo::coord(at.y) });
        } });
    steps.push_back({ 0, [&](gui::App&, gui::Window& w) { return tip(w); }, [&](gui::App&, gui::Window&) { xdo::run({ "windowsize", xid, "1360", "1080" }); } });
    steps.push_back({ 3, [&](gui::App&, gui::Window& w) { return w.viewport_size().width == 1360; },
        [&](gui::App&, gui::Window& w) {
            auto moved = w.layout_snapshot().bounds_of("activity-chart");
            ASSERT_TRUE(moved);
            EXPECT_NE(moved->left(), chart.left()) << "the chart did not move with the resize";
            EXPECT_TRUE(tip(w)) << "the resize dropped the chart's hover";
        } });
    EXPECT_TRUE(run_signed_in_profile(platform, std::move(steps)));
}

TEST_F(HubWindow, UserMenuOpensAboveTheButton)
{
    auto image = capture(Scene::Menu, false, "menu", [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_state(hub::AccountState::signed_in(ada()), cx); });
    ASSERT_EQ(image.width, 1280);
    auto button = snapshot.bounds_of("user-button");
    auto menu = snapshot.bounds_of("user-menu");
    ASSERT_TRUE(button && menu);
    EXPECT_NEAR(menu->size.width, 240, 1);
    EXPECT_LE(menu->bottom(), button->top());
    EXPECT_GE(menu->left(), 8);
    for (std::uint8_t i = 0; i < 6; ++i)
        EXPECT_TRUE(snapshot.bounds_of(gui::ElementId("user-menu", i))) << int(i);
    EXPECT_TRUE(box_has(image, { { menu->left() + 10, menu->bottom() - 12 }, { 4, 4 } }, rgb(0xFFFDFB), 3)) << "popover surface";
}
