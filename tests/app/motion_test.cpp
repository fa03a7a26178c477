/*
 * Drives springs, page transitions, ramps and control states with a clock moved by hand and a
 * window that merely counts frame requests. A motion reads the clock when it is stepped or asked
 * for its progress, so a test advances the clock first and then calls it. The frame count shows
 * whether the motion still wants to be drawn, which has to stop once it is at rest. The last tests
 * swap in a small shell script for the gsettings program to check how the system's reduced motion
 * setting is read.
 */
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/kit/motion.h"
#include "app/kit/theme.h"

namespace {

using namespace std::chrono_literals;
using motion::MotionSpeed;
using motion::Spring;

// The one call the motions make on a window; the count tells a moving one from one at rest.
struct FakeWindow {
    int frames { 0 };
    void request_animation_frame() { ++frames; }
};

// The clock is installed process-wide by pointer to a member, so TearDown has to take it out again
// before the fixture is destroyed.
class MotionTest : public ::testing::Test {
protected:
    void SetUp() override { base::set_clock(&clock); }
    void TearDown() override { base::set_clock(nullptr); }
    base::TestClock clock;
    FakeWindow window;
};

TEST_F(MotionTest, PresetsAreCriticallyDamped)
{
    for (auto speed : { MotionSpeed::Fast, MotionSpeed::Medium, MotionSpeed::Slow }) {
        auto p = motion::spring_preset(speed);
        // Critical damping for unit mass is 2√k: with the medium stiffness of 2573.841 that is
        // about 101.5. The tolerance is relative, as the presets differ in size.
        EXPECT_NEAR(p.damping, 2 * std::sqrt(p.stiffness), 2 * std::sqrt(p.stiffness) * 1e-5);
    }
    EXPECT_EQ(motion::duration_seconds(MotionSpeed::Medium), 0.182f);
}

TEST_F(MotionTest, RetargetSetsThresholdAndMovesFromTheNextStep)
{
    Spring far = Spring::create(0, MotionSpeed::Medium);
    clock.advance(16ms);
    EXPECT_EQ(far.step(window, false, 100), 0.0f); // integrates towards the old target
    // A thousandth of the distance: 100 gives 0.1. The short move of 0.5 below gets 0.001 and not
    // 0.0005, so there is a floor.
    EXPECT_FLOAT_EQ(far.rest_threshold, 0.1f);
    EXPECT_EQ(window.frames, 1);
    clock.advance(16ms);
    float p = far.step(window, false, 100);
    EXPECT_GT(p, 0.0f);
    EXPECT_LT(p, 100.0f);

    Spring near = Spring::create(0, MotionSpeed::Medium);
    near.step(window, false, 0.5f);
    EXPECT_FLOAT_EQ(near.rest_threshold, 0.001f);
    // The same target again keeps the threshold.
    near.rest_threshold = 0.5f;
    // 1e-8 is less than half a float step at 0.5, so the sum rounds back to 0.5f. The threshold
    // planted above survives because step sees no new target.
    near.step(window, false, 0.5f + 1e-8f);
    EXPECT_EQ(near.rest_threshold, 0.5f);
}

TEST_F(MotionTest, SpringSettlesAndStopsAskingForFrames)
{
    Spring s = Spring::create(0, MotionSpeed::Fast);
    s.step(window, false, 1);
    int steps = 0;
    // The bound of 1000 keeps a spring that never settles from hanging the run; 100 steps are 1.6
    // s.
    while (!s.is_settled() && steps < 1000) {
        clock.advance(16ms);
        s.step(window, false, 1);
        ++steps;
    }
    EXPECT_LT(steps, 100);
    // Exact on purpose: a settled spring sits on its target, not merely within the threshold of
    // it.
    EXPECT_EQ(s.position, 1.0f);
    int frames = window.frames;
    clock.advance(16ms);
    EXPECT_EQ(s.step(window, false, 1), 1.0f);
    EXPECT_EQ(window.frames, frames);
}

TEST_F(MotionTest, FastVelocityInsideThresholdKeepsMoving)
{
    Spring s = Spring::create(0, MotionSpeed::Medium);
    // Inside the position threshold of 0.001, so the velocity alone keeps the spring from
    // settling.
    s.position = 0.0005f;
    s.velocity = 1.0f; // above 0.001 × sqrt(2573.841) ≈ 0.0507
    s.step(window, false, 0);
    EXPECT_NE(s.velocity, 0.0f);
    EXPECT_EQ(window.frames, 1);
}

TEST_F(MotionTest, SnapJumpsWithoutFrames)
{
    Spring s = Spring::create(0, MotionSpeed::Slow);
    EXPECT_EQ(s.step(window, true, 42), 42.0f);
    EXPECT_TRUE(s.is_settled());
    EXPECT_EQ(window.frames, 0);
}

TEST_F(MotionTest, ClockGoingBackCountsAsNoTime)
{
    Spring s = Spring::create(0, MotionSpeed::Medium);
    s.step(window, false, 10);
    clock.advance(16ms);
    s.step(window, false, 10);
    float before = s.position;
    // The last step now lies a second in the future. A negative elapsed time would throw the
    // position off, so it has to count as zero.
    s.last = clock.now() + 1s;
    s.step(window, false, 10);
    EXPECT_EQ(s.position, before);
}

enum class Tab : std::uint8_t { A, B, C };

TEST_F(MotionTest, PagesFadeInOutAndTurnAround)
{
    // This vector is the state carried from call to call; the returned frames describe a single
    // call.
    std::vector<motion::Page<Tab>> pages;
    auto frames = motion::step_pages(pages, Tab::A, 20.0f, window, false);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].active);
    EXPECT_EQ(frames[0].opacity, 0.0f);
    EXPECT_EQ(frames[0].offset, 20.0f);
    // 60 × 16 ms is close to a second, long enough for the fade to end.
    for (int i = 0; i < 60; ++i) {
        clock.advance(16ms);
        frames = motion::step_pages(pages, Tab::A, 20.0f, window, false);
    }
    EXPECT_EQ(frames[0].opacity, 1.0f);
    EXPECT_EQ(frames[0].offset, 0.0f);

    clock.advance(16ms);
    frames = motion::step_pages(pages, Tab::B, 20.0f, window, false);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].key, Tab::A); // inactive first
    EXPECT_EQ(frames[1].key, Tab::B);
    // Turns back to A 80 ms into the change, while A is still fading out and its entry still
    // exists.
    clock.advance(40ms);
    motion::step_pages(pages, Tab::B, 20.0f, window, false);
    clock.advance(40ms);
    frames = motion::step_pages(pages, Tab::A, 20.0f, window, false);
    // A is reused, not appended again.
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].key, Tab::A);
    for (int i = 0; i < 100; ++i) {
        clock.advance(16ms);
        frames = motion::step_pages(pages, Tab::A, 20.0f, window, false);
    }
    // Once B has faded out it leaves both the frames and the stored pages.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].key, Tab::A);
    EXPECT_EQ(pages.size(), 1u);
}

TEST_F(MotionTest, PagesSnapUnderReduceMotion)
{
    std::vector<motion::Page<Tab>> pages;
    // With motion reduced, A is gone on the very next call, without the clock moving.
    motion::step_pages(pages, Tab::A, 20.0f, window, true);
    auto frames = motion::step_pages(pages, Tab::C, 20.0f, window, true);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].key, Tab::C);
    EXPECT_EQ(frames[0].opacity, 1.0f);
    EXPECT_EQ(frames[0].offset, 0.0f);
    EXPECT_EQ(window.frames, 0);
}

TEST_F(MotionTest, RampOpensClosesAndTurnsAround)
{
    motion::Ramp ramp(MotionSpeed::Medium); // 0.182 s
    EXPECT_FALSE(ramp.progress(window, false));
    ramp.open();
    // Half of 182 ms. The value returned is eased, while base below holds the plain fraction.
    clock.advance(91ms);
    auto half = ramp.progress(window, false);
    ASSERT_TRUE(half);
    EXPECT_NEAR(half->value, theme::ease(0.5f), 1e-3);
    EXPECT_TRUE(half->opening);
    ramp.close();
    EXPECT_NEAR(ramp.base, 0.5f, 1e-3);
    ramp.close(); // already closing: nothing
    EXPECT_FALSE(ramp.opening);
    clock.advance(45ms);
    ramp.open(); // from where it is
    // 45 of 182 ms is about 0.25, taken off the 0.5 where the close began. Opening goes on from
    // there, without a jump.
    EXPECT_NEAR(ramp.base, 0.25f, 1e-2);
    clock.advance(200ms);
    int frames = window.frames;
    auto full = ramp.progress(window, false);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->value, 1.0f);
    EXPECT_EQ(window.frames, frames); // open and at rest
    ramp.close();
    // 100 ms leaves about 0.45 to go, so it still shows; at 200 ms the close is over.
    clock.advance(100ms);
    EXPECT_TRUE(ramp.progress(window, false));
    clock.advance(100ms);
    EXPECT_FALSE(ramp.progress(window, false));
    EXPECT_FALSE(ramp.shown);
}

TEST_F(MotionTest, RampUnderReduceMotionIsInstant)
{
    motion::Ramp ramp;
    ramp.open();
    auto p = ramp.progress(window, true);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->value, 1.0f);
    ramp.close();
    EXPECT_FALSE(ramp.progress(window, true));
    EXPECT_EQ(window.frames, 0);
}

TEST_F(MotionTest, ValueRampKeepsPayloadWhileClosing)
{
    motion::ValueRamp<std::string> ramp(MotionSpeed::Fast);
    ramp.show("one");
    clock.advance(140ms);
    ASSERT_TRUE(ramp.progress(window, false));
    // Showing another value while open swaps the payload and keeps base at 1, so nothing fades in
    // again.
    ramp.show("two");
    EXPECT_EQ(ramp.value, "two");
    EXPECT_EQ(ramp.base, 1.0f);
    ramp.close();
    clock.advance(70ms);
    EXPECT_TRUE(ramp.progress(window, false));
    EXPECT_EQ(ramp.value, "two");
    // 150 ms after the close the fade is over, and the payload is dropped with it.
    clock.advance(80ms);
    EXPECT_FALSE(ramp.progress(window, false));
    EXPECT_FALSE(ramp.value);
}

TEST_F(MotionTest, ControlStateStartsAtItsFlag)
{
    // The value starts at 1, so a control first drawn as selected does not animate into that
    // state.
    motion::ControlState selected(1);
    auto [hover, value] = selected.step(window, false, 1);
    EXPECT_EQ(hover, 0.0f);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(window.frames, 0);
    // Returns whether the flag changed, so repeating it reports nothing new.
    EXPECT_TRUE(selected.set_hovered(true));
    EXPECT_FALSE(selected.set_hovered(true));
    // This step just takes up the new hover target; the movement comes with the next one.
    selected.step(window, false, 1);
    clock.advance(30ms);
    auto moving = selected.step(window, false, 1);
    EXPECT_GT(moving.first, 0.0f);
    EXPECT_GT(window.frames, 0);
}

// The process id in the folder name keeps test runs at the same time out of each other's files.
class FakeGsettings : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("uikit-gsettings-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string script(std::string const& body)
    {
        auto path = dir / "gsettings";
        // The stream is a temporary, closed at the end of this statement. Linux refuses to run a
        // file still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
};

TEST_F(FakeGsettings, OnlyTheWordFalseAsksForReducedMotion)
{
    // The setting says whether animations are enabled, so "false" means reduced motion.
    // Surrounding blanks are dropped, but case, quotes and a failing exit status count. The second
    // script answers just when it is called with the expected arguments.
    struct Case {
        char const* body;
        bool reduced;
    } cases[] = {
        { "printf 'false\\n'", true },
        { "[ \"$1 $2 $3\" = 'get org.gnome.desktop.interface enable-animations' ] && echo '  false  '", true },
        { "echo true", false },
        { "echo False", false },
        { "echo \"'false'\"", false },
        { "echo false; exit 1", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(motion::query_system_reduce_motion(script(c.body).c_str()), c.reduced) << c.body;
    // A program that cannot be started counts as no request.
    EXPECT_FALSE(motion::query_system_reduce_motion((dir / "missing").c_str()));
}

TEST_F(FakeGsettings, PreferenceForcesReducedMotionOn)
{
    // With the preference on, the machine's own setting must not matter, so no script stands in
    // for it.
    EXPECT_TRUE(motion::wanted_reduce_motion(true));
}

}
