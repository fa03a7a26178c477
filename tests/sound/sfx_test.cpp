#include <gtest/gtest.h>

#include "sound/ring.h"
#include "sound/sfx.h"

using namespace sound;
using namespace sound::sfx;

namespace {
Grid const NO_MUSIC { false, 0, 44100.0 * 60 / 512 };

}

TEST(CueVoices, CountsFoldIntoRepeats)
{
    Voices v(44100);
    ASSERT_TRUE(v.enqueue(tool_cue(0, 0, 2), 0, NO_MUSIC));
    EXPECT_EQ(v.slot(0).repeats, 2u);
    EXPECT_EQ(v.slot(0).interval, 2583u);
    std::vector<float> gains;
    v.fire(0);
    EXPECT_EQ(v.slot(0).due, 2583u);
    EXPECT_FLOAT_EQ(v.slot(0).gain, 0.78f);
    v.fire(2583);
    EXPECT_EQ(v.slot(0).kind, CueSlot::Free);

    Voices nine(44100);
    nine.enqueue(tool_cue(0, 0, 9), 0, NO_MUSIC);
    EXPECT_EQ(nine.slot(0).repeats, 6u);
    EXPECT_EQ(nine.slot(0).interval, 1291u);
    Voices one(44100);
    one.enqueue(tool_cue(0, 0, 0), 0, NO_MUSIC);
    EXPECT_EQ(one.slot(0).repeats, 1u);
}

TEST(CueVoices, SourcePlacesTheCue)
{
    struct Case {
        std::uint32_t source;
        float pan;
        float gain;
    };
    Case const cases[] = { { 0, 0, 1 }, { 1, -0.2f, 0.8f }, { 2, 0.2f, 0.8f }, { 3, -0.3f, 0.8f }, { 6, 0.4f, 0.8f },
        { 7, -0.2f, 0.8f }, { 300, -0.3f, 0.8f } };
    for (Case const& c : cases) {
        Voices v(48000);
        v.enqueue(tool_cue(c.source, 2, 1), 0, NO_MUSIC);
        EXPECT_FLOAT_EQ(v.slot(0).pan, c.pan) << c.source;
        EXPECT_FLOAT_EQ(v.slot(0).gain, c.gain) << c.source;
    }
}

TEST(CueVoices, GridWaitsForTheNextHalfStepWhenMusicPlays)
{
    Grid music { true, 1000, 44100.0 * 60 / 512 };
    Voices v(44100);
    v.enqueue(tool_cue(0, 0, 1), 1000 + 2583 + 10, music);
    EXPECT_EQ(v.slot(0).due, 1000u + 5167u);
    v.enqueue(tool_cue(0, 0, 1), 1010, NO_MUSIC);
    EXPECT_EQ(v.slot(1).due, 1010u);
    // The rhythm judgements start 0.06 s late.
    v.enqueue(judgement_cue(0), 1000, NO_MUSIC);
    EXPECT_EQ(v.slot(2).due, 1000u + 2646u);
    v.enqueue(judgement_cue(0), 1000, NO_MUSIC, true);
    EXPECT_EQ(v.slot(3).due, 1000u) << "the effects preview starts at once";
}

TEST(CueVoices, SixteenSlotsThenDrop)
{
    Voices v(48000);
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(v.enqueue(tool_cue(0, 0, 1), 1'000'000, NO_MUSIC));
    EXPECT_FALSE(v.enqueue(tool_cue(0, 0, 1), 1'000'000, NO_MUSIC));
    EXPECT_FALSE(v.enqueue(tool_cue(0, 17, 1), 0, NO_MUSIC)) << "no such tool voice";
}

TEST(CueVoices, SweepRestartsAndSprayEnergyIsCapped)
{
    Voices v(48000);
    v.enqueue(plain_cue(3), 0, NO_MUSIC);
    v.fire(0);
    v.block_update(0);
    v.block_update(0);
    float t = v.sweep_time();
    v.enqueue(plain_cue(3), 64, NO_MUSIC);
    v.fire(64);
    v.block_update(0);
    EXPECT_LT(v.sweep_time(), t);

    for (int i = 0; i < 4; ++i)
        v.enqueue(plain_cue(2), 100, NO_MUSIC);
    v.fire(100);
    EXPECT_FLOAT_EQ(v.burst_energy(), 0.5f);
}

TEST(CueVoices, PriorityDecidesWhoGetsABusyPlayer)
{
    Voices v(48000);
    v.enqueue(tool_cue(0, 6, 1), 0, NO_MUSIC);
    v.enqueue(tool_cue(0, 10, 1), 0, NO_MUSIC);
    v.fire(0);
    ASSERT_TRUE(v.player(0).recipe && v.player(1).recipe);
    CueRecipe const* tool6 = v.player(0).recipe;
    CueRecipe const* tool10 = v.player(1).recipe;

    v.enqueue(judgement_cue(2), 0, NO_MUSIC, true);
    v.fire(0);
    EXPECT_EQ(v.player(0).recipe, tool6) << "priority 1 cannot take a tool voice";
    EXPECT_EQ(v.player(1).recipe, tool10);

    v.enqueue(plain_cue(8), 0, NO_MUSIC);
    v.fire(0);
    EXPECT_EQ(v.player(0).recipe, kind_recipe(8, 0)) << "priority 3 takes the quieter player (a tie: player 0)";
}

TEST(CueVoices, RestStepHoldsThePhase)
{
    Voices v(48000);
    v.enqueue(tool_cue(0, 8, 1), 0, NO_MUSIC);
    v.fire(0);
    v.block_update(0);
    // Into the rest step (0.045 s to 0.09 s).
    float phase_at_rest = 0;
    for (int s = 0; s < 48000 * 0.08; ++s) {
        if (s % 32 == 0)
            v.block_update(0);
        v.sample();
        if (s == int(48000 * 0.05))
            phase_at_rest = v.player(0).phase;
    }
    EXPECT_TRUE(v.player(0).rest);
    EXPECT_EQ(v.player(0).phase, phase_at_rest);
}

TEST(CueVoices, BusyUntilEverythingDiedAway)
{
    Voices v(48000);
    EXPECT_FALSE(v.busy());
    v.enqueue(plain_cue(10), 0, NO_MUSIC);
    EXPECT_TRUE(v.busy());
    v.fire(0);
    EXPECT_TRUE(v.thump_on());
    for (int s = 0; s < 48000; ++s) {
        if (s % 32 == 0)
            v.block_update(0);
        v.sample();
    }
    EXPECT_FALSE(v.busy());
    v.block_update(0.5f);
    EXPECT_TRUE(v.busy()) << "the hiss is being fed";
}
