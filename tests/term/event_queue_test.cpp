// The queue between the core and the thread that acts on its events: replies
// back to back join, wake-ups fold into one that goes last, the waker runs only
// for an event that finds the queue empty, and it is full at its limit.

#include <gtest/gtest.h>

#include "term/event_loop.h"

namespace {

term::Event event(term::EventKind kind, std::string text = {})
{
    term::Event e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
}

TEST(EventQueue, JoinsRepliesFoldsWakeupsAndWakesOnlyFromEmpty)
{
    term::EventQueue q;
    int wakes = 0;
    q.set_waker([&] { ++wakes; });
    q.push(event(term::EventKind::PtyWrite, "\x1b[0n"));
    q.push(event(term::EventKind::Wakeup));
    q.push(event(term::EventKind::PtyWrite, "\x1b[?62;22c"));
    q.push(event(term::EventKind::Title, "t"));
    q.push(event(term::EventKind::Wakeup));
    q.push(event(term::EventKind::PtyWrite, "\x1b[1;1R"));
    EXPECT_EQ(wakes, 1);
    auto taken = q.take();
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].kind, term::EventKind::PtyWrite);
    EXPECT_EQ(taken[0].text, "\x1b[0n\x1b[?62;22c");
    EXPECT_EQ(taken[1].kind, term::EventKind::Title);
    EXPECT_EQ(taken[2].text, "\x1b[1;1R");
    EXPECT_EQ(taken[3].kind, term::EventKind::Wakeup);
    EXPECT_TRUE(q.empty());

    // A wake-up alone wakes too; once taken, the next event wakes again.
    q.push(event(term::EventKind::Wakeup));
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(q.take().size(), 1u);
    q.push(event(term::EventKind::Bell));
    EXPECT_EQ(wakes, 3);
}

TEST(EventQueue, IsFullAtItsLimitOfEventsThatDoNotJoin)
{
    term::EventQueue q;
    // Each round adds two: the second reply joins the first.
    for (size_t i = 0; i < term::EventQueue::limit / 2; ++i) {
        EXPECT_FALSE(q.full());
        q.push(event(term::EventKind::Bell));
        q.push(event(term::EventKind::PtyWrite, "x"));
        q.push(event(term::EventKind::PtyWrite, "y"));
        q.push(event(term::EventKind::Wakeup));
    }
    EXPECT_TRUE(q.full());
    auto taken = q.take();
    ASSERT_EQ(taken.size(), term::EventQueue::limit + 1);
    EXPECT_EQ(taken[1].text, "xy");
    EXPECT_FALSE(q.full());
}

}
