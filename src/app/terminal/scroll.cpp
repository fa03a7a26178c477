#include "app/terminal/scroll.h"

#include <algorithm>
#include <cmath>

namespace terminal {

std::optional<Thumb> scrollbar_thumb(gui::Bounds bounds, int screen_lines, int history, int display_offset)
{
    float track = bounds.size.height - 16;
    if (history <= 0 || bounds.size.width <= 12 || track <= 0)
        return std::nullopt;
    Thumb t;
    t.track = track;
    t.length = std::max(track * float(screen_lines) / float(history + screen_lines), std::min(track, 24.f));
    t.top = (track - t.length) * float(std::max(history - display_offset, 0)) / float(history);
    return t;
}

bool in_scrollbar_band(gui::Bounds bounds, gui::Point p, int history)
{
    if (history <= 0 || bounds.size.width <= 12)
        return false;
    return p.x >= bounds.right() - 12 && p.x <= bounds.right() && p.y >= bounds.top() && p.y <= bounds.bottom();
}

float scrollbar_grab(gui::Bounds bounds, float pointer_y, int screen_lines, int history, int display_offset)
{
    auto thumb = scrollbar_thumb(bounds, screen_lines, history, display_offset);
    if (!thumb)
        return 0;
    float r = pointer_y - (bounds.top() + 8);
    if (r >= thumb->top && r < thumb->top + thumb->length)
        return r - thumb->top;
    return thumb->length / 2;
}

std::optional<int> scrollbar_drag_offset(gui::Bounds bounds, float pointer_y, float grab, int screen_lines, int history)
{
    auto thumb = scrollbar_thumb(bounds, screen_lines, history, 0);
    if (!thumb)
        return std::nullopt;
    float travel = thumb->track - thumb->length;
    float a = std::clamp((pointer_y - (bounds.top() + 8) - grab) / std::max(travel, 1.f), 0.f, 1.f);
    int k = int(std::lround(a * float(history)));
    return history - k;
}

WheelStep wheel_step(float accumulator, float multiplier, float delta, float cell_height, int screen_lines)
{
    float h = std::max(cell_height, 1.f);
    float old = accumulator;
    float next = old + multiplier * delta;
    WheelStep step;
    step.lines = int(std::trunc(next / h)) - int(std::trunc(old / h));
    step.accumulator = std::fmod(next, std::max(float(screen_lines) * cell_height, h));
    return step;
}

GridSize clamp_grid_size(int columns, int lines) { return { std::max(columns, 2), std::max(lines, 1) }; }

unsigned short pixel_size(float v)
{
    if (!(v > 0))
        return 0;
    return (unsigned short)std::min(v, 65535.f);
}

}
