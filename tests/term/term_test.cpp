/*
 * Feeds byte strings to term::Term and checks what they leave behind: screen text, cell styles,
 * modes, cursor, scrollback, damage and events. The terminals are small, so that wrapping and
 * scrolling happen within a few characters, and screens are compared through screen_text, which
 * hides trailing blanks. Where replies matter, an EventLog is passed in as the listener, and take
 * hands over what was logged since the previous take. The last test uses seeded random input and
 * checks invariants instead of exact results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "term/support/screen.h"
#include "term/term.h"

using term::Color;
using term::EventKind;
using term::NamedColor;
using term::Point;
using term_test::screen_text;

namespace {

// Each case runs on a fresh terminal of 4 lines and 10 columns. Positions in the sequences count
// from one and the expected cursor from zero: `[3;4H` goes to { 2, 3 }, and printing X leaves the
// cursor at { 2, 4 }.
TEST(Term, ScreenAfterByteStreams)
{
    struct Case {
        char const* name;
        std::string bytes;
        std::string screen;
        Point cursor;
    };
    // Text in the last column leaves the cursor on it with a wrap pending, so the next character
    // wraps but a carriage return stays on the line. In the tabs case, b lands on the stop at
    // column 8; with the stops cleared, the next tab runs to column 9, where c is printed.
    // Literals such as "\x1b" "7" are split because a hex escape would otherwise take the 7 as
    // another digit.
    Case cases[] = {
        { "text and newline", "ab\r\ncd", "ab\ncd", { 1, 2 } },
        { "autowrap", "abcdefghijKL", "abcdefghij\nKL", { 1, 2 } },
        { "pending wrap then CR stays on the line", "abcdefghij\rX", "Xbcdefghij", { 0, 1 } },
        { "no autowrap overwrites the last column", "\x1b[?7labcdefghijKL", "abcdefghiL", { 0, 9 } },
        { "cursor position", "\x1b[3;4HX", "\n\n   X", { 2, 4 } },
        { "cursor moves clamp", "\x1b[10;20H\x1b[2AX\x1b[99DY", "\nY        X", { 1, 1 } },
        { "erase line right", "abcdef\x1b[1;3H\x1b[K", "ab", { 0, 2 } },
        { "erase line left", "abcdef\x1b[1;3H\x1b[1K", "   def", { 0, 2 } },
        { "erase below", "aa\r\nbb\r\ncc\x1b[2;2H\x1b[J", "aa\nb", { 1, 1 } },
        { "erase above", "aa\r\nbb\r\ncc\x1b[2;1H\x1b[1J", "\n b\ncc", { 1, 0 } },
        { "erase chars", "abcdef\x1b[1;2H\x1b[2X", "a  def", { 0, 1 } },
        { "insert chars", "abcdef\x1b[1;2H\x1b[2@", "a  bcdef", { 0, 1 } },
        { "delete chars", "abcdef\x1b[1;2H\x1b[2P", "adef", { 0, 1 } },
        { "insert mode", "abc\x1b[1;1H\x1b[4hXY", "XYabc", { 0, 2 } },
        { "insert lines", "1\r\n2\r\n3\x1b[2;1H\x1b[L", "1\n\n2\n3", { 1, 0 } },
        { "delete lines", "1\r\n2\r\n3\x1b[1;1H\x1b[M", "2\n3", { 0, 0 } },
        { "tabs", "a\tb\x1b[3g\x1b[1;2H\tc", "a       bc", { 0, 9 } },
        { "tab at the last column stays", "\x1b[1;10Hc\td", "         d", { 0, 9 } },
        { "back tab", "\x1b[1;10H\x1b[ZX", "        X", { 0, 9 } },
        { "tab stop set", "\x1b[3G\x1bH\r\tX", "  X", { 0, 3 } },
        { "DEC special graphics", "\x1b(0lqk\x1b(Bx", "┌─┐x", { 0, 4 } },
        { "shift out to G1", "\x1b)0a\x0eq\x0fq", "a─q", { 0, 3 } },
        { "scroll region", "\x1b[2;3r\x1b[3;1Hx\r\ny\r\nz", "\ny\nz", { 2, 1 } },
        { "line feed keeps the column", "x\ny", "x\n y", { 1, 2 } },
        { "reverse index at the top scrolls down", "a\r\nb\x1b[1;1H\x1bMc", "c\na\nb", { 0, 1 } },
        { "save and restore cursor", "\x1b[2;3H\x1b" "7\x1b[5;5H\x1b" "8X", "\n  X", { 1, 3 } },
        { "repeat", "a\x1b[3b", "aaaa", { 0, 4 } },
        { "next and previous line", "ab\x1b[2Ec\x1b[1Fd", "ab\nd\nc", { 1, 1 } },
        { "origin mode", "\x1b[3;4r\x1b[?6h\x1b[1;1HX", "\n\nX", { 2, 1 } },
        { "alignment test", "\x1b#8", "EEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE", { 0, 0 } },
        { "backspace", "abc\x08\x08X", "aXc", { 0, 2 } },
        { "linefeed new line mode", "\x1b[20ha\nb", "a\nb", { 1, 1 } },
        { "full reset", "abc\x1b[?25l\x1b" "c", "", { 0, 0 } },
    };
    for (auto const& c : cases) {
        term::Term t(4, 10);
        t.advance(c.bytes);
        EXPECT_EQ(screen_text(t), c.screen) << c.name;
        EXPECT_EQ(t.grid().cursor.point, c.cursor) << c.name;
    }
}

// One string prints the letters A to H, each under its own attributes, so columns 0 to 7 of row 0
// hold one result each.
TEST(Term, SgrAttributesAndColours)
{
    term::Term t(2, 20);
    t.advance("\x1b[1;2;3;4;5;7;8;9mA\x1b[0m"
              "\x1b[31;42mB"
              "\x1b[38;5;196;48;2;1;2;3mC"
              "\x1b[38:2::10:20:30;4:3mD"
              "\x1b[93;104;21mE"
              "\x1b[22;23;24;25;27;28;29;39;49mF"
              "\x1b[4:5mG\x1b[4:0mH");
    auto const& row = t.grid()[0];
    using namespace term::flags;
    // A turns on eight attributes at once; the reset after it keeps them from reaching B.
    EXPECT_EQ(row[0].flags, bold | dim | italic | underline | blink | inverse | hidden | strikeout);
    EXPECT_EQ(row[1].fg, Color::named(NamedColor::Red));
    EXPECT_EQ(row[1].bg, Color::named(NamedColor::Green));
    EXPECT_EQ(row[2].fg, Color::indexed(196));
    EXPECT_EQ(row[2].bg, Color::rgb({ 1, 2, 3 }));
    // The colon form has an empty colour space field before the components, so 10, 20 and 30 must
    // not shift by one.
    EXPECT_EQ(row[3].fg, Color::rgb({ 10, 20, 30 }));
    EXPECT_EQ(row[3].flags, undercurl);
    EXPECT_EQ(row[4].fg, Color::named(NamedColor::BrightYellow));
    EXPECT_EQ(row[4].bg, Color::named(NamedColor::BrightBlue));
    // Equality, not a bit test: the double underline has to replace D's undercurl, not join it.
    EXPECT_EQ(row[4].flags, double_underline);
    // F switches attributes and colours off by their own codes instead of a full reset, which
    // brings back Foreground and Background as the defaults.
    EXPECT_EQ(row[5].flags, 0);
    EXPECT_EQ(row[5].fg, Color::named(NamedColor::Foreground));
    EXPECT_EQ(row[5].bg, Color::named(NamedColor::Background));
    EXPECT_EQ(row[6].flags, dashed_underline);
    EXPECT_EQ(row[7].flags, 0);
}

TEST(Term, ErasesWithTheCurrentBackground)
{
    term::Term t(2, 5);
    // The erase comes before the reset, so the blank cells take blue. Row 1 is checked because no
    // text was written there.
    t.advance("\x1b[44m\x1b[2J\x1b[0m");
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(t.grid()[1][c].bg, Color::named(NamedColor::Blue));
}

TEST(Term, WideAndCombiningCharacters)
{
    term::Term t(3, 5);
    // a takes column 0, 中 columns 1 and 2, b column 3, which leaves the cursor at 4.
    t.advance("a中b");
    auto const& row = t.grid()[0];
    EXPECT_TRUE(row[1].has(term::flags::wide_char));
    EXPECT_TRUE(row[2].has(term::flags::wide_char_spacer));
    EXPECT_EQ(t.grid().cursor.point.column, 4);
    // A wide character that does not fit in the last column wraps whole.
    t.advance("\r\n1234中");
    // The digits fill columns 0 to 3. One column is left for a character that needs two, so it
    // becomes a spacer and the row is marked as wrapped.
    EXPECT_TRUE(t.grid()[1][4].has(term::flags::leading_wide_char_spacer));
    EXPECT_TRUE(t.grid()[1].is_wrapped());
    EXPECT_EQ(term_test::line_text(t, 2), "中");
    // Combining marks join the previous cell, also across the pending wrap.
    term::Term m(2, 3);
    // b fills the last of three columns, so its mark arrives while a wrap is pending and must
    // still join b rather than start row 1.
    m.advance("e\xcc\x81" "ab\xcc\x88");
    EXPECT_EQ(screen_text(m), "e\xcc\x81" "ab\xcc\x88");
    EXPECT_EQ(m.grid()[0].zerowidth(0), U"\u0301");
    // Overwriting half of a wide character blanks the other half.
    term::Term o(1, 6);
    // x lands on column 1, the right half of 中, so column 0 becomes a blank.
    o.advance("中\x1b[1;2Hx");
    EXPECT_EQ(screen_text(o), " x");
    EXPECT_FALSE(o.grid()[0][0].has(term::flags::wide_char));
}

TEST(Term, ModesFollowTheApplication)
{
    struct Case {
        std::string set;
        uint32_t flag;
    };
    Case cases[] = {
        { "\x1b[?1h", term::mode::app_cursor },
        { "\x1b[?1000h", term::mode::mouse_report_click },
        { "\x1b[?1002h", term::mode::mouse_drag },
        { "\x1b[?1003h", term::mode::mouse_motion },
        { "\x1b[?1004h", term::mode::focus_in_out },
        { "\x1b[?1005h", term::mode::utf8_mouse },
        { "\x1b[?1006h", term::mode::sgr_mouse },
        { "\x1b[?2004h", term::mode::bracketed_paste },
        { "\x1b[?1049h", term::mode::alt_screen },
        { "\x1b=", term::mode::app_keypad },
    };
    for (auto const& c : cases) {
        term::Term t(2, 2);
        // Checked before as well as after, so that a flag that is on by default cannot pass the
        // case.
        EXPECT_FALSE(t.mode() & c.flag) << c.set;
        t.advance(c.set);
        EXPECT_TRUE(t.mode() & c.flag) << c.set;
    }
    term::Term t(2, 2);
    // Unlike the modes above, this one starts set, so the test goes the other way.
    EXPECT_TRUE(t.mode() & term::mode::alternate_scroll);
    t.advance("\x1b[?1007l\x1b[?25l");
    EXPECT_FALSE(t.mode() & term::mode::alternate_scroll);
    EXPECT_EQ(t.renderable_cursor().shape, term::CursorShape::Hidden);
    // One mouse mode at a time.
    t.advance("\x1b[?1000h\x1b[?1003h");
    // mouse_mode masks the mouse modes together; asking for motion must have cleared click
    // reporting.
    EXPECT_EQ(t.mode() & term::mode::mouse_mode, term::mode::mouse_motion);
}

// Odd numbers blink and even ones are steady; 0 after a beam returns to the default, a steady
// block here. The shape is read both from the stored style and from the cursor to be drawn.
TEST(Term, CursorShapes)
{
    struct Case {
        std::string seq;
        term::CursorShape shape;
        bool blinking;
    };
    Case cases[] = {
        { "\x1b[1 q", term::CursorShape::Block, true },
        { "\x1b[2 q", term::CursorShape::Block, false },
        { "\x1b[3 q", term::CursorShape::Underline, true },
        { "\x1b[4 q", term::CursorShape::Underline, false },
        { "\x1b[5 q", term::CursorShape::Beam, true },
        { "\x1b[6 q", term::CursorShape::Beam, false },
        { "\x1b[6 q\x1b[0 q", term::CursorShape::Block, false },
    };
    for (auto const& c : cases) {
        term::Term t(2, 2);
        t.advance(c.seq);
        EXPECT_EQ(t.cursor_style().shape, c.shape) << c.seq;
        EXPECT_EQ(t.cursor_style().blinking, c.blinking) << c.seq;
        EXPECT_EQ(t.renderable_cursor().shape, c.shape) << c.seq;
    }
}

TEST(Term, AlternateScreenKeepsThePrimaryAndItsCursor)
{
    term::Term t(3, 10, {});
    t.advance("prompt$ \x1b[?1049h\x1b[HFULL");
    EXPECT_EQ(screen_text(t), "FULL");
    t.advance("\x1b[?1049l");
    EXPECT_EQ(screen_text(t), "prompt$");
    // Column 8 counts the blank after the $, which screen_text trims. The parentheses keep the
    // macro from splitting its arguments at the comma in the braces.
    EXPECT_EQ(t.grid().cursor.point, (Point { 0, 8 }));
    // 1047 clears the alternate screen when leaving, 47 does not.
    t.advance("\x1b[?47h\x1b[2J\x1b[Hkeep\x1b[?47l");
    EXPECT_EQ(screen_text(t), "prompt$");
    // Entering again with 47 shows the text left there. The 1047 pair that follows clears it on
    // the way out, so the last entry finds an empty screen.
    t.advance("\x1b[?47h");
    EXPECT_EQ(screen_text(t), "keep");
    t.advance("\x1b[?47l\x1b[?1047h\x1b[?1047l\x1b[?1047h");
    EXPECT_EQ(screen_text(t), "");
    // Output in the alternate screen never reaches the scrollback.
    term::Term s(2, 5);
    // Four lines in a screen of two scroll twice, which on the primary screen would leave two
    // lines of history.
    s.advance("\x1b[?1049h1\r\n2\r\n3\r\n4");
    EXPECT_EQ(s.history_size(), 0);
}

TEST(Term, RepliesAndEvents)
{
    term_test::EventLog log;
    term::Term t(24, 80, {}, log.listener());
    // The requests are answered in the order they come. In the mode reports, 1 means set, 2 reset
    // and 0 unknown: 2004 was just set, 1 and 4 are off, and 9999 is not a known mode.
    t.advance("\x1b[5;7H\x1b[6n\x1b[5n\x1b[c\x1b[>c\x1b[18t\x1b[?2004h\x1b[?2004$p\x1b[?1$p\x1b[?9999$p\x1b[4$p");
    std::vector<std::string> writes;
    for (auto& e : log.take())
        if (e.kind == EventKind::PtyWrite)
            writes.push_back(e.text);
    std::vector<std::string> expected = {
        "\x1b[5;7R", "\x1b[0n", "\x1b[?62;22c", "\x1b[>1;103;0c", "\x1b[8;24;80t",
        "\x1b[?2004;1$y", "\x1b[?1;2$y", "\x1b[?9999;0$y", "\x1b[4;2$y",
    };
    EXPECT_EQ(writes, expected);

    // A BEL that ends a title is not a bell; the last one, after the second title's own
    // terminator, is. Only the first semicolon separates, so the second title keeps its own.
    t.advance("\x1b]2;my title\x07\x1b]0;a;b\x1b\\\x07");
    auto events = log.take();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].kind, EventKind::Title);
    EXPECT_EQ(events[0].text, "my title");
    EXPECT_EQ(events[1].text, "a;b");
    EXPECT_EQ(events[2].kind, EventKind::Bell);

    // Text area size and colour queries ask the program for values.
    t.advance("\x1b[14t\x1b]11;?\x07\x1b]4;196;?\x1b\\\x1b]12;?\x07");
    events = log.take();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, EventKind::TextAreaSizeRequest);
    // The reply is in pixels, height first: 24 lines of 20 make 480 and 80 columns of 10 make 800.
    EXPECT_EQ(events[0].size_reply(term::WindowSize { 24, 80, 10, 20 }), "\x1b[4;480;800t");
    // Slots above the 256 palette entries hold the foreground (256), background (257) and cursor
    // (258).
    EXPECT_EQ(events[1].color_index, 257u);
    // Each byte is doubled to four digits, 1e to 1e1e, and the reply ends as the query did: BEL
    // here, ESC and backslash for colour 196.
    EXPECT_EQ(events[1].color_reply({ 0x1e, 0x1d, 0x1a }), "\x1b]11;rgb:1e1e/1d1d/1a1a\x07");
    EXPECT_EQ(events[2].color_index, 196u);
    EXPECT_EQ(events[2].color_reply({ 255, 0, 0 }), "\x1b]4;196;rgb:ffff/0000/0000\x1b\\");
    EXPECT_EQ(events[3].color_index, 258u);
}

TEST(Term, ColourOverrides)
{
    term::Term t(2, 2);
    // Components of two and four digits are scaled to a byte, so 80 and 8080 both give 128.
    t.advance("\x1b]4;1;rgb:ff/80/00\x07\x1b]10;#102030\x07\x1b]11;rgb:ffff/0000/8080\x07");
    EXPECT_EQ(t.colors()[1], (term::Rgb { 255, 128, 0 }));
    EXPECT_EQ(t.colors()[256], (term::Rgb { 0x10, 0x20, 0x30 }));
    EXPECT_EQ(t.colors()[257], (term::Rgb { 255, 0, 0x80 }));
    t.advance("\x1b]104;1\x07\x1b]110\x07");
    // An entry without an override is empty. Resetting colour 1 and the foreground must leave the
    // background alone.
    EXPECT_FALSE(t.colors()[1]);
    EXPECT_FALSE(t.colors()[256]);
    EXPECT_TRUE(t.colors()[257]);
}

TEST(Term, ClipboardStoresRaiseEventsAndLoadsAreRefused)
{
    term_test::EventLog log;
    term::Term t(2, 2, {}, log.listener());
    // Four requests, two events: the `?` asks to read the clipboard and `!!` is not base64, so
    // neither is reported. c selects the clipboard and p the selection.
    t.advance("\x1b]52;c;aGVsbG8gd29ybGQ=\x07\x1b]52;p;eA==\x07\x1b]52;c;?\x07\x1b]52;c;!!\x07");
    auto events = log.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, EventKind::ClipboardStore);
    EXPECT_EQ(events[0].text, "hello world");
    EXPECT_EQ(events[0].clipboard, term::ClipboardKind::Clipboard);
    EXPECT_EQ(events[1].text, "x");
    EXPECT_EQ(events[1].clipboard, term::ClipboardKind::Selection);
}

TEST(Term, HyperlinksMarkTheirCells)
{
    term::Term t(1, 20);
    // Only the first two semicolons separate fields, so the one inside the address stays part of
    // it. The link covers columns 1 to 4; z at 5 comes after the closing sequence.
    t.advance("a\x1b]8;id=k1;https://example.com/a;b\x1b\\link\x1b]8;;\x1b\\z");
    auto const& row = t.grid()[0];
    EXPECT_EQ(row.hyperlink(0), nullptr);
    ASSERT_NE(row.hyperlink(1), nullptr);
    EXPECT_EQ(row.hyperlink(1)->uri, "https://example.com/a;b");
    EXPECT_EQ(row.hyperlink(1)->id, "k1");
    // Pointers are compared: the cells of one link share one object.
    EXPECT_EQ(row.hyperlink(4), row.hyperlink(1));
    EXPECT_EQ(row.hyperlink(5), nullptr);
    // Links without an id are told apart.
    t.advance("\r\x1b]8;;https://a\x07" "A\x1b]8;;https://b\x07" "B\x1b]8;;\x07");
    ASSERT_NE(row.hyperlink(0), nullptr);
    ASSERT_NE(row.hyperlink(1), nullptr);
    EXPECT_NE(row.hyperlink(0)->id, row.hyperlink(1)->id);
}

TEST(Term, ScrollbackIsBoundedAndFollowsTheView)
{
    term::Config config;
    config.max_scroll_history_lines = 5;
    term::Term t(3, 10, config);
    // The 20 numbered lines and the empty one below them make 21. With 3 on the screen, 18 have
    // scrolled off, and the newest 5 of those, 13 to 17, are kept.
    for (int i = 0; i < 20; ++i)
        t.advance(std::to_string(i) + "\r\n");
    EXPECT_EQ(t.history_size(), 5);
    EXPECT_EQ(term_test::line_text(t, -5), "13");
    EXPECT_EQ(term_test::line_text(t, 1), "19");

    t.scroll_display(term::Scroll::lines(2));
    EXPECT_EQ(t.display_offset(), 2);
    // New output keeps a scrolled-back view where it is.
    t.advance("x\r\n");
    EXPECT_EQ(t.display_offset(), 3);
    t.scroll_display(term::Scroll::top());
    EXPECT_EQ(t.display_offset(), 5);
    t.scroll_display(term::Scroll::page_down());
    // A page is the 3 screen lines: 5 - 3 = 2. The scroll by 100 then stops at the 5 lines there
    // are.
    EXPECT_EQ(t.display_offset(), 2);
    t.scroll_display(term::Scroll::lines(100));
    EXPECT_EQ(t.display_offset(), 5);
    t.scroll_display(term::Scroll::bottom());
    EXPECT_EQ(t.display_offset(), 0);

    // The count of lines scrolled off keeps growing once the scrollback is full.
    EXPECT_EQ(t.scrolled_total(), 19u);
    // The 18 lines from the loop and one for x make 19; scrolling in the alternate screen adds
    // nothing.
    t.advance("\x1b[?1049hA\r\nB\r\nC\r\nD\x1b[?1049l");
    EXPECT_EQ(t.scrolled_total(), 19u);

    t.set_max_scroll_history_lines(2);
    EXPECT_EQ(t.history_size(), 2);
    t.advance("\x1b[3J");
    EXPECT_EQ(t.history_size(), 0);
    // Clearing the screen keeps what was on it in the scrollback.
    t.set_max_scroll_history_lines(100);
    t.advance("\x1b[2J");
    EXPECT_GT(t.history_size(), 0);
    EXPECT_EQ(screen_text(t), "");
}

TEST(Term, DamageTracksChangedLinesAndTheCursor)
{
    term::Term t(5, 10);
    t.advance("hello");
    // A new terminal starts fully damaged, so the reset is needed before single lines can be told
    // apart.
    EXPECT_TRUE(t.damage().full);
    t.reset_damage();
    EXPECT_TRUE(t.damage().lines.empty() || t.damage().lines.size() == 1);
    t.advance("\x1b[3;2Hxy");
    auto d = t.damage();
    ASSERT_FALSE(d.full);
    std::vector<int> lines;
    for (auto const& l : d.lines)
        lines.push_back(l.line);
    EXPECT_EQ(lines, (std::vector<int> { 0, 2 }));
    EXPECT_EQ(d.lines[1].left, 1);
    // x and y take columns 1 and 2, and the cursor after them extends the span to 3.
    EXPECT_EQ(d.lines[1].right, 3);
    t.reset_damage();
    t.scroll_display(term::Scroll::lines(1));
    EXPECT_FALSE(t.damage().full); // nothing to scroll to
    // Line feeds on the bottom line scroll the whole screen, so full damage is expected.
    t.advance("\x1b[5;1H\n\n");
    EXPECT_TRUE(t.damage().full);
}

TEST(Term, ViCursorStaysOnTheGridWhenItShrinks)
{
    struct Case {
        char const* name;
        std::function<void(term::Term&)> shrink;
    };
    // Each action takes away all or part of the scrollback the vi cursor stands in.
    Case cases[] = {
        { "alternate screen", [](term::Term& t) { t.advance("\x1b[?1049h"); } },
        { "47", [](term::Term& t) { t.advance("\x1b[?47h"); } },
        { "smaller history", [](term::Term& t) { t.set_max_scroll_history_lines(1); } },
        { "no history", [](term::Term& t) { t.set_max_scroll_history_lines(0); } },
        { "clear keeping the cursor line", [](term::Term& t) { t.clear_keep_cursor_line(); } },
        { "clear history", [](term::Term& t) { t.advance("\x1b[3J"); } },
    };
    for (auto const& c : cases) {
        term::Term t(3, 10);
        for (int i = 0; i < 30; ++i)
            t.advance("line " + std::to_string(i) + "\r\n");
        t.toggle_vi_mode();
        t.scroll_display(term::Scroll::top());
        t.set_vi_cursor({ t.topmost_line(), 3 });
        // 31 lines less the 3 on the screen put the oldest at -28. This confirms the cursor starts
        // on a line that the action is about to remove.
        ASSERT_EQ(t.vi_cursor().line, -28) << c.name;
        c.shrink(t);
        auto in_view = [&] {
            Point p = t.vi_cursor();
            // The view covers lines -offset to screen_lines - offset - 1, and the line must also
            // exist in what history remains.
            return p.line >= -t.display_offset() && p.line < t.screen_lines() - t.display_offset() && p.line >= t.topmost_line();
        };
        EXPECT_TRUE(in_view()) << c.name << ": line " << t.vi_cursor().line;
        // Motions start from the vi cursor, so they follow the first check to show that it can
        // still be used and stays in view.
        for (auto m : { term::ViMotion::FirstOccupied, term::ViMotion::SemanticLeft, term::ViMotion::SemanticRight, term::ViMotion::Up })
            t.vi_motion(m);
        EXPECT_TRUE(in_view()) << c.name << ": line " << t.vi_cursor().line;
    }
}

TEST(Term, HostileInputStaysBounded)
{
    term_test::EventLog log;
    term::Term t(4, 10, {}, log.listener());
    // Titles: each one is cut, and the stack keeps the newest few.
    for (int i = 0; i < 30; ++i)
        t.advance("\x1b]2;" + std::to_string(i) + std::string(10000, 'x') + "\x07\x1b[22t");
    EXPECT_EQ(t.title().size(), term::max_title_bytes);
    // A multi-byte character at the cut is not split.
    t.advance("\x1b]2;" + std::string(term::max_title_bytes - 1, 'x') + "é\x07");
    // é takes two bytes and only one is left, so it is dropped whole.
    EXPECT_EQ(t.title(), std::string(term::max_title_bytes - 1, 'x'));
    for (int i = 0; i < 30; ++i)
        t.advance("\x1b[23t");
    // Titles 0 to 29 were pushed and the stack kept the newest max_title_stack of them, so the
    // last title popped is number 30 - max_title_stack. The further pops find an empty stack and
    // change nothing.
    EXPECT_TRUE(t.title().starts_with(std::to_string(30 - term::max_title_stack))) << t.title().substr(0, 4);

    // A long repeat prints about a screenful and ends as the whole one would.
    for (char const* ch : { "a", "中" }) {
        term::Term r(4, 10);
        r.advance(std::string("\x1b[3C") + ch + "\x1b[65534b");
        // Printed in full, 65535 characters would scroll thousands of rows; the history may hold 8
        // at most.
        EXPECT_LE(r.history_size(), 2 * r.screen_lines()) << ch;
        int per_row = std::string(ch) == "a" ? 10 : 5;
        // The first row starts at column 3 and takes 7 narrow or 3 wide characters. The rest,
        // 65528 % 10 or 65532 % 5, leaves 8 or 2 for the last row; a remainder of 0 would mean a
        // full one.
        int last_row = (65535 - (std::string(ch) == "a" ? 7 : 3)) % per_row;
        std::string full, last;
        for (int i = 0; i < per_row; ++i)
            full += ch;
        for (int i = 0; i < (last_row ? last_row : per_row); ++i)
            last += ch;
        EXPECT_EQ(term_test::line_text(r, 2), full) << ch;
        EXPECT_EQ(term_test::line_text(r, 3), last) << ch;
    }

    // Combining marks: a few per cell.
    t.advance("\x1b[2J\x1b[Hb");
    for (int i = 0; i < 1000; ++i)
        t.advance("\u0301");
    EXPECT_EQ(t.grid()[0].zerowidth(0).size(), term::max_zerowidth_per_cell);

    // Link addresses past the bound are dropped, not cut short.
    std::string near(term::max_hyperlink_uri_bytes - 20, 'p');
    t.advance("\x1b[H\x1b]8;;https://e.x/" + near + "\x1b\\L\x1b]8;;https://e.x/" + near + near + "\x1b\\M\x1b]8;;\x1b\\");
    ASSERT_NE(t.grid()[0].hyperlink(0), nullptr);
    EXPECT_EQ(t.grid()[0].hyperlink(0)->uri, "https://e.x/" + near);
    EXPECT_EQ(t.grid()[0].hyperlink(1), nullptr);
}

TEST(Term, ColourQueriesAnswerWhatTheProgramSet)
{
    term_test::EventLog log;
    term::Term t(2, 10, {}, log.listener());
    // Unset colours are the program's to answer; set ones are answered here,
    // in order with the rest of the output.
    t.advance("\x1b]10;?\x07\x1b]10;rgb:ff/00/00\x07\x1b]10;?\x07\x1b[5n\x1b]4;7;#abc\x07\x1b]4;7;?\x07");
    std::vector<std::string> seen;
    for (auto& e : log.take()) {
        if (e.kind == EventKind::ColorRequest)
            seen.push_back("ask " + std::to_string(e.color_index));
        else if (e.kind == EventKind::PtyWrite)
            seen.push_back(e.text);
    }
    // The first query comes before the colour is set and becomes a request; the second is answered
    // from the override. In #abc each digit is the high half of a byte, so a becomes a0 and is
    // reported as a0a0.
    std::vector<std::string> expected = { "ask 256", "\x1b]10;rgb:ffff/0000/0000\x07", "\x1b[0n", "\x1b]4;7;rgb:a0a0/b0b0/c0c0\x07" };
    EXPECT_EQ(seen, expected);
    // Malformed specs leave the colour as it was.
    for (char const* bad : { "#abcd", "rgb:1/2", "rgbi:2/0/0", "rgbi:0.5/x/0", "#", "rgb:12345/0/0" }) {
        // In turn: digits that three components cannot share evenly, a missing component, an
        // intensity above 1, one that is no number, no digits at all, and five digits in a
        // component.
        t.advance(std::string("\x1b]4;7;") + bad + "\x07");
        EXPECT_EQ(t.colors()[7], (term::Rgb { 0xa0, 0xb0, 0xc0 })) << bad;
    }
}

TEST(Term, ClearKeepsOnlyTheCursorLine)
{
    term::Term t(4, 10);
    for (int i = 0; i < 8; ++i)
        t.advance("line" + std::to_string(i) + "\r\n");
    // No newline follows, so the cursor stays on this line, which then moves to row 0 while the
    // cursor keeps its column.
    t.advance("$ ls");
    t.clear_keep_cursor_line();
    EXPECT_EQ(screen_text(t), "$ ls");
    EXPECT_EQ(t.history_size(), 0);
    EXPECT_EQ(t.grid().cursor.point, (Point { 0, 4 }));
}

}

namespace {

TEST(Term, RowExtrasStayBoundedAndSurviveReflow)
{
    term::Term t(3, 20);
    // A status line redrawn with a new link each time.
    for (int i = 0; i < 5000; ++i)
        t.advance("\x1b[1;1H\x1b]8;id=" + std::to_string(i) + ";https://x/" + std::to_string(i) + "\x1b\\link\x1b]8;;\x1b\\e\xcc\x81");
    // Each pass overwrites the same five cells, so only the last link, number 4999, and a single
    // mark may remain on them.
    auto const& row = t.grid()[0];
    ASSERT_NE(row.hyperlink(0), nullptr);
    EXPECT_EQ(row.hyperlink(0)->uri, "https://x/4999");
    EXPECT_EQ(row.hyperlink(3), row.hyperlink(0));
    EXPECT_EQ(row.zerowidth(4), U"\u0301");

    // Reflow carries links and marks to their new rows.
    term::Term w(3, 6);
    w.advance("ab\x1b]8;;https://y\x1b\\cdef\x1b]8;;\x1b\\gh\xcc\x88");
    // Three columns cut abcdef into two rows. The link over c to f now starts at column 2 of row 0
    // and ends at column 2 of row 1, and the marked h moves to column 1 of row 2.
    w.resize(3, 3);
    EXPECT_EQ(screen_text(w), "abc\ndef\ngh\xcc\x88");
    EXPECT_EQ(w.grid()[0].hyperlink(1), nullptr);
    ASSERT_NE(w.grid()[0].hyperlink(2), nullptr);
    ASSERT_NE(w.grid()[1].hyperlink(2), nullptr);
    EXPECT_EQ(w.grid()[1].hyperlink(2)->uri, "https://y");
    EXPECT_EQ(w.grid()[2].zerowidth(1), U"\u0308");
}

// Random escape sequences, text, wide characters and resizes: the terminal
// keeps its invariants (cursor inside the grid, readable rows).
TEST(Term, SurvivesRandomSequencesAndResizes)
{
    // A fixed seed makes a failing run repeatable.
    std::mt19937 rng(11);
    // Gives 0 to n - 1, so n must be at least 1.
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    char const finals[] = "@ABCDEFGHIJKLMPSTXZ`abcdefghlmnqrstu";
    char const* pieces[] = { "中", "e\xcc\x81", "\t", "\r", "\n", "\x08", "\x1b" "7", "\x1b" "8", "\x1bM", "\x1b" "D", "\x1b" "E",
        "\x1b(0", "\x1b(B", "\x0e", "\x0f", "\x1b]8;;u\x07", "\x1b]8;;\x07", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h", "\x1b[?6h",
        "\x1b[?6l", "\x1b[4h", "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\xf0\x9f\x98\x80", "\x1b#8", "\x1b" "c" };
    term::Config config;
    config.max_scroll_history_lines = 50;
    term::Term t(8, 12, config);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        for (int k = 0; k < 20; ++k) {
            // One in four is plain text, one in four a random control sequence, and the other two
            // values take a ready-made piece.
            switch (pick(4)) {
            case 0:
                bytes += std::string(size_t(pick(15)), char('a' + pick(26)));
                break;
            case 1: {
                bytes += "\x1b[";
                if (pick(3) == 0)
                    bytes += "?";
                int n = pick(4);
                // Up to three parameters, about a third of them drawn from 0 to 69999, to reach
                // far past the grid's edges and past 16 bits.
                for (int i = 0; i < n; ++i)
                    bytes += std::to_string(pick(3) == 0 ? pick(70000) : pick(30)) + (i + 1 < n ? ";" : "");
                if (pick(8) == 0)
                    bytes += " ";
                // sizeof counts the terminating NUL, which must not be picked.
                bytes += finals[pick(int(sizeof finals) - 1)];
                break;
            }
            default:
                bytes += pieces[pick(int(std::size(pieces)))];
                break;
            }
        }
        t.advance(bytes);
        // Sizes go down to a single cell, where a wide character has no room.
        if (pick(50) == 0)
            t.resize(1 + pick(12), 1 + pick(20));
        if (pick(40) == 0)
            t.scroll_display(term::Scroll::lines(pick(20) - 10));
        if (pick(60) == 0) {
            // Lines run from -5 to 4 and columns from 0 to 19 whatever the current size, so the
            // ends may lie outside the grid when the selection is read.
            t.selection = term::Selection(term::SelectionType(pick(4)), { pick(10) - 5, pick(20) }, term::Side::Left);
            t.selection->update({ pick(10) - 3, pick(20) }, term::Side::Right);
            (void)t.selection_to_string();
        }
        // ASSERT ends the test at the first broken round, before later rounds build on a bad
        // cursor.
        auto const& cur = t.grid().cursor.point;
        ASSERT_GE(cur.line, 0);
        ASSERT_LT(cur.line, t.screen_lines());
        ASSERT_GE(cur.column, 0);
        ASSERT_LT(cur.column, t.columns());
        ASSERT_LE(t.history_size(), 50);
        (void)screen_text(t);
        (void)t.damage();
        // Cleared so that the next round's damage comes from its own changes.
        t.reset_damage();
    }
}

}
