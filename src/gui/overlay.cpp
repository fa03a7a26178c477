#include "gui/overlay.h"

namespace gui {

Anchored::Anchored()
{
    m_style.position = Position::Absolute;
    m_style.display = Display::Flex;
    m_style.flex_direction = FlexDirection::Column;
    m_style.sized_by_window = true;
}

LayoutId Anchored::request_layout(Window& window, App& app)
{
    std::vector<LayoutId> ids;
    for (auto& c : m_children)
        ids.push_back(c.request_layout(window, app));
    return window.request_layout(m_style, ids);
}

void Anchored::prepaint(Bounds bounds, Window& window, App& app)
{
    Size size = bounds.size;
    Point origin = m_position ? *m_position + m_offset : bounds.origin + m_offset;
    auto place = [&](Corner c) {
        Point o = origin;
        if (c == Corner::TopRight || c == Corner::BottomRight)
            o.x -= size.width;
        if (c == Corner::BottomLeft || c == Corner::BottomRight)
            o.y -= size.height;
        return o;
    };
    Point o = place(m_anchor);
    Bounds win = window.bounds();
    if (m_fit == AnchorFit::SwitchAnchor) {
        bool right = m_anchor == Corner::TopRight || m_anchor == Corner::BottomRight;
        bool bottom = m_anchor == Corner::BottomLeft || m_anchor == Corner::BottomRight;
        if (!right && o.x + size.width > win.right())
            right = true;
        else if (right && o.x < win.left())
            right = false;
        if (!bottom && o.y + size.height > win.bottom())
            bottom = true;
        else if (bottom && o.y < win.top())
            bottom = false;
        o = place(bottom ? (right ? Corner::BottomRight : Corner::BottomLeft) : (right ? Corner::TopRight : Corner::TopLeft));
    }
    // Whatever the anchor, stay inside the window.
    o.x = std::max(win.left(), std::min(o.x, win.right() - size.width));
    o.y = std::max(win.top(), std::min(o.y, win.bottom() - size.height));
    m_shift = o - bounds.origin;
    // What the overlay covers does not see the mouse.
    window.insert_hitbox({ o, size }, true);
    window.push_element_offset(m_shift);
    for (auto& c : m_children)
        c.prepaint(window, app);
    window.pop_element_offset();
}

void Anchored::paint(Bounds, Window& window, App& app)
{
    for (auto& c : m_children)
        c.paint(window, app);
}

}
