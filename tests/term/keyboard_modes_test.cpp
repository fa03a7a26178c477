// The keyboard and output protocols a program switches on in the core:
// kitty's flag stacks per screen, modifyOtherKeys, synchronized output.

#include <gtest/gtest.h>

#include "base/clock.h"
#include "term/support/screen.h"
#include "term/term.h"

using term::EventKind;

namespace {

std::string replies(term_test::EventLog& log)
{
    std::string out;
    for (auto& e : log.take())
        if (e.kind == EventKind::PtyWrite)
            out += e.text;
    return out;
}

}

TEST(KeyboardModes, KittyFlagsStackPerScreen)
{
    term_test::EventLog log;
    term::Term t(4, 20, {}, log.listener());
    t.advance("\x1b[?u");
    EXPECT_EQ(replies(log), "\x1b[?0u");

    // Push, set (replace, add, remove), query.
    t.advance("\x1b[>1u\x1b[?u\x1b[>5u\x1b[?u\x1b[=8;2u\x1b[?u\x1b[=4;3u\x1b[?u\x1b[=3u\x1b[?u");
    EXPECT_EQ(replies(log), "\x1b[?1u\x1b[?5u\x1b[?13u\x1b[?9u\x1b[?3u");
    // Flags beyond the five the protocol has are not kept.
    t.advance("\x1b[=255u\x1b[?u");
    EXPECT_EQ(replies(log), "\x1b[?31u");
    EXPECT_EQ(t.kitty_keyboard_flags(), 31);

    // The alternate screen has a stack of its own, and leaving it brings the
    // primary's flags back.
    t.advance("\x1b[?1049h\x1b[?u\x1b[>7u\x1b[?u");
    EXPECT_EQ(replies(log), "\x1b[?0u\x1b[?7u");
    t.advance("\x1b[?1049l\x1b[?u");
    EXPECT_EQ(replies(log), "\x1b[?31u");
    t.advance("\x1b[?1049h\x1b[?u\x1b[<u\x1b[?u\x1b[?1049l");
    EXPECT_EQ(replies(log), "\x1b[?7u\x1b[?0u");

    // Pop one returns to the flags before the last push; popping more than
    // was pushed resets them.
    t.advance("\x1b[<u\x1b[?u\x1b[<10u\x1b[?u");
    EXPECT_EQ(replies(log), "\x1b[?1u\x1b[?0u");

    // A stack full of pushes forgets the oldest ones.
    for (int i = 0; i < 40; ++i)
        t.advance("\x1b[>1u");
    t.advance("\x1b[<16u\x1b[?u");
    EXPECT_EQ(replies(log), "\x1b[?1u");

    // A full reset clears the flags of both screens.
    t.advance("\x1b[>3u\x1b" "c\x1b[?u");
    EXPECT_EQ(replies(log), "\x1b[?0u");
}

TEST(KeyboardModes, ModifyOtherKeysLevelsAndVersionReplies)
{
    term_test::EventLog log;
    term::Term t(4, 20, {}, log.listener());
    EXPECT_EQ(t.modify_other_keys(), 0);
    t.advance("\x1b[>4;2m");
    EXPECT_EQ(t.modify_other_keys(), 2);
    t.advance("\x1b[>4;9m"); // not a level: ignored
    EXPECT_EQ(t.modify_other_keys(), 2);
    t.advance("\x1b[>4;1m");
    EXPECT_EQ(t.modify_other_keys(), 1);
    t.advance("\x1b[>4m");
    EXPECT_EQ(t.modify_other_keys(), 0);
    t.advance("\x1b[>4;1m\x1b" "c");
    EXPECT_EQ(t.modify_other_keys(), 0);

    // XTVERSION, and DA2 agreeing with DA1 and DECSCL on a VT220.
    log.take();
    t.advance("\x1b[>q\x1b[>0q\x1b[c\x1b[>c\x1bP$q\"p\x1b\\");
    EXPECT_EQ(replies(log), "\x1bP>|TarvelCode 0.1.3\x1b\\\x1bP>|TarvelCode 0.1.3\x1b\\\x1b[?62;22c\x1b[>1;103;0c\x1bP1$r62;1\"p\x1b\\");
}

TEST(KeyboardModes, SynchronizedOutputIsAModeThatReports)
{
    term_test::EventLog log;
    term::Term t(4, 20, {}, log.listener());
    t.advance("\x1b[?2026$p\x1b[?2026h\x1b[?2026$p");
    EXPECT_NE(t.mode() & term::mode::sync_output, 0u);
    t.advance("\x1b[?2026l\x1b[?2026$p");
    EXPECT_EQ(t.mode() & term::mode::sync_output, 0u);
    EXPECT_EQ(replies(log), "\x1b[?2026;2$y\x1b[?2026;1$y\x1b[?2026;2$y");
}

// A frame's hold is counted from the sequence that begins it: the stamp is the
// clock when ?2026h was read, kept while the frame is drawn, and gone with the
// frame (its end, or a reset); a second ?2026h inside a frame does not renew it.
TEST(KeyboardModes, SynchronizedFrameIsStampedWhenItBegins)
{
    base::TestClock clock;
    base::set_clock(&clock);
    term::Term t(4, 20);
    EXPECT_FALSE(t.sync_since());
    t.advance("\x1b[?2026hhalf");
    auto begun = clock.now();
    clock.advance(std::chrono::milliseconds(100));
    t.advance(" a frame\x1b[?2026h");
    EXPECT_EQ(t.sync_since(), std::optional(begun));
    t.advance("\x1b[?2026l");
    EXPECT_FALSE(t.sync_since());
    t.advance("\x1b[?2026h");
    EXPECT_EQ(t.sync_since(), std::optional(clock.now()));
    t.advance("\x1b" "c");
    EXPECT_FALSE(t.sync_since());
    EXPECT_EQ(t.mode() & term::mode::sync_output, 0u);
    base::set_clock(nullptr);
}

// DECSTR turns reverse wraparound off with the other modes it resets.
TEST(KeyboardModes, SoftResetClearsReverseWrap)
{
    term::Term t(3, 10);
    t.advance("\x1b[?45h\x1b[!p");
    EXPECT_EQ(t.mode() & term::mode::reverse_wrap, 0u);
}
