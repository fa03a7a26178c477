// The loom's wheel: slot bands turned by the wheel angle, the gold focus
// window, the fixed frame with its pointer, and the slot labels.

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/game/circle.h"
#include "app/kit/fonts.h"
#include "app/game/loom/loom.h"
#include "app/game/loom/shapes.h"
#include "app/kit/theme.h"
#include "texts/i18n.h"

namespace game::loom {

namespace {

using shapes::appearance;
using shapes::line;
using shapes::pair;
using shapes::token;

// Paints the loom's wheel from three cached meshes and puts a name and a number on its slots.
// paint_frame is the way in: it forms a key from the layout, lets cached rebuild a mesh when the
// key, the slot count or the appearance differs, and then places the mesh with a transform. The
// mesh builders work around the origin with slot 0 centred on angle 0, so turning the wheel
// changes the transform and not the mesh. Labels are worked out anew in each paint from the same
// angle, which keeps them on their slots.
constexpr i18n::Message OPEN { "OPEN", "空闲", "空き" };

mesh::Color amber_mesh(float a) { return mesh::rgba(0xF8, 0xBA, 0x3F, a); }

void radial(mesh::MeshBuilder& b, float t, float r1, float r2, float w, mesh::Color c)
{
    line(b, { r1 * std::cos(t), r1 * std::sin(t) }, { r2 * std::cos(t), r2 * std::sin(t) }, w, c);
}
void ring(mesh::MeshBuilder& b, float r, float w, float t0, float t1, mesh::Color c)
{
    mesh::arc_band(b, c, c, 0, 0, r - w / 2, r + w / 2, t0, t1);
}

// NaN becomes 0, and the clamp is done in double because a float cannot hold 2147483647 exactly
// and casting an out-of-range value to an integer is undefined.
std::int32_t rounded(float v)
{
    if (std::isnan(v))
        return 0;
    double r = std::round(double(v));
    return std::int32_t(std::clamp(r, -2147483648.0, 2147483647.0));
}

std::shared_ptr<gui::MeshData const> finished(mesh::MeshBuilder&& b)
{
    auto m = std::move(b).finish();
    return m ? *m : nullptr;
}

template<typename Build>
std::shared_ptr<gui::MeshData const> const& cached(FrameCache& cache, std::array<std::uint64_t, 2> key, std::uint64_t count, Build&& build)
{
    std::uint8_t now = appearance();
    if (cache.appearance == 2 || cache.key != key || cache.count != count || cache.appearance != now) {
        cache.mesh = build();
        cache.key = key;
        cache.count = count;
        // A failed build stores 2 as the appearance, so the next paint tries again instead of
        // keeping a null mesh.
        cache.appearance = cache.mesh ? now : 2;
        ++cache.builds;
    }
    return cache.mesh;
}

}

// Radii count in whole pixels and the angle in thousandths of a radian, so smaller layout changes
// reuse the mesh: 400.2 and 400.4 both give 400, and a mid of 0.5234 gives 523.
std::array<std::uint64_t, 2> frame_key(float outer, float inner, float near, float mid)
{
    auto word = [](std::int32_t low, std::int32_t high) { return std::uint64_t(std::uint32_t(low)) | std::uint64_t(std::uint32_t(high)) << 32; };
    return { word(rounded(outer), rounded(inner)), word(rounded(near), rounded(mid * 1000)) };
}

std::string slot_number(std::uint64_t slot, std::uint64_t slots) { return fmt::format("S{:02}/{:02}", slot + 1, slots); }

std::shared_ptr<gui::MeshData const> wheel_mesh(float A, float B, float C, std::uint64_t n)
{
    mesh::MeshBuilder b;
    float s = TAU / float(std::max<std::uint64_t>(n, 1)), half = s / 2;
    for (std::uint64_t i = 0; i < n; ++i) {
        float th = float(i) * s, a = i % 2 == 0 ? 0.6f : 0.28f;
        mesh::arc_band(b, pair(0x1E1D1A, 0xFFFDFB, a), pair(0x262420, 0xF9F6F1, 0.6f * a), 0, 0, A + 6, B - 20, th - half, th + half);
        // Colours repeat after eight slots, as the lane markers in paint_labels do, so slot index
        // 9 and lane index 9 share token 49.
        unsigned series = 48 + unsigned(i % 8);
        // 3 / A is the angle of a 3-pixel arc at radius A, which leaves a gap at both ends of the
        // coloured strip.
        mesh::arc_band(b, token(series, 0.9f), token(series, 0.6f), 0, 0, A, A + 5, th - half + 3 / A, th + half - 3 / A);
        radial(b, th - half, A, B - 20, 0.75f, pair(0x403D37, 0xDED6C9, 0.9f));
        radial(b, th - half, B - 30, B - 20, 1.6f, pair(0xA9A49C, 0x766F65, 0.7f));
    }
    mesh::arc_band(b, pair(0x262420, 0xF9F6F1, 0.5f), pair(0x262420, 0xF9F6F1, 0.2f), 0, 0, B - 20, B, 0, TAU);
    ring(b, B - 20, 0.75f, 0, TAU, pair(0x403D37, 0xDED6C9, 1));
    // About one mark per 4 pixels of rim, rounded to a multiple of 20 so that the pattern of long
    // and middle marks closes at the seam. A radius of 400 gives 628.3, so 620 marks.
    double marks = 20 * std::round(double(TAU) * double(B) * 0.25 / 20);
    auto M = std::uint64_t(std::clamp(std::isnan(marks) ? 0.0 : marks, 0.0, 1e7));
    for (std::uint64_t k = 0; k < M; ++k) {
        float t = float(k) * TAU / float(M);
        if (k % 20 == 0)
            radial(b, t, B - 14, B - 2, 1.1f, pair(0xF8F5F1, 0x1A150F, 0.85f));
        else if (k % 5 == 0)
            radial(b, t, B - 9, B - 2, 0.75f, pair(0xA9A49C, 0x766F65, 0.8f));
        else
            radial(b, t, B - 5.5f, B - 2, 0.6f, pair(0xA9A49C, 0x766F65, 0.4f));
    }
    int index = 0;
    for (float r = A - 14; r > C - 6; r -= 18, ++index)
        ring(b, r, 0.6f, 0, TAU, pair(0x35322E, 0xEDE6DC, index % 3 == 0 ? 0.9f : 0.45f));
    // With 12 or more slots there are six spokes to a slot, so the stronger ones, at k = 6i, fall
    // on the slot centres.
    std::uint64_t L = std::max<std::uint64_t>(6 * n, 72);
    for (std::uint64_t k = 0; k < L; ++k)
        radial(b, float(k) * TAU / float(L), C - 6, A - 4, 0.6f, pair(0x35322E, 0xEDE6DC, k % 6 == 0 ? 0.9f : 0.4f));
    return finished(std::move(b));
}

// Built for a slot centred on angle 0; paint_frame turns it to the focused slot. Its band shares
// its radii with the slot bands in wheel_mesh, so both have to change together.
std::shared_ptr<gui::MeshData const> focus_mesh(float A, float B, std::uint64_t n)
{
    mesh::MeshBuilder b;
    float half = TAU / float(std::max<std::uint64_t>(n, 1)) / 2;
    mesh::arc_band(b, pair(0x2D200A, 0xFFF2DC, 0.95f), amber_mesh(0.16f), 0, 0, A + 6, B - 20, -half, half);
    radial(b, -half, A, B - 20, 1.2f, amber_mesh(0.9f));
    radial(b, half, A, B - 20, 1.2f, amber_mesh(0.9f));
    mesh::arc_band(b, amber_mesh(0.95f), amber_mesh(0.95f), 0, 0, B - 22, B - 20, -half, half);
    return finished(std::move(b));
}

std::shared_ptr<gui::MeshData const> fixed_frame_mesh(float A, float B, float D)
{
    mesh::MeshBuilder b;
    constexpr float START = -0.3f, SPAN = 2.1707964f;
    auto rule = pair(0x403D37, 0xDED6C9, 1);
    ring(b, B, 2, START, START + SPAN, pair(0xF8F5F1, 0x1A150F, 0.9f));
    ring(b, A, 0.75f, START, START + SPAN, rule);
    ring(b, B + 18, 0.75f, START, START + SPAN, rule);
    // Ticks sit about 6 pixels apart along the rim but number at least 30: a radius of 400 gives
    // 868.3 / 6, so 145.
    auto K = std::uint64_t(std::max(std::round(SPAN * B / 6), 30.0f));
    for (std::uint64_t k = 0; k < K; ++k) {
        float t = START + float(k) * SPAN / float(K);
        bool major = k % 10 == 0;
        radial(b, t, B + 4, major ? B + 14 : B + 9, 0.75f, pair(0x403D37, 0xDED6C9, major ? 1 : 0.6f));
    }
    radial(b, D, A, B + 26, 1.2f, amber_mesh(0.95f));
    mesh::Point tip { (B + 4) * std::cos(D), (B + 4) * std::sin(D) };
    mesh::Point left { (B + 20) * std::cos(D - 7 / B), (B + 20) * std::sin(D - 7 / B) };
    mesh::Point right { (B + 20) * std::cos(D + 7 / B), (B + 20) * std::sin(D + 7 / B) };
    auto gold = token(37, 1);
    // The tip is given twice, which makes the quad a triangle pointing inward at the rim.
    b.quad({ tip, left, right, tip }, { gold, gold, gold, gold });
    auto bracket = amber_mesh(0.8f);
    radial(b, D - 18 / B, B + 22, B + 32, 0.75f, bracket);
    ring(b, B + 32, 0.75f, D - 18 / B, D - 10 / B, bracket);
    radial(b, D + 18 / B, B + 22, B + 32, 0.75f, bracket);
    ring(b, B + 32, 0.75f, D + 10 / B, D + 18 / B, bracket);
    return finished(std::move(b));
}

void paint_frame(FrameInput const& in, gui::Window& window)
{
    auto const& l = in.layout;
    float A = l.inner, B = l.radius, C = l.near, D = l.mid;
    std::uint64_t n = in.slots;
    float s = TAU / float(std::max<std::uint64_t>(n, 1));
    auto key = frame_key(B, A, C, D);
    auto const& wheel = cached(in.caches.wheel, key, n, [&] { return wheel_mesh(A, B, C, n); });
    auto const& focus = cached(in.caches.focus, key, n, [&] { return focus_mesh(A, B, n); });
    // The count is fixed at 0 since this mesh does not depend on the slots; a new tool leaves it
    // alone.
    auto const& frame = cached(in.caches.frame, key, 0, [&] { return fixed_frame_mesh(A, B, D); });
    auto at = [&](float angle) { return gui::Transform::translate({ l.cx, l.cy }).then_after(gui::Transform::rotate(angle)); };
    if (wheel)
        window.paint_mesh(wheel, at(in.angle), 1);
    if (in.has_focus && focus)
        window.paint_mesh(focus, at(in.angle + float(in.focus) * s), 1);
    if (frame)
        window.paint_mesh(frame, at(0), 1);
    if (n == 0)
        return;

    float f = 0.75f * theme::ui_font_size();
    // Names sit at 42% and numbers at 84% of the slot band's width: radii 300 and 400 give a width
    // of 74, so 337.1 and 368.2.
    float W = (B - 20) - (A + 6), r1 = A + 6 + 0.42f * W, r2 = A + 6 + 0.84f * W;
    float top = l.bounds.top();
    for (std::uint64_t i = 0; i < n; ++i) {
        float t = float(i) * s + in.angle;
        float px = l.cx + r1 * std::cos(t), py = l.cy + r1 * std::sin(t);
        if (px < l.left + 24 || py < top + 10 || px > l.right - 24)
            continue;
        bool focused = in.has_focus && in.focus == i;
        // Slots beyond the tool list are shown as open. Loom::paint asks for at least 12 slots, so
        // five tools leave seven open.
        if (i >= in.activity.tools.size())
            paint_text(window, in.app, i18n::pick(OPEN), theme::mono_font(false), theme::color(14), px, py - 0.6f * f, 0.5f, f);
        else if (focused)
            paint_text(window, in.app, fmt::format("{}  ×{}", in.activity.tools[i].name, in.activity.tools[i].count), theme::mono_font(true), theme::color(4),
                px, py - 0.6f * f, 0.5f, f);
        else
            paint_text(window, in.app, in.activity.tools[i].name, theme::mono_font(false), theme::color(13), px, py - 0.6f * f, 0.5f, f);
        float qx = l.cx + r2 * std::cos(t), qy = l.cy + r2 * std::sin(t);
        paint_text(window, in.app, slot_number(i, n), theme::mono_font(false), theme::color(focused ? 37 : 14), qx, qy - 0.45f * f, 0.5f, 0.75f * f);
    }
}

}
