#pragma once
// Vector shapes shared by several views: the rectangle with smooth
// (curvature-continuous) corners.

#include "gui/geometry.h"
#include "gui/scene.h"

namespace ui {

// Appends a closed smooth-cornered rectangle (corner smoothing 0.6) inset by
// `inset` on every side; nothing for empty inner bounds.
void smooth_rect_path(gui::PathBuilder& path, gui::Bounds bounds, float radius, float inset);
// The outline's badge name in other views.
inline void badge_path(gui::PathBuilder& path, gui::Bounds bounds, float radius, float inset) { smooth_rect_path(path, bounds, radius, inset); }

// One corner: the measures of the smooth corner and its edge directions.
struct SmoothCorner {
    float p; // length along each edge taken by the corner
    float a;
    float b;
    float c;
    float d;
    float s; // the arc's section length
    float r;
};
SmoothCorner smooth_corner_measures(float width, float height, float radius);
// `dir_in` runs along the incoming edge towards the corner, `dir_out` away from it.
void smooth_corner_path(gui::PathBuilder& path, gui::Point corner, gui::Point dir_in, gui::Point dir_out, SmoothCorner const& m);

}
