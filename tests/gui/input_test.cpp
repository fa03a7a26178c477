// Keystrokes, key contexts, action dispatch, mouse phases, focus and text input.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "gui/gui.h"
#include "gui/no_action.h"

using namespace gui;

GUI_ACTIONS(input_test, Copy, Scroll, Quit)
GUI_ACTION(other_test, Copy)

TEST(Keystrokes, ParseTable)
{
    struct Case {
        char const* text;
        bool ok;
        char const* key;
        bool ctrl, alt, shift, super;
    };
    Case cases[] = {
        { "secondary-shift-]", true, "]", true, false, true, false },
        { "alt-tab", true, "tab", false, true, false, false },
        { "ctrl-`", true, "`", true, false, false, false },
        { "secondary-,", true, ",", true, false, false, false },
        { "ctrl--", true, "-", true, false, false, false },
        { "-", true, "-", false, false, false, false },
        { "F3", true, "f3", false, false, false, false },
        { "super-alt-shift-ctrl-x", true, "x", true, true, true, true },
        { "hyper-x", false, "", false, false, false, false },
        { "ctrl-", false, "", false, false, false, false },
        { "", false, "", false, false, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto k = Keystroke::parse(c.text);
        ASSERT_EQ(k.is_ok(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(k->key, c.key);
        EXPECT_EQ(k->modifiers.control, c.ctrl);
        EXPECT_EQ(k->modifiers.alt, c.alt);
        EXPECT_EQ(k->modifiers.shift, c.shift);
        EXPECT_EQ(k->modifiers.platform, c.super);
    }
    auto seq = Keystroke::parse_sequence("g  shift-g");
    ASSERT_TRUE(seq.is_ok());
    EXPECT_EQ(seq->size(), 2u);
}

TEST(Keymap, ContextMatchingTable)
{
    Keymap km;
    km.add({ KeyBinding("ctrl-shift-c", input_test::Copy {}, "Terminal"), KeyBinding("ctrl-shift-c", other_test::Copy {}, "Reader"),
        KeyBinding("escape", input_test::Quit {}, nullptr), KeyBinding("escape", input_test::Scroll {}, "Switcher"),
        KeyBinding("g g", input_test::Scroll {}, "Editor && !Terminal") });
    auto ctx = [](std::vector<char const*> names) {
        std::vector<KeyContext> out;
        for (auto n : names)
            out.push_back(KeyContext::parse(n).value());
        return out;
    };
    auto first = [&](char const* keys, std::vector<KeyContext> contexts) -> std::string {
        auto m = km.match(Keystroke::parse_sequence(keys).value(), contexts);
        if (m.bindings.empty())
            return m.pending ? "pending" : "none";
        return std::string(m.bindings.front()->action().name());
    };
    EXPECT_EQ(first("ctrl-shift-c", ctx({ "Workspace", "Terminal" })), "input_test::Copy");
    EXPECT_EQ(first("ctrl-shift-c", ctx({ "Workspace", "Reader" })), "other_test::Copy");
    EXPECT_EQ(first("ctrl-shift-c", ctx({ "Workspace" })), "none");
    // The deepest context wins over a binding without context.
    EXPECT_EQ(first("escape", ctx({ "Workspace", "Switcher" })), "input_test::Scroll");
    EXPECT_EQ(first("escape", ctx({ "Switcher", "Terminal" })), "input_test::Scroll");
    EXPECT_EQ(first("escape", ctx({ "Workspace" })), "input_test::Quit");
    EXPECT_EQ(first("g", ctx({ "Editor" })), "pending");
    EXPECT_EQ(first("g g", ctx({ "Editor" })), "input_test::Scroll");
    EXPECT_EQ(first("g g", ctx({ "Editor mode=full" })), "input_test::Scroll");
    EXPECT_EQ(first("g g", ctx({ "Editor Terminal" })), "none");
    EXPECT_FALSE(KeyContextPredicate::parse("Terminal &&").is_ok());
    EXPECT_FALSE(KeyContext::parse("Bad$Name").is_ok());

    // A NoAction hides what it outranks, and only that: a deeper binding still applies.
    km.add({ KeyBinding("ctrl-w", input_test::Quit {}, nullptr), KeyBinding("ctrl-w", NoAction {}, "Terminal"),
        KeyBinding("ctrl-w", input_test::Copy {}, "Find") });
    EXPECT_EQ(first("ctrl-w", ctx({ "Workspace" })), "input_test::Quit");
    EXPECT_EQ(first("ctrl-w", ctx({ "Workspace", "Terminal" })), "none");
    EXPECT_EQ(first("ctrl-w", ctx({ "Terminal", "Find" })), "input_test::Copy");
    EXPECT_EQ(km.match(Keystroke::parse_sequence("ctrl-w").value(), ctx({ "Terminal", "Find" })).bindings.size(), 1u);
}

TEST(Actions, RegisteredByNameEqualByTypeAndCloneable)
{
    auto const& reg = ActionRegistry::get();
    auto a = reg.build("input_test::Copy", nlohmann::json::object({ { "x", 1 } }));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name(), "input_test::Copy");
    EXPECT_TRUE(*a == input_test::Copy {});
    EXPECT_FALSE(*a == other_test::Copy {});
    EXPECT_TRUE(*a->clone() == *a);
    EXPECT_TRUE(reg.build("other_test::Copy", 5));
    EXPECT_FALSE(reg.build("input_test::Nothing"));
}

namespace {

struct Pane {
    FocusHandle focus;
    FocusHandle inner;
    std::vector<std::string> log;
    bool decline_scroll { false };
    Subscription in, out;

    AnyElement render(Window&, Context<Pane>& cx)
    {
        return div()
            .id("pane")
            .size_full()
            .key_context("Terminal")
            .track_focus(focus)
            .on_action<input_test::Copy>(cx.listener([](Pane& p, input_test::Copy const&, Window&, Context<Pane>&) { p.log.push_back("copy"); }))
            .on_action<input_test::Scroll>(cx.listener([](Pane& p, input_test::Scroll const&, Window&, Context<Pane>& cx) {
                p.log.push_back("scroll");
                if (p.decline_scroll)
                    cx.propagate();
            }))
            .on_key_down(cx.listener([](Pane& p, KeyDownEvent const& e, Window&, Context<Pane>&) { p.log.push_back("key " + e.keystroke.to_string()); }))
            .capture_any_mouse_down(cx.listener([](Pane& p, MouseDownEvent const&, Window&, Context<Pane>&) { p.log.push_back("capture outer"); }))
            .on_any_mouse_down(cx.listener([](Pane& p, MouseDownEvent const&, Window&, Context<Pane>&) { p.log.push_back("bubble outer"); }))
            .child(div()
                    .id("inner")
                    .w(50)
                    .h(50)
                    .track_focus(inner)
                    .capture_any_mouse_down(cx.listener([](Pane& p, MouseDownEvent const&, Window&, Context<Pane>&) { p.log.push_back("capture inner"); }))
                    .on_any_mouse_down(cx.listener([](Pane& p, MouseDownEvent const& e, Window&, Context<Pane>& cx) {
                        p.log.push_back("bubble inner");
                        if (e.button == MouseButton::Right)
                            cx.stop_propagation();
                    })))
            .child(div().id("menu").w(20).h(20).on_mouse_down_out(cx.listener([](Pane& p, MouseDownEvent const&, Window&, Context<Pane>&) { p.log.push_back("outside"); })));
    }
};

TestWindow open_pane(TestApp& t)
{
    auto w = t.open_window<Pane>({ 300, 200 }, [](Window& window, Context<Pane>& cx) {
        Pane p;
        p.focus = cx.focus_handle();
        p.inner = cx.focus_handle();
        p.in = cx.on_focus_in(p.focus, window, [](Pane& p, Window&, Context<Pane>&) { p.log.push_back("focus in"); });
        p.out = cx.on_focus_out(p.focus, window, [](Pane& p, Window&, Context<Pane>&) { p.log.push_back("focus out"); });
        return p;
    });
    return w;
}

}

TEST(Dispatch, BoundKeysRunActionsBeforeKeyListenersAndDeclinedOnesPropagate)
{
    TestApp t;
    t.app().bind_keys({ KeyBinding("ctrl-shift-c", input_test::Copy {}, "Terminal"), KeyBinding("shift-up", input_test::Scroll {}, "Terminal"),
        KeyBinding("ctrl-q", input_test::Quit {}, nullptr) });
    int quits = 0;
    t.app().on_action<input_test::Quit>([&](input_test::Quit const&, App&) { ++quits; });
    auto w = open_pane(t);
    auto pane = w.root<Pane>();
    // Not focused: no context applies, the global binding still does, and unbound keys reach the root.
    w.simulate_keystrokes("ctrl-shift-c ctrl-q");
    t.run_until_idle();
    EXPECT_EQ(pane.read(t).log, (std::vector<std::string> { "key ctrl-shift-c" }));
    EXPECT_EQ(quits, 1);
    pane.update(t, [](Pane& p, Context<Pane>&) { p.log.clear(); });

    pane.update(t, [&](Pane& p, Context<Pane>&) { p.focus.focus(w.window()); });
    t.run_until_idle();
    w.simulate_keystrokes("ctrl-shift-c shift-up x");
    t.run_until_idle();
    EXPECT_EQ(pane.read(t).log, (std::vector<std::string> { "focus in", "copy", "scroll", "key x" }));

    pane.update(t, [](Pane& p, Context<Pane>&) {
        p.log.clear();
        p.decline_scroll = true;
    });
    w.simulate_keystrokes("shift-up");
    t.run_until_idle();
    EXPECT_EQ(pane.read(t).log, (std::vector<std::string> { "scroll", "key shift-up" }));
    EXPECT_TRUE(w.dispatch(input_test::Copy {}));
    EXPECT_FALSE(w.dispatch(other_test::Copy {}));
}

TEST(Dispatch, KeySequencesWaitForTheirNextKeyForASecond)
{
    TestApp t;
    int quits = 0;
    t.app().bind_keys({ KeyBinding("g q", input_test::Quit {}, nullptr) });
    t.app().on_action<input_test::Quit>([&](input_test::Quit const&, App&) { ++quits; });
    auto w = open_pane(t);
    w.simulate_keystrokes("g q");
    EXPECT_EQ(quits, 1);
    w.simulate_keystrokes("g");
    t.advance_clock(std::chrono::milliseconds(1500));
    w.simulate_keystrokes("q");
    EXPECT_EQ(quits, 1);
}

TEST(Dispatch, MouseCaptureRunsRootFirstBubbleLeafFirstAndStopEndsIt)
{
    TestApp t;
    auto w = open_pane(t);
    auto pane = w.root<Pane>();
    w.simulate_click(Point { 10, 10 });
    t.run_until_idle();
    EXPECT_EQ(pane.read(t).log, (std::vector<std::string> { "capture outer", "capture inner", "outside", "bubble inner", "bubble outer", "focus in" }));
    // The deepest focusable element under the press keeps the focus.
    EXPECT_TRUE(pane.read(t).inner.is_focused(w.window()));
    pane.update(t, [](Pane& p, Context<Pane>&) { p.log.clear(); });
    w.simulate_click(Point { 10, 10 }, MouseButton::Right);
    EXPECT_EQ(pane.read(t).log, (std::vector<std::string> { "capture outer", "capture inner", "outside", "bubble inner" }));
    // Inside the menu: no outside call.
    pane.update(t, [](Pane& p, Context<Pane>&) { p.log.clear(); });
    auto menu = w.layout_snapshot().bounds_of("menu");
    ASSERT_TRUE(menu);
    w.simulate_click(menu->center());
    EXPECT_EQ(pane.read(t).log, (std::vector<std::string> { "capture outer", "bubble outer" }));
}

namespace {

// A row pushed down by a spacer whose height the test changes while the pointer stands still.
struct Shifting {
    float gap { 0 };
    std::vector<bool> hovers;
    AnyElement render(Window&, Context<Shifting>& cx)
    {
        return div()
            .size_full()
            .flex()
            .flex_col()
            .child(div().h(gap))
            .child(div()
                       .id("row")
                       .w(100)
                       .h(40)
                       .bg(rgb(0x000000))
                       .hover([](Style& s) { s.background = rgb(0xff0000); })
                       .on_hover(cx.listener([](Shifting& v, bool const& on, Window&, Context<Shifting>&) { v.hovers.push_back(on); })));
    }
};

}

TEST(Hover, FollowsLayoutThatMovesAnElementUnderAStillPointer)
{
    TestApp t;
    auto w = t.open_window<Shifting>({ 200, 200 }, [](Context<Shifting>&) { return Shifting {}; });
    auto view = w.root<Shifting>();
    t.run_until_idle();
    w.simulate_mouse_move({ 50, 100 });
    t.run_until_idle();
    EXPECT_TRUE(view.read(t).hovers.empty());
    auto row_fill = [&] {
        for (auto const& p : w.scene().primitives())
            if (auto const* q = std::get_if<Quad>(&p); q && q->bounds.size.height == 40)
                return q->background.solid;
        return Hsla {};
    };
    struct Step {
        float gap;
        std::vector<bool> hovers;
        Hsla fill;
    } steps[] = {
        { 80, { true }, rgb(0xff0000) }, // moved under the pointer
        { 90, { true }, rgb(0xff0000) }, // still under it: told once
        { 0, { true, false }, rgb(0x000000) }, // moved away
    };
    for (auto const& s : steps) {
        view.update(t, [&](Shifting& v, Context<Shifting>& cx) {
            v.gap = s.gap;
            cx.notify();
        });
        t.run_until_idle();
        EXPECT_EQ(view.read(t).hovers, s.hovers) << s.gap;
        EXPECT_EQ(row_fill(), s.fill) << s.gap;
    }
    // A real move onto it is told once too.
    w.simulate_mouse_move({ 50, 20 });
    t.run_until_idle();
    EXPECT_EQ(view.read(t).hovers, (std::vector<bool> { true, false, true }));
}

TEST(Focus, PathChangesReachFocusListeners)
{
    TestApp t;
    auto w = open_pane(t);
    auto pane = w.root<Pane>();
    auto& win = w.window();
    std::vector<Window::FocusEvent> events;
    auto sub = win.observe_focus([&](Window::FocusEvent const& e, Window&, App&) { events.push_back(e); });
    pane.update(t, [&](Pane& p, Context<Pane>&) { p.inner.focus(win); });
    t.run_until_idle();
    auto const& p = pane.read(t);
    EXPECT_TRUE(p.inner.is_focused(win));
    EXPECT_TRUE(p.focus.contains_focused(win));
    EXPECT_FALSE(p.focus.is_focused(win));
    EXPECT_EQ(p.log, (std::vector<std::string> { "focus in" }));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].previous.empty());
    EXPECT_EQ(events[0].current, (std::vector<FocusId> { p.inner.id(), p.focus.id() }));
    // Moving focus between descendants keeps the outer handle in the path.
    pane.update(t, [&](Pane& p, Context<Pane>&) { p.focus.focus(win); });
    t.run_until_idle();
    EXPECT_EQ(pane.read(t).log.size(), 1u);
    win.blur();
    t.run_until_idle();
    EXPECT_EQ(pane.read(t).log, (std::vector<std::string> { "focus in", "focus out" }));
}

namespace {

struct Field {
    FocusHandle focus;
    std::string text;
    std::string marked;

    struct Handler final : InputHandler {
        WeakEntity<Field> field;
        void replace_text_in_range(std::optional<Utf16Range>, std::string_view t, Window&, App& app) override
        {
            field.update(app, [&](Field& f, Context<Field>& cx) {
                f.text += t;
                f.marked.clear();
                cx.notify();
            });
        }
        void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view t, std::optional<Utf16Range>, Window&, App& app) override
        {
            field.update(app, [&](Field& f, Context<Field>&) { f.marked = t; });
        }
        std::optional<Utf16Range> marked_text_range(Window&, App& app) override
        {
            std::optional<Utf16Range> r;
            if (auto f = field.upgrade(); f && !f->read(app).marked.empty())
                r = Utf16Range { 0, base::utf16_length(f->read(app).marked) };
            return r;
        }
    };

    AnyElement render(Window&, Context<Field>& cx)
    {
        auto h = std::make_shared<Handler>();
        h->field = cx.weak_entity();
        return div()
            .id("field")
            .track_focus(focus)
            .w(100)
            .h(20)
            .on_key_down([](KeyDownEvent const& e, Window&, App& app) {
                if (e.keystroke.key == "z")
                    app.stop_propagation();
            })
            .child(canvas([](Bounds, Window&) {}, [focus = focus, h](Bounds, Window& w) { w.handle_input(focus, h); }).size_full().absolute())
            .child(text);
    }
};

}

TEST(TextInput, TypedTextReachesTheFocusedHandlerUnlessItsKeyWasConsumed)
{
    TestApp t;
    auto w = t.open_window<Field>({ 200, 100 }, [](Context<Field>& cx) { return Field { cx.focus_handle(), {}, {} }; });
    auto field = w.root<Field>();
    w.simulate_keystrokes("h i");
    t.run_until_idle();
    EXPECT_EQ(field.read(t).text, "");
    field.update(t, [&](Field& f, Context<Field>&) { f.focus.focus(w.window()); });
    t.run_until_idle();
    w.simulate_keystrokes("h shift-i z");
    w.simulate_input(TextEditingEvent { "ni", 2, 2 });
    EXPECT_EQ(field.read(t).marked, "ni");
    w.simulate_text("你");
    t.run_until_idle();
    EXPECT_EQ(field.read(t).text, "hI你");
    EXPECT_EQ(field.read(t).marked, "");
    EXPECT_TRUE(w.platform_window().text_input_active());
}

namespace {

// Shows its field only once asked and, like a view that measures before it lays out, `lag` frames late.
struct Host {
    Entity<Field> field;
    FocusHandle stray;
    int lag { 0 };
    bool show { false };
    std::vector<std::string> root_keys;

    AnyElement render(Window& window, Context<Host>& cx)
    {
        auto root = div().size_full().on_key_down([weak = cx.weak_entity()](KeyDownEvent const& e, Window&, App& app) {
            weak.update(app, [&](Host& h, Context<Host>&) { h.root_keys.push_back(e.keystroke.key); });
        });
        if (show && lag > 0) {
            --lag;
            window.request_animation_frame();
        } else if (show) {
            root.child(field);
        }
        return root;
    }
};

TestWindow open_host(TestApp& t, int lag)
{
    return t.open_window<Host>({ 200, 100 }, [lag](Context<Host>& cx) {
        auto field = cx.new_entity<Field>([](Context<Field>& fcx) { return Field { fcx.focus_handle(), {}, {} }; });
        return Host { field, cx.focus_handle(), lag, false, {} };
    });
}

}

TEST(TextInput, KeysTypedBeforeANewFocusIsPaintedReachIt)
{
    for (int lag : { 0, 1, 2 }) {
        SCOPED_TRACE(lag);
        TestApp t;
        auto w = open_host(t, lag);
        auto host = w.root<Host>();
        EXPECT_FALSE(w.platform_window().text_input_active());
        host.update(t, [&](Host& h, Context<Host>& cx) {
            h.show = true;
            h.field.read(cx).focus.focus(w.window());
        });
        // No frame yet: the window system must already be making text.
        EXPECT_TRUE(w.platform_window().text_input_active());
        w.simulate_keystrokes("h shift-i z");
        w.simulate_text("你");
        t.run_until_idle();
        auto field = host.read(t).field;
        EXPECT_EQ(field.read(t).text, "hI你");
        EXPECT_EQ(host.read(t).root_keys, (std::vector<std::string> { "h", "i" }));
        EXPECT_TRUE(w.platform_window().text_input_active());
    }
}

TEST(TextInput, KeysForAFocusThatIsNeverPaintedStillReachTheWindow)
{
    TestApp t;
    auto w = open_host(t, 0);
    auto host = w.root<Host>();
    host.update(t, [&](Host& h, Context<Host>&) { h.stray.focus(w.window()); });
    w.simulate_keystrokes("h i");
    t.run_until_idle();
    EXPECT_EQ(host.read(t).root_keys, (std::vector<std::string> { "h", "i" }));
    EXPECT_FALSE(w.platform_window().text_input_active());
    // Later keys go straight through.
    w.simulate_keystrokes("j");
    EXPECT_EQ(host.read(t).root_keys, (std::vector<std::string> { "h", "i", "j" }));
}
