// The westworld game without a window: the step's rule, the dial, slot
// flashes, spray intensities and emission, the tick cue, the layout, the
// cached meshes and the texts of the slots and the player card.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <numeric>
#include <set>
#include <tuple>

#include "app/game/show.h"
#include "app/kit/edge.h"
#include "app/game/text.h"
#include "app/game/westworld/scene.h"
#include "app/game/westworld/westworld.h"
#include "app/support/agent_calls.h"
#include "app/support/damage.h"
#include "app/kit/theme.h"
#include "base/clock.h"
#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/test_app.h"
#include "texts/i18n.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace game_westworld_test {

using namespace game;
using namespace game::westworld;

namespace {

constexpr float TWO_PI = 2 * std::numbers::pi_v<float>;
constexpr std::uint64_t NOW = 1'700'000'000'000;

gui::Bounds const FLOOR { { 0, 0 }, { 1000, 600 } };

world::mind::Minds tools(size_t count, std::uint64_t last_at = 0)
{
    world::mind::Minds m;
    for (size_t i = 0; i < count; ++i) {
        world::mind::ToolStat t;
        t.name = "Tool" + std::to_string(i);
        t.first_at = t.last_at = last_at;
        t.count = 1;
        m.tools_by_name[t.name] = i;
        m.tools.push_back(t);
    }
    return m;
}

StagedEvent call(std::uint64_t serial, std::uint64_t tool, std::uint32_t repeats = 1, std::string target = "src/main.cpp")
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

struct Frames {
    motion::Instant t = motion::Instant {} + std::chrono::hours(1);
    Moment at(bool reduce = false, bool dark = true) const { return { t, NOW, reduce, dark }; }
    void pass(double seconds) { t += std::chrono::duration_cast<motion::Instant::duration>(std::chrono::duration<double>(seconds)); }
};

std::vector<SprayDrop> drops_of(Westworld& game, world::mind::Minds const& m, GameContext const& c, Moment const& at)
{
    fx::Effects effects;
    return game.advance(FLOOR, m, c, effects, at).scene.drops;
}

}

TEST(WestworldStep, AnimatesWhileSprayingOrWithinTwoAndAHalfSecondsOfTheNewestEvent)
{
    world::mind::Minds m;
    EXPECT_FALSE(still_animating(m, false, NOW));
    EXPECT_TRUE(still_animating(m, true, NOW));
    EXPECT_TRUE(still_animating(m, false, -1)); // a clock before the epoch
    struct Case {
        std::int64_t age;
        bool animating;
    };
    for (auto [age, animating] : { Case { 2499, true }, Case { 2500, false }, Case { -5000, true } }) {
        m.events = { world::mind::Event { "Read", "a", std::nullopt, static_cast<std::uint64_t>(static_cast<std::int64_t>(NOW) - age) } };
        EXPECT_EQ(still_animating(m, false, NOW), animating) << age;
    }
    // The future event keeps animating until 2.5 s after its own time.
    EXPECT_FALSE(still_animating(m, false, NOW + 5000 + 2500));

    base::TestClock clock { base::WallTime { std::chrono::milliseconds(NOW) } };
    base::set_clock(&clock);
    Westworld game;
    m.events = { world::mind::Event { "Read", "a", std::nullopt, NOW - 1000 } };
    EXPECT_TRUE(game.step(m, {}, 0.016f));
    clock.advance(std::chrono::milliseconds(1500));
    EXPECT_FALSE(game.step(m, {}, 0.016f));
    base::set_clock(nullptr);
}

TEST(WestworldLayout, DialSitsSoItsHeadIsTheAnchor)
{
    GameContext c;
    auto l = layout_for(FLOOR, c);
    EXPECT_FLOAT_EQ(l.outer_radius, 780); // 1.3 × 600
    EXPECT_FLOAT_EQ(l.band_radius, 580);  // band 0.2 × 1000
    EXPECT_FLOAT_EQ(l.field_radius, 554);
    EXPECT_NEAR(l.centre_x + 780 * std::cos(HEAD_ANGLE), 620, 1e-3);
    EXPECT_NEAR(l.centre_y + 780 * std::sin(HEAD_ANGLE), 300, 1e-3);

    c.covered = 0.5f;
    c.top_inset = 40;
    c.bottom_inset = 60;
    l = layout_for(FLOOR, c);
    EXPECT_FLOAT_EQ(l.top, 40);
    EXPECT_FLOAT_EQ(l.bottom, 540);
    EXPECT_FLOAT_EQ(l.right, 1000); // the floor's right edge, not the panel's
    EXPECT_FLOAT_EQ(l.outer_radius, 650);
    EXPECT_FLOAT_EQ(l.band_radius, 650 - 180); // the band never drops below 180

    l = layout_for({ { 0, 0 }, { 100, 50 } }, {});
    EXPECT_FLOAT_EQ(l.outer_radius, 240);
}

TEST(WestworldDial, SlotsAndTheDialFollowTheToolCount)
{
    Frames f;
    GameContext c;
    c.staged_tool_key = 3;
    for (auto [count, slots] : { std::pair<size_t, size_t> { 5, 12 }, { 20, 20 } }) {
        Westworld game;
        game.slot_flash = { 0.5f };
        auto m = tools(count);
        auto out = drops_of(game, m, c, f.at(true));
        EXPECT_EQ(game.slot_flash.size(), slots);
        EXPECT_EQ(game.slot_carry.size(), slots);
        EXPECT_FLOAT_EQ(game.slot_flash[0], 0.5f);
        EXPECT_FLOAT_EQ(game.slot_flash[1], 0);
        EXPECT_NEAR(game.dial.current, -0.2f - 3 * TWO_PI / static_cast<float>(slots), 1e-6);
    }
    // Shrinking drops the surplus.
    Westworld game;
    auto twenty = tools(20);
    drops_of(game, twenty, c, f.at(true));
    auto five = tools(5);
    drops_of(game, five, c, f.at(true));
    EXPECT_EQ(game.slot_flash.size(), 12u);
}

TEST(WestworldFlash, EachNewEventLightsItsSlotOnce)
{
    Frames f;
    Westworld game;
    auto m = tools(4);
    GameContext c;
    c.staged_tool_key = 2;
    c.current = call(1, 2);
    drops_of(game, m, c, f.at(true));
    EXPECT_FLOAT_EQ(game.slot_flash[2], 1);
    EXPECT_EQ(game.seen_shown, 1u);

    // A token report flashes the focused slot at 0.6, never lowering a brighter flash.
    game.slot_flash[2] = 0.3f;
    c.current = tokens(2, 10, 20);
    drops_of(game, m, c, f.at(true));
    EXPECT_FLOAT_EQ(game.slot_flash[2], 0.6f);
    game.slot_flash[2] = 0.9f;
    c.current = tokens(3, 1, 1);
    drops_of(game, m, c, f.at(true));
    EXPECT_FLOAT_EQ(game.slot_flash[2], 0.9f);

    // Without focus a token report lights nothing; the same serial is not taken twice.
    Westworld other;
    GameContext plain;
    plain.current = tokens(7, 1, 1);
    drops_of(other, m, plain, f.at(true));
    for (float v : other.slot_flash)
        EXPECT_FLOAT_EQ(v, 0);
    other.slot_flash[0] = 0;
    plain.current = call(7, 0);
    drops_of(other, m, plain, f.at(true));
    EXPECT_FLOAT_EQ(other.slot_flash[0], 0);
    // A tool index past the slots is ignored.
    plain.current = call(8, 40);
    drops_of(other, m, plain, f.at(true));
    EXPECT_EQ(other.seen_shown, 8u);
}

TEST(WestworldSpray, RecencyAndStageSetTheIntensities)
{
    Frames f;
    GameContext c;
    c.staged_tool_key = 0;
    struct Case {
        std::uint64_t ago;
        float level; // 0 for none
    };
    for (auto [ago, level] : { Case { 3000, 0.16f }, Case { 6000, 0 }, Case { 7000, 0 }, Case { 0, 0.32f } }) {
        Westworld game;
        auto m = tools(1, NOW - ago);
        auto drops = drops_of(game, m, c, f.at());
        if (level == 0) {
            EXPECT_TRUE(drops.empty()) << ago;
            EXPECT_FALSE(game.spraying);
        } else {
            ASSERT_EQ(drops.size(), 1u) << ago;
            EXPECT_NEAR(drops[0].level, level, 1e-5);
            EXPECT_EQ(drops[0].kind, 0);
            EXPECT_TRUE(game.spraying);
        }
    }

    // The call on stage: a pulse per merged repeat, else a linear fall to 0.6 of the heat factor.
    struct Stage {
        std::uint32_t repeats;
        float progress;
        float heat;
        float level;
    };
    for (auto [repeats, progress, heat, level] : {
             Stage { 3, 0.5f, 0, 0.32f * 0.3625f * 0.6f }, // p = 1.5: 0.15 + 0.85 × 0.25
             Stage { 3, 0, 0, 0.32f * 1.0f * 0.6f },
             Stage { 1, 0.5f, 0, 0.32f * 0.8f * 0.6f },
             Stage { 1, 0.5f, 1, 0.32f * 0.8f },
             Stage { 0, 0.5f, 1, 0.32f * 0.8f }, // no repeats count as one
         }) {
        Westworld game;
        auto m = tools(2);
        GameContext s;
        s.staged_tool_key = 1;
        s.current = call(5, 1, repeats);
        s.event_progress = progress;
        s.heat = heat;
        game.seen_shown = 5; // no flash
        auto drops = drops_of(game, m, s, f.at());
        ASSERT_EQ(drops.size(), 1u);
        EXPECT_NEAR(drops[0].level, level, 1e-5) << repeats << " " << progress;
        EXPECT_EQ(drops[0].kind, 1);
    }
}

TEST(WestworldSpray, AtMostSixSlotsSprayStrongestFirstKeepingSlotOrderOnTies)
{
    Frames f;
    // Sixty slots with the dial turned to slot 3 keep slots 0 to 6 on screen.
    auto m = tools(60, NOW - 10000); // no recency
    Westworld game;
    GameContext c;
    c.staged_tool_key = 3;
    float levels[7] = { 0.5f, 0.9f, 0.7f, 0.9f, 0.3f, 0.6f, 0.2f };
    game.slot_flash.assign(60, 0);
    for (size_t i = 0; i < 7; ++i)
        game.slot_flash[i] = levels[i];
    fx::Effects effects;
    auto out = game.advance(FLOOR, m, c, effects, f.at());
    ASSERT_EQ(out.scene.drops.size(), 6u);
    std::vector<float> got;
    for (auto const& d : out.scene.drops)
        got.push_back(d.level);
    // Slot 1 before slot 3 at 0.9; slot 6 (0.2) is dropped.
    std::vector<float> want { 0.32f * 0.9f, 0.32f * 0.9f, 0.32f * 0.7f, 0.32f * 0.6f, 0.32f * 0.5f, 0.32f * 0.3f };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5);
    float s = TWO_PI / 60;
    auto const& l = out.layout;
    EXPECT_NEAR(out.scene.drops[0].x, l.centre_x + (l.outer_radius + 12) * std::cos(1 * s + out.scene.angle), 1e-2);
    EXPECT_NEAR(out.scene.drops[1].x, l.centre_x + (l.outer_radius + 12) * std::cos(3 * s + out.scene.angle), 1e-2);
    float sum = 0;
    for (float v : want)
        sum += v;
    EXPECT_NEAR(out.spray_level, want[0] + 0.15f * sum, 1e-5);
}

TEST(WestworldSpray, EmissionTicksCarryFractionsAndRespectTheBudget)
{
    Frames f;
    Westworld game;
    auto m = tools(1, NOW);
    GameContext c;
    c.staged_tool_key = 0;
    fx::Effects effects;
    // The first tick counts as 0.033 s: 0.32 × 720 × 0.033 × j particles, j from one draw.
    game.advance(FLOOR, m, c, effects, f.at());
    ASSERT_EQ(effects.list().size(), 1u);
    EXPECT_EQ(effects.list()[0].kind, 0);
    auto first = effects.list()[0].burst->particles().size();
    ASSERT_EQ(game.live.size(), 1u);
    EXPECT_EQ(game.live[0].count, first);
    EXPECT_GE(first, 3u); // j ≥ 0.4
    EXPECT_LT(game.slot_carry[0], 1);
    EXPECT_GE(game.slot_carry[0], 0);
    for (auto const& p : effects.list()[0].burst->particles()) {
        EXPECT_GE(p.lifetime, 0.7f);
        EXPECT_LE(p.lifetime, 1.6f);
        EXPECT_TRUE(p.size == 2.0f || (p.size >= 0.9f && p.size <= 1.5f));
        EXPECT_EQ(p.halo > 0, p.size == 2.0f);
    }

    // Within 0.033 s nothing is emitted.
    f.pass(0.01);
    game.advance(FLOOR, m, c, effects, f.at());
    EXPECT_EQ(effects.list().size(), 1u);

    // A full budget emits nothing, but the carry still loses its whole part.
    f.pass(0.03);
    game.live.push_back({ f.t + std::chrono::seconds(1), SPRAY_BUDGET });
    game.advance(FLOOR, m, c, effects, f.at());
    EXPECT_EQ(effects.list().size(), 1u);
    EXPECT_LT(game.slot_carry[0], 1);

    // Batches expire after 1.6 s and the spray resumes.
    f.pass(2.0);
    game.advance(FLOOR, m, c, effects, f.at());
    EXPECT_EQ(game.live.size(), 1u);
    EXPECT_EQ(effects.list().size(), 2u);

    // A clock that went backwards skips the emission.
    auto before = effects.list().size();
    f.pass(-1.0);
    game.advance(FLOOR, m, c, effects, f.at());
    EXPECT_EQ(effects.list().size(), before);
}

TEST(WestworldSpray, TheSameEventsGiveTheSameParticles)
{
    auto run = [] {
        Frames f;
        Westworld game;
        auto m = tools(2, NOW);
        GameContext c;
        c.staged_tool_key = 1;
        c.current = call(1, 1, 2);
        c.event_progress = 0.2f;
        fx::Effects effects;
        for (int i = 0; i < 5; ++i) {
            game.advance(FLOOR, m, c, effects, f.at());
            f.pass(0.034);
        }
        std::vector<float> xs;
        for (auto const& e : effects.list())
            for (auto const& p : e.burst->particles())
                xs.push_back(p.x + p.vy);
        return xs;
    };
    auto a = run();
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, run());
}

TEST(WestworldSpray, ReduceMotionGivesOneBurstForAnOnScreenSlot)
{
    Frames f;
    auto m = tools(12, NOW);
    GameContext c;
    c.staged_tool_key = 0;
    c.current = call(1, 0);
    Westworld game;
    fx::Effects effects;
    auto out = game.advance(FLOOR, m, c, effects, f.at(true, false));
    EXPECT_FALSE(game.spraying);
    EXPECT_TRUE(out.scene.drops.empty());
    EXPECT_FLOAT_EQ(out.spray_level, 0);
    ASSERT_EQ(effects.list().size(), 1u);
    EXPECT_EQ(effects.list()[0].kind, 0);
    auto const& burst = effects.list()[0].burst->particles();
    ASSERT_EQ(burst.size(), 12u);
    EXPECT_NEAR(burst[0].a, 0.6f, 1e-6); // light appearance
    EXPECT_NEAR(burst[0].r, 0xF8 / 255.0f * 0.6f, 1e-6);
    EXPECT_EQ(game.live.back().count, 12u);

    // Slot 6 sits on the far side of the dial, far outside the floor: no burst.
    c.current = call(2, 6);
    game.advance(FLOOR, m, c, effects, f.at(true));
    EXPECT_EQ(effects.list().size(), 1u);
}

TEST(WestworldTick, ACueForEveryChangeOfTheRoundedDialPositionButNotTheFirstPaint)
{
    Frames f;
    Westworld game;
    auto m = tools(12);
    GameContext c;
    c.staged_tool_key = 0;
    fx::Effects effects;
    EXPECT_FALSE(game.advance(FLOOR, m, c, effects, f.at(true)).tick_cue);
    EXPECT_FALSE(game.advance(FLOOR, m, c, effects, f.at(true)).tick_cue);
    c.staged_tool_key = 5; // many slots at once: one cue
    EXPECT_TRUE(game.advance(FLOOR, m, c, effects, f.at(true)).tick_cue);
    EXPECT_EQ(game.last_tick, std::int64_t(std::round((-0.2f - 5 * TWO_PI / 12) / (TWO_PI / 12))));
    EXPECT_FALSE(game.advance(FLOOR, m, c, effects, f.at(true)).tick_cue);
}

TEST(WestworldScene, CopiesTheFrame)
{
    Frames f;
    Westworld game;
    auto m = tools(3);
    GameContext c;
    c.staged_tool_key = 2;
    c.current = call(42, 2, 3);
    c.queued = 7;
    c.heat = 0.4f;
    c.event_progress = 0.25f;
    c.event_age = 0.1f;
    fx::Effects effects;
    auto out = game.advance(FLOOR, m, c, effects, f.at(true));
    EXPECT_TRUE(out.scene.has_focus);
    EXPECT_EQ(out.scene.focus_tool, 2u);
    EXPECT_EQ(out.scene.shown, 42u);
    ASSERT_TRUE(out.scene.current);
    EXPECT_EQ(out.scene.current->repeats, 3u);
    EXPECT_EQ(out.scene.queued, 7u);
    EXPECT_FLOAT_EQ(out.scene.heat, 0.4f);
    EXPECT_FLOAT_EQ(out.scene.progress, 0.25f);
    EXPECT_FLOAT_EQ(out.scene.age, 0.1f);
    EXPECT_FLOAT_EQ(out.scene.angle, game.dial.current);
}

TEST(WestworldCache, RebuildsOnlyWhenTheRoundedKeyOrTheAppearanceChanges)
{
    CachedMesh slot;
    int builds = 0;
    auto build = [&](mesh::MeshBuilder& b) {
        ++builds;
        build_grid(b, 100, 100, true);
    };
    Layout l = layout_for(FLOOR, {});
    auto first = slot.get(layout_key(l, 12), true, build);
    ASSERT_TRUE(first);
    l.centre_x += 0.4f;
    l.outer_radius -= 0.4f;
    EXPECT_EQ(slot.get(layout_key(l, 12), true, build), first);
    EXPECT_EQ(builds, 1);
    EXPECT_NE(slot.get(layout_key(l, 12), false, build), first);
    EXPECT_EQ(slot.appearance, 0);
    EXPECT_EQ(builds, 2);
    slot.get(layout_key(l, 13), false, build);
    EXPECT_EQ(builds, 3);
    // An empty mesh is not cached: the entry reads empty and is tried again.
    CachedMesh empty;
    int tries = 0;
    auto nothing = [&](mesh::MeshBuilder&) { ++tries; };
    EXPECT_FALSE(empty.get({}, true, nothing));
    EXPECT_EQ(empty.appearance, 2);
    empty.get({}, true, nothing);
    EXPECT_EQ(tries, 2);

    EXPECT_EQ(round_key(2.5f), 3);
    EXPECT_EQ(round_key(-2.5f), -3);
    EXPECT_EQ(round_key(NAN), 0);
    EXPECT_EQ(round_key(1e20f), 2147483647);
    EXPECT_EQ(round_key(-1e20f), -2147483648LL);
}

TEST(WestworldGrid, PlusMarksEveryFortyEightPixelsFromTwentyFour)
{
    mesh::MeshBuilder none, small;
    build_grid(none, 24, 500, true);
    EXPECT_TRUE(none.points().empty());
    build_grid(small, 100, 100, true);
    ASSERT_EQ(small.points().size(), 4u * 2 * 4); // four marks of two strokes
    // The first mark's horizontal stroke spans 21..27 at y 24 ± 0.375.
    EXPECT_FLOAT_EQ(small.points()[0].x, 21);
    EXPECT_FLOAT_EQ(small.points()[0].y, 24.375f);
    EXPECT_FLOAT_EQ(small.points()[1].x, 27);
    std::set<std::pair<float, float>> centres;
    for (size_t q = 0; q < small.points().size(); q += 8)
        centres.insert({ (small.points()[q].x + small.points()[q + 1].x) / 2, small.points()[q].y - 0.375f });
    EXPECT_EQ(centres, (std::set<std::pair<float, float>> { { 24, 24 }, { 24, 72 }, { 72, 24 }, { 72, 72 } }));
}

TEST(WestworldGlow, PulsesWithTheHeat)
{
    EXPECT_NEAR(glow_alpha(0, 0), 0.06f, 1e-6);
    EXPECT_NEAR(glow_alpha(0, 600), 0.06f, 1e-6);
    EXPECT_NEAR(glow_alpha(1, 600), 0.36f, 1e-5);  // p = 1
    EXPECT_NEAR(glow_alpha(1, 1800), 0.27f, 1e-5); // p = −1
}

TEST(WestworldField, TrailLinksAndGlyphs)
{
    Layout l = layout_for(FLOOR, {});
    world::mind::Minds m;
    for (int i = 0; i < 8; ++i)
        m.files.push_back({ "f" + std::to_string(i), 0, -0.5f + 0.1f * static_cast<float>(i), 0, 0, 0, false });
    auto amber = amber_rgba(0.9f);
    for (size_t moves : { 6u, 7u }) {
        m.edges.clear();
        for (size_t i = 0; i < moves; ++i)
            m.edges.push_back({ i, i + 1, NOW, true });
        mesh::MeshBuilder b;
        build_field(b, m, l, true);
        // One quad per move, then one diamond per node.
        ASSERT_EQ(b.points().size(), (moves + m.files.size()) * 4);
        auto width = [&](size_t q) { return std::hypot(b.points()[q * 4].x - b.points()[q * 4 + 3].x, b.points()[q * 4].y - b.points()[q * 4 + 3].y); };
        if (moves == 6) {
            for (size_t q = 0; q < 6; ++q) {
                EXPECT_EQ(b.colors()[q * 4], amber);
                EXPECT_NEAR(width(q), 1.4f, 1e-4);
            }
        } else {
            EXPECT_NEAR(b.colors()[0].a, 0.08f, 1e-6);
            EXPECT_NEAR(width(0), 0.75f, 1e-4);
            EXPECT_EQ(b.colors()[4], amber);
        }
    }
    // Links come first, in the edge list's order, thin and grey.
    m.edges.clear();
    m.tree.push_back({ 0, 1, 0, false });
    m.files[2].writes = 1;
    m.files[3].is_dir = true;
    mesh::MeshBuilder b;
    build_field(b, m, l, false);
    EXPECT_EQ(b.colors()[0], pair_rgba(0x403D37, 0xDED6C9, 0.7f, false));
    auto diamond = [&](size_t node) { return b.points()[4 + node * 4 + 1].x - b.points()[4 + node * 4].x; };
    EXPECT_NEAR(diamond(2), 2.6f, 1e-4);
    EXPECT_NEAR(diamond(3), 1.4f, 1e-4);
    EXPECT_NEAR(diamond(4), 2.2f, 1e-4);
}

TEST(WestworldField, NodesSpreadBetweenTheMarginsAndTheFieldCircle)
{
    Layout l = layout_for(FLOOR, {});
    world::mind::FileNode node;
    node.x = 1;
    node.y = 0;
    auto p = node_position(l, node);
    EXPECT_FLOAT_EQ(p.y, 300);
    float xb = l.centre_x + std::sqrt(l.field_radius * l.field_radius - (300 - l.centre_y) * (300 - l.centre_y));
    EXPECT_NEAR(p.x, xb - 24, 1e-3);
    node.x = -1;
    EXPECT_FLOAT_EQ(node_position(l, node).x, 24);
    // Out of the circle's reach: on the left margin whatever u is.
    Layout small = l;
    small.field_radius = 10;
    node.x = 0.8f;
    EXPECT_FLOAT_EQ(node_position(small, node).x, 24);
}

TEST(WestworldDial, NumeralsWrapAroundAndStayOnTheVisibleArc)
{
    Layout l = layout_for(FLOOR, {});
    auto numerals = degree_numerals(l, 0);
    auto [top, bottom] = visible_arc(l);
    ASSERT_FALSE(numerals.empty());
    std::map<std::string, float> by_text;
    for (auto const& n : numerals) {
        EXPECT_GE(n.theta, top);
        EXPECT_LE(n.theta, bottom);
        EXPECT_EQ(n.text.size(), 3u);
        by_text[n.text] = n.theta;
    }
    EXPECT_FLOAT_EQ(by_text.at("000"), 0);
    EXPECT_NEAR(by_text.at("355"), -0.08726646f, 1e-6);
    EXPECT_NEAR(by_text.at("005"), 0.08726646f, 1e-6);
    // A full turn later j = 72 prints 000 again.
    auto turned = degree_numerals(l, -TWO_PI);
    bool again = false;
    for (auto const& n : turned)
        again |= n.text == "000" && std::fabs(n.theta) < 1e-4;
    EXPECT_TRUE(again);

    // A floor far above the centre clamps the arcs' sines.
    Layout high = l;
    high.top = l.centre_y - 1e6f;
    high.bottom = l.centre_y + 1e6f;
    auto [t, b] = visible_arc(high);
    EXPECT_FLOAT_EQ(t, -std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(b, std::numbers::pi_v<float> / 2);
}

TEST(WestworldDial, MeshesAreBuiltAroundTheOrigin)
{
    Layout l = layout_for(FLOOR, {});
    float R = l.outer_radius;
    mesh::MeshBuilder wedge;
    build_wedge(wedge, l, 12, true);
    // Centred on angle 0: its vertices are symmetric about the x axis.
    float sum_y = 0;
    for (auto p : wedge.points())
        sum_y += p.y;
    EXPECT_NEAR(sum_y / static_cast<float>(wedge.points().size()), 0, 0.05f);
    mesh::MeshBuilder bezel;
    build_bezel(bezel, l, true);
    float far = 0;
    for (auto p : bezel.points())
        far = std::max(far, std::hypot(p.x, p.y));
    EXPECT_NEAR(far, R + 32.375f, 0.05f); // the bracket's arcs are the outermost
    mesh::MeshBuilder marks;
    build_marks(marks, l, 12, true);
    EXPECT_EQ(marks.points().size(), 12u * 3 * 4);
    // Slot 0's tip mark on the ray at angle 0, from R + 9.5 to R + 12.
    EXPECT_FLOAT_EQ(marks.points()[8].x, R + 9.5f);
    EXPECT_FLOAT_EQ(marks.points()[8].y, -1);
    mesh::MeshBuilder face;
    build_dial_face(face, l, 12, false);
    EXPECT_GT(face.points().size(), 1440u * 4);
}

TEST(WestworldSlots, LabelsAndStats)
{
    i18n::ui_language = 0;
    EXPECT_EQ(open_slot_label(3), "S04  OPEN SLOT");
    EXPECT_EQ(open_slot_label(4), "S05  OPEN SLOT");
    EXPECT_EQ(card_header(0, 12), "S01/12");
    world::mind::ToolStat tool { "Edit", {}, NOW - 2000, NOW - 75000, 17, 255 };
    EXPECT_EQ(tool_stats_label(tool, NOW), "×17  " + age_label(NOW - 75000, NOW) + "  NEW");
    tool.first_at = NOW - 4000;
    EXPECT_EQ(tool_stats_label(tool, NOW), "×17  " + age_label(NOW - 75000, NOW));
    i18n::ui_language = 2;
    EXPECT_EQ(open_slot_label(0), "S01  空き");
    tool.first_at = NOW;
    EXPECT_TRUE(tool_stats_label(tool, NOW).ends_with("  新着"));
    i18n::ui_language = 0;

    world::mind::Minds m;
    for (std::uint64_t age : { 360000u, 359999u, 14999u, 15000u, 0u })
        m.events.push_back({ "Edit", "", std::nullopt, NOW - age });
    m.events.push_back({ "Read", "", std::nullopt, NOW });
    m.events.push_back({ "Edit", "", std::nullopt, NOW + 500 }); // later than now: age 0
    auto buckets = sparkline(m, "Edit", NOW);
    EXPECT_EQ(buckets[23], 3u);
    EXPECT_EQ(buckets[22], 1u);
    EXPECT_EQ(buckets[0], 1u);
    EXPECT_EQ(std::accumulate(buckets.begin(), buckets.end(), 0u), 5u);
}

TEST(WestworldSlots, CardsKeepInsideTheirSlotAndTheFloor)
{
    Layout l = layout_for(FLOOR, {});
    float ui = 17, f = 0.75f * ui;
    float h = TWO_PI / 24;
    float Rm = (l.band_radius + l.outer_radius) / 2;
    // A card at the head with no targets is 1.6 × ui + 48 tall and centred on the slot.
    auto span = card_span(l, HEAD_ANGLE, h, 0, ui);
    EXPECT_TRUE(span.shown);
    float height = 1.6f * ui + 48;
    float ya = l.centre_y + Rm * std::sin(HEAD_ANGLE - h) + 12;
    EXPECT_NEAR(span.top, std::max(l.centre_y + Rm * std::sin(HEAD_ANGLE) - height / 2, ya), 1e-3);
    EXPECT_NEAR(span.limit, l.centre_y + Rm * std::sin(HEAD_ANGLE + h) - 12, 1e-3);
    // Near the floor's top the card stays 8 pixels below it; with too little room nothing shows.
    auto high = card_span(l, -0.7f, h, 16, ui);
    EXPECT_GE(high.top, l.top + 8);
    Layout squat = l;
    squat.bottom = span.top + 3 * f - 1 + 8;
    EXPECT_FALSE(card_span(squat, HEAD_ANGLE, h, 0, ui).shown);
}

TEST(WestworldPlayerCard, PositionAndTexts)
{
    Layout l = layout_for(FLOOR, {});
    auto p = player_card_origin(l);
    float R = l.outer_radius;
    EXPECT_FLOAT_EQ(p.x, std::min(l.centre_x + (R + 24) * 0.9800666f + 28, 1000 - 316.0f));
    EXPECT_FLOAT_EQ(p.y, std::max(l.centre_y - (R + 24) * 0.19866933f - 132, 12.0f));
    Layout narrow = layout_for({ { 0, 0 }, { 400, 600 } }, {});
    EXPECT_FLOAT_EQ(player_card_origin(narrow).x, 400 - 316);
    Layout tight = l;
    tight.top = 200;
    EXPECT_FLOAT_EQ(player_card_origin(tight).y, 212);

    i18n::ui_language = 0;
    Scene scene;
    scene.progress = 0.5f;
    EXPECT_EQ(player_title(scene), "▶ PLAYING");
    scene.progress = 1;
    EXPECT_EQ(player_title(scene), "■ HOLD");
    scene.queued = 1;
    EXPECT_EQ(player_title(scene), "▶ PLAYING");
    EXPECT_EQ(event_number(42), "#00042");
    EXPECT_EQ(event_number(1234567), "#1234567");
    EXPECT_EQ(queue_label(0), "QUEUE   0");
    EXPECT_EQ(queue_label(7), "QUEUE   7");
    EXPECT_EQ(queue_label(123), "QUEUE 123");
    EXPECT_EQ(call_suffix(1, 0), "");
    EXPECT_EQ(call_suffix(3, 2), "×3  +2 params");
    EXPECT_EQ(call_suffix(1, 1), "  +1 param");
    EXPECT_EQ(token_detail(12, 340), "+12 think · +340 out");
    i18n::ui_language = 1;
    EXPECT_EQ(token_detail(1, 2), "+1 思考 · +2 输出");
    EXPECT_EQ(player_title(scene), "▶ 播放中");
    i18n::ui_language = 2;
    EXPECT_EQ(token_detail(1, 2), "思考+1 ・ 出力+2");
    EXPECT_EQ(queue_label(0), "キュー   0");
    i18n::ui_language = 0;
}

namespace {

// The floor as the Game tab paints it, in a headless window; with `card`, under a terminal
// card over its right third, and with `fade` under the tab's top fade too, as the dashboard
// and the tab lay them.
struct Floor {
    std::function<void(gui::Bounds, gui::Window&)> paint;
    bool card { false };
    bool fade { false };
    gui::AnyElement render(gui::Window&, gui::Context<Floor>&)
    {
        gui::Div root = gui::div();
        root.relative().size_full().child(gui::canvas([](gui::Bounds, gui::Window&) {}, [p = paint](gui::Bounds b, gui::Window& w) { p(b, w); }).size_full());
        if (fade)
            root.child(edge::fade(theme::pair(0x0F0E0C, 0xFCFAF6), edge::Edge::Top, 64));
        if (card)
            root.child(gui::div().absolute().top(12).bottom(12).right(12).w(gui::relative(0.3f)).rounded(24.8f).border(1).border_color(theme::color(2)).bg(theme::color(0)));
        return root;
    }
};

using FloorState = std::tuple<Westworld, world::mind::Minds, GameContext, fx::Effects>;

// A window that paints the game from `state` frame after frame.
auto open_floor(gui::TestApp& t, std::shared_ptr<FloorState> const& state, gui::Size size, bool card = false, bool fade = false)
{
    return t.open_window<Floor>(size, [state, card, fade](gui::Context<Floor>&) {
        return Floor { [state](gui::Bounds b, gui::Window& window) {
            auto& [g, m, c, e] = *state;
            g.paint(b, m, c, e, window, window.app());
            e.prune_expired();
        }, card, fade };
    });
}

}

// While calls arrive four a second, the floor's faint glows change in steps: a frame redraws
// where the spray moves, not the whole blurred glow at the dial's head on every frame.
TEST(WestworldDamage, CallsArrivingRedrawTheSprayNotTheGlowEveryFrame)
{
    using namespace std::chrono_literals;
    gui::TestApp t;
    auto state = std::make_shared<FloorState>();
    auto& [game, minds, context, effects] = *state;
    minds = tools(1, static_cast<std::uint64_t>(base::unix_millis()));
    context.staged_tool_key = 0;
    context.heat = 1;
    gui::Size size { 1000, 600 };
    auto w = open_floor(t, state, size);
    damage::Frames frames_of { w, size };
    float drawn = 0;
    int frames = 0;
    for (std::uint64_t serial = 1; serial <= 12; ++serial) {
        context.current = call(serial, 0);
        minds.tools[0].last_at = static_cast<std::uint64_t>(base::unix_millis());
        for (int i = 0; i < 8; ++i, ++frames) {
            context.event_progress = static_cast<float>(i) / 8;
            t.advance_clock(31ms);
            drawn += frames_of.next();
        }
    }
    EXPECT_GT(drawn, 0) << "the spray moves";
    EXPECT_LT(drawn / static_cast<float>(frames), 0.25f) << "on average a frame redraws a quarter of the floor at most";
}

}

namespace game_westworld_test {

// An agent reading, grepping, editing and running shell commands on five files, four calls a
// second, each turning the dial to its tool: a frame redraws the arc of the dial in view and
// the spray, not the box round the whole dial, which is the whole floor.
// The share of the window a frame redraws on average while an agent reads, greps, edits and
// runs shell commands on five files, four calls a second, each turning the dial to its tool;
// counted once the first calls have brought in the tools and their cards.
float share_while_file_calls_arrive(gui::TestApp& t, FloorState& state, gui::TestWindow& w, gui::Size size)
{
    using namespace std::chrono_literals;
    auto& [game, minds, context, effects] = state;
    std::filesystem::path root = "/home/user/project";
    Show show;
    show.pull(minds, 0, 0);
    damage::Frames frames_of { w, size };
    float drawn = 0;
    int frames = 0;
    for (int n = 0; n < 16; ++n) {
        world::mind::update_minds(minds, agent_calls::file_call(n, root), root);
        show.pull(minds, 0, 0);
        // Eight frames 31 ms apart between calls: four calls a second.
        for (int i = 0; i < 8; ++i) {
            show.stage(motion::now());
            context = show.context(motion::now());
            t.advance_clock(31ms);
            float share = frames_of.next();
            if (n >= 4)
                drawn += share, ++frames;
        }
    }
    return drawn / static_cast<float>(frames);
}

// While the dial turns, a frame redraws the arc of the dial in view and the spray, not the
// box round the whole dial, which is the whole floor.
TEST(WestworldDamage, CallsOfSeveralToolsRedrawTheArcOfTheTurningDialNotTheWholeFloor)
{
    gui::TestApp t;
    auto state = std::make_shared<FloorState>();
    gui::Size size { 1400, 900 };
    auto w = open_floor(t, state, size);
    float share = share_while_file_calls_arrive(t, *state, w, size);
    EXPECT_GT(share, 0) << "the dial turns and the spray moves";
    // The whole floor every frame before; the field left of the arc now stays as it was.
    EXPECT_LT(share, 0.95f) << "on average a frame redraws less than the whole floor";
}

// Under the tab's top fade, which the turning dial makes blur afresh, beside a terminal card:
// the fade costs a frame its own strip, drawn apart, not the box round it and the dial,
// which takes in the card as well.
TEST(WestworldDamage, TheTopFadeOverTheTurningDialCostsItsOwnStrip)
{
    gui::Size size { 1400, 900 };
    auto average = [&](bool fade) {
        gui::TestApp t;
        auto state = std::make_shared<FloorState>();
        std::get<GameContext>(*state).covered = 0.3f;
        auto w = open_floor(t, state, size, true, fade);
        return share_while_file_calls_arrive(t, *state, w, size);
    };
    float without = average(false), with = average(true);
    EXPECT_GT(without, 0) << "the dial turns and the spray moves";
    // The fade's strip reaches a blur's width past its 64 px.
    EXPECT_LT(with - without, 80.0f / size.height) << without << " without the fade, " << with << " with it";
}

}
