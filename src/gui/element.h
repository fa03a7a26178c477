#pragma once
// Elements: built by views every frame, then laid out, prepainted and painted.
// An element tree of a view that was not notified is kept and run again, so
// every phase recomputes what it needs from the element's own fields.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui/geometry.h"
#include "gui/layout.h"

namespace gui {

class App;
class Window;
class AnyEntity;
template<typename T>
class Entity;
template<typename T>
class Context;

// A string, or a (name, index) pair for items of a list: ("toast", 3).
struct ElementId {
    std::string name;
    std::optional<std::uint64_t> index;

    ElementId() = default;
    ElementId(char const* n)
        : name(n)
    {
    }
    ElementId(std::string n)
        : name(std::move(n))
    {
    }
    ElementId(std::string_view n)
        : name(n)
    {
    }
    template<std::integral I>
    ElementId(std::string_view n, I i)
        : name(n)
        , index(static_cast<std::uint64_t>(i))
    {
    }
    std::string to_string() const { return index ? name + "#" + std::to_string(*index) : name; }
    friend bool operator==(ElementId const&, ElementId const&) = default;
};

class Element {
public:
    virtual ~Element() = default;
    virtual std::optional<ElementId> element_id() const { return std::nullopt; }
    // Phase 1: style and children into the layout tree.
    virtual LayoutId request_layout(Window& window, App& app) = 0;
    // Phase 2: bounds known; hitboxes, measurements, scroll offsets.
    virtual void prepaint(Bounds bounds, Window& window, App& app) = 0;
    // Phase 3: primitives and the frame's listeners.
    virtual void paint(Bounds bounds, Window& window, App& app) = 0;
    // The root style, for wrappers that animate it.
    virtual Style* style_mut() { return nullptr; }
};

class AnyElement;

template<typename V>
concept View = requires(V& v, Window& w, Context<V>& cx) {
    { v.render(w, cx) };
};

AnyElement text_element(std::string text);
AnyElement view_element(AnyEntity const& entity, AnyElement (*render)(AnyEntity const&, Window&, App&), bool cached = true);

template<typename V>
AnyElement render_view_thunk(AnyEntity const& entity, Window& window, App& app);

class AnyElement {
public:
    AnyElement() = default;
    explicit AnyElement(std::unique_ptr<Element> e)
        : m_element(std::move(e))
    {
    }
    // Takes the element over: builders are chained on temporaries, so an lvalue is moved from too.
    template<typename E>
        requires std::derived_from<std::remove_cvref_t<E>, Element>
    AnyElement(E&& e)
        : m_element(std::make_unique<std::remove_cvref_t<E>>(std::move(e)))
    {
    }
    AnyElement(std::string text);
    AnyElement(char const* text);
    AnyElement(std::string_view text);
    template<typename V>
    AnyElement(Entity<V> const& view);

    AnyElement(AnyElement&&) noexcept = default;
    AnyElement& operator=(AnyElement&&) noexcept = default;

    explicit operator bool() const { return m_element != nullptr; }
    Element* get() const { return m_element.get(); }

    LayoutId request_layout(Window& window, App& app);
    void prepaint(Window& window, App& app);
    void paint(Window& window, App& app);
    // Lays the element out on its own (overlays) against the available size, then prepaints it at `origin`.
    void layout_as_root(Size available, Point origin, Window& window, App& app);
    // Lays the element out on its own at `width`; prepaint_at places it afterwards.
    Size measure_as_root(float width, Window& window, App& app);
    void prepaint_at(Point origin, Window& window, App& app);
    LayoutId layout_id() const { return m_layout; }
    Bounds bounds() const { return m_bounds; }

private:
    std::unique_ptr<Element> m_element;
    LayoutId m_layout { 0 };
    Bounds m_bounds;
    bool m_root { false };
};

}
