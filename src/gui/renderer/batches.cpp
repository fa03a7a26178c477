#include "gui/renderer/batches.h"

#include <cmath>
#include <numbers>

namespace gui::render {

namespace {

void put(float (&out)[4], float a, float b, float c, float d)
{
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
}

void put(float (&out)[4], Bounds const& b) { put(out, b.origin.x, b.origin.y, b.size.width, b.size.height); }
void put(float (&out)[4], Corners<float> const& c) { put(out, c.top_left, c.top_right, c.bottom_right, c.bottom_left); }
void put(float (&out)[4], Rgba c) { put(out, c.r, c.g, c.b, c.a); }

struct Fill {
    float color0[4], color1[4], grad[4];
    float space;
};

Fill fill_of(Background const& bg)
{
    Fill f {};
    if (bg.kind == Background::Kind::Solid) {
        put(f.color0, to_rgba(bg.solid));
        put(f.color1, to_rgba(bg.solid));
        put(f.grad, 0, 0, 0, 1);
        f.space = 0;
    } else {
        put(f.color0, to_rgba(bg.stops[0].color));
        put(f.color1, to_rgba(bg.stops[1].color));
        put(f.grad, 1, bg.angle * std::numbers::pi_v<float> / 180.f, bg.stops[0].percentage, bg.stops[1].percentage);
        f.space = bg.color_space == ColorSpace::Oklab ? 1.f : 0.f;
    }
    return f;
}

bool is_visible(Background const& bg)
{
    if (bg.kind == Background::Kind::Solid)
        return bg.solid.a > 0;
    return bg.stops[0].color.a > 0 || bg.stops[1].color.a > 0;
}

// Whether the box can show anything inside the mask and the viewport.
bool reaches(Bounds const& b, ContentMask const& mask, Size viewport)
{
    Bounds view { { 0, 0 }, viewport };
    return !b.is_empty() && !b.intersect(mask.bounds).is_empty() && !b.intersect(view).is_empty();
}

}

void FramePlan::clear()
{
    quads.clear();
    shadows.clear();
    path_vertices.clear();
    sprites.clear();
    sprite_rasters.clear();
    meshes.clear();
    blurs.clear();
    batches.clear();
}

void FramePlan::build(Scene const& scene, Size viewport)
{
    clear();
    auto extend = [&](BatchKind kind, size_t first, size_t count) {
        if (!batches.empty() && batches.back().kind == kind && kind != BatchKind::Mesh && kind != BatchKind::BackdropBlur
            && batches.back().first + batches.back().count == first) {
            batches.back().count += count;
            return;
        }
        batches.push_back({ kind, first, count });
    };

    for (auto const& primitive : scene.primitives()) {
        std::visit(
            [&](auto const& p) {
                using T = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<T, Quad>) {
                    bool border = p.border_color.a > 0
                        && (p.border_widths.top > 0 || p.border_widths.right > 0 || p.border_widths.bottom > 0 || p.border_widths.left > 0);
                    if (!(is_visible(p.background) || border) || !reaches(p.bounds, p.mask, viewport))
                        return;
                    QuadInstance q {};
                    put(q.bounds, p.bounds);
                    put(q.mask, p.mask.bounds);
                    put(q.radii, p.corner_radii);
                    put(q.borders, p.border_widths.top, p.border_widths.right, p.border_widths.bottom, p.border_widths.left);
                    put(q.border_color, to_rgba(p.border_color));
                    auto f = fill_of(p.background);
                    std::copy(std::begin(f.color0), std::end(f.color0), q.color0);
                    std::copy(std::begin(f.color1), std::end(f.color1), q.color1);
                    std::copy(std::begin(f.grad), std::end(f.grad), q.grad);
                    put(q.extra, f.space, std::clamp(p.corner_smoothing, 0.f, 1.f), 0, 0);
                    extend(BatchKind::Quads, quads.size(), 1);
                    quads.push_back(q);
                } else if constexpr (std::is_same_v<T, Shadow>) {
                    if (p.color.a <= 0)
                        return;
                    float sigma = std::max(0.f, p.blur_radius) / 2;
                    Bounds reach = p.inset ? p.clip_bounds : Bounds { { p.bounds.origin.x - 3 * sigma, p.bounds.origin.y - 3 * sigma }, { p.bounds.size.width + 6 * sigma, p.bounds.size.height + 6 * sigma } };
                    if (!reaches(reach, p.mask, viewport))
                        return;
                    ShadowInstance s {};
                    put(s.bounds, p.bounds);
                    put(s.mask, p.mask.bounds);
                    put(s.radii, p.corner_radii);
                    put(s.color, to_rgba(p.color));
                    put(s.params, sigma, p.inset ? 1.f : 0.f, 0, 0);
                    put(s.clip, p.clip_bounds);
                    extend(BatchKind::Shadows, shadows.size(), 1);
                    shadows.push_back(s);
                } else if constexpr (std::is_same_v<T, PathPrimitive>) {
                    if (p.triangles.size() < 3 || !is_visible(p.fill) || !reaches(p.bounds, p.mask, viewport))
                        return;
                    auto f = fill_of(p.fill);
                    PathVertex v {};
                    put(v.bounds, p.bounds);
                    put(v.mask, p.mask.bounds);
                    std::copy(std::begin(f.color0), std::end(f.color0), v.color0);
                    std::copy(std::begin(f.color1), std::end(f.color1), v.color1);
                    std::copy(std::begin(f.grad), std::end(f.grad), v.grad);
                    v.space = f.space;
                    size_t n = p.triangles.size() / 3 * 3;
                    size_t first = path_vertices.size();
                    for (size_t i = 0; i < n; ++i) {
                        v.pos[0] = p.triangles[i].x;
                        v.pos[1] = p.triangles[i].y;
                        path_vertices.push_back(v);
                    }
                    extend(BatchKind::Paths, first, n);
                } else if constexpr (std::is_same_v<T, MonochromeSprite> || std::is_same_v<T, PolychromeSprite>) {
                    if (!p.raster || p.raster->width <= 0 || p.raster->height <= 0 || !reaches(p.bounds, p.mask, viewport))
                        return;
                    SpriteInstance s {};
                    put(s.bounds, p.bounds);
                    put(s.mask, p.mask.bounds);
                    BatchKind kind;
                    if constexpr (std::is_same_v<T, MonochromeSprite>) {
                        if (p.color.a <= 0)
                            return;
                        put(s.color, to_rgba(p.color));
                        put(s.params, 1, 0, 0, 0);
                        kind = BatchKind::MonochromeSprites;
                    } else {
                        if (p.opacity <= 0)
                            return;
                        put(s.radii, p.corner_radii);
                        put(s.params, p.opacity, p.grayscale ? 1.f : 0.f, 1, 0);
                        kind = BatchKind::PolychromeSprites;
                    }
                    extend(kind, sprites.size(), 1);
                    sprites.push_back(s);
                    sprite_rasters.push_back(&p.raster);
                } else if constexpr (std::is_same_v<T, MeshPrimitive>) {
                    if (!p.mesh || p.mesh->indices().empty() || p.opacity <= 0)
                        return;
                    batches.push_back({ BatchKind::Mesh, meshes.size(), 1 });
                    meshes.push_back(&p);
                } else if constexpr (std::is_same_v<T, BackdropBlur>) {
                    if (p.radius <= 0 || !reaches(p.bounds, p.mask, viewport))
                        return;
                    batches.push_back({ BatchKind::BackdropBlur, blurs.size(), 1 });
                    blurs.push_back(&p);
                }
            },
            primitive);
    }
}

}
