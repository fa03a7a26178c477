// The factory's shaded primitives in one warm grey palette.

#include "app/game/circle.h"
#include "app/game/factory/shapes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/kit/theme.h"

namespace game::factory {

namespace {


mesh::Point at(ScreenOffset p) { return { p.x, p.y }; }

}

namespace shade {

mesh::Color pick(std::uint32_t dark, std::uint32_t light, float alpha) { return pick(dark, light, alpha, alpha); }

// The theme is read at the moment of the call, so a mesh keeps the colours it was built with.
// Whoever caches one has to rebuild it when the appearance changes, as cached() does.
mesh::Color pick(std::uint32_t dark, std::uint32_t light, float dark_alpha, float light_alpha)
{
    bool is_dark = theme::is_dark();
    std::uint32_t rgb = is_dark ? dark : light;
    // The narrowing casts keep the lowest byte of each shift: 0xF8BA3F splits into F8, BA and 3F.
    return mesh::rgba(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), is_dark ? dark_alpha : light_alpha);
}

mesh::Color light_tone() { return pick(0xA9A49C, 0x766F65, 1); }
mesh::Color mid_tone() { return pick(0x7C776F, 0x59534A, 1); }
mesh::Color shade_tone() { return pick(0x504C46, 0x3A342C, 1); }
mesh::Color highlight() { return pick(0xC2BDB6, 0xFFFFFF, 0.55f, 0.9f); }
mesh::Color faint_highlight() { return pick(0xC2BDB6, 0xFFFFFF, 0.275f, 0.45f); }
mesh::Color outline() { return pick(0x000000, 0x3A342C, 0.7f, 0.55f); }

// Darkens the colour channels only; the alpha stays as it was.
mesh::Color dim(mesh::Color c, float f) { return { c.r * f, c.g * f, c.b * f, c.a }; }

// Blends the alpha too. t is not limited here, so callers clamp it to the range from 0 to 1.
mesh::Color mix(mesh::Color a, mesh::Color b, float t) { return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t }; }

}

// Draws the line as a thin quad, reaching half the width to either side of the path from a to b.
void line(mesh::MeshBuilder& builder, ScreenOffset a, ScreenOffset b, mesh::Color color, float width)
{
    float dx = b.x - a.x, dy = b.y - a.y;
    // The lower bound avoids a division by zero. Two equal points then give a quad without area.
    float len = std::max(std::hypot(dx, dy), 0.001f);
    float nx = -dy / len * width / 2, ny = dx / len * width / 2;
    builder.quad({ mesh::Point { a.x + nx, a.y + ny }, mesh::Point { b.x + nx, b.y + ny }, mesh::Point { b.x - nx, b.y - ny }, mesh::Point { a.x - nx, a.y - ny } },
        { color, color, color, color });
}

void iso_box(mesh::MeshBuilder& builder, float ox, float oy, float s, WorldPoint bottom, WorldPoint size, float angle)
{
    iso_box(builder, ox, oy, s, bottom, size, angle, { shade::light_tone(), shade::mid_tone(), shade::shade_tone() });
}

// bottom is the centre of the base and angle turns the box around its vertical axis. Only the
// sides facing the viewer are drawn, then the top, then the bright edges over both.
void iso_box(mesh::MeshBuilder& builder, float ox, float oy, float s, WorldPoint bottom, WorldPoint size, float angle, BoxColors const& colors)
{
    float hx = size.x / 2, hy = size.y / 2;
    float ca = std::cos(angle), sa = std::sin(angle);
    auto project = [&](float a, float b, float z) {
        auto p = iso({ bottom.x + a * ca - b * sa, bottom.y + a * sa + b * ca, z }, s);
        return ScreenOffset { p.x + ox, p.y + oy };
    };
    float top = bottom.z + size.z;
    struct Face {
        float nx, ny, a1, b1, a2, b2;
    };
    // Each side holds its outward normal and the two ends of its edge, before the rotation.
    std::array<Face, 4> const faces { { { 1, 0, hx, -hy, hx, hy }, { 0, 1, hx, hy, -hx, hy }, { -1, 0, -hx, hy, -hx, -hy }, { 0, -1, -hx, -hy, hx, -hy } } };
    std::array<bool, 4> drawn {};
    for (size_t i = 0; i < faces.size(); ++i) {
        auto const& f = faces[i];
        float nx = f.nx * ca - f.ny * sa, ny = f.nx * sa + f.ny * ca;
        // A side shows only if x + y of its turned normal is positive. Without rotation these are
        // the +x and +y sides.
        if (nx + ny <= 0)
            continue;
        drawn[i] = true;
        // Without rotation the +y side gets 0.55, the mid tone, and the +x side 0.25, the shade
        // tone; turned boxes land in between or slightly lighter.
        float t = 0.25f * nx + 0.55f * ny;
        mesh::Color c = t >= 0.55f ? shade::mix(colors.mid, colors.light, std::min((t - 0.55f) * 4, 1.0f))
                                   : shade::mix(colors.shade, colors.mid, std::clamp((t - 0.25f) / 0.3f, 0.0f, 1.0f));
        // The sides come out opaque even if the given colours are not; the top keeps the alpha of
        // colors.light.
        c.a = 1;
        auto low = shade::dim(c, 0.86f);
        builder.quad({ at(project(f.a1, f.b1, top)), at(project(f.a2, f.b2, top)), at(project(f.a2, f.b2, bottom.z)), at(project(f.a1, f.b1, bottom.z)) }, { c, c, low, low });
    }
    auto lt = colors.light;
    builder.quad({ at(project(-hx, -hy, top)), at(project(hx, -hy, top)), at(project(hx, hy, top)), at(project(-hx, hy, top)) }, { lt, lt, lt, lt });
    for (size_t i = 0; i < faces.size(); ++i) {
        if (drawn[i])
            line(builder, project(faces[i].a1, faces[i].b1, top), project(faces[i].a2, faces[i].b2, top), shade::highlight());
    }
}

// Expects a box centred on the origin in x and y with its base at zero. The caller's projection
// decides where it lands, so a shifted box needs a shifting projection.
void box_edges(mesh::MeshBuilder& builder, WorldPoint size, Project const& project)
{
    float hx = size.x / 2, hy = size.y / 2, h = size.z;
    auto p = [&](float x, float y, float z) { return project({ x, y, z }); };
    line(builder, p(hx, -hy, h), p(hx, hy, h), shade::highlight());
    line(builder, p(-hx, hy, h), p(hx, hy, h), shade::highlight());
    line(builder, p(hx, hy, 0), p(hx, hy, h), shade::faint_highlight());
    // The six corners of the silhouette in order. The nearest top corner lies inside it and the
    // farthest bottom corner is hidden, so both are missing; the modulo below closes the loop.
    std::array<ScreenOffset, 6> ring { p(-hx, -hy, h), p(hx, -hy, h), p(hx, -hy, 0), p(hx, hy, 0), p(-hx, hy, 0), p(-hx, hy, h) };
    for (size_t i = 0; i < ring.size(); ++i)
        line(builder, ring[i], ring[(i + 1) % ring.size()], shade::outline());
}

void shaded_band(mesh::MeshBuilder& builder, float x0, float y0, float x1, float y1, float w)
{
    float len = std::max(std::hypot(x1 - x0, y1 - y0), 0.001f);
    float nx = -(y1 - y0) / len, ny = (x1 - x0) / len;
    // Flips the normal for bands running to the right so that it points up the screen. The
    // highlight thus lies on the upper side whichever end comes first.
    if ((x1 - x0) / len > 0)
        nx = -nx, ny = -ny;
    auto band = [&](float from, float to, mesh::Color c) {
        builder.quad({ mesh::Point { x0 + nx * from * w, y0 + ny * from * w }, mesh::Point { x1 + nx * from * w, y1 + ny * from * w },
                         mesh::Point { x1 + nx * to * w, y1 + ny * to * w }, mesh::Point { x0 + nx * to * w, y0 + ny * to * w } },
            { c, c, c, c });
    };
    // Across the width, 20% is highlight, 55% mid tone and 25% shade.
    band(0.5f, 0.3f, shade::highlight());
    band(0.3f, -0.25f, shade::mid_tone());
    band(-0.25f, -0.5f, shade::shade_tone());
    for (float side : { 0.5f, -0.5f })
        line(builder, { x0 + nx * side * w, y0 + ny * side * w }, { x1 + nx * side * w, y1 + ny * side * w }, shade::outline());
}

void joint_disc(mesh::MeshBuilder& builder, float cx, float cy, float r)
{
    auto centre = shade::light_tone(), rim = shade::shade_tone();
    for (int k = 0; k < 32; ++k) {
        float a0 = 2 * PI * float(k) / 32, a1 = 2 * PI * float(k + 1) / 32;
        // The builder takes quads, so a wedge is a quad with two corners on the centre. Light
        // there and dark on the rim, it shades the disc like a dome.
        builder.quad({ mesh::Point { cx, cy }, mesh::Point { cx, cy }, mesh::Point { cx + r * std::cos(a1), cy + r * std::sin(a1) },
                         mesh::Point { cx + r * std::cos(a0), cy + r * std::sin(a0) } },
            { centre, centre, rim, rim });
    }
    stroke_arc(builder, shade::outline(), cx, cy, r, r, 0, 2 * PI, 0.75f);
}

void stroke_arc(mesh::MeshBuilder& builder, mesh::Color color, float cx, float cy, float rx, float ry, float start, float end, float w)
{
    float span = end - start;
    // A full turn takes 32 pieces and a half turn 16. The absolute value allows arcs that run
    // backwards, and at least one piece keeps the division below valid.
    int n = std::max(int(std::ceil(std::abs(span) / (2 * PI) * 32)), 1);
    for (int i = 0; i < n; ++i) {
        float a0 = start + float(i) * span / float(n), a1 = start + float(i + 1) * span / float(n);
        line(builder, { cx + rx * std::cos(a0), cy + ry * std::sin(a0) }, { cx + rx * std::cos(a1), cy + ry * std::sin(a1) }, color, w);
    }
}

// Made of 32 wedges like joint_disc, but in one flat colour and with separate radii, so it also
// serves for circles lying on the floor plane.
void fill_ellipse(mesh::MeshBuilder& builder, mesh::Color color, float cx, float cy, float rx, float ry)
{
    for (int k = 0; k < 32; ++k) {
        float a0 = 2 * PI * float(k) / 32, a1 = 2 * PI * float(k + 1) / 32;
        builder.quad({ mesh::Point { cx, cy }, mesh::Point { cx, cy }, mesh::Point { cx + rx * std::cos(a1), cy + ry * std::sin(a1) },
                         mesh::Point { cx + rx * std::cos(a0), cy + ry * std::sin(a0) } },
            { color, color, color, color });
    }
}

}
