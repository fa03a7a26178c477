// The factory board: how many belt rows fit the floor, the pixel scale and
// origin, the serpentine track and the chevrons that crawl along it.

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/game/circle.h"
#include "app/game/factory/factory.h"
#include "app/game/factory/shapes.h"

namespace game::factory {

namespace {

// Exactly twice TURN, so a half-circle of that radius starting on one row ends on the next.
// Changing one without the other breaks the track at its turns.
constexpr float ROW_PITCH = 1.75f;
constexpr float TURN = 0.875f;

}

std::int64_t key_round(float v)
{
    // NaN passes through clamp, and casting it to an integer is undefined, so it leaves here
    // first. Infinities are caught by the clamp below.
    if (std::isnan(v))
        return 0;
    double r = std::round(double(v));
    return std::int64_t(std::clamp(r, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max())));
}

float TrackSegment::length() const
{
    if (shape == Shape::Line)
        return std::hypot(c - a, d - b);
    return std::abs(c - b) * a;
}

TrackSample Track::sample(float s) const
{
    if (segments.empty())
        return {};
    s = std::clamp(s, 0.0f, total);
    TrackSegment const* seg = &segments.front();
    // The last segment starting at or before s wins, so a joint belongs to the later segment. This
    // relies on the segments being stored in order of start.
    for (auto const& candidate : segments) {
        if (candidate.start <= s)
            seg = &candidate;
    }
    float local = s - seg->start;
    if (seg->shape == TrackSegment::Shape::Arc) {
        // An arc may run with falling angles. The sign turns both the walk along it and the
        // tangent, so the direction points the way the belt travels.
        float sgn = seg->c > seg->b ? 1.0f : -1.0f;
        float angle = seg->b + sgn * local / seg->a;
        return { seg->d + seg->a * std::cos(angle), seg->e + seg->a * std::sin(angle), -sgn * std::sin(angle), sgn * std::cos(angle) };
    }
    float dx = seg->c - seg->a, dy = seg->d - seg->b;
    float len = std::max(std::hypot(dx, dy), 0.000001f);
    dx /= len, dy /= len;
    return { seg->a + local * dx, seg->b + local * dy, dx, dy };
}

Track belt_track(float L, std::uint64_t rows)
{
    Track track;
    auto line = [&](float x0, float y0, float x1, float y1) { track.segments.push_back({ TrackSegment::Shape::Line, x0, y0, x1, y1, 0, 0 }); };
    auto arc = [&](float from, float to, float cx, float cy) { track.segments.push_back({ TrackSegment::Shape::Arc, TURN, from, to, cx, cy, 0 }); };
    line(-1.1f, 0, L, 0);
    // Each pass adds the turn out of row j and then row j + 1. With three rows and L = 5 the lines
    // are 6.1, 5 and 5.7 long and the two turns about 2.75 each, about 22.3 in total. Only a last
    // row that runs rightwards gets the extra 0.7.
    for (std::uint64_t j = 0; j + 1 < rows; ++j) {
        float y = ROW_PITCH * float(j);
        if (j % 2 == 0)
            arc(-PI / 2, PI / 2, L, y + TURN);
        else
            arc(3 * PI / 2, PI / 2, 0, y + TURN);
        std::uint64_t next = j + 1;
        float ny = ROW_PITCH * float(next);
        if (next % 2 == 1)
            line(L, ny, 0, ny);
        else
            line(0, ny, next + 1 == rows ? L + 0.7f : L, ny);
    }
    float at = 0;
    // Track::sample needs these running starts and the total, so this must follow the last push.
    for (auto& seg : track.segments) {
        seg.start = at;
        at += seg.length();
    }
    track.total = at;
    return track;
}

BoardMetrics board_metrics(gui::Bounds const& rect, float k)
{
    BoardMetrics m;
    float iw = (1 - k) * rect.size.width - 56, ih = rect.size.height - 56;
    float w = std::max(iw, 1.0f), h = std::max(ih, 1.0f);
    float c = std::clamp(0.085f * h, 30.0f, 60.0f);
    float g = w / (c * 0.70710677f) - 6.8f;
    float f = (h / c - 2.2516778f) / 0.35355338f - 6.8f;
    // The longest row, rounded down to a half, that meets both the width limit g and the height
    // limit f. With w = 1000 and h = 700, g is about 16.97 and f about 20.1, so seven rows get
    // 5.5, too short, and five rows get 9, which is taken.
    auto candidate = [&](std::uint64_t rows) {
        float depth = float(rows - 1) * ROW_PITCH + 0.8f;
        return std::floor(2 * std::min(g - depth, f - depth)) / 2;
    };
    if (float l7 = candidate(7); l7 >= 9.449999f) {
        m.rows = 7, m.row_length = l7;
    } else if (float l5 = candidate(5); l5 >= 6.2999997f) {
        m.rows = 5, m.row_length = l5;
    } else {
        m.rows = 3, m.row_length = std::max(candidate(3), 5.0f);
    }
    m.track = belt_track(m.row_length, m.rows);
    float L = m.row_length;
    float D = float(m.rows - 1) * ROW_PITCH + 0.8f;
    float W = L + 3.9f, B = -2.9f - D;
    float A = (1.6f + L + D) * 0.35355338f;
    // The tighter of the width and height fits wins, capped at 72. This also shrinks the board
    // when the three-row fallback forces a length of 5 that does not fit.
    m.scale = std::min({ w / ((W - B) * 0.70710677f), h / (4.090155f + A), 72.0f });
    m.origin_x = rect.origin.x + 28 + w / 2 + m.scale * (-0.70710677f * (W + B) / 2);
    m.origin_y = rect.origin.y + 28 + h / 2 + m.scale * (-0.5f * (A - 4.090155f));
    m.inner_x = rect.origin.x + 28, m.inner_y = rect.origin.y + 28, m.inner_w = w, m.inner_h = h;
    // Tests the raw sizes, since w and h were raised to at least 1 to keep the divisions above
    // valid.
    m.room = iw >= 200 && ih >= 140;
    return m;
}

std::vector<std::shared_ptr<gui::MeshData const>> chevron_meshes(BoardMetrics const& metrics, int first, int last)
{
    std::vector<std::shared_ptr<gui::MeshData const>> out;
    auto color = shade::pick(0x35322E, 0x8E867B, 1);
    float s = metrics.scale;
    auto project = iso_project(s);
    for (int t = first; t < last; ++t) {
        mesh::MeshBuilder builder;
        float end = metrics.track.total - 0.65f - 0.14f;
        // Each step t shifts the pattern by an eighth of the pitch, 0.0425, so eight steps make
        // one full cycle.
        for (float d = float(t) * 0.125f * CHEVRON_PITCH; d < end; d += CHEVRON_PITCH) {
            auto p = metrics.track.sample(d);
            float nx = -p.dy, ny = p.dx;
            WorldPoint tip { p.x + 0.14f * p.dx, p.y + 0.14f * p.dy, BELT_Z };
            for (float side : { 1.0f, -1.0f }) {
                WorldPoint from { p.x + side * 0.28f * nx, p.y + side * 0.28f * ny, BELT_Z };
                line(builder, project(from), project(tip), color);
            }
        }
        // A step without a mesh is skipped, so a position in the result need not equal t - first.
        if (auto finished = std::move(builder).finish())
            out.push_back(*finished);
    }
    return out;
}

}
