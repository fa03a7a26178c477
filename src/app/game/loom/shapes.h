#pragma once
// Colour and line helpers the loom's mesh builders share.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/game/mesh.h"
#include "app/kit/theme.h"

namespace game::loom::shapes {

inline std::uint8_t appearance() { return theme::is_dark() ? 1 : 0; }

// A dark / light pair of 0xRRGGBB values at alpha a, premultiplied.
inline mesh::Color pair(std::uint32_t dark, std::uint32_t light, float a)
{
    std::uint32_t v = theme::is_dark() ? dark : light;
    return mesh::rgba(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), a);
}

// A palette token with its alpha multiplied by `factor`, premultiplied.
inline mesh::Color token(unsigned t, float factor)
{
    auto c = theme::hsla_to_rgba(theme::color_alpha(t, factor));
    return { c.r * c.a, c.g * c.a, c.b * c.a, c.a };
}

// A quad of width w along p → q.
inline void line(mesh::MeshBuilder& b, mesh::Point p, mesh::Point q, float w, mesh::Color c)
{
    float dx = q.x - p.x, dy = q.y - p.y;
    float len = std::max(std::hypot(dx, dy), 0.001f);
    float nx = -dy / len * w / 2, ny = dx / len * w / 2;
    b.quad({ { { p.x + nx, p.y + ny }, { q.x + nx, q.y + ny }, { q.x - nx, q.y - ny }, { p.x - nx, p.y - ny } } }, { c, c, c, c });
}

}
