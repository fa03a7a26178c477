/*
 * Carries elements through a frame's three phases: layout request, prepaint, paint. AnyElement
 * stores the layout id from the first phase and the bounds from the second, so each phase depends
 * on the one before. Around the calls into the element it pushes the element's id, and ViewElement
 * pushes its view, always popping in reverse order. Overlays enter through the as_root methods,
 * which start a layout of their own.
 */
#include "gui/element.h"

#include "gui/window.h"

namespace gui {

namespace {

Style const& empty_layout_style()
{
    static Style const s;
    return s;
}

// A view embedded in the tree: renders the entity only when it was notified
// since its last render (or the window was refreshed whole), else runs the
// kept tree again.
class ViewElement final : public Element {
public:
    ViewElement(AnyEntity view, AnyElement (*render)(AnyEntity const&, Window&, App&), bool cached)
        : m_view(std::move(view))
        , m_render(render)
        , m_cached(cached)
    {
    }
    LayoutId request_layout(Window& window, App& app) override
    {
        window.push_view(m_view);
        // The tree is fetched in this phase only. Prepaint and paint dereference the same pointer
        // unchecked, so layout has to run first.
        m_tree = window.view_tree(m_view, m_render, !m_cached);
        auto id = m_tree->request_layout(window, app);
        window.pop_view();
        return id;
    }
    void prepaint(Bounds, Window& window, App& app) override
    {
        window.push_view(m_view);
        m_tree->prepaint(window, app);
        window.pop_view();
    }
    void paint(Bounds, Window& window, App& app) override
    {
        window.push_view(m_view);
        m_tree->paint(window, app);
        window.pop_view();
    }

private:
    AnyEntity m_view;
    AnyElement (*m_render)(AnyEntity const&, Window&, App&);
    bool m_cached;
    std::shared_ptr<AnyElement> m_tree;
};

}

AnyElement view_element(AnyEntity const& entity, AnyElement (*render)(AnyEntity const&, Window&, App&), bool cached)
{
    return AnyElement(std::make_unique<ViewElement>(entity, render, cached));
}

LayoutId AnyElement::request_layout(Window& window, App& app)
{
    if (!m_element) {
        // An empty element still takes a layout node, so the parent gets a usable id and prepaint
        // has bounds to read.
        m_layout = window.request_layout(empty_layout_style(), {});
        return m_layout;
    }
    auto id = m_element->element_id();
    if (id)
        window.push_element_id(*id);
    m_layout = m_element->request_layout(window, app);
    if (id)
        window.pop_element_id();
    return m_layout;
}

void AnyElement::prepaint(Window& window, App& app)
{
    m_bounds = window.layout_bounds(m_layout);
    if (!m_element)
        return;
    auto id = m_element->element_id();
    if (id) {
        window.push_element_id(*id);
        // The parent is read before this element's own index is pushed. Elements without an id add
        // no entry, so their children attach to the nearest ancestor that has one.
        int index = window.snapshot_mut().add({ *id, window.current_path(), m_bounds, window.snapshot_parent() });
        window.push_snapshot_parent(index);
    }
    m_element->prepaint(m_bounds, window, app);
    if (id) {
        window.pop_snapshot_parent();
        window.pop_element_id();
    }
}

void AnyElement::paint(Window& window, App& app)
{
    if (!m_element)
        return;
    auto id = m_element->element_id();
    if (id)
        window.push_element_id(*id);
    m_element->paint(m_bounds, window, app);
    if (id)
        window.pop_element_id();
}

Size AnyElement::measure_as_root(float width, Window& window, App& app)
{
    request_layout(window, app);
    return window.layout_engine().compute_layout_for_width(m_layout, width);
}

void AnyElement::prepaint_at(Point origin, Window& window, App& app)
{
    // The offset is in force only during prepaint; paint reuses the bounds stored there.
    window.push_element_offset(origin);
    prepaint(window, app);
    window.pop_element_offset();
}

void AnyElement::layout_as_root(Size available, Point origin, Window& window, App& app)
{
    request_layout(window, app);
    window.layout_engine().compute_layout(m_layout, available);
    window.push_element_offset(origin);
    prepaint(window, app);
    window.pop_element_offset();
}

}
