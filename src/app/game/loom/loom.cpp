// The loom's state: picks from stream events, the reset on a rebuilt model,
// the step's sway, the layout and the two particle bursts.

#include "app/game/circle.h"
#include "app/game/loom/loom.h"

#include <algorithm>
#include <cmath>

#include "app/kit/theme.h"
#include "base/hash.h"
#include "sound/engine.h"
#include "sound/ring.h"
#include "texts/i18n.h"

namespace game::loom {

namespace {

// Keeps the loom's state and works out where things go. Loom::paint calls take_in first, which
// lays a pick for a newly shown event, then layout, then bursts, which starts particles for a new
// lane or a newly launched pick. The serials last_shown, burst_shown and landed_shown let these
// steps run in each paint yet act once per event. take_in compares the model with seen_tools,
// which bursts updates, so the order matters. step runs apart from them, fades the energy and
// reports whether anything still moves.
constexpr std::array<std::string_view, 6> READING_TOOLS = { "LS", "Read", "Grep", "Glob", "WebFetch", "NotebookRead" };
// Entry for entry in the order of WEAVES: hash 7 picks index 2, TWILL 1/2, whose weave there has
// period 3 and floats 1.
constexpr std::array<i18n::Message, 5> WEAVE_NAMES = { {
    { "PLAIN 1/1", "平纹 1/1", "平織り1/1" },
    { "TWILL 2/1", "斜纹 2/1", "綾織り2/1" },
    { "TWILL 1/2", "斜纹 1/2", "綾織り1/2" },
    { "TWILL 2/2", "斜纹 2/2", "綾織り2/2" },
    { "TWILL 3/1", "斜纹 3/1", "綾織り3/1" },
} };
constexpr i18n::Message SEED_STITCH { "SEED STITCH", "起针", "シードステッチ" };

float frac(std::uint32_t r) { return float(r % 10000) / 10000.0f; }

ui::Particle colored(ui::Particle p, gui::Hsla c, float scale = 1)
{
    auto rgba = theme::hsla_to_rgba(c);
    p.r = rgba.r * rgba.a * scale;
    p.g = rgba.g * rgba.a * scale;
    p.b = rgba.b * rgba.a * scale;
    p.a = rgba.a * scale;
    return p;
}

}

ClassMetrics class_metrics(PickClass c)
{
    switch (c) {
    case PickClass::Reading:
        return { 1.6f, 2.6f };
    case PickClass::Writing:
        return { 4.2f, 5.4f };
    case PickClass::Other:
        break;
    }
    return { 2.6f, 3.8f };
}

PickClass classify(std::string_view tool, bool writes)
{
    if (writes)
        return PickClass::Writing;
    return std::ranges::find(READING_TOOLS, tool) != READING_TOOLS.end() ? PickClass::Reading : PickClass::Other;
}

std::uint64_t call_hash(std::string_view tool, std::string_view target)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto feed = [&](unsigned char byte) {
        h ^= byte;
        h *= 0x100000001b3ull;
    };
    for (char c : tool)
        feed(static_cast<unsigned char>(c));
    // The separator keeps the boundary between the parts in the hash: "ab" with "c" and "a" with
    // "bc" feed different bytes.
    feed(0xFF);
    for (char c : target)
        feed(static_cast<unsigned char>(c));
    return h;
}

std::uint64_t mix(std::uint64_t z) { return base::splitmix64_mix(z + 0x9e3779b97f4a7c15ull); }

std::string_view weave_name(std::uint64_t hash) { return i18n::pick(WEAVE_NAMES[hash % 5]); }
std::string_view seed_stitch_name() { return i18n::pick(SEED_STITCH); }

// Finds a circle of radius R through two floor points, one 30% along the top edge and one 55% down
// the left edge, and then gives the cloth the space to its right. paint replaces cloth_y
// afterwards, since the scroll is not known here.
FrameLayout layout(gui::Bounds const& bounds, GameContext const& context, float width)
{
    FrameLayout l;
    float x = bounds.left(), y = bounds.top(), w = bounds.size.width, h = bounds.size.height;
    float H = std::max(h - context.top_inset - context.bottom_inset, 0.0f);
    float Wg = (1 - context.covered) * w;
    float px = x + 0.3f * Wg, py = y + context.top_inset;
    float qx = x, qy = y + context.top_inset + 0.55f * H;
    float d = std::max(std::hypot(qx - px, qy - py), 1.0f);
    // A circle through both points needs a radius of at least half their distance, which also
    // keeps the root on the next line real.
    float R = std::max(0.5f * d + 1, std::max({ 1.05f * H, 0.55f * Wg, 380.0f }));
    // k is the centre's distance from the chord's midpoint, in chord lengths. For d = 600 and R =
    // 500 the distance is 400 and k is 2/3. The next two lines step that far at right angles to
    // the chord, up and to the left.
    float k = std::sqrt(std::max(R * R - d * d / 4, 0.0f)) / d;
    l.cx = (px + qx) / 2 - (qy - py) * k;
    l.cy = (py + qy) / 2 + (qx - px) * k;
    l.bounds = bounds;
    l.radius = R;
    l.mid = (std::atan2(py - l.cy, px - l.cx) + std::atan2(qy - l.cy, x - l.cx)) / 2;
    l.inner = R - std::clamp(0.15f * R, 64.0f, 104.0f);
    l.near = std::sqrt((py - l.cy) * (py - l.cy) + (x - l.cx) * (x - l.cx));
    float reach = R + 34, dy = py + 24 - l.cy;
    float Lx = std::max(std::sqrt(std::max(reach * reach - dy * dy, 0.0f)) + l.cx + 32 - x, 170.0f);
    float CW = std::max(Wg - Lx - 24, 120.0f);
    l.width = width;
    // Cloths narrower than six lanes are scaled as if they were 252 units wide, and the result is
    // limited: 600 pixels for one lane give 2.38, so 2.
    l.scale = std::clamp(CW / std::max(width, 252.0f), 0.6f, 2.0f);
    l.py = py;
    l.top = py + 72;
    l.warp_bottom = py + H - 34;
    l.bottom = l.warp_bottom - 20;
    l.beam_y = py + 60;
    l.cloth_x = x + Lx + std::max(CW - width * l.scale, 0.0f) / 2;
    l.cloth_y = l.top + 14;
    l.right = x + Wg;
    l.left = x;
    return l;
}

void Loom::cue(std::uint8_t kind)
{
    if (cue_sink)
        cue_sink(kind);
    else
        sound::play_cue(sound::plain_cue(kind));
}

void Loom::take_in(world::mind::Minds const& activity, GameContext const& context)
{
    std::uint64_t T = activity.tools.size();
    std::uint64_t G = activity.seq;
    // Either number going down means that the model was rebuilt, so the old picks no longer fit
    // it. The wheel caches stay, as they do not depend on picks. Clearing springs_seeded makes
    // paint start the springs at their targets and holds back the lane burst.
    if (T < seen_tools || G < seen_generation) {
        picks.clear();
        chunks.clear();
        tail_mesh.release();
        warp_mesh.release();
        next_unit = 0;
        springs_seeded = false;
    }
    seen_generation = G;

    if (context.current && context.current->serial != last_shown) {
        last_shown = context.current->serial;
        auto const& event = context.current->event;
        Pick pick;
        pick.lanes = T;
        pick.first_unit = next_unit;
        pick.start = picks.empty() ? 0 : picks.back().end() + PICK_GAP;
        bool lay = true;
        if (auto const* tokens = std::get_if<TokenDelta>(&event.kind)) {
            energy = std::min(energy + std::min(float(tokens->thinking) / 600.0f, 0.7f), 1.0f);
            pick.kind = Pick::Kind::Tokens;
            pick.tool = tokens->thinking;
            pick.hash = tokens->output;
            pick.length = TOKEN_LENGTH;
            lay = T > 0;
            if (lay)
                next_unit += 1;
        } else {
            if (context.event_age <= 1.0f)
                cue(9);
            bool writes = (event.flags & 1) != 0;
            std::string_view tool = event.tool();
            if (auto found = activity.files_by_path.find(event.detail); found != activity.files_by_path.end() && found->second < activity.files.size()) {
                pick.mark = activity.files[found->second].x;
                pick.mark_flag = writes ? 1 : 0;
            }
            pick.hash = call_hash(tool, event.detail);
            pick.pick_class = classify(tool, writes);
            // Zero repeats count as one unit and more than six as six, which limits the pick's
            // height. An Other call with 2 repeats is 2 × 3.8 = 7.6 long.
            pick.units = std::clamp<std::uint32_t>(event.repeats, 1, 6);
            pick.tool = event.tool_key;
            pick.lanes = std::max(T, event.tool_key + 1);
            pick.length = float(pick.units) * class_metrics(pick.pick_class).pitch;
            next_unit += pick.units;
        }
        if (lay)
            picks.push_back(pick);
    }

    // 0.8 is the progress at which paint ends the shuttle's crossing, so the sound falls on its
    // arrival.
    if (context.event_progress >= 0.8f && last_shown != landed_shown) {
        landed_shown = last_shown;
        if (context.current && !context.current->event.is_tokens() && context.event_age <= 1.0f)
            cue(10);
    }
}

bool Loom::step(world::mind::Minds const&, GameContext const& context, float dt)
{
    energy *= std::exp(-0.7f * dt);
    // The decay alone would stay above zero for a long time and keep step returning true. From 1
    // it takes about 6.6 seconds to reach this cut.
    if (energy < 0.01f)
        energy = 0;
    phase = std::fmod(phase + 2.4f * dt, TAU);
    if (energy > 0 || wheel.velocity != 0 || wheel.current != wheel.target)
        return true;
    if (!context.current)
        return false;
    return context.event_age < 1.6f;
}

float Loom::draw()
{
    // A xorshift generator: the state must not be zero, or it would stay zero for good.
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return frac(rng);
}

std::shared_ptr<ui::ParticleBurst const> Loom::lane_burst(FrameLayout const& l, std::uint64_t tools)
{
    // tools has to be at least 1 here; bursts ensures it by calling only when the count has grown.
    unsigned c = 48 + unsigned((tools - 1) % 8);
    std::vector<ui::Particle> out;
    out.reserve(54);
    for (int i = 0; i < 48; ++i) {
        float r[9];
        for (float& v : r)
            v = draw();
        ui::Particle p;
        p.halo = r[4] > 0.7f ? 4 + 3 * draw() : 0;
        float alpha = l.mid + (r[0] - 0.5f) * 80 / l.radius;
        float rho = l.radius + 6 + 10 * r[1];
        p.x = l.cx + rho * std::cos(alpha);
        p.y = l.cy + rho * std::sin(alpha);
        float beta = l.mid + (r[2] - 0.5f) * 1.6f;
        float speed = 80 + 220 * r[3];
        p.vx = speed * std::cos(beta);
        p.vy = speed * std::sin(beta);
        p.delay = 0.12f * r[5];
        p.lifetime = 0.6f + 0.7f * r[6];
        p.trail = 0.08f;
        p.size = 0.8f + 0.6f * r[7];
        p.drag = 2.5f;
        out.push_back(colored(p, theme::color_alpha(c, 0.6f + 0.4f * r[8])));
    }
    for (int i = 0; i < 6; ++i) {
        float r1 = draw(), r2 = draw();
        ui::Particle p;
        p.x = l.cloth_x + (THREAD * float(6 * (tools - 1) + std::uint64_t(i)) + 3.5f) * l.scale;
        p.y = l.beam_y;
        p.vy = 260 + 140 * r1;
        p.delay = 0.05f * float(i);
        p.lifetime = 1 + 0.6f * r2;
        p.trail = 0.3f;
        p.size = 1;
        p.drag = 0.6f;
        p.halo = 3;
        out.push_back(colored(p, theme::color_alpha(c, 0.8f)));
    }
    return ui::ParticleBurst::create(std::move(out));
}

std::shared_ptr<ui::ParticleBurst const> Loom::launch_burst(FrameLayout const& l, GameContext const& context)
{
    Pick const& pick = picks.back();
    unsigned c = pick.pick_class == PickClass::Writing ? 35 : 48 + unsigned(pick.tool % 8);
    float L = l.cloth_x, Rt = l.cloth_x + float(pick.lanes) * LANE * l.scale;
    float yc = l.cloth_y + (pick.start + pick.length / 2) * l.scale, hp = pick.length * l.scale;
    float age = context.event_age;
    // age / progress estimates the event's whole length, and 0.8 of it is the crossing: 0.1 s at
    // progress 0.05 gives 2 s, so T is 1.6.
    float T = age / std::max(context.event_progress, 0.001f) * 0.8f;
    // The direction must follow the same test as in paint, or the sparks would run against the
    // shuttle.
    bool odd = picks.size() % 2 == 1;
    float shade = theme::is_dark() ? 1 : 0.85f;
    std::vector<ui::Particle> out;
    std::uint32_t n = 6 * pick.units + 14;
    for (std::uint32_t i = 0; i < n; ++i) {
        float r[8];
        for (float& v : r)
            v = draw();
        ui::Particle p;
        float e = theme::ease(r[0]) * (Rt - L);
        p.x = odd ? L + e : Rt - e;
        p.y = yc + (r[2] - 0.5f) * hp;
        p.vx = (20 + 70 * r[3]) * (odd ? -1 : 1);
        p.vy = -10 - 40 * r[4];
        // r[0] sets both place and time, so a spark starts about when the shuttle passes it; age
        // is taken off because that part of the crossing is already over.
        p.delay = std::max(r[0] * T - age, 0.0f);
        p.lifetime = 0.4f + 0.6f * r[5];
        p.trail = 0.05f;
        p.size = 0.6f + 0.6f * r[6];
        p.drag = 3;
        p = colored(p, theme::color_alpha(c, 0.55f + 0.45f * r[7]), shade);
        p.halo = r[1] > 0.75f ? 2.5f + 3 * draw() : 0;
        out.push_back(p);
    }
    return ui::ParticleBurst::create(std::move(out));
}

void Loom::bursts(FrameLayout const& l, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, bool was_seeded)
{
    std::uint64_t T = activity.tools.size();
    // On the first paint or after a reset the tools found are not new, so no lane burst is started
    // for them.
    if (was_seeded && seen_tools < T)
        effects.push(EFFECT_KIND, lane_burst(l, T));
    seen_tools = T;
    if (context.event_progress >= 0.04f && last_shown != burst_shown && !picks.empty()) {
        burst_shown = last_shown;
        if (picks.back().kind == Pick::Kind::Tool)
            effects.push(EFFECT_KIND, launch_burst(l, context));
    }
}

}
