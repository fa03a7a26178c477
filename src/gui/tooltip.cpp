#include "gui/tooltip.h"

#include <algorithm>

#include "gui/div.h"
#include "gui/window.h"

namespace gui {

Point tooltip_origin(Point pointer, Size size, Bounds window)
{
    float m = TOOLTIP_EDGE_MARGIN;
    float x = pointer.x;
    float y = pointer.y + TOOLTIP_POINTER_GAP;
    if (y + size.height > window.bottom() - m)
        y = pointer.y - TOOLTIP_EDGE_MARGIN - size.height;
    // Left and top edges win when the window is smaller than the tooltip.
    x = std::max(window.left() + m, std::min(x, window.right() - m - size.width));
    y = std::max(window.top() + m, std::min(y, window.bottom() - m - size.height));
    return { x, y };
}

TooltipLayer::TooltipLayer(Window& window)
    : m_window(window)
{
}

void TooltipLayer::add(Hitbox const& hitbox, std::string key, TooltipBuilder const& builder)
{
    m_next.push_back({ hitbox.id, std::move(key), builder });
}

void TooltipLayer::end_frame()
{
    m_frame = std::move(m_next);
    m_next.clear();
}

void TooltipLayer::update(bool moved)
{
    // The innermost element under the pointer: painted last.
    Entry const* hovered = nullptr;
    for (auto it = m_frame.rbegin(); it != m_frame.rend(); ++it) {
        if (m_window.is_hovered(it->hitbox)) {
            hovered = &*it;
            break;
        }
    }
    if (!hovered) {
        clear();
        return;
    }
    // The latest builder: the text may have changed with the element (a toggled button).
    m_builder = hovered->builder;
    if (hovered->key != m_owner) {
        bool was_shown = is_shown();
        m_owner = hovered->key;
        m_view = {};
        if (was_shown)
            m_window.refresh();
        start_waiting();
    } else if (m_phase == Phase::Suppressed && moved) {
        start_waiting();
    }
}

void TooltipLayer::suppress()
{
    if (m_owner.empty())
        return;
    bool was_shown = is_shown();
    m_phase = Phase::Suppressed;
    m_view = {};
    m_timer = {};
    if (was_shown)
        m_window.refresh();
}

void TooltipLayer::clear()
{
    // Hidden as by a press, then forgotten.
    suppress();
    m_owner.clear();
    m_builder = nullptr;
    m_phase = Phase::Idle;
}

void TooltipLayer::start_waiting()
{
    m_phase = Phase::Waiting;
    m_view = {};
    std::string owner = m_owner;
    // The task is cancelled when the layer (and so the window) goes.
    m_timer = m_window.app().after(TOOLTIP_DELAY, [this, owner](App&) {
        if (m_phase == Phase::Waiting && m_owner == owner)
            show();
    });
}

void TooltipLayer::show()
{
    if (!m_builder)
        return;
    m_view = m_builder(m_window, m_window.app());
    if (!m_view.entity || !m_view.render) {
        m_view = {};
        m_phase = Phase::Idle;
        return;
    }
    m_phase = Phase::Shown;
    m_anchor = m_window.mouse_position();
    m_window.refresh();
}

std::optional<AnyElement> TooltipLayer::prepaint(App& app)
{
    if (!is_shown())
        return std::nullopt;
    AnyElement element(div().id("tooltip").absolute().whitespace_nowrap().child(view_element(m_view.entity, m_view.render)));
    element.request_layout(m_window, app);
    m_window.layout_engine().compute_layout(element.layout_id(), m_window.viewport_size());
    Size size = m_window.layout_engine().layout_bounds(element.layout_id()).size;
    Point origin = tooltip_origin(m_anchor, size, m_window.bounds());
    element.prepaint_at(origin, m_window, app);
    return element;
}

}
