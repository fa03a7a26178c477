// Window drag areas: the press logic every platform shares.

#include <algorithm>
#include <cmath>

#include "gui/platform.h"
#include "gui/window.h"

namespace gui {

AreaPress DragAreaPresses::press(WindowArea area, Point position, base::Instant at)
{
    if (area != WindowArea::Drag) {
        m_last.reset();
        return AreaPress::Normal;
    }
    if (m_last) {
        auto [where, when] = *m_last;
        Point d = position - where;
        if (at >= when && at - when <= DOUBLE_CLICK && std::hypot(d.x, d.y) <= DOUBLE_CLICK_DISTANCE) {
            // A third press starts over as a move.
            m_last.reset();
            return AreaPress::ToggleMaximized;
        }
    }
    m_last = { position, at };
    return AreaPress::Move;
}

void Window::insert_drag_area(Hitbox const& hitbox) { m_next.drag_areas.push_back(hitbox.id); }

WindowArea Window::area_at(Point p) const
{
    auto hits = hit_test_at(p);
    if (hits.empty())
        return WindowArea::Normal;
    auto const& areas = m_frame.drag_areas;
    // Only the topmost: a button or a modal over the area keeps its press.
    return std::find(areas.begin(), areas.end(), hits.front()) != areas.end() ? WindowArea::Drag : WindowArea::Normal;
}

}
