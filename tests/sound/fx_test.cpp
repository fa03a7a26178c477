#include <gtest/gtest.h>

#include <cmath>

#include "sound/fx.h"
#include "sound/render.h"

using namespace sound;

TEST(SoundBlocks, NarrowPulseHasNoDcOffset)
{
    float dt = 1.0f / 200;
    double sum = 0;
    float phase = 0;
    for (int i = 0; i < 200; ++i) {
        sum += pulse(phase, dt, 0.125f);
        advance_phase(phase, dt);
    }
    EXPECT_NEAR(sum / 200, 0, 0.02);
}

TEST(SoundBlocks, WavetableSteps)
{
    // Falling ramp: step 0 is 15, step 31 is 0; soft sine starts at 8.
    EXPECT_FLOAT_EQ(table_value(Table::FallingRamp, 0), 1.0f);
    EXPECT_FLOAT_EQ(table_value(Table::FallingRamp, 0.999f), -1.0f);
    EXPECT_NEAR(table_value(Table::SoftSine, 0), 0.0667f, 1e-4);
    EXPECT_FLOAT_EQ(table_value(Table::FallingRamp, 1.0f), -1.0f) << "a phase of 1 reads the last step";
}

TEST(SoundBlocks, LfsrPeriods)
{
    for (bool short_mode : { false, true }) {
        Lfsr lfsr;
        lfsr.short_mode = short_mode;
        EXPECT_EQ(lfsr.next(0.5f), 1.0f) << "the initial value holds until the first clock";
        Lfsr l2;
        l2.short_mode = short_mode;
        std::uint16_t start = l2.reg;
        int period = 0;
        // Short mode leaves the initial state; find the cycle it falls into.
        if (short_mode) {
            for (int i = 0; i < 1000; ++i)
                l2.clock();
            start = l2.reg;
        }
        do {
            l2.clock();
            ++period;
        } while (l2.reg != start && period < 70000);
        EXPECT_EQ(period, short_mode ? 127 : 32767);
    }
}

TEST(SoundBlocks, PingPongDelayImpulse)
{
    fx::PingPongDelay delay(48000);
    std::size_t n1 = 16876;
    EXPECT_EQ(delay.delay() + 1, n1);
    std::vector<float> left, right;
    for (std::size_t i = 0; i < 3 * n1 + 4; ++i) {
        auto o = delay.process(i == 0 ? 1.0f : 0.0f);
        left.push_back(o.left);
        right.push_back(o.right);
    }
    EXPECT_EQ(left[n1 - 1], 0.0f);
    EXPECT_GT(left[n1], 0.0f);
    EXPECT_LT(left[n1], 1.0f);
    EXPECT_EQ(right[2 * n1 - 1], 0.0f);
    EXPECT_GT(right[2 * n1], 0.0f);
    EXPECT_NEAR(right[2 * n1], 0.38f * left[n1] * left[n1], 1e-6) << "damped once more on the way";
    EXPECT_NEAR(left[3 * n1 - 1], 0.0f, 1e-9);
    EXPECT_GT(left[3 * n1], 1e-3f) << "and back on the left";
}

TEST(SoundBlocks, ReverbSizesFollowTheSampleRate)
{
    fx::Reverb reverb(48000);
    EXPECT_EQ(reverb.comb_length(0, 0), 1215u);
    EXPECT_EQ(reverb.comb_length(1, 0), std::size_t(1139 * 48000 / 44100) + 1);
    float sum = 0;
    for (int i = 0; i < 48000; ++i) {
        auto o = reverb.process(i == 0 ? 1.0f : 0.0f);
        ASSERT_TRUE(std::isfinite(o.left) && std::isfinite(o.right));
        sum += std::fabs(o.left);
    }
    EXPECT_GT(sum, 0.0f);
}

TEST(SoundBlocks, Conversions)
{
    EXPECT_FLOAT_EQ(note_hz(69), 440.0f);
    EXPECT_FLOAT_EQ(note_freq(200, 48000), 0.45f);
    EXPECT_FLOAT_EQ(decay_factor(0.08f, 48000), std::exp(-1.0f / 3840));
    EXPECT_FLOAT_EQ(decay_factor(0.003f, 48000), std::exp(-1.0f / 144));
    EXPECT_FLOAT_EQ(decay_factor(0, 48000), std::exp(-1.0f));
    EXPECT_EQ(blep(0.0f, 0.0f), 0.0f);
}
