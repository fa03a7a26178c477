#include <gtest/gtest.h>

#include "app/workspace/switcher_state.h"

using workspace::switcher::SwitcherState;
using namespace std::chrono_literals;

namespace {
base::Instant const t0 = base::Instant(std::chrono::seconds(100));
}

TEST(Switcher, StepsFromTheActiveTerminalAndWraps)
{
    struct Case {
        int step;
        size_t count;
        std::optional<size_t> active;
        size_t expected;
    };
    Case const cases[] = {
        { +1, 1, 0, 0 },   // one terminal: it is highlighted
        { -1, 3, 0, 2 },   // back from the first wraps to the last
        { +1, 3, 2, 0 },   // on from the last goes to the first
        { +1, 3, std::nullopt, 1 },
    };
    for (auto const& c : cases) {
        SwitcherState s;
        ASSERT_TRUE(s.step(c.step, c.count, c.active, t0));
        EXPECT_EQ(s.selected, std::optional<size_t>(c.expected));
        EXPECT_TRUE(s.is_open());
    }
    SwitcherState none;
    EXPECT_FALSE(none.step(1, 0, std::nullopt, t0));
    EXPECT_FALSE(none.selected);
}

TEST(Switcher, FurtherStepsMoveFromTheSelection)
{
    SwitcherState s;
    s.step(1, 4, 0, t0);
    s.step(1, 4, 0, t0 + 10ms);
    s.step(1, 4, 0, t0 + 20ms);
    EXPECT_EQ(s.selected, std::optional<size_t>(3));
    EXPECT_EQ(s.commit(4, t0 + 30ms), std::optional<size_t>(3));
    EXPECT_TRUE(s.is_closing());
    // A terminal closed meanwhile: nothing to switch to.
    SwitcherState t;
    t.step(-1, 3, 0, t0);
    EXPECT_EQ(t.commit(2, t0), std::nullopt);
}

TEST(Switcher, FadeReopensFromItsCurrentOpacity)
{
    SwitcherState s;
    s.step(1, 3, 0, t0);
    EXPECT_FLOAT_EQ(s.raw_progress(t0 + 70ms), 0.5f);
    EXPECT_FLOAT_EQ(s.raw_progress(t0 + 1s), 1.0f);
    s.commit(3, t0 + 1s);
    EXPECT_FLOAT_EQ(s.raw_progress(t0 + 1s + 70ms), 0.5f);
    // Alt+Tab during the fade-out: not open any more, so it starts from the active terminal.
    s.step(1, 3, 2, t0 + 1s + 70ms);
    EXPECT_EQ(s.selected, std::optional<size_t>(0));
    EXPECT_FLOAT_EQ(s.ramp_from, 0.5f);
    EXPECT_TRUE(s.settle(t0 + 1s + 70ms, false));
}

TEST(Switcher, FadeOutEndsOnTheFirstRenderAtZero)
{
    SwitcherState s;
    s.step(1, 2, 0, t0);
    s.close(t0 + 1s);
    EXPECT_TRUE(s.settle(t0 + 1s + 100ms, false));
    EXPECT_TRUE(s.selected);
    EXPECT_FALSE(s.settle(t0 + 1s + 140ms, false));
    EXPECT_FALSE(s.selected);
    // Reduce motion shows and hides at once.
    SwitcherState r;
    r.step(1, 2, 0, t0);
    EXPECT_EQ(r.progress(t0, true), 1.0f);
    r.close(t0);
    EXPECT_FALSE(r.settle(t0, true));
}
