/*
 * Drives a text field through a host that owns it, using simulated keys, the clipboard and focus
 * changes. The host subscribes to the field and appends its outcomes to one list, and keys that
 * bubble out of the field to another; the tests read both lists along with the field's own state.
 * Input takes effect across the app's queue, so a test lets the app run until idle before it
 * checks a result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/kit/field_view.h"
#include "gui/div.h"
#include "gui/test_app.h"

using workspace::field::Field;
using workspace::field::FieldEvent;

namespace {

// An owner as the workspace is one: it holds the field and records its outcome.
class FieldHost {
public:
    FieldHost(gui::Window& window, gui::Context<FieldHost>& cx, std::string text, bool masked = false)
    {
        field = Field::create(std::move(text), window, cx.app());
        if (masked)
            field.update(cx, [](Field& f, gui::Context<Field>&) { f.set_masked(true); });
        other = cx.focus_handle();
        // The handler gets the host as self rather than capturing this, because the host is
        // returned by value from the window builder and may be moved.
        subscription = cx.subscribe(field, [](FieldHost& self, gui::Entity<Field> const&, FieldEvent const& e, gui::Context<FieldHost>&) {
            self.events.push_back(e);
        });
    }
    gui::AnyElement render(gui::Window&, gui::Context<FieldHost>& cx)
    {
        return gui::div()
            .id("host")
            .size_full()
            .flex()
            .flex_col()
            .on_key_down(cx.listener([](FieldHost& self, gui::KeyDownEvent const& e, gui::Window&, gui::Context<FieldHost>&) {
                // Sits on the parent element, so a key lands here only if the field did not
                // consume it.
                self.passed.push_back(e.keystroke.key);
            }))
            .child(gui::div().w(200).h(24).flex().child(gui::AnyElement(field)))
            .child(gui::div().id("elsewhere").w(200).h(24).track_focus(other));
    }

    gui::Entity<Field> field;
    // A second focus target beside the field, giving Tab and the focus tests somewhere to go.
    gui::FocusHandle other;
    gui::Subscription subscription;
    std::vector<FieldEvent> events;
    std::vector<std::string> passed;
};

struct FieldView : ::testing::Test {
    gui::TestApp app;

    gui::TestWindow open(std::string text, bool masked = false)
    {
        return app.open_window<FieldHost>({ 400, 200 }, [text, masked](gui::Window& w, gui::Context<FieldHost>& cx) { return FieldHost(w, cx, text, masked); });
    }
    FieldHost const& host(gui::TestWindow& w) { return w.root<FieldHost>().read(app); }
    Field const& field(gui::TestWindow& w) { return host(w).field.read(app); }
};

}

TEST_F(FieldView, TypingReplacesTheSelectedTextAndEnterCommitsOnce)
{
    auto w = open("old name");
    // A new field starts focused with its whole text selected, and no caret is drawn while that
    // selection stands.
    EXPECT_TRUE(field(w).core().is_select_all());
    EXPECT_TRUE(field(w).focus_handle().is_focused(w.window()));
    EXPECT_TRUE(w.layout_snapshot().contains("field"));
    EXPECT_FALSE(w.layout_snapshot().contains("field-caret"));

    w.simulate_keystrokes("x y");
    app.run_until_idle();
    EXPECT_EQ(field(w).text(), "xy");
    EXPECT_TRUE(w.layout_snapshot().contains("field-caret"));

    // Enter has already ended the edit, so the Escape after it must not add a second outcome.
    w.simulate_keystrokes("enter escape");
    app.run_until_idle();
    ASSERT_EQ(host(w).events.size(), 1u);
    EXPECT_EQ(host(w).events[0].text, "xy");
}

TEST_F(FieldView, EscapeCancelsAndUnhandledKeysReachTheOwner)
{
    auto w = open("abc");
    // With everything selected, Left collapses the selection to its start, hence cursor 0; the
    // field keeps that key and passes on only Up and Down.
    w.simulate_keystrokes("up down left");
    app.run_until_idle();
    EXPECT_EQ(host(w).passed, (std::vector<std::string> { "up", "down" }));
    EXPECT_EQ(field(w).core().cursor(), 0u);
    w.simulate_keystrokes("escape");
    app.run_until_idle();
    ASSERT_EQ(host(w).events.size(), 1u);
    // An event without text means cancelled, which keeps it distinct from a commit of an empty
    // string.
    EXPECT_FALSE(host(w).events[0].text);
}

// Tab is the owner's first; taken by nobody, it moves the focus on, which commits.
TEST_F(FieldView, TabReachesTheOwnerThenLeavesTheField)
{
    auto w = open("abc");
    w.simulate_keystrokes("tab");
    app.run_until_idle();
    EXPECT_EQ(host(w).passed, (std::vector<std::string> { "tab" }));
    EXPECT_TRUE(host(w).other.is_focused(w.window()));
    ASSERT_EQ(host(w).events.size(), 1u);
    EXPECT_EQ(host(w).events[0].text, "abc");
}

TEST_F(FieldView, PasteIsTrimmedAndLineBreaksBecomeSpaces)
{
    auto w = open("");
    // The outer spaces go and the inner newline becomes one space, leaving "two words".
    app.platform().write_clipboard("  two\nwords  ");
    w.simulate_keystrokes("ctrl-v");
    app.run_until_idle();
    EXPECT_EQ(field(w).text(), "two words");
}

TEST_F(FieldView, FocusLeavingCommits)
{
    auto w = open("abc");
    // End drops the initial selection first; without it, "d" would replace "abc" instead of making
    // "abcd".
    w.simulate_keystrokes("end d");
    app.run_until_idle();
    auto other = host(w).other;
    other.focus(w.window());
    app.run_until_idle();
    ASSERT_EQ(host(w).events.size(), 1u);
    EXPECT_EQ(host(w).events[0].text, "abcd");
}

TEST_F(FieldView, ImeCompositionShowsInClearOverAMaskedText)
{
    auto w = open("abc", true);
    // Puts the cursor at 1 of 3, so one bullet is displayed before it and two after.
    w.simulate_keystrokes("home right");
    app.run_until_idle();
    EXPECT_EQ(field(w).core().displayed_before(), "•");
    EXPECT_EQ(field(w).core().displayed_after(), "••");
    host(w).field.update(app, [](Field& f, gui::Context<Field>& cx) {
        f.core_mut().replace_and_mark_text_in_range("ka");
        cx.notify();
    });
    app.run_until_idle();
    // The composition is held apart from the text: "ka" is marked and readable while the stored
    // text is still "abc".
    EXPECT_EQ(field(w).core().marked(), "ka");
    EXPECT_EQ(field(w).core().text(), "abc");
}
