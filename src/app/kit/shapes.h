#pragma once
// Vector shapes shared by several views: the rectangle with smooth
// (curvature-continuous) corners.

#include <memory>

#include "gui/geometry.h"
#include "gui/scene.h"

namespace gui {
class Window;
}

namespace ui {

// Appends a closed smooth-cornered rectangle (corner smoothing 0.6) inset by
// `inset` on every side; nothing for empty inner bounds.
void smooth_rect_path(gui::PathBuilder& path, gui::Bounds bounds, float radius, float inset);
// The outline's badge name in other views.
inline void badge_path(gui::PathBuilder& path, gui::Bounds bounds, float radius, float inset) { smooth_rect_path(path, bounds, radius, inset); }

// One marker of a laned drawing (a graph node or the join towards another row).
struct TintedMarker {
    int column { 0 };
    int row { 0 };
    int target_row { 0 };
    unsigned series { 0 };
    // Prepared outlines in the drawing's own coordinates: the dim one and the full one.
    std::shared_ptr<gui::PathPrimitive const> paths[2];
    float progress { 0 };
};
// The marker's point: the cell's centre column at the row's lower edge, plus the origin.
gui::Point tinted_marker_point(TintedMarker const& marker, gui::Point origin, float cell_width, float cell_height);
void paint_tinted_path(gui::Window& window, TintedMarker const& marker, gui::Point origin, float cell_width, float cell_height);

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
