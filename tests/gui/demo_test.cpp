// The demo app headless: the same behaviours as in the window test, read from the scene and the layout.

#include <gtest/gtest.h>

#include "gui/demo/demo.h"

using namespace gui;
using namespace std::chrono_literals;

namespace {

bool scene_has_fill(Scene const& scene, Hsla color)
{
    for (auto const& p : scene.primitives())
        if (auto const* q = std::get_if<Quad>(&p); q && q->background.kind == Background::Kind::Solid && q->background.solid == color)
            return true;
    return false;
}

}

TEST(Demo, HeadlessRoundTrip)
{
    TestApp t;
    demo::Demo::bind(t.app());
    auto w = t.open_window<demo::Demo>({ 480, 360 }, [](Context<demo::Demo>& cx) { return demo::Demo(cx); });
    auto view = w.root<demo::Demo>();
    auto center = [&](ElementId const& id) { return w.layout_snapshot().bounds_of(id).value().center(); };

    EXPECT_FALSE(scene_has_fill(w.scene(), demo::kHover));
    w.simulate_mouse_move(center(ElementId("button", 1)));
    t.run_until_idle();
    EXPECT_TRUE(scene_has_fill(w.scene(), demo::kHover));

    w.simulate_click(center(ElementId("button", 1)));
    t.run_until_idle();
    EXPECT_EQ(view.read(t).log, (std::vector<std::string> { "capture root", "bubble button 1", "bubble root", "click 1" }));

    w.simulate_click(center("field"));
    w.simulate_keystrokes("h i secondary-t tab");
    t.run_until_idle();
    EXPECT_EQ(view.read(t).typed, "hi");
    EXPECT_EQ(view.read(t).items().size(), 41u);
    EXPECT_TRUE(view.read(t).list_focus().is_focused(w.window()));
    EXPECT_TRUE(w.layout_snapshot().contains(ElementId("item", 40)));

    w.simulate_scroll(center("items"), { 0, -10000 });
    t.run_until_idle();
    EXPECT_TRUE(w.layout_snapshot().contains(ElementId("item", 0)));

    w.simulate_keystrokes("secondary-m");
    t.run_until_idle();
    EXPECT_TRUE(view.read(t).menu_open);
    w.simulate_keystrokes("escape");
    t.run_until_idle();
    EXPECT_FALSE(view.read(t).menu_open);

    w.simulate_click(center("open-menu"));
    t.run_until_idle();
    ASSERT_TRUE(view.read(t).menu_open);
    w.simulate_click(center(ElementId("button", 0)));
    t.run_until_idle();
    EXPECT_FALSE(view.read(t).menu_open);
    EXPECT_EQ(view.read(t).clicks, 2);
}

TEST(Demo, FadeInRunsOnTheClockAndStops)
{
    TestApp t;
    auto w = t.open_window<demo::Demo>({ 480, 360 }, [](Context<demo::Demo>& cx) { return demo::Demo(cx); });
    auto pulse_alpha = [&]() {
        auto b = w.layout_snapshot().bounds_of("pulse").value();
        for (auto const& p : w.scene().primitives())
            if (auto const* q = std::get_if<Quad>(&p); q && q->bounds == b)
                return q->background.solid.a;
        return -1.f;
    };
    EXPECT_LT(pulse_alpha(), 0.01f);
    t.advance_clock(150ms);
    EXPECT_NEAR(pulse_alpha(), 0.5f, 0.01f);
    t.advance_clock(200ms);
    EXPECT_FLOAT_EQ(pulse_alpha(), 1.f);
    EXPECT_FALSE(w.platform_window().frame_requested());
}
