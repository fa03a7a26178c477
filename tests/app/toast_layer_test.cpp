// The toast layer as a view: a headless app on a test clock.

#include <gtest/gtest.h>

#include "app/kit/toast.h"
#include "gui/gui.h"

namespace {

using namespace std::chrono_literals;
using toast::Kind;
using toast::Toast;

void dev_toasts(gui::App& app)
{
    toast::show(app, Toast::create(Kind::Success, "Claude Code detected").detail("Game View is watching this terminal now.").with_key("sample-success"));
    toast::show(app, Toast::create(Kind::Info, "Codex is installed").detail("Connect it in Settings → Game View.").with_key("sample-info"));
    toast::show(app, Toast::create(Kind::Error, "Hook install failed").detail("Permission denied: ~/.codex/config.toml").with_key("sample-error"));
}

struct Root {
    gui::Entity<toast::Layer> layer;
    gui::AnyElement render(gui::Window&, gui::Context<Root>&)
    {
        return gui::div().id("root").size_full().relative().child(layer);
    }
};

class ToastLayer : public ::testing::Test {
protected:
    gui::TestApp t;
    std::optional<gui::TestWindow> w;
    void SetUp() override
    {
        // Cards jump to their places; the springs themselves are covered by the model's tests.
        t.app().set_reduce_motion(true);
        w.emplace(t.open_window<Root>({ 800, 600 }, [](gui::Context<Root>& cx) {
            return Root { cx.new_entity<toast::Layer>([] { return toast::Layer(); }) };
        }));
    }
    gui::Entity<toast::Layer> layer() { return w->root<Root>().read(t).layer; }
    size_t listed() { return t.app().default_global<toast::ToastList>().toasts().size(); }
    void settle()
    {
        for (int i = 0; i < 100; ++i)
            t.advance_clock(16ms);
    }
};

TEST_F(ToastLayer, DevToastsStackInTheCornerAndReplaceByKey)
{
    dev_toasts(t.app());
    dev_toasts(t.app());
    EXPECT_EQ(listed(), 3u);
    t.run_until_idle();
    settle();
    auto const& snap = w->layout_snapshot();
    auto stack = snap.bounds_of("toasts");
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->right(), 800 - 20);
    EXPECT_EQ(stack->bottom(), 600 - 20);
    EXPECT_EQ(stack->size.width, 360);
    auto front = snap.bounds_of(gui::ElementId("toast", 6));
    ASSERT_TRUE(front);
    EXPECT_NEAR(front->bottom(), stack->bottom(), 0.5);
    EXPECT_NEAR(front->size.width, 360, 0.5);
    EXPECT_TRUE(snap.contains(gui::ElementId("toast-close", 6)));
    EXPECT_TRUE(snap.contains(gui::ElementId("toast", 4)));
}

TEST_F(ToastLayer, ExpiresOnItsOwnTimerAndPausesWhileHovered)
{
    toast::show(t.app(), Toast::create(Kind::Info, "Path copied"));
    t.run_until_idle();
    t.advance_clock(1s);
    // Hover the stack: the countdown stops.
    auto front = w->layout_snapshot().bounds_of(gui::ElementId("toast", 1));
    ASSERT_TRUE(front);
    w->simulate_mouse_move(front->center());
    t.run_until_idle();
    EXPECT_TRUE(layer().read(t).model().hovered());
    t.advance_clock(5s);
    EXPECT_EQ(listed(), 1u);
    // Leave: two seconds were left.
    w->simulate_mouse_move({ 10, 10 });
    t.run_until_idle();
    t.advance_clock(1900ms);
    EXPECT_EQ(listed(), 1u);
    t.advance_clock(200ms);
    EXPECT_EQ(listed(), 0u);
    settle();
    EXPECT_TRUE(layer().read(t).model().entries().empty());
}

TEST_F(ToastLayer, CloseButtonDismisses)
{
    toast::show(t.app(), Toast::create(Kind::Error, "Couldn't rename"));
    t.run_until_idle();
    settle();
    ASSERT_TRUE(w->simulate_click(gui::ElementId("toast-close", 1)));
    t.run_until_idle();
    EXPECT_EQ(listed(), 0u);
}

}
