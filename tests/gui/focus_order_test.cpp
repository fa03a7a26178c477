// Keyboard focus order: Tab and Shift+Tab through the focusable elements, what
// they pass by, what keeps Tab for itself, and a modal that traps them.

#include <gtest/gtest.h>

#include "gui/gui.h"

using namespace gui;

namespace {

struct Form {
    FocusHandle root, a, skip, b, term, m1, m2;
    bool modal { false };
    int term_tabs { 0 };

    explicit Form(Context<Form>& cx)
        : root(cx.focus_handle())
        , a(cx.focus_handle())
        , skip(cx.focus_handle())
        , b(cx.focus_handle())
        , term(cx.focus_handle())
        , m1(cx.focus_handle())
        , m2(cx.focus_handle())
    {
    }
    AnyElement render(Window&, Context<Form>& cx)
    {
        auto page = div().size_full().track_focus(root).tab_stop(false);
        page.child(div().id("a").h(20).track_focus(a))
            .child(div().id("skip").h(20).track_focus(skip).tab_stop(false))
            .child(div().id("b").h(20).track_focus(b))
            // Like a terminal: Tab is its own.
            .child(div().id("term").h(20).track_focus(term).on_key_down(cx.listener([](Form& f, KeyDownEvent const& e, Window&, Context<Form>& cx) {
                if (e.keystroke.key == "tab") {
                    ++f.term_tabs;
                    cx.stop_propagation();
                }
            })));
        if (modal)
            page.child(deferred(div()
                    .id("scrim")
                    .absolute()
                    .inset(0)
                    .trap_focus()
                    .child(div().id("m1").h(20).track_focus(m1))
                    .child(div().id("m2").h(20).track_focus(m2))));
        return page;
    }
};

}

TEST(FocusOrder, TabWalksFocusableElementsInLayoutOrder)
{
    TestApp app;
    auto w = app.open_window<Form>({ 400, 300 }, [](Context<Form>& cx) { return Form(cx); });
    auto form = w.root<Form>();
    auto focused = [&]() -> std::string {
        auto const& f = form.read(app);
        auto& win = w.window();
        for (auto [name, h] : { std::pair { "root", &f.root }, { "a", &f.a }, { "skip", &f.skip }, { "b", &f.b }, { "term", &f.term }, { "m1", &f.m1 }, { "m2", &f.m2 } })
            if (h->is_focused(win))
                return name;
        return "none";
    };
    struct Step {
        char const* keys;
        char const* then;
    };
    Step steps[] = {
        { "tab", "a" },          // from nothing: the first
        { "tab", "b" },          // passes by the element that is no tab stop
        { "shift-tab", "a" },
        { "shift-tab", "term" }, // wraps
        { "tab", "term" },       // the element kept Tab for itself
        { "ctrl-tab", "term" },
    };
    for (auto const& s : steps) {
        w.simulate_keystrokes(s.keys);
        app.run_until_idle();
        EXPECT_EQ(focused(), s.then) << s.keys;
    }
    EXPECT_EQ(form.read(app).term_tabs, 2); // tab and ctrl-tab reached it

    // Focus set from code on the skipped element: Tab goes on from its place.
    form.update(app, [&](Form& f, Context<Form>&) { f.skip.focus(w.window()); });
    app.run_until_idle();
    w.simulate_keystrokes("tab");
    app.run_until_idle();
    EXPECT_EQ(focused(), "a"); // not in the order: starts over at the first
}

TEST(FocusOrder, AModalTrapsTab)
{
    TestApp app;
    auto w = app.open_window<Form>({ 400, 300 }, [](Context<Form>& cx) { return Form(cx); });
    auto form = w.root<Form>();
    auto is = [&](FocusHandle Form::*h) { return (form.read(app).*h).is_focused(w.window()); };
    form.update(app, [&](Form& f, Context<Form>& cx) {
        f.b.focus(w.window());
        f.modal = true;
        cx.notify();
    });
    app.run_until_idle();
    ASSERT_TRUE(is(&Form::b));
    // From outside, Tab enters the modal; then it cycles inside it both ways.
    w.simulate_keystrokes("tab");
    app.run_until_idle();
    EXPECT_TRUE(is(&Form::m1));
    w.simulate_keystrokes("tab");
    app.run_until_idle();
    EXPECT_TRUE(is(&Form::m2));
    w.simulate_keystrokes("tab");
    app.run_until_idle();
    EXPECT_TRUE(is(&Form::m1));
    w.simulate_keystrokes("shift-tab");
    app.run_until_idle();
    EXPECT_TRUE(is(&Form::m2));

    // Closed, the whole window is in the order again.
    form.update(app, [&](Form& f, Context<Form>& cx) {
        f.modal = false;
        f.a.focus(w.window());
        cx.notify();
    });
    app.run_until_idle();
    w.simulate_keystrokes("tab");
    app.run_until_idle();
    EXPECT_TRUE(is(&Form::b));
}
