#pragma once
// The game painters' shared drawing toolkit: a triangle-mesh builder with
// quads, outlined quads and arc bands, and the rhythm arc's beam quad.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gui/scene.h"

namespace game::mesh {

struct Point {
    float x { 0 };
    float y { 0 };
};

// Premultiplied: (r·a, g·a, b·a, a) with r, g, b, a in 0..1.
struct Color {
    float r { 0 }, g { 0 }, b { 0 }, a { 0 };
    friend bool operator==(Color, Color) = default;
};

// The point a fraction t of the way from a to b.
inline Point lerp(Point a, Point b, float t) { return { a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t }; }

// Bytes r, g, b at alpha a (0..1), premultiplied as the mesh primitive takes them.
inline Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, float a)
{
    return { r / 255.0f * a, g / 255.0f * a, b / 255.0f * a, a };
}

class MeshBuilder {
public:
    void quad(std::array<Point, 4> const& corners, std::array<Color, 4> const& colors);
    // One quad per edge (0→1, 1→2, 2→3, 3→0); corners overlap, no joins.
    void stroke_quad(std::array<Point, 4> const& corners, Color color, float width);
    // Nothing when no triangle was added. Soft rectangles only when every shape added was a
    // rectangle made by `quad`.
    std::optional<std::shared_ptr<gui::MeshData const>> finish(gui::MeshEdges edges = gui::MeshEdges::Smooth) &&;

    std::vector<Point> const& points() const { return m_points; }
    std::vector<Color> const& colors() const { return m_colors; }
    std::vector<std::uint32_t> const& indices() const { return m_indices; }

private:
    std::vector<Point> m_points;
    std::vector<Color> m_colors;
    std::vector<std::uint32_t> m_indices;
};

// The band between two radii from `start` to `end` (radians, clockwise on
// screen), in the fewest quads that keep a quarter-pixel chord error.
void arc_band(MeshBuilder& builder, Color first, Color second, float cx, float cy, float first_radius, float second_radius, float start, float end);

}

namespace game {

// What the beam quad reads of the rhythm game's arc.
struct ArcLayout {
    mesh::Point center;
    float radius { 0 };
    float line_y { 0 };
    float segments { 1 };
    float span { 0 };
};

// The beam from one arc segment down to the judgement line, fading out toward it.
void arc_quads(ArcLayout const& layout, mesh::MeshBuilder& builder, std::uint64_t segment, float intensity);

}
