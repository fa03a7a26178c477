/*
 * Keeps the rhythm game's state and turns it into a Stage for painting. step_at watches the serial
 * of the current event, updates score, combo, judgement and glows once per new event, and collects
 * sound cues that step then plays. prepare lays out the board, advances the springs, pushes
 * particle bursts and copies the state into the Stage, which paint hands to the painters. Step has
 * to see an event before prepare does, because the burst reads the judgement and the list of new
 * lanes that step leaves behind.
 */
#include "app/game/circle.h"
#include "app/game/rhythm/rhythm.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/kit/theme.h"
#include "base/clock.h"
#include "sound/engine.h"

namespace game::rhythm {

namespace {


// Seconds from `then` to `now`; an instant after `now` has not elapsed.
float since(motion::Instant then, motion::Instant now)
{
    if (then > now)
        return 0;
    return std::chrono::duration<float>(now - then).count();
}

// The limit is inclusive, and a future instant counts as within because since returns 0 for it.
bool within(motion::Instant then, motion::Instant now, float seconds) { return since(then, now) <= seconds; }

mesh::Point at_angle(mesh::Point c, float r, float a) { return { c.x + r * std::cos(a), c.y + r * std::sin(a) }; }

// A palette token at an alpha, premultiplied for a particle.
void colour_particle(ui::Particle& p, unsigned token, float alpha, float scale)
{
    auto rgba = theme::hsla_to_rgba(theme::color_alpha(token, alpha));
    p.r = std::clamp(rgba.r, 0.0f, 1.0f) * rgba.a * scale;
    p.g = std::clamp(rgba.g, 0.0f, 1.0f) * rgba.a * scale;
    p.b = std::clamp(rgba.b, 0.0f, 1.0f) * rgba.a * scale;
    p.a = rgba.a * scale;
}

std::uint32_t saturate_u32(double v)
{
    // Written as a negation so that NaN also ends up as 0. Casting a negative or too large double
    // to an integer would be undefined.
    if (!(v > 0))
        return 0;
    return v >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(v);
}

std::uint64_t saturate_u64(double v)
{
    if (!(v > 0))
        return 0;
    // The threshold lies a little under 2^64, about 1.845e19, so the cast below it always fits.
    return v >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(v);
}

}

// Grades how long the call waited, limits included: 800 ms is still PERFECT, 2500 ms still GREAT.
// An unknown age also counts as PERFECT.
Judgement judge(std::optional<std::uint64_t> age_ms)
{
    if (!age_ms || *age_ms <= 800)
        return { "PERFECT", 37, true };
    if (*age_ms <= 2500)
        return { "GREAT", 4, false };
    return { "GOOD", 13, false };
}

sound::Cue judgement_cue(Judgement const& judgement)
{
    if (judgement.perfect)
        return sound::judgement_cue(0);
    // The colour token tells GREAT from GOOD here, so changing GREAT's colour in judge without
    // changing this test would also change its sound.
    return sound::judgement_cue(judgement.colour == 4 ? 1 : 2);
}

// Writing outranks everything else, then two tool names are matched, and only then does the group
// decide.
std::uint8_t note_kind(bool writes, std::string_view tool, std::uint8_t group)
{
    if (writes)
        return 0;
    if (tool == "KillShell" || tool == "BashOutput")
        return 2;
    constexpr std::array<std::uint8_t, 7> BY_GROUP { 2, 2, 2, 1, 3, 1, 2 };
    // The table has seven entries, so larger groups must be caught before indexing; they share
    // kind 1.
    return group > 6 ? 1 : BY_GROUP[group];
}

unsigned kind_token(std::uint8_t kind) { return kind == 0 ? 35 : kind == 3 ? 37 : 4; }

// Maps 0 to 0 and 1 to 1 but bends between them for perspective: 0.16 becomes about 0.44. Notes
// creep near the header and speed up towards the dial.
float warp(float d) { return 4.2f * d / (3.2f * d + 1); }

// Y grows downwards, so -PI / 2 points up and the fan opens evenly to both sides of it.
float Stage::start_angle() const { return -PI / 2 - fan_span / 2; }
float Stage::angle(float t) const { return start_angle() + fan_span * t; }
mesh::Point Stage::near(float t) const { return at_angle(centre, fan_radius, angle(t)); }
mesh::Point Stage::far(float t) const
{
    // The lanes' far end is 0.34 of the arc length at the dial, centred on the same x, which makes
    // them converge towards the header.
    float wf = fan_span * fan_radius * 0.34f;
    return { centre.x - wf / 2 + wf * t, header_y };
}
std::uint64_t Stage::lane_count() const
{
    // While the spring opens a lane, the fraction counts as a whole one: 4.3 gives 5. The small
    // offset keeps a nearly settled 4.0004 at 4.
    float n = std::ceil(lanes - 0.001f);
    return n >= 1 ? static_cast<std::uint64_t>(n) : 1;
}
// Clamped because a lane may be only partly open: with lanes at 3.5, the right edge of the fourth,
// 4 / 3.5, stops at the fan's end. Lanes must not be 0, which prepare ensures.
float Stage::edge_t(double i) const { return std::clamp(static_cast<float>(i / lanes), 0.0f, 1.0f); }
float Stage::centre_t(std::uint64_t tool) const { return std::clamp((static_cast<float>(tool) + 0.5f) / lanes, 0.0f, 1.0f); }
ArcLayout Stage::arc_layout() const { return { centre, fan_radius, header_y, lanes, fan_span }; }
// Null when there is no current event or when it is a token event, so callers can use it as the
// test for a tool call. The pointer is borrowed from the frame and must not be kept.
GameEvent const* Stage::call() const
{
    if (!frame.current || frame.current->event.is_tokens())
        return nullptr;
    return &frame.current->event;
}
float Stage::fade() const { return call() ? 1 - theme::ease(std::min(frame.event_age / 0.45f, 1.0f)) : 0.0f; }

Stage lay_out(gui::Bounds const& bounds, GameContext const& frame)
{
    float x = bounds.origin.x, y = bounds.origin.y, w = bounds.size.width, h = bounds.size.height;
    Stage s;
    float H = std::max(h - frame.top_inset - frame.bottom_inset, 0.0f);
    // Only the uncovered part of the width is used, and everything is centred in it.
    float W = (1 - frame.covered) * w;
    s.top = y + frame.top_inset;
    s.bottom = s.top + H;
    float G = std::min(std::clamp(0.34f * H, 110.0f, 320.0f), 0.5f * H);
    // The circle through a half chord c of 0.56 * W and a height G has radius (c² + G²) / (2G).
    // With W 1000 and H 800, G is 272 and R about 712. The G / 0.8 floor keeps R above G, so the
    // centre lies below the board's bottom.
    float R = std::max((0.56f * W * 0.56f * W + G * G) / (2 * G), G / 0.8f);
    // A very short floor asks for a nearly flat arc of enormous radius; past
    // this the dial is a straight line on screen and its mesh only grows.
    if (!std::isfinite(R))
        R = 0;
    R = std::min(R, MAX_DIAL_RADIUS);
    s.centre = { x + W / 2, s.bottom - G + R };
    float band = std::min(std::max(0.36f * G, 56.0f), 96.0f);
    s.inner_radius = R - band;
    s.outer_radius = R;
    s.fan_radius = R + 30;
    s.apex_y = s.centre.y - R;
    s.header_y = s.top + 0.15f * H;
    s.header_width = std::max(0.46f * W, 160.0f);
    s.left = x;
    s.width = W;
    return s;
}

// Builds the queue from the back of the events, folding consecutive entries with the same tool and
// key into one note with a run count. Events A A B with 2 queued give A with run 2, then B.
std::vector<QueueNote> queue_notes(world::mind::Minds const& minds, std::uint64_t queued)
{
    size_t limit = static_cast<size_t>(std::min<std::uint64_t>(queued, 128));
    std::vector<QueueNote> out;
    world::mind::Event const* previous = nullptr;
    for (auto it = minds.events.rbegin(); it != minds.events.rend(); ++it) {
        if (previous && previous->tool == it->tool && previous->key == it->key) {
            if (!out.empty())
                ++out.back().run;
            continue;
        }
        // Tested after the merge above, so the last note accepted can still gather the rest of its
        // run.
        if (out.size() >= limit)
            break;
        previous = &*it;
        auto found = minds.tools_by_name.find(it->tool);
        if (found == minds.tools_by_name.end())
            continue;
        out.push_back({ found->second, it->at, 1, note_kind(it->write, it->tool, it->group) });
    }
    // Collected from the back, so reversing restores event order and puts the next note to reach
    // the dial at index 0, as the painters expect.
    std::reverse(out.begin(), out.end());
    return out;
}

// An xorshift step, scaled to 0 up to 0.9999. A state of 0 would stay 0 forever, so rng must be
// seeded with something else.
float Rhythm::draw()
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return static_cast<float>(rng % 10000) / 10000.0f;
}

bool Rhythm::step(world::mind::Minds const& activity, GameContext const& context, float dt)
{
    Moment at;
    at.now = motion::now();
    std::int64_t wall = base::unix_millis();
    // A clock before the epoch leaves wall_ms unset, so the call gets no age and judge takes its
    // default.
    if (wall >= 0)
        at.wall_ms = wall;
    std::vector<sound::Cue> cues;
    bool animating = step_at(activity, context, dt, at, cues);
    for (auto cue : cues)
        sound::play_cue(cue);
    return animating;
}

// Takes the time as an argument and only collects cues, so it plays no sound itself. Returns
// whether the board still needs animation frames.
bool Rhythm::step_at(world::mind::Minds const& activity, GameContext const& context, float dt, Moment const& at, std::vector<sound::Cue>& cues)
{
    auto now = at.now;
    std::uint64_t n = activity.tools.size();
    // The first step only takes a baseline: tools already known get no unlock banner, and the
    // event already on show is not scored again.
    if (!started) {
        started = true;
        score = context.output_tokens;
        seen_shown = context.current ? context.current->serial : 0;
        last_tool_count = n;
    } else if (n > last_tool_count) {
        // Several tools can arrive in one step, and each gets a note for its banner and an entry
        // in spawned for its burst. The count never goes down, so a list that shrinks and regrows
        // announces nothing until it passes its old maximum.
        for (std::uint64_t i = last_tool_count; i < n; ++i) {
            notes.push_back({ i, now });
            spawned.push_back(i);
        }
        last_tool_count = n;
    }

    std::erase_if(notes, [&](Note const& note) { return since(note.created, now) >= NOTE_LIFE; });

    // The serial guards against counting an event again on each frame it stays on show.
    if (context.current && context.current->serial != seen_shown) {
        seen_shown = context.current->serial;
        recent.push_back(now);
        auto const& event = context.current->event;
        if (auto const* t = std::get_if<TokenDelta>(&event.kind)) {
            score += t->output;
            // Glows add up and saturate at 1: 3000 thinking tokens add 0.5, while for output 750
            // are enough.
            think_glow = std::min(think_glow + static_cast<float>(t->thinking) / 6000.0f, 1.0f);
            out_glow = std::min(out_glow + static_cast<float>(t->output) / 1500.0f, 1.0f);
        } else {
            bool live = last_hit && within(*last_hit, now, COMBO_WINDOW);
            // An event first seen more than a second late still counts, but makes no sound.
            bool audible = context.event_age <= 1.0f;
            // The break cue has to be decided before combo is overwritten below; streaks shorter
            // than 4 end silently.
            if (combo >= 4 && !live && audible)
                cues.push_back(sound::plain_cue(8));
            combo = live ? combo + 1 : 1;
            max_combo = std::max(max_combo, combo);
            last_hit = now;

            std::optional<std::uint64_t> age;
            if (at.wall_ms) {
                auto tool = event.tool();
                // Searching from the back finds the latest event with this tool and key, so an
                // earlier identical call does not inflate the age.
                for (auto it = activity.events.rbegin(); it != activity.events.rend(); ++it) {
                    if (it->tool == tool && it->key == event.detail) {
                        auto wall = static_cast<std::uint64_t>(*at.wall_ms);
                        // An event stamped ahead of the wall clock gets age 0 instead of wrapping.
                        age = wall > it->at ? wall - it->at : 0;
                        break;
                    }
                }
            }
            judgement = judge(age);
            if (audible)
                cues.push_back(judgement_cue(*judgement));
        }
    }

    // Instants are appended in time order, so trimming stops at the first one still inside the
    // window.
    while (!recent.empty() && !within(recent.front(), now, COMBO_WINDOW))
        recent.pop_front();

    // Exponential decay does not depend on the frame rate: about 0.5 s halves a glow, and a full
    // one takes some 4 s to reach 0.003. Exact zero matters there, as any remaining glow keeps the
    // animation running below.
    float k = std::exp(-1.4f * dt);
    think_glow *= k;
    out_glow *= k;
    if (think_glow < 0.003f)
        think_glow = 0;
    if (out_glow < 0.003f)
        out_glow = 0;

    if (context.heat > 0 || think_glow + out_glow > 0 || context.event_progress < 1) {
        // Phase loops within 0 to 1. With no heat and no output glow it moves 0.12 a second, about
        // 8 s a loop.
        phase = std::fmod(phase + ((context.heat * 0.9f + 0.12f) + out_glow * 0.5f) * dt, 1.0f);
        if (phase < 0)
            phase += 1;
        clock += dt;
        return true;
    }
    if (dial.velocity != 0 || dial.current != dial.target)
        return true;
    if (!context.current)
        return !notes.empty();
    // 0.8 s is how long paint_judgement shows its word, so the two limits belong together.
    return !notes.empty() || context.event_age < 0.8f;
}

// Sprays particles from where the call's lane meets the dial. One repeat gives 32, and the cap of
// 8 repeats limits it to 74.
std::vector<ui::Particle> call_burst(Rhythm& rhythm, Stage const& stage, GameEvent const& call, bool dark)
{
    float a = -PI / 2 - stage.fan_span / 2 + stage.fan_span * std::min((static_cast<float>(call.tool_key) + 0.5f) / stage.lanes, 1.0f);
    auto impact = at_angle(stage.centre, stage.outer_radius + 30, a);
    std::uint8_t kind = note_kind(call.flags != 0, call.tool(), call.group);
    bool perfect = rhythm.judgement && rhythm.judgement->perfect;
    size_t count = 26 + 6 * std::min<std::uint32_t>(call.repeats, 8);
    std::vector<ui::Particle> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        float direction, speed;
        // Every fourth particle flies sideways along the rim; the others go outwards in a cone of
        // 0.55 radians to either side.
        if (i % 4 == 0) {
            float side = rhythm.draw(), jitter = rhythm.draw(), v = rhythm.draw();
            direction = (side <= 0.5f ? a - PI / 2 : a + PI / 2) + (jitter - 0.5f) * 0.4f;
            speed = 140 + 260 * v;
        } else {
            float angle = rhythm.draw(), v = rhythm.draw();
            direction = a + (angle - 0.5f) * 1.1f;
            speed = 220 + 560 * v;
        }
        // The draw happens only for a perfect call, so the sequence of random numbers depends on
        // the judgement. About 4 in 10 then become sparks.
        bool spark = perfect && rhythm.draw() > 0.6f;
        float L = rhythm.draw(), D = rhythm.draw(), F = rhythm.draw(), T = rhythm.draw(), Z = rhythm.draw();
        ui::Particle p;
        p.x = impact.x + 4 * std::cos(direction);
        p.y = impact.y + 4 * std::sin(direction);
        p.vx = speed * std::cos(direction);
        p.vy = speed * std::sin(direction);
        p.delay = 0.06f * D;
        p.lifetime = 0.45f + 0.45f * F;
        p.trail = 0.05f + 0.05f * T;
        p.size = spark ? 1.8f : 0.8f + 0.6f * Z;
        p.halo = spark ? 4 + 3 * Z : 0;
        p.drag = 3.5f;
        colour_particle(p, spark ? 37 : kind_token(kind), (dark ? 0.6f : 0.5f) + 0.4f * L, dark ? 1.0f : 0.9f);
        out.push_back(p);
    }
    return out;
}

std::vector<ui::Particle> token_burst(Rhythm& rhythm, Stage const& stage, std::uint64_t think, std::uint64_t out_tokens, bool dark)
{
    // One particle per 50 tokens within limits: 5000 tokens give 100, a small update still 24, and
    // a huge one 180.
    std::uint64_t count = std::clamp<std::uint64_t>((think + out_tokens) / 50, 24, 180);
    unsigned token = think < out_tokens ? 13 : 37;
    float R = stage.outer_radius;
    // Half the angle the burst covers, chosen so that it spans about the board's width on a large
    // dial: width 1000 and radius 712 give 0.67 radians.
    float spread = std::min(0.48f * stage.width / R, 1.2f);
    std::vector<ui::Particle> out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        float u1 = rhythm.draw(), u2 = rhythm.draw(), u3 = rhythm.draw(), u4 = rhythm.draw(), u5 = rhythm.draw(), u6 = rhythm.draw();
        float angle = -PI / 2 + (2 * u1 - 1) * spread;
        auto origin = at_angle(stage.centre, R + 14, angle);
        float speed = 90 + 300 * u2;
        ui::Particle p;
        p.x = origin.x;
        p.y = origin.y;
        p.vx = speed * std::cos(angle);
        p.vy = speed * std::sin(angle);
        p.delay = 0.25f * u4;
        p.lifetime = 0.6f + 0.6f * u5;
        p.trail = 0.08f;
        p.size = 0.7f + 0.5f * u6;
        p.drag = 2.2f;
        colour_particle(p, token, dark ? 0.45f + 0.4f * u3 : 0.35f + 0.35f * u3, 1);
        out.push_back(p);
    }
    return out;
}

std::vector<ui::Particle> lane_burst(Rhythm& rhythm, Stage const& stage, std::uint64_t tool, bool dark)
{
    float t0 = std::min(static_cast<float>(tool) / stage.lanes, 1.0f);
    float t1 = std::min((static_cast<float>(tool) + 1) / stage.lanes, 1.0f);
    auto p0 = stage.near(t0), p1 = stage.near(t1), q0 = stage.far(t0), q1 = stage.far(t1);
    auto amber = mesh::rgba(0xF8, 0xBA, 0x3F, dark ? 0.85f : 0.7f);
    std::vector<ui::Particle> out;
    out.reserve(40);
    for (int i = 0; i < 40; ++i) {
        float u1 = rhythm.draw(), u2 = rhythm.draw(), u3 = rhythm.draw(), u4 = rhythm.draw();
        // The same fraction is used at both ends, so a particle stays inside its lane as the lane
        // widens, clear of the edges by 15%.
        float f = 0.15f + 0.7f * u1;
        mesh::Point start { q0.x + (q1.x - q0.x) * f, q0.y + (q1.y - q0.y) * f };
        mesh::Point end { p0.x + (p1.x - p0.x) * f, p0.y + (p1.y - p0.y) * f };
        ui::Particle p;
        p.lifetime = 0.45f + 0.3f * u2;
        p.x = start.x;
        p.y = start.y;
        // Distance over lifetime brings the particle to the dial as its life ends: 300 pixels in
        // 0.6 s is 500 a second.
        p.vx = (end.x - start.x) / p.lifetime;
        p.vy = (end.y - start.y) / p.lifetime;
        p.delay = 0.5f * u4;
        p.trail = 0.12f;
        bool big = u3 > 0.75f;
        p.size = big ? 1.6f : 0.9f;
        p.halo = big ? 4 : 0;
        p.r = amber.r, p.g = amber.g, p.b = amber.b, p.a = amber.a;
        out.push_back(p);
    }
    return out;
}

Stage Rhythm::prepare(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, Moment const& at,
    bool& wants_frame)
{
    Stage stage = lay_out(bounds, context);
    stage.frame = context;
    std::uint64_t n = activity.tools.size();
    float lane_target = static_cast<float>(std::max<std::uint64_t>(n, 1));
    // On the first paint the springs start at their targets; otherwise the lanes and the score
    // would sweep up from their defaults.
    if (!painted) {
        painted = true;
        lane_spring.position = lane_spring.target = lane_target;
        lane_spring.velocity = 0;
        lane_spring.last = at.now;
        score_spring.position = score_spring.target = static_cast<float>(score);
        score_spring.velocity = 0;
        score_spring.last = at.now;
    }
    // Lanes and fan_span must be final before the bursts below, which take their positions from
    // them. The floor of 1 protects the divisions by lanes if the spring dips.
    stage.lanes = std::max(lane_spring.advance(at.now, at.reduce_motion, lane_target, wants_frame), 1.0f);
    // Each lane gets 92 pixels of arc until the header width is used up, then all shrink. Dividing
    // by the fan radius turns the length into an angle.
    stage.fan_span = std::min(92 * stage.lanes, stage.header_width) / (stage.outer_radius + 30);
    stage.sectors = std::max<std::uint64_t>(n, MIN_SECTORS);
    float sectors = static_cast<float>(stage.sectors);
    bool has_focus = context.staged_tool_key.has_value();
    // Turns the dial back by the staged tool's sectors so that this sector points up; with nothing
    // staged, sector 0 does.
    float target = -PI / 2 - (has_focus ? static_cast<float>(*context.staged_tool_key) * TAU : 0.0f) / sectors;
    bool moving = false;
    stage.dial_angle = dial.follow_at(at.now, at.reduce_motion, target, TAU / sectors, moving);
    wants_frame = wants_frame || moving;
    float score_value = score_spring.advance(at.now, at.reduce_motion, static_cast<float>(score), wants_frame);

    // Painting keeps its own serial, apart from the one in step_at, so that each event bursts once
    // however often the board is repainted.
    if (context.current && context.current->serial != painted_shown) {
        painted_shown = context.current->serial;
        auto const& event = context.current->event;
        std::vector<ui::Particle> burst;
        if (auto const* t = std::get_if<TokenDelta>(&event.kind))
            burst = token_burst(*this, stage, t->thinking, t->output, at.dark);
        else
            burst = call_burst(*this, stage, event, at.dark);
        effects.push(EFFECT_KIND, ui::ParticleBurst::create(std::move(burst)));
    }
    auto opened = std::move(spawned);
    // A moved-from vector has an unspecified content, so it is cleared before step adds to it
    // again.
    spawned.clear();
    for (auto tool : opened)
        effects.push(EFFECT_KIND, ui::ParticleBurst::create(lane_burst(*this, stage, tool, at.dark)));

    stage.queue = queue_notes(activity, context.queued);
    stage.queue_shown = std::min<std::uint64_t>(stage.queue.size(), 7);

    // An expired streak is shown as 0 while combo keeps its value, which step_at needs to tell
    // that a streak was broken.
    stage.combo = last_hit && within(*last_hit, at.now, COMBO_WINDOW) ? combo : 0;
    stage.max_combo = max_combo;
    // Each recent event counts 7.5 a minute, so 4 of them read as 30. Token events are included.
    stage.rate = saturate_u32(std::round(static_cast<double>(recent.size()) * 60 * 0.125));
    stage.score = saturate_u64(std::round(static_cast<double>(score_value)));
    stage.think_glow = think_glow;
    stage.out_glow = out_glow;
    stage.phase = phase;
    stage.clock = clock;
    for (auto const& note : notes)
        stage.notes.push_back({ note.tool, since(note.created, at.now) / NOTE_LIFE });
    stage.judgement = judgement;
    return stage;
}

void Rhythm::paint(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, gui::Window& window,
    gui::App& app)
{
    Moment at;
    at.now = motion::now();
    at.reduce_motion = motion::reduce_motion();
    at.dark = theme::is_dark();
    bool wants_frame = false;
    Stage stage = prepare(bounds, activity, context, effects, at, wants_frame);
    if (wants_frame)
        window.request_animation_frame();
    // The mask clips the board's drawing to its bounds, since the dial's circle reaches well
    // beyond them.
    window.with_content_mask(gui::ContentMask { bounds }, [&] { rhythm::paint(bounds, activity, stage, caches, effects, at.dark, window, app); });
}

}
