/*
 * Builds styled elements out of ids, flags and theme colour tokens, leaving content and click
 * handlers mostly to the caller. Text buttons start from text_button_base, control and tab buttons
 * from control_base, and the surfaces set background, border, radius and shadow on an element they
 * are given or create. Nothing is stored here between frames: animated control state and focus
 * handles are kept by the window under the element's id, so an id has to stay the same from one
 * render to the next and differ between controls.
 */
#include "app/kit/widgets.h"

#include <algorithm>
#include <cmath>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/avatar.h"
#include "app/kit/control.h"
#include "gui/image.h"
#include "gui/window.h"

namespace ui {

namespace {

gui::Div centred_row()
{
    gui::Div d = gui::div();
    d.flex().flex_row().items_center().justify_center();
    return d;
}

// Works on a copy of the level's shadows and scales only their alpha, so a factor of 0.5 turns an
// alpha of 0.2 into 0.1 while offsets and blur stay put.
std::vector<gui::BoxShadow> scaled_shadow(unsigned level, float factor)
{
    auto shadows = theme::shadow(level);
    for (auto& s : shadows)
        s.color.a *= factor;
    return shadows;
}

// Drops the inset shadows of a level; theme::inset_overlay keeps exactly those and drops the rest.
std::vector<gui::BoxShadow> outer_shadows(unsigned level)
{
    auto shadows = theme::shadow(level);
    std::erase_if(shadows, [](gui::BoxShadow const& s) { return s.inset; });
    return shadows;
}

}

// With a colour the drawing is tinted through the text colour; without one it keeps the colours in
// its file.
gui::AnyElement svg_asset(std::string path, float size, std::optional<gui::Hsla> color)
{
    gui::Svg svg = gui::svg(std::move(path));
    svg.size(size).flex_none();
    if (color)
        svg.text_color(*color);
    else
        svg.colored();
    return svg;
}

gui::AnyElement icon(Icon which, float size, gui::Hsla color) { return svg_asset(std::string(icon_path(which)), size, color); }

// Looks for the coloured file first and ignores `color` if it is there. For the name "foo" it
// tries brands/foo.color.svg, then brands/foo.svg, and returns nothing when neither loads, so the
// caller picks the fallback.
std::optional<gui::AnyElement> brand_icon(std::string_view name, gui::Hsla color, float size)
{
    std::string coloured = "brands/" + std::string(name) + ".color.svg";
    if (assets::load(coloured))
        return svg_asset(coloured, size, std::nullopt);
    std::string plain = "brands/" + std::string(name) + ".svg";
    if (assets::load(plain))
        return svg_asset(plain, size, color);
    return std::nullopt;
}

// A missing agent and one without a logo both end at the terminal icon, so callers get an element
// in every case.
gui::AnyElement agent_icon(std::optional<std::string_view> agent, float size)
{
    gui::Hsla fallback = theme::color(15);
    if (agent) {
        if (auto logo = brand_icon(*agent, fallback, size))
            return std::move(*logo);
    }
    return svg_asset("icons/terminal.svg", size, fallback);
}

// A single line of a fixed height, like the control buttons below.
gui::Div text_button_base(gui::ElementId id)
{
    gui::Div d = centred_row();
    d.id(std::move(id))
        .flex_none()
        .h(28)
        .px(12)
        .gap(6)
        .rounded(RADIUS_BUTTON)
        .text_size(theme::small_text())
        .font_weight(theme::emphasised_weight())
        .whitespace_nowrap()
        .cursor_pointer();
    return d;
}

// Both styles share the base's size and text settings and differ in their surface; the strong one
// has no border.
gui::Div button(gui::ElementId id, bool plain)
{
    gui::Div d = text_button_base(std::move(id));
    if (plain) {
        d.bg(theme::color(9))
            .border(1)
            .border_color(theme::color(23))
            .text_color(theme::color(4))
            .shadow(theme::shadow(1))
            .hover([](gui::Style& s) { s.background = theme::color(10); })
            .active([](gui::Style& s) { s.background = theme::color(11); });
    } else {
        d.bg(theme::color(4))
            .text_color(theme::color(8))
            .shadow(theme::shadow(2))
            .hover([](gui::Style& s) { s.background = theme::color(6); })
            .active([](gui::Style& s) { s.background = theme::color(7); });
    }
    return d;
}

gui::Div secondary_button(gui::ElementId id) { return button(std::move(id), true); }
gui::Div row_button(gui::ElementId id) { return secondary_button(std::move(id)); }

// Takes its background from a pair of fixed colours instead of a token, but shares the hover and
// pressed tokens of the plain button.
gui::Div bordered_button(gui::ElementId id)
{
    gui::Div d = text_button_base(std::move(id));
    d.bg(theme::pair(0x262420, 0xfffdfb))
        .border(1)
        .border_color(theme::color(22))
        .shadow(theme::shadow(1))
        .hover([](gui::Style& s) { s.background = theme::color(10); })
        .active([](gui::Style& s) { s.background = theme::color(11); });
    return d;
}

namespace {

// The control and tab buttons: flex defaults, children packed from the left and
// centred vertically, colours from the control state.
gui::Div control_base(gui::ElementId id, float height, float padding, motion::ControlProgress const& cs)
{
    gui::Div d = gui::div();
    // One line of a fixed height: a label never wraps inside it, not even between CJK characters.
    d.id(std::move(id)).flex().flex_row().items_center().h(height).px(padding).gap(6).rounded(RADIUS_SMALL).text_size(theme::small_text()).whitespace_nowrap().cursor_pointer();
    // Hover is wired once here, so control_button and tab_button only have to read the state they
    // pass in.
    motion::control_hover(d, cs);
    return d;
}

}

gui::Div control_button(gui::ElementId id, bool selected, gui::Window& window)
{
    // The state is looked up before the id is moved into the element; swapping the two would look
    // it up under a moved-from id.
    auto cs = motion::with_control_state(window, id, selected ? 1.0f : 0.0f);
    gui::Div d = control_base(std::move(id), 28, 8, cs);
    d.bg(theme::mix(theme::color_alpha(28, cs.hover), theme::color_alpha(29, cs.value)))
        .text_color(theme::mix(theme::color(7), theme::color_alpha(4, cs.value)));
    // Tests the state's value and not `selected`, so the shadow follows the same progress as the
    // background: at 0.5 it has half its alpha.
    if (cs.value > 0)
        d.shadow(scaled_shadow(8, cs.value));
    return d;
}

gui::Div tab_button(gui::ElementId id, bool selected, gui::Window& window)
{
    auto cs = motion::with_control_state(window, id, selected ? 1.0f : 0.0f);
    gui::Div d = control_base(std::move(id), 24, 10, cs);
    // Unlike control_button, the background follows only selection and the text colour only hover.
    d.bg(theme::color_alpha(32, cs.value)).text_color(theme::mix(theme::color(13), theme::color_alpha(4, cs.hover)));
    // The font weight has no steps in between here, so it switches with the flag itself.
    if (selected)
        d.font_weight(theme::emphasised_weight());
    if (cs.value > 0)
        d.shadow(scaled_shadow(1, cs.value));
    return d;
}

gui::Div icon_button(gui::ElementId id, Icon which, unsigned token, gui::Window& window)
{
    // There is no selected state, hence the constant 0; only the hover part is used.
    auto cs = motion::with_control_state(window, id, 0.0f);
    gui::Div d = centred_row();
    d.id(std::move(id))
        .flex_none()
        .size(24)
        .rounded(RADIUS_SMALL)
        .cursor_pointer()
        .bg(theme::color_alpha(17, cs.hover))
        .active([](gui::Style& s) { s.background = theme::color(18); })
        .child(icon(which, 16, theme::color(token)));
    motion::control_hover(d, cs);
    return d;
}

// The level 4 shadows are split: the outer ones go on the container, the inset ones on an overlay
// child. The overlay is appended at the time of the call, so children added earlier lie beneath it
// and later ones above it.
gui::Div& panel_surface(gui::Div& container, unsigned token)
{
    container.bg(theme::color(token))
        .border(1)
        .border_color(theme::color(23))
        .rounded(RADIUS_PANEL)
        .shadow(outer_shadows(4))
        .overflow_hidden()
        .child(theme::inset_overlay());
    return container;
}

gui::Div panel_surface(gui::Div&& container, unsigned token)
{
    // A named rvalue reference is an lvalue, so this picks the overload above and does not call
    // itself.
    panel_surface(container, token);
    return std::move(container);
}

gui::Hsla focus_ring_color() { return theme::pair(0xFFCB70, 0xC48D0E); }

gui::Div& keyboard_control(gui::Div& control, gui::ElementId const& id, std::function<void(gui::Window&, gui::App&)> activate, gui::Window& window)
{
    // The handle is created on the first call and then found again under the id, so the focus
    // survives the element being rebuilt on each render.
    auto focus = window.with_element_state<gui::FocusHandle>(id, [&](gui::FocusHandle& handle) {
        if (!handle)
            handle = window.app().focus_handle();
        return handle;
    });
    control.track_focus(focus).focus_ring(focus_ring_color()).on_key_down([focus, activate = std::move(activate)](gui::KeyDownEvent const& e, gui::Window& w, gui::App& app) {
        auto const& k = e.keystroke;
        // Shift is not checked, so Shift+Enter activates while Ctrl+Enter passes on to other
        // handlers. The focus test ignores keys that reach this control while something else, such
        // as a child, holds the focus.
        if ((k.key != "enter" && k.key != "space") || k.modifiers.control || k.modifiers.alt || k.modifiers.platform || !focus.is_focused(w))
            return;
        // Stops the key before running `activate`, so that handlers further out don't act on the
        // same press.
        app.stop_propagation();
        activate(w, app);
    });
    return control;
}

// The panel is completed first and then moved into the scrim as its child. The panel must stop
// left presses itself, because the scrim's handler would otherwise receive them and run `close`.
gui::Div modal(gui::ElementId id, unsigned token, gui::Div content, float opacity, std::function<void(gui::Window&, gui::App&)> close)
{
    content.opacity(opacity);
    panel_surface(content, token);
    // Shifts the panel down while it is partly transparent: an opacity of 0.25 gives d = 3, a top
    // margin of 3 and a bottom margin of -3. The margins cancel out, so centring does not take
    // back part of the shift. At full opacity d is 0 and no margins are set.
    float d = (1 - opacity) * 4;
    if (d != 0)
        content.mt(d).mb(-d);
    // A press inside the panel stays there.
    content.on_mouse_down(gui::MouseButton::Left, [](gui::MouseDownEvent const&, gui::Window&, gui::App& app) { app.stop_propagation(); });
    gui::Div scrim = centred_row();
    // Tab stays inside while the modal is up.
    scrim.id(std::move(id))
        .trap_focus()
        .absolute()
        .top(0)
        .left(0)
        .size_full()
        .bg(theme::color_alpha(26, opacity))
        .on_mouse_down(gui::MouseButton::Left, [close = std::move(close)](gui::MouseDownEvent const&, gui::Window& window, gui::App& app) {
            // An empty `close` is allowed; a press on the scrim then does nothing.
            if (close)
                close(window, app);
        })
        .child(std::move(content));
    return scrim;
}

gui::Div empty_state(Icon which, std::string message)
{
    gui::Div d = gui::div();
    d.size_full()
        .flex()
        .flex_col()
        .items_center()
        .justify_center()
        .gap(12)
        .bg(theme::color(2))
        .child(icon(which, 32, theme::color(21)))
        .child(gui::div().text_size(theme::small_text()).text_color(theme::color(14)).child(std::move(message)));
    return d;
}

gui::Div pane_header(Icon which, std::string text)
{
    gui::Div d = gui::div();
    // flex_none keeps the header's height when the pane gets short, and a title that is too long
    // is truncated instead of wrapping.
    d.flex()
        .flex_row()
        .items_center()
        .flex_none()
        .gap(8)
        .p(12)
        .bg(theme::color(2))
        .border_b(1)
        .border_color(theme::color(21))
        .text_size(theme::small_text())
        .text_color(theme::color(15))
        .child(icon(which, 14, theme::color(15)))
        .child(gui::div().truncate().child(std::move(text)));
    return d;
}

// The letter scales with the disc: a size of 20 gives a text size of 12.
gui::Div avatar_initials(std::string_view name, float size)
{
    gui::Div d = centred_row();
    d.flex_none()
        .size(size)
        .rounded(9999)
        .bg(theme::series_color(avatar_series_index(name)))
        .text_color(theme::color(8))
        .text_size(0.6f * size)
        .font_weight(theme::emphasised_weight())
        .line_height(1.0f);
    // Without a letter for the name, the coloured disc is returned empty.
    if (auto letter = avatar_letter(name); !letter.empty())
        d.child(std::move(letter));
    return d;
}

}

namespace theme {

gui::Div card_surface()
{
    gui::Div d = gui::div();
    d.flex()
        .flex_row()
        .items_center()
        .p(2)
        .gap(2)
        .border(1)
        .border_color(color(22))
        .bg(color(31))
        .rounded(ui::RADIUS_BUTTON);
    return d;
}

// Has to use the same shadow level as outer_shadows in ui::panel_surface, since the two halves
// make up one look. It fills its positioned container, and its radius is 26 ÷ 1.13 against the
// panel's 28 ÷ 1.13 because it lies inside the border.
gui::Div inset_overlay()
{
    auto shadows = shadow(4);
    std::erase_if(shadows, [](gui::BoxShadow const& s) { return !s.inset; });
    gui::Div d = gui::div();
    d.absolute().inset(0).rounded(ui::RADIUS_OVERLAY).shadow(std::move(shadows));
    return d;
}

namespace {
// Styles the element in place and returns the same reference for chaining. The three functions
// below all pass level 3, so a change here reaches cards, panels and popovers alike.
gui::Div& floating(gui::Div& element, unsigned level)
{
    return element.bg(color(56)).border(1).border_color(color(23)).rounded(ui::RADIUS_PANEL).shadow(shadow(level));
}
}

gui::Div& floating_card(gui::Div& element) { return floating(element, 3); }
gui::Div& floating_panel(gui::Div& element) { return floating(element, 3); }
gui::Div& popover_surface(gui::Div& element) { return floating(element, 3); }

// Not the same look as ui::panel_surface: it has the smaller button radius, no inset overlay and
// no clipping. Both shadows are made from colour 4, a tight faint one and a wide one whose spread
// of -6 pulls it in at the sides.
gui::Div& panel_surface(gui::Div& element)
{
    gui::Hsla ink = color(4);
    return element.bg(color(2))
        .border(1)
        .border_color(color(21))
        .rounded(ui::RADIUS_BUTTON)
        .shadow({ { ink.with_alpha(0.06f), { 0, 1 }, 2, 0, false }, { ink.with_alpha(0.14f), { 0, 12 }, 32, -6, false } });
}

}
