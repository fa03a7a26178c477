/*
 * Paints one frame of the westworld scene and supplies the colours, strokes, cache keys and glow
 * sums its other painters use. paint_scene fills the floor and lays the grid, then clips to the
 * area above the layout's bottom and hands over to paint_dial_and_field, which works from back to
 * front: glow, field, turning face, wedge, fixed bezel, marks, texts, drops, bursts, card. Meshes
 * are requested from args.cache by a key of rounded sizes, the dark flag and a builder. Dial
 * meshes are built around the origin and placed by a transform, so the angle is not part of their
 * key.
 */
#include "app/game/westworld/scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/kit/fonts.h"
#include "app/game/text.h"
#include "app/kit/theme.h"
#include "gui/window.h"

namespace game::westworld {

// Both colours are 0xRRGGBB. The narrowing casts keep the low eight bits after each shift:
// 0x403D37 >> 8 is 0x403D, which becomes 0x3D.
mesh::Color pair_rgba(std::uint32_t dark, std::uint32_t light, float alpha, bool dark_look)
{
    std::uint32_t rgb = dark_look ? dark : light;
    return mesh::rgba(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb), alpha);
}

mesh::Color amber_rgba(float alpha) { return mesh::rgba(0xF8, 0xBA, 0x3F, alpha); }

// The same amber as amber_rgba, written as hue, saturation and lightness for the window's own
// drawing calls. The two have to change together.
gui::Hsla amber_hsla(float alpha) { return { 0.1108f, 0.9296f, 0.6098f, alpha }; }

void shadow_disc(gui::Window& window, gui::Point centre, float size, gui::Hsla color, float blur)
{
    gui::BoxShadow shadow { color, {}, blur, 0, false };
    window.paint_shadows({ { centre.x - size / 2, centre.y - size / 2 }, { size, size } }, gui::Corners<float>::all(size / 2), { shadow });
}

// Shifts both ends by half the width along the line's normal: from (0, 0) to (10, 0) with width 2
// the corners lie at y = 1 and y = -1.
void stroke(mesh::MeshBuilder& builder, mesh::Point a, mesh::Point b, float width, mesh::Color color)
{
    float dx = b.x - a.x, dy = b.y - a.y;
    // The floor on the length avoids dividing by zero when both ends coincide; the quad then has
    // no area instead of NaN corners.
    float length = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
    float nx = -dy / length * width / 2, ny = dx / length * width / 2;
    builder.quad({ mesh::Point { a.x + nx, a.y + ny }, mesh::Point { b.x + nx, b.y + ny }, mesh::Point { b.x - nx, b.y - ny }, mesh::Point { a.x - nx, a.y - ny } },
        { color, color, color, color });
}

std::int64_t round_key(float value)
{
    if (std::isnan(value))
        return 0;
    double r = std::round(static_cast<double>(value));
    // Clamped before the cast, since converting an out-of-range value to an integer is undefined;
    // infinities end up at the limits. It is done in double because a float cannot hold the
    // largest 32-bit integer exactly.
    return static_cast<std::int64_t>(std::clamp(r, static_cast<double>(std::numeric_limits<std::int32_t>::min()), static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// Moves that round to the same pixel share a key: 100.2 and 100.4 both give 100. The extra value
// carries what else the mesh depends on, minds.seq for the field and the slot count for the dial.
std::array<std::int64_t, 7> layout_key(Layout const& l, std::uint64_t extra)
{
    return { round_key(l.centre_x), round_key(l.centre_y), round_key(l.outer_radius), round_key(l.band_radius), round_key(l.top), round_key(l.bottom),
        static_cast<std::int64_t>(extra) };
}

void build_grid(mesh::MeshBuilder& builder, float w, float h, bool dark)
{
    // Written as a negated "greater than" so that a NaN size is turned away too. Below this size
    // not even the first cross at (24, 24) would fit.
    if (!(w > 24 && h > 24))
        return;
    auto colour = pair_rgba(0x35322E, 0xEDE6DC, 0.9f, dark);
    for (float x = 24; x < w; x += 48) {
        for (float y = 24; y < h; y += 48) {
            stroke(builder, { x - 3, y }, { x + 3, y }, 0.75f, colour);
            stroke(builder, { x, y - 3 }, { x, y + 3 }, 0.75f, colour);
        }
    }
}

// A pulse of 2400 ms that scales the heat's share between 0.7 and 1. Full heat swings from 0.27 at
// 1800 ms to 0.36 at 600 ms; no heat stays at 0.06. The remainder is taken on the integer, as a
// float would lose the milliseconds of a large clock value.
float glow_alpha(float heat, std::uint64_t now_ms)
{
    float p = std::sin(2 * std::numbers::pi_v<float> * static_cast<float>(now_ms % 2400) / 2400.0f);
    return heat * 0.3f * ((p * 0.5f + 0.5f) * 0.3f + 0.7f) + 0.06f;
}

// The step must not be zero. With a step of 0.03, 0.35 is 11.67 steps, rounded to 12, and gives
// 0.36.
float stepped_alpha(float alpha, float step) { return std::round(alpha / step) * step; }

gui::Bounds head_glow_mask(gui::Point centre)
{
    // As far as the glow shows at its brightest: full heat at the pulse's top.
    float brightest = stepped_alpha(glow_alpha(1, 600), HEAD_GLOW_STEP);
    // Sized for the brightest alpha instead of the current one, so the mask does not change as the
    // glow pulses. This counts on heat being at most 1. The disc's box is square, so the x margin
    // serves both axes.
    float half = HEAD_GLOW_SIZE / 2 + gui::shadow_margin({ HEAD_GLOW_SIZE, HEAD_GLOW_SIZE }, HEAD_GLOW_BLUR / 2, brightest).x;
    return { { centre.x - half, centre.y - half }, { 2 * half, 2 * half } };
}

// Returns the width of the laid-out line, or 0 when there is nothing to draw or the layout fails.
float paint_text(gui::Window& window, gui::App&, std::string_view text, gui::Font const& font, gui::Hsla color, float x, float y, float size)
{
    if (text.empty())
        return 0;
    std::string clean = sanitize_label(text);
    gui::TextRun run;
    // The run must cover the cleaned string that is laid out, whose length may differ from that of
    // the text passed in.
    run.len = clean.size();
    run.font = font;
    run.color = color;
    auto line = window.text_system().layout_line(clean, size, { &run, 1 });
    if (!line)
        return 0;
    window.paint_line(*line, { x, y }, 1.2f * size, { &run, 1 });
    return line->width;
}

namespace {

void paint_cached(gui::Window& window, std::shared_ptr<gui::MeshData const> const& mesh, gui::Transform transform)
{
    if (mesh)
        window.paint_mesh(mesh, transform, 1);
}

// Everything of the scene above the floor's grid.
void paint_dial_and_field(PaintArgs const& args, gui::Window& window);

}

void paint_scene(PaintArgs const& args, gui::Window& window)
{
    bool dark = theme::is_dark();
    auto const& l = args.layout;
    float w = args.bounds.size.width, h = args.bounds.size.height;

    window.paint_quad(gui::fill(args.bounds, theme::pair(0x0F0E0C, 0xFCFAF6)));
    // The grid is built from its own zero point and moved into place, so its key needs only the
    // size: shifting the floor reuses the mesh.
    auto const& grid = args.cache.grid.get({ round_key(w), round_key(h) }, dark, [&](mesh::MeshBuilder& b) { build_grid(b, w, h, dark); }, gui::MeshEdges::SoftRects);
    paint_cached(window, grid, gui::Transform::translate({ args.origin_x, args.origin_y }));

    // The HUD over the floor's bottom is see-through: the dial ends where it starts.
    gui::Bounds usable { args.bounds.origin, { w, std::clamp(l.bottom - args.bounds.origin.y, 0.0f, h) } };
    // The clamp keeps the clip inside the floor: with the floor's top at 100, a height of 900 and
    // l.bottom at 800 it is 700 high, and a bottom above the floor gives an empty clip.
    window.with_content_mask(gui::ContentMask { usable }, [&] { paint_dial_and_field(args, window); });
}

namespace {

void paint_dial_and_field(PaintArgs const& args, gui::Window& window)
{
    bool dark = theme::is_dark();
    auto const& l = args.layout;
    auto const& scene = args.scene;
    size_t N = slot_count(args.minds);
    float s = 2 * std::numbers::pi_v<float> / static_cast<float>(N);
    float R = l.outer_radius;
    // 70 beyond the rim at -0.2 radians, with cosine and sine written out: for R = 430 the offset
    // is about (490, -99). The literals do not follow HEAD_ANGLE, so a moved head needs new ones
    // here.
    gui::Point glow { l.centre_x + (R + 70) * 0.9800666f, l.centre_y - (R + 70) * 0.19866933f };
    window.with_content_mask(gui::ContentMask { head_glow_mask(glow) }, [&] {
        shadow_disc(window, glow, HEAD_GLOW_SIZE, amber_hsla(stepped_alpha(glow_alpha(scene.heat, args.now), HEAD_GLOW_STEP)), HEAD_GLOW_BLUR);
    });

    auto const& field = args.cache.field.get(layout_key(l, args.minds.seq), dark, [&](mesh::MeshBuilder& b) { build_field(b, args.minds, l, dark); }, gui::MeshEdges::SoftRects);
    paint_cached(window, field, gui::Transform::identity());
    paint_field_overlay(args, window);

    // The turn has to act before the move to the centre. The other way round, the meshes would
    // swing about the window's origin instead of the dial's own centre.
    auto at_centre = [&](float rotation) { return gui::Transform::translate({ l.centre_x, l.centre_y }).then_after(gui::Transform::rotate(rotation)); };
    // The slot count is in the key because it sets the width of the bands and the wedge and the
    // place of the marks.
    auto key = layout_key(l, N);
    auto turned = at_centre(scene.angle);
    args.cache.face_slots.resize(N);
    for (size_t k = 0; k < N; ++k)
        paint_cached(window, args.cache.face_slots[k].get(key, dark, [&](mesh::MeshBuilder& b) { build_face_slot(b, l, N, k, dark); }), turned);
    // Round at any turn, so drawn unturned: a turn leaves them as they were.
    paint_cached(window, args.cache.face_rings.get(key, dark, [&](mesh::MeshBuilder& b) { build_face_rings(b, l, dark); }), at_centre(0));
    // 1440 marks in runs of 30 make 48 meshes of 7.5° each. The run length must divide the scale
    // evenly, or the marks left over at the end would not be drawn.
    args.cache.face_ticks.resize(FACE_TICKS / FACE_TICK_RUN);
    for (size_t r = 0; r < args.cache.face_ticks.size(); ++r) {
        int first = static_cast<int>(r) * FACE_TICK_RUN;
        paint_cached(window, args.cache.face_ticks[r].get(key, dark, [&](mesh::MeshBuilder& b) { build_face_ticks(b, l, first, first + FACE_TICK_RUN, dark); }, gui::MeshEdges::SoftRects),
            turned);
    }
    auto const& wedge = args.cache.wedge.get(key, dark, [&](mesh::MeshBuilder& b) { build_wedge(b, l, N, dark); });
    // The wedge is built around angle 0, so it is turned by the focused slot's centre plus the
    // face's angle: slot 3 of 12 adds 90°.
    if (scene.has_focus)
        paint_cached(window, wedge, at_centre(static_cast<float>(scene.focus_tool) * s + scene.angle));
    paint_cached(window, args.cache.bezel_rims.get(key, dark, [&](mesh::MeshBuilder& b) { build_bezel_rims(b, l, dark); }), at_centre(0));
    paint_cached(window, args.cache.bezel_ticks.get(key, dark, [&](mesh::MeshBuilder& b) { build_bezel_ticks(b, l, dark); }, gui::MeshEdges::SoftRects), at_centre(0));
    paint_cached(window, args.cache.bezel_head.get(key, dark, [&](mesh::MeshBuilder& b) { build_bezel_head(b, l, dark); }), at_centre(0));
    // Marks turn with the face but reach from R - 4 to R + 12, across the rim and into the bezel's
    // ticks, so they are drawn after the bezel.
    args.cache.marks.resize(N);
    for (size_t k = 0; k < N; ++k)
        paint_cached(window, args.cache.marks[k].get(key, dark, [&](mesh::MeshBuilder& b) { build_mark(b, l, N, k, dark); }), turned);
    paint_numerals(args, window);
    paint_slots(args, window);

    for (auto const& drop : scene.drops) {
        // The level drives both strength and spread: from alpha 0.2 and blur 14 at level 0 to 0.8
        // and 36 at level 1.
        shadow_disc(window, { drop.x, drop.y }, 10, theme::color_alpha(drop.kind == 0 ? 4 : 35, drop.level * 0.6f + 0.2f), drop.level * 22 + 14);
        auto fill = drop.kind == 0 ? theme::pair(0xF8F5F1, 0x1A150F) : theme::pair(0xFFCB70, 0xC48D0E);
        window.paint_quad(gui::fill({ { drop.x - 1.5f, drop.y - 1.5f }, { 3, 3 } }, fill));
    }

    // A burst is a slot's tick of spray: drawn by block rather than by burst, a frame redraws
    // less round the streaks and makes fewer meshes.
    std::vector<ui::BurstAt> bursts;
    // The list holds plain pointers to bursts owned by args.effects, so the effects must not
    // change until the meshes have been made.
    for (auto const& effect : args.effects.list())
        if (effect.kind == 0 && effect.burst)
            bursts.push_back({ effect.burst.get(), fx::Effects::elapsed(effect) });
    for (auto& spray : ui::particle_meshes(bursts, gui::Transform::identity(), 1))
        window.paint_mesh(std::move(spray), gui::Transform::identity(), 1.0f);

    // Last, so that the card lies over everything else in the scene.
    if (scene.current)
        paint_player_card(args, window);
}

}

}
