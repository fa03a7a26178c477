// The rhythm board: background, token bars, path stars, the lane fan with its
// notes, the dial, the hit arc, the effects and the text layers.

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/game/circle.h"
#include "app/game/rhythm/rhythm.h"
#include "app/kit/theme.h"
#include "gui/window.h"

namespace game::rhythm {

namespace {

// The same colour as `amber` (0xF8BA3F), in the form the window's shadow and outline calls take.
// Users copy it and set their own alpha.
gui::Hsla const AMBER_HSLA { 0.1108108f, 0.9296482f, 0.6098039f, 1 };

// The byte casts drop the higher bits, so 0xA9A49C splits into A9, A4 and 9C. The theme comes in
// as `dark` so that a mesh is built for the same theme it is cached under.
mesh::Color pair(std::uint32_t dark_rgb, std::uint32_t light_rgb, float alpha, bool dark)
{
    std::uint32_t rgb = dark ? dark_rgb : light_rgb;
    return mesh::rgba(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb), alpha);
}
mesh::Color amber(float alpha) { return mesh::rgba(0xF8, 0xBA, 0x3F, alpha); }
// Colours are premultiplied, so scaling all four channels together fades a colour without shifting
// its hue.
mesh::Color scaled(mesh::Color c, float k) { return { c.r * k, c.g * k, c.b * k, c.a * k }; }
// Clamps before multiplying by alpha, so the result keeps the premultiplied rule that no channel
// exceeds alpha.
mesh::Color token(unsigned t, float factor)
{
    auto rgba = theme::hsla_to_rgba(theme::color_alpha(t, factor));
    float a = std::clamp(rgba.a, 0.0f, 1.0f);
    return { std::clamp(rgba.r, 0.0f, 1.0f) * a, std::clamp(rgba.g, 0.0f, 1.0f) * a, std::clamp(rgba.b, 0.0f, 1.0f) * a, a };
}

// A point relative to (0, 0), for meshes that `around` later moves into place. With y growing
// downward, -PI / 2 points up and growing angles run clockwise.
mesh::Point polar(float r, float a) { return { r * std::cos(a), r * std::sin(a) }; }

// Pushes both ends half the width to each side along the normal: (0, 0) to (10, 0) at width 2
// gives corners at y = 1 and y = -1. The length floor avoids dividing by zero, and equal ends give
// a quad with no area.
void line(mesh::MeshBuilder& b, mesh::Point p, mesh::Point q, float width, mesh::Color at_p, mesh::Color at_q)
{
    float dx = q.x - p.x, dy = q.y - p.y;
    float length = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
    float nx = -dy / length * width / 2, ny = dx / length * width / 2;
    b.quad({ mesh::Point { p.x + nx, p.y + ny }, mesh::Point { q.x + nx, q.y + ny }, mesh::Point { q.x - nx, q.y - ny }, mesh::Point { p.x - nx, p.y - ny } },
        { at_p, at_q, at_q, at_p });
}
void line(mesh::MeshBuilder& b, mesh::Point p, mesh::Point q, float width, mesh::Color c) { line(b, p, q, width, c, c); }

// A band of one colour around `radius`.
void ring(mesh::MeshBuilder& b, mesh::Point c, float radius, float half, float start, float end, mesh::Color colour)
{
    mesh::arc_band(b, colour, colour, c.x, c.y, radius - half, radius + half, start, end);
}

void diamond(mesh::MeshBuilder& b, mesh::Point c, float h, mesh::Color colour)
{
    b.quad({ mesh::Point { c.x, c.y - h }, mesh::Point { c.x + h, c.y }, mesh::Point { c.x, c.y + h }, mesh::Point { c.x - h, c.y } }, { colour, colour, colour, colour });
}

// Rounding lets sub-pixel layout changes share a key: 412.3 and 412.4 both give 412. NaN must be
// caught first because clamping would let it through to the integer cast, while infinities end at
// the 32-bit limits.
std::int64_t round_key(float value)
{
    if (std::isnan(value))
        return 0;
    double r = std::round(static_cast<double>(value));
    return static_cast<std::int64_t>(std::clamp(r, static_cast<double>(std::numeric_limits<std::int32_t>::min()), static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

std::int64_t lanes_key(Stage const& s) { return round_key(200 * s.lanes); }

// Corners of half the size turn the square into a circle; the soft edge comes from `blur`.
void glow(gui::Window& window, mesh::Point centre, float size, float alpha, float blur)
{
    gui::Hsla colour = AMBER_HSLA;
    colour.a = alpha;
    window.paint_shadows({ { centre.x - size / 2, centre.y - size / 2 }, { size, size } }, gui::Corners<float>::all(size / 2), { gui::BoxShadow { colour, {}, blur, 0, false } });
}

void paint_mesh(gui::Window& window, std::shared_ptr<gui::MeshData const> const& mesh, gui::Transform const& transform, float opacity = 1)
{
    if (mesh)
        window.paint_mesh(mesh, transform, opacity);
}

// Places a mesh built round (0, 0) at `centre`, turned by `rotation`. Turning the dial therefore
// changes just this transform and not the cached mesh.
gui::Transform around(mesh::Point centre, float rotation)
{
    return gui::Transform::translate({ centre.x, centre.y }).then_after(gui::Transform::rotate(rotation));
}

// Draws 48 bars standing 4 above the header line. Odd bars follow `think_glow`, even ones
// `out_glow`, and heat lifts both.
void paint_token_bars(Stage const& s, gui::Window& window)
{
    float heat = s.frame.heat;
    if (s.think_glow + s.out_glow + 0.2f * heat < 0.01f)
        return;
    // The 0.6 floor wins over the window limit. With a header width of 500, a stage 1000 wide
    // gives a strip of 620, while one 600 wide gives 300 rather than 220.
    float strip = std::max(std::min(s.width - 380, 1.4f * s.header_width), 0.6f * s.header_width);
    float left = s.centre.x - strip / 2, pitch = strip / 48;
    float hmax = std::max(s.header_y - s.top - 14, 0.0f);
    for (std::uint32_t k = 0; k < 48; ++k) {
        bool odd = k % 2 == 1;
        // Runs from about -0.98 at the first bar to 0.98 at the last; squared below, it lowers the
        // outer bars to about a third of the middle height.
        float u = 2 * (static_cast<float>(k) + 0.5f) / 48 - 1;
        float level = std::min((odd ? s.think_glow : s.out_glow) + 0.2f * heat, 1.0f);
        // The unsigned product wraps, giving each bar a fixed scattered speed between 1 and 2.3.
        // Being derived from k, it stays the same from frame to frame, so the wave does not jump.
        std::uint32_t hash = k * 2654435769u;
        float speed = 1 + 1.3f * static_cast<float>(hash % 1000) / 1000;
        float wave = std::sin(1.9f * static_cast<float>(k) + speed * s.clock * TAU);
        float h = ((wave * 0.5f + 0.5f) * 0.7f + 0.3f) * (1 - 0.7f * u * u) * hmax * level;
        if (h < 0.5f)
            continue;
        window.paint_quad(gui::fill({ { static_cast<float>(k) * pitch + left + 1, s.header_y - 4 - h }, { pitch - 2, h } }, theme::color_alpha(odd ? 35 : 13, level * 0.3f + 0.12f)));
    }
}

// Marks the star of the file the current call names in `detail`. Nothing is drawn without a call,
// after the fade, or when the path is unknown or its index lies past the end of `files`.
void paint_target_ring(Stage const& s, world::mind::Minds const& minds, gui::Window& window)
{
    auto const* call = s.call();
    float f = s.fade();
    if (!call || !(f > 0))
        return;
    auto found = minds.files_by_path.find(call->detail);
    if (found == minds.files_by_path.end() || found->second >= minds.files.size())
        return;
    auto p = star_position(s, minds.files[found->second]);
    glow(window, p, 8, 0.8f * f, 16);
    // The ring widens as it fades: radius 4 at f = 1, 11 at 0.5, and close to 18 at the end.
    float r = (1 - f) * 14 + 4;
    gui::Hsla border = AMBER_HSLA;
    border.a = f;
    window.paint_quad(gui::outline({ { p.x - r, p.y - r }, { 2 * r, 2 * r } }, border, 1, r));
}

}

// The geometry values the cached meshes share, rounded to whole units. `extra` holds what differs
// per layer: the minds' sequence number for the stars, the lane key for the fan and hit layers,
// the sector count for the dial. A builder that starts to depend on something else needs it
// reflected here, or an old mesh may be reused.
std::array<std::int64_t, 7> cache_key(Stage const& s, std::int64_t extra)
{
    return { round_key(s.centre.x), round_key(s.centre.y), round_key(s.outer_radius), round_key(s.inner_radius), round_key(s.header_y), round_key(s.header_width), extra };
}

// The result is a multiple of 20, so the long and middle marks in `build_dial_face` repeat evenly
// across the seam. Ticks sit about 4 apart: radius 300 gives 24 groups, or 480 ticks. Small dials
// keep at least 180.
std::uint64_t rim_ticks(float outer_radius)
{
    float per = std::clamp(std::round(TAU * outer_radius / 80), 9.0f, static_cast<float>(MAX_RIM_TICKS / 20));
    return 20 * static_cast<std::uint64_t>(per);
}

// One tick per 6 units of the half circle, at least 30: radius 300 gives 157.
std::uint64_t bezel_ticks(float outer_radius)
{
    return static_cast<std::uint64_t>(std::clamp(std::round(PI * outer_radius / 6), 30.0f, static_cast<float>(MAX_BEZEL_TICKS)));
}

// x spreads around the centre by 0.46 of the width per unit. A y of -1 lands 18 below the top and
// a y of 1 lands 42 above the apex; with under 60 of height, the stars share one row.
mesh::Point star_position(Stage const& s, world::mind::FileNode const& node)
{
    return { s.centre.x + node.x * s.width * 0.46f, s.top + 18 + (node.y + 1) / 2 * std::max(s.apex_y - s.top - 60, 0.0f) };
}

void build_path_stars(mesh::MeshBuilder& b, Stage const& s, world::mind::Minds const& minds, bool dark)
{
    for (auto const& node : minds.files) {
        if (node.is_dir)
            continue;
        auto p = star_position(s, node);
        // Files with writes get the larger amber star, the rest a small grey one.
        if (node.writes != 0)
            diamond(b, p, 2.2f, amber(0.55f));
        else
            diamond(b, p, 1.6f, pair(0xA9A49C, 0x766F65, 0.35f, dark));
    }
}

// Lanes run from the near edge to the far edge and fade to 12 percent on the way. Alternate lanes
// use two shades to stay distinguishable.
void build_lane_fan(mesh::MeshBuilder& b, Stage const& s, bool dark)
{
    std::uint64_t n = s.lane_count();
    for (std::uint64_t i = 0; i < n; ++i) {
        float t0 = s.edge_t(static_cast<double>(i)), t1 = s.edge_t(static_cast<double>(i + 1));
        auto near_colour = i % 2 == 1 ? pair(0x262420, 0xF9F6F1, 0.6f, dark) : pair(0x1E1D1A, 0xFFFDFB, 0.8f, dark);
        auto far_colour = scaled(near_colour, 0.12f);
        b.quad({ s.near(t0), s.near(t1), s.far(t1), s.far(t0) }, { near_colour, near_colour, far_colour, far_colour });
    }
    // Inclusive, because n lanes have n + 1 edges.
    for (std::uint64_t m = 0; m <= n; ++m) {
        float t = s.edge_t(static_cast<double>(m));
        line(b, s.near(t), s.far(t), 1, pair(0x403D37, 0xDED6C9, 1, dark), pair(0x403D37, 0xDED6C9, 0.12f, dark));
    }
    mesh::Point mid { s.centre.x, s.header_y };
    auto strong = pair(0x403D37, 0xDED6C9, 0.9f, dark);
    // Two lines meet at the middle because a quad blends only between its ends; one line could not
    // be strong at the centre and clear at both sides.
    line(b, { s.centre.x - 0.6f * s.header_width, s.header_y }, mid, 0.75f, mesh::Color {}, strong);
    line(b, mid, { s.centre.x + 0.6f * s.header_width, s.header_y }, 0.75f, strong, mesh::Color {});
    diamond(b, mid, 3, amber(1));
}

// Draws one note at `v` along its lane, 0 at the near edge and 1 at the far edge, and returns its
// centre for the caller's link lines. The body is sized in lane fractions, so it follows the
// lane's taper and slant.
mesh::Point paint_note(mesh::MeshBuilder& b, Stage const& s, QueueNote const& note, float v, float alpha, float scale, bool dark)
{
    // Shrinks with distance: at scale 1 the note is 12 long at the near edge and 3.6 at the far
    // edge.
    float length = 12 * scale * (1 - 0.7f * v);
    float tl = s.edge_t(static_cast<double>(note.tool)), tr = s.edge_t(static_cast<double>(note.tool) + 1);
    auto pl = s.near(tl), ql = s.far(tl), pr = s.near(tr), qr = s.far(tr);
    auto el = [&](float f) { return lerp(pl, ql, f); };
    auto er = [&](float f) { return lerp(pr, qr, f); };
    auto mid = [&](float f) { return lerp(el(f), er(f), 0.5f); };
    auto m0 = mid(0), m1 = mid(1);
    float lane = std::hypot(m1.x - m0.x, m1.y - m0.y);
    // Turns the length into a fraction of the lane: 12 on a lane 400 long is 0.03. The floor
    // avoids dividing by zero on a collapsed lane.
    float delta = length / std::max(lane, 1.0f);
    // u goes across the lane from its left edge to its right, f along it.
    auto X = [&](float u, float f) { return lerp(el(f), er(f), u); };

    if (note.run > 1) {
        // The tail grows with the run but stops at 8: a run of 3 gives 4.2 note lengths, 8 or more
        // gives 11.2.
        float e = static_cast<float>(std::min<std::uint32_t>(note.run, 8)) * 1.4f * delta;
        auto tail = token(kind_token(note.kind), 0.4f * alpha);
        b.quad({ X(0.42f, v + delta), X(0.58f, v + delta), X(0.56f, v + delta + e), X(0.44f, v + delta + e) }, { tail, tail, mesh::Color {}, mesh::Color {} });
    }
    std::array<mesh::Point, 4> body { X(0.1f, v), X(0.9f, v), X(0.9f, v + delta), X(0.1f, v + delta) };
    auto fill = [&](mesh::Color c) { b.quad(body, { c, c, c, c }); };
    auto rim = pair(0xFFCB70, 0xC48D0E, alpha, dark);
    switch (note.kind) {
    case 0:
        fill(amber(alpha));
        b.stroke_quad(body, rim, 1.0f);
        break;
    case 1:
        fill(pair(0x1E1D1A, 0xFFFDFB, 0.9f * alpha, dark));
        b.stroke_quad(body, pair(0xF8F5F1, 0x1A150F, 0.85f * alpha, dark), 1.3f);
        break;
    case 2: {
        fill(pair(0xF8F5F1, 0x1A150F, alpha, dark));
        // The opposite of the fill in both themes, so the chevron stays visible.
        auto ink = pair(0x0F0E0C, 0xFCFAF6, alpha, dark);
        auto tip = X(0.532f, v + 0.5f * delta);
        line(b, X(0.452f, v + 0.22f * delta), tip, 1.3f, ink);
        line(b, tip, X(0.452f, v + 0.78f * delta), 1.3f, ink);
        break;
    }
    default:
        fill(pair(0x262420, 0xF9F6F1, 0.95f * alpha, dark));
        b.stroke_quad(body, rim, 1.2f);
        b.quad({ X(0.5f, v + 0.15f * delta), X(0.532f, v + 0.5f * delta), X(0.5f, v + 0.85f * delta), X(0.468f, v + 0.5f * delta) }, { rim, rim, rim, rim });
        break;
    }
    return mid(v + delta / 2);
}

// Holds what moves between frames, so `paint` builds it anew on each call instead of caching it.
// Beams go in first, then rungs, queued notes and the hit note, which puts the notes on top.
void build_lanes_layer(mesh::MeshBuilder& b, Stage const& s, bool dark)
{
    auto arc = s.arc_layout();
    // A beam starts at 0.3 and fades to nothing as the note's progress reaches 1.
    for (auto const& note : s.notes)
        arc_quads(arc, b, note.tool, (1 - note.progress) * 0.3f);
    auto const* call = s.call();
    float f = s.fade();
    if (call)
        arc_quads(arc, b, call->tool_key, 0.32f * f);

    std::uint64_t n = s.lane_count();
    unsigned rung_token = s.frame.heat > 0.45f ? 35 : 21;
    for (int j = 0; j < 6; ++j) {
        // Six rungs a sixth apart, which move toward the near edge as `phase` grows. `fmod` keeps
        // the sign of its input, hence the added 1 below: j = 1 at phase 0.5 gives -0.33, which
        // becomes 0.67.
        float d = std::fmod(static_cast<float>(j) / 6 - s.phase, 1.0f);
        if (d < 0)
            d += 1;
        d = std::clamp(d, 0.0f, 1.0f);
        float w = warp(d);
        float strength = (0.5f * s.frame.heat + 0.25f) * std::pow(std::max(1 - w, 0.0f), 1.3f);
        auto colour = token(rung_token, strength);
        for (std::uint64_t i = 0; i < n; ++i) {
            float t0 = s.edge_t(static_cast<double>(i)), t1 = s.edge_t(static_cast<double>(i + 1));
            line(b, lerp(s.near(t0), s.far(t0), w), lerp(s.near(t1), s.far(t1), w), 1, colour);
        }
    }

    float progress = s.frame.event_progress;
    std::optional<mesh::Point> previous_centre;
    float previous_alpha = 0;
    for (std::uint64_t k = 0; k < s.queue_shown && k < s.queue.size(); ++k) {
        // Notes sit 0.16 apart and close in as the event progresses: at progress 0.5 the first two
        // are at 0.08 and 0.24. Distance grows with k, so the first note past 1 ends the loop.
        float d = (static_cast<float>(k) + 1 - progress) * 0.16f;
        if (d > 1)
            break;
        // Notes fade in over the last 0.15 of the distance: at 0.96 alpha is about 0.27, and from
        // 0.85 inward it is full.
        float alpha = std::clamp((1 - d) / 0.15f, 0.0f, 1.0f);
        d = std::max(d, 0.0f);
        auto const& note = s.queue[k];
        auto centre = paint_note(b, s, note, warp(d), alpha, 1, dark);
        if (k > 0) {
            auto const& before = s.queue[k - 1];
            // Subtracts the smaller from the larger, so the gap comes out right whichever note is
            // earlier.
            std::uint64_t gap = before.at > note.at ? before.at - note.at : note.at - before.at;
            // Links neighbours in different lanes whose times are at most 150 apart. The line
            // takes the fainter note's alpha, so it never outshines either end.
            if (before.tool != note.tool && gap <= 150 && previous_centre)
                line(b, *previous_centre, centre, 1, amber(0.55f * std::min(alpha, previous_alpha)));
        }
        previous_centre = centre;
        previous_alpha = alpha;
    }

    // The note just hit swells and fades at the near edge: at age 0.11 it is at scale 1.4 and half
    // alpha.
    if (call && s.frame.event_age < 0.22f) {
        float age = s.frame.event_age;
        QueueNote hit { call->tool_key, 0, call->repeats, note_kind(call->flags != 0, call->tool(), call->group) };
        paint_note(b, s, hit, 0, 1 - age / 0.22f, 1 + 0.8f * age / 0.22f, dark);
    }
}

// Built round (0, 0) at angle zero; `paint` applies the dial's turn. Sector k is centred on k * D,
// so sector 0 straddles angle 0, and the focus sector relies on the same layout.
void build_dial_face(mesh::MeshBuilder& b, Stage const& s, bool dark)
{
    std::uint64_t N = s.sectors;
    float D = TAU / static_cast<float>(N);
    float ri = s.inner_radius, ro = s.outer_radius;
    // A circle smaller than `centre.y - bottom` stays below the bottom edge, so inner rings and
    // spokes stop 6 inside that radius. A centre at y 900 over a bottom at 800 gives 94.
    float g0 = std::max(s.centre.y - s.bottom - 6, 0.0f);
    for (std::uint64_t k = 0; k < N; ++k) {
        float strength = k % 2 == 0 ? 0.6f : 0.28f;
        float mid = static_cast<float>(k) * D;
        mesh::arc_band(b, pair(0x1E1D1A, 0xFFFDFB, strength, dark), pair(0x262420, 0xF9F6F1, 0.6f * strength, dark), 0, 0, ri, ro - 24, mid - D / 2, mid + D / 2);
        float edge = mid - D / 2;
        line(b, polar(ri, edge), polar(ro - 24, edge), 0.75f, pair(0x403D37, 0xDED6C9, 0.9f, dark));
        line(b, polar(ri, edge), polar(ri + 10, edge), 1.6f, pair(0xA9A49C, 0x766F65, 0.7f, dark));
    }
    mesh::arc_band(b, pair(0x262420, 0xF9F6F1, 0.5f, dark), pair(0x262420, 0xF9F6F1, 0.2f, dark), 0, 0, ro - 24, ro, 0, TAU);
    ring(b, {}, ro - 24, 0.375f, 0, TAU, pair(0x403D37, 0xDED6C9, 1, dark));
    std::uint64_t m = rim_ticks(ro);
    for (std::uint64_t i = 0; i < m; ++i) {
        float a = TAU * static_cast<float>(i) / static_cast<float>(m);
        float length = 4, width = 0.6f;
        mesh::Color colour = pair(0xA9A49C, 0x766F65, 0.4f, dark);
        // Tested before the 5 case, because multiples of 20 are multiples of 5 too.
        if (i % 20 == 0) {
            length = 14, width = 1.1f, colour = pair(0xF8F5F1, 0x1A150F, 0.85f, dark);
        } else if (i % 5 == 0) {
            length = 8, width = 0.75f, colour = pair(0xA9A49C, 0x766F65, 0.8f, dark);
        }
        line(b, polar(ro - 2, a), polar(ro - 2 - length, a), width, colour);
    }
    int j = 0;
    // With ri = 200 and g0 = 94 this draws rings at 184, 166, 148, 130 and 112, the first and
    // fourth stronger.
    for (float r = ri - 16; r > g0; r -= 18, ++j)
        ring(b, {}, r, 0.3f, 0, TAU, pair(0x35322E, 0xEDE6DC, j % 3 == 0 ? 0.9f : 0.45f, dark));
    // Six spokes per sector, so from 10 sectors up the strong ones fall on sector centres; fewer
    // sectors still get 60 spokes.
    std::uint64_t q = std::max<std::uint64_t>(6 * N, 60);
    for (std::uint64_t i = 0; i < q; ++i) {
        float a = TAU * static_cast<float>(i) / static_cast<float>(q);
        line(b, polar(g0, a), polar(ri - 4, a), 0.6f, pair(0x35322E, 0xEDE6DC, i % 6 == 0 ? 0.9f : 0.4f, dark));
    }
}

// Drawn centred on angle 0, so one mesh serves whichever sector is staged; `paint` turns it into
// place.
void build_focus_sector(mesh::MeshBuilder& b, Stage const& s, bool dark)
{
    float D = TAU / static_cast<float>(s.sectors);
    float ri = s.inner_radius, ro = s.outer_radius;
    mesh::arc_band(b, pair(0x2D200A, 0xFFF2DC, 0.95f, dark), amber(0.16f), 0, 0, ri, ro - 24, -D / 2, D / 2);
    for (float a : { -D / 2, D / 2 })
        line(b, polar(ri, a), polar(ro - 24, a), 1.2f, amber(0.9f));
    ring(b, {}, ri, 0.375f, -D / 2, D / 2, amber(0.9f));
    mesh::arc_band(b, amber(0.95f), amber(0.95f), 0, 0, ro - 26, ro - 24, -D / 2, D / 2);
}

// The fixed upper half, from -PI to 0, that the dial turns beneath.
void build_bezel(mesh::MeshBuilder& b, Stage const& s, bool dark)
{
    float ri = s.inner_radius, ro = s.outer_radius;
    ring(b, {}, ro, 1, -PI, 0, pair(0xF8F5F1, 0x1A150F, 0.9f, dark));
    ring(b, {}, ri, 0.375f, -PI, 0, pair(0x403D37, 0xDED6C9, 1, dark));
    ring(b, {}, ri + 3, 0.375f, -PI, 0, pair(0x35322E, 0xEDE6DC, 1, dark));
    std::uint64_t m = bezel_ticks(ro);
    for (std::uint64_t k = 0; k < m; ++k) {
        float a = static_cast<float>(k) * PI / static_cast<float>(m) - PI;
        bool major = k % 10 == 0;
        line(b, polar(ro + 3, a), polar(major ? ro + 12 : ro + 8, a), 0.75f, pair(0x403D37, 0xDED6C9, major ? 1 : 0.6f, dark));
    }
    line(b, { 0, -(ri - 10) }, { 0, -ro }, 1.2f, amber(0.95f));
    auto tip = pair(0xFFCB70, 0xC48D0E, 1, dark);
    // Dividing a length by the radius gives an angle, which keeps the pointer's base about 12 wide
    // on dials of different size.
    float half = 6 / std::max(ro, 1.0f);
    auto apex = mesh::Point { 0, -(ro + 16) };
    // The repeated apex leaves the second triangle without area, so the quad shows as a plain
    // triangle.
    b.quad({ apex, polar(ro + 3, -PI / 2 + half), polar(ro + 3, -PI / 2 - half), apex }, { tip, tip, tip, tip });
    float window = 16 / std::max(ro, 1.0f);
    for (float a : { -PI / 2 - window, -PI / 2 + window })
        line(b, polar(ro - 24, a), polar(ro + 10, a), 0.75f, amber(0.8f));
}

namespace {

// Both ends reach 8 units past the fan along the arc, which is 0.02 radians at radius 400.
float extended_start(Stage const& s) { return s.start_angle() - 8 / std::max(s.fan_radius, 1.0f); }
float extended_end(Stage const& s) { return s.start_angle() + s.fan_span + 8 / std::max(s.fan_radius, 1.0f); }

}

void build_hit_arc(mesh::MeshBuilder& b, Stage const& s, bool dark)
{
    float r = s.fan_radius;
    // The angle at which the circle meets the bottom edge, so the thin ring is cut there. With the
    // centre 100 below the bottom and radius 500 it is about -0.2, trimming 0.2 radians at each
    // side. The clamp keeps `asin` from returning NaN when the circle does not reach that edge.
    float h = std::asin(std::clamp((s.bottom - s.centre.y) / std::max(r, 1.0f), -1.0f, 1.0f));
    ring(b, s.centre, r, 0.375f, -PI - h, h, pair(0x35322E, 0xEDE6DC, 1, dark));
    float a0 = extended_start(s), a1 = extended_end(s);
    mesh::arc_band(b, mesh::Color {}, amber(0.16f), s.centre.x, s.centre.y, r - 12, r, a0, a1);
    ring(b, s.centre, r, 1, a0, a1, pair(0xF8F5F1, 0x1A150F, 0.9f, dark));
    std::uint64_t n = s.lane_count();
    for (std::uint64_t j = 0; j <= n; ++j) {
        float a = s.angle(s.edge_t(static_cast<double>(j)));
        line(b, { s.centre.x + (r - 5) * std::cos(a), s.centre.y + (r - 5) * std::sin(a) }, { s.centre.x + (r + 5) * std::cos(a), s.centre.y + (r + 5) * std::sin(a) }, 1,
            pair(0xF8F5F1, 0x1A150F, 0.7f, dark));
    }
}

// Built at full strength; `paint` fades it through the opacity argument, so the cached mesh can
// stay as it is. The glow spreads 18 inward and 9 outward from the arc.
void build_hit_flash(mesh::MeshBuilder& b, Stage const& s, bool dark)
{
    float r = s.fan_radius;
    float a0 = extended_start(s), a1 = extended_end(s);
    mesh::arc_band(b, mesh::Color {}, amber(0.6f), s.centre.x, s.centre.y, r - 18, r, a0, a1);
    mesh::arc_band(b, amber(0.45f), mesh::Color {}, s.centre.x, s.centre.y, r, r + 9, a0, a1);
    ring(b, s.centre, r, 1.5f, a0, a1, pair(0xFFCB70, 0xC48D0E, 1, dark));
}

// Paints back to front, so the order of calls is the stacking order: background and stars, lanes,
// dial, hit arc, effects, then text.
void paint(gui::Bounds const& bounds, world::mind::Minds const& minds, Stage const& s, MeshCaches& caches, fx::Effects const& effects, bool dark,
    gui::Window& window, gui::App& app)
{
    auto identity = gui::Transform::identity();
    window.paint_quad(gui::fill(bounds, theme::pair(0x0F0E0C, 0xFCFAF6)));
    paint_token_bars(s, window);
    paint_mesh(window, cached(caches[PATH_STARS], cache_key(s, static_cast<std::int64_t>(minds.seq)), dark, [&](auto& b) { build_path_stars(b, s, minds, dark); }),
        identity);
    paint_target_ring(s, minds, window);
    auto lanes = lanes_key(s);
    paint_mesh(window, cached(caches[LANE_FAN], cache_key(s, lanes), dark, [&](auto& b) { build_lane_fan(b, s, dark); }), identity);
    {
        mesh::MeshBuilder layer;
        build_lanes_layer(layer, s, dark);
        // `finish` consumes the builder, hence the move, and returns nothing when no quad was
        // added.
        if (auto finished = std::move(layer).finish())
            paint_mesh(window, *finished, identity);
    }
    glow(window, { s.centre.x, s.centre.y - (s.outer_radius + 8) }, 60, 0.05f + 0.28f * s.frame.heat, 90);
    auto sectors = static_cast<std::int64_t>(s.sectors);
    paint_mesh(window, cached(caches[DIAL_FACE], cache_key(s, sectors), dark, [&](auto& b) { build_dial_face(b, s, dark); }), around(s.centre, s.dial_angle));
    if (s.frame.staged_tool_key) {
        float D = TAU / static_cast<float>(s.sectors);
        // The same angle as the staged sector's centre in the dial face, plus the dial's turn, so
        // the highlight stays on its sector while the dial moves.
        paint_mesh(window, cached(caches[FOCUS_SECTOR], cache_key(s, sectors), dark, [&](auto& b) { build_focus_sector(b, s, dark); }),
            around(s.centre, static_cast<float>(*s.frame.staged_tool_key) * D + s.dial_angle));
    }
    // Rotation 0 keeps the pointer and its marks still.
    paint_mesh(window, cached(caches[BEZEL], cache_key(s, 0), dark, [&](auto& b) { build_bezel(b, s, dark); }), around(s.centre, 0));
    paint_mesh(window, cached(caches[HIT_ARC], cache_key(s, lanes), dark, [&](auto& b) { build_hit_arc(b, s, dark); }), identity);
    float f = s.fade();
    if (f > 0)
        paint_mesh(window, cached(caches[HIT_FLASH], cache_key(s, lanes), dark, [&](auto& b) { build_hit_flash(b, s, dark); }), identity, f);
    if (auto const* call = s.call()) {
        // Puts the glow where the called tool's lane centre meets the hit arc; its alpha falls
        // with `f`.
        float c = s.angle(s.centre_t(call->tool_key));
        mesh::Point p { s.centre.x + s.fan_radius * std::cos(c), s.centre.y + s.fan_radius * std::sin(c) };
        window.paint_shadows({ { p.x - 10, p.y - 10 }, { 20, 20 } }, gui::Corners<float>::all(10), { gui::BoxShadow { { AMBER_HSLA.h, AMBER_HSLA.s, AMBER_HSLA.l, 0.6f * f }, {}, 36, 0, false } });
    }
    for (auto const& effect : effects.list()) {
        if (effect.kind == EFFECT_KIND && effect.burst)
            ui::paint_particles(window, *effect.burst, identity, fx::Effects::elapsed(effect), 1, !dark);
    }
    paint_sector_labels(s, minds.tools, window, app);
    paint_lane_labels(s, minds.tools, window, app);
    paint_queue_badges(s, window, app);
    paint_lane_unlocks(s, minds.tools, window, app);
    paint_judgement(s, window, app);
    paint_hud(s, window, app);
    paint_card(s, window, app);
}

}
