#pragma once
// Scrolling arithmetic of a terminal card: the scrollbar's track and thumb,
// dragging the thumb, the wheel's sub-line accumulator, and the grid size
// rule of a resize.

#include <optional>

#include "gui/geometry.h"

namespace terminal {

struct Thumb {
    float track { 0 };  // track length
    float length { 0 };
    float top { 0 };    // within the track
};

// The thumb for a track of `height` − 16; none when there is nothing to show.
std::optional<Thumb> scrollbar_thumb(gui::Bounds bounds, int screen_lines, int history, int display_offset);
// The band at the right edge where presses and hover count as the scrollbar.
bool in_scrollbar_band(gui::Bounds bounds, gui::Point p, int history);
// Where the pointer grabbed the thumb (the thumb's middle when the press is off it).
float scrollbar_grab(gui::Bounds bounds, float pointer_y, int screen_lines, int history, int display_offset);
// The display offset a drag to `pointer_y` asks for; none without a track or history.
std::optional<int> scrollbar_drag_offset(gui::Bounds bounds, float pointer_y, float grab, int screen_lines, int history);

struct WheelStep {
    int lines { 0 };          // positive is towards older output
    float accumulator { 0 };
};
// `delta` in pixels, positive towards older output.
WheelStep wheel_step(float accumulator, float multiplier, float delta, float cell_height, int screen_lines);

struct GridSize {
    int columns { 80 };
    int lines { 24 };
    bool operator==(GridSize const&) const = default;
};
// At least 2 columns and 1 line.
GridSize clamp_grid_size(int columns, int lines);

// Whole pixels for the PTY's window size, clamped to 0..65535.
unsigned short pixel_size(float v);

}
