#pragma once
// The frame around every sidebar row: it measures the row for the next frame
// and slides it out of the way of the dragged row, with the drop marker.

#include <cstddef>

#include "app/workspace/reorder.h"
#include "gui/element.h"
#include "gui/window.h"

namespace workspace::reorder {

gui::AnyElement row_frame(DragState& drag, DragList kind, size_t project, size_t row, gui::AnyElement content, gui::Window& window, gui::App& app);

// The sidebar's accent line used as the drop marker, at `top` pixels (auto when none).
gui::AnyElement drop_marker(std::optional<float> top, bool at_bottom);

}
