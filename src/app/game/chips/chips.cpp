/*
 * Runs the chips game: it turns staged events into points and poses for the table. Each paint
 * computes a layout and calls advance, which deals cards for new tools, takes in the staged event,
 * cashes the hand in when due, turns the wheel and fills a View for the painter. Dealing comes
 * first because a flip finds its card by the tool's index in the hand. Separately, step eases the
 * shown numbers toward the real ones and reports whether anything still moves. Both share the
 * fields of Chips, and the particle scatter draws on its one random state.
 */
#include "app/game/chips/chips.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/game/chips/table.h"
#include "app/game/circle.h"
#include "app/kit/theme.h"
#include "sound/engine.h"
#include "sound/ring.h"

namespace game::chips {

namespace {

constexpr float CARD_STIFFNESS = 2573.841f;
constexpr float CARD_DAMPING = 101.466f;

// A moment still in the future has age 0 rather than a negative one, so callers that must tell it
// apart compare the times themselves.
float age_of(motion::Instant then, motion::Instant now)
{
    return std::max(std::chrono::duration<float>(now - then).count(), 0.0f);
}

motion::Instant later(motion::Instant t, double seconds)
{
    return t + std::chrono::duration_cast<motion::Instant::duration>(std::chrono::duration<double>(seconds));
}

// Row centres for `count` cards between the row's ends.
struct Row {
    float start;
    float gap;
};
// Cards sit card_w + 14 apart until the row is too short, then closer, and the group is centred.
// With 400 px free and 112 px cards, three get a gap of 126 and start 74 px in; five get a gap of
// 100 and fill the row. One card lands in the middle.
Row row_for(Layout const& l, size_t count)
{
    float avail = std::max(l.row_end - l.row_start, 0.0f);
    float gap = std::min(l.card_w + 14, avail / float(std::max<size_t>(count, 2) - 1));
    float start = l.row_start + (avail - float(count > 0 ? count - 1 : 0) * gap) / 2;
    return { start, gap };
}

float bump(std::optional<motion::Instant> at, motion::Instant now, float amplitude)
{
    if (!at)
        return 0;
    float age = age_of(*at, now);
    // By 0.9 s the decay factor is below 0.002, so cutting the swing off here makes no visible
    // jump.
    if (age >= 0.9f)
        return 0;
    return amplitude * std::exp(-age / 0.14f) * std::cos(20.106194f * age);
}

}

float positive_mod(float v, float m)
{
    // fmod keeps the sign of v, so -1 mod 4 comes out as -1 and needs the added m to become 3.
    float r = std::fmod(v, m);
    return r < 0 ? r + m : r;
}

std::int32_t round_key(float value)
{
    if (std::isnan(value))
        return 0;
    // Done in double because a float cannot hold the largest int32 exactly; it would round up to
    // 2147483648 and the cast would overflow.
    double r = std::round(double(value));
    r = std::clamp(r, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(r);
}

WheelGeometry wheel_geometry(std::uint64_t tools)
{
    WheelGeometry g;
    g.slots = std::max<std::uint64_t>(tools, 8);
    // The slot set is repeated as often as keeps a pocket near 0.244 rad. Eight slots give 3.21,
    // so 3 copies and 24 pockets of 0.262 rad; 60 slots give 0.43, which rounds to 0 and is raised
    // to one copy below.
    double k = std::round(2 * std::numbers::pi / (0.2443461 * double(g.slots)));
    g.repeats = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max(k, 0.0)), 1);
    g.period = TAU / float(g.repeats);
    g.slot = g.period / float(g.slots);
    return g;
}

Layout layout_for(gui::Bounds const& bounds, GameContext const& context)
{
    Layout l;
    // Insets taller than the view leave a height of 0, not a negative one; the clamps below still
    // give the wheel and the cards a usable size.
    float h = std::max(bounds.size.height - context.top_inset - context.bottom_inset, 0.0f);
    float w = (1 - context.covered) * bounds.size.width;
    float s = std::clamp(h / 640, 0.72f, 1.0f);
    float R = std::max(1.05f * h, 300.0f);
    float G = std::clamp(0.17f * w, 100.0f, 184.0f);
    l.left = bounds.origin.x;
    l.top = bounds.origin.y + context.top_inset;
    l.bottom = l.top + h;
    l.right = l.left + w;
    // The centre is placed so that the rim touches pointer_x, which leaves only the right part of
    // a large wheel in view. At h 800 and w 1000, R is 840 and G 170, so the centre lies 630 px
    // left of the view's edge.
    l.wheel_x = l.left + 40 + G - R;
    l.wheel_y = l.top + h / 2;
    l.pointer_x = l.left + 40 + G;
    l.pointer_y = l.wheel_y;
    l.card_w = 112 * s;
    l.card_h = 156 * s;
    l.hud_x = l.pointer_x + 58;
    l.hud_y = l.top + 28;
    l.deck_x = l.right - 34 - l.card_w / 2;
    l.row_y = l.bottom - 28 - l.card_h / 2;
    l.row_y_again = l.row_y;
    l.ring_inner = R - G;
    l.ring_outer = R - 22;
    l.rim = R;
    l.hud_w = std::clamp(l.right - 28 - l.hud_x, 150.0f, 440.0f);
    l.lift_y = 0.12f * l.card_h;
    float card_top = l.row_y - l.card_h / 2;
    float dy = card_top - l.lift_y - l.wheel_y;
    // The square root is how far a circle 22 px outside the rim reaches to the right at the height
    // of the cards' tops. The row begins 16 px beyond that and at least 28 px from the left edge;
    // half a card is added because row positions are card centres. The inner max covers a row
    // wholly below the circle.
    l.row_start = std::max(std::sqrt(std::max((R + 22) * (R + 22) - dy * dy, 0.0f)) + l.wheel_x + 16, l.left + 28) + l.card_w / 2;
    // Leaves 28 px between the last card and the deck. In a narrow view this can fall left of
    // row_start, which row_for treats as a row of no length.
    l.row_end = l.deck_x - l.card_w - 28;
    l.play_x = l.hud_x + (l.right - 28 - l.hud_x) * 0.5f;
    l.play_y = (l.hud_y + 100) + (card_top - l.hud_y - 100) * 0.48f;
    return l;
}

std::uint32_t base_chips(std::string_view tool, bool writes, std::uint8_t group)
{
    // Writing outranks both the name and the group, and the name outranks the group, so the order
    // of these tests matters.
    if (writes)
        return 25;
    if (tool == "Read")
        return 10;
    switch (group) {
    case 0:
    case 1:
    case 2:
    case 6:
        return 15;
    case 3:
        return 10;
    case 4:
        return 30;
    case 5:
        return 20;
    default:
        return 12;
    }
}

Score score_tokens(std::uint64_t thinking, std::uint64_t output)
{
    // Half the token sum, then one chip per 25: 1000 thinking and 3000 output give 2000 / 25 = 80.
    // Small amounts still earn 1 chip, and huge ones stop at the 32-bit limit.
    std::uint64_t gained = std::max<std::uint64_t>(((thinking + output) / 2) / 25, 1);
    return { static_cast<std::uint32_t>(std::min<std::uint64_t>(gained, std::numeric_limits<std::uint32_t>::max())), 0 };
}

Score score_call(GameEvent const& event, std::uint64_t queued, bool repeat_of_previous)
{
    auto name = event.tool();
    Score s;
    // Zero repeats count as one. A non-writing "Task" call in group 4 with 3 repeats, 9 queued
    // events, no distinct details and another tool before it earns 30 * 3 = 90 chips and 2 + 1 + 2
    // = 5 multiplier.
    s.chips = base_chips(name, (event.flags & 1) != 0, event.group) * std::max<std::uint32_t>(event.repeats, 1);
    s.mult = static_cast<std::uint32_t>(std::min<std::uint64_t>(queued / 4, 4));
    s.mult += event.repeats >= 2 ? 1 : 0;
    s.mult += repeat_of_previous ? 1 : 0;
    s.mult += event.distinct_details >= 1 ? 1 : 0;
    s.mult += (name == "Task" || name == "Agent") ? 2 : 0;
    return s;
}

// The value counts half turns: advance shows the emblem side round even numbers and the plain side
// round odd ones. Until flip_delay has passed it rests at flip_from.
float Card::flip_value(motion::Instant now) const
{
    float t = std::chrono::duration<float>(now - flip_at).count() - flip_delay;
    float x = std::clamp(t / 0.26f, 0.0f, 1.0f);
    return flip_from + (flip_to - flip_from) * theme::ease(x);
}

void Chips::cue(std::uint8_t kind)
{
    if (cue_sink)
        cue_sink(kind);
    else
        sound::play_cue(sound::plain_cue(kind));
}

std::uint32_t next_random(std::uint32_t& state)
{
    // A state of zero would stay zero for good, so the seed must be something else.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

namespace {

// Gives steps of 0.0001 from 0 up to 0.9999 and never 1.
float unit(std::uint32_t v) { return float(v % 10000) / 10000.0f; }

// The next N states, in order; the state is left at the last.
template<size_t N>
std::array<std::uint32_t, N> next_states(std::uint32_t& state)
{
    std::array<std::uint32_t, N> out {};
    for (auto& v : out)
        v = next_random(state);
    return out;
}

// The token's colour at `factor` of its alpha, premultiplied for the particle.
void paint_particle(ui::Particle& p, unsigned token, float factor)
{
    auto rgba = theme::hsla_to_rgba(theme::color_alpha(token, factor));
    p.r = std::clamp(rgba.r, 0.0f, 1.0f) * rgba.a;
    p.g = std::clamp(rgba.g, 0.0f, 1.0f) * rgba.a;
    p.b = std::clamp(rgba.b, 0.0f, 1.0f) * rgba.a;
    p.a = rgba.a;
    p.weight = theme::is_dark() ? 0.9f : 0.35f;
}

}

std::shared_ptr<ui::ParticleBurst const> spark_burst(Chips& chips, std::uint64_t count, unsigned token, float x, float y, float speed, float delay)
{
    bool dark = theme::is_dark();
    float A = dark ? 0.3f : 0.35f, B = dark ? 0.7f : 0.55f;
    std::vector<ui::Particle> list;
    list.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Seven draws are taken for each spark before any choice is made, so how far the state
        // moves depends on the count alone.
        auto s = next_states<7>(chips.rng);
        bool big = unit(s[2]) > 0.75f;
        ui::Particle p;
        paint_particle(p, token, unit(s[6]) * A + B);
        float theta = unit(s[0]) * TAU;
        // Speeds spread from half to one and a half times `speed`.
        float v = (unit(s[1]) + 0.5f) * speed;
        p.x = x;
        p.y = y;
        p.vx = v * std::cos(theta);
        p.vy = v * std::sin(theta);
        p.delay = delay + 0.08f * unit(s[3]);
        p.lifetime = 0.5f + 0.5f * unit(s[4]);
        p.trail = 0.05f + 0.1f * unit(s[5]);
        p.size = big ? 1.8f : 1.0f;
        p.halo = big ? 5.0f : 0.0f;
        p.drag = 3.0f;
        list.push_back(p);
    }
    return ui::ParticleBurst::create(std::move(list));
}

std::shared_ptr<ui::ParticleBurst const> stream_burst(Chips& chips, std::uint64_t count, unsigned token, gui::Point center, gui::Size size,
    gui::Point target, float delay)
{
    float A = theme::is_dark() ? 0.6f : 0.5f;
    std::vector<ui::Particle> list;
    list.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        auto s = next_states<9>(chips.rng);
        bool big = unit(s[4]) > 0.7f;
        ui::Particle p;
        paint_particle(p, token, unit(s[5]) * 0.4f + A);
        // Drawn for large and small particles alike, which keeps the use of the random state at
        // ten draws each.
        float extra = unit(next_random(chips.rng));
        p.size = big ? 1.8f : 1 + 0.5f * extra;
        p.halo = big ? 4 + 3 * extra : 0.0f;
        p.x = center.x + (unit(s[0]) - 0.5f) * size.width;
        p.y = center.y + (unit(s[1]) - 0.5f) * size.height;
        // Velocity and drag alike 4.5: each particle comes to rest on its jittered target.
        p.vx = (target.x + (unit(s[2]) - 0.5f) * 30 - p.x) * 4.5f;
        p.vy = (target.y + (unit(s[3]) - 0.5f) * 18 - p.y) * 4.5f;
        p.delay = delay + 0.22f * unit(s[6]);
        p.lifetime = 0.55f + 0.35f * unit(s[7]);
        p.trail = 0.06f + 0.08f * unit(s[8]);
        p.drag = 4.5f;
        list.push_back(p);
    }
    return ui::ParticleBurst::create(std::move(list));
}

// Closes the hand in progress. The score rises at once, while the cash fields keep the old numbers
// for the flash, since chips and mult are cleared here. The multiplier restarts at 1 because it is
// a factor. Clearing last_play.target lets the played card sink back, and clearing last_tool keeps
// a repeat bonus from crossing into the next hand.
void Chips::cash_in(motion::Instant now)
{
    // Both factors are widened first: two 32-bit values always fit a 64-bit product.
    std::uint64_t gained = std::uint64_t(chips) * std::uint64_t(mult);
    score += gained;
    hands += 1;
    cash_at = now;
    cash_gained = gained;
    cash_chips = chips;
    cash_mult = mult;
    // Lets advance send the sparks once for this cash-in, whichever path led here.
    cash_fx_done = false;
    cue(6);
    chips = 0;
    mult = 1;
    calls = 0;
    last_tool.reset();
    last_play.target.reset();
    idle_since.reset();
}

bool Chips::step(world::mind::Minds const&, GameContext const&, float dt)
{
    auto now = motion::now();
    // The share of the gap closed depends on the time passed, not on the frame rate: 16 ms closes
    // about 12.5 %.
    float k = 1 - std::exp(-dt / 0.12f);
    double target_score = double(score);
    // The score already holds the new points, but the display waits 0.35 s before it starts to
    // count them.
    if (cash_at && age_of(*cash_at, now) < 0.35f)
        target_score -= double(cash_gained);
    auto ease_to = [k](float& v, float target) {
        v += (target - v) * k;
        // Easing alone only creeps closer; this snap lets the equality tests below come true so
        // that step can report rest.
        if (std::abs(target - v) < 0.5f)
            v = target;
    };
    ease_to(shown_chips, float(chips));
    ease_to(shown_mult, float(mult));
    shown_score += (target_score - shown_score) * double(k);
    if (std::abs(target_score - shown_score) < 0.5)
        shown_score = target_score;
    if (cash_at && age_of(*cash_at, now) > 1.8f)
        cash_at.reset();
    if (deal_at && age_of(*deal_at, now) > 2.4f)
        deal_at.reset();

    // These spans mirror the animations elsewhere: 0.9 s for a bump, 0.26 s for a flip and 0.5 s
    // for a deal. If one of those is lengthened, its test here has to follow or redraws may stop
    // early.
    auto young = [&](std::optional<motion::Instant> const& t) { return t && age_of(*t, now) < 0.9f; };
    if (young(gain_at) || young(mult_at))
        return true;
    if (shown_chips != float(chips) || shown_mult != float(mult) || shown_score != target_score)
        return true;
    if (last_play.target && age_of(last_play.at, now) < 0.9f)
        return true;
    for (auto const& card : hand) {
        if (card.flip_from != card.flip_to && age_of(card.flip_at, now) < card.flip_delay + 0.26f)
            return true;
        if (card.deal_at && (*card.deal_at > now || age_of(*card.deal_at, now) < 0.5f))
            return true;
    }
    // An open hand counts as activity even when nothing moves, because advance has to run again to
    // notice the quiet spell and cash it in.
    return wheel.velocity != 0 || cash_at || deal_at || wheel.current != wheel.target || calls > 0;
}

void Chips::deal(Layout const& l, std::uint64_t tools, fx::Effects& effects, motion::Instant now)
{
    size_t n = hand.size();
    // The hand only grows; a smaller tool count removes no cards.
    if (n >= tools)
        return;
    // Laid out for the final count, so that new cards start on the places they will keep.
    Row row = row_for(l, tools);
    auto wg = wheel_geometry(tools);
    float rm = (l.ring_inner + l.ring_outer) / 2;
    for (size_t i = n, k = 0; i < tools; ++i, ++k) {
        float x = row.start + float(i) * row.gap;
        Card card;
        card.slide = motion::Spring::create(x, CARD_STIFFNESS, CARD_DAMPING);
        card.lift = motion::Spring::create(0, CARD_STIFFNESS, CARD_DAMPING);
        card.slide.last = card.lift.last = now;
        card.flip_at = now;
        // Cards for tools known at the first frame simply appear, without flight, sound or sparks.
        if (primed) {
            // k counts the cards dealt in this call, so three new ones leave the deck at 0, 0.09
            // and 0.18 s.
            card.deal_at = later(now, double(k) * 0.09);
            dealt = i;
            deal_at = now;
            cue(3);
            // Of the pocket's copies round the wheel, this picks the one nearest angle 0, within
            // half a period, where the wheel is in view.
            float a = positive_mod(float(i) * wg.slot + wheel_angle + wg.period / 2, wg.period) - wg.period / 2;
            float bx = std::max(l.wheel_x + rm * std::cos(a), l.left + 12);
            // A floor too short for the margins puts the burst at its middle.
            float lo = l.top + 16, hi = l.bottom - 16;
            // std::clamp is undefined when its lower bound exceeds the upper, hence the test.
            float by = lo <= hi ? std::clamp(l.wheel_y + rm * std::sin(a), lo, hi) : (l.top + l.bottom) / 2;
            effects.push(EFFECT_KIND, spark_burst(*this, 36, 35, bx, by, 260, 0));
        }
        hand.push_back(card);
    }
}

void Chips::flip_for(std::uint64_t tool, motion::Instant now)
{
    bool had_play = last_play.target.has_value();
    bool same = had_play && last_play.tool == tool;
    if (had_play && !same && last_play.tool < hand.size()) {
        Card& old = hand[last_play.tool];
        float v = old.flip_value(now);
        old.flip_from = v;
        // The next even number at or above the present value turns the emblem up again: 1 goes to
        // 2, and a card caught at 0.4 also goes on to 2.
        old.flip_to = 2 * std::ceil(v / 2);
        old.flip_at = now;
        old.flip_delay = 0;
    }
    if (tool < hand.size()) {
        Card& card = hand[tool];
        float v = card.flip_value(now);
        card.flip_from = v;
        card.flip_at = now;
        if (same) {
            // The same tool again spins the card on and lands it on the plain side: from 1 it goes
            // to 3, a full turn.
            card.flip_to = 2 * std::floor(v / 2) + 3;
            card.flip_delay = 0;
        } else {
            // A newly chosen card goes from 0 to 1 or from 2 to 3, and waits 0.16 s so that the
            // old one starts turning back first.
            card.flip_to = 2 * std::floor(v / 2) + 1;
            card.flip_delay = 0.16f;
        }
    }
}

void Chips::intake(Layout const& l, GameContext const& context, fx::Effects& effects, motion::Instant now)
{
    if (!primed) {
        // An event already on stage at the first frame is marked as seen and never scored.
        seen_event = context.current ? context.current->serial : 0;
        return;
    }
    if (!context.current || context.current->serial == seen_event)
        return;
    auto const& staged = *context.current;
    auto const& event = staged.event;
    seen_event = staged.serial;
    idle_since.reset();
    // The full hand is cashed in before this event counts, so the event becomes the first of the
    // next hand.
    if (calls >= HAND_SIZE)
        cash_in(now);

    // The two boxes share the width less a 34 px gap, and the particles aim at their centres: a
    // hud_w of 434 gives boxes of 200 with centres at 100 and 334.
    gui::Point chips_point { l.hud_x + (l.hud_w - 34) / 4, l.hud_y + 59 };
    gui::Point mult_point { l.hud_x + 34 + 3 * (l.hud_w - 34) / 4, l.hud_y + 59 };
    Score gained;
    // Token events leave last_tool alone, so the same tool before and after one still counts as a
    // repeat.
    if (auto const* tokens = std::get_if<TokenDelta>(&event.kind)) {
        gained = score_tokens(tokens->thinking, tokens->output);
        effects.push(EFFECT_KIND,
            stream_burst(*this, std::min<std::uint32_t>(gained.chips, 150) + 10, tokens->thinking < tokens->output ? 13 : 37, { l.play_x, l.hud_y + 110 },
                { 2.4f * l.card_w, 30 }, chips_point, 0));
    } else {
        std::string name(event.tool());
        bool repeat = last_tool && *last_tool == name;
        last_tool = name;
        gained = score_call(event, context.queued, repeat);
    }
    chips += gained.chips;
    mult += gained.mult;
    calls += 1;
    gain_at = now;
    if (gained.mult > 0)
        mult_at = now;

    if (!event.is_tokens()) {
        // Must run before last_play is replaced, as it reads the previous tool from there.
        flip_for(event.tool_key, now);
        last_play = LastPlay { event.detail, staged.serial, gained.chips, gained.mult, event.repeats, event.distinct_details, now, event.tool_key };
        gui::Point play { l.play_x, l.play_y };
        gui::Size card { l.card_w, l.card_h };
        effects.push(EFFECT_KIND, stream_burst(*this, std::min<std::uint32_t>(gained.chips / 3, 60) + 10, 4, play, card, chips_point, 0.316f));
        if (gained.mult > 0)
            effects.push(EFFECT_KIND, stream_burst(*this, std::min<std::uint32_t>(12 * gained.mult, 60), 35, play, card, mult_point, 0.316f));
        effects.push(EFFECT_KIND, spark_burst(*this, 22, 37, l.play_x, l.play_y, 180, 0));
        // An event that has been on stage for more than a second is still scored, but silently.
        if (context.event_age <= 1.0f) {
            cue(4);
            cue(5);
        }
    }
}

View Chips::advance(Layout const& l, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, motion::Instant now,
    bool reduce_motion, bool& wants_frame)
{
    std::uint64_t tools = activity.tools.size();
    deal(l, tools, effects, now);
    intake(l, context, effects, now);

    // An open hand with nothing coming is cashed in after a short quiet spell.
    if (calls > 0 && context.queued == 0 && context.event_progress >= 1.0f) {
        // Kept from the first quiet frame on; a new event, a queue or unfinished progress clears
        // it and the wait begins anew.
        if (!idle_since)
            idle_since = now;
        if (age_of(*idle_since, now) >= 0.45f)
            cash_in(now);
    } else {
        idle_since.reset();
    }

    // Checked after both places above that can cash in, so the sparks start in the same frame.
    if (cash_at && !cash_fx_done) {
        cash_fx_done = true;
        effects.push(EFFECT_KIND, spark_burst(*this, 90, 35, l.play_x, l.play_y - 0.2f * l.card_h, 420, 0));
        effects.push(EFFECT_KIND, spark_burst(*this, 40, 37, l.pointer_x, l.wheel_y, 300, 0.35f));
    }

    auto wg = wheel_geometry(tools);
    std::uint64_t focus = context.staged_tool_key.value_or(0);
    // Finds the shortest turn that brings a copy of the focused slot to angle 0. With 8 slots the
    // period is 2.094 and a slot 0.262: from wheel angle 0, slot 1 gives a target of -0.262, and
    // slot 7 gives +0.262 by using the neighbouring copy. Without a staged tool, slot 0 is used.
    float d = positive_mod(-float(focus) * wg.slot - wheel_angle + wg.period / 2, wg.period);
    float target = wheel_angle + d - wg.period / 2;
    // Set only after deal and intake have run, since both behave differently on the first frame.
    primed = true;
    bool moving = false;
    wheel_angle = wheel.follow_at(now, reduce_motion, target, wg.slot, moving);
    wants_frame |= moving;

    View view;
    view.focus = context.staged_tool_key;
    Row row = row_for(l, hand.size());
    for (size_t i = 0; i < hand.size(); ++i) {
        Card& card = hand[i];
        float x = card.slide.advance(now, reduce_motion, row.start + float(i) * row.gap, wants_frame);
        float u = std::clamp((x - l.row_start) / std::max(l.row_end - l.row_start, 1.0f), 0.0f, 1.0f) * 2 - 1;
        // The row forms a shallow arch: the middle sits half of lift_y above row_y and the ends
        // half of it below.
        float y = l.row_y - (1 - u * u) * l.lift_y + l.lift_y / 2;
        bool focused = last_play.target && last_play.tool == i;
        float lift = card.lift.advance(now, reduce_motion, focused ? 1.0f : 0.0f, wants_frame);
        // A card still waiting in the deck gets no pose, but its springs have advanced and another
        // frame is requested so that its start is not missed.
        if (card.deal_at && *card.deal_at > now) {
            wants_frame = true;
            continue;
        }
        CardPose pose;
        pose.tool = i;
        float t = card.deal_at ? 2 * age_of(*card.deal_at, now) : 1;
        if (card.deal_at && t < 1) {
            wants_frame = true;
            float e = theme::ease(t);
            pose.x = l.deck_x + (x - l.deck_x) * e;
            pose.y = l.row_y + (y - l.row_y) * e - 0.6f * l.card_h * std::sin(e * PI);
            pose.angle = -0.35f * (1 - e);
            pose.scale = 1;
            // The card turns over once in flight and is edge-on at e = 0.5, where the side changes
            // from back to emblem. The floor of 0.02 keeps its width from reaching zero.
            pose.squash = std::max(std::abs(std::cos(e * PI)), 0.02f);
            pose.lift = 0.5f;
            pose.side = std::cos(e * PI) > 0 ? CardSide::Back : CardSide::Emblem;
            pose.focused = false;
        } else {
            float a = PI * card.flip_value(now);
            float angle = 0, wobble = 0;
            if (focused) {
                float g = std::chrono::duration<float>(now - last_play.at).count();
                if (g >= 0 && g < 0.9f) {
                    float q = std::exp(-g / 0.14f);
                    angle = 0.14f * q * std::sin(20.106194f * g) * lift;
                    wobble = 0.08f * q * std::cos(20.106194f * g) * lift;
                }
            }
            // lift blends from the place in the row at 0 to the play spot at 1, where the card is
            // 1.3 times as large.
            pose.x = x + (l.play_x - x) * lift;
            pose.y = y + (l.play_y - y) * lift;
            pose.angle = angle;
            pose.scale = 1 + (1.3f - 1) * lift + wobble;
            pose.squash = std::max(std::abs(std::cos(a)), 0.02f);
            pose.side = std::cos(a) < 0 ? CardSide::Plain : CardSide::Emblem;
            pose.lift = lift;
            pose.focused = focused;
        }
        view.poses.push_back(pose);
    }
    // Lifted cards come last in the list; the stable sort keeps cards of equal lift in hand order,
    // so they do not swap places between frames.
    std::stable_sort(view.poses.begin(), view.poses.end(), [](CardPose const& a, CardPose const& b) { return a.lift < b.lift; });

    if (cash_at) {
        float age = age_of(*cash_at, now);
        view.cash = CashFlash { cash_gained, cash_chips, cash_mult, age, bump(cash_at, now, 0.308f) };
    }
    if (deal_at)
        view.deal = DealFlash { dealt, age_of(*deal_at, now) };
    // Points into this object, so the View is good only while it lives, and a later cash-in or
    // event changes what it shows.
    view.last_play = last_play.target ? &last_play : nullptr;
    view.shown_score = shown_score;
    view.chips_bump = bump(gain_at, now, 0.22f);
    view.mult_bump = bump(mult_at, now, 0.22f);
    view.queued = context.queued;
    view.wheel_angle = wheel_angle;
    view.shown_chips = shown_chips;
    view.shown_mult = shown_mult;
    view.calls = calls;
    view.hands = hands;
    view.heat = context.heat;
    return view;
}

void Chips::paint(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, gui::Window& window,
    gui::App& app)
{
    auto now = motion::now();
    Layout l = layout_for(bounds, context);
    bool wants_frame = false;
    View view = advance(l, activity, context, effects, now, motion::reduce_motion(), wants_frame);
    if (wants_frame)
        window.request_animation_frame();
    window.with_content_mask(gui::ContentMask { bounds }, [&] {
        paint_hud(PaintArgs { bounds, cache, l, activity, view, app, effects }, window);
    });
}

}
