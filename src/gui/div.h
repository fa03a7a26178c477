#pragma once
// div(): the flex container with the fluent style API, children, and the
// listeners of the frame: mouse (capture and bubble), click, hover, scroll,
// keys, actions, focus tracking, key contexts, drag and drop.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

#include "gui/element.h"
#include "gui/styled.h"
#include "gui/window.h"

namespace gui {

// Scroll position of a scroll container, shared between a view and its element.
struct ScrollState {
    Point offset;      // <= 0: how far the content is moved up and left
    Bounds viewport;   // as laid out last frame
    Size content;      // content extent last frame
    std::vector<Bounds> children; // children bounds last frame, without the offset
};

class ScrollHandle {
public:
    ScrollHandle()
        : m_state(std::make_shared<ScrollState>())
    {
    }
    Point offset() const { return m_state->offset; }
    void set_offset(Point p) { m_state->offset = p; }
    Bounds viewport() const { return m_state->viewport; }
    Size content_size() const { return m_state->content; }
    // Largest distance the content can move.
    Point max_offset() const;
    // Scrolls the child at `index` into view (its bounds from the last frame).
    void scroll_to_child(size_t index);
    std::shared_ptr<ScrollState> const& state() const { return m_state; }

private:
    std::shared_ptr<ScrollState> m_state;
};

class Div : public Element, public Styled<Div> {
public:
    using MouseFn = std::function<void(MouseDownEvent const&, Window&, App&)>;
    using ClickFn = std::function<void(ClickEvent const&, Window&, App&)>;

    Div() = default;
    Div(Div&&) noexcept = default;
    Div& operator=(Div&&) noexcept = default;

    Div& id(ElementId id) &
    {
        m_id = std::move(id);
        return *this;
    }
    Div&& id(ElementId id) && { return std::move(this->id(std::move(id))); }
    // Takes the child over (moved from even when passed by name).
    template<typename E>
    Div& child(E&& e) &
    {
        m_children.emplace_back(AnyElement(std::forward<E>(e)));
        return *this;
    }
    template<typename E>
    Div&& child(E&& e) && { return std::move(child(std::forward<E>(e))); }
    Div& children(std::vector<AnyElement> elements) &
    {
        for (auto& e : elements)
            m_children.push_back(std::move(e));
        return *this;
    }
    Div&& children(std::vector<AnyElement> elements) && { return std::move(children(std::move(elements))); }
    template<typename E>
    Div& when(bool condition, E&& fn) &
    {
        if (condition)
            fn(*this);
        return *this;
    }
    template<typename E>
    Div&& when(bool condition, E&& fn) && { return std::move(when(condition, std::forward<E>(fn))); }

    Div& key_context(std::string_view context) &;
    Div&& key_context(std::string_view context) && { return std::move(key_context(std::move(context))); }
    Div& track_focus(FocusHandle const& handle) &;
    Div&& track_focus(FocusHandle const& handle) && { return std::move(track_focus(std::move(handle))); }
    // A focused element Tab passes by (it still takes the focus by a press or from code).
    Div& tab_stop(bool stop) &;
    Div&& tab_stop(bool stop) && { return std::move(tab_stop(stop)); }
    // Tab stays among the focusable elements inside this one while it is drawn (modals).
    Div& trap_focus() &;
    Div&& trap_focus() && { return std::move(trap_focus()); }
    // A ring of this colour around the element while it has the focus and the keyboard
    // brought it there (Window::focus_visible); a press never shows it.
    Div& focus_ring(Hsla color) &;
    Div&& focus_ring(Hsla color) && { return std::move(focus_ring(color)); }
    Div& track_scroll(ScrollHandle const& handle) &;
    Div&& track_scroll(ScrollHandle const& handle) && { return std::move(track_scroll(std::move(handle))); }
    // Hides what lies beneath from the mouse.
    Div& occlude() &;
    Div&& occlude() && { return std::move(occlude()); }
    // Paint-time refinements while hovered or pressed (background, border, shadow, opacity, cursor, text colour).
    Div& hover(std::function<void(Style&)> fn) &;
    Div&& hover(std::function<void(Style&)> fn) && { return std::move(hover(std::move(fn))); }
    Div& active(std::function<void(Style&)> fn) &;
    Div&& active(std::function<void(Style&)> fn) && { return std::move(active(std::move(fn))); }

    Div& on_click(ClickFn fn) &;
    Div&& on_click(ClickFn fn) && { return std::move(on_click(std::move(fn))); }
    Div& on_mouse_down(MouseButton button, MouseFn fn) &;
    Div&& on_mouse_down(MouseButton button, MouseFn fn) && { return std::move(on_mouse_down(button, std::move(fn))); }
    Div& on_any_mouse_down(MouseFn fn) &;
    Div&& on_any_mouse_down(MouseFn fn) && { return std::move(on_any_mouse_down(std::move(fn))); }
    Div& capture_any_mouse_down(MouseFn fn) &;
    Div&& capture_any_mouse_down(MouseFn fn) && { return std::move(capture_any_mouse_down(std::move(fn))); }
    Div& on_mouse_up(MouseButton button, std::function<void(MouseUpEvent const&, Window&, App&)> fn) &;
    Div&& on_mouse_up(MouseButton button, std::function<void(MouseUpEvent const&, Window&, App&)> fn) && { return std::move(on_mouse_up(button, std::move(fn))); }
    Div& capture_any_mouse_up(std::function<void(MouseUpEvent const&, Window&, App&)> fn) &;
    Div&& capture_any_mouse_up(std::function<void(MouseUpEvent const&, Window&, App&)> fn) && { return std::move(capture_any_mouse_up(std::move(fn))); }
    // Any button pressed outside the element's bounds (capture phase).
    Div& on_mouse_down_out(MouseFn fn) &;
    Div&& on_mouse_down_out(MouseFn fn) && { return std::move(on_mouse_down_out(std::move(fn))); }
    Div& on_mouse_move(std::function<void(MouseMoveEvent const&, Window&, App&)> fn) &;
    Div&& on_mouse_move(std::function<void(MouseMoveEvent const&, Window&, App&)> fn) && { return std::move(on_mouse_move(std::move(fn))); }
    Div& on_scroll_wheel(std::function<void(ScrollWheelEvent const&, Window&, App&)> fn) &;
    Div&& on_scroll_wheel(std::function<void(ScrollWheelEvent const&, Window&, App&)> fn) && { return std::move(on_scroll_wheel(std::move(fn))); }
    Div& on_hover(std::function<void(bool const&, Window&, App&)> fn) &;
    Div&& on_hover(std::function<void(bool const&, Window&, App&)> fn) && { return std::move(on_hover(std::move(fn))); }
    Div& on_key_down(std::function<void(KeyDownEvent const&, Window&, App&)> fn) &;
    Div&& on_key_down(std::function<void(KeyDownEvent const&, Window&, App&)> fn) && { return std::move(on_key_down(std::move(fn))); }
    Div& capture_key_down(std::function<void(KeyDownEvent const&, Window&, App&)> fn) &;
    Div&& capture_key_down(std::function<void(KeyDownEvent const&, Window&, App&)> fn) && { return std::move(capture_key_down(std::move(fn))); }
    Div& on_key_up(std::function<void(KeyUpEvent const&, Window&, App&)> fn) &;
    Div&& on_key_up(std::function<void(KeyUpEvent const&, Window&, App&)> fn) && { return std::move(on_key_up(std::move(fn))); }
    Div& on_modifiers_changed(std::function<void(ModifiersChangedEvent const&, Window&, App&)> fn) &;
    Div&& on_modifiers_changed(std::function<void(ModifiersChangedEvent const&, Window&, App&)> fn) && { return std::move(on_modifiers_changed(std::move(fn))); }
    Div& on_drop_paths(std::function<void(std::vector<std::filesystem::path> const&, Window&, App&)> fn) &;
    Div&& on_drop_paths(std::function<void(std::vector<std::filesystem::path> const&, Window&, App&)> fn) && { return std::move(on_drop_paths(std::move(fn))); }

    // Moves the window when pressed, maximises it when double-clicked (a title bar).
    Div& window_drag_area() &;
    Div&& window_drag_area() && { return std::move(window_drag_area()); }
    // A view shown near the pointer once it rests on the element (gui/tooltip.h).
    Div& tooltip(TooltipBuilder builder) &;
    Div&& tooltip(TooltipBuilder builder) && { return std::move(tooltip(std::move(builder))); }

    // fn(A const&, Window&, App&), e.g. cx.listener(&View::copy).
    template<typename A, typename F>
    Div& on_action(F&& fn) &
    {
        std::function<void(A const&, Window&, App&)> f(std::forward<F>(fn));
        return add_action(typeid(A), DispatchPhase::Bubble, [f = std::move(f)](Action const& a, Window& w, App& app) { f(static_cast<A const&>(a), w, app); });
    }
    template<typename A, typename F>
    Div&& on_action(F&& fn) && { return std::move(on_action<A>(std::forward<F>(fn))); }
    template<typename A, typename F>
    Div& capture_action(F&& fn) &
    {
        std::function<void(A const&, Window&, App&)> f(std::forward<F>(fn));
        return add_action(typeid(A), DispatchPhase::Capture, [f = std::move(f)](Action const& a, Window& w, App& app) { f(static_cast<A const&>(a), w, app); });
    }
    template<typename A, typename F>
    Div&& capture_action(F&& fn) && { return std::move(capture_action<A>(std::forward<F>(fn))); }

    // Starts a drag carrying `value` when the pressed pointer moves.
    template<typename T>
    Div&& on_drag(T value) && { return std::move(on_drag<T>(std::move(value))); }
    template<typename T>
    Div& on_drag(T value) &
    {
        m_drag = DragSource { typeid(T), [value](void) -> std::shared_ptr<void> { return std::make_shared<T>(value); } };
        return *this;
    }
    template<typename T>
    Div&& on_drag_move(std::function<void(DragMoveEvent<T> const&, Window&, App&)> fn) && { return std::move(on_drag_move<T>(std::move(fn))); }
    template<typename T>
    Div& on_drag_move(std::function<void(DragMoveEvent<T> const&, Window&, App&)> fn) &
    {
        listeners().drag_moves.push_back([fn = std::move(fn)](MouseMoveEvent const& e, Bounds b, Window& w, App& app) {
            if (auto const* d = w.active_drag<T>())
                fn(DragMoveEvent<T> { e, b, d }, w, app);
        });
        return *this;
    }
    template<typename T>
    Div&& on_drop(std::function<void(T const&, Window&, App&)> fn) && { return std::move(on_drop<T>(std::move(fn))); }
    template<typename T>
    Div& on_drop(std::function<void(T const&, Window&, App&)> fn) &
    {
        listeners().drops.push_back([fn = std::move(fn)](Window& w, App& app) {
            if (auto const* d = w.active_drag<T>()) {
                fn(*d, w, app);
                return true;
            }
            return false;
        });
        return *this;
    }

    // Element.
    std::optional<ElementId> element_id() const override { return m_id; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    Style* style_mut() override { return &m_style; }

    std::vector<AnyElement>& children_mut() { return m_children; }

private:
    struct Interaction {
        std::optional<MouseDownEvent> pending;
        bool pressed { false };
        std::optional<Point> drag_start;
        Point scroll_offset;
    };
    struct DragSource {
        std::type_index type;
        std::function<std::shared_ptr<void>()> make;
    };

    Div& add_action(std::type_index type, DispatchPhase phase, std::function<void(Action const&, Window&, App&)> fn);
    bool is_interactive() const;
    bool scrolls() const { return m_style.overflow_x == Overflow::Scroll || m_style.overflow_y == Overflow::Scroll; }

    std::optional<ElementId> m_id;
    std::vector<AnyElement> m_children;
    std::optional<KeyContext> m_key_context;
    FocusHandle m_focus;
    std::optional<ScrollHandle> m_scroll_handle;
    bool m_occlude { false };
    std::function<void(Style&)> m_hover_style;
    std::function<void(Style&)> m_active_style;

    std::optional<DragSource> m_drag;
    TooltipBuilder m_tooltip;
    bool m_tab_stop { true };
    bool m_trap_focus { false };
    std::optional<Hsla> m_focus_ring;
    bool m_window_drag { false };
public:
    // Listeners live out of line: most elements have none, and builders move cheaply.
    struct Listeners {
        std::vector<ClickFn> click;
        std::vector<std::pair<std::optional<MouseButton>, MouseFn>> mouse_down;
        std::vector<MouseFn> capture_mouse_down;
        std::vector<std::pair<std::optional<MouseButton>, std::function<void(MouseUpEvent const&, Window&, App&)>>> mouse_up;
        std::vector<std::function<void(MouseUpEvent const&, Window&, App&)>> capture_mouse_up;
        std::vector<MouseFn> mouse_down_out;
        std::vector<std::function<void(MouseMoveEvent const&, Window&, App&)>> mouse_move;
        std::vector<std::function<void(ScrollWheelEvent const&, Window&, App&)>> scroll_wheel;
        std::vector<std::function<void(bool const&, Window&, App&)>> hover;
        std::vector<std::function<void(KeyDownEvent const&, Window&, App&)>> key_down;
        std::vector<std::function<void(KeyDownEvent const&, Window&, App&)>> capture_key_down;
        std::vector<std::function<void(KeyUpEvent const&, Window&, App&)>> key_up;
        std::vector<std::function<void(ModifiersChangedEvent const&, Window&, App&)>> modifiers;
        std::vector<std::function<void(std::vector<std::filesystem::path> const&, Window&, App&)>> drop_paths;
        std::vector<std::tuple<std::type_index, DispatchPhase, std::function<void(Action const&, Window&, App&)>>> actions;
        std::vector<std::function<void(MouseMoveEvent const&, Bounds, Window&, App&)>> drag_moves;
        std::vector<std::function<bool(Window&, App&)>> drops;
    };
    Listeners& listeners()
    {
        if (!m_listeners)
            m_listeners = std::make_unique<Listeners>();
        return *m_listeners;
    }

private:
    std::unique_ptr<Listeners> m_listeners;

    // Per frame.
    LayoutId m_layout { 0 };
    bool m_interactive { false };
    std::string m_key;
    Hitbox m_hitbox;
    Point m_scroll_offset;
};

inline Div div() { return Div(); }

}
