#pragma once
// Overlays: deferred(child) is laid out in place but drawn after the whole
// tree (above it, by priority); anchored() places its children at a point,
// kept inside the window, and hides what lies beneath it from the mouse
// (a deferred child of another kind does so with .occlude()).

#include "gui/element.h"
#include "gui/styled.h"
#include "gui/window.h"

namespace gui {

class Deferred : public Element {
public:
    explicit Deferred(AnyElement child)
        : m_child(std::move(child))
    {
    }
    Deferred(Deferred&&) noexcept = default;
    Deferred& with_priority(int priority) &
    {
        m_priority = priority;
        return *this;
    }
    Deferred&& with_priority(int priority) && { return std::move(with_priority(priority)); }

    LayoutId request_layout(Window& window, App& app) override { return m_child.request_layout(window, app); }
    void prepaint(Bounds, Window& window, App&) override { window.defer_draw(&m_child, window.element_offset(), m_priority); }
    void paint(Bounds, Window& window, App&) override { window.place_deferred(&m_child); }

private:
    AnyElement m_child;
    int m_priority { 0 };
};

template<typename E>
Deferred deferred(E&& child) { return Deferred(AnyElement(std::forward<E>(child))); }

enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };
enum class AnchorFit : std::uint8_t { SwitchAnchor, SnapToWindow };

class Anchored : public Element, public Styled<Anchored> {
public:
    Anchored();
    Anchored(Anchored&&) noexcept = default;

    // A point in window coordinates; without one the children sit where layout put this element.
    Anchored& position(Point p) &
    {
        m_position = p;
        return *this;
    }
    Anchored&& position(Point p) && { return std::move(position(p)); }
    Anchored& anchor(Corner c) &
    {
        m_anchor = c;
        return *this;
    }
    Anchored&& anchor(Corner c) && { return std::move(anchor(c)); }
    Anchored& fit(AnchorFit f) &
    {
        m_fit = f;
        return *this;
    }
    Anchored&& fit(AnchorFit f) && { return std::move(fit(f)); }
    Anchored& offset(Point p) &
    {
        m_offset = p;
        return *this;
    }
    Anchored&& offset(Point p) && { return std::move(offset(p)); }
    template<typename E>
    Anchored& child(E&& e) &
    {
        m_children.emplace_back(AnyElement(std::forward<E>(e)));
        return *this;
    }
    template<typename E>
    Anchored&& child(E&& e) && { return std::move(child(std::forward<E>(e))); }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    std::vector<AnyElement> m_children;
    std::optional<Point> m_position;
    Point m_offset;
    Corner m_anchor { Corner::TopLeft };
    AnchorFit m_fit { AnchorFit::SwitchAnchor };
    Point m_shift;
};

inline Anchored anchored() { return Anchored(); }

}
