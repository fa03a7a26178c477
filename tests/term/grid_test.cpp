/*
 * Feeds text to a terminal, resizes it and checks the visible text, the scrollback and the cursor.
 * Sizes and points are given as line, then column, and negative lines lie in the scrollback. The
 * primary screen rewraps its text, while the alternate screen is only cut. Steps within a test
 * build on each other, as each resize starts from the last one's result.
 */
#include <gtest/gtest.h>

#include "term/support/screen.h"
#include "term/term.h"

using term::Point;
using term_test::line_text;
using term_test::screen_text;

namespace {

TEST(Reflow, RewrapsSoftWrappedLinesOnResize)
{
    term::Term t(4, 10);
    t.advance("0123456789abcdef\r\nxy");
    EXPECT_EQ(screen_text(t), "0123456789\nabcdef\nxy");

    t.resize(4, 20);
    EXPECT_EQ(screen_text(t), "0123456789abcdef\nxy");
    EXPECT_EQ(t.grid().cursor.point, (Point { 1, 2 }));

    // Sixteen characters at width 4 take four rows and xy a fifth, so the top row moves to the
    // scrollback.
    t.resize(4, 4);
    EXPECT_EQ(screen_text(t), "4567\n89ab\ncdef\nxy");
    EXPECT_EQ(t.history_size(), 1);
    EXPECT_EQ(line_text(t, -1), "0123");
    EXPECT_EQ(t.grid().cursor.point, (Point { 3, 2 }));

    // Back to the first width: the same lines as at the start.
    t.resize(4, 10);
    EXPECT_EQ(screen_text(t), "0123456789\nabcdef\nxy");
    EXPECT_EQ(t.history_size(), 0);
}

TEST(Reflow, HardLineEndsStay)
{
    term::Term t(3, 6);
    t.advance("abc\r\ndef");
    t.resize(3, 3);
    EXPECT_EQ(screen_text(t), "abc\ndef");
    t.resize(3, 8);
    EXPECT_EQ(screen_text(t), "abc\ndef");
}

TEST(Reflow, CursorAfterAFullLineKeepsItsPendingWrap)
{
    term::Term t(3, 4);
    t.advance("abcd");
    EXPECT_TRUE(t.grid().cursor.input_needs_wrap);
    // The cursor sat on the last column with a wrap pending. With room to its right it moves on to
    // column 4, so that e follows d instead of overwriting it.
    t.resize(3, 8);
    EXPECT_EQ(t.grid().cursor.point, (Point { 0, 4 }));
    EXPECT_FALSE(t.grid().cursor.input_needs_wrap);
    t.advance("e");
    EXPECT_EQ(screen_text(t), "abcde");
    t.resize(3, 5);
    EXPECT_EQ(t.grid().cursor.point, (Point { 0, 4 }));
    EXPECT_TRUE(t.grid().cursor.input_needs_wrap);
    t.advance("f");
    EXPECT_EQ(screen_text(t), "abcde\nf");
}

TEST(Reflow, WideCharactersMoveWhole)
{
    term::Term t(3, 6);
    t.advance("ab中文");
    t.resize(3, 3);
    EXPECT_EQ(screen_text(t), "ab\n中\n文");
    // The wide character needs two cells and only one was left, so a spacer fills it and must
    // vanish when rewrapped.
    EXPECT_TRUE(t.grid()[0][2].has(term::flags::leading_wide_char_spacer));
    t.resize(3, 6);
    EXPECT_EQ(screen_text(t), "ab中文");
}

TEST(Resize, ShrinkingLinesDropsBlankLinesBelowTheCursorFirst)
{
    term::Term t(6, 10);
    t.advance("one\r\ntwo\r\n$ ");
    t.resize(3, 10);
    EXPECT_EQ(screen_text(t), "one\ntwo\n$");
    EXPECT_EQ(t.history_size(), 0);
    t.resize(2, 10);
    EXPECT_EQ(screen_text(t), "two\n$");
    EXPECT_EQ(t.history_size(), 1);
    // Growing takes lines back from the scrollback.
    t.resize(5, 10);
    EXPECT_EQ(screen_text(t), "one\ntwo\n$");
    EXPECT_EQ(t.grid().cursor.point, (Point { 2, 2 }));
}

TEST(Resize, AlternateScreenIsCutNotReflowed)
{
    term::Term t(3, 6);
    // The first h ends the escape sequence; the text is abcdefgh.
    t.advance("\x1b[?1049habcdefgh");
    t.resize(3, 3);
    EXPECT_EQ(screen_text(t), "abc\ngh");
    t.advance("\x1b[?1049l");
    EXPECT_EQ(t.screen_lines(), 3);
    EXPECT_EQ(t.columns(), 3);
}

TEST(Resize, ScrollbackLimitHoldsAfterReflow)
{
    term::Config config;
    config.max_scroll_history_lines = 10;
    term::Term t(2, 10, config);
    for (int i = 0; i < 30; ++i)
        t.advance("0123456789\r\n");
    // Halving the width splits each stored line in two, so the limit has to be applied again.
    t.resize(2, 5);
    EXPECT_EQ(t.history_size(), 10);
}

}
