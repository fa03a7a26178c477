// Tooltips: the delay, one at a time, placement inside the window, and what hides them.

#include <gtest/gtest.h>

#include "gui/gui.h"

using namespace gui;
using namespace std::chrono_literals;

namespace {

// Moves a simulated pointer over three buttons and a scrolling list and checks which tooltip is
// up, and where. Buttons gives its elements tooltips through bubble(), whose builder makes a
// Bubble entity, and shown() reads that entity's text back from the window's tooltip layer. Time
// comes from the test app's clock, so a test first moves the pointer, then advances the clock by
// about TOOLTIP_DELAY, and then asks shown(). The last test also calls tooltip_origin() directly
// with sizes that are awkward to get from real text.
struct Bubble {
    std::string text;
    AnyElement render(Window&, Context<Bubble>&) { return div().id("bubble").px(8).py(4).child(text); }
};

// The builder keeps its own copy of the text, so it can be run after this call and after the
// render that made it.
TooltipBuilder bubble(std::string text)
{
    return [text](Window&, App& app) { return tooltip_view(app.new_entity<Bubble>([&] { return Bubble { text }; })); };
}

// Two buttons side by side, one near the bottom-right corner, and a scrolling list.
struct Buttons {
    int clicks { 0 };
    AnyElement render(Window&, Context<Buttons>& cx)
    {
        // Ten rows of 20 make 200 of content in a box 50 high, so there is something to scroll
        // under the point (50, 120).
        auto list = div().id("list").absolute().top(100).left(0).w(100).h(50).overflow_y_scroll().tooltip(bubble("list"));
        for (int i = 0; i < 10; ++i)
            list.child(div().h(20));
        return div()
            .size_full()
            .relative()
            .child(div().id("a").absolute().top(10).left(10).w(40).h(20).tooltip(bubble(clicks ? "a clicked" : "a")).on_click(cx.listener([](Buttons& b, ClickEvent const&, Window&, Context<Buttons>& cx) {
                ++b.clicks;
                cx.notify();
            })))
            .child(div().id("b").absolute().top(10).left(60).w(40).h(20).tooltip(bubble("b")))
            .child(div().id("corner").absolute().bottom(0).right(0).w(20).h(20).tooltip(bubble("a long text in the corner")))
            .child(std::move(list));
    }
};

std::string shown(TestApp& app, TestWindow& w)
{
    auto const& layer = w.window().tooltips();
    // An empty string stands for no tooltip: the layer must report one and the layout must hold
    // its element.
    if (!layer.is_shown() || !w.layout_snapshot().contains("tooltip"))
        return "";
    // Reading the view as a Bubble holds only for tooltips made by bubble(), as those of Buttons
    // are.
    return Entity<Bubble>(layer.view().slot()).read(app).text;
}

}

TEST(Tooltip, AppearsAfterTheDelayAndFollowsTheHoveredElement)
{
    TestApp app;
    auto w = app.open_window({ 400, 300 }, [](auto&) { return Buttons(); });
    w.simulate_mouse_move({ 20, 20 });
    app.run_until_idle();
    app.advance_clock(TOOLTIP_DELAY - 10ms);
    EXPECT_EQ(shown(app, w), "");
    app.advance_clock(20ms);
    EXPECT_EQ(shown(app, w), "a");
    auto tip = *w.layout_snapshot().bounds_of("tooltip");
    EXPECT_EQ(tip.origin, (Point { 20, 20 + TOOLTIP_POINTER_GAP }));

    // Moving within the element keeps it; moving to another starts that one's delay, one at a time.
    w.simulate_mouse_move({ 25, 22 });
    app.run_until_idle();
    EXPECT_EQ(shown(app, w), "a");
    // This point lies in "b", which spans 60 to 100 across, so the tooltip of "a" goes at once
    // while the one of "b" waits its full delay.
    w.simulate_mouse_move({ 70, 20 });
    app.run_until_idle();
    EXPECT_EQ(shown(app, w), "");
    EXPECT_FALSE(w.layout_snapshot().contains("tooltip"));
    app.advance_clock(TOOLTIP_DELAY);
    EXPECT_EQ(shown(app, w), "b");

    // Leaving for empty space, or the window, drops it.
    w.simulate_mouse_move({ 200, 20 });
    app.run_until_idle();
    EXPECT_EQ(shown(app, w), "");
    app.advance_clock(TOOLTIP_DELAY * 2);
    EXPECT_EQ(shown(app, w), "");
    w.simulate_mouse_move({ 70, 20 });
    app.advance_clock(TOOLTIP_DELAY);
    EXPECT_EQ(shown(app, w), "b");
    w.simulate_input(MouseExitedEvent {});
    app.run_until_idle();
    EXPECT_EQ(shown(app, w), "");
}

TEST(Tooltip, PressAndScrollHideItUntilThePointerMoves)
{
    TestApp app;
    auto w = app.open_window({ 400, 300 }, [](auto&) { return Buttons(); });
    w.simulate_mouse_move({ 20, 20 });
    app.advance_clock(TOOLTIP_DELAY);
    ASSERT_EQ(shown(app, w), "a");
    w.simulate_click(Point { 20, 20 });
    app.run_until_idle();
    EXPECT_EQ(w.root<Buttons>().read(app).clicks, 1);
    // The pointer has not moved since the press, so even twice the delay must not bring the
    // tooltip back.
    app.advance_clock(TOOLTIP_DELAY * 2);
    EXPECT_EQ(shown(app, w), "");
    // The next rest shows the element's text as it is now.
    w.simulate_mouse_move({ 21, 20 });
    app.advance_clock(TOOLTIP_DELAY);
    EXPECT_EQ(shown(app, w), "a clicked");

    w.simulate_mouse_move({ 50, 120 });
    app.advance_clock(TOOLTIP_DELAY);
    ASSERT_EQ(shown(app, w), "list");
    w.simulate_scroll({ 50, 120 }, { 0, -20 });
    app.advance_clock(TOOLTIP_DELAY * 2);
    EXPECT_EQ(shown(app, w), "");
}

TEST(Tooltip, StaysInsideTheWindow)
{
    TestApp app;
    auto w = app.open_window({ 400, 300 }, [](auto&) { return Buttons(); });
    w.simulate_mouse_move({ 395, 295 });
    app.advance_clock(TOOLTIP_DELAY);
    ASSERT_EQ(shown(app, w), "a long text in the corner");
    auto tip = *w.layout_snapshot().bounds_of("tooltip");
    // A width over 100 means the bubble would run past the right edge if it began at the pointer's
    // 395, so the next check has something to prove.
    EXPECT_GT(tip.size.width, 100);
    EXPECT_LE(tip.right(), 400 - TOOLTIP_EDGE_MARGIN);
    EXPECT_LE(tip.bottom(), 300 - TOOLTIP_EDGE_MARGIN);
    // Above the pointer, since there is no room below it.
    EXPECT_LT(tip.bottom(), 295);

    struct Case {
        Point pointer;
        Size size;
        Point origin;
    };
    Bounds win { {}, { 400, 300 } };
    // At x 390 a width of 50 would end at 440, so the left edge moves to 400 - 8 - 50 = 342. At y
    // 290 there is no room below, so the top becomes 290 - 20 - 8 = 262.
    Case cases[] = {
        { { 100, 100 }, { 50, 20 }, { 100, 120 } },
        { { 390, 100 }, { 50, 20 }, { 342, 120 } },
        { { 100, 290 }, { 50, 20 }, { 100, 262 } },
        { { 5, 5 }, { 500, 20 }, { 8, 25 } }, // wider than the window: from its left edge
    };
    for (auto const& c : cases)
        EXPECT_EQ(tooltip_origin(c.pointer, c.size, win), c.origin) << c.pointer.x << "," << c.pointer.y;
}
