#pragma once
// The factory's shaded primitives: boxes in world space through a projection,
// bands, discs and arcs in screen space. Each appends quads and draws nothing.

#include <cstdint>
#include <functional>

#include "app/game/mesh.h"
#include "app/game/projection.h"

namespace game::factory {

namespace shade {

// A dark / light pair picked by the appearance, premultiplied.
mesh::Color pick(std::uint32_t dark, std::uint32_t light, float alpha);
mesh::Color pick(std::uint32_t dark, std::uint32_t light, float dark_alpha, float light_alpha);
mesh::Color light_tone();
mesh::Color mid_tone();
mesh::Color shade_tone();
mesh::Color highlight();
mesh::Color faint_highlight();
mesh::Color outline();
// r, g and b scaled, alpha kept.
mesh::Color dim(mesh::Color c, float f);
mesh::Color mix(mesh::Color a, mesh::Color b, float t);

}

using Project = std::function<ScreenOffset(WorldPoint)>;

// A one-pixel line between two screen points.
void line(mesh::MeshBuilder& builder, ScreenOffset a, ScreenOffset b, mesh::Color color, float width = 1);

struct BoxColors {
    mesh::Color light, mid, shade;
};
void iso_box(mesh::MeshBuilder& builder, float ox, float oy, float s, WorldPoint bottom, WorldPoint size, float angle);
void iso_box(mesh::MeshBuilder& builder, float ox, float oy, float s, WorldPoint bottom, WorldPoint size, float angle, BoxColors const& colors);
void box_edges(mesh::MeshBuilder& builder, WorldPoint size, Project const& project);
void shaded_band(mesh::MeshBuilder& builder, float x0, float y0, float x1, float y1, float w);
void joint_disc(mesh::MeshBuilder& builder, float cx, float cy, float r);
void stroke_arc(mesh::MeshBuilder& builder, mesh::Color color, float cx, float cy, float rx, float ry, float start, float end, float w);
// A filled ellipse of 32 segments in one colour.
void fill_ellipse(mesh::MeshBuilder& builder, mesh::Color color, float cx, float cy, float rx, float ry);

}
