/*
 * Collects quads into parallel point and colour lists plus a triangle index list, then hands them
 * to the gui as one mesh. Strokes, arc bands and the arc beam all end in `quad`, so triangles are
 * stored in call order. Colours stay premultiplied until `finish` turns them into straight HSLA.
 * `finish` also moves the index list out, so a builder is used up by that call.
 */
#include "app/game/mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "gui/color.h"

namespace game::mesh {

void MeshBuilder::quad(std::array<Point, 4> const& corners, std::array<Color, 4> const& colors)
{
    // Taken before the inserts, so it is the index of this quad's first corner.
    auto base = static_cast<std::uint32_t>(m_points.size());
    m_points.insert(m_points.end(), corners.begin(), corners.end());
    m_colors.insert(m_colors.end(), colors.begin(), colors.end());
    // Two triangles share the diagonal from corner 0 to corner 2, so corners must come in order
    // around the outline.
    for (std::uint32_t i : { 0u, 1u, 2u, 0u, 2u, 3u })
        m_indices.push_back(base + i);
}

void MeshBuilder::stroke_quad(std::array<Point, 4> const& corners, Color color, float width)
{
    for (size_t i = 0; i < 4; ++i) {
        Point a = corners[i], b = corners[(i + 1) % 4];
        float dx = b.x - a.x, dy = b.y - a.y;
        float length = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
        float nx = -dy / length * width * 0.5f, ny = dx / length * width * 0.5f;
        quad({ Point { a.x + nx, a.y + ny }, Point { b.x + nx, b.y + ny }, Point { b.x - nx, b.y - ny }, Point { a.x - nx, a.y - ny } }, { color, color, color, color });
    }
}

std::optional<std::shared_ptr<gui::MeshData const>> MeshBuilder::finish(gui::MeshEdges edges) &&
{
    if (m_indices.empty())
        return std::nullopt;
    std::vector<gui::Point> vertices;
    vertices.reserve(m_points.size());
    for (auto p : m_points)
        vertices.push_back({ p.x, p.y });
    // The framework takes straight colours and premultiplies them itself.
    std::vector<gui::Hsla> colors;
    colors.reserve(m_colors.size());
    for (auto c : m_colors) {
        // Undoes the premultiplication; zero alpha gives black instead of dividing by zero.
        float inv = c.a > 0 ? 1 / c.a : 0;
        auto hsla = gui::to_hsla({ std::clamp(c.r * inv, 0.0f, 1.0f), std::clamp(c.g * inv, 0.0f, 1.0f), std::clamp(c.b * inv, 0.0f, 1.0f), 1 });
        hsla.a = std::clamp(c.a, 0.0f, 1.0f);
        colors.push_back(hsla);
    }
    return gui::MeshData::create(std::move(vertices), std::move(colors), std::move(m_indices), edges);
}

void arc_band(MeshBuilder& builder, Color first, Color second, float cx, float cy, float first_radius, float second_radius, float start, float end)
{
    // The step is sized from `second_radius`, so the larger radius belongs there. At radius 100 it
    // is about 0.141 radians, which makes 45 quads for a full turn.
    float step = std::max(2 * std::acos(1 - 0.25f / std::max(second_radius, 1.0f)), 0.001f);
    float count = std::ceil(std::fabs(end - start) / step);
    std::uint64_t n = 0;
    // A NaN count draws nothing, and the cap keeps the float-to-integer cast in range. An empty
    // sweep still yields one flat quad.
    if (!std::isnan(count))
        n = count >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()) ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint64_t>(std::max(count, 1.0f));
    auto at = [&](float r, float t) { return Point { cx + r * std::cos(t), cy + r * std::sin(t) }; };
    for (std::uint64_t i = 0; i < n; ++i) {
        float t0 = start + (end - start) * static_cast<float>(i) / static_cast<float>(n);
        float t1 = start + (end - start) * static_cast<float>(i + 1) / static_cast<float>(n);
        builder.quad({ at(first_radius, t0), at(first_radius, t1), at(second_radius, t1), at(second_radius, t0) }, { first, first, second, second });
    }
}

}

namespace game {

void arc_quads(ArcLayout const& layout, mesh::MeshBuilder& builder, std::uint64_t segment, float intensity)
{
    using std::numbers::pi_v;
    float w = 0.34f * layout.span * layout.radius;
    // Centres the span on straight up, since y grows downward.
    float a0 = -pi_v<float> / 2 - layout.span / 2;
    float i = static_cast<float>(segment);
    // With 4 segments, segment 1 covers 0.25 to 0.5; one past the end collapses to zero width.
    float s0 = std::clamp(i / layout.segments, 0.0f, 1.0f);
    float s1 = std::clamp((i + 1) / layout.segments, 0.0f, 1.0f);
    auto arc = [&](float s) {
        float t = a0 + layout.span * s;
        return mesh::Point { layout.center.x + layout.radius * std::cos(t), layout.center.y + layout.radius * std::sin(t) };
    };
    auto line = [&](float s) { return mesh::Point { layout.center.x - w / 2 + w * s, layout.line_y }; };
    mesh::Color lit { 248 / 255.0f * intensity, 186 / 255.0f * intensity, 63 / 255.0f * intensity, intensity };
    mesh::Color clear {};
    builder.quad({ arc(s0), arc(s1), line(s1), line(s0) }, { lit, lit, clear, clear });
}

}
