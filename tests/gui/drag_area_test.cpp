// Window drag areas: which presses move the window, and the double click that
// maximises or restores it.

#include <gtest/gtest.h>

#include "gui/gui.h"

using namespace gui;
using namespace std::chrono_literals;

namespace {

struct TitleBar {
    bool modal { false };
    int clicks { 0 };
    AnyElement render(Window&, Context<TitleBar>& cx)
    {
        auto page = div().size_full().relative();
        page.child(div()
                .id("title")
                .absolute()
                .top(0)
                .left(0)
                .w(200)
                .h(40)
                .window_drag_area()
                .child(div().h(20).child("TarvelCode")) // text: not a hitbox of its own
                .child(div().id("button").absolute().top(10).left(150).w(20).h(20).on_click(cx.listener([](TitleBar& t, ClickEvent const&, Window&, Context<TitleBar>&) { ++t.clicks; }))));
        if (modal)
            page.child(div().id("scrim").absolute().inset(0).occlude());
        return page;
    }
};

}

TEST(DragArea, OnlyTheTopmostAreaMovesTheWindow)
{
    TestApp app;
    auto w = app.open_window({ 400, 300 }, [](auto&) { return TitleBar(); });
    auto& win = w.window();
    EXPECT_EQ(win.area_at({ 20, 10 }), WindowArea::Drag);
    EXPECT_EQ(win.area_at({ 160, 20 }), WindowArea::Normal); // the button over it
    EXPECT_EQ(win.area_at({ 20, 60 }), WindowArea::Normal);
    w.root<TitleBar>().update(app, [](TitleBar& t, Context<TitleBar>& cx) {
        t.modal = true;
        cx.notify();
    });
    app.run_until_idle();
    EXPECT_EQ(win.area_at({ 20, 10 }), WindowArea::Normal);
}

TEST(DragArea, ADoubleClickTogglesMaximised)
{
    TestApp app;
    auto w = app.open_window({ 400, 300 }, [](auto&) { return TitleBar(); });
    auto& pw = w.platform_window();
    EXPECT_EQ(pw.simulate_area_press({ 20, 10 }), AreaPress::Move);
    app.advance_clock(200ms);
    EXPECT_EQ(pw.simulate_area_press({ 22, 11 }), AreaPress::ToggleMaximized);
    EXPECT_TRUE(pw.is_maximized());
    app.advance_clock(200ms);
    // A third press is a new first one.
    EXPECT_EQ(pw.simulate_area_press({ 22, 11 }), AreaPress::Move);
    app.advance_clock(100ms);
    EXPECT_EQ(pw.simulate_area_press({ 22, 11 }), AreaPress::ToggleMaximized);
    EXPECT_FALSE(pw.is_maximized());
    EXPECT_EQ(pw.moves_started(), 2);

    struct Case {
        char const* what;
        std::chrono::milliseconds gap;
        Point second;
        AreaPress then;
    };
    Case cases[] = {
        { "too slow", 600ms, { 20, 10 }, AreaPress::Move },
        { "too far", 100ms, { 40, 10 }, AreaPress::Move },
        { "off the area", 100ms, { 160, 20 }, AreaPress::Normal },
        { "quick and near", 100ms, { 24, 14 }, AreaPress::ToggleMaximized },
    };
    for (auto const& c : cases) {
        DragAreaPresses presses;
        auto t0 = base::Instant {} + 10s;
        ASSERT_EQ(presses.press(WindowArea::Drag, { 20, 10 }, t0), AreaPress::Move);
        auto area = c.second.x > 100 ? WindowArea::Normal : WindowArea::Drag;
        EXPECT_EQ(presses.press(area, c.second, t0 + c.gap), c.then) << c.what;
    }
    // A press elsewhere in between breaks the double click.
    DragAreaPresses presses;
    auto t0 = base::Instant {} + 10s;
    presses.press(WindowArea::Drag, { 20, 10 }, t0);
    presses.press(WindowArea::Normal, { 300, 10 }, t0 + 50ms);
    EXPECT_EQ(presses.press(WindowArea::Drag, { 20, 10 }, t0 + 100ms), AreaPress::Move);
}
