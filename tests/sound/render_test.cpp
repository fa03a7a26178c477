#include <gtest/gtest.h>

#include <cmath>

#include "sound/render.h"
#include "sound/support/rig.h"

using namespace sound;
using sound::testing::Rig;

namespace {
bool all_finite_within_one(std::vector<float> const& v)
{
    for (float x : v) {
        if (!std::isfinite(x) || std::fabs(x) >= 1.0f)
            return false;
    }
    return true;
}
}

TEST(Render, BufferShapes)
{
    {
        Rig rig;
        rig.shared->scene = 1;
        std::vector<float> buf(101, 7.0f);
        render(rig.state, buf.data(), 101, 2);
        EXPECT_EQ(rig.state.clock(), 50u);
        EXPECT_EQ(buf[100], 0.0f) << "the incomplete last frame is zeroed";
    }
    {
        Rig rig(48000, 3);
        rig.push(tool_cue(0, 2, 1));
        std::vector<float> buf(3 * 2000, 7.0f);
        render(rig.state, buf.data(), buf.size(), 3);
        bool sound = false;
        for (std::size_t i = 0; i < buf.size(); i += 3) {
            ASSERT_EQ(buf[i + 2], 0.0f);
            sound = sound || buf[i] != 0;
        }
        EXPECT_TRUE(sound);
    }
    {
        // One channel carries the average of left and right; a centred cue sounds the same.
        Rig mono(48000, 1), stereo(48000, 2);
        mono.push(tool_cue(0, 3, 1));
        stereo.push(tool_cue(0, 3, 1));
        auto m = mono.run(3000);
        auto s = stereo.run(3000);
        for (std::size_t i = 0; i < 3000; ++i)
            ASSERT_NEAR(m[i], (s[2 * i] + s[2 * i + 1]) / 2, 1e-6);
    }
    {
        Rig rig;
        std::vector<float> buf(1, 7.0f);
        render(rig.state, buf.data(), 1, 2);
        EXPECT_EQ(buf[0], 0.0f);
        EXPECT_EQ(rig.state.clock(), 0u);
    }
}

TEST(Render, EveryCueSoundsFiniteAndBelowOne)
{
    std::vector<std::uint64_t> cues;
    for (std::uint8_t voice = 0; voice <= 16; ++voice)
        cues.push_back(tool_cue(voice, voice, voice % 5));
    for (std::uint8_t kind = 1; kind <= 13; ++kind)
        cues.push_back(kind == 7 ? judgement_cue(1) : plain_cue(kind));
    for (std::uint64_t cue : cues) {
        Rig rig;
        // Levels rise from 0 when a stream opens; let them settle first.
        rig.run(48000 / 2);
        rig.push(cue);
        auto out = rig.run(48000 / 2);
        EXPECT_GT(sound::testing::peak(out), 0.001f) << std::hex << cue;
        EXPECT_TRUE(all_finite_within_one(out)) << std::hex << cue;
    }
}

TEST(Render, LevelsScaleAndMuteSilences)
{
    auto level = [](auto setup) {
        Rig rig;
        setup(*rig.shared);
        rig.push(tool_cue(0, 13, 1));
        return sound::testing::rms(rig.run(48000 / 4));
    };
    double full = level([](SharedParams&) { });
    double half_sfx = level([](SharedParams& s) { s.sfx = 0.5f; });
    double half_master = level([](SharedParams& s) { s.master = 0.5f; });
    double ducked = level([](SharedParams& s) { s.background = 0.25f; });
    double muted = level([](SharedParams& s) { s.mute = true; });
    double gone = level([](SharedParams& s) { s.background = 0.0f; });
    ASSERT_GT(full, 0.001);
    EXPECT_NEAR(half_sfx / full, 0.5, 0.05);
    EXPECT_NEAR(half_master / full, 0.5, 0.05);
    EXPECT_NEAR(ducked / full, 0.25, 0.03);
    EXPECT_EQ(muted, 0.0);
    EXPECT_EQ(gone, 0.0);
}

TEST(Render, DrainsAtMost64CommandsABlock)
{
    Rig rig;
    for (int i = 0; i < 100; ++i)
        rig.push(COMMAND_MUSIC_REFRESH);
    rig.run(32, 32);
    EXPECT_EQ(rig.ring->pending(), 36u);
    rig.run(32, 32);
    EXPECT_EQ(rig.ring->pending(), 0u);
}

TEST(Render, MusicIsDeterministic)
{
    auto block = [](std::uint8_t track) {
        Rig rig;
        rig.shared->scene = track == 4 ? 2 : 1;
        rig.shared->theme = track == 4 ? 0 : track;
        rig.shared->activity = 1;
        auto out = rig.run(48000 * 4);
        EXPECT_EQ(rig.state.deck(rig.state.current_deck()).song()->track, track);
        EXPECT_GT(sound::testing::peak(out), 0.01f) << int(track);
        EXPECT_TRUE(all_finite_within_one(out)) << int(track);
        return sound::testing::hash(out);
    };
    for (std::uint8_t track = 0; track < 5; ++track) {
        std::uint64_t a = block(track);
        EXPECT_EQ(a, block(track)) << "track " << int(track);
    }
    EXPECT_NE(block(0), block(1));
}

TEST(Render, DirectorFadesInAndCrossFadesOnTheNextBar)
{
    Rig rig;
    rig.shared->scene = 1;
    rig.shared->theme = 2;
    rig.run(32, 32);
    EXPECT_EQ(rig.state.current_deck(), 0);
    EXPECT_EQ(rig.state.transition().kind, Transition::FadeIn);
    EXPECT_EQ(rig.state.transition().duration, 38400u);
    rig.run(38400);
    EXPECT_EQ(rig.state.transition().kind, Transition::None);

    // To the hive view: track 4 starts on the next bar line.
    rig.shared->scene = 2;
    rig.run(32, 32);
    Transition t = rig.state.transition();
    ASSERT_EQ(t.kind, Transition::Cross);
    EXPECT_EQ(t.start, 16u * 5625);
    EXPECT_EQ(t.duration, 32u * 5625);
    EXPECT_EQ(t.midpoint, t.start + 16 * 5625);
    EXPECT_EQ(rig.state.deck(1).song()->track, 4);

    // A new wish during the cross-fade waits for its end.
    rig.shared->scene = 1;
    rig.shared->theme = 0;
    rig.run(t.start + t.duration - rig.state.clock() - 32);
    EXPECT_EQ(rig.state.transition().kind, Transition::Cross);
    rig.run(64, 32);
    EXPECT_EQ(rig.state.current_deck(), 1);
    EXPECT_EQ(rig.state.transition().kind, Transition::Cross) << "then it cross-fades again";
    EXPECT_EQ(rig.state.deck(0).song()->track, 0);
}

TEST(Render, ActivityBuildsLayersAtBarLines)
{
    Rig rig(8000);
    rig.shared->scene = 1;
    rig.run(32, 32);
    EXPECT_EQ(rig.state.gate(deck::Arp), 0.0f);
    rig.shared->activity = 1;
    rig.run_seconds(0.17);
    EXPECT_LT(rig.state.activity(), 0.30f);
    rig.run_seconds(0.02);
    EXPECT_GT(rig.state.activity(), 0.30f);
    EXPECT_EQ(rig.state.gate_target(deck::Arp), 0.0f) << "layers change only at bar lines";
    rig.run_seconds(1.875 - 0.19 + 0.01);
    EXPECT_EQ(rig.state.gate_target(deck::Arp), 1.0f);
    EXPECT_EQ(rig.state.gate_target(deck::Lead), 1.0f);
    EXPECT_EQ(rig.state.gate_target(deck::Counter), 1.0f);

    rig.run_seconds(4);
    rig.shared->activity = 0;
    rig.run_seconds(3.0);
    EXPECT_GT(rig.state.activity(), 0.77f);
    rig.run_seconds(0.2);
    EXPECT_LT(rig.state.activity(), 0.77f);
}

TEST(Render, IdleMusicThinsThenStopsAndGoesSilent)
{
    Rig rig(8000);
    rig.shared->scene = 1;
    rig.shared->activity = 1;
    rig.run_seconds(10);
    EXPECT_EQ(rig.state.gate_target(deck::Drums), 1.0f);
    rig.run_seconds(36.5);
    EXPECT_NEAR(rig.state.music_target(), 0.4f, 1e-6);
    EXPECT_EQ(rig.state.gate_target(deck::Drums), 0.0f);
    EXPECT_EQ(rig.state.gate_target(deck::Arp), 0.0f);
    EXPECT_EQ(rig.state.gate_target(deck::Bass), 1.0f);
    EXPECT_FALSE(rig.shared->silent);

    rig.run_seconds(240 - 46.5 + 0.1);
    EXPECT_EQ(rig.state.transition().kind, Transition::FadeOut);
    rig.run_seconds(1.5);
    EXPECT_EQ(rig.state.current_deck(), -1);
    EXPECT_FALSE(rig.shared->silent) << "echoes still ring";
    rig.run_seconds(8);
    EXPECT_TRUE(rig.shared->silent);

    // Any command is activity again.
    rig.push(COMMAND_MUSIC_REFRESH);
    rig.run(32, 32);
    EXPECT_FALSE(rig.shared->silent);
    EXPECT_EQ(rig.state.current_deck(), 0);
}

TEST(Render, SprayHissNeedsFeeding)
{
    Rig rig;
    rig.shared->scene = 1;
    rig.shared->theme = 0;
    rig.shared->spray = 0.8f;
    rig.shared->spray_counter = 1;
    rig.run(32, 32);
    EXPECT_FLOAT_EQ(rig.state.spray_target(), 0.8f);
    rig.run(48000 / 4);
    EXPECT_EQ(rig.state.spray_target(), 0.0f);
    rig.shared->theme = 1;
    rig.shared->spray_counter = 2;
    rig.run(32, 32);
    EXPECT_EQ(rig.state.spray_target(), 0.0f) << "only the westworld theme hisses";
}

TEST(Render, MusicPreview)
{
    Rig rig(8000);
    rig.push(music_preview_command(3));
    rig.run(32, 32);
    EXPECT_EQ(rig.state.current_deck(), 0) << "a preview plays even with no view showing";
    EXPECT_EQ(rig.state.deck(0).song()->track, 3);
    double step = 8000.0 * 60 / 512;
    EXPECT_EQ(rig.state.preview_end(), std::uint64_t(128 * step));
    rig.run_seconds(1);
    EXPECT_GT(rig.state.activity(), 0.8f);
    rig.run_seconds(15);
    EXPECT_EQ(rig.state.transition().kind, Transition::FadeOut) << "the preview ended";

    // The same track again while it plays: 128 steps from the current one.
    Rig again(8000);
    again.shared->scene = 1;
    again.shared->theme = 3;
    again.run_seconds(2);
    std::uint64_t k = std::uint64_t(double(again.state.clock()) / step);
    again.push(music_preview_command(3));
    again.run(32, 32);
    EXPECT_EQ(again.state.preview_end(), std::uint64_t(double(k + 128) * step));
}

TEST(Render, EffectsPreviewPlaysItsSequence)
{
    Rig rig(8000);
    rig.push(COMMAND_EFFECTS_PREVIEW);
    rig.run_seconds(17.0);
    EXPECT_TRUE(rig.state.effects_preview_pending());
    rig.run_seconds(0.7);
    EXPECT_FALSE(rig.state.effects_preview_pending());
    EXPECT_FALSE(rig.shared->silent);
    rig.run_seconds(2);
    EXPECT_TRUE(rig.shared->silent);
}
