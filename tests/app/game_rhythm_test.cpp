// The rhythm game without a window: notes for new tools, judgements and their
// cues, the combo, token scoring, the animation rule, the layout, bursts, the
// queue, the note painter, the dial's tick counts, the caches and the texts.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/game/rhythm/rhythm.h"
#include "app/kit/theme.h"
#include "texts/i18n.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace game_rhythm_test {

using namespace game;
using namespace game::rhythm;

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// A fixed wall time in milliseconds. Events are stamped as NOW minus a lateness, so the judgement
// limits can be met to the exact millisecond without the system clock.
constexpr std::int64_t NOW = 1'700'000'000'000;
gui::Bounds const FLOOR { { 0, 0 }, { 1200, 800 } };

// The same count gives the same tools, with tools_by_name holding each one's index. tools(6) after
// tools(5) therefore looks to the game like one tool added at the end.
world::mind::Minds tools(size_t count)
{
    world::mind::Minds m;
    for (size_t i = 0; i < count; ++i) {
        world::mind::ToolStat t;
        t.name = "Tool" + std::to_string(i);
        t.count = 1;
        m.tools_by_name[t.name] = i;
        m.tools.push_back(t);
    }
    return m;
}

// Appends at the back, so tests add events in the order in which they happened. A test that needs
// a write event sets the flag on events.back() afterwards.
void add_event(world::mind::Minds& m, std::string tool, std::string key, std::uint64_t at)
{
    world::mind::Event e;
    e.tool = std::move(tool);
    e.key = std::move(key);
    e.at = at;
    m.events.push_back(e);
}

// The tool number gives both the name and tool_key, so it has to be an index made by tools(). The
// default target equals the key of the events the judgement test adds, which is how the call is
// found among them.
StagedEvent call(std::uint64_t serial, std::uint64_t tool, std::string target = "src/main.cpp", std::uint32_t repeats = 1)
{
    GameEvent e;
    e.kind = ToolCall { "Tool" + std::to_string(tool) };
    e.detail = std::move(target);
    e.tool_key = tool;
    e.repeats = repeats;
    return { serial, e };
}

StagedEvent tokens(std::uint64_t serial, std::uint64_t think, std::uint64_t out)
{
    GameEvent e;
    e.kind = TokenDelta { think, out };
    return { serial, e };
}

// pass() moves the instant and the wall time together. at() also turns reduced motion on, so the
// dial and the lanes snap to their targets within one prepare.
struct Clock {
    motion::Instant t = motion::Instant {} + std::chrono::hours(1);
    std::int64_t wall = NOW;
    Moment at(bool dark = true) const { return { t, wall, true, dark }; }
    void pass(double seconds)
    {
        t += std::chrono::duration_cast<motion::Instant::duration>(std::chrono::duration<double>(seconds));
        // Rounded, not cut: 8.001 - 1 is not exact in binary, and a product just under 7001 would
        // lose a millisecond.
        wall += static_cast<std::int64_t>(std::llround(seconds * 1000));
    }
};

// step() does not move the clock. A test can decay the glows by dt while the moment stands still,
// or age a note with pass() and a small dt.
struct Player {
    Rhythm game;
    Clock clock;
    std::vector<sound::Cue> cues;
    bool step(world::mind::Minds const& m, GameContext const& c, float dt = 0.016f) { return game.step_at(m, c, dt, clock.at(), cues); }
};

}

TEST(RhythmStep, ToolsKnownAtTheFirstStepMakeNoNotesLaterOnesOneEachInIndexOrder)
{
    Player r;
    auto m = tools(5);
    GameContext c;
    // The first step only records the five tools already there. Without it the sixth would belong
    // to that starting set and make no note.
    r.step(m, c);
    EXPECT_TRUE(r.game.notes.empty());

    m = tools(6);
    r.clock.pass(0.1);
    r.step(m, c);
    ASSERT_EQ(r.game.notes.size(), 1u);
    EXPECT_EQ(r.game.notes[0].tool, 5u);
    EXPECT_EQ(r.game.spawned, std::vector<std::uint64_t>({ 5 }));

    m = tools(9);
    r.clock.pass(0.1);
    r.step(m, c);
    ASSERT_EQ(r.game.notes.size(), 4u);
    // Entry 0 is still tool 5, so entries 1 to 3 are tools 6, 7 and 8, found in one step and given
    // the same creation time.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(r.game.notes[i].tool, 5 + i);
        EXPECT_EQ(r.game.notes[i].created, r.game.notes[1].created);
    }

    r.clock.pass(2.3); // the first note is now 2.4 s old
    r.step(m, c);
    EXPECT_EQ(r.game.notes.size(), 3u);
    // The other three came 0.1 s later: they were 2.3 s old in the step above and reach 2.4 s
    // here.
    r.clock.pass(0.1);
    r.step(m, c);
    EXPECT_TRUE(r.game.notes.empty());
}

TEST(RhythmStep, CallsAreJudgedByLatenessAndCueOnlyWhileFresh)
{
    struct Case {
        std::int64_t late_ms;
        std::string_view text;
        sound::Cue cue;
    };
    // Both limits belong to the better judgement: 800 ms is still PERFECT, 2500 ms still GREAT. A
    // negative lateness is an event stamped after now and counts as on time.
    for (auto [late, text, cue] : { Case { 800, "PERFECT", 7 }, Case { 801, "GREAT", 263 }, Case { 2500, "GREAT", 263 }, Case { 2501, "GOOD", 519 },
             Case { -5000, "PERFECT", 7 } }) {
        Player r;
        auto m = tools(2);
        // This event and the Tool0 one are decoys: only the middle event matches the call in both
        // tool and target. If either field were ignored, the 2501 ms case could be read as 10 or 0
        // ms late, a PERFECT.
        add_event(m, "Tool1", "src/other.cpp", static_cast<std::uint64_t>(NOW - 10));
        add_event(m, "Tool1", "src/main.cpp", static_cast<std::uint64_t>(NOW - late));
        add_event(m, "Tool0", "src/main.cpp", static_cast<std::uint64_t>(NOW));
        GameContext c;
        r.step(m, c);
        c.current = call(1, 1);
        c.event_age = 0.1f;
        r.step(m, c);
        ASSERT_TRUE(r.game.judgement) << late;
        EXPECT_EQ(r.game.judgement->text, text) << late;
        EXPECT_EQ(r.cues, std::vector<sound::Cue>({ cue })) << late;
    }

    // Gone from the ring, or no wall clock: on time.
    for (bool clock_readable : { true, false }) {
        // With a readable clock the ring is empty, so there is no stamp to compare. In the other
        // round a matching event 9 s old would read GOOD, but there is no wall time to measure it
        // against.
        Player r;
        auto m = tools(2);
        GameContext c;
        r.step(m, c);
        if (!clock_readable)
            add_event(m, "Tool1", "src/main.cpp", static_cast<std::uint64_t>(NOW - 9000));
        Moment at = r.clock.at();
        if (!clock_readable)
            at.wall_ms.reset();
        c.current = call(1, 1);
        r.game.step_at(m, c, 0.016f, at, r.cues);
        EXPECT_EQ(r.game.judgement->text, "PERFECT");
        EXPECT_EQ(r.game.judgement->colour, 37u);
    }

    // Caught late: judged silently, and never judged twice.
    Player r;
    auto m = tools(2);
    add_event(m, "Tool1", "src/main.cpp", static_cast<std::uint64_t>(NOW - 3000));
    GameContext c;
    r.step(m, c);
    c.current = call(4, 1);
    // Too old for a cue, while the 0.1 s in the cases above was fresh. The lateness of 3000 ms is
    // judged all the same.
    c.event_age = 1.5f;
    r.step(m, c);
    EXPECT_EQ(r.game.judgement->text, "GOOD");
    EXPECT_EQ(r.game.judgement->colour, 13u);
    EXPECT_TRUE(r.cues.empty());
    // The same serial is still on stage. Counting it again would make the combo grow with the
    // frames.
    r.step(m, c);
    EXPECT_EQ(r.game.combo, 1u);
    EXPECT_EQ(r.game.recent.size(), 1u);
}

TEST(RhythmStep, TheComboRunsWhileCallsComeWithinEightSecondsAndABrokenLongOneCues)
{
    struct Case {
        int calls;
        double gap;
        std::uint32_t combo_after;
        bool break_cue;
    };
    // Three calls and a fourth after exactly 8 s give 4. One millisecond more gives 1, since the
    // late call itself counts. Losing a combo of 3 is silent; losing one of 4 plays the cue.
    for (auto [calls, gap, combo_after, break_cue] : { Case { 3, 8.0, 4, false }, Case { 3, 8.001, 1, false }, Case { 4, 8.001, 1, true } }) {
        Player r;
        auto m = tools(2);
        GameContext c;
        r.step(m, c);
        std::uint64_t serial = 0;
        for (int i = 0; i < calls; ++i) {
            c.current = call(++serial, 0);
            r.step(m, c);
            r.clock.pass(1);
        }
        // Each call in the loop, the last included, was followed by one second, so this brings the
        // time since the last call to exactly gap.
        r.clock.pass(gap - 1);
        // Drops the cues of the earlier calls, so the count below sees only those of the call
        // after the gap.
        r.cues.clear();
        c.current = call(++serial, 0);
        r.step(m, c);
        EXPECT_EQ(r.game.combo, combo_after) << calls << " " << gap;
        EXPECT_EQ(std::count(r.cues.begin(), r.cues.end(), sound::plain_cue(8)), break_cue ? 1 : 0) << calls << " " << gap;
        EXPECT_GE(r.game.max_combo, static_cast<std::uint32_t>(calls));
    }
}

TEST(RhythmStep, TokenReportsRaiseTheScoreAndBothGlowsCappedAtOne)
{
    Player r;
    auto m = tools(1);
    GameContext c;
    // The first step takes the output tokens already spent as the starting score. Reports then add
    // their output only: 900 + 1500 = 2400, and the 6000 thinking tokens score nothing.
    c.output_tokens = 900;
    r.step(m, c);
    EXPECT_EQ(r.game.score, 900u);
    c.current = tokens(1, 6000, 1500);
    // With dt 0 nothing decays in this step, so the cap of 1 can be compared directly.
    r.step(m, c, 0);
    EXPECT_EQ(r.game.score, 2400u);
    EXPECT_FLOAT_EQ(r.game.think_glow, 1);
    EXPECT_FLOAT_EQ(r.game.out_glow, 1);
    c.current = tokens(2, 6000, 1500);
    r.step(m, c, 0);
    EXPECT_FLOAT_EQ(r.game.think_glow, 1);
    EXPECT_EQ(r.game.score, 3900u);
    EXPECT_FALSE(r.game.judgement);
    EXPECT_EQ(r.game.combo, 0u);

    // The glows decay by e^(-1.4 dt) and snap to 0 below 0.003.
    r.step(m, c, 1);
    EXPECT_NEAR(r.game.out_glow, std::exp(-1.4f), 1e-5);
    // Five seconds in all would leave e^(-7) = 0.0009, which is below the limit. Report 2 is still
    // current but does not light the glow again.
    r.step(m, c, 4);
    EXPECT_EQ(r.game.out_glow, 0);
}

TEST(RhythmStep, AnimatesWhileAnythingIsLitAndRestsWhenIdle)
{
    Player r;
    auto m = tools(1);
    GameContext c;
    // An idle step leaves phase and clock at 0, so the values checked next come from the
    // half-second step alone.
    EXPECT_FALSE(r.step(m, c));
    c.heat = 0.2f;
    EXPECT_TRUE(r.step(m, c, 0.5f));
    // The speed at heat 0.2 is 0.2 × 0.9 + 0.12 = 0.3, and half a second of it gives 0.15.
    EXPECT_NEAR(r.game.phase, (0.2f * 0.9f + 0.12f) * 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(r.game.clock, 0.5f);
    c.heat = 0;
    c.current = call(1, 0);
    // The event has played to its end and the heat is gone, so its age alone asks for frames: 0.5
    // s still does, 0.8 s no longer.
    c.event_progress = 1;
    c.event_age = 0.5f;
    EXPECT_TRUE(r.step(m, c));
    c.event_age = 0.8f;
    EXPECT_FALSE(r.step(m, c));
    m = tools(2); // a new tool's note keeps it going
    EXPECT_TRUE(r.step(m, c));
}

TEST(RhythmLayout, TheBoardIsTheCapOfACircleBelowTheFloor)
{
    GameContext c;
    c.top_inset = 40;
    c.bottom_inset = 60;
    c.covered = 0.25f;
    auto s = lay_out(FLOOR, c);
    // The insets leave 800 - 40 - 60 = 700 and the covered quarter leaves 900 of 1200. G, the
    // height of the cap, is 0.34 × 700 = 238, inside both limits.
    float H = 700, W = 900, G = std::min(std::clamp(0.34f * H, 110.0f, 320.0f), 0.5f * H);
    // The radius of a circle whose cap is G high over a chord of half-width 0.56 W: (504² + 238²)
    // / 476 = 652.6. The chord is wider than the floor, so the rim runs off both sides.
    float R = std::max(((0.56f * W) * (0.56f * W) + G * G) / (2 * G), G / 0.8f);
    EXPECT_FLOAT_EQ(s.top, 40);
    EXPECT_FLOAT_EQ(s.bottom, 740);
    EXPECT_FLOAT_EQ(s.width, W);
    EXPECT_FLOAT_EQ(s.outer_radius, R);
    EXPECT_FLOAT_EQ(s.centre.x, 450);
    EXPECT_FLOAT_EQ(s.centre.y, 740 - G + R);
    EXPECT_FLOAT_EQ(s.inner_radius, R - std::min(std::max(0.36f * G, 56.0f), 96.0f));
    EXPECT_FLOAT_EQ(s.fan_radius, R + 30);
    EXPECT_FLOAT_EQ(s.apex_y, s.centre.y - R);
    EXPECT_FLOAT_EQ(s.header_y, 40 + 0.15f * H);
    EXPECT_FLOAT_EQ(s.header_width, 0.46f * W);

    // A degenerate floor gives degenerate, finite numbers.
    auto empty = lay_out({ { 0, 0 }, { 0, 0 } }, GameContext {});
    EXPECT_TRUE(std::isfinite(empty.centre.y));
}

TEST(RhythmPaint, NoToolsStillGiveOneLaneAndTenSectorsAndTheDialTurnsToTheFocus)
{
    Rhythm game;
    fx::Effects effects;
    Clock clock;
    bool wants = false;
    world::mind::Minds none;
    auto s = game.prepare(FLOOR, none, GameContext {}, effects, clock.at(), wants);
    EXPECT_FLOAT_EQ(s.lanes, 1);
    EXPECT_EQ(s.sectors, 10u);
    EXPECT_EQ(s.lane_count(), 1u);
    // A single lane is at most 92 px wide along the arc; dividing by the fan's radius turns that
    // width into an angle.
    EXPECT_FLOAT_EQ(s.fan_span, std::min(92.0f, s.header_width) / (s.outer_radius + 30));

    auto m = tools(12);
    GameContext c;
    c.staged_tool_key = 3;
    s = game.prepare(FLOOR, m, c, effects, clock.at(), wants); // reduce motion: snaps
    EXPECT_FLOAT_EQ(s.lanes, 12);
    // For tool 3 of 12 this is -π/2 - π/2 = -π.
    EXPECT_NEAR(s.dial_angle, -PI / 2 - 3 * 2 * PI / 12, 1e-5);
    // The focused sector's centre sits at 12 o'clock.
    EXPECT_NEAR(std::remainder(3 * 2 * PI / 12 + s.dial_angle + PI / 2, 2 * PI), 0, 1e-5);
}

TEST(RhythmPaint, EveryNewEventAndEveryNewToolBurstsOnceAsTheRhythmsEffects)
{
    struct Case {
        StagedEvent event;
        size_t particles;
    };
    // Repeats of 0, 1 and 12 give 26, 32 and 74 particles, which fits 6 more per repeat with no
    // gain past 8: 26 + 6 × 8 = 74.
    for (auto const& [event, particles] : { Case { call(1, 0, "a", 12), 74 }, Case { call(1, 0, "a", 0), 26 }, Case { call(1, 0, "a", 1), 32 },
             Case { tokens(1, 100, 200), 24 }, Case { tokens(1, 20000, 5000), 180 } }) {
        Rhythm game;
        fx::Effects effects;
        Clock clock;
        bool wants = false;
        auto m = tools(2);
        GameContext c;
        c.current = event;
        game.prepare(FLOOR, m, c, effects, clock.at(), wants);
        // The same event in a second frame must add nothing. No step has run either, so no lane
        // sparks join the count.
        game.prepare(FLOOR, m, c, effects, clock.at(), wants);
        ASSERT_EQ(effects.list().size(), 1u);
        EXPECT_EQ(effects.list()[0].kind, EFFECT_KIND);
        EXPECT_EQ(effects.list()[0].burst->particles().size(), particles);
    }

    // Grey for mostly output, gold for mostly thinking.
    auto colour_of = [](StagedEvent event) {
        Rhythm game;
        fx::Effects effects;
        Clock clock;
        bool wants = false;
        GameContext c;
        c.current = std::move(event);
        game.prepare(FLOOR, tools(1), c, effects, clock.at(), wants);
        auto const& p = effects.list()[0].burst->particles()[0];
        // The particle's channels are already multiplied by its alpha; dividing gives the plain
        // colour back.
        return theme::rgb_channels_to_hsla(p.r / p.a, p.g / p.a, p.b / p.a, 1);
    };
    // The global appearance has to match the dark Moment from clock.at() while theme colours are
    // compared. The old value is put back for later tests.
    auto look = theme::theme_is_dark.exchange(1);
    auto grey = colour_of(tokens(1, 100, 200)), gold = colour_of(tokens(1, 20000, 5000));
    EXPECT_NEAR(grey.s, theme::color(13).s, 0.02);
    EXPECT_NEAR(gold.s, theme::color(37).s, 0.02);
    theme::theme_is_dark = look;

    // Three new tools: three lanes of 40 sparks, in index order, once.
    Rhythm game;
    fx::Effects effects;
    Clock clock;
    bool wants = false;
    Player r;
    auto m = tools(2);
    // This step records two tools. The next one finds tools 2, 3 and 4, which prepare then turns
    // into bursts.
    game.step_at(m, GameContext {}, 0, clock.at(), r.cues);
    m = tools(5);
    game.step_at(m, GameContext {}, 0, clock.at(), r.cues);
    game.prepare(FLOOR, m, GameContext {}, effects, clock.at(), wants);
    game.prepare(FLOOR, m, GameContext {}, effects, clock.at(), wants);
    ASSERT_EQ(effects.list().size(), 3u);
    for (auto const& e : effects.list())
        EXPECT_EQ(e.burst->particles().size(), 40u);
    EXPECT_LT(effects.list()[0].burst->bounds().origin.x, effects.list()[2].burst->bounds().origin.x);
}

TEST(RhythmPaint, OnlyAPerfectCallThrowsSparks)
{
    for (bool perfect : { true, false }) {
        Rhythm game;
        game.judgement = perfect ? judge(0) : judge(3000);
        Stage s = lay_out(FLOOR, GameContext {});
        // Only lay_out has run, not prepare, so the lane count and the fan's angle are set by
        // hand.
        s.lanes = 2;
        s.fan_span = 0.3f;
        auto particles = call_burst(game, s, call(1, 0, "a", 8).event, true);
        // Sparks are told apart by their size and halo alone, so these two values must change
        // together with those in call_burst.
        auto sparks = std::count_if(particles.begin(), particles.end(), [](ui::Particle const& p) { return p.size == 1.8f && p.halo >= 4; });
        if (perfect)
            EXPECT_GT(sparks, 0);
        else
            EXPECT_EQ(sparks, 0);
    }
}

TEST(RhythmQueue, TheRingBecomesUpcomingNotesOldestFirstWithRepeatsMerged)
{
    auto m = tools(3);
    for (int i = 0; i < 10; ++i)
        add_event(m, "Tool1", "same", 1000 + static_cast<std::uint64_t>(i));
    EXPECT_TRUE(queue_notes(m, 0).empty());
    // The limit counts notes after merging: ten calls in a row with the same tool and key are one
    // note.
    auto merged = queue_notes(m, 5);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].run, 10u);

    auto n = tools(3);
    add_event(n, "Tool2", "a", 1);
    add_event(n, "Unknown", "b", 2);
    add_event(n, "Tool0", "c", 3);
    n.events.back().write = true;
    add_event(n, "Tool1", "d", 4);
    // The two newest usable events are kept and then listed oldest first, so Tool2 drops out and
    // Tool0 leads.
    auto q = queue_notes(n, 2);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].tool, 0u);
    EXPECT_EQ(q[0].kind, 0);
    EXPECT_EQ(q[1].tool, 1u);
    EXPECT_EQ(queue_notes(n, 9).size(), 3u); // the unknown tool is skipped
}

TEST(RhythmGeometry, KindsWarpAndTheNotePainter)
{
    // A write decides first, then the two shell names, then the group: by the table below, groups
    // 3 and 4 would have given 1 and 3.
    EXPECT_EQ(note_kind(true, "Read", 0), 0);
    EXPECT_EQ(note_kind(false, "KillShell", 3), 2);
    EXPECT_EQ(note_kind(false, "BashOutput", 4), 2);
    std::array<std::uint8_t, 8> by_group { 2, 2, 2, 1, 3, 1, 2, 1 };
    for (std::uint8_t g = 0; g < 8; ++g)
        EXPECT_EQ(note_kind(false, "Grep", g), by_group[g]) << int(g);
    EXPECT_EQ(note_kind(false, "Grep", 255), 1);

    // The values fit 4.2x / (1 + 3.2x): at x = 1/2, 2.1 / 2.6 = 0.8077. Equal steps of x crowd
    // together toward the far end.
    float want[] = { 0, 0.4565f, 0.6774f, 0.8077f, 0.8936f, 0.9545f };
    for (int j = 0; j < 6; ++j)
        EXPECT_NEAR(warp(static_cast<float>(j) / 6), want[j], 1e-4);

    Stage s = lay_out(FLOOR, GameContext {});
    s.lanes = 4;
    s.fan_span = 0.6f;
    // Paints one note into an empty builder, so each check sees only that note's points. The kind
    // argument replaces the note's fourth field.
    auto along = [&](QueueNote const& note, float v, float scale, std::uint8_t kind) {
        mesh::MeshBuilder b;
        QueueNote n = note;
        n.kind = kind;
        auto centre = paint_note(b, s, n, v, 1, scale, true);
        return std::pair { centre, b.points() };
    };
    // Body length along the lane: the centre is half the length from the start.
    auto lane_length = [&](std::uint64_t tool) {
        // The middle of the lane at fraction f of the way from its near edge to its far edge,
        // worked out apart from paint_note.
        auto mid = [&](float f) {
            float tl = s.edge_t(static_cast<double>(tool)), tr = s.edge_t(static_cast<double>(tool) + 1);
            auto l = s.near(tl), r = s.near(tr), lq = s.far(tl), rq = s.far(tr);
            return mesh::Point { (l.x + (lq.x - l.x) * f + r.x + (rq.x - r.x) * f) / 2, (l.y + (lq.y - l.y) * f + r.y + (rq.y - r.y) * f) / 2 };
        };
        return std::pair { mid(0), mid(1) };
    };
    auto [m0, m1] = lane_length(1);
    float lane = std::hypot(m1.x - m0.x, m1.y - m0.y);
    auto [hit, hit_points] = along({ 1, 0, 1, 0 }, 0, 1.8f, 0);
    // At the near end a scale of 1.8 makes the body 12 × 1.8 = 21.6 px long, so its centre lies
    // 10.8 px from the edge.
    EXPECT_NEAR(std::hypot(hit.x - m0.x, hit.y - m0.y), 21.6f / 2, 0.05);
    auto [far, far_points] = along({ 1, 0, 1, 0 }, 1, 1, 1);
    EXPECT_NEAR(std::hypot(far.x - m1.x, far.y - m1.y), 3.6f / 2 / lane * lane, 0.05);

    // The tail: none for a single call; the centre is the same for every kind and run.
    auto [c1, p1] = along({ 1, 0, 1, 0 }, 0.3f, 1, 0);
    auto [c3, p3] = along({ 1, 0, 3, 0 }, 0.3f, 1, 3);
    EXPECT_EQ(p3.size(), p1.size() + 4 + 4); // tail quad, then the diamond
    EXPECT_NEAR(c1.x, c3.x, 1e-4);
    EXPECT_NEAR(c1.y, c3.y, 1e-4);
    // A tool past the lanes sits at the fan's right edge with no width.
    auto [edge, edge_points] = along({ 9, 0, 1, 2 }, 0.5f, 1, 2);
    EXPECT_NEAR(edge_points[0].x, edge_points[1].x, 1e-4);
}

TEST(RhythmDial, TickCountsFollowTheRadius)
{
    EXPECT_EQ(rim_ticks(400), 620u);
    EXPECT_EQ(rim_ticks(100), 180u);
    // One bezel tick per 12 px of circumference, rounded: 2π × 400 / 12 = 209.4 and 2π × 100 / 12
    // = 52.4.
    EXPECT_EQ(bezel_ticks(400), 209u);
    EXPECT_EQ(bezel_ticks(100), 52u);
    EXPECT_EQ(rim_ticks(1e12f), MAX_RIM_TICKS);
    EXPECT_EQ(bezel_ticks(1e12f), MAX_BEZEL_TICKS);
}

TEST(RhythmDial, EveryFloorShapeBuildsABoundedMesh)
{
    // A floor of a hundredth of a pixel once asked for more vertices than memory holds.
    gui::Size const floors[] = { { 1200, 0.01f }, { 3840, 1 }, { 3840, 0 }, { 7680, 4 }, { 1, 1 }, { 1200, 800 } };
    for (auto size : floors) {
        Rhythm game;
        fx::Effects effects;
        Clock clock;
        bool wants = false;
        auto m = tools(12);
        GameContext c;
        c.staged_tool_key = 2;
        auto s = game.prepare({ { 0, 0 }, size }, m, c, effects, clock.at(), wants);
        // For 1200 × 0.01 the cap is 0.005 px high and the radius formula gives 672² / 0.01, about
        // 45 million px. Tick counts grow with the radius, so the cap on it bounds the mesh.
        EXPECT_LE(s.outer_radius, MAX_DIAL_RADIUS) << size.width << "x" << size.height;
        mesh::MeshBuilder b;
        build_dial_face(b, s, true);
        build_focus_sector(b, s, true);
        build_bezel(b, s, true);
        build_lane_fan(b, s, true);
        build_hit_arc(b, s, true);
        build_hit_flash(b, s, true);
        build_lanes_layer(b, s, true);
        EXPECT_LT(b.points().size(), 200'000u) << size.width << "x" << size.height;
    }
}

TEST(RhythmCache, ALayerIsRebuiltOnlyWhenItsRoundedKeyOrTheAppearanceChanges)
{
    Stage s = lay_out(FLOOR, GameContext {});
    s.lanes = 3;
    s.fan_span = 0.5f;
    CachedMesh slot;
    auto build = [&](mesh::MeshBuilder& b) { build_lane_fan(b, s, true); };
    // 200 × 3 lanes is 600, and 200 × 3.002 still rounds to 600, so a tiny step of the lane
    // animation keeps the mesh.
    auto key = [&] { return cache_key(s, std::llround(200 * s.lanes)); };
    cached(slot, key(), true, build);
    EXPECT_EQ(slot.builds, 1u);
    s.centre.x += 0.3f; // still the same whole pixel
    s.lanes += 0.002f;
    cached(slot, key(), true, build);
    EXPECT_EQ(slot.builds, 1u);
    s.centre.x += 0.7f;
    cached(slot, key(), true, build);
    EXPECT_EQ(slot.builds, 2u);
    cached(slot, key(), false, build);
    EXPECT_EQ(slot.builds, 3u);
    cached(slot, key(), false, build);
    EXPECT_EQ(slot.builds, 3u);

    // An empty layer stays empty and is tried again.
    CachedMesh stars;
    world::mind::Minds none;
    cached(stars, cache_key(s, 0), true, [&](mesh::MeshBuilder& b) { build_path_stars(b, s, none, true); });
    // The value 2 is not taken for a match by the next call, which is why that call builds again.
    EXPECT_EQ(stars.appearance, 2);
    cached(stars, cache_key(s, 0), true, [&](mesh::MeshBuilder& b) { build_path_stars(b, s, none, true); });
    EXPECT_EQ(stars.builds, 2u);
}

TEST(RhythmTexts, CountersLabelsAndTheCard)
{
    EXPECT_EQ(score_text(1500), "0001500");
    EXPECT_EQ(score_text(12345678), "12345678");
    EXPECT_EQ(combo_token(0), 14u);
    EXPECT_EQ(combo_token(49), 4u);
    EXPECT_EQ(combo_token(50), 37u);
    EXPECT_EQ(slot_label(4, 10), "S04/10");
    EXPECT_EQ(call_suffix(1, 0), "");

    i18n::ui_language = 0;
    EXPECT_EQ(call_suffix(3, 1), "  ×3  +1 param");
    // The index counts from 0 and the banner from 1, padded to two digits.
    EXPECT_EQ(lane_banner(11), "LANE 12 UNLOCKED");
    EXPECT_EQ(lane_banner(2), "LANE 03 UNLOCKED");
    EXPECT_EQ(best_line(7, 45), "MAX COMBO 7  ·  45 BPM");
    EXPECT_EQ(token_line(10, 20), "THINK +10  ·  OUT +20");
    i18n::ui_language = 1;
    EXPECT_EQ(lane_banner(0), "音轨 01 已解锁");
    EXPECT_EQ(token_line(1, 2), "思考 +1 · 输出 +2");
    i18n::ui_language = 2;
    EXPECT_EQ(best_line(3, 60), "最高コンボ3 ・ 60BPM");
    i18n::ui_language = 0;

    // Lane labels: only the focus in a crowded fan, room for its name from its neighbours in a middling one.
    auto m = tools(6);
    m.tools[3].name = "WebFetchLong";
    Stage s = lay_out(FLOOR, GameContext {});
    s.lanes = 6;
    s.frame.staged_tool_key = 3;
    auto labelled = [&](float lane_width) {
        // Picks the fan's angle so that each of the six lanes is lane_width px wide, measured 9 px
        // inside the fan's radius.
        s.fan_span = lane_width * 6 / (s.fan_radius - 9);
        std::vector<bool> out;
        for (std::uint64_t i = 0; i < 6; ++i) {
            bool focused = false;
            out.push_back(lane_label(s, m.tools, i, focused).has_value());
        }
        return out;
    };
    // At 40 px the focused lane 3 takes the room of lanes 2 and 4; at 20 px only the focus keeps
    // its label.
    EXPECT_EQ(labelled(40), std::vector<bool>({ true, true, false, true, false, true }));
    EXPECT_EQ(labelled(70), std::vector<bool>(6, true));
    EXPECT_EQ(labelled(20), std::vector<bool>({ false, false, false, true, false, false }));
    bool focused = false;
    // The fan is still at the 20 px of the last call, yet the focused name is whole. At 70 px an
    // unfocused "Tool0" is cut to "Tool".
    EXPECT_EQ(*lane_label(s, m.tools, 3, focused), "WebFetchLong");
    EXPECT_TRUE(focused);
    s.fan_span = 70 * 6 / (s.fan_radius - 9);
    EXPECT_EQ(*lane_label(s, m.tools, 0, focused), "Tool");

    // The target's budget: the card's characters less name, suffix and two.
    EXPECT_EQ(target_budget(32 + 0.62f * 10 * 40, 10, "Read", "  ×3"), 40u - 4 - 4 - 2);
    // A card narrower than the 32 px taken off gives 0, where an unsigned subtraction would wrap
    // to a huge budget.
    EXPECT_EQ(target_budget(20, 10, "Read", ""), 0u);
    auto [widest, top] = card_limits(lay_out({ { 0, 0 }, { 150, 400 } }, GameContext {}), 12.75f);
    EXPECT_LE(widest, 0.7f * 150);
    EXPECT_TRUE(std::isfinite(top));
}

}
