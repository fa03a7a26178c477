#include "app/game/circle.h"
#include "app/game/westworld/westworld.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <utility>

#include "app/kit/theme.h"
#include "base/clock.h"
#include "sound/engine.h"
#include "sound/ring.h"

namespace game::westworld {

namespace {

constexpr float SPRAY_OFFSET = 12;
constexpr double EMIT_INTERVAL = 0.033;
constexpr double LONG_GAP = 0.099;
constexpr auto BATCH_LIFE = std::chrono::milliseconds(1600);

double seconds_between(motion::Instant a, motion::Instant b) { return std::chrono::duration<double>(b - a).count(); }

std::int64_t round_tick(float value)
{
    if (std::isnan(value))
        return 0;
    double r = std::round(static_cast<double>(value));
    if (r >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

struct Slot {
    size_t index { 0 };
    float intensity { 0 };
    bool stage { false };
};

// The token's sRGB channels and alpha in the current appearance.
gui::Rgba token_rgba(unsigned token, bool dark)
{
    auto const& e = theme::PALETTE[token];
    std::uint32_t rgb = dark ? e.dark_rgb : e.light_rgb;
    return { ((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, dark ? e.dark_alpha : e.light_alpha };
}

}

size_t slot_count(world::mind::Minds const& activity) { return std::max(activity.tools.size(), MIN_SLOTS); }

bool still_animating(world::mind::Minds const& activity, bool spraying, std::int64_t wall_ms)
{
    if (spraying || wall_ms < 0)
        return true;
    std::uint64_t at = activity.events.empty() ? 0 : activity.events.back().at;
    auto now = static_cast<std::uint64_t>(wall_ms);
    std::uint64_t age = now > at ? now - at : 0;
    return age < 2500;
}

bool Westworld::step(world::mind::Minds const& activity, GameContext const&, float)
{
    return still_animating(activity, spraying, base::unix_millis());
}

float Westworld::draw()
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return static_cast<float>(rng % 10000) / 10000.0f;
}

Layout layout_for(gui::Bounds const& bounds, GameContext const& context)
{
    float x = bounds.origin.x, y = bounds.origin.y, w = bounds.size.width, h = bounds.size.height;
    float W = (1 - context.covered) * w;
    float top = y + context.top_inset;
    float H = std::max(h - context.top_inset - context.bottom_inset, 0.0f);
    float R = std::max({ 1.3f * H, 0.62f * W, 240.0f });
    float ax = x + 0.62f * W, ay = top + 0.5f * H;
    float band = std::min(std::max(0.2f * W, 180.0f), 400.0f);
    Layout l;
    l.centre_x = ax - R * std::cos(0.2f);
    l.centre_y = ay + R * std::sin(0.2f);
    l.field_radius = R - band - 26;
    l.band_radius = R - band;
    l.outer_radius = R;
    l.left = x;
    l.top = top;
    l.bottom = top + H;
    l.right = x + w;
    return l;
}

Advance Westworld::advance(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, Moment const& at)
{
    Advance out;
    size_t N = slot_count(activity);
    float s = TAU / static_cast<float>(N);
    bool has_focus = context.staged_tool_key.has_value();
    std::uint64_t focus = context.staged_tool_key.value_or(0);
    float target = HEAD_ANGLE - (has_focus ? static_cast<float>(focus) * TAU : 0.0f) / static_cast<float>(N);
    float angle = dial.follow_at(at.now, at.reduce_motion, target, s, out.dial_moving);
    motion::Instant now = at.now;

    slot_flash.resize(N, 0.0f);
    slot_carry.resize(N, 0.0f);
    std::erase_if(live, [&](SprayBatch const& b) { return !(b.expires > now); });

    Layout layout = layout_for(bounds, context);
    float x = bounds.origin.x, w = bounds.size.width;
    float R = layout.outer_radius;
    auto spray_point = [&](float theta) {
        return gui::Point { layout.centre_x + (R + SPRAY_OFFSET) * std::cos(theta), layout.centre_y + (R + SPRAY_OFFSET) * std::sin(theta) };
    };
    auto in_area = [&](gui::Point p) { return p.x > x - 160 && p.x < x + w + 160 && p.y > layout.top - 160 && p.y < layout.bottom + 160; };

    // A newly shown event lights its slot.
    std::optional<size_t> flashed;
    if (context.current && context.current->serial != seen_shown) {
        seen_shown = context.current->serial;
        auto const& event = context.current->event;
        std::optional<std::uint64_t> slot;
        float level = 0;
        if (!event.is_tokens()) {
            slot = event.tool_key;
            level = 1.0f;
        } else if (has_focus) {
            slot = focus;
            level = 0.6f;
        }
        if (slot && *slot < N) {
            slot_flash[*slot] = std::max(slot_flash[*slot], level);
            flashed = *slot;
        }
    }

    std::vector<Slot> kept;
    if (at.reduce_motion) {
        spraying = false;
        spray_since = now;
        spray_angle = angle;
        if (flashed) {
            auto p = spray_point(static_cast<float>(*flashed) * s + angle);
            if (in_area(p)) {
                float alpha = at.dark ? 0.8f : 0.6f;
                auto amber = mesh::rgba(0xF8, 0xBA, 0x3F, alpha);
                std::vector<ui::Particle> burst;
                for (int i = 0; i < 12; ++i) {
                    float u1 = draw(), u2 = draw(), u3 = draw();
                    float theta = static_cast<float>(*flashed) * s + angle + (u1 - 0.5f) * 0.24f;
                    float speed = 160 + 140 * u2;
                    ui::Particle q;
                    q.x = p.x;
                    q.y = p.y;
                    q.vx = speed * std::cos(theta);
                    q.vy = speed * std::sin(theta);
                    q.lifetime = 0.5f + 0.3f * u3;
                    q.trail = 0.04f;
                    q.size = 1.2f;
                    q.drag = 1.5f;
                    q.r = amber.r, q.g = amber.g, q.b = amber.b, q.a = amber.a;
                    burst.push_back(q);
                }
                live.push_back({ now + BATCH_LIFE, 12 });
                effects.push(0, ui::ParticleBurst::create(std::move(burst)));
            }
        }
    } else {
        // Slot intensities.
        bool on_stage = context.current && !context.current->event.is_tokens() && context.event_progress < 1;
        std::uint64_t stage_tool = on_stage ? context.current->event.tool_key : 0;
        float stage = 0;
        if (on_stage) {
            float reps = static_cast<float>(std::clamp<std::uint32_t>(context.current->event.repeats, 1, 8));
            float p = std::min(context.event_progress * reps, reps - 0.001f);
            float frac = p - std::trunc(p);
            float pulse = reps >= 2 ? 0.15f + 0.85f * (1 - frac) * (1 - frac) : 1 - 0.4f * context.event_progress;
            stage = pulse * (context.heat * 0.4f + 0.6f);
        }
        spraying = false;
        std::vector<Slot> candidates;
        for (size_t i = 0; i < N; ++i) {
            float lvl = 0;
            bool is_stage = on_stage && i == stage_tool;
            if (is_stage) {
                lvl = stage;
            } else if (i < activity.tools.size()) {
                std::uint64_t last = activity.tools[i].last_at;
                float age = at.wall_ms > last ? static_cast<float>(at.wall_ms - last) : 0.0f;
                lvl = std::max(1 - age / 6000, 0.0f);
            }
            float v = 0.32f * std::max(slot_flash[i], lvl);
            if (v > 0.02f) {
                spraying = true;
                if (in_area(spray_point(static_cast<float>(i) * s + angle)))
                    candidates.push_back({ i, v, is_stage });
            }
        }
        std::stable_sort(candidates.begin(), candidates.end(), [](Slot const& a, Slot const& b) { return std::strong_order(a.intensity, b.intensity) > 0; });
        if (candidates.size() > MAX_SPRAYING)
            candidates.resize(MAX_SPRAYING);
        kept = candidates;

        // The emission tick.
        bool due = !spray_since || (!(now < *spray_since) && seconds_between(*spray_since, now) >= EMIT_INTERVAL);
        if (due) {
            double sdt = spray_since ? seconds_between(*spray_since, now) : EMIT_INTERVAL;
            for (auto& f : slot_flash)
                f = std::max(f - 0.6f * static_cast<float>(sdt), 0.0f);
            float prev = (sdt > LONG_GAP || !spray_since) ? angle : spray_angle;
            spray_since = now;
            spray_angle = angle;
            std::uint64_t alive = 0;
            for (auto const& b : live)
                alive += b.count;
            std::uint64_t budget = alive < SPRAY_BUDGET ? SPRAY_BUDGET - alive : 0;
            float edt = sdt <= LONG_GAP ? static_cast<float>(sdt) : static_cast<float>(EMIT_INTERVAL);
            // One burst per slot: a burst is drawn as one mesh, and the box of one slot's
            // streak is what a frame redraws for it, where all slots' together span the fan.
            std::vector<ui::Particle> particles;
            size_t emitted = 0;
            for (auto const& slot : kept) {
                float j = slot.stage ? 1.0f : 0.4f + 1.2f * draw();
                float& carry = slot_carry[slot.index];
                carry += slot.intensity * 720 * edt * j;
                float whole = std::floor(carry);
                carry -= whole;
                std::uint64_t n = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
                n = std::min<std::uint64_t>(n, budget - emitted);
                gui::Rgba colour = token_rgba(slot.stage ? 35 : 4, at.dark);
                for (std::uint64_t c = 0; c < n; ++c) {
                    float u[9];
                    for (float& value : u)
                        value = draw();
                    float a_emit = prev + (angle - prev) * u[0];
                    float t0 = (1 - u[0]) * edt;
                    float base_angle = static_cast<float>(slot.index) * s + a_emit;
                    float theta = base_angle + (u[1] - 0.5f) * 0.02f;
                    float speed = (380 + 640 * u[2]) * (0.6f + 0.4f * slot.intensity);
                    float drag = 0.5f + 0.9f * u[3];
                    bool spark = slot.stage ? u[4] > 0.7f : u[4] > 0.85f;
                    float bright = (at.dark ? 0.55f + 0.45f * u[5] : 0.45f + 0.4f * u[5]) * (slot.stage ? 1.0f : 0.5f + 0.5f * slot.intensity) * colour.a;
                    float light = at.dark ? 1.0f : 0.85f;
                    ui::Particle q;
                    q.vx = speed * std::cos(theta);
                    q.vy = speed * std::sin(theta);
                    auto origin = spray_point(base_angle);
                    float covered = (1 - std::exp(-drag * t0)) / drag;
                    q.x = origin.x + q.vx * covered;
                    q.y = origin.y + q.vy * covered;
                    q.drag = drag;
                    q.r = colour.r * bright * light;
                    q.g = colour.g * bright * light;
                    q.b = colour.b * bright * light;
                    q.a = bright * light;
                    q.lifetime = 0.7f + 0.9f * u[6];
                    q.trail = 0.05f + 0.08f * u[7];
                    q.size = spark ? 2.0f : 0.9f + 0.6f * u[8];
                    q.halo = spark ? 5 + 4 * u[8] : 0.0f;
                    particles.push_back(q);
                }
                if (!particles.empty()) {
                    emitted += particles.size();
                    live.push_back({ now + BATCH_LIFE, particles.size() });
                    effects.push(0, ui::ParticleBurst::create(std::exchange(particles, {})));
                }
            }
        }
    }

    // The tick cue answers a change of the rounded dial position.
    std::int64_t tick = round_tick(angle / s);
    out.tick_cue = last_tick && *last_tick != tick;
    last_tick = tick;

    float max_v = 0, sum_v = 0;
    for (auto const& slot : kept) {
        max_v = std::max(max_v, slot.intensity);
        sum_v += slot.intensity;
    }
    out.spray_level = max_v + 0.15f * sum_v;

    Scene& scene = out.scene;
    scene.has_focus = has_focus;
    scene.focus_tool = focus;
    for (auto const& slot : kept) {
        auto p = spray_point(static_cast<float>(slot.index) * s + angle);
        scene.drops.push_back({ p.x, p.y, slot.intensity, static_cast<std::uint8_t>(slot.stage ? 1 : 0) });
    }
    if (context.current) {
        scene.shown = context.current->serial;
        scene.current = context.current->event;
    }
    scene.queued = context.queued;
    scene.angle = angle;
    scene.heat = context.heat;
    scene.layout = layout;
    scene.progress = context.event_progress;
    scene.age = context.current ? context.event_age : 1.0f;
    out.layout = layout;
    return out;
}

void Westworld::paint(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, gui::Window& window,
    gui::App& app)
{
    Moment at;
    at.now = motion::now();
    at.reduce_motion = motion::reduce_motion();
    at.dark = theme::is_dark();
    std::int64_t wall = base::unix_millis();
    at.wall_ms = wall > 0 ? static_cast<std::uint64_t>(wall) : 0;
    Advance frame = advance(bounds, activity, context, effects, at);
    if (frame.dial_moving)
        window.request_animation_frame();
    if (frame.tick_cue)
        sound::play_cue(sound::plain_cue(2));
    sound::set_spray_level(frame.spray_level);

    PaintArgs args { bounds, bounds.origin.x, bounds.origin.y, cache, at.wall_ms, frame.layout, frame.scene, activity, app, effects };
    window.with_content_mask(gui::ContentMask { bounds }, [&] { paint_scene(args, window); });
}

}
