/*
 * Tests the user button's menu in a test window, and the pointer state of the activity chart
 * without one. The ChipMenu fixture opens a window on a ChipHost, which signs its hub in so that
 * the button is there to click. Clicks and keys go through the window, while menu rows are
 * triggered by calling row_click on the chip. The clock is moved by hand, because a click soon
 * after an outside close is ignored.
 */
#include <gtest/gtest.h>

#include "app/kit/toast.h"
#include "app/hub/chip_menu.h"
#include "gui/div.h"
#include "gui/test_app.h"

using namespace std::chrono_literals;
using hub::chip::Chip;
using hub::chip::Command;

namespace {

class ChipHost {
public:
    ChipHost(gui::App& app)
        : hub(app.new_entity<hub::Hub>([] { return hub::Hub("/nonexistent/account"); }))
        , chip(Chip::create(hub, app))
    {
        // The user button shows only while someone is signed in.
        hub.update(app, [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_signed_in(true, cx); });
    }
    gui::AnyElement render(gui::Window&, gui::Context<ChipHost>&)
    {
        return gui::div().size_full().flex().flex_row().justify_end().p(20).child(gui::AnyElement(chip));
    }
    // Must stay declared before chip: members are initialised in this order, and the chip is
    // created from the hub.
    gui::Entity<hub::Hub> hub;
    gui::Entity<Chip> chip;
};

struct ChipMenu : ::testing::Test {
    gui::TestApp app;
    gui::TestWindow w = app.open_window({ 600, 400 }, [](gui::App& a) { return ChipHost(a); });
    // Read afresh on each call, so a check made after a click sees the chip's current state.
    Chip const& chip() { return w.root<ChipHost>().read(app).chip.read(app); }
    void click_button()
    {
        ASSERT_TRUE(w.simulate_click("user-button"));
        app.run_until_idle();
    }
};

}

TEST_F(ChipMenu, TheButtonTogglesAndAClickRightAfterAnOutsideCloseIsIgnored)
{
    click_button();
    EXPECT_TRUE(chip().is_open());
    EXPECT_TRUE(chip().menu_focus().is_focused(w.window()));
    // With the menu open, the press on the button is outside the menu: it closes,
    // and its click falls inside 250 ms.
    click_button();
    EXPECT_FALSE(chip().is_open());
    // Steps past the 250 ms, so the next click counts as a new one and opens the menu.
    app.advance_clock(300ms);
    click_button();
    EXPECT_TRUE(chip().is_open());
}

TEST_F(ChipMenu, EscapeClosesAndIsConsumed)
{
    click_button();
    w.simulate_keystrokes("escape");
    app.run_until_idle();
    EXPECT_FALSE(chip().is_open());
    EXPECT_TRUE(chip().last_close());
}

TEST_F(ChipMenu, InviteTwiceShowsOneToastAndSignOutClosesTheMenu)
{
    auto chip_entity = w.root<ChipHost>().read(app).chip;
    for (int i = 0; i < 2; ++i) {
        // Called on the chip directly, with no menu opened first.
        chip_entity.update(app, [&](Chip& c, gui::Context<Chip>& cx) { c.row_click(Command::Invite, w.window(), cx); });
        app.run_until_idle();
    }
    EXPECT_EQ(app.app().default_global<toast::ToastList>().toasts().size(), 1u);
    EXPECT_EQ(app.platform().read_clipboard(), std::string(hub::chip::PRODUCT_ADDRESS));

    auto hub = w.root<ChipHost>().read(app).hub;
    hub.update(app, [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_signed_in(true, cx); });
    // Keeps the click below more than 250 ms away from the row clicks above, so that it is not
    // taken for the tail of a close.
    app.advance_clock(300ms);
    click_button();
    EXPECT_TRUE(chip().is_open());
    chip_entity.update(app, [&](Chip& c, gui::Context<Chip>& cx) { c.row_click(Command::SignOut, w.window(), cx); });
    app.run_until_idle();
    EXPECT_FALSE(chip().is_open());
    EXPECT_FALSE(hub.read(app).is_signed_in());
}

TEST(ActivityChart, PointerState)
{
    stats::activity::State s;
    // The result tells whether anything changed, so hovering the same bar again gives false.
    EXPECT_TRUE(s.hover(3));
    EXPECT_FALSE(s.hover(3));
    // The mode it already has keeps the hovered bar.
    EXPECT_FALSE(s.set_mode(stats::activity::Mode::Day));
    EXPECT_EQ(s.hovered, 3u);
    EXPECT_TRUE(s.set_mode(stats::activity::Mode::Week));
    // A real change of mode drops the hovered bar, which leaves nothing for leave to clear.
    EXPECT_FALSE(s.hovered);
    EXPECT_FALSE(s.leave());
    s.hover(1);
    EXPECT_TRUE(s.leave());
}
