#pragma once
// The frame's drawing: an ordered list of primitives, each under a content mask.
// Views and elements fill it through the window's paint operations; the
// renderer draws it in order. Nothing in here knows about OpenGL.

#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "gui/color.h"
#include "gui/geometry.h"

namespace gui {

// Pixels for a sprite: an alpha mask (glyphs, monochrome SVG icons) or premultiplied
// RGBA (colour glyphs, images, colour SVG). The id keys the renderer's atlas, so
// equal ids must carry equal pixels.
struct RasterImage {
    enum class Format : std::uint8_t { Alpha8, Rgba8Premultiplied };
    std::uint64_t id { 0 };
    int width { 0 };
    int height { 0 };
    Format format { Format::Alpha8 };
    std::vector<std::uint8_t> pixels;

    static std::uint64_t next_id();
};

// A triangle mesh: one colour per vertex, index triples; immutable once built.
// Smooth edges get antialiased outlines; crisp ones (pixel art made of rectangles) keep
// hard edges and cost no outline at all. Soft rectangles are every four vertices one
// rectangle, corners in order round it (indices 0 1 2, 0 2 3 of them): they look as smooth
// ones do, their rims softened in the shader rather than by an outline.
enum class MeshEdges : std::uint8_t { Smooth, Crisp, SoftRects };

class MeshData {
public:
    // Stops the program on a broken invariant (one colour per vertex, index count a
    // multiple of 3, every index below the vertex count).
    static std::shared_ptr<MeshData const> create(std::vector<Point> vertices, std::vector<Hsla> colors, std::vector<std::uint32_t> indices, MeshEdges edges = MeshEdges::Smooth);
    MeshData(std::vector<Point> vertices, std::vector<Hsla> colors, std::vector<std::uint32_t> indices, MeshEdges edges = MeshEdges::Smooth);

    std::vector<Point> const& vertices() const { return m_vertices; }
    std::vector<Hsla> const& colors() const { return m_colors; }
    std::vector<std::uint32_t> const& indices() const { return m_indices; }
    std::uint64_t id() const { return m_id; }
    Bounds const& bounds() const { return m_bounds; }
    MeshEdges edges() const { return m_edges; }

private:
    std::vector<Point> m_vertices;
    std::vector<Hsla> m_colors;
    std::vector<std::uint32_t> m_indices;
    std::uint64_t m_id { 0 };
    Bounds m_bounds;
    MeshEdges m_edges { MeshEdges::Smooth };
};

struct ContentMask {
    Bounds bounds { { -1e9f, -1e9f }, { 2e9f, 2e9f } };
};

struct Quad {
    Bounds bounds;
    ContentMask mask;
    Background background;
    Hsla border_color { 0, 0, 0, 0 };
    Edges<float> border_widths;
    Corners<float> corner_radii;
    float corner_smoothing { 0 }; // 0 circular corners .. 1 fully smoothed (squircle-like)
};

// Box shadow; `bounds` already carries the offset and spread (for an inset shadow:
// the element's box moved by the offset and shrunk by the spread — the hole).
struct Shadow {
    Bounds bounds;
    ContentMask mask;
    Corners<float> corner_radii;
    Hsla color;
    float blur_radius { 0 };
    bool inset { false };
    // For an inset shadow, the box it is clipped to (the element's own box).
    Bounds clip_bounds;
};

// How far past each side of a box of `size` its shadow blurred by `sigma` (half the blur
// radius) at `alpha` can change a pixel by half an 8-bit level: at most three sigmas and a pixel.
Point shadow_margin(Size size, float sigma, float alpha);

// A tessellated path: triangles in logical pixels.
struct PathPrimitive {
    Bounds bounds;
    ContentMask mask;
    std::vector<Point> triangles; // three points per triangle
    Background fill;
    // Maps the triangles (and `bounds`) into the window; the mask is the window's.
    Transform transform;
};

// Builds outlines from lines and curves, then tessellates them into a filled or
// stroked PathPrimitive. Each closed contour fills on its own (no holes).
class PathBuilder {
public:
    void move_to(Point p);
    void line_to(Point p);
    void quad_to(Point control, Point to);
    void cubic_to(Point control1, Point control2, Point to);
    // A circular arc from start_angle to end_angle (radians, clockwise on screen when end > start);
    // joined to the current point by a line, or starting a contour when there is none.
    void arc(Point center, float radius, float start_angle, float end_angle);
    void close();

    bool empty() const { return m_contours.empty(); }
    // Flattened contours; curves become lines within a quarter pixel.
    struct Contour {
        std::vector<Point> points;
        bool closed { false };
    };
    std::vector<Contour> const& contours() const { return m_contours; }

    PathPrimitive fill(Background background) const;
    // A stroke of `width` centred on the outline, with round joins and butt ends.
    PathPrimitive stroke(float width, Background background) const;

private:
    Contour& current();
    std::vector<Contour> m_contours;
    bool m_open { false };
};

// The area the triangles cover (counting overlaps twice).
float triangles_area(std::vector<Point> const& triangles);

struct MonochromeSprite {
    Bounds bounds;
    ContentMask mask;
    Hsla color;
    std::shared_ptr<RasterImage const> raster;
    // Maps `bounds` into the window (turned or skewed icons); the mask is the window's.
    Transform transform;
};

struct PolychromeSprite {
    Bounds bounds;
    ContentMask mask;
    Corners<float> corner_radii;
    float opacity { 1 };
    bool grayscale { false };
    std::shared_ptr<RasterImage const> raster;
    // As for monochrome sprites; the corner radii apply before it.
    Transform transform;
};

struct MeshPrimitive {
    ContentMask mask;
    std::shared_ptr<MeshData const> mesh;
    Transform transform;
    float opacity { 1 };
};

struct BackdropBlur {
    Bounds bounds;
    ContentMask mask;
    Corners<float> corner_radii;
    float radius { 0 };
    // The effect is whole at fraction `mask_full` of the height (top 0, bottom 1) and
    // gone at `mask_clear`, linear between and held beyond; equal fractions mask nothing.
    float mask_full { 0 };
    float mask_clear { 0 };
    float opacity { 1 };
};

using Primitive = std::variant<Shadow, Quad, PathPrimitive, MonochromeSprite, PolychromeSprite, MeshPrimitive, BackdropBlur>;

class Scene {
public:
    void clear() { m_primitives.clear(); }
    void push(Primitive p) { m_primitives.push_back(std::move(p)); }
    std::vector<Primitive> const& primitives() const { return m_primitives; }
    size_t size() const { return m_primitives.size(); }

private:
    std::vector<Primitive> m_primitives;
};

}
