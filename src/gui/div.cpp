#include "gui/div.h"

#include <cmath>

namespace gui {

namespace {

// Set once the deepest focusable element under a mouse press took the focus,
// so the elements around it leave it there. Reset in each press's capture phase.
bool press_focused = false;

}

Point ScrollHandle::max_offset() const
{
    return { std::max(0.f, m_state->content.width - m_state->viewport.size.width), std::max(0.f, m_state->content.height - m_state->viewport.size.height) };
}

void ScrollHandle::scroll_to_child(size_t index)
{
    auto& s = *m_state;
    if (index >= s.children.size())
        return;
    Bounds child = s.children[index];
    // Child bounds are relative to the unscrolled content origin.
    float top = child.top() - s.viewport.top();
    float bottom = child.bottom() - s.viewport.top();
    float view_h = s.viewport.size.height;
    float y = -s.offset.y;
    if (top < y)
        y = top;
    else if (bottom > y + view_h)
        y = bottom - view_h;
    auto max = max_offset();
    s.offset.y = -std::clamp(y, 0.f, max.y);
}

Div& Div::key_context(std::string_view context) &
{
    auto parsed = KeyContext::parse(context);
    if (parsed.is_error())
        fatal(parsed.error());
    m_key_context = std::move(parsed).value();
    return *this;
}

Div& Div::track_focus(FocusHandle const& handle) &
{
    m_focus = handle;
    return *this;
}

Div& Div::tab_stop(bool stop) &
{
    m_tab_stop = stop;
    return *this;
}

Div& Div::trap_focus() &
{
    m_trap_focus = true;
    return *this;
}

Div& Div::focus_ring(Hsla color) &
{
    m_focus_ring = color;
    return *this;
}

Div& Div::track_scroll(ScrollHandle const& handle) &
{
    m_scroll_handle = handle;
    return *this;
}

Div& Div::occlude() &
{
    m_occlude = true;
    return *this;
}

Div& Div::hover(std::function<void(Style&)> fn) &
{
    m_hover_style = std::move(fn);
    return *this;
}

Div& Div::active(std::function<void(Style&)> fn) &
{
    m_active_style = std::move(fn);
    return *this;
}

Div& Div::on_click(ClickFn fn) &
{
    listeners().click.push_back(std::move(fn));
    return *this;
}

Div& Div::on_mouse_down(MouseButton button, MouseFn fn) &
{
    listeners().mouse_down.push_back({ button, std::move(fn) });
    return *this;
}

Div& Div::on_any_mouse_down(MouseFn fn) &
{
    listeners().mouse_down.push_back({ std::nullopt, std::move(fn) });
    return *this;
}

Div& Div::capture_any_mouse_down(MouseFn fn) &
{
    listeners().capture_mouse_down.push_back(std::move(fn));
    return *this;
}

Div& Div::on_mouse_up(MouseButton button, std::function<void(MouseUpEvent const&, Window&, App&)> fn) &
{
    listeners().mouse_up.push_back({ button, std::move(fn) });
    return *this;
}

Div& Div::capture_any_mouse_up(std::function<void(MouseUpEvent const&, Window&, App&)> fn) &
{
    listeners().capture_mouse_up.push_back(std::move(fn));
    return *this;
}

Div& Div::on_mouse_down_out(MouseFn fn) &
{
    listeners().mouse_down_out.push_back(std::move(fn));
    return *this;
}

Div& Div::on_mouse_move(std::function<void(MouseMoveEvent const&, Window&, App&)> fn) &
{
    listeners().mouse_move.push_back(std::move(fn));
    return *this;
}

Div& Div::on_scroll_wheel(std::function<void(ScrollWheelEvent const&, Window&, App&)> fn) &
{
    listeners().scroll_wheel.push_back(std::move(fn));
    return *this;
}

Div& Div::on_hover(std::function<void(bool const&, Window&, App&)> fn) &
{
    listeners().hover.push_back(std::move(fn));
    return *this;
}

Div& Div::on_key_down(std::function<void(KeyDownEvent const&, Window&, App&)> fn) &
{
    listeners().key_down.push_back(std::move(fn));
    return *this;
}

Div& Div::capture_key_down(std::function<void(KeyDownEvent const&, Window&, App&)> fn) &
{
    listeners().capture_key_down.push_back(std::move(fn));
    return *this;
}

Div& Div::on_key_up(std::function<void(KeyUpEvent const&, Window&, App&)> fn) &
{
    listeners().key_up.push_back(std::move(fn));
    return *this;
}

Div& Div::on_modifiers_changed(std::function<void(ModifiersChangedEvent const&, Window&, App&)> fn) &
{
    listeners().modifiers.push_back(std::move(fn));
    return *this;
}

Div& Div::on_drop_paths(std::function<void(std::vector<std::filesystem::path> const&, Window&, App&)> fn) &
{
    listeners().drop_paths.push_back(std::move(fn));
    return *this;
}

Div& Div::window_drag_area() &
{
    m_window_drag = true;
    return *this;
}

Div& Div::tooltip(TooltipBuilder builder) &
{
    m_tooltip = std::move(builder);
    return *this;
}

Div& Div::add_action(std::type_index type, DispatchPhase phase, std::function<void(Action const&, Window&, App&)> fn)
{
    listeners().actions.emplace_back(type, phase, std::move(fn));
    return *this;
}

namespace {
Div::Listeners const& no_listeners()
{
    static Div::Listeners const none;
    return none;
}
}

bool Div::is_interactive() const
{
    auto const& L = m_listeners ? *m_listeners : no_listeners();
    return m_occlude || m_hover_style || m_active_style || !L.click.empty() || !L.mouse_down.empty() || !L.capture_mouse_down.empty() || !L.mouse_up.empty()
        || !L.capture_mouse_up.empty() || !L.mouse_down_out.empty() || !L.mouse_move.empty() || !L.scroll_wheel.empty() || !L.hover.empty() || m_drag
        || !L.drag_moves.empty() || !L.drops.empty() || !L.drop_paths.empty() || m_focus || m_style.cursor || scrolls() || m_tooltip || m_window_drag;
}

LayoutId Div::request_layout(Window& window, App& app)
{
    m_interactive = is_interactive();
    if (m_interactive)
        m_key = m_id ? window.current_path() : window.anonymous_key();
    else
        m_key.clear();
    std::vector<LayoutId> ids;
    ids.reserve(m_children.size());
    bool text = !m_style.text.empty();
    if (text)
        window.push_text_style(m_style.text);
    for (auto& c : m_children)
        ids.push_back(c.request_layout(window, app));
    if (text)
        window.pop_text_style();
    m_layout = window.request_layout(m_style, ids);
    return m_layout;
}

void Div::prepaint(Bounds bounds, Window& window, App& app)
{
    m_hitbox = {};
    // Invisible content keeps its place but takes no input.
    if (!m_style.visible)
        return;
    if (m_interactive)
        m_hitbox = window.insert_hitbox(bounds, m_occlude);

    m_scroll_offset = {};
    if (scrolls()) {
        std::shared_ptr<ScrollState> state;
        if (m_scroll_handle)
            state = m_scroll_handle->state();
        else
            state = window.element_state_ptr<ScrollState>(m_key);
        Size content = window.layout_content_size(m_layout);
        state->viewport = bounds;
        state->content = content;
        float max_x = m_style.overflow_x == Overflow::Scroll ? std::max(0.f, content.width - bounds.size.width) : 0;
        float max_y = m_style.overflow_y == Overflow::Scroll ? std::max(0.f, content.height - bounds.size.height) : 0;
        state->offset.x = std::clamp(state->offset.x, -max_x, 0.f);
        state->offset.y = std::clamp(state->offset.y, -max_y, 0.f);
        m_scroll_offset = state->offset;
        state->children.clear();
        for (auto& c : m_children)
            state->children.push_back(window.layout_bounds(c.layout_id()));
    }

    bool text = !m_style.text.empty();
    if (text)
        window.push_text_style(m_style.text);
    std::optional<ContentMask> mask;
    if (m_style.clips())
        mask = ContentMask { bounds };
    window.with_content_mask(mask, [&] {
        window.push_element_offset(m_scroll_offset);
        for (auto& c : m_children)
            c.prepaint(window, app);
        window.pop_element_offset();
    });
    if (text)
        window.pop_text_style();
}

void Div::paint(Bounds bounds, Window& window, App& app)
{
    if (!m_style.visible)
        return;
    auto const& L = m_listeners ? *m_listeners : no_listeners();
    std::shared_ptr<Interaction> state;
    if (!m_key.empty())
        state = window.element_state_ptr<Interaction>(m_key);

    Style const* style = &m_style;
    std::optional<Style> refined;
    bool hovered = m_hitbox.is_hovered(window);
    if (m_hover_style && hovered) {
        refined = m_style;
        m_hover_style(*refined);
    }
    if (m_active_style && state && state->pressed) {
        if (!refined)
            refined = m_style;
        m_active_style(*refined);
    }
    if (refined)
        style = &*refined;
    Style const& s = *style;

    window.with_opacity(s.opacity, [&] {
        if (!s.box_shadow.empty())
            window.paint_shadows(bounds, s.corner_radii, s.box_shadow);
        Quad q;
        q.bounds = bounds;
        q.background = s.background;
        q.border_color = s.border_color;
        q.border_widths = s.border_widths;
        q.corner_radii = s.corner_radii;
        q.corner_smoothing = s.corner_smoothing;
        window.paint_quad(q);

        bool node = m_key_context || m_focus || m_trap_focus || !L.key_down.empty() || !L.capture_key_down.empty() || !L.key_up.empty() || !L.actions.empty();
        if (node) {
            window.push_dispatch_node(m_key_context, m_focus.id());
            if (m_trap_focus)
                window.set_focus_trap();
            if (m_focus && !m_tab_stop)
                window.skip_tab_stop(m_focus.id());
        }
        if (s.cursor && m_hitbox.id)
            window.set_cursor_style(*s.cursor, m_hitbox);

        Hitbox hitbox = m_hitbox;
        if (hitbox.id && m_tooltip)
            window.register_tooltip(hitbox, m_key, m_tooltip);
        if (hitbox.id && m_window_drag)
            window.insert_drag_area(hitbox);
        if (hitbox.id) {
            bool needs_state_refresh = m_active_style != nullptr;
            if (!L.click.empty() || m_active_style || m_drag || m_focus) {
                auto clicks = L.click;
                auto focus = m_focus;
                bool drag = m_drag.has_value();
                window.on_mouse_event<MouseDownEvent>([hitbox, state, clicks, focus, drag, needs_state_refresh](MouseDownEvent const& e, DispatchPhase phase, Window& w, App&) {
                    if (phase == DispatchPhase::Capture)
                        press_focused = false;
                    if (phase != DispatchPhase::Bubble || !hitbox.is_hovered(w))
                        return;
                    if (focus && !press_focused) {
                        w.focus(focus);
                        press_focused = true;
                    }
                    if (e.button != MouseButton::Left || !state)
                        return;
                    if (!clicks.empty())
                        state->pending = e;
                    if (drag)
                        state->drag_start = e.position;
                    if (needs_state_refresh) {
                        state->pressed = true;
                        w.refresh();
                    }
                });
                window.on_mouse_event<MouseUpEvent>([hitbox, state, clicks, needs_state_refresh](MouseUpEvent const& e, DispatchPhase phase, Window& w, App& app) {
                    if (!state)
                        return;
                    if (phase == DispatchPhase::Capture) {
                        if (state->pressed && needs_state_refresh) {
                            state->pressed = false;
                            w.refresh();
                        }
                        state->drag_start.reset();
                        return;
                    }
                    if (e.button != MouseButton::Left)
                        return;
                    auto down = std::move(state->pending);
                    state->pending.reset();
                    if (down && hitbox.is_hovered(w))
                        for (auto const& fn : clicks)
                            fn(ClickEvent { *down, e }, w, app);
                });
            }
            if (m_drag && state) {
                auto source = *m_drag;
                window.on_mouse_event<MouseMoveEvent>([state, source](MouseMoveEvent const& e, DispatchPhase phase, Window& w, App&) {
                    if (phase != DispatchPhase::Bubble || !state->drag_start || w.has_active_drag())
                        return;
                    if (e.pressed_button != MouseButton::Left) {
                        state->drag_start.reset();
                        return;
                    }
                    Point d = e.position - *state->drag_start;
                    if (std::hypot(d.x, d.y) > 2) {
                        // A drag replaces the click the press would have made.
                        state->pending.reset();
                        w.start_drag(source.type, source.make(), *state->drag_start);
                        state->drag_start.reset();
                    }
                });
            }
            for (auto const& [button, fn] : L.mouse_down) {
                window.on_mouse_event<MouseDownEvent>([hitbox, button = button, fn = fn](MouseDownEvent const& e, DispatchPhase phase, Window& w, App& app) {
                    if (phase == DispatchPhase::Bubble && hitbox.is_hovered(w) && (!button || *button == e.button))
                        fn(e, w, app);
                });
            }
            for (auto const& fn : L.capture_mouse_down) {
                window.on_mouse_event<MouseDownEvent>([hitbox, fn = fn](MouseDownEvent const& e, DispatchPhase phase, Window& w, App& app) {
                    if (phase == DispatchPhase::Capture && hitbox.is_hovered(w))
                        fn(e, w, app);
                });
            }
            for (auto const& [button, fn] : L.mouse_up) {
                window.on_mouse_event<MouseUpEvent>([hitbox, button = button, fn = fn](MouseUpEvent const& e, DispatchPhase phase, Window& w, App& app) {
                    if (phase == DispatchPhase::Bubble && hitbox.is_hovered(w) && (!button || *button == e.button))
                        fn(e, w, app);
                });
            }
            for (auto const& fn : L.capture_mouse_up) {
                window.on_mouse_event<MouseUpEvent>([fn = fn](MouseUpEvent const& e, DispatchPhase phase, Window& w, App& app) {
                    if (phase == DispatchPhase::Capture)
                        fn(e, w, app);
                });
            }
            for (auto const& fn : L.mouse_down_out) {
                window.on_mouse_event<MouseDownEvent>([bounds, fn = fn](MouseDownEvent const& e, DispatchPhase phase, Window& w, App& app) {
                    if (phase == DispatchPhase::Capture && !bounds.contains(e.position))
                        fn(e, w, app);
                });
            }
            for (auto const& fn : L.mouse_move) {
                window.on_mouse_event<MouseMoveEvent>([fn = fn](MouseMoveEvent const& e, DispatchPhase phase, Window& w, App& app) {
                    if (phase == DispatchPhase::Bubble)
                        fn(e, w, app);
                });
            }
            for (auto const& fn : L.hover)
                window.on_hover_change(hitbox, m_id ? m_key : std::string(), [fn = fn](bool now, Window& w, App& app) { fn(now, w, app); });
            for (auto const& fn : L.scroll_wheel) {
                window.on_mouse_event<ScrollWheelEvent>([hitbox, fn = fn](ScrollWheelEvent const& e, DispatchPhase phase, Window& w, App& app) {
                    if (phase == DispatchPhase::Bubble && hitbox.is_hovered(w))
                        fn(e, w, app);
                });
            }
            if (scrolls()) {
                std::shared_ptr<ScrollState> scroll = m_scroll_handle ? m_scroll_handle->state() : window.element_state_ptr<ScrollState>(m_key);
                bool sx = m_style.overflow_x == Overflow::Scroll, sy = m_style.overflow_y == Overflow::Scroll;
                window.on_mouse_event<ScrollWheelEvent>([hitbox, scroll, sx, sy](ScrollWheelEvent const& e, DispatchPhase phase, Window& w, App& app) {
                    if (phase != DispatchPhase::Bubble || !hitbox.is_hovered(w))
                        return;
                    Point d = e.delta.pixel_delta(w.line_height());
                    if (!sy && sx && d.x == 0)
                        d.x = d.y;
                    float max_x = sx ? std::max(0.f, scroll->content.width - scroll->viewport.size.width) : 0;
                    float max_y = sy ? std::max(0.f, scroll->content.height - scroll->viewport.size.height) : 0;
                    Point before = scroll->offset;
                    scroll->offset.x = std::clamp(scroll->offset.x - (sx ? d.x : 0), -max_x, 0.f);
                    scroll->offset.y = std::clamp(scroll->offset.y - (sy ? d.y : 0), -max_y, 0.f);
                    if (scroll->offset != before) {
                        w.refresh();
                        app.stop_propagation();
                    }
                });
            }
            for (auto const& fn : L.drag_moves) {
                window.on_mouse_event<MouseMoveEvent>([bounds, fn = fn](MouseMoveEvent const& e, DispatchPhase phase, Window& w, App& app) {
                    if (phase == DispatchPhase::Bubble)
                        fn(e, bounds, w, app);
                });
            }
            if (!L.drops.empty()) {
                auto drops = L.drops;
                window.on_mouse_event<MouseUpEvent>([hitbox, drops](MouseUpEvent const&, DispatchPhase phase, Window& w, App& app) {
                    if (phase != DispatchPhase::Bubble || !hitbox.is_hovered(w))
                        return;
                    for (auto const& fn : drops)
                        if (fn(w, app))
                            app.stop_propagation();
                });
            }
            for (auto const& fn : L.drop_paths) {
                window.on_mouse_event<FileDropEvent>([hitbox, fn = fn](FileDropEvent const& e, DispatchPhase phase, Window& w, App& app) {
                    if (phase == DispatchPhase::Bubble && hitbox.is_hovered(w))
                        fn(e.paths, w, app);
                });
            }
        }
        for (auto const& fn : L.key_down)
            window.on_key_event([fn = fn](KeyDownEvent const& e, DispatchPhase phase, Window& w, App& app) {
                if (phase == DispatchPhase::Bubble)
                    fn(e, w, app);
            });
        for (auto const& fn : L.capture_key_down)
            window.on_key_event([fn = fn](KeyDownEvent const& e, DispatchPhase phase, Window& w, App& app) {
                if (phase == DispatchPhase::Capture)
                    fn(e, w, app);
            });
        for (auto const& fn : L.key_up)
            window.on_key_up_event([fn = fn](KeyUpEvent const& e, DispatchPhase phase, Window& w, App& app) {
                if (phase == DispatchPhase::Bubble)
                    fn(e, w, app);
            });
        for (auto const& fn : L.modifiers)
            window.on_modifiers_changed(fn);
        for (auto const& [type, phase, fn] : L.actions)
            window.on_action(type, [phase = phase, fn = fn](Action const& a, DispatchPhase p, Window& w, App& app) {
                if (p == phase)
                    fn(a, w, app);
                else
                    app.set_propagating(true);
            });

        bool text = !s.text.empty();
        if (text)
            window.push_text_style(s.text);
        std::optional<ContentMask> mask;
        if (s.clips())
            mask = ContentMask { bounds };
        window.with_content_mask(mask, [&] {
            window.push_element_offset(m_scroll_offset);
            for (auto& c : m_children)
                c.paint(window, app);
            window.pop_element_offset();
        });
        if (text)
            window.pop_text_style();
        if (m_focus_ring && m_focus && window.focus_visible() && m_focus.is_focused(window)) {
            constexpr float gap = 3, width = 2;
            Quad ring;
            ring.bounds = { { bounds.origin.x - gap, bounds.origin.y - gap }, { bounds.size.width + 2 * gap, bounds.size.height + 2 * gap } };
            ring.border_color = *m_focus_ring;
            ring.border_widths = { width, width, width, width };
            ring.corner_radii = { s.corner_radii.top_left + gap, s.corner_radii.top_right + gap, s.corner_radii.bottom_right + gap, s.corner_radii.bottom_left + gap };
            window.paint_quad(ring);
        }
        if (node)
            window.pop_dispatch_node();
    });
}

}
