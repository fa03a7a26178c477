// The loom on its own: picks from stream events, the reset, the step's sway,
// the weave of the cloth meshes, the layout and the bursts.

#include <gtest/gtest.h>

#include <cmath>

#include "app/game/loom/loom.h"
#include "app/kit/theme.h"
#include "base/clock.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace game_loom_test {

using namespace game;
using namespace game::loom;

namespace {

// The key is the tool's index in the fixture's list: Read is 0, Edit 1, Bash 2. Bit 0 of the flags
// marks a call that writes.
GameEvent call(std::string tool, std::uint64_t key, std::string detail = "src/main.cpp", std::uint8_t flags = 0, std::uint32_t repeats = 1)
{
    GameEvent e;
    e.kind = ToolCall { std::move(tool) };
    e.detail = std::move(detail);
    e.tool_key = key;
    e.flags = flags;
    e.repeats = repeats;
    return e;
}

GameEvent tokens(std::uint64_t think, std::uint64_t out)
{
    GameEvent e;
    e.kind = TokenDelta { think, out };
    return e;
}

// One loom with the state it reads. The serial grows with each event shown, because the loom tells
// a new event from a repeated one by that number and not by its contents.
struct LoomTable : ::testing::Test {
    Loom loom;
    world::mind::Minds minds;
    GameContext context;
    std::uint64_t serial = 0;
    std::vector<std::uint8_t> cues;

    void SetUp() override
    {
        // Cues are collected here for comparison: 9 comes when a fresh event is taken in, 10 when
        // its pick has landed.
        loom.cue_sink = [this](std::uint8_t k) { cues.push_back(k); };
        tools({ "Read", "Edit", "Bash" });
    }
    // Adds to the list, so a later call in a test widens the cloth by new lanes. The index is read
    // before the push, which makes it the position of the new entry.
    void tools(std::vector<std::string> const& names)
    {
        for (auto const& n : names) {
            world::mind::ToolStat t;
            t.name = n;
            minds.tools_by_name[n] = minds.tools.size();
            minds.tools.push_back(t);
        }
    }
    // The defaults describe an event that has just begun. The context keeps the event afterwards,
    // so a test can change its progress and call take_in again for the same serial.
    void show(GameEvent e, float age = 0, float progress = 0.1f)
    {
        context.current = StagedEvent { ++serial, std::move(e) };
        context.event_age = age;
        context.event_progress = progress;
        loom.take_in(minds, context);
    }
};

}

TEST_F(LoomTable, PicksFollowTheirClassUnitsAndStart)
{
    // Three reading units of 2.6 give 7.8, and a gap of 0.8 puts the next pick at 8.6. Zero
    // repeats still count as one unit, 3.8 long for Bash, ending at 12.4. That makes 3 + 1 = 4
    // units.
    show(call("Read", 0, "a", 0, 3));
    show(call("Bash", 2, "b", 0, 0));
    ASSERT_EQ(loom.picks.size(), 2u);
    EXPECT_FLOAT_EQ(loom.picks[0].start, 0);
    EXPECT_NEAR(loom.picks[0].end(), 7.8f, 1e-4);
    EXPECT_NEAR(loom.picks[1].start, 8.6f, 1e-4);
    EXPECT_NEAR(loom.picks[1].end(), 12.4f, 1e-4);
    EXPECT_EQ(loom.next_unit, 4u);

    struct Case {
        std::string tool;
        std::uint8_t flags;
        PickClass expected;
    };
    // The write flag wins over the name. Without it the whole name must match, case included, so
    // "read" and "ReadFile" fall to Other.
    for (auto const& c : { Case { "Edit", 1, PickClass::Writing }, Case { "ReadFile", 0, PickClass::Other }, Case { "Glob", 0, PickClass::Reading },
             Case { "read", 0, PickClass::Other }, Case { "Grep", 1, PickClass::Writing } })
        EXPECT_EQ(classify(c.tool, (c.flags & 1) != 0), c.expected) << c.tool;

    // Nine repeats are cut to six units of 5.4 each. The pick begins at unit 4, where the earlier
    // two ended, and moves the counter to 10.
    show(call("Edit", 1, "c", 1, 9));
    EXPECT_EQ(loom.picks.back().units, 6u);
    EXPECT_NEAR(loom.picks.back().length, 6 * 5.4f, 1e-4);
    EXPECT_EQ(loom.next_unit, 10u);
    EXPECT_EQ(loom.picks.back().first_unit, 4u);
}

TEST_F(LoomTable, EachEventIsTakenInOnceAndCuesOnlyWhenFresh)
{
    show(call("Read", 0), 0.2f, 0.1f);
    loom.take_in(minds, context);
    EXPECT_EQ(loom.picks.size(), 1u);
    EXPECT_EQ(cues, (std::vector<std::uint8_t> { 9 }));
    // Progress 0.85 counts as landed. The second call with the same progress must not sound the
    // cue again.
    context.event_progress = 0.85f;
    loom.take_in(minds, context);
    loom.take_in(minds, context);
    EXPECT_EQ(cues, (std::vector<std::uint8_t> { 9, 10 }));

    // The same tool again is a new pick; caught late it makes no sound.
    show(call("Read", 0), 1.5f, 0.9f);
    EXPECT_EQ(loom.picks.size(), 2u);
    EXPECT_EQ(cues.size(), 2u);
    // The landing is recorded even though it was silent, so later frames of this event cannot
    // sound it either.
    EXPECT_EQ(loom.landed_shown, loom.last_shown);
}

TEST_F(LoomTable, TokenReportsRaiseEnergyAndLaySeedStitches)
{
    show(tokens(1200, 30));
    EXPECT_FLOAT_EQ(loom.energy, 0.7f);
    show(tokens(1200, 30));
    // A second rise of 0.7 would make 1.4, so the cap at 1 shows here. The two reports still lay
    // two picks of one unit each.
    EXPECT_FLOAT_EQ(loom.energy, 1);
    EXPECT_EQ(loom.picks.size(), 2u);
    EXPECT_EQ(loom.picks[0].kind, Pick::Kind::Tokens);
    EXPECT_FLOAT_EQ(loom.picks[0].length, 3.4f);
    EXPECT_EQ(loom.next_unit, 2u);
    EXPECT_TRUE(cues.empty());

    // With no tool known a report only adds energy, but a call is laid anyway.
    Loom empty;
    empty.cue_sink = [](std::uint8_t) {};
    world::mind::Minds none;
    context.current = StagedEvent { ++serial, tokens(300, 0) };
    empty.take_in(none, context);
    EXPECT_TRUE(empty.picks.empty());
    EXPECT_FLOAT_EQ(empty.energy, 0.5f);
    context.current = StagedEvent { ++serial, call("Read", 0) };
    empty.take_in(none, context);
    ASSERT_EQ(empty.picks.size(), 1u);
    // The lane count has a floor of one, which keeps a pick from having no width when no tool is
    // known.
    EXPECT_EQ(empty.picks[0].lanes, 1u);
}

TEST_F(LoomTable, KnownPathsAreMarkedAndHashesAreFnv)
{
    // The map holds an index into files, so both must be filled. A known path takes its mark from
    // that entry, and an unknown one gets flag 2.
    minds.files_by_path["src/a.cpp"] = 0;
    minds.files.push_back({ "src/a.cpp", 0, -0.5f, 0, 0, 0, false });
    show(call("Edit", 1, "src/a.cpp", 1));
    show(call("Read", 0, "elsewhere"));
    EXPECT_EQ(loom.picks[0].mark_flag, 1);
    EXPECT_FLOAT_EQ(loom.picks[0].mark, -0.5f);
    EXPECT_EQ(loom.picks[1].mark_flag, 2);
    // FNV-1a 64 of "a", 0xFF, "" worked out by hand.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The byte 0xFF separates tool and detail. It cannot occur in UTF-8 text, so "ab" with "" and
    // "a" with "b" hash differently. FNV-1a needs the XOR before the multiplication, which wraps
    // at 64 bits.
    h = (h ^ 'a') * 0x100000001b3ull;
    h = (h ^ 0xFF) * 0x100000001b3ull;
    EXPECT_EQ(call_hash("a", ""), h);
    EXPECT_NE(call_hash("ab", ""), call_hash("a", "b"));
}

TEST_F(LoomTable, AGoingDownGenerationEmptiesTheCloth)
{
    minds.seq = 5;
    show(call("Read", 0));
    show(call("Read", 0));
    loom.energy = 0.4f;
    loom.phase = 1;
    std::uint32_t rng = loom.rng;
    // A sequence number lower than the last one seen means a new generation: both Read picks go,
    // and the Edit pick starts at position 0 and unit 0.
    minds.seq = 2;
    show(call("Edit", 1));
    ASSERT_EQ(loom.picks.size(), 1u);
    EXPECT_FLOAT_EQ(loom.picks[0].start, 0);
    EXPECT_EQ(loom.picks[0].first_unit, 0u);
    EXPECT_FALSE(loom.springs_seeded);
    // Energy, phase and the random state carry over the reset. The cloth and its springs start
    // again.
    EXPECT_FLOAT_EQ(loom.energy, 0.4f);
    EXPECT_FLOAT_EQ(loom.phase, 1);
    EXPECT_EQ(loom.rng, rng);
}

TEST_F(LoomTable, StepDecaysEnergyAndSaysWhetherItAnimates)
{
    // Energy falls by exp(-0.7 dt). Multiplying by the inverse first makes it land on 0.0101, just
    // above the cutoff of 0.01, and in the next case on 0.0099, which becomes exactly zero.
    loom.energy = 0.0101f * std::exp(0.7f * 0.1f);
    loom.step(minds, context, 0.1f);
    EXPECT_GT(loom.energy, 0);
    loom.energy = 0.0099f * std::exp(0.7f * 0.1f);
    loom.step(minds, context, 0.1f);
    EXPECT_EQ(loom.energy, 0);

    struct Case {
        bool current;
        float age;
        bool expected;
    };
    // Energy is zero here, so the event alone decides: 1.5 s still animates and 1.6 s does not.
    for (auto c : { Case { false, 0, false }, Case { true, 1.5f, true }, Case { true, 1.6f, false } }) {
        context.current = c.current ? std::optional<StagedEvent>(StagedEvent { 1, call("Read", 0) }) : std::nullopt;
        context.event_age = c.age;
        EXPECT_EQ(loom.step(minds, context, 0.01f), c.expected) << c.age;
    }
    // The event left from the last case is too old to animate, so this true comes from the energy.
    loom.energy = 0.5f;
    EXPECT_TRUE(loom.step(minds, context, 0.01f));
    // The step adds 0.12 and reaches 6.32. That is past a full turn of about 6.283, so roughly
    // 0.037 remains.
    loom.phase = 6.2f;
    loom.step(minds, context, 0.05f);
    EXPECT_NEAR(loom.phase, 6.2f + 0.12f - 2 * 3.14159265f, 1e-4);
}

TEST(LoomCloth, WeaveCrossesEachThreadOncePerUnit)
{
    theme::theme_is_dark = 1;
    Pick p;
    p.pick_class = PickClass::Reading;
    p.units = 3;
    p.lanes = 2;
    p.tool = 0;
    p.hash = 0x1234;
    p.length = 7.8f;
    mesh::MeshBuilder b;
    // Two lanes of 12 threads make 24 threads, so a unit has 1 + 48 = 49 quads and three units
    // have 147, or 882 indices.
    paint_cloth(b, p);
    // Per unit: one weft line, then two quads per thread either way.
    EXPECT_EQ(b.indices().size(), size_t(3 * (1 + 12 * 2) * 6));
    float lo = 1e9f, hi = -1e9f;
    for (auto pt : b.points()) {
        lo = std::min(lo, pt.y);
        hi = std::max(hi, pt.y);
    }
    // The geometry reaches 0.3 past both ends of the pick, which stays inside the 0.8 gap between
    // picks.
    EXPECT_NEAR(lo, -0.3f, 1e-4);
    EXPECT_NEAR(hi, 7.8f + 0.3f, 1e-4);

    // Bit 7 of the hash turns the diagonal: the next unit's pattern is the
    // previous one shifted the other way.
    Pick forward = p, backward = p;
    forward.hash = 0;
    backward.hash = 0x80;
    // Forward, the pattern depends on thread plus unit: 7 + 1 equals 8 + 0. Backward it depends on
    // thread minus unit: 8 - 1 equals 7 - 0.
    EXPECT_EQ(floats_over(forward, 1, 7), floats_over(forward, 0, 8));
    EXPECT_EQ(floats_over(backward, 1, 8), floats_over(backward, 0, 7));
    EXPECT_NE(floats_over(forward, 1, 7), floats_over(backward, 1, 7));

    // An old pick keeps the width it was laid with.
    mesh::MeshBuilder wide;
    paint_cloth(wide, p);
    float right = 0;
    for (auto pt : wide.points())
        right = std::max(right, pt.x);
    // Two lanes of 42 each. The count comes from the pick itself, so tools added later do not
    // stretch it.
    EXPECT_FLOAT_EQ(right, 84);
}

TEST(LoomCloth, SeedStitchCountsAndWarp)
{
    theme::theme_is_dark = 0;
    struct Case {
        std::uint64_t think, out;
        size_t quads;
    };
    // Output of 30 or 60 lays two stitches. Thinking adds none at 79, one at 80 and 24 at 5000,
    // where one per 80 would give 62, so that part is capped.
    for (auto c : { Case { 0, 30, 2 }, Case { 0, 6000, 48 }, Case { 79, 60, 2 }, Case { 80, 60, 3 }, Case { 5000, 60, 26 } }) {
        Pick p;
        p.kind = Pick::Kind::Tokens;
        // A token pick has no tool or hash of its own and carries the thinking and output counts
        // in those two fields.
        p.tool = c.think;
        p.hash = c.out;
        p.lanes = 3;
        p.length = 3.4f;
        mesh::MeshBuilder b;
        paint_cloth(b, p);
        EXPECT_EQ(b.indices().size() / 6, c.quads) << c.think << " " << c.out;
    }
    mesh::MeshBuilder none;
    build_warp(none, 0);
    EXPECT_FALSE(std::move(none).finish());
    mesh::MeshBuilder two;
    build_warp(two, 2);
    // Twelve warp threads for each of the two lanes.
    EXPECT_EQ(two.indices().size() / 6, 24u);

    Pick marked;
    marked.lanes = 1;
    marked.mark = 1;
    marked.mark_flag = 0;
    marked.length = 3.8f;
    mesh::MeshBuilder m;
    paint_cloth(m, marked);
    // The mark is painted last, so the last point belongs to it. Mark 1 sits at the right end of
    // the 42 wide lane, 3.6 in from the edge.
    EXPECT_NEAR(m.points().back().x, 42 - 3.6f - 0.46f, 0.01f);
}

TEST(LoomLayout, FloorOfAThousandBySixHundred)
{
    GameContext context;
    auto l = layout({ { 0, 0 }, { 1000, 600 } }, context, 126);
    EXPECT_FLOAT_EQ(l.radius, 630);
    EXPECT_FLOAT_EQ(l.py, 0);
    // The rim passes through P (300, 0) and Q (0, 330).
    EXPECT_NEAR(std::hypot(300 - l.cx, 0 - l.cy), 630, 0.05f);
    EXPECT_NEAR(std::hypot(0 - l.cx, 330 - l.cy), 630, 0.05f);
    // Two circles of radius 630 pass through P and Q. The signs pick the one centred beyond the
    // top left corner, near (-286, -231).
    EXPECT_LT(l.cx, 0);
    EXPECT_LT(l.cy, 0);
    EXPECT_FLOAT_EQ(l.inner, 630 - 94.5f);
    EXPECT_FLOAT_EQ(l.top, 72);
    EXPECT_FLOAT_EQ(l.warp_bottom, 566);
    EXPECT_FLOAT_EQ(l.bottom, 546);
    // Three lanes use max(126, 252) for the scale, so they fill half the width, centred.
    // The cloth area starts clear of the wheel's outer frame and runs to 1000 − 24.
    float Lx = std::max(std::sqrt(664.0f * 664.0f - (24 - l.cy) * (24 - l.cy)) + l.cx + 32, 170.0f);
    // The frame's radius is 664. At y = 24 it ends near x = 327, so Lx is about 359 and cw about
    // 617. Then 617 / 252 is 2.45, and the clamp brings the scale to 2.
    float cw = 976 - Lx;
    EXPECT_FLOAT_EQ(l.scale, std::clamp(cw / 252, 0.6f, 2.0f));
    EXPECT_NEAR(l.cloth_x + 63 * l.scale, Lx + cw / 2, 0.05f);
    EXPECT_FLOAT_EQ(layout({ { 0, 0 }, { 1000, 600 } }, context, 42).scale, 2);
    context.covered = 0.5f;
    EXPECT_FLOAT_EQ(layout({ { 0, 0 }, { 1000, 600 } }, context, 42).right, 500);
}

TEST(LoomFrame, SlotNumbersAndKeys)
{
    EXPECT_EQ(slot_number(0, 12), "S01/12");
    EXPECT_EQ(slot_number(12, 13), "S13/13");
    EXPECT_EQ(slot_number(99, 120), "S100/120");
    auto k = frame_key(630.4f, 535.5f, 100, 0.5f);
    // Each key word packs two rounded numbers, the first in the low 32 bits. 535.5 rounds up to
    // 536, and the fraction 0.5 is kept in thousandths as 500.
    EXPECT_EQ(k[0], std::uint64_t(630) | std::uint64_t(536) << 32);
    EXPECT_EQ(k[1], std::uint64_t(100) | std::uint64_t(500) << 32);
    // NaN becomes 0 and an out-of-range value stops at the integer limit, since a plain cast of
    // either is undefined in C++.
    EXPECT_EQ(frame_key(NAN, -3e10f, 0, 0)[0], std::uint64_t(std::uint32_t(INT32_MIN)) << 32);
    EXPECT_EQ(pick_line(42, weave_name(1)), "PICK 00042 · TWILL 2/1");
}

TEST_F(LoomTable, BurstsForNewLanesAndLaunchedPicks)
{
    theme::theme_is_dark = 1;
    fx::Effects effects;
    auto l = layout({ { 0, 0 }, { 1000, 600 } }, context, 126);
    // Not on the first paint, whatever is known.
    loom.bursts(l, minds, context, effects, false);
    EXPECT_TRUE(effects.list().empty());
    tools({ "Grep" });
    loom.bursts(l, minds, context, effects, true);
    ASSERT_EQ(effects.list().size(), 1u);
    EXPECT_EQ(effects.list()[0].kind, EFFECT_KIND);
    EXPECT_EQ(effects.list()[0].burst->particles().size(), 54u);

    for (std::uint32_t units : { 1u, 6u }) {
        show(call("Read", 0, "x", 0, units), 0.05f, 0.05f);
        loom.bursts(l, minds, context, effects, true);
        // One unit gives 20 particles and six give 50. Calling again for the same serial must add
        // nothing.
        EXPECT_EQ(effects.list().back().burst->particles().size(), 6 * units + 14);
        size_t before = effects.list().size();
        loom.bursts(l, minds, context, effects, true);
        EXPECT_EQ(effects.list().size(), before);
    }
    // A token pick is marked but gets no burst.
    show(tokens(10, 10), 0.05f, 0.05f);
    size_t before = effects.list().size();
    loom.bursts(l, minds, context, effects, true);
    EXPECT_EQ(effects.list().size(), before);
    EXPECT_EQ(loom.burst_shown, loom.last_shown);

    // Two looms fed alike draw alike; the sequence goes on across bursts.
    Loom a, b;
    // Both looms start from the same random state, and each burst advances it. The first bursts
    // therefore match, while the second from the same loom differs.
    auto first = a.lane_burst(l, 3);
    EXPECT_EQ(first->particles()[5].x, b.lane_burst(l, 3)->particles()[5].x);
    EXPECT_NE(first->particles()[5].x, a.lane_burst(l, 3)->particles()[5].x);
}

}
