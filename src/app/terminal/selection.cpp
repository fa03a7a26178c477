#include "app/terminal/selection.h"

#include <algorithm>
#include <cmath>

#include "term/escape_codes.h"
#include "term/term.h"

namespace terminal {

GridHit grid_point(GridGeometry const& g, gui::Point position)
{
    float cw = g.cell_width > 1 ? g.cell_width : 1;
    float ch = g.cell_height > 1 ? g.cell_height : 1;
    float u = std::max((position.x - g.origin.x) / cw, 0.f);
    float fu = std::floor(u);
    int column = std::min(int(fu), g.columns - 1);
    int row = std::min(int(std::floor(std::max((position.y - g.origin.y) / ch, 0.f))), g.lines - 1);
    GridHit hit;
    hit.row = row;
    hit.point = { row - g.display_offset, column };
    hit.side = (u - fu >= 0.5f || fu >= float(g.columns)) ? term::Side::Right : term::Side::Left;
    return hit;
}

int autoscroll_lines(float top, float bottom, float cell_height, float y)
{
    float h = std::max(cell_height, 1.f);
    if (y < top)
        return std::min(int(std::ceil(std::pow(top - y, 1.1f) / h)), 3);
    if (y > bottom)
        return std::max(int(std::floor(-std::pow(y - bottom, 1.1f) / h)), -3);
    return 0;
}

bool reports_mouse(std::uint32_t mode, gui::Modifiers modifiers) { return (mode & term::mode::mouse_mode) && !modifiers.shift; }

namespace {

// Navigation buttons are never reported.
std::optional<ReportButton> report_button(gui::MouseButton button, bool motion)
{
    switch (button) {
    case gui::MouseButton::Left:
        return motion ? ReportButton::MotionLeft : ReportButton::Left;
    case gui::MouseButton::Middle:
        return motion ? ReportButton::MotionMiddle : ReportButton::Middle;
    case gui::MouseButton::Right:
        return motion ? ReportButton::MotionRight : ReportButton::Right;
    default:
        return std::nullopt;
    }
}

}

std::optional<std::string> mouse_report(MouseKind kind, std::optional<gui::MouseButton> button, int column, int row,
    gui::Modifiers modifiers, std::uint32_t mode)
{
    std::optional<ReportButton> b;
    if (kind == MouseKind::WheelUp)
        b = ReportButton::ScrollUp;
    else if (kind == MouseKind::WheelDown)
        b = ReportButton::ScrollDown;
    else if (kind == MouseKind::Motion && !button)
        b = ReportButton::Motion;
    else if (button)
        b = report_button(*button, kind == MouseKind::Motion);
    if (!b)
        return std::nullopt;
    return encode_mouse_report(*b, kind != MouseKind::Release, column, row, KeyModifiers { modifiers.shift, modifiers.alt, modifiers.control, false }, mode);
}

}
