// The dial: its turning face with the 1440-mark scale, the wedge over the
// focused slot, the fixed bezel with the head pointer, the slot marks and the
// degree numerals. Meshes are built around the origin.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/game/circle.h"
#include "app/kit/fonts.h"
#include "app/game/chips/table.h"
#include "app/game/westworld/scene.h"
#include "app/kit/theme.h"
#include "gui/window.h"

namespace game::westworld {

namespace {


// Angle 0 points right along +x. Screen y grows downward, so a growing theta turns clockwise and a
// negative one lies above the centre line.
mesh::Point polar(float r, float theta) { return { r * std::cos(theta), r * std::sin(theta) }; }

// The angle is in radians but the width is a plain length, so a tick stays equally thick from end
// to end instead of widening outward as a band's sides do.
void radial(mesh::MeshBuilder& b, float theta, float r0, float r1, float width, mesh::Color colour) { stroke(b, polar(r0, theta), polar(r1, theta), width, colour); }

// A band between two radii centred on the origin; the tolerance follows the outer radius.
void band(mesh::MeshBuilder& b, mesh::Color inner, mesh::Color outer, float r0, float r1, float start, float end)
{
    mesh::arc_band(b, inner, outer, 0, 0, r0, r1, start, end);
}

// A hairline as a band 0.75 wide centred on the radius: a ring at 100 covers 99.625 to 100.375.
void ring(mesh::MeshBuilder& b, float radius, mesh::Color colour) { band(b, colour, colour, radius - 0.375f, radius + 0.375f, 0, 2 * PI); }

}

// Slot k is centred on k * s, so slot 0 straddles angle 0. With 12 slots s is 30°: slot 0 spans
// -15° to 15° and slot 1 spans 15° to 45°. The count divides the circle and must not be zero.
// build_mark and the painter's wedge use the same centres, so a change here has to be made there
// too.
void build_face_slot(mesh::MeshBuilder& b, Layout const& l, size_t slots, size_t k, bool dark)
{
    float R = l.outer_radius, Ri = l.band_radius;
    float s = 2 * PI / static_cast<float>(slots), h = s / 2;
    auto divider = pair_rgba(0x403D37, 0xDED6C9, 0.9f, dark);
    auto tick = pair_rgba(0xA9A49C, 0x766F65, 0.7f, dark);
    // Even and odd slots differ in strength only, which tells neighbours apart without a second
    // pair of colours.
    float a = k % 2 == 0 ? 0.55f : 0.25f;
    float mid = static_cast<float>(k) * s;
    band(b, pair_rgba(0x1E1D1A, 0xFFFDFB, a, dark), pair_rgba(0x262420, 0xF9F6F1, 0.6f * a, dark), Ri, R - 30, mid - h, mid + h);
    // Only the edge at the lower angle gets a divider; the next slot draws the other one. The
    // circle is closed once every slot has been drawn.
    radial(b, mid - h, Ri, R - 30, 0.75f, divider);
    radial(b, mid - h, Ri, Ri + 10, 1.6f, tick);
}

// Nothing here depends on an angle or a slot, so the painter can leave this piece unturned. The
// pale band from R - 30 to R is the ground for the scale, whose marks run from R - 18 at the
// deepest to R - 2.
void build_face_rings(mesh::MeshBuilder& b, Layout const& l, bool dark)
{
    float R = l.outer_radius, Ri = l.band_radius;
    band(b, pair_rgba(0x262420, 0xF9F6F1, 0.5f, dark), pair_rgba(0x262420, 0xF9F6F1, 0.2f, dark), R - 30, R, 0, 2 * PI);
    ring(b, R - 30, pair_rgba(0x403D37, 0xDED6C9, 1, dark));
    ring(b, Ri, pair_rgba(0x403D37, 0xDED6C9, 1, dark));
    ring(b, Ri + 3, pair_rgba(0x35322E, 0xEDE6DC, 1, dark));
}

// Adds the marks of the half-open range [first, last), so runs such as 0 to 30 and 30 to 60 meet
// without drawing mark 30 twice. A range reaching outside the scale is cut to it, and an empty one
// adds nothing.
void build_face_ticks(mesh::MeshBuilder& b, Layout const& l, int first, int last, bool dark)
{
    float R = l.outer_radius;
    auto major = pair_rgba(0xF8F5F1, 0x1A150F, 0.85f, dark);
    auto middle = pair_rgba(0xA9A49C, 0x766F65, 0.8f, dark);
    auto minor = pair_rgba(0xA9A49C, 0x766F65, 0.4f, dark);
    for (int m = std::max(first, 0); m < std::min(last, FACE_TICKS); ++m) {
        float theta = static_cast<float>(m) * 2 * PI / FACE_TICKS;
        // Marks stand 0.25° apart, which makes the long ones 5° and the middle ones 1.25° apart.
        // Multiples of 20 are also multiples of 5, so this test has to come first: mark 40, at
        // 10°, would otherwise get the middle length.
        if (m % 20 == 0)
            radial(b, theta, R - 2 - 16, R - 2, 1.1f, major);
        else if (m % 5 == 0)
            radial(b, theta, R - 2 - 9, R - 2, 0.75f, middle);
        else
            radial(b, theta, R - 2 - 4, R - 2, 0.6f, minor);
    }
}

void build_dial_face(mesh::MeshBuilder& b, Layout const& l, size_t slots, bool dark)
{
    for (size_t k = 0; k < slots; ++k)
        build_face_slot(b, l, slots, k, dark);
    build_face_rings(b, l, dark);
    build_face_ticks(b, l, 0, FACE_TICKS, dark);
}

// Built around angle 0 whatever slot has the focus; the painter turns it to the slot, so moving
// the focus needs no new mesh. The half width PI / slots equals h in build_face_slot, 15° for 12
// slots, so its sides fall on the slot's dividers.
void build_wedge(mesh::MeshBuilder& b, Layout const& l, size_t slots, bool dark)
{
    float R = l.outer_radius, Ri = l.band_radius;
    float h = PI / static_cast<float>(slots);
    band(b, pair_rgba(0x2D200A, 0xFFF2DC, 0.95f, dark), amber_rgba(0.16f), Ri, R - 30, -h, h);
    radial(b, -h, Ri, R - 30, 1.2f, amber_rgba(0.9f));
    radial(b, h, Ri, R - 30, 1.2f, amber_rgba(0.9f));
    mesh::stroke_arc(b, amber_rgba(0.9f), Ri, -h, h, 0.75f);
    mesh::stroke_arc(b, amber_rgba(0.95f), R - 31, -h, h, 2);
}

namespace {

mesh::Color bezel_line(float alpha, bool dark) { return pair_rgba(0x403D37, 0xDED6C9, alpha, dark); }

}

// The first band straddles R by one unit each way and so covers the outer edge of the face.
void build_bezel_rims(mesh::MeshBuilder& b, Layout const& l, bool dark)
{
    float R = l.outer_radius;
    auto edge = pair_rgba(0xF8F5F1, 0x1A150F, 0.9f, dark);
    band(b, edge, edge, R - 1, R + 1, 0, 2 * PI);
    ring(b, R + 18, bezel_line(1, dark));
}

void build_bezel_ticks(mesh::MeshBuilder& b, Layout const& l, bool dark)
{
    float R = l.outer_radius;
    auto line = [&](float alpha) { return bezel_line(alpha, dark); };
    // 600 ticks are 0.6° apart, and every tenth is a long one at 6°. This scale stays still while
    // the face's 0.25° marks pass beneath it.
    for (int t = 0; t < 600; ++t) {
        float theta = static_cast<float>(t) * 2 * PI / 600;
        if (t % 10 == 0)
            radial(b, theta, R + 5, R + 5 + 14, 0.75f, line(1));
        else
            radial(b, theta, R + 5, R + 5 + 9, 0.75f, line(0.7f));
    }
}

void build_bezel_head(mesh::MeshBuilder& b, Layout const& l, bool dark)
{
    float R = l.outer_radius, Rf = l.field_radius;
    auto line = [&](float alpha) { return bezel_line(alpha, dark); };
    // A dashed circle: the pitch is a 300th of a turn, 1.2°, and each dash fills 0.4° of it, a
    // third. The count and the pitch belong together, or the last dash would no longer meet the
    // first evenly.
    for (int i = 0; i < 300; ++i) {
        float start = static_cast<float>(i) * 0.02094395f;
        mesh::stroke_arc(b, line(0.9f), Rf, start, start + 0.006981317f, 0.75f);
    }
    radial(b, HEAD_ANGLE, R - 34, R + 24, 1.2f, amber_rgba(0.95f));
    // The pointer's tip faces inward, with its point at R + 6 and its base at R + 20. The base
    // corners here and the brackets below are literal angles placed evenly about -0.2, so a new
    // HEAD_ANGLE would move the line and the point but not them.
    auto tip = pair_rgba(0xFFCB70, 0xC48D0E, 1, dark);
    // A triangle as a quad with its last corner repeated.
    b.quad({ polar(R + 6, HEAD_ANGLE), polar(R + 20, -0.192f), polar(R + 20, -0.208f), polar(R + 20, -0.208f) }, { tip, tip, tip, tip });
    auto bracket = amber_rgba(0.8f);
    radial(b, -0.23f, R + 22, R + 32, 0.75f, bracket);
    radial(b, -0.17f, R + 22, R + 32, 0.75f, bracket);
    // Short feet turned toward each other from the two bracket lines; the gap between them, from
    // -0.218 to -0.182, stays open around the head.
    mesh::stroke_arc(b, bracket, R + 32, -0.23f, -0.218f, 0.75f);
    mesh::stroke_arc(b, bracket, R + 32, -0.182f, -0.17f, 0.75f);
}

void build_bezel(mesh::MeshBuilder& b, Layout const& l, bool dark)
{
    build_bezel_rims(b, l, dark);
    build_bezel_ticks(b, l, dark);
    build_bezel_head(b, l, dark);
}

// Three quads laid along the slot's centre ray: a foot 14 wide, a body narrowing from 8 to 3.6 on
// its way out to R + 12, and an amber tip over the body's last 2.5 units. The tip is added last
// because it lies on top of the body.
void build_mark(mesh::MeshBuilder& b, Layout const& l, size_t slots, size_t k, bool dark)
{
    float R = l.outer_radius;
    float s = 2 * PI / static_cast<float>(slots);
    auto colour = pair_rgba(0xF8F5F1, 0x1A150F, 0.8f, dark);
    auto tip = amber_rgba(0.9f);
    float theta = static_cast<float>(k) * s;
    float c = std::cos(theta), sn = std::sin(theta);
    // Along the ray and across it.
    auto at = [&](float along, float across) { return mesh::Point { along * c - across * sn, along * sn + across * c }; };
    b.quad({ at(R - 4, -7), at(R - 4, 7), at(R - 2, 7), at(R - 2, -7) }, { colour, colour, colour, colour });
    b.quad({ at(R - 4, -4), at(R - 4, 4), at(R + 12, 1.8f), at(R + 12, -1.8f) }, { colour, colour, colour, colour });
    b.quad({ at(R + 9.5f, -1), at(R + 9.5f, 1), at(R + 12, 1), at(R + 12, -1) }, { tip, tip, tip, tip });
}

void build_marks(mesh::MeshBuilder& b, Layout const& l, size_t slots, bool dark)
{
    for (size_t k = 0; k < slots; ++k)
        build_mark(b, l, slots, k, dark);
}

// The height of each edge over the radius gives the sine of its angle: with the centre at 500, the
// top at 100 and r = 800 it is -0.5, or -30°. An edge farther away than r is clamped to ±90°,
// where asin would otherwise give NaN. Results stay on the right half of the dial.
std::pair<float, float> visible_arc(Layout const& l)
{
    float r = l.outer_radius + 30;
    return { std::asin(std::clamp((l.top - l.centre_y) / r, -1.0f, 1.0f)), std::asin(std::clamp((l.bottom - l.centre_y) / r, -1.0f, 1.0f)) };
}

std::vector<Numeral> degree_numerals(Layout const& l, float angle)
{
    constexpr float STEP = 0.08726646f;
    auto [top, bottom] = visible_arc(l);
    std::vector<Numeral> out;
    // Casting a NaN or infinite value to an integer is undefined, so such input gives no labels.
    // std::clamp lets a NaN through, hence the test on both ends of the arc.
    if (!std::isfinite(angle) || std::isnan(top) || std::isnan(bottom))
        return out;
    // Only the j whose angle can fall in [top, bottom].
    auto first = static_cast<long long>(std::floor((top - angle) / STEP)) - 1;
    // The spare step at either end absorbs float rounding; the exact test in the loop drops what
    // falls outside.
    auto last = static_cast<long long>(std::ceil((bottom - angle) / STEP)) + 1;
    for (long long j = first; j <= last; ++j) {
        float theta = static_cast<float>(j) * STEP + angle;
        if (theta < top || theta > bottom)
            continue;
        // % keeps the sign in C++, so the second step lifts negatives: j = -1 gives -5, then 355.
        // j = 73 gives 365, then "005". The angle may therefore run through many turns in either
        // direction.
        long long degrees = ((j * 5) % 360 + 360) % 360;
        out.push_back({ fmt::format("{:03}", degrees), theta });
    }
    return out;
}

// Text is laid out at each paint and stays upright while its position follows the dial. The -4 and
// -7 shift the text's origin up and left of the point on the circle at R + 40.
void paint_numerals(PaintArgs const& args, gui::Window& window)
{
    auto const& l = args.layout;
    float R = l.outer_radius;
    auto font = theme::mono_font(false);
    float size = 0.85f * 0.75f * theme::ui_font_size();
    auto colour = theme::color(14);
    for (auto const& n : degree_numerals(l, args.scene.angle))
        paint_text(window, args.app, n.text, font, colour, l.centre_x + (R + 40) * std::cos(n.theta) - 4, l.centre_y + (R + 40) * std::sin(n.theta) - 7, size);
}

}
