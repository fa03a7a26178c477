#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sound/engine.h"

using namespace sound;
using namespace std::chrono_literals;

namespace {

struct EngineRig {
    explicit EngineRig(Levels l = {})
        : wake(std::make_shared<WakeChannel>())
        , engine(l, &clock, wake)
        , consumer(*engine.ring()->claim_consumer())
    {
        engine.start(l);
    }
    std::vector<std::uint64_t> drain()
    {
        std::vector<std::uint64_t> out;
        while (auto w = consumer.pop())
            out.push_back(*w);
        return out;
    }
    base::TestClock clock;
    std::shared_ptr<WakeChannel> wake;
    Engine engine;
    CommandRing::Consumer consumer;
};

}

TEST(SoundEngine, TokenBucketAllowsFiveAgentCuesThenRefills)
{
    EngineRig r;
    r.engine.set_sound_scene(1);
    r.drain();
    for (std::uint8_t voice = 0; voice < 6; ++voice)
        r.engine.play_cue(tool_cue(0, voice, 1));
    auto queued = r.drain();
    ASSERT_EQ(queued.size(), 5u);
    EXPECT_EQ(queued[4], tool_cue(0, 4, 1));

    r.clock.advance(124ms);
    r.engine.play_cue(tool_cue(0, 6, 1));
    EXPECT_TRUE(r.drain().empty()) << "0.124 s refills less than one token";
    r.clock.advance(1ms);
    r.engine.play_cue(tool_cue(0, 7, 1));
    EXPECT_EQ(r.drain().size(), 1u);
}

TEST(SoundEngine, PerKeyIntervals)
{
    EngineRig r;
    r.engine.set_sound_scene(1);
    r.drain();
    r.engine.play_cue(tool_cue(0, 3, 1));
    r.clock.advance(50ms);
    r.engine.play_cue(tool_cue(2, 3, 1));
    EXPECT_EQ(r.drain().size(), 1u) << "same voice 0.05 s apart";
    r.clock.advance(20ms);
    r.engine.play_cue(tool_cue(2, 3, 1));
    EXPECT_EQ(r.drain().size(), 1u) << "0.07 s after the first";

    r.engine.play_cue(plain_cue(1));
    r.clock.advance(400ms);
    r.engine.play_cue(plain_cue(1));
    r.clock.advance(100ms);
    r.engine.play_cue(plain_cue(1));
    EXPECT_EQ(r.drain().size(), 2u) << "the nameless event at most every 0.5 s";

    // Judgements have a key each.
    r.engine.set_music_theme(2);
    r.drain();
    r.engine.play_cue(judgement_cue(0));
    r.engine.play_cue(judgement_cue(1));
    r.engine.play_cue(judgement_cue(0));
    EXPECT_EQ(r.drain().size(), 2u);
}

TEST(SoundEngine, SceneAndThemeGates)
{
    struct Case {
        std::uint8_t kind;
        std::uint8_t scene;
        std::uint8_t theme;
        bool queued;
    };
    Case const cases[] = {
        { 0, 1, 3, true }, { 0, 2, 0, false }, { 0, 0, 0, false }, { 2, 1, 0, true }, { 2, 1, 1, false },
        { 3, 1, 1, true }, { 6, 1, 1, true }, { 6, 1, 0, false }, { 7, 1, 2, true }, { 8, 1, 3, false },
        { 9, 1, 3, true }, { 10, 1, 3, true }, { 10, 2, 3, false }, { 11, 2, 0, true }, { 13, 2, 1, true },
        { 12, 1, 0, false },
    };
    for (Case const& c : cases) {
        EngineRig r;
        r.engine.set_music_theme(c.theme);
        r.engine.set_sound_scene(c.scene);
        r.drain();
        r.engine.play_cue(c.kind == 7 ? judgement_cue(0) : plain_cue(c.kind));
        EXPECT_EQ(r.drain().size(), c.queued ? 1u : 0u)
            << "kind " << int(c.kind) << " scene " << int(c.scene) << " theme " << int(c.theme);
    }
}

TEST(SoundEngine, GameCuesCostNoToken)
{
    EngineRig r;
    r.engine.set_sound_scene(1);
    r.drain();
    r.engine.play_cue(plain_cue(2));
    EXPECT_EQ(r.drain().size(), 1u);
    EXPECT_FLOAT_EQ(r.engine.tokens(), 5);
}

TEST(SoundEngine, LevelGatesDropCuesButNotPreviews)
{
    struct Case {
        char const* name;
        void (*edit)(Levels&);
    };
    Case const cases[] = {
        { "muted", [](Levels& l) { l.mute = true; } },
        { "effects off", [](Levels& l) { l.sfx_on = false; } },
        { "effects at 0", [](Levels& l) { l.sfx = 0; } },
        { "master at 0", [](Levels& l) { l.master = 0; } },
    };
    for (Case const& c : cases) {
        Levels l;
        c.edit(l);
        EngineRig r(l);
        r.engine.set_sound_scene(1);
        r.drain();
        r.engine.play_cue(tool_cue(0, 0, 1));
        EXPECT_TRUE(r.drain().empty()) << c.name;
        r.engine.play_music_preview(2);
        r.engine.play_effects_preview();
        EXPECT_EQ(r.drain(), (std::vector<std::uint64_t> { 0x20F, 16 })) << c.name;
    }
}

TEST(SoundEngine, BackgroundWhileAnotherWindowIsInFront)
{
    Levels l;
    l.background = Background::Mute;
    EngineRig r(l);
    r.engine.set_sound_scene(1);
    r.engine.set_window_active(false);
    r.drain();
    r.engine.play_cue(tool_cue(0, 0, 1));
    EXPECT_TRUE(r.drain().empty());
    EXPECT_EQ(r.engine.shared()->background.load(), 0.0f);

    l.background = Background::Duck;
    r.engine.set_levels(l);
    r.engine.play_cue(tool_cue(0, 0, 1));
    EXPECT_EQ(r.drain().size(), 1u);
    EXPECT_EQ(r.engine.shared()->background.load(), 0.25f);

    r.engine.set_window_active(true);
    EXPECT_EQ(r.engine.shared()->background.load(), 1.0f);
}

TEST(SoundEngine, LevelsAreClampedAndSwitchesApplied)
{
    Levels l;
    l.master = 1.7f;
    l.music = -1;
    l.sfx = 0.5f;
    l.music_on = true;
    l.sfx_on = false;
    l.mute = true;
    EngineRig r(l);
    auto const& s = *r.engine.shared();
    EXPECT_EQ(s.master.load(), 1.0f);
    EXPECT_EQ(s.music.load(), 0.0f);
    EXPECT_EQ(s.sfx.load(), 0.0f);
    EXPECT_TRUE(s.mute.load());
}

TEST(SoundEngine, MusicRefreshes)
{
    EngineRig r;
    r.engine.set_sound_scene(1);
    r.engine.set_sound_scene(1);
    EXPECT_EQ(r.drain(), (std::vector<std::uint64_t> { 14 }));
    r.engine.set_sound_scene(0);
    EXPECT_TRUE(r.drain().empty());

    r.engine.set_music_theme(0);
    EXPECT_TRUE(r.drain().empty()) << "unchanged theme";
    r.engine.set_music_theme(2);
    EXPECT_TRUE(r.drain().empty()) << "new theme outside the game view";
    r.engine.set_sound_scene(1);
    r.drain();
    r.engine.set_music_theme(3);
    EXPECT_EQ(r.drain().size(), 1u);
}

TEST(SoundEngine, ActivityLevel)
{
    EngineRig r;
    auto const& s = *r.engine.shared();
    r.engine.set_activity_level(0.29f);
    EXPECT_FLOAT_EQ(s.activity.load(), 0.29f);
    EXPECT_TRUE(r.drain().empty());
    r.engine.set_activity_level(1.7f);
    EXPECT_EQ(s.activity.load(), 1.0f);
    EXPECT_EQ(r.drain().size(), 1u);
    r.clock.advance(400ms);
    r.engine.set_activity_level(0.9f);
    EXPECT_TRUE(r.drain().empty()) << "a refresh less than 0.5 s ago";
    r.clock.advance(100ms);
    r.engine.set_activity_level(0.9f);
    EXPECT_EQ(r.drain().size(), 1u);
    r.engine.set_activity_level(NAN);
    EXPECT_EQ(s.activity.load(), 0.0f);
}

TEST(SoundEngine, SprayLevel)
{
    EngineRig r;
    auto const& s = *r.engine.shared();
    r.engine.set_spray_level(-3);
    EXPECT_EQ(s.spray.load(), 0.0f);
    r.engine.set_spray_level(2);
    EXPECT_EQ(s.spray.load(), 1.0f);
    r.engine.set_spray_level(INFINITY);
    EXPECT_EQ(s.spray.load(), 0.0f);
    EXPECT_EQ(s.spray_counter.load(), 3u);
    EXPECT_TRUE(r.drain().empty());
}

TEST(SoundEngine, WakesOnlyWhenSomethingCanSoundAndNoStreamRuns)
{
    Levels l;
    l.background = Background::Play;
    EngineRig r(l);
    auto sent = r.wake->sent();
    EXPECT_EQ(sent, 1u) << "start with audible levels wakes the thread";
    r.engine.set_window_active(false);
    EXPECT_EQ(r.wake->sent(), 2u);

    l.background = Background::Mute;
    r.engine.set_levels(l);
    EXPECT_EQ(r.wake->sent(), 2u) << "silent in the background";

    r.engine.shared()->running = true;
    r.engine.set_window_active(true);
    EXPECT_EQ(r.wake->sent(), 2u) << "a playing stream is not disturbed";
}

TEST(SoundEngine, FullRingDropsButSpendsTheCue)
{
    EngineRig r;
    r.engine.set_sound_scene(1);
    r.drain();
    for (int i = 0; i < 512; ++i)
        r.engine.play_music_preview(0);
    auto sent = r.wake->sent();
    r.engine.play_cue(tool_cue(0, 1, 1));
    EXPECT_EQ(r.wake->sent(), sent) << "no wake for a dropped command";
    EXPECT_FLOAT_EQ(r.engine.tokens(), 4);
    r.drain();
    r.clock.advance(30ms);
    r.engine.play_cue(tool_cue(0, 1, 1));
    EXPECT_TRUE(r.drain().empty()) << "the key's time stays spent";
}

TEST(SoundEngineGlobal, CallsBeforeStartDoNothing)
{
    set_sound_scene(1);
    set_activity_level(0.8f);
    play_cue(plain_cue(1));
    EXPECT_FALSE(snapshot());

    Levels l;
    l.master = 0; // keep this run quiet wherever it happens
    start_engine(l);
    auto s = snapshot();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->scene, 0);
    EXPECT_EQ(s->activity, 0.0f);
    EXPECT_EQ(s->pending, 0u);

    set_sound_scene(2);
    set_activity_level(0.8f);
    l.music = 0.3f;
    start_engine(l);
    s = snapshot();
    EXPECT_EQ(s->scene, 2);
    EXPECT_FLOAT_EQ(s->activity, 0.8f);
    EXPECT_FLOAT_EQ(s->levels.music, 0.3f);
}
