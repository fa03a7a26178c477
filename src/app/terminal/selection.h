#pragma once
// Pointer arithmetic over the grid: which cell and side a window position is
// on, the lines a selection drag scrolls past an edge, and the mouse report
// of a pointer event for applications that asked for them.

#include <optional>
#include <string>

#include "gui/geometry.h"
#include "gui/keymap.h"
#include "gui/platform.h"
#include "term/grid.h"

namespace terminal {

struct GridGeometry {
    gui::Point origin;
    float cell_width { 0 };
    float cell_height { 0 };
    int columns { 80 };
    int lines { 24 };
    int display_offset { 0 };
};

struct GridHit {
    term::Point point;   // grid line (display offset applied) and column
    term::Side side { term::Side::Left };
    int row { 0 };       // viewport row, for mouse reports
};

GridHit grid_point(GridGeometry const& g, gui::Point position);

// Lines one autoscroll tick moves while dragging above (positive, towards
// older output) or below (negative) the grid; 0 inside.
int autoscroll_lines(float top, float bottom, float cell_height, float y);

enum class MouseKind : std::uint8_t { Press, Release, Motion, WheelUp, WheelDown };

// The report bytes; none for navigation buttons or when the modes ask for none.
std::optional<std::string> mouse_report(MouseKind kind, std::optional<gui::MouseButton> button, int column, int row,
    gui::Modifiers modifiers, std::uint32_t mode);

// Mouse input goes to the application: a mouse mode is on and Shift is not held.
bool reports_mouse(std::uint32_t mode, gui::Modifiers modifiers);

}
