// Lists, scroll containers, overlays, animations and text leaves in a headless window.

#include <gtest/gtest.h>

#include "gui/gui.h"

using namespace gui;
using namespace std::chrono_literals;

TEST(Lists, VisibleRangeTable)
{
    struct Case {
        size_t count;
        float h, top, view;
        ItemRange expected;
    };
    Case cases[] = {
        { 100, 20, 0, 100, { 0, 5 } },
        { 100, 20, 10, 100, { 0, 6 } },
        { 100, 20, 40, 100, { 2, 7 } },
        { 3, 20, 0, 100, { 0, 3 } },
        { 100, 20, 1990, 100, { 99, 100 } },
        { 0, 20, 0, 100, { 0, 0 } },
        { 10, 0, 0, 100, { 0, 0 } },
        { 10, 20, -5, 30, { 0, 2 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(visible_range(c.count, c.h, c.top, c.view), c.expected) << c.top;
}

namespace {

std::vector<std::string> drawn_rows(TestWindow& w, char const* prefix)
{
    std::vector<std::string> out;
    for (auto const& n : w.layout_snapshot().nodes())
        if (n.id.name == prefix && n.id.index)
            out.push_back(std::to_string(*n.id.index));
    return out;
}

struct Rows {
    UniformListScrollHandle handle;
    std::shared_ptr<ListState> list;
    bool variable { false };
    AnyElement render(Window&, Context<Rows>& cx)
    {
        auto root = div().size_full().flex().flex_col();
        if (variable) {
            root.child(gui::list(list).w(200).h(100));
        } else {
            root.child(uniform_list(cx.entity(), "rows", 1000, [](Rows&, ItemRange r, Window&, Context<Rows>&) {
                std::vector<AnyElement> items;
                for (size_t i = r.start; i < r.end; ++i)
                    items.push_back(div().id(ElementId("row", i)).h(20).child("row " + std::to_string(i)));
                return items;
            })
                           .track_scroll(handle)
                           .w(200)
                           .h(100));
        }
        return root;
    }
};

}

TEST(Lists, UniformListDrawsOnlyVisibleRowsAndScrolls)
{
    TestApp t;
    auto w = t.open_window<Rows>({ 300, 300 }, [](Context<Rows>&) { return Rows {}; });
    EXPECT_EQ(drawn_rows(w, "row"), (std::vector<std::string> { "0", "1", "2", "3", "4" }));
    w.simulate_scroll({ 50, 50 }, { 0, 45 });
    t.run_until_idle();
    EXPECT_EQ(drawn_rows(w, "row"), (std::vector<std::string> { "2", "3", "4", "5", "6", "7" }));
    EXPECT_EQ(w.layout_snapshot().bounds_of(ElementId("row", 3))->origin.y, 60 - 45);
    w.root<Rows>().update(t, [](Rows& r, Context<Rows>& cx) {
        r.handle.scroll_to_item(500);
        cx.notify();
    });
    t.run_until_idle();
    auto rows = drawn_rows(w, "row");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "500");
    // Scrolling past the end stops at the last row.
    w.simulate_scroll({ 50, 50 }, { 0, 1e6f });
    t.run_until_idle();
    EXPECT_EQ(drawn_rows(w, "row").back(), "999");
    EXPECT_EQ(w.layout_snapshot().bounds_of(ElementId("row", 999))->bottom(), 100);
}

TEST(Lists, VariableHeightListMeasuresSplicesAndScrolls)
{
    TestApp t;
    auto heights = std::make_shared<std::vector<float>>();
    for (int i = 0; i < 50; ++i)
        heights->push_back(10.f * static_cast<float>(i % 3 + 1));
    auto w = t.open_window<Rows>({ 300, 300 }, [heights](Context<Rows>&) {
        Rows r;
        r.variable = true;
        r.list = std::make_shared<ListState>(heights->size(), 0.f, [heights](size_t i, Window&, App&) -> AnyElement {
            return div().id(ElementId("item", i)).h((*heights)[i]);
        });
        return r;
    });
    auto list = w.root<Rows>().read(t).list;
    // 10 + 20 + 30 + 10 + 20 + 30 > 100: six rows are drawn.
    EXPECT_EQ(list->visible(), (ItemRange { 0, 6 }));
    EXPECT_EQ(list->item_height(2), 30.f);
    w.simulate_scroll({ 50, 50 }, { 0, 35 });
    t.run_until_idle();
    EXPECT_EQ(list->logical_scroll_top(), (ListOffset { 2, 5 }));
    // Above the top row's 5 px lie the measured 20 and 10.
    EXPECT_EQ(list->room(100, 0, 1000).above, 35);
    // Insert two rows before the top: the top row stays the same row.
    heights->insert(heights->begin(), { 50.f, 50.f });
    list->splice({ 0, 0 }, 2);
    w.window().refresh();
    t.run_until_idle();
    EXPECT_EQ(list->logical_scroll_top(), (ListOffset { 4, 5 }));
    EXPECT_EQ(w.layout_snapshot().bounds_of(ElementId("item", 4))->origin.y, -5);
    list->scroll_to_reveal_item(0);
    w.window().refresh();
    t.run_until_idle();
    EXPECT_EQ(list->visible().start, 0u);
}

// Rows of 10 px not measured yet, in a viewport of 100, each end counted up to 24.
TEST(Lists, RoomAtEachEndIsCountedUpToTheLimit)
{
    struct Case {
        size_t rows;
        ListOffset top;
        ListRoom room;
    };
    Case const cases[] = {
        { 0, { 0, 0 }, { 0, 0 } },
        { 5, { 0, 0 }, { 0, 0 } },
        { 12, { 0, 0 }, { 0, 20 } },
        { 100000, { 0, 0 }, { 0, 24 } },
        { 100000, { 1, 5 }, { 15, 24 } },
        { 100000, { 50000, 3 }, { 24, 24 } },
        { 100000, { 99989, 4 }, { 24, 6 } },
        { 100000, { 99990, 0 }, { 24, 0 } },
    };
    for (auto const& c : cases) {
        ListState list(c.rows, 0.f, [](size_t, Window&, App&) -> AnyElement { return div(); });
        list.scroll_to(c.top);
        auto room = list.room(100, 10, 24);
        EXPECT_EQ(room, c.room) << c.rows << " rows from " << c.top.item << "+" << c.top.offset << ": " << room.above << ", " << room.below;
    }
}

namespace {

struct Page {
    bool menu_open { true };
    int clicks_below { 0 };
    int menu_clicks { 0 };
    FocusHandle menu_focus;
    bool animate { false };
    AnyElement render(Window&, Context<Page>& cx)
    {
        auto root = div().id("page").size_full();
        root.child(div().id("scroller").w(100).h(50).overflow_y_scroll().child(div().id("tall").h(200)));
        root.child(div().id("below").absolute().top(100).left(0).w(200).h(100).on_click(cx.listener([](Page& p, ClickEvent const&, Window&, Context<Page>&) { p.clicks_below++; })));
        if (menu_open) {
            root.child(deferred(anchored().position({ 150, 120 }).child(div()
                                                                             .id("menu")
                                                                             .w(120)
                                                                             .h(60)
                                                                             .track_focus(menu_focus)
                                                                             .on_click(cx.listener([](Page& p, ClickEvent const&, Window&, Context<Page>&) { p.menu_clicks++; }))
                                                                             .on_key_down(cx.listener([](Page& p, KeyDownEvent const& e, Window&, Context<Page>& cx) {
                                                                                 if (e.keystroke.key != "escape")
                                                                                     return;
                                                                                 p.menu_open = false;
                                                                                 cx.notify();
                                                                                 cx.stop_propagation();
                                                                             }))
                                                                             .on_mouse_down_out(cx.listener([](Page& p, MouseDownEvent const&, Window&, Context<Page>& cx) {
                                                                                 p.menu_open = false;
                                                                                 cx.notify();
                                                                             })))));
        }
        if (animate)
            root.child(with_animation(div().id("fader").w(10).h(10), "fade", Animation { 200ms, {}, false }, [](Style& s, float t) { s.opacity = t; }));
        return root;
    }
};

}

TEST(Overlays, AnchoredMenuStaysInTheWindowTakesClicksAndClosesOnEscapeAndOutsideClick)
{
    TestApp t;
    auto w = t.open_window<Page>({ 240, 240 }, [](Context<Page>& cx) { return Page { true, 0, 0, cx.focus_handle() }; });
    auto page = w.root<Page>();
    auto menu = w.layout_snapshot().bounds_of("menu");
    ASSERT_TRUE(menu);
    // 150 + 120 would leave the window: the menu flips to end at the anchor.
    EXPECT_EQ(menu->origin, (Point { 30, 120 }));
    // The menu lies over "below": the click lands on the menu only.
    w.simulate_click(Point { 60, 150 });
    t.run_until_idle();
    EXPECT_EQ(page.read(t).menu_clicks, 1);
    EXPECT_EQ(page.read(t).clicks_below, 0);
    w.simulate_keystrokes("escape");
    t.run_until_idle();
    EXPECT_FALSE(page.read(t).menu_open);
    EXPECT_FALSE(w.layout_snapshot().contains("menu"));

    page.update(t, [](Page& p, Context<Page>& cx) {
        p.menu_open = true;
        cx.notify();
    });
    t.run_until_idle();
    w.simulate_click(Point { 5, 110 });
    t.run_until_idle();
    EXPECT_FALSE(page.read(t).menu_open);
    EXPECT_EQ(page.read(t).clicks_below, 1); // the press goes on to its target
}

TEST(Scrolling, ScrollContainerKeepsItsOffsetByIdAndClamps)
{
    TestApp t;
    auto w = t.open_window<Page>({ 240, 240 }, [](Context<Page>& cx) { return Page { false, 0, 0, cx.focus_handle() }; });
    w.simulate_scroll({ 50, 25 }, { 0, 30 });
    t.run_until_idle();
    EXPECT_EQ(w.layout_snapshot().bounds_of("tall")->origin.y, -30);
    w.simulate_scroll({ 50, 25 }, { 0, 500 });
    t.run_until_idle();
    EXPECT_EQ(w.layout_snapshot().bounds_of("tall")->origin.y, -150);
    // Re-rendering keeps the offset: it lives under the container's id.
    w.root<Page>().update(t, [](Page&, Context<Page>& cx) { cx.notify(); });
    t.run_until_idle();
    EXPECT_EQ(w.layout_snapshot().bounds_of("tall")->origin.y, -150);
}

TEST(Animation, RunsOnTheClockAndStops)
{
    TestApp t;
    auto w = t.open_window<Page>({ 240, 240 }, [](Context<Page>& cx) { return Page { false, 0, 0, cx.focus_handle(), true }; });
    EXPECT_TRUE(w.platform_window().frame_requested());
    t.advance_clock(100ms);
    EXPECT_TRUE(w.platform_window().frame_requested());
    t.advance_clock(150ms);
    t.run_until_idle();
    EXPECT_FALSE(w.platform_window().frame_requested());
    auto frames = w.window().frame_count();
    t.run_until_idle();
    EXPECT_EQ(w.window().frame_count(), frames);
}

namespace {

struct Label {
    std::string text;
    bool truncate { false };
    AnyElement render(Window&, Context<Label>&)
    {
        auto box = div().id("box").w(60).text_size(10).line_height_px(12);
        if (truncate)
            box.truncate();
        box.child(text);
        return div().size_full().child(std::move(box));
    }
};

}

TEST(TextLeaves, WrapTruncateAndShapeNothingOnAnUnchangedFrame)
{
    TestApp t;
    auto w = t.open_window<Label>({ 300, 100 }, [](Context<Label>&) { return Label { "aaa bbb ccc" }; });
    // 6 px per character: "aaa bbb " is 48 px, "ccc" goes to a second line.
    EXPECT_EQ(w.layout_snapshot().bounds_of("box")->size, (Size { 60, 24 }));
    auto shaped = t.fixed_text()->shaped_lines();
    w.window().refresh();
    t.run_until_idle();
    w.root<Label>().update(t, [](Label&, Context<Label>& cx) { cx.notify(); });
    t.run_until_idle();
    EXPECT_EQ(t.fixed_text()->shaped_lines(), shaped);

    w.root<Label>().update(t, [](Label& l, Context<Label>& cx) {
        l.truncate = true;
        cx.notify();
    });
    t.run_until_idle();
    EXPECT_EQ(w.layout_snapshot().bounds_of("box")->size, (Size { 60, 12 }));
}

TEST(TextLeaves, AWordWiderThanItsLineIsEllipsizedNeverBroken)
{
    TestApp t;
    auto w = t.open_window<Label>({ 300, 100 }, [](Context<Label>&) { return Label { "aa bbbbbbbbbbbbbbbb" }; });
    w.window().keep_drawn(true);
    w.window().refresh();
    t.run_until_idle();
    auto const& lines = w.window().drawn_texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "aa");
    // The long word keeps a line of its own, cut to the box with an ellipsis.
    EXPECT_EQ(lines[1].text.substr(0, 3), "bbb");
    EXPECT_EQ(lines[1].text.substr(lines[1].text.size() - 3), "\u2026");
    EXPECT_LE(lines[1].box.size.width, 60);
    EXPECT_EQ(w.layout_snapshot().bounds_of("box")->size, (Size { 60, 24 }));
}

namespace {

struct StyledLine {
    AnyElement render(Window&, Context<StyledLine>&)
    {
        TextStyleRefinement mark;
        mark.background = rgb(0xffe8c2);
        TextStyleRefinement under;
        under.underline = Underline { rgb(0x2060d0), 1, false };
        return div().size_full().text_size(10).line_height_px(12).child(div().id("line").child(styled_text("plain marked under", { { 6, 12, mark }, { 13, 18, under } })));
    }
};

std::vector<Bounds> quads_of(Scene const& scene, Hsla color)
{
    std::vector<Bounds> out;
    for (auto const& p : scene.primitives())
        if (auto const* q = std::get_if<Quad>(&p); q && q->background.solid == color)
            out.push_back(q->bounds);
    return out;
}

}

TEST(TextLeaves, HighlightedRunsPaintTheirBackgroundsAndUnderlinesUnderTheirBytes)
{
    TestApp t;
    auto w = t.open_window<StyledLine>({ 300, 100 }, [](Context<StyledLine>&) { return StyledLine {}; });
    auto marks = quads_of(w.scene(), rgb(0xffe8c2));
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0], (Bounds { { 36, 0 }, { 36, 12 } })); // bytes 6..12 at 6 px each, the whole line box high
    auto lines = quads_of(w.scene(), rgb(0x2060d0));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].origin.x, 78);
    EXPECT_EQ(lines[0].size.width, 30);
}

namespace {

struct TurnedIcon {
    std::shared_ptr<RasterImage const> raster;
    AnyElement render(Window&, Context<TurnedIcon>&)
    {
        auto r = raster;
        return div().size_full().child(canvas([](Bounds, Window&) {},
            [r](Bounds bounds, Window& window) {
                Bounds box { bounds.origin + Point { 20, 20 }, { 40, 20 } };
                window.with_opacity(0.5f, [&] { window.paint_svg(box, r, black(), Transform::rotate(0.5f).about(box.center())); });
                window.paint_svg(box, r, black());
            })
                                           .size_full());
    }
};

}

TEST(Elements, PaintedIconsKeepTheirTransformAndTheWindowsOpacity)
{
    TestApp t;
    auto raster = std::make_shared<RasterImage>();
    raster->id = RasterImage::next_id();
    raster->width = 4;
    raster->height = 2;
    raster->pixels.assign(8, 255);
    auto w = t.open_window({ 200, 100 }, [&](App&) { return TurnedIcon { raster }; });
    std::vector<MonochromeSprite> sprites;
    for (auto const& p : w.scene().primitives()) {
        if (auto const* s = std::get_if<MonochromeSprite>(&p))
            sprites.push_back(*s);
    }
    ASSERT_EQ(sprites.size(), 2u);
    // Turned about the box centre (40, 30): the centre stays, a corner moves.
    auto const& turned = sprites[0].transform;
    auto centre = turned.apply({ 40, 30 });
    EXPECT_NEAR(centre.x, 40, 1e-4);
    EXPECT_NEAR(centre.y, 30, 1e-4);
    auto corner = turned.apply({ 60, 30 });
    EXPECT_NEAR(corner.x, 40 + 20 * std::cos(0.5f), 1e-4);
    EXPECT_NEAR(corner.y, 30 + 20 * std::sin(0.5f), 1e-4);
    EXPECT_NEAR(sprites[0].color.a, 0.5f, 1e-6);
    EXPECT_TRUE(sprites[1].transform.is_identity());
    EXPECT_EQ(sprites[1].bounds, sprites[0].bounds);
}
