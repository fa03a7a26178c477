/*
 * Drives the search field's editing functions on a plain string and checks both the outcome they
 * report and the text they leave. handle_key sorts key strokes into outcomes and edits the string
 * in place for backspace and paste, while ordinary characters go through type instead. The
 * clipboard is reached through a callback, so a paste can be tested with fixed text or with no
 * clipboard at all. The string is the one thing the tests carry from one call to the next.
 */
#include <gtest/gtest.h>

#include "app/kit/search_field.h"
#include "gui/field_core.h"

namespace {

using search_field::KeyOutcome;

// With typed left out, key_char stays unset, as for a key that produces no text; the cases use
// both forms because a named key such as enter may carry text too.
gui::Keystroke key(std::string name, std::optional<std::string> typed = std::nullopt, gui::Modifiers mods = {})
{
    gui::Keystroke k;
    k.key = std::move(name);
    k.key_char = std::move(typed);
    k.modifiers = mods;
    return k;
}

gui::Modifiers ctrl() { return { .control = true }; }
gui::Modifiers platform() { return { .platform = true }; }
gui::Modifiers alt() { return { .alt = true }; }
gui::Modifiers shift() { return { .shift = true }; }

TEST(SearchFieldKeys, OutcomesAndEdits)
{
    struct Case {
        std::string before;
        gui::Keystroke stroke;
        KeyOutcome outcome;
        std::string after;
    } cases[] = {
        // Typed text is not the key's: it comes through the window's text input (type below).
        { "", key("a", "a"), KeyOutcome::Ignored, "" },
        { "x", key("a", "A", shift()), KeyOutcome::Ignored, "x" },
        { "x", key("a", "a", ctrl()), KeyOutcome::Ignored, "x" },
        { "x", key("a", "a", platform()), KeyOutcome::Ignored, "x" },
        { "x", key("f1"), KeyOutcome::Ignored, "x" },
        { "x", key("tab", "\t"), KeyOutcome::Ignored, "x" },
        { "x", key("enter", "\n"), KeyOutcome::Enter, "x" },
        { "x", key("k", "a\x7f"), KeyOutcome::Ignored, "x" },
        { "x", key("k", "\xc2\x85"), KeyOutcome::Ignored, "x" }, // U+0085, a C1 control
        { "x", key("v", "v"), KeyOutcome::Ignored, "x" },
        { "query", key("up", std::nullopt, shift()), KeyOutcome::Up, "query" },
        { "query", key("down"), KeyOutcome::Down, "query" },
        { "query", key("escape"), KeyOutcome::Escape, "query" },
        { "h\xc3\xa9llo", key("backspace"), KeyOutcome::Edited, "h\xc3\xa9ll" },
        { "", key("backspace"), KeyOutcome::Edited, "" },
        { "hello", key("backspace", std::nullopt, alt()), KeyOutcome::Edited, "" },
        { "hello", key("backspace", std::nullopt, ctrl()), KeyOutcome::Edited, "" },
        { "hello", key("backspace", std::nullopt, platform()), KeyOutcome::Edited, "hell" }, // Super is not the primary modifier
        { "x", key("v", "v", platform()), KeyOutcome::Ignored, "x" },
    };
    // An empty clipboard reader is enough here, since no case is a Control-v paste. Backspace
    // reports Edited even on an empty string, and with Alt or Control it removes the whole word
    // "hello" instead of one character.
    for (auto& c : cases) {
        std::string q = c.before;
        EXPECT_EQ(search_field::handle_key(q, c.stroke, {}), c.outcome) << c.stroke.key << " on " << c.before;
        EXPECT_EQ(q, c.after) << c.stroke.key << " on " << c.before;
    }
}

TEST(SearchFieldKeys, TwoBackspacesKeepTheAccent)
{
    std::string q = "h\xc3\xa9llo";
    // The text is 6 bytes, as é takes two. Each backspace must remove one whole character: the
    // first drops o, the second an l, which leaves 4 bytes with é intact.
    search_field::handle_key(q, key("backspace"), {});
    search_field::handle_key(q, key("backspace"), {});
    EXPECT_EQ(q, "h\xc3\xa9l");
}

TEST(SearchFieldKeys, PasteTakesTheTrimmedFirstLine)
{
    struct Case {
        std::optional<std::string> clipboard;
        std::string after;
    } cases[] = {
        { "  src/main.rs  \r\nsecond line\n", "qsrc/main.rs" },
        { "one", "qone" },
        { std::string(""), "q" },
        { std::nullopt, "q" },
        { "\n\nlater", "q" },
    };
    for (auto const& c : cases) {
        std::string q = "q";
        auto reader = [&] { return c.clipboard; };
        // The outcome is Edited even when nothing is inserted: an unset clipboard, an empty one
        // and one whose first line is blank all leave "q" as it was.
        EXPECT_EQ(search_field::handle_key(q, key("v", "v", ctrl()), reader), KeyOutcome::Edited);
        EXPECT_EQ(q, c.after);
    }
    // Shift is not looked at once Control is down: ctrl-shift-v pastes too.
    std::string q;
    auto reader = [] { return std::optional<std::string>("x"); };
    EXPECT_EQ(search_field::handle_key(q, key("v", "V", { .control = true, .shift = true }), reader), KeyOutcome::Edited);
    EXPECT_EQ(q, "x");
}

TEST(SearchFieldKeys, TypedTextAppendsWithinTheCap)
{
    struct Case {
        std::string before;
        std::string typed;
        bool changed;
        std::string after;
    } cases[] = {
        { "x", "a", true, "xa" },
        { "x", "日本", true, "x日本" },
        { "x", "", false, "x" },
        { "x", "\t", false, "x" },
        { "x", "a\x7f", false, "x" },
        { "x", "\xc2\x85", false, "x" }, // U+0085, a C1 control
        { "x", "\xff", true, "x\xef\xbf\xbd" },
    };
    // A control character refuses the whole text, so "a\x7f" does not even add its a. The invalid
    // byte 0xff is accepted but stored as U+FFFD, the three bytes ef bf bd.
    for (auto const& c : cases) {
        std::string q = c.before;
        EXPECT_EQ(search_field::type(q, c.typed), c.changed) << c.typed;
        EXPECT_EQ(q, c.after) << c.typed;
    }
    // A huge paste stops at the field's cap, whole characters only; typing then adds nothing.
    std::string q = "x";
    std::string huge;
    while (huge.size() < (16u << 20))
        huge += "日";
    search_field::paste(q, huge);
    EXPECT_LE(q.size(), gui::FieldCore::MAX_BYTES);
    // The leading x is one byte and each 日 three, so a remainder here would mean that the cap had
    // cut a character apart.
    EXPECT_EQ((q.size() - 1) % 3, 0u);
    EXPECT_FALSE(search_field::type(q, "a"));
}

}
