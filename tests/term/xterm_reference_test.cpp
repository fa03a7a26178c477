// The core against xterm's own behaviour, recorded from xterm itself by
// tests/fixtures/term/xterm/record.py (screens.json, replies.json).

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "base/fs.h"
#include "base/json.h"
#include "term/support/screen.h"
#include "term/term.h"
#include "term/width.h"

using term::Point;

namespace {

base::json::Value load(char const* name)
{
    auto text = base::read_file(std::filesystem::path(TARVEL_FIXTURES) / "term" / "xterm" / name);
    EXPECT_TRUE(text) << name;
    auto value = base::json::parse(text ? *text : "{}");
    EXPECT_TRUE(value) << name;
    return value ? (*value)["cases"] : base::json::Value::array();
}

// xterm stores a base and its mark precomposed where Unicode has one
// character for both; the core keeps them apart. Both draw the same.
std::string composed(std::string const& text)
{
    UErrorCode status = U_ZERO_ERROR;
    auto const* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string out;
    nfc->normalize(icu::UnicodeString::fromUTF8(text), status).toUTF8String(out);
    return out;
}

TEST(XtermReference, ScreensMatchXterm)
{
    auto cases = load("screens.json");
    ASSERT_FALSE(cases.empty());
    for (auto const& c : cases) {
        std::string name = c["name"];
        term::Term t(c["lines"].get<int>(), c["columns"].get<int>());
        t.advance(c["input"].get<std::string>());
        std::vector<std::string> rows = c["screen"];
        EXPECT_EQ(composed(term_test::screen_text(t)), composed(fmt::format("{}", fmt::join(rows, "\n")))) << name;
        Point cursor { c["cursor"][0].get<int>(), c["cursor"][1].get<int>() };
        EXPECT_EQ(t.grid().cursor.point, cursor) << name;
    }
}

// Where the core answers differently from xterm on purpose: it claims a
// VT220 with colour, not xterm's VT420 (DA2 says VT220 too, not xterm's 41,
// which makes programs assume left and right margins) and reports the
// keyboard in a VT220's two parameters, not a VT420's four; it names itself to
// XTVERSION; modes it never implements are permanently reset (or set) rather
// than merely off; it has synchronized output (2026) and kitty's keyboard
// protocol, which xterm lacks; the wheel scrolls full-screen programs from
// the start (1007); and bold does not change the reported colour.
std::map<std::string, std::string> const deliberate_replies = {
    { "DA1", "\x1b[?62;22c" },
    { "DA1 with parameter 0", "\x1b[?62;22c" },
    { "DECID", "\x1b[?62;22c" },
    { "DA2", "\x1b[>1;103;0c" },
    { "XTVERSION", "\x1bP>|TarvelCode 0.1.3\x1b\\" },
    { "XTVERSION 0", "\x1bP>|TarvelCode 0.1.3\x1b\\" },
    { "kitty keyboard query", "\x1b[?0u" },
    { "DECRQM 2026", "\x1b[?2026;2$y" },
    { "DECRQM print form feed", "\x1b[?18;4$y" },
    { "DECRQM print extent", "\x1b[?19;4$y" },
    { "DECRQM font shifting", "\x1b[?35;4$y" },
    { "DECRQM national characters", "\x1b[?42;4$y" },
    { "DECRQM 1016", "\x1b[?1016;4$y" },
    { "DECRQM ANSI 3", "\x1b[3;4$y" },
    { "DECRQM DECCOLM", "\x1b[?3;4$y" },
    { "DECRQM smooth scroll", "\x1b[?4;4$y" },
    { "DECRQM reverse video", "\x1b[?5;4$y" },
    { "DECRQM X10 mouse", "\x1b[?9;4$y" },
    { "DECRQM 1015", "\x1b[?1015;4$y" },
    { "DECRQM 1007", "\x1b[?1007;1$y" },
    { "DECRQM KAM", "\x1b[2;4$y" },
    { "DECRQM SRM", "\x1b[12;3$y" },
    { "DECRQSS SGR set", "\x1bP1$r0;1;4;7;3;31;42m\x1b\\" },
    { "DECRQSS DECSCL", "\x1bP1$r62;1\"p\x1b\\" },
    { "keyboard status", "\x1b[?27;1n" },
};

TEST(XtermReference, RepliesMatchXterm)
{
    auto cases = load("replies.json");
    ASSERT_FALSE(cases.empty());
    for (auto const& c : cases) {
        std::string name = c["name"];
        std::string reply;
        bool collecting = false;
        term::Term t(24, 80, {}, [&](term::Event e) {
            if (!collecting)
                return;
            if (e.kind == term::EventKind::PtyWrite)
                reply += e.text;
            else if (e.kind == term::EventKind::ColorRequest)
                reply += "<asks the program>";
        });
        t.advance(c["setup"].get<std::string>());
        collecting = true;
        t.advance(c["request"].get<std::string>());
        auto it = deliberate_replies.find(name);
        std::string expected = it != deliberate_replies.end() ? it->second : c["reply"].get<std::string>();
        EXPECT_EQ(reply, expected) << name;
    }
    for (auto const& [name, reply] : deliberate_replies)
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&name = name](auto const& c) { return c["name"] == name; })) << name;
}

// Widths against glibc's wcwidth over every code point it knows. Code points
// glibc calls unprintable (controls, unassigned in its Unicode version) are
// not compared.
TEST(XtermReference, WidthsMatchWcwidthBut)
{
    struct Range {
        char32_t first;
        char32_t last;
        int ours;
    };
    Range const deliberate[] = {
        // NUL never reaches the grid; the table only serves printed text.
        { 0x0000, 0x0000, 1 },
        // Circled numbers on black squares and the Yijing hexagrams are not
        // wide in Unicode's East Asian Width data; glibc widens them.
        { 0x3248, 0x324f, 1 },
        { 0x4dc0, 0x4dff, 1 },
    };
    ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8"));
    std::vector<std::string> unexpected;
    for (char32_t c = 0; c <= 0x10ffff; ++c) {
        int glibc = ::wcwidth(wchar_t(c));
        if (glibc < 0)
            continue;
        int ours = term::char_width(c);
        auto d = std::find_if(std::begin(deliberate), std::end(deliberate), [&](Range const& r) { return c >= r.first && c <= r.last; });
        int expected = d != std::end(deliberate) ? d->ours : glibc;
        if (ours != expected && unexpected.size() < 20)
            unexpected.push_back(fmt::format("U+{:04X}: {} where glibc says {}", uint32_t(c), ours, glibc));
    }
    EXPECT_TRUE(unexpected.empty()) << fmt::format("{}", fmt::join(unexpected, "\n"));
    std::setlocale(LC_CTYPE, "C");
}

}
