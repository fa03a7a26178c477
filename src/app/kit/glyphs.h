#pragma once
// Small drawings painted straight from canvases: the branch glyph of the git
// views and the outline of the terminal card area on the dashboard page.

#include "gui/color.h"
#include "gui/scene.h"
#include "gui/window.h"

namespace workspace::glyphs {

struct CardOutline {
    bool stroke { false };
    float stroke_width { 1 };
    gui::Hsla stroke_color {};
    bool fill { false };
    gui::Hsla fill_color {};
    float corner_radius { 0 };
};

// The stroke width of the branch glyph at this width: 1.6 units, at least 1.2 px.
float branch_stroke_width(float width);
// Trunk and branch paths, and the three rings as bordered circles.
void paint_branch_glyph(gui::Bounds bounds, gui::Hsla color, gui::Window& window);
void paint_card_outline(gui::Bounds bounds, CardOutline const& outline, gui::Window& window);

}
