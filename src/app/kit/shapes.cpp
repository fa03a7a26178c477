/*
 * Builds smooth-cornered outlines from path segments and paints the markers of a laned drawing.
 * One set of corner measures, taken from the inset size, serves all four corners of a rectangle,
 * and each corner starts its edge where the previous one ended. A marker that leads to another row
 * reuses prepared outlines moved to the origin; one that stays in its row becomes a small square.
 */
#include "app/kit/shapes.h"

#include <algorithm>
#include <cmath>

#include "app/kit/theme.h"
#include "gui/window.h"

namespace ui {

namespace {

constexpr float k_smoothing_span = 1.6f; // (1 + smoothing) for smoothing 0.6
constexpr float k_arc = 0.6283185f;      // 36°, the circular part of each corner

float dot(gui::Point a, gui::Point b) { return a.x * b.x + a.y * b.y; }

}

// The corner may use at most half the shorter side, so two corners on one edge cannot overlap. In
// both branches a + b + c + d + s equals p, which makes the corner path end exactly p past the
// corner.
SmoothCorner smooth_corner_measures(float w, float h, float radius)
{
    float budget = std::max(std::min(w, h) / 2, 0.0f);
    float r = std::min(std::max(radius, 0.0f), budget);
    float p = std::min(k_smoothing_span * r, budget);
    float s = std::sin(0.3141593f) * r * std::sqrt(2.0f);
    float t = r * std::tan(0.2356194f);
    float c = t * std::cos(0.4712389f);
    float d = c * 0.5095255f;
    float a, b;
    if (k_smoothing_span * r <= budget) {
        // Radius 10 in a 100 by 40 box gives p = 16 and s + c + d of about 7.6, so b is about 2.8
        // and a about 5.6.
        b = (p - s - c - d) / 3;
        a = 2 * b;
    } else {
        float m = budget - d - s - c;
        // Radius 20 in the same box leaves m at about 4.8; capping b at five sixths of it (4.0)
        // keeps a positive (0.8).
        b = std::min((k_smoothing_span * r - s - c - d) / 3, m - m / 6);
        a = m - b;
    }
    return { p, a, b, c, d, s, r };
}

void smooth_corner_path(gui::PathBuilder& path, gui::Point corner, gui::Point u, gui::Point v, SmoothCorner const& m)
{
    gui::Point start = corner - u * m.p;
    path.line_to(start);
    gui::Point p3 = start + u * (m.a + m.b + m.c) + v * m.d;
    path.cubic_to(start + u * m.a, start + u * (m.a + m.b), p3);
    gui::Point p4 = p3 + u * m.s + v * m.s;
    // The circular part, as one cubic: handles of 4/3·tan(angle/4)·r along the tangents.
    gui::Point center = corner - u * m.r + v * m.r;
    float k = 4.0f / 3.0f * std::tan(k_arc / 4) * m.r;
    auto tangent = [&](gui::Point at) {
        gui::Point radial = at - center;
        float len = std::hypot(radial.x, radial.y);
        // A zero radius puts the centre on the point itself, where no direction exists.
        if (len <= 0)
            return gui::Point {};
        float angle = std::atan2(radial.y, radial.x);
        gui::Point t { -std::sin(angle), std::cos(angle) };
        // Of the two tangent directions, the one leading from p3 towards p4 is taken, whichever
        // way the corner turns.
        return dot(t, p4 - p3) < 0 ? t * -1.0f : t;
    };
    path.cubic_to(p3 + tangent(p3) * k, p4 - tangent(p4) * k, p4);
    path.cubic_to(p4 + u * m.d + v * m.c, p4 + u * m.d + v * (m.b + m.c), p4 + u * m.d + v * (m.a + m.b + m.c));
}

void smooth_rect_path(gui::PathBuilder& path, gui::Bounds bounds, float radius, float inset)
{
    float w = bounds.size.width - 2 * inset;
    float h = bounds.size.height - 2 * inset;
    if (w <= 0 || h <= 0)
        return;
    float x0 = bounds.origin.x + inset, y0 = bounds.origin.y + inset;
    // The radius shrinks with the inset to keep the outlines parallel; a negative result is
    // clamped to 0 by the measures.
    SmoothCorner m = smooth_corner_measures(w, h, radius - inset);
    gui::Point right { 1, 0 }, down { 0, 1 }, left { -1, 0 }, up { 0, -1 };
    path.move_to({ x0 + m.p, y0 });
    smooth_corner_path(path, { x0 + w, y0 }, right, down, m);
    smooth_corner_path(path, { x0 + w, y0 + h }, down, left, m);
    smooth_corner_path(path, { x0, y0 + h }, left, up, m);
    smooth_corner_path(path, { x0, y0 }, up, right, m);
    path.close();
}

gui::Point tinted_marker_point(TintedMarker const& m, gui::Point origin, float cell_width, float cell_height)
{
    return { origin.x + (float(m.column) + 0.5f) * cell_width, origin.y + float(m.row + 1) * cell_height };
}

void paint_tinted_path(gui::Window& window, TintedMarker const& m, gui::Point origin, float cell_width, float cell_height)
{
    if (m.row != m.target_row) {
        auto paint = [&](std::shared_ptr<gui::PathPrimitive const> const& path, float alpha) {
            if (!path)
                return;
            // The prepared outline is shared and const, so a copy is moved, its bounds along with
            // its triangles.
            gui::PathPrimitive p = *path;
            for (auto& v : p.triangles)
                v = v + origin;
            p.bounds = p.bounds.translated(origin);
            p.fill = p.fill.opacity(alpha);
            p.mask = window.content_mask();
            window.paint_path(std::move(p));
        };
        if (m.progress < 1)
            paint(m.paths[0], 1);
        if (m.progress > 0)
            paint(m.paths[1], std::min(m.progress, 1.0f));
        return;
    }
    gui::Point at = tinted_marker_point(m, origin, cell_width, cell_height);
    gui::Hsla plain = theme::series_color(m.series & 7);
    gui::Hsla fill = theme::blend(theme::tint(plain), plain.with_alpha(std::clamp(m.progress, 0.0f, 1.0f)));
    gui::Quad q;
    q.bounds = { { at.x - 1, at.y - 1 }, { 2, 2 } };
    q.mask = window.content_mask();
    q.background = fill;
    window.paint_quad(q);
}

}
