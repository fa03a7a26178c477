#include <gtest/gtest.h>

#include <vector>

#include "app/kit/field.h"

using workspace::field::FieldCore;
using workspace::field::FieldEvent;
using workspace::field::Utf16Range;

namespace {

struct Recorder {
    std::vector<FieldEvent> events;
    void attach(FieldCore& f)
    {
        f.on_finish = [this](FieldEvent const& e) { events.push_back(e); };
    }
};

auto no_clipboard = [] { return std::optional<std::string> {}; };

void type(FieldCore& f, std::string_view keys)
{
    for (char c : keys)
        f.insert(std::string(1, c));
}

}

TEST(Field, StartsSelectedAndFirstCharacterReplaces)
{
    FieldCore f("hello");
    EXPECT_TRUE(f.is_select_all());
    EXPECT_EQ(f.cursor(), 5u);
    f.insert("x");
    EXPECT_EQ(f.text(), "x");
    EXPECT_EQ(f.cursor(), 1u);
    EXPECT_FALSE(f.is_select_all());
}

TEST(Field, KeyTable)
{
    struct Case {
        char const* initial;
        std::vector<std::pair<char const*, bool>> keys; // key name, secondary
        char const* text;
        size_t cursor;
    };
    Case const cases[] = {
        { "hello", { { "left", false } }, "hello", 0 },
        { "hello", { { "right", false } }, "hello", 5 },
        { "hello", { { "backspace", false } }, "", 0 },
        { "hello", { { "delete", false } }, "", 0 },
        { "hello", { { "end", false }, { "left", false }, { "left", false }, { "backspace", true } }, "lo", 0 },
        { "hello", { { "end", false }, { "delete", false } }, "hello", 5 },
        { "hello", { { "home", false }, { "delete", true } }, "ello", 0 },
        { "héllo", { { "home", false }, { "right", false }, { "right", false } }, "héllo", 3 },
        { "a\xF0\x9F\x98\x80" "b", { { "end", false }, { "left", false }, { "backspace", false } }, "ab", 1 },
        { "abc", { { "end", false }, { "a", true }, { "backspace", false } }, "", 0 },
        { "abc", { { "home", false }, { "right", true } }, "abc", 3 },
    };
    for (auto const& c : cases) {
        FieldCore f(c.initial);
        for (auto [key, secondary] : c.keys)
            EXPECT_TRUE(f.on_key(key, secondary, no_clipboard)) << key;
        EXPECT_EQ(f.text(), c.text) << c.initial;
        EXPECT_EQ(f.cursor(), c.cursor) << c.initial;
    }
}

TEST(Field, UnhandledKeysTravelOn)
{
    FieldCore f("x");
    for (char const* key : { "tab", "up", "down", "f2", "t" })
        EXPECT_FALSE(f.on_key(key, key[0] == 't' && key[1] == 0, no_clipboard)) << key;
    EXPECT_TRUE(f.is_select_all());
}

TEST(Field, PasteTrimsAndFlattensLines)
{
    FieldCore f("old");
    EXPECT_TRUE(f.on_key("v", true, [] { return std::optional<std::string>("  two\nwords \t"); }));
    EXPECT_EQ(f.text(), "two words");
    EXPECT_TRUE(f.on_key("v", true, [] { return std::optional<std::string>(" \n "); }));
    EXPECT_EQ(f.text(), "two words");
    f.insert("\x01\x7f\xc2\x85!");
    EXPECT_EQ(f.text(), "two words   !");
}

// A huge paste is cut at the cap on a character boundary, and typing after it adds nothing.
TEST(Field, HoldsAtMostTheCap)
{
    std::string huge = "x" + std::string(16 << 20, '\0');
    for (size_t i = 1; i + 3 <= huge.size(); i += 3)
        huge.replace(i, 3, "\xe6\x97\xa5"); // 日
    FieldCore f("");
    EXPECT_TRUE(f.on_key("v", true, [&] { return std::optional<std::string>(huge); }));
    EXPECT_LE(f.text().size(), FieldCore::MAX_BYTES);
    EXPECT_GT(f.text().size(), FieldCore::MAX_BYTES - 3);
    EXPECT_EQ((f.text().size() - 1) % 3, 0u) << "a character was split";
    auto full = f.text();
    f.insert("abc");
    EXPECT_EQ(f.text(), full);
    EXPECT_LE(FieldCore(huge).text().size(), FieldCore::MAX_BYTES);
}

TEST(Field, OutcomeIsReportedOnce)
{
    Recorder r;
    FieldCore f("name");
    r.attach(f);
    f.on_key("enter", false, no_clipboard);
    f.on_key("escape", false, no_clipboard);
    f.focus_changed(true, false);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].text, std::optional<std::string>("name"));

    Recorder cancel;
    FieldCore g("name");
    cancel.attach(g);
    g.on_key("escape", false, no_clipboard);
    ASSERT_EQ(cancel.events.size(), 1u);
    EXPECT_FALSE(cancel.events[0].text.has_value());

    Recorder blur;
    FieldCore h("");
    blur.attach(h);
    type(h, "new");
    h.focus_changed(false, false);
    EXPECT_TRUE(blur.events.empty());
    h.focus_changed(true, false);
    ASSERT_EQ(blur.events.size(), 1u);
    EXPECT_EQ(blur.events[0].text, std::optional<std::string>("new"));
}

TEST(Field, InputMethodRangesInUtf16)
{
    FieldCore f("\xF0\x9F\x98\x80");
    EXPECT_EQ(f.selected_text_range(), (Utf16Range { 0, 2 }));
    f.on_key("end", false, no_clipboard);
    EXPECT_EQ(f.selected_text_range(), (Utf16Range { 2, 2 }));
    f.replace_and_mark_text_in_range("にほ");
    EXPECT_EQ(f.marked_text_range(), (Utf16Range { 2, 4 }));
    f.replace_text_in_range("日本");
    EXPECT_FALSE(f.marked().has_value());
    EXPECT_EQ(f.text(), "\xF0\x9F\x98\x80日本");
    auto [text, range] = f.text_for_range({ 1, 99 });
    EXPECT_EQ(range, (Utf16Range { 1, 4 }));
    EXPECT_EQ(text, "\xEF\xBF\xBD日本"); // the cut surrogate pair reads as a replacement character

    FieldCore g("abc");
    g.replace_and_mark_text_in_range("k");
    EXPECT_EQ(g.text(), "");
    EXPECT_EQ(g.marked(), std::optional<std::string>("k"));
    g.unmark_text();
    EXPECT_FALSE(g.marked().has_value());
}

TEST(Field, MaskedShowsBulletsPerCharacter)
{
    FieldCore f("abc");
    f.set_masked(true);
    f.on_key("home", false, no_clipboard);
    f.on_key("right", false, no_clipboard);
    EXPECT_EQ(f.displayed_before(), "•");
    EXPECT_EQ(f.displayed_after(), "••");
    f.replace_and_mark_text_in_range("z");
    EXPECT_EQ(f.marked(), std::optional<std::string>("z"));
}
