// The chips game on its own: scoring, intake and cash-in, the step's easing,
// the dealing and flips, the wheel's turn, the layout, and the cached meshes.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "app/game/chips/chips.h"
#include "app/game/chips/table.h"
#include "app/kit/theme.h"
#include "base/clock.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace game_chips_test {

using namespace game;
using namespace game::chips;
using namespace std::chrono_literals;

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// Builds a tool call whose defaults stand for the plainest case: no known group, no flags, a
// single call on one target. Tests then name just the values they are about.
GameEvent call(std::string tool, std::uint64_t key, std::string detail = "src/main.cpp", std::uint8_t group = 255, std::uint8_t flags = 0,
    std::uint32_t repeats = 1, std::uint32_t retargets = 0)
{
    GameEvent e;
    e.kind = ToolCall { std::move(tool) };
    e.detail = std::move(detail);
    e.tool_key = key;
    e.group = group;
    e.flags = flags;
    e.repeats = repeats;
    e.distinct_details = retargets;
    return e;
}

GameEvent tokens(std::uint64_t think, std::uint64_t out)
{
    GameEvent e;
    e.kind = TokenDelta { think, out };
    return e;
}

world::mind::Minds minds_with(std::vector<std::string> const& names)
{
    world::mind::Minds m;
    for (auto const& n : names) {
        world::mind::ToolStat t;
        t.name = n;
        // The index is read before the push and so matches the tool's place in the list; tests
        // pass the same number as the event's key.
        m.tools_by_name[n] = m.tools.size();
        m.tools.push_back(t);
    }
    return m;
}

// A chips game driven frame by frame on a test clock, its cues recorded.
struct ChipsTable : ::testing::Test {
    base::TestClock clock;
    Chips game;
    fx::Effects effects;
    world::mind::Minds minds = minds_with({ "Read", "Edit", "Bash", "Grep" });
    GameContext context;
    std::vector<std::uint8_t> cues;
    // Raised for every shown event, because the game tells a new event from a repainted one by its
    // number.
    std::uint64_t serial = 0;
    gui::Bounds floor { { 0, 0 }, { 1280, 720 } };

    void SetUp() override
    {
        // The game's time stands still unless a test moves it. The clock is a member of this
        // fixture, so TearDown must unhook it before the fixture goes away.
        base::set_clock(&clock);
        game.cue_sink = [this](std::uint8_t c) { cues.push_back(c); };
    }
    void TearDown() override { base::set_clock(nullptr); }

    // Runs one paint's worth of game logic without a window. The layout is worked out again each
    // time, so changes to the floor or context take effect on the next frame.
    View frame(bool reduce = true)
    {
        // An output the call requires; these tests do not look at it.
        bool wants = false;
        return game.advance(layout_for(floor, context), minds, context, effects, clock.now(), reduce, wants);
    }
    // Puts a new event on stage, as the game view does, and paints once.
    View show(GameEvent event, std::uint64_t queued = 0)
    {
        context.current = StagedEvent { ++serial, std::move(event) };
        // A token report belongs to no tool, so the tool staged before it stays in place.
        if (!context.current->event.is_tokens())
            context.staged_tool_key = context.current->event.tool_key;
        context.queued = queued;
        context.event_age = 0;
        context.event_progress = 0;
        return frame();
    }
    // Moves time alone. Nothing in the game reacts until the next frame or step.
    void wait(std::chrono::milliseconds d) { clock.advance(d); }
};

}

TEST(ChipsScore, BaseChipsAndMultiplierFollowTheCall)
{
    struct Case {
        GameEvent event;
        std::uint64_t queued;
        bool repeat;
        std::uint32_t chips;
        std::uint32_t mult;
    };
    // In the first row a flagged Edit is worth 25 chips, and three repeats make 75. Its multiplier
    // of 5 is two for the extra repeats and one each for the new target, the queue and the
    // repeated tool. The Agent row has zero repeats yet still scores as one call, and names
    // without a known group fall back to 12 chips.
    Case cases[] = {
        { call("Edit", 1, "a", 255, 1, 3, 1), 9, true, 75, 5 },
        { call("Read", 0, "a", 255), 0, false, 10, 0 },
        { call("Grep", 0, "a", 3, 1), 0, false, 25, 0 },
        { call("Agent", 0, "a", 4, 0, 0), 0, false, 30, 2 },
        { call("Task", 0, "a", 4, 0, 1), 40, false, 30, 6 },
        { call("Bash", 0, "a", 6, 0, 2), 3, false, 30, 1 },
        { call("Bash", 0, "a", 0), 0, true, 15, 1 },
        { call("Grep", 0, "a", 3), 0, false, 10, 0 },
        { call("WebFetch", 0, "a", 5), 0, false, 20, 0 },
        { call("mcp__x__y", 0, "a", 255), 0, false, 12, 0 },
        { call("Thing", 0, "a", 9), 0, false, 12, 0 },
    };
    for (auto const& c : cases) {
        auto s = score_call(c.event, c.queued, c.repeat);
        EXPECT_EQ(s.chips, c.chips) << c.event.tool();
        EXPECT_EQ(s.mult, c.mult) << c.event.tool();
    }
    // These fit one chip for fifty tokens, thinking and output added together: 70 rounds down to 1
    // and 10,000 gives 200. A report of no tokens still earns one chip.
    EXPECT_EQ(score_tokens(30, 40).chips, 1u);
    EXPECT_EQ(score_tokens(0, 0).chips, 1u);
    EXPECT_EQ(score_tokens(5000, 5000).chips, 200u);
    EXPECT_EQ(score_tokens(5000, 5000).mult, 0u);
}

TEST_F(ChipsTable, FirstPaintPlacesCardsAndRecordsTheEventWithoutScoring)
{
    // Staged by hand before any frame, as when the view opens while a session is already running.
    // The game must note the event as seen but not score, sound or animate it.
    context.current = StagedEvent { 7, call("Read", 0) };
    auto view = frame();
    EXPECT_TRUE(game.primed);
    ASSERT_EQ(game.hand.size(), 4u);
    EXPECT_EQ(view.poses.size(), 4u);
    // Without a deal time a card is simply in its place; the first hand does not fly in.
    for (auto const& card : game.hand)
        EXPECT_FALSE(card.deal_at);
    EXPECT_TRUE(cues.empty());
    EXPECT_TRUE(effects.list().empty());
    EXPECT_EQ(game.seen_event, 7u);
    EXPECT_EQ(game.calls, 0u);
    // The same event on the next paint is not new.
    frame();
    EXPECT_EQ(game.calls, 0u);
}

TEST_F(ChipsTable, NewToolsAreDealtFromTheDeckOneAfterAnother)
{
    // The first frame settles the starting hand, so that the tools added below count as new.
    frame();
    cues.clear();
    for (auto n : { "Glob", "Task", "Write" }) {
        world::mind::ToolStat t;
        t.name = n;
        minds.tools.push_back(t);
    }
    auto start = clock.now();
    auto view = frame();
    EXPECT_EQ(cues, (std::vector<std::uint8_t> { 3, 3, 3 }));
    ASSERT_EQ(game.hand.size(), 7u);
    EXPECT_EQ(*game.hand[4].deal_at, start);
    // Each new card starts 90 ms after the one before, so three cards leave at 0, 90 and 180 ms.
    EXPECT_EQ(*game.hand[5].deal_at - start, 90ms);
    EXPECT_EQ(*game.hand[6].deal_at - start, 180ms);
    EXPECT_EQ(game.dealt, 6u);
    // Cards whose time has not come stay in the deck.
    EXPECT_EQ(view.poses.size(), 5u);
    EXPECT_EQ(effects.list().size(), 3u);
    for (auto const& e : effects.list())
        EXPECT_EQ(e.kind, EFFECT_KIND);
    // The first new card leaves the deck face down.
    auto flying = std::find_if(view.poses.begin(), view.poses.end(), [](CardPose const& p) { return p.tool == 4; });
    // Checked before use, since a missing card would leave the iterator at the end.
    ASSERT_NE(flying, view.poses.end());
    EXPECT_EQ(flying->side, CardSide::Back);
    // Longer than the last start at 180 ms, so all seven cards have a pose.
    wait(300ms);
    EXPECT_EQ(frame().poses.size(), 7u);
}

TEST_F(ChipsTable, CallsScoreIntoTheHandAndPushChipsEffects)
{
    frame();
    show(call("Edit", 1, "src/a.cpp", 255, 1, 3, 1), 9);
    EXPECT_EQ(game.chips, 75u);
    // Starts from 1, not 0; then two for the extra repeats, one for the changed target and one for
    // the queue of nine.
    EXPECT_EQ(game.mult, 1u + 2 + 1 + 1);
    EXPECT_EQ(game.calls, 1u);
    EXPECT_EQ(cues, (std::vector<std::uint8_t> { 4, 5 }));
    // Chips spray, multiplier spray and the play burst.
    EXPECT_EQ(effects.list().size(), 3u);
    ASSERT_TRUE(game.last_play.target);
    EXPECT_EQ(*game.last_play.target, "src/a.cpp");
    EXPECT_EQ(game.last_play.tool, 1u);

    // The same tool again is a repeat; an event caught late makes no sound.
    cues.clear();
    // Built by hand instead of through show, which would set the event's age back to zero.
    context.current = StagedEvent { ++serial, call("Edit", 1, "src/a.cpp", 255, 1) };
    context.queued = 0;
    context.event_age = 1.5f;
    frame();
    // The late call still scores: 75 + 25 chips, and the multiplier goes from 5 to 6 for the
    // repeated tool.
    EXPECT_EQ(game.chips, 100u);
    EXPECT_EQ(game.mult, 6u);
    EXPECT_TRUE(cues.empty());

    // A token report adds chips only, with a spray.
    size_t before = effects.list().size();
    show(tokens(3000, 2000));
    // 5,000 tokens bring 100 chips, from 100 to 200.
    EXPECT_EQ(game.chips, 200u);
    EXPECT_EQ(game.mult, 6u);
    EXPECT_EQ(effects.list().size(), before + 1);
}

TEST_F(ChipsTable, TheNinthEventCashesTheHandInFirst)
{
    frame();
    // The clock does not move in this test, so the cash-in can come from the number of calls alone
    // and not from a quiet spell.
    for (int i = 0; i < 8; ++i)
        show(call("Read", 0), 1);
    EXPECT_EQ(game.calls, 8u);
    EXPECT_EQ(game.chips, 80u);
    // Read from the game, because the repeated Reads have been raising it.
    std::uint32_t mult = game.mult;
    cues.clear();
    show(call("Grep", 3, "x", 3), 1);
    EXPECT_EQ(game.score, 80u * mult);
    EXPECT_EQ(game.hands, 1u);
    // The cash-in cue must come ahead of any cue from the ninth call, which opens the next hand
    // with its own 10 chips.
    EXPECT_EQ(cues.front(), 6);
    EXPECT_EQ(game.calls, 1u);
    EXPECT_EQ(game.chips, 10u);
    EXPECT_EQ(game.mult, 1u);
}

TEST_F(ChipsTable, AQuietStreamCashesInAfterAShortSpell)
{
    frame();
    show(call("Bash", 2, "make", 0));
    // A finished event with nothing queued is what starts the quiet timer.
    context.event_progress = 1;
    frame();
    ASSERT_TRUE(game.idle_since);
    wait(300ms);
    frame();
    EXPECT_EQ(game.hands, 0u);
    // A new event resets the timer.
    show(call("Bash", 2, "make", 0));
    context.event_progress = 1;
    frame();
    wait(300ms);
    // 600 ms after the first call but 300 ms after the second; a timer that was not reset would
    // have cashed in here.
    frame();
    EXPECT_EQ(game.hands, 0u);
    // Now 500 ms of quiet, so the limit lies between 300 and 500 ms.
    wait(200ms);
    frame();
    EXPECT_EQ(game.hands, 1u);
    EXPECT_EQ(game.calls, 0u);
    EXPECT_FALSE(game.last_play.target);
    // The cash-in bursts come once.
    EXPECT_TRUE(game.cash_fx_done);
    size_t n = effects.list().size();
    frame();
    EXPECT_EQ(effects.list().size(), n);
}

TEST_F(ChipsTable, CashInMultipliesInSixtyFourBits)
{
    // The product is 5,000,000,000, above the 32-bit limit of 4,294,967,295; a 32-bit
    // multiplication would wrap to 705,032,704.
    game.chips = 100000;
    game.mult = 50000;
    game.cash_in(clock.now());
    EXPECT_EQ(game.score, 5000000000u);
    EXPECT_EQ(game.cash_gained, 5000000000u);
    EXPECT_EQ(game.cash_chips, 100000u);
    EXPECT_EQ(game.cash_mult, 50000u);
    EXPECT_EQ(game.chips, 0u);
    // The multiplier restarts at 1, because with 0 the next hand's first chips would be worth
    // nothing.
    EXPECT_EQ(game.mult, 1u);
    // An empty hand still counts and sounds.
    game.cash_in(clock.now());
    EXPECT_EQ(game.hands, 2u);
    EXPECT_EQ(game.score, 5000000000u);
    EXPECT_EQ(cues, (std::vector<std::uint8_t> { 6, 6 }));
}

TEST_F(ChipsTable, ShownScoreWaitsForTheBannerThenCatchesUp)
{
    game.chips = 100;
    game.mult = 5;
    game.cash_in(clock.now());
    for (int i = 0; i < 6; ++i) {
        // The clock and the step's length in seconds are separate inputs and must be moved
        // together.
        wait(50ms);
        game.step(minds, context, 0.05f);
    }
    // 300 ms in, the real score is already 500 while the shown one has not begun to rise.
    EXPECT_EQ(game.shown_score, 0.0);
    wait(50ms);
    game.step(minds, context, 0.05f);
    EXPECT_GT(game.shown_score, 100.0);
    for (int i = 0; i < 60; ++i) {
        wait(50ms);
        game.step(minds, context, 0.05f);
    }
    // An exact comparison: the count must land on the score and not just come close, or the game
    // would keep asking for frames.
    EXPECT_EQ(game.shown_score, 500.0);
    EXPECT_FALSE(game.cash_at);
    // Nothing pending: the game rests.
    EXPECT_FALSE(game.step(minds, context, 0.05f));
    // An open hand alone keeps the game stepping, so that the quiet timer can still run out.
    game.calls = 1;
    EXPECT_TRUE(game.step(minds, context, 0.05f));
}

TEST_F(ChipsTable, CardsFlipOverAndBack)
{
    frame();
    show(call("Edit", 1));
    // Odd targets leave the card turned over and even ones on its emblem. Card 1 goes to 1, then
    // to 3 for the repeat, then to 4 when another tool takes over.
    EXPECT_EQ(game.hand[1].flip_to, 1.0f);
    EXPECT_FLOAT_EQ(game.hand[1].flip_delay, 0.16f);
    // Long enough for the flip to finish, so the next one starts from exactly 1.
    wait(500ms);
    // The same tool again spins one and a half turns at once.
    show(call("Edit", 1));
    EXPECT_EQ(game.hand[1].flip_from, 1.0f);
    EXPECT_EQ(game.hand[1].flip_to, 3.0f);
    EXPECT_EQ(game.hand[1].flip_delay, 0.0f);
    wait(500ms);
    // Another tool: the old card goes back to its emblem, the new one turns over.
    auto view = show(call("Read", 0));
    EXPECT_EQ(game.hand[1].flip_to, 4.0f);
    EXPECT_EQ(game.hand[0].flip_to, 1.0f);
    // The focused card is drawn last.
    EXPECT_EQ(view.poses.back().tool, 0u);
    EXPECT_TRUE(view.poses.back().focused);
}

TEST_F(ChipsTable, TheWheelTurnsTheFocusedPocketToThePointer)
{
    // Replaced before the first frame, so the wheel is laid out for eight tools from the start.
    minds = minds_with({ "a", "b", "c", "d", "e", "f", "g", "h" });
    frame();
    auto view = show(call("d", 3));
    // Eight slots repeat three times: 15° a pocket, pocket 3 comes round by −45°.
    EXPECT_NEAR(view.wheel_angle, -PI / 4, 1e-5f);
    EXPECT_EQ(*view.focus, 3u);
}

TEST(ChipsLayout, TheTableFollowsTheFloor)
{
    GameContext context;
    auto l = layout_for({ { 0, 0 }, { 1280, 640 } }, context);
    EXPECT_FLOAT_EQ(l.card_w, 112);
    EXPECT_FLOAT_EQ(l.card_h, 156);
    EXPECT_FLOAT_EQ(l.rim, 672);
    EXPECT_FLOAT_EQ(l.pointer_x, 40 + 184);
    // The centre lies left of the floor at −448, so just the wheel's right-hand side shows, with
    // its rim at the pointer.
    EXPECT_FLOAT_EQ(l.wheel_x, 224 - 672);
    EXPECT_FLOAT_EQ(l.wheel_y, 320);
    EXPECT_FLOAT_EQ(l.ring_inner, 672 - 184);
    EXPECT_FLOAT_EQ(l.ring_outer, 650);
    EXPECT_FLOAT_EQ(l.hud_x, 282);
    EXPECT_FLOAT_EQ(l.hud_w, 440);
    // Measured to the middle of the card, hence the half width of 56 after the 34 px margin.
    EXPECT_FLOAT_EQ(l.deck_x, 1280 - 34 - 56);
    EXPECT_FLOAT_EQ(l.row_y, 640 - 28 - 78);
    EXPECT_FLOAT_EQ(l.row_end, l.deck_x - 112 - 28);
    EXPECT_FLOAT_EQ(l.lift_y, 0.12f * 156);
    // A lifted card's top clears the rim by 16 px.
    float top = l.row_y - 78 - l.lift_y - l.wheel_y;
    // Pythagoras on the circle of radius 694, which is the rim plus 22. The lifted card's top is
    // 117.28 px below the wheel's centre, where the circle reaches 684.02 px across; adding the 16
    // px gap, half a card and the centre's −448 puts the row's start near 308.
    EXPECT_NEAR(l.row_start - 56 - l.wheel_x - 16, std::sqrt(694.0f * 694.0f - top * top), 1e-3f);

    // Insets and the side panel shrink the area; small floors keep the card at 72 %.
    context.top_inset = 40;
    context.bottom_inset = 260;
    context.covered = 0.5f;
    auto small = layout_for({ { 10, 20 }, { 800, 600 } }, context);
    // 20 + 40 for the top, 20 + 600 − 260 for the bottom, and 10 + 800 × 0.5 for the right edge,
    // as half the width is covered.
    EXPECT_FLOAT_EQ(small.top, 60);
    EXPECT_FLOAT_EQ(small.bottom, 360);
    EXPECT_FLOAT_EQ(small.right, 410);
    EXPECT_FLOAT_EQ(small.card_w, 112 * 0.72f);
    EXPECT_FLOAT_EQ(small.rim, 315);
    EXPECT_FLOAT_EQ(small.pointer_x, 10 + 40 + 100);
    EXPECT_FLOAT_EQ(small.hud_w, 410 - 28 - 208);
    // Too narrow for the panel, which keeps a least width of 150 and does not shrink to nothing.
    EXPECT_FLOAT_EQ(layout_for({ { 0, 0 }, { 300, 600 } }, {}).hud_w, 150);
}

TEST(ChipsLayout, WheelPocketsRepeatTheSlots)
{
    struct Case {
        std::uint64_t tools, pockets;
    };
    // The cases sit on the limits: ten tools still repeat three times, 11 to 17 twice, and from 18
    // each appears once. No tools at all gives the same 24 pockets as eight.
    for (auto c : { Case { 0, 24 }, Case { 8, 24 }, Case { 10, 30 }, Case { 11, 22 }, Case { 17, 34 }, Case { 18, 18 }, Case { 40, 40 } })
        EXPECT_EQ(wheel_geometry(c.tools).pockets(), c.pockets) << c.tools;
    // Halves round away from zero. NaN and values too large for an int need a fixed answer,
    // because converting them directly is undefined in C++.
    EXPECT_EQ(round_key(300.5f), 301);
    EXPECT_EQ(round_key(-2.5f), -3);
    EXPECT_EQ(round_key(NAN), 0);
    EXPECT_EQ(round_key(1e20f), 2147483647);
}

TEST(ChipsMeshes, GeometryHelpers)
{
    auto outline = table::rounded_outline(112, 156, 9, 0);
    // Nine points for each of the four corners. The first corner starts on the top edge at 56 − 9
    // = 47 and ends on the right edge at 56.
    ASSERT_EQ(outline.size(), 36u);
    EXPECT_NEAR(outline[0].x, 47, 1e-4f);
    EXPECT_NEAR(outline[0].y, -78, 1e-4f);
    EXPECT_NEAR(outline[8].x, 56, 1e-4f);
    // A corner radius never falls below half a pixel.
    auto tight = table::rounded_outline(20, 20, 2, 3);
    // A radius of 2 less an inset of 3 would be negative, so 0.5 is used; the inset half width is
    // 10 − 3 = 7.
    EXPECT_NEAR(tight[0].x, 7 - 0.5f, 1e-4f);

    mesh::MeshBuilder b;
    mesh::stroke_arc(b, mesh::rgba(255, 255, 255, 1), 100, 0, 2 * PI, 2);
    // A full circle is cut into 45 pieces of 8° with four points each.
    EXPECT_EQ(b.points().size(), 45u * 4);
    mesh::MeshBuilder one;
    mesh::stroke_arc(one, mesh::rgba(255, 255, 255, 1), 0.5f, 1, 1, 0.5f);
    // An arc of no length still yields one piece, so callers get a mesh and not an empty one.
    EXPECT_EQ(one.points().size(), 4u);
}

TEST(ChipsMeshes, WrapLabelsToolIconsAndMarks)
{
    // A width of 3 is raised to 4. Ten characters do not fit two lines of four, so the last line
    // becomes an ellipsis and the final three, which keeps the end of the name readable.
    EXPECT_EQ(wrap_label("abcdefghij", 3, 2), (std::vector<std::string> { "abcd", "…hij" }));
    EXPECT_EQ(wrap_label("abcdefghijkl", 4, 3), (std::vector<std::string> { "abcd", "efgh", "ijkl" }));
    EXPECT_EQ(wrap_label("abcde", 8, 2), (std::vector<std::string> { "abcde" }));
    EXPECT_TRUE(wrap_label("", 8, 2).empty());
    // Each of these letters takes two bytes in UTF-8; cutting by bytes would split one of them.
    EXPECT_EQ(wrap_label("äöüßéèêë", 4, 1).front(), "…èêë");

    struct IconCase {
        std::string_view name;
        std::uint8_t group;
        Icon icon;
    };
    // The part after the last double underscore decides, and case matters: "Read" has its icon
    // while "read" does not. The group is asked when the name is unknown, so "make" in group 0
    // gets the terminal, but a known name wins over its group.
    for (auto c : { IconCase { "mcp__github__Grep", 255, Icon::Search }, IconCase { "mcp__github__list_issues", 255, Icon::Bolt },
             IconCase { "mcp__", 255, Icon::Bolt }, IconCase { "read", 255, Icon::Sparkle }, IconCase { "Read", 255, Icon::FileText },
             IconCase { "make", 0, Icon::Terminal }, IconCase { "x", 1, Icon::CheckCircle }, IconCase { "x", 5, Icon::Globe },
             IconCase { "mcp__fs__Read", 3, Icon::FileText } })
        EXPECT_EQ(tool_icon(c.name, c.group), c.icon) << c.name;

    // Two or more capitals form the mark; with fewer, the first two letters are used with the
    // first one raised. An empty name gives an empty mark.
    for (auto [name, mark] : { std::pair { "Read", "Re" }, std::pair { "WebSearch", "WS" }, std::pair { "LS", "LS" }, std::pair { "LSP", "LSP" },
             std::pair { "bash", "Ba" }, std::pair { "TodoWrite", "TW" }, std::pair { "", "" }, std::pair { "mcp__gh__WebFetch", "WF" } })
        EXPECT_EQ(card_mark(name), mark) << name;
}

TEST(ChipsCards, ActivityBarsBinTheLastSixMinutes)
{
    world::mind::Minds m;
    std::uint64_t now = 10'000'000;
    // Ages on both sides of the limits: 24 bins of 15 s cover 360 s, so 14,999 ms is still in the
    // newest bin, 15,000 in the one before, 359,999 in the oldest and 360,000 is dropped.
    for (std::uint64_t age : { 0ull, 14'999ull, 15'000ull, 359'999ull, 360'000ull }) {
        world::mind::Event e;
        e.tool = "Read";
        e.at = now - age;
        m.events.push_back(e);
    }
    world::mind::Event other;
    // Names must match whole; a shared beginning is not enough.
    other.tool = "Readx";
    other.at = now;
    m.events.push_back(other);
    world::mind::Event future;
    future.tool = "Read";
    // An event ahead of the clock goes into the newest bin, which is the third one counted there.
    future.at = now + 5000;
    m.events.push_back(future);
    auto bins = activity_bins(m, "Read", now);
    EXPECT_EQ(bins[23], 3u);
    EXPECT_EQ(bins[22], 1u);
    EXPECT_EQ(bins[0], 1u);
    EXPECT_EQ(std::accumulate(bins.begin(), bins.end(), 0u), 5u);
}

TEST(ChipsMeshes, CardBackIsCachedBySizeAndAppearance)
{
    // The colours are baked into the mesh, so the appearance has to be set before anything is
    // built.
    theme::theme_is_dark = 1;
    MeshCache cache;
    Layout l;
    l.card_w = 111.6f;
    l.card_h = 156.4f;
    auto first = table::card_back(cache, l);
    ASSERT_TRUE(first);
    l.card_w = 112.4f;
    l.card_h = 155.5f;
    // Both sizes round to 112 × 156, so the very same mesh must come back. Raising the width to
    // 112.5 rounds to 113 and forces a build.
    EXPECT_EQ(table::card_back(cache, l), first);
    EXPECT_EQ(cache.back.builds, 1u);
    l.card_w = 112.5f;
    EXPECT_NE(table::card_back(cache, l), first);
    EXPECT_EQ(cache.back.builds, 2u);
    theme::theme_is_dark = 0;
    auto light = table::card_back(cache, l);
    EXPECT_EQ(cache.back.builds, 3u);
    // Same geometry, other colours.
    theme::theme_is_dark = 1;
    auto dark_again = table::card_back(cache, l);
    ASSERT_EQ(light->vertices().size(), dark_again->vertices().size());
    EXPECT_NE(light->colors()[0].l, dark_again->colors()[0].l);
    theme::theme_is_dark = 0;
}

TEST(ChipsMeshes, CardFacePanelRunsFromTopToBottomColour)
{
    theme::theme_is_dark = 1;
    auto plain = table::card_face(false, 112, 156);
    auto emblem = table::card_face(true, 112, 156);
    ASSERT_TRUE(plain && emblem);
    // The emblem adds geometry to the plain face, so the two cannot share one mesh.
    EXPECT_GT((*emblem)->vertices().size(), (*plain)->vertices().size());
    // The fan's first outline point sits on the top edge in the card-top colour (#1e1d1a).
    auto const& colors = (*plain)->colors();
    // Index 0 is the middle of the fan; the outline begins at 1.
    EXPECT_NEAR(colors[1].l, theme::rgb_to_hsla(0x1E1D1A).l, 1e-4f);
    EXPECT_NEAR(colors[1].h, theme::rgb_to_hsla(0x1E1D1A).h, 1e-3f);
    theme::theme_is_dark = 0;
    auto light = table::card_face(false, 112, 156);
    EXPECT_NEAR((*light)->colors()[1].l, theme::rgb_to_hsla(0xFFFDFB).l, 1e-4f);
}

TEST(ChipsMeshes, WheelSlotsRebuildOnlyOnKeyChange)
{
    theme::theme_is_dark = 1;
    MeshSlot slot;
    int built = 0;
    auto build = [&] {
        // The sizes here stay fixed, since the test counts builds and does not compare shapes.
        ++built;
        return table::wheel_body(200, 280, 300, 8);
    };
    auto key = [](float r) { return game::chips::SlotKey { round_key(r - 100), round_key(r - 22), round_key(r) }; };
    auto a = table::cached(slot, 8, key(300.1f), build);
    // 300.1 and 300.4 both give the key 200, 278, 300; 300.6 gives 201, 279, 301 and so builds
    // again.
    table::cached(slot, 8, key(300.4f), build);
    EXPECT_EQ(built, 1);
    table::cached(slot, 8, key(300.6f), build);
    EXPECT_EQ(built, 2);
    // The tool count is compared apart from the sizes, because it changes the pockets while the
    // radii stay the same.
    table::cached(slot, 9, key(300.6f), build);
    EXPECT_EQ(built, 3);
    theme::theme_is_dark = 0;
    table::cached(slot, 9, key(300.6f), build);
    EXPECT_EQ(built, 4);
    EXPECT_EQ(slot.appearance, 0);
    ASSERT_TRUE(a);
    // Highlight and pointer are real meshes too.
    EXPECT_TRUE(table::wheel_highlight(200, 280, 300, 8));
    EXPECT_TRUE(table::wheel_pointer(200, 280, 300, 0));
}

namespace {

// Maps a generator state to a value from 0 up to but not including 1, in steps of 0.0001: 12345
// becomes 0.2345. It must match the game's own mapping for the expected values to agree.
float unit_of(std::uint32_t v) { return float(v % 10000) / 10000.0f; }

// The next `n` states of the generator from `state`.
std::vector<std::uint32_t> draws(std::uint32_t state, size_t n)
{
    // The state comes in by value, so looking ahead does not move the game's generator.
    std::vector<std::uint32_t> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(next_random(state));
    return out;
}

}

TEST(ChipsBursts, SparksDrawSevenStatesEachAndScatterFromTheirPoint)
{
    for (bool dark : { true, false }) {
        theme::theme_is_dark = dark ? 1 : 0;
        Chips game;
        game.rng = 12345;
        // Read before the burst, which advances the generator.
        auto s = draws(game.rng, 7);
        auto burst = spark_burst(game, 40, 35, 100, 50, 200, 0.25f);
        ASSERT_EQ(burst->particles().size(), 40u);
        // 40 sparks with seven draws each. Drawing one more or fewer per spark would shift every
        // later burst.
        EXPECT_EQ(game.rng, draws(12345, 280).back());
        auto const& p = burst->particles()[0];
        // The first draw gives the direction, the second a speed from half to one and a half times
        // the 200 asked for, so 100 to 300.
        float theta = unit_of(s[0]) * 2 * PI, v = (unit_of(s[1]) + 0.5f) * 200;
        EXPECT_FLOAT_EQ(p.x, 100);
        EXPECT_FLOAT_EQ(p.y, 50);
        EXPECT_NEAR(p.vx, v * std::cos(theta), 1e-3);
        EXPECT_NEAR(p.vy, v * std::sin(theta), 1e-3);
        EXPECT_FLOAT_EQ(p.delay, 0.25f + 0.08f * unit_of(s[3]));
        EXPECT_FLOAT_EQ(p.lifetime, 0.5f + 0.5f * unit_of(s[4]));
        EXPECT_FLOAT_EQ(p.trail, 0.05f + 0.1f * unit_of(s[5]));
        EXPECT_FLOAT_EQ(p.drag, 3.0f);
        EXPECT_FLOAT_EQ(p.weight, dark ? 0.9f : 0.35f);
        // Colour: the token at a drawn share of its alpha, premultiplied.
        auto expected = theme::hsla_to_rgba(theme::color_alpha(35, unit_of(s[6]) * (dark ? 0.3f : 0.35f) + (dark ? 0.7f : 0.55f)));
        EXPECT_NEAR(p.a, expected.a, 1e-5);
        EXPECT_NEAR(p.r, expected.r * expected.a, 1e-5);
        // Big sparks are larger and haloed; the rest are plain.
        size_t big = 0;
        for (auto const& q : burst->particles()) {
            EXPECT_TRUE((q.size == 1.8f && q.halo == 5) || (q.size == 1.0f && q.halo == 0)) << q.size << " " << q.halo;
            big += q.halo > 0 ? 1 : 0;
        }
        // Both kinds have to appear among the 40, or the size check above would cover just one of
        // them.
        EXPECT_GT(big, 0u);
        EXPECT_LT(big, 40u);
        // A second burst continues the sequence, so it differs.
        auto again = spark_burst(game, 40, 35, 100, 50, 200, 0.25f);
        EXPECT_NE(again->particles()[0].vx, p.vx);
    }
    theme::theme_is_dark = 0;

    // Without speed every spark stays on its point.
    Chips still;
    auto burst = spark_burst(still, 10, 37, 7, 9, 0, 0);
    for (auto const& q : burst->particles()) {
        auto at = ui::particle_position(q, q.lifetime);
        EXPECT_FLOAT_EQ(at.x, 7);
        EXPECT_FLOAT_EQ(at.y, 9);
    }
}

TEST(ChipsBursts, StreamsDrawTenStatesEachAndSettleOnTheirJitteredTarget)
{
    theme::theme_is_dark = 1;
    Chips game;
    game.rng = 99;
    auto s = draws(game.rng, 10);
    gui::Point target { 600, 80 };
    auto burst = stream_burst(game, 30, 4, { 300, 400 }, { 200, 100 }, target, 0.3f);
    ASSERT_EQ(burst->particles().size(), 30u);
    // 30 particles with ten draws each, whichever size they turn out to be.
    EXPECT_EQ(game.rng, draws(99, 300).back());
    auto const& p = burst->particles()[0];
    // The start is spread evenly over the source box around its centre, here x from 200 to 400.
    EXPECT_FLOAT_EQ(p.x, 300 + (unit_of(s[0]) - 0.5f) * 200);
    EXPECT_FLOAT_EQ(p.y, 400 + (unit_of(s[1]) - 0.5f) * 100);
    EXPECT_FLOAT_EQ(p.delay, 0.3f + 0.22f * unit_of(s[6]));
    EXPECT_FLOAT_EQ(p.lifetime, 0.55f + 0.35f * unit_of(s[7]));
    EXPECT_FLOAT_EQ(p.trail, 0.06f + 0.08f * unit_of(s[8]));
    bool big = unit_of(s[4]) > 0.7f;
    // One draw serves both kinds: it sets the size of a small particle, or the halo of a big one,
    // whose size is fixed.
    EXPECT_FLOAT_EQ(p.size, big ? 1.8f : 1 + 0.5f * unit_of(s[9]));
    EXPECT_FLOAT_EQ(p.halo, big ? 4 + 3 * unit_of(s[9]) : 0);
    for (auto const& q : burst->particles()) {
        // Long after, each particle rests within ±15 px and ±9 px of the target.
        auto rest = ui::particle_position(q, 20);
        EXPECT_LE(std::abs(rest.x - target.x), 15.01f);
        EXPECT_LE(std::abs(rest.y - target.y), 9.01f);
        EXPECT_FLOAT_EQ(q.drag, 4.5f);
    }
    // A source of no size starts every particle at its centre.
    auto point = stream_burst(game, 8, 4, { 10, 20 }, { 0, 0 }, target, 0);
    for (auto const& q : point->particles()) {
        EXPECT_FLOAT_EQ(q.x, 10);
        EXPECT_FLOAT_EQ(q.y, 20);
    }
    theme::theme_is_dark = 0;
}

}
