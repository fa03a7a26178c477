/*
 * Prepares geometry for drawing: ids and checked data for meshes, the reach of a blurred shadow,
 * and triangle lists for paths. A path is built as a set of contours, polylines into which curves
 * and arcs are flattened as they are added, each piece starting from the last point recorded.
 * Filling clips ears off each contour, while stroking lays a quad along each segment and a fan at
 * each turn; both leave the builder unchanged, so one outline can serve for both. Ids come from
 * two process-wide atomic counters, and mesh data that breaks its rules ends the process instead
 * of being returned as an error.
 */
#include "gui/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace gui {

namespace {

std::atomic<std::uint64_t> g_next_mesh_id { 0 };
// Starts at 1, so the first raster's id is 1, while mesh ids start at 0.
std::atomic<std::uint64_t> g_next_raster_id { 1 };

[[noreturn]] void fail_equal(char const* message, size_t left, size_t right)
{
    std::fprintf(stderr, "assertion `left == right` failed: %s\n  left: %zu\n right: %zu\n", message, left, right);
    std::abort();
}

[[noreturn]] void fail(char const* message)
{
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

}

// How far past the box's sides the shadow can still change an 8-bit colour level, worked out for x
// and y apart. A small or faint shadow thus gets less than the full three sigma.
Point shadow_margin(Size size, float sigma, float alpha)
{
    float most = sigma * 3 + 1;
    if (sigma <= 0)
        return { most, most };
    // The blurred rounded box covers no more than the blurred rectangle round it: the product
    // of the blur of its width at x and of its height at y, the latter at most at its middle.
    auto blurred = [&](float from, float length) {
        // Coverage at `from` outside the near edge of a blurred span of `length`: the difference
        // of two Gaussian tails. A negative `from` lies inside, so -along / 2 gives the middle,
        // where coverage peaks.
        float k = 1 / (sigma * std::numbers::sqrt2_v<float>);
        return 0.5f * (std::erfc(from * k) - std::erfc((from + length) * k));
    };
    // Half of one level in 255, about 0.00196: anything weaker rounds away.
    float least = 0.5f / 255;
    auto beyond = [&](float across, float along) {
        float peak = std::max(alpha, 0.f) * blurred(-along / 2, along);
        if (peak * blurred(0, across) < least)
            return 1.f;
        // The nearest distance past which it stays under half a level, to a tenth of a pixel.
        float lo = 0, hi = 3 * sigma;
        // The tail past three sigma is about 0.00135, already under the threshold, so this is met
        // only with an alpha well above 1.
        if (peak * blurred(hi, across) >= least)
            return most;
        // Coverage falls with distance, so halving works: `lo` stays visible and `hi` stays
        // invisible. With sigma 10 the span of 30 takes nine halvings to reach 0.06.
        while (hi - lo > 0.1f) {
            float mid = (lo + hi) / 2;
            (peak * blurred(mid, across) < least ? hi : lo) = mid;
        }
        return std::min(hi + 1, most);
    };
    return { beyond(size.width, size.height), beyond(size.height, size.width) };
}

// Relaxed order is enough, as the ids need only differ from each other and order no other memory.
std::uint64_t RasterImage::next_id() { return g_next_raster_id.fetch_add(1, std::memory_order_relaxed); }

// All checks run before anything is stored, and the bounds are taken before the vectors are moved
// from. An empty mesh passes and keeps its default bounds.
MeshData::MeshData(std::vector<Point> vertices, std::vector<Hsla> colors, std::vector<std::uint32_t> indices, MeshEdges edges)
    : m_edges(edges)
{
    if (vertices.size() != colors.size())
        fail_equal("MeshData: 每个顶点一份颜色", vertices.size(), colors.size());
    // The message shows the remainder, not the count: 7 indices print left 1, right 0.
    if (indices.size() % 3 != 0)
        fail_equal("MeshData: 索引数须是 3 的倍数", indices.size() % 3, 0);
    if (edges == MeshEdges::SoftRects && vertices.size() % 4 != 0)
        fail_equal("MeshData: 矩形的顶点数须是 4 的倍数", vertices.size() % 4, 0);
    // Without vertices, any index at all fails here.
    for (auto i : indices) {
        if (i >= vertices.size())
            fail("MeshData: 索引越界");
    }
    if (!vertices.empty()) {
        float min_x = vertices[0].x, max_x = vertices[0].x, min_y = vertices[0].y, max_y = vertices[0].y;
        // fmin/fmax keep the held value when the other is NaN.
        for (auto const& p : vertices) {
            min_x = std::fmin(min_x, p.x);
            max_x = std::fmax(max_x, p.x);
            min_y = std::fmin(min_y, p.y);
            max_y = std::fmax(max_y, p.y);
        }
        m_bounds = { { min_x, min_y }, { max_x - min_x, max_y - min_y } };
    }
    m_id = g_next_mesh_id.fetch_add(1, std::memory_order_relaxed);
    m_vertices = std::move(vertices);
    m_colors = std::move(colors);
    m_indices = std::move(indices);
}

std::shared_ptr<MeshData const> MeshData::create(std::vector<Point> vertices, std::vector<Hsla> colors, std::vector<std::uint32_t> indices, MeshEdges edges)
{
    return std::make_shared<MeshData const>(std::move(vertices), std::move(colors), std::move(indices), edges);
}

}

namespace gui {

namespace {

constexpr float curve_tolerance = 0.25f;

// Twice the signed area of the triangle o, a, b; the sign tells which way the corner turns.
float cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Pieces grow with the square root of the length: 100 gives sqrt(400) = 20. A zero length still
// gives one piece, and the cap of 256 is reached at 16384.
int segments_for(float length)
{
    return std::clamp(int(std::ceil(std::sqrt(length / curve_tolerance))), 1, 256);
}

// Works for either winding. A point on an edge counts as inside, because a zero is neither
// negative nor positive.
bool inside_triangle(Point p, Point a, Point b, Point c)
{
    float d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// Ear clipping of one simple polygon.
void triangulate(std::vector<Point> points, std::vector<Point>& out)
{
    // Drop repeated points and the closing duplicate.
    std::vector<Point> poly;
    for (auto p : points) {
        if (poly.empty() || distance(poly.back(), p) > 1e-5f)
            poly.push_back(p);
    }
    while (poly.size() > 1 && distance(poly.front(), poly.back()) <= 1e-5f)
        poly.pop_back();
    if (poly.size() < 3)
        return;
    // Twice the signed area; only its sign is used. Reversing a negative outline makes convex
    // corners turn positive, which the ear test below relies on.
    float area = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        auto a = poly[i], b = poly[(i + 1) % poly.size()];
        area += a.x * b.y - b.x * a.y;
    }
    if (area < 0)
        std::reverse(poly.begin(), poly.end());
    // The corners not yet cut off, as positions in `poly`, which itself stays unchanged.
    std::vector<size_t> idx(poly.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = i;
    size_t guard = 0;
    while (idx.size() > 3 && guard < poly.size() * poly.size()) {
        ++guard;
        bool clipped = false;
        for (size_t i = 0; i < idx.size(); ++i) {
            size_t ia = idx[(i + idx.size() - 1) % idx.size()], ib = idx[i], ic = idx[(i + 1) % idx.size()];
            Point a = poly[ia], b = poly[ib], c = poly[ic];
            float turn = cross(a, b, c);
            if (turn < 0)
                continue; // reflex corner
            if (turn == 0) {
                idx.erase(idx.begin() + long(i)); // collinear: no area to add
                clipped = true;
                // The erase shifts the positions after it, so the scan starts over. Every pass
                // either removes one corner or returns.
                break;
            }
            bool blocked = false;
            for (auto j : idx) {
                if (j == ia || j == ib || j == ic)
                    continue;
                if (inside_triangle(poly[j], a, b, c)) {
                    blocked = true;
                    break;
                }
            }
            if (blocked)
                continue;
            out.insert(out.end(), { a, b, c });
            idx.erase(idx.begin() + long(i));
            clipped = true;
            break;
        }
        if (!clipped) {
            // A self-touching outline: fan out what is left rather than lose it.
            for (size_t i = 1; i + 1 < idx.size(); ++i)
                out.insert(out.end(), { poly[idx[0]], poly[idx[i]], poly[idx[i + 1]] });
            return;
        }
    }
    if (idx.size() == 3 && cross(poly[idx[0]], poly[idx[1]], poly[idx[2]]) != 0)
        out.insert(out.end(), { poly[idx[0]], poly[idx[1]], poly[idx[2]] });
}

Bounds bounds_of(std::vector<Point> const& points)
{
    if (points.empty())
        return {};
    float x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
    for (auto p : points) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return { { x0, y0 }, { x1 - x0, y1 - y0 } };
}

// Both directions must be unit vectors, since the step count and the sweep are taken from them.
// The fan fills the wedge that the two segments' quads leave open on the outside of the turn.
void round_join(Point center, float radius, Point from_dir, Point to_dir, std::vector<Point>& out)
{
    // A fan on the outer side of the turn, from one segment's edge to the next one's.
    float turn = from_dir.x * to_dir.y - from_dir.y * to_dir.x;
    // Only a straight continuation is skipped. A reversal also has no turn but a negative dot
    // product, and gets a half circle.
    if (std::abs(turn) < 1e-6f && from_dir.x * to_dir.x + from_dir.y * to_dir.y > 0)
        return;
    // Picks the normal facing away from the turn. Going from (1, 0) to (0, 1), the turn is 1 and
    // the side -1, so the fan starts at -90 degrees and sweeps +90 to end at 0, the outer edge of
    // the second segment.
    float side = turn > 0 ? -1.f : 1.f;
    float a0 = std::atan2(side * from_dir.x, -side * from_dir.y);
    float sweep = std::atan2(turn, from_dir.x * to_dir.x + from_dir.y * to_dir.y);
    // About two units of arc per step: a right angle at radius 4 is 6.28 long and takes 4 steps.
    int steps = std::clamp(int(std::ceil(std::abs(sweep) * radius / 2)), 1, 32);
    for (int i = 0; i < steps; ++i) {
        float t0 = a0 + sweep * float(i) / float(steps), t1 = a0 + sweep * float(i + 1) / float(steps);
        out.insert(out.end(), { center, { center.x + std::cos(t0) * radius, center.y + std::sin(t0) * radius },
                                  { center.x + std::cos(t1) * radius, center.y + std::sin(t1) * radius } });
    }
}

}

// Gives the open contour, which has at least one point, so callers may read `points.back()`. With
// none open it starts one at the last point recorded, or at the origin when there is none; after a
// close that is the closed contour's last point, not its start.
PathBuilder::Contour& PathBuilder::current()
{
    if (!m_open) {
        Point start = m_contours.empty() || m_contours.back().points.empty() ? Point {} : m_contours.back().points.back();
        m_contours.push_back({ { start }, false });
        m_open = true;
    }
    return m_contours.back();
}

void PathBuilder::move_to(Point p)
{
    // An open contour with just a start point has nothing to draw, so successive moves leave only
    // the last.
    if (m_open && m_contours.back().points.size() <= 1)
        m_contours.pop_back();
    m_contours.push_back({ { p }, false });
    m_open = true;
}

void PathBuilder::line_to(Point p) { current().points.push_back(p); }

void PathBuilder::quad_to(Point c, Point to)
{
    auto& contour = current();
    // A copy, as the pushes below may reallocate the points.
    Point from = contour.points.back();
    // The control polygon is never shorter than the curve, so its length errs towards more pieces.
    // The loop starts at 1 because `from` is already in the contour, and ends at t = 1, which is
    // `to`.
    int n = segments_for(distance(from, c) + distance(c, to));
    for (int i = 1; i <= n; ++i) {
        float t = float(i) / float(n), u = 1 - t;
        contour.points.push_back({ u * u * from.x + 2 * u * t * c.x + t * t * to.x, u * u * from.y + 2 * u * t * c.y + t * t * to.y });
    }
}

void PathBuilder::cubic_to(Point c1, Point c2, Point to)
{
    auto& contour = current();
    Point from = contour.points.back();
    int n = segments_for(distance(from, c1) + distance(c1, c2) + distance(c2, to));
    for (int i = 1; i <= n; ++i) {
        float t = float(i) / float(n), u = 1 - t;
        float a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
        contour.points.push_back({ a * from.x + b * c1.x + cc * c2.x + d * to.x, a * from.y + b * c1.y + cc * c2.y + d * to.y });
    }
}

// Angles are in radians, and the sign of the sweep gives the direction. An open contour is joined
// to the arc's start by a straight line; if it already ends there, the repeated point is skipped
// later by both fill and stroke.
void PathBuilder::arc(Point center, float radius, float start_angle, float end_angle)
{
    Point start { center.x + std::cos(start_angle) * radius, center.y + std::sin(start_angle) * radius };
    if (!m_open)
        move_to(start);
    else
        line_to(start);
    float sweep = end_angle - start_angle;
    int n = std::clamp(segments_for(std::abs(sweep) * radius), 1, 512);
    auto& contour = current();
    for (int i = 1; i <= n; ++i) {
        float a = start_angle + sweep * float(i) / float(n);
        contour.points.push_back({ center.x + std::cos(a) * radius, center.y + std::sin(a) * radius });
    }
}

void PathBuilder::close()
{
    if (!m_open)
        return;
    // Only marked: the start point is not repeated, and stroking adds the last segment by wrapping
    // round.
    m_contours.back().closed = true;
    m_open = false;
}

// Each contour is filled by itself, open ones as if closed, so a contour inside another adds
// triangles over it. The bounds come from the triangles, so a contour without area does not widen
// them.
PathPrimitive PathBuilder::fill(Background background) const
{
    PathPrimitive path;
    path.fill = background;
    for (auto const& contour : m_contours)
        triangulate(contour.points, path.triangles);
    path.bounds = bounds_of(path.triangles);
    return path;
}

// Quads and fans may overlap where segments meet. Open contours end flat, with no cap, and a width
// of zero or less gives a path without triangles.
PathPrimitive PathBuilder::stroke(float width, Background background) const
{
    PathPrimitive path;
    path.fill = background;
    float h = width / 2;
    if (h <= 0)
        return path;
    for (auto const& contour : m_contours) {
        auto const& pts = contour.points;
        size_t n = pts.size();
        if (n < 2)
            continue;
        size_t segments = contour.closed ? n : n - 1;
        Point previous_dir {};
        bool has_previous = false;
        for (size_t i = 0; i < segments; ++i) {
            // The wrap is reached only by a closed contour, whose last segment runs back to the
            // first point.
            Point a = pts[i], b = pts[(i + 1) % n];
            float len = distance(a, b);
            // The previous direction is kept, so the next join still turns from the last segment
            // that had a length.
            if (len <= 1e-6f)
                continue;
            Point dir { (b.x - a.x) / len, (b.y - a.y) / len };
            Point normal { -dir.y * h, dir.x * h };
            Point a0 = a + normal, a1 = a - normal, b0 = b + normal, b1 = b - normal;
            path.triangles.insert(path.triangles.end(), { a0, b0, b1, a0, b1, a1 });
            if (has_previous)
                round_join(a, h, previous_dir, dir, path.triangles);
            previous_dir = dir;
            has_previous = true;
        }
        if (contour.closed && has_previous && n > 2) {
            // Join the last segment to the first.
            Point a = pts[0], b = pts[1];
            float len = distance(a, b);
            if (len > 1e-6f)
                round_join(a, h, previous_dir, { (b.x - a.x) / len, (b.y - a.y) / len }, path.triangles);
        }
    }
    path.bounds = bounds_of(path.triangles);
    return path;
}

// Sums absolute areas, so winding does not matter and overlapping triangles count more than once.
// Points left over after the last whole triangle are ignored.
float triangles_area(std::vector<Point> const& triangles)
{
    float area = 0;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3)
        area += std::abs(cross(triangles[i], triangles[i + 1], triangles[i + 2])) / 2;
    return area;
}

}
