// The chips game's static meshes: geometry helpers, the card body, faces and
// back, and the wheel's body, highlight and pointer.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/game/chips/palette.h"
#include "app/game/chips/table.h"
#include "app/game/circle.h"

namespace game::mesh {

// Splits the arc so that a chord strays at most about 0.25 px from the outer edge. An outer radius
// of 100 gives steps of 0.141 rad, so a full circle takes 45 quads.
void stroke_arc(MeshBuilder& builder, Color color, float radius, float start, float end, float width)
{
    float hw = width * 0.5f;
    float ro = radius + hw, ri = radius - hw;
    float step = std::max(2 * std::acos(1 - 0.25f / std::max(ro, 1.0f)), 0.001f);
    float count = std::max(std::ceil(std::abs(end - start) / step), 1.0f);
    // A NaN angle or radius passes through std::max and would make the cast below undefined; an
    // infinite count is cut to a million there.
    if (std::isnan(count))
        return;
    auto n = static_cast<std::uint32_t>(std::min(count, 1e6f));
    for (std::uint32_t i = 0; i < n; ++i) {
        float b0 = start + (end - start) * float(i) / float(n);
        float b1 = start + (end - start) * float(i + 1) / float(n);
        builder.quad({ { { ri * std::cos(b0), ri * std::sin(b0) }, { ri * std::cos(b1), ri * std::sin(b1) }, { ro * std::cos(b1), ro * std::sin(b1) },
                         { ro * std::cos(b0), ro * std::sin(b0) } } },
            { color, color, color, color });
    }
}

// Joins each outline edge to the mean of the points, so the shape must be fully visible from that
// centre, as a convex one is. The colour depends on height alone and is held at the end colours
// outside y_top to y_bottom.
void fill_fan(MeshBuilder& builder, std::vector<Point> const& points, Color top, Color bottom, float y_top, float y_bottom)
{
    Point c;
    for (auto const& p : points) {
        c.x += p.x / float(points.size());
        c.y += p.y / float(points.size());
    }
    // Equal or swapped heights would otherwise divide by zero or turn the blend round.
    float span = std::max(y_bottom - y_top, 0.001f);
    auto at = [&](float y) {
        float t = std::clamp((y - y_top) / span, 0.0f, 1.0f);
        return Color { top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t, top.a + (bottom.a - top.a) * t };
    };
    // The builder only takes quads: a triangle is a quad whose last corner repeats its first.
    if (points.empty())
        return;
    for (size_t k = 0; k < points.size(); ++k) {
        Point a = points[k], b = points[(k + 1) % points.size()];
        builder.quad({ { c, a, b, c } }, { at(c.y), at(a.y), at(b.y), at(c.y) });
    }
}

}

namespace game::chips {

namespace {

using mesh::Color;
using mesh::MeshBuilder;
using mesh::Point;

void line(MeshBuilder& b, Point p, Point q, float width, Color c) { table::segment(b, p, q, width, c); }

void radial(MeshBuilder& b, float angle, float r1, float r2, float width, Color c)
{
    line(b, { r1 * std::cos(angle), r1 * std::sin(angle) }, { r2 * std::cos(angle), r2 * std::sin(angle) }, width, c);
}

void band(MeshBuilder& b, std::vector<Point> const& outer, std::vector<Point> const& inner, Color c) { table::outline_band(b, outer, inner, c); }

void ring(MeshBuilder& b, float r, Color c, float width = 0.75f)
{
    mesh::arc_band(b, c, c, 0, 0, r - width / 2, r + width / 2, 0, TAU);
}

void disc(MeshBuilder& b, float r_in, Color inner, float r_out, Color outer)
{
    mesh::arc_band(b, inner, outer, 0, 0, r_in, r_out, 0, TAU);
}

void diamond(MeshBuilder& b, Point at, float s, Color c)
{
    b.quad({ { { at.x, at.y - s }, { at.x + s, at.y }, { at.x, at.y + s }, { at.x - s, at.y } } }, { c, c, c, c });
}

// Liang–Barsky: clips the segment p→q to |x| ≤ hw, |y| ≤ hh.
std::optional<std::pair<Point, Point>> clip(Point p, Point q, float hw, float hh)
{
    float t0 = 0, t1 = 1;
    float dx = q.x - p.x, dy = q.y - p.y;
    // pe is the movement toward one edge and qe the room left before it. A negative pe enters and
    // raises t0, a positive one leaves and lowers t1, and a parallel segment survives only if it
    // is inside. From (-10, 0) to (10, 0) with hw 5, t0 becomes 0.25 and t1 0.75, which leaves -5
    // to 5.
    auto edge = [&](float pe, float qe) {
        if (pe == 0)
            return qe >= 0;
        float r = qe / pe;
        if (pe < 0) {
            if (r > t1)
                return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0)
                return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!edge(-dx, p.x + hw) || !edge(dx, hw - p.x) || !edge(-dy, p.y + hh) || !edge(dy, hh - p.y) || t0 > t1)
        return std::nullopt;
    return std::pair { Point { p.x + t0 * dx, p.y + t0 * dy }, Point { p.x + t1 * dx, p.y + t1 * dy } };
}

}

namespace table {

void segment(MeshBuilder& b, Point p, Point q, float width, Color c)
{
    float dx = q.x - p.x, dy = q.y - p.y;
    // Coinciding ends give an offset of zero and an empty quad instead of a division by zero.
    float len = std::max(std::hypot(dx, dy), 0.001f);
    Point o { -dy / len * width / 2, dx / len * width / 2 };
    b.quad({ { { p.x + o.x, p.y + o.y }, { q.x + o.x, q.y + o.y }, { q.x - o.x, q.y - o.y }, { p.x - o.x, p.y - o.y } } }, { c, c, c, c });
}

// Points are paired by index, so both outlines need the same count, start and direction; the last
// pair joins back to the first.
void outline_band(MeshBuilder& b, std::vector<Point> const& outer, std::vector<Point> const& inner, Color c)
{
    size_t n = std::min(outer.size(), inner.size());
    for (size_t i = 1; i <= n; ++i)
        b.quad({ { outer[i - 1], outer[i % n], inner[i % n], inner[i - 1] } }, { c, c, c, c });
}

// Gives 36 points, nine per corner, clockwise on screen from the top right with y pointing down.
// The count does not depend on the inset, which is what lets outline_band pair two insets of one
// shape.
std::vector<Point> rounded_outline(float width, float height, float radius, float inset)
{
    std::vector<Point> points;
    points.reserve(36);
    // The radius shrinks with the inset so that nested lines stay parallel. At radius 9 and inset
    // 8.75 only 0.25 would be left, and 0.5 is used.
    float r = std::max(radius - inset, 0.5f);
    float hx = width / 2 - inset, hy = height / 2 - inset;
    std::array<Point, 4> centres { { { hx - r, -(hy - r) }, { hx - r, hy - r }, { -(hx - r), hy - r }, { -(hx - r), -(hy - r) } } };
    std::array<float, 4> starts { -PI / 2, 0, PI / 2, -PI };
    for (size_t c = 0; c < 4; ++c) {
        for (int k = 0; k <= 8; ++k) {
            float a = starts[c] + float(k) * (PI / 2) / 8;
            points.push_back({ centres[c].x + r * std::cos(a), centres[c].y + r * std::sin(a) });
        }
    }
    return points;
}

void card_body(MeshBuilder& b, float w, float h)
{
    mesh::fill_fan(b, rounded_outline(w, h, 9, 0), palette::card_top(1), palette::card_bottom(1), -h / 2, h / 2);
    band(b, rounded_outline(w, h, 9, 0), rounded_outline(w, h, 9, 1), palette::card_edge(1));
    band(b, rounded_outline(w, h, 9, 5.5f), rounded_outline(w, h, 9, 6.25f), palette::card_edge(0.75f));
    band(b, rounded_outline(w, h, 9, 8), rounded_outline(w, h, 9, 8.75f), palette::card_line(0.7f));
    float a = theme::is_dark() ? 0.06f : 0.7f;
    line(b, { -(w / 2 - 9), -h / 2 + 1.5f }, { w / 2 - 9, -h / 2 + 1.5f }, 0.75f, Color { a, a, a, a });
}

namespace {
// Appends what `fill` adds, moved down by `dy`.
template<typename Fill>
void moved(MeshBuilder& b, float dy, Fill&& fill)
{
    MeshBuilder local;
    fill(local);
    auto const& pts = local.points();
    auto const& cols = local.colors();
    auto const& idx = local.indices();
    // Every quad adds four vertices and six indices, so the local mesh is re-added quad by quad.
    for (size_t q = 0; q + 5 < idx.size(); q += 6) {
        // Takes the first of six indices as the quad's first corner and expects the other three
        // right behind it, so this depends on the order in which the builder stores a quad.
        size_t v = idx[q];
        b.quad({ { { pts[v].x, pts[v].y + dy }, { pts[v + 1].x, pts[v + 1].y + dy }, { pts[v + 2].x, pts[v + 2].y + dy }, { pts[v + 3].x, pts[v + 3].y + dy } } },
            { cols[v], cols[v + 1], cols[v + 2], cols[v + 3] });
    }
}
}

std::optional<std::shared_ptr<gui::MeshData const>> card_face(bool emblem, float w, float h)
{
    MeshBuilder b;
    card_body(b, w, h);
    // The diamonds sit on the frame lines in the middle of the top and bottom edges. The larger
    // one, in the card's colour, interrupts the lines round the smaller one.
    for (float y : { -h / 2 + 6.75f, h / 2 - 6.75f }) {
        diamond(b, { 0, y }, 2.4f, palette::card_top(1));
        diamond(b, { 0, y }, 1.6f, palette::card_edge(0.9f));
    }
    if (emblem) {
        float R = 0.19f * w;
        // The emblem is drawn round its own origin and then moved, since disc and radial work only
        // round (0, 0). Its centre ends up 0.32 of the height below the card's top.
        moved(b, -h / 2 + 0.32f * h, [&](MeshBuilder& e) {
            disc(e, 0, palette::card_bottom(0.9f), R, palette::card_top(1));
            disc(e, R - 0.5f, palette::card_edge(1), R + 0.5f, palette::card_edge(1));
            for (int i = 0; i < 48; ++i) {
                float theta = TAU * float(i) / 48;
                // Every fourth of the 48 ticks is longer, which makes 12 long ones.
                radial(e, theta, R + 1.8f, i % 4 == 0 ? R + 4.6f : R + 3.2f, 0.75f, palette::card_line(0.9f));
            }
            disc(e, R + 6.125f, palette::card_line(0.6f), R + 6.875f, palette::card_line(0.6f));
        });
        // The plate is 0.175 of the height tall round 0.7775, so it covers 0.69 to 0.865 of the
        // card from the top.
        moved(b, -h / 2 + 0.7775f * h, [&](MeshBuilder& e) {
            auto outer = rounded_outline(w - 20, 0.175f * h, 5, 0);
            auto inner = rounded_outline(w - 20, 0.175f * h, 5, 0.75f);
            mesh::fill_fan(e, outer, palette::card_bottom(0.9f), palette::card_bottom(0.45f), -0.0875f * h, 0.0875f * h);
            band(e, outer, inner, palette::card_line(1));
        });
    }
    return std::move(b).finish();
}

std::shared_ptr<gui::MeshData const> card_back(MeshCache& cache, Layout const& layout)
{
    float w = layout.card_w, h = layout.card_h;
    // The key is the size in whole pixels, so a change too small to alter the rounding leaves it
    // the same.
    return cached(cache.back, 0, { round_key(w), round_key(h), 0 }, [&] {
        MeshBuilder b;
        card_body(b, w, h);
        float hw = w / 2 - 11, hh = h / 2 - 11;
        // A card too small for the 11 px margins gets no lattice.
        if (hw + hh >= 0) {
            // t is where a 45-degree line crosses the middle height. Beyond hw + hh such a line
            // misses the rectangle, so this range covers it, with both slopes drawn at each step
            // and clipped to the edges.
            for (float t = -(hw + hh); t <= hw + hh; t += 7) {
                for (auto [p, q] : { std::pair { Point { t - hh, -hh }, Point { t + hh, hh } }, std::pair { Point { t + hh, -hh }, Point { t - hh, hh } } }) {
                    if (auto piece = clip(p, q, hw, hh))
                        line(b, piece->first, piece->second, 0.6f, palette::card_edge(0.38f));
                }
            }
        }
        float rm = 0.86f * std::min(hw, hh);
        Color clear_top = palette::card_top(1);
        disc(b, 0, clear_top, rm + 3, palette::card_top(0));
        // The same five-pointed curve is drawn twice. The second is fainter and turned by PI / 5,
        // half the spacing of the points, so its points fall between those of the first.
        for (auto [phi, alpha] : { std::pair { 0.0f, 0.8f }, std::pair { PI / 5, 0.45f } }) {
            Point prev {};
            for (int i = 0; i <= 360; ++i) {
                float theta = 6 * PI * float(i) / 360;
                // The curve closes after 6 * PI and reaches at most 2 + 2.4 = 4.4 from the centre,
                // hence the scaling by rm / 4.4. The last point is set to the exact start, so
                // rounding leaves no gap.
                float X = i == 360 ? 4.4f : 2 * std::cos(theta) + 2.4f * std::cos(2 * theta / 3);
                float Y = i == 360 ? 0.0f : 2 * std::sin(theta) - 2.4f * std::sin(2 * theta / 3);
                Point p { (X * std::cos(phi) - Y * std::sin(phi)) * rm / 4.4f, (X * std::sin(phi) + Y * std::cos(phi)) * rm / 4.4f };
                if (i > 0)
                    line(b, prev, p, 0.75f, palette::card_ink(alpha));
                prev = p;
            }
        }
        float rb = 0.42f * rm;
        disc(b, 0, palette::card_top(1), rb, palette::card_bottom(1));
        disc(b, rb - 0.5f, palette::card_edge(1), rb + 0.5f, palette::card_edge(1));
        disc(b, rb - 3.375f, palette::card_line(0.9f), rb - 2.625f, palette::card_line(0.9f));
        return std::move(b).finish();
    });
}

std::optional<std::shared_ptr<gui::MeshData const>> wheel_body(float r0, float r1, float r2, std::uint64_t slots)
{
    auto g = wheel_geometry(slots);
    // The whole wheel is built from pockets, copies included, and pocket 0 is centred on angle 0.
    // The highlight uses the same geometry, so the two must change together.
    std::uint64_t P = g.pockets();
    float step = TAU / float(P), h = step / 2;
    MeshBuilder b;
    disc(b, std::max(r0 - 140, 0.0f), palette::paper(0), r0, palette::paper(0.55f));
    for (auto [ro, ri, alpha] : { std::tuple { r0 - 8, r0 - 30, 0.55f }, std::tuple { r0 - 30, r0 - 52, 0.3f } }) {
        // Two points per pocket, each joined to the inner points half a pocket to either side,
        // form a lattice of diamonds. Both bands use the same angles and meet at r0 - 30, so their
        // lines connect.
        for (std::uint64_t i = 0; i < 2 * P; ++i) {
            float a = float(i) * h;
            Point outer { ro * std::cos(a), ro * std::sin(a) };
            line(b, outer, { ri * std::cos(a + h), ri * std::sin(a + h) }, 0.75f, palette::rule(alpha));
            line(b, outer, { ri * std::cos(a - h), ri * std::sin(a - h) }, 0.75f, palette::rule(alpha));
        }
    }
    for (int i = 0; i < 3; ++i)
        ring(b, r0 - std::array { 8.0f, 30.0f, 52.0f }[size_t(i)], palette::rule(0.5f - 0.15f * float(i)));
    for (std::uint64_t j = 0; j < P; ++j) {
        float s = j % 2 == 0 ? 1.0f : 0.55f;
        // With an odd number of pockets the last would have the same shade as pocket 0 beside it.
        // Of 27, pocket 26 therefore gets a shade in between.
        if (P % 2 == 1 && j == P - 1)
            s = 0.78f;
        float mid = float(j) * step;
        mesh::arc_band(b, palette::paper(0.85f * s), palette::paper_edge(s), 0, 0, r0, r1, mid - h, mid + h);
        // Draws only the border at the pocket's start; the next pocket supplies the other one, so
        // no border is drawn twice.
        radial(b, mid - h, r0, r1, 0.75f, palette::rule(1));
        for (float r : { r0 + 6, r1 - 6 })
            diamond(b, { r * std::cos(mid - h), r * std::sin(mid - h) }, 2.2f, palette::stud(0.75f));
    }
    ring(b, r0 + 12, palette::ring(0.8f));
    ring(b, r1 - 12, palette::ring(0.8f));
    disc(b, r1, palette::paper(0.7f), r2, palette::paper(0.3f));
    // Ticks are about 6 px apart, and rounding to whole groups of five keeps the long ones evenly
    // spaced where the circle closes. An r2 of 300 gives 63 groups, so 315 ticks.
    double groups = std::max(1.0, std::round(double(TAU * r2 / 6 / 5)));
    float t = float((2 * std::numbers::pi / groups) / 5);
    auto ticks = static_cast<std::uint64_t>(std::round(TAU / t));
    for (std::uint64_t m = 0; m < ticks; ++m) {
        bool big = m % 5 == 0;
        radial(b, float(m) * t, big ? r2 - 11 : r2 - 7, r2 - 3, 0.75f, palette::stud(big ? 0.7f : 0.35f));
    }
    for (std::uint64_t j = 0; j < P; ++j)
        radial(b, float(j) * step, r1 + 2, r2 - 2, 1.1f, palette::ink(0.7f));
    return std::move(b).finish();
}

// Covers the single pocket centred on angle 0, which is where Chips::advance turns the focused
// slot.
std::optional<std::shared_ptr<gui::MeshData const>> wheel_highlight(float r0, float r1, float r2, std::uint64_t slots)
{
    auto g = wheel_geometry(slots);
    float step = TAU / float(g.pockets()), h = step / 2;
    MeshBuilder b;
    mesh::arc_band(b, palette::gold(0.1f), palette::cream(0.95f), 0, 0, r0, r1, -h, h);
    mesh::arc_band(b, palette::gold(0.22f), palette::gold(0.08f), 0, 0, r1, r2, -h, h);
    radial(b, -h, r0, r2, 1.4f, palette::gold(0.9f));
    radial(b, h, r0, r2, 1.4f, palette::gold(0.9f));
    mesh::stroke_arc(b, palette::gold(1), r1 - 1, -h, h, 2);
    mesh::stroke_arc(b, palette::gold(0.7f), r0 + 1, -h, h, 1.2f);
    return std::move(b).finish();
}

std::optional<std::shared_ptr<gui::MeshData const>> wheel_pointer(float r0, float r1, float r2, float half_height)
{
    // The angle at which the circle r0 reaches half_height, plus 0.12 rad so that the arcs run on
    // past it. For r0 600 and half_height 300 that is 0.524 + 0.12 = 0.644. The clamp keeps asin
    // defined when the height exceeds the radius.
    float ap = std::asin(std::clamp(half_height / std::max(r0, 1.0f), -1.0f, 1.0f)) + 0.12f;
    MeshBuilder b;
    mesh::stroke_arc(b, palette::rule(1), r0, -ap, ap, 1.2f);
    mesh::stroke_arc(b, palette::rule(1), r1, -ap, ap, 0.75f);
    mesh::stroke_arc(b, palette::ink(0.85f), r2, -ap, ap, 1.6f);
    mesh::stroke_arc(b, palette::rule(1), r2 + 18, -ap, ap, 0.75f);
    // An angle of 9 / r2 is 9 px along the circle r2. Counting from -m to m puts one tick exactly
    // at angle 0 and mirrors the long ones on both sides.
    float d = 9 / r2;
    auto m = static_cast<std::int64_t>(ap / d);
    for (std::int64_t i = -m; i <= m; ++i)
        radial(b, float(i) * d, r2 + 4, i % 5 == 0 ? r2 + 13 : r2 + 8, 0.75f, palette::rule(0.85f));
    Color brass = palette::brass(1);
    // A triangle with its tip just inside r1, pointing at the wheel's centre; the fourth corner
    // repeats the tip because the builder takes quads.
    b.quad({ { { r1 - 2, 0 }, { r2 + 16, -9 }, { r2 + 16, 9 }, { r1 - 2, 0 } } }, { brass, brass, brass, brass });
    line(b, { r2 + 16, 0 }, { r2 + 34, 0 }, 1.4f, palette::gold(0.9f));
    Color gold = palette::gold(1);
    b.quad({ { { r2 + 38, -3.2f }, { r2 + 41.2f, 0 }, { r2 + 38, 3.2f }, { r2 + 34.8f, 0 } } }, { gold, gold, gold, gold });
    // These two marks stand 13 px to either side along the circle r2, clear of the triangle's half
    // width of 9.
    radial(b, -13 / r2, r2 + 2, r2 + 18, 1.1f, palette::ink(0.6f));
    radial(b, 13 / r2, r2 + 2, r2 + 18, 1.1f, palette::ink(0.6f));
    return std::move(b).finish();
}

}

}
