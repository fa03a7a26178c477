/*
 * Lays out and draws the floating card that holds a terminal over a page. resting_size gives the
 * unmaximized size; card_geometry blends it towards the full page by m and towards the toggle
 * button by 1 - v. render_terminal_card places the header, body and resize grips on that
 * rectangle, and also moves the spring that brings in the body after a change of terminal.
 */
#include "app/terminal/card.h"

#include <algorithm>
#include <cmath>

#include "app/kit/fonts.h"
#include "app/terminal/terminal.h"
#include "app/kit/theme.h"
#include "app/kit/control.h"
#include "app/kit/widgets.h"
#include "gui/window.h"

namespace terminal {

gui::Size resting_size(gui::Size page, state::CardRect card)
{
    // Leaves 12 pixels on each side; the floor of 0 keeps a tiny page from giving a negative size.
    gui::Size room { std::max(page.width - 24, 0.f), std::max(page.height - 24, 0.f) };
    // The minimum gives way when the room is smaller. On a page 1000 wide the room is 976: a
    // fraction of 0.5 gives 488, and 0.36 gives 351, raised to 360. On a page 300 wide the result
    // is 276.
    auto axis = [](float fraction, float room, float minimum) { return std::min(std::max(fraction * room, std::min(room, minimum)), room); };
    return { axis(card.w, room.width, 360), axis(card.h, room.height, 220) };
}

CardGeometry card_geometry(gui::Size page, state::CardRect card, float v, float m, gui::Bounds toggle_button, gui::Point page_origin, bool reduce_motion)
{
    auto rest = resting_size(page, card);
    float W = page.width, H = page.height;
    CardGeometry g;
    // The card rests 12 pixels from the page's top and right edges and grows to the whole page as
    // m reaches 1. With a page 1000 wide and a resting width of 360, left goes from 628 through
    // 314 at m = 0.5 to 0, while width goes from 360 through 680 to 1000.
    float left = (W - 12 - rest.width) * (1 - m);
    float width = rest.width + (W - rest.width) * m;
    float top = 12 * (1 - m);
    float height = rest.height + (H - rest.height) * m;
    // Without a button of some width, or with reduced motion, the card does not fly and the caller
    // fades and slides it instead.
    if (toggle_button.size.width > 0 && !reduce_motion) {
        g.flies = true;
        g.fly = 1 - v;
        float S = g.fly;
        auto lerp = [S](float a, float b) { return a + (b - a) * S; };
        // The page's origin is subtracted because the card's rectangle is relative to the page.
        left = lerp(left, toggle_button.origin.x - page_origin.x);
        width = lerp(width, toggle_button.size.width);
        top = lerp(top, toggle_button.origin.y - page_origin.y);
        height = lerp(height, toggle_button.size.height);
    }
    g.rect = { { left, top }, { width, height } };
    // The radius goes from 14 at rest to 0 when maximized, and heads for 10 at the button: with m
    // = 0 and fly = 0.5 it is 12.
    float base = 14 * (1 - m);
    g.radius = base + (10 - base) * g.fly;
    return g;
}

gui::AnyElement render_terminal_card(CardState& card, CardCommands const& commands, gui::Entity<Terminal> const& terminal,
    std::optional<std::string_view> agent, gui::Window& window, float v, float m, gui::App& app)
{
    gui::Size page = *card.page;
    if (page.width <= 0)
        return gui::div();
    bool reduce = app.reduce_motion();
    auto geo = card_geometry(page, card.card, v, m, *card.toggle_button, *card.page_origin, reduce);
    float S = geo.fly;

    // A new terminal in the card restarts the body's entrance.
    gui::EntityId id = terminal.id();
    // The first terminal shown does not reset the spring, since there is no earlier id to differ
    // from.
    if (card.card_terminal_id && *card.card_terminal_id != id) {
        auto& sp = card.card_switch_spring;
        sp.position = 0;
        sp.velocity = 0;
        sp.target = 0;
        sp.last = motion::now();
    }
    card.card_terminal_id = id;
    float s = card.card_switch_spring.step(window, reduce, 1);

    auto const& model = terminal.read(app);
    std::string program = model.foreground() ? model.foreground()->program : std::string();
    bool dark = theme::is_dark();

    // The callback is copied into the handler, which runs after this call has returned, and is
    // tested there because calling an empty std::function throws.
    auto button = [&](char const* element_id, ui::Icon icon, std::function<void(gui::Window&, gui::App&)> const& fn) {
        return ui::icon_button(element_id, icon, 15, window).on_click([fn](gui::ClickEvent const&, gui::Window& w, gui::App& a) {
            if (fn)
                fn(w, a);
        });
    };
    auto label_font = theme::mono_font(false);
    // The terminal's id is part of the element id, so the label of another terminal counts as a
    // different element.
    auto label = gui::div()
                     .id(gui::ElementId("card-program-", id))
                     .flex_grow()
                     .min_w(0)
                     .font_family(label_font.family)
                     .text_size(0.75f * theme::ui_font_size())
                     .text_color(theme::pair(0xa9a49c, 0x766f65))
                     .whitespace_nowrap()
                     .child(program);
    auto header = gui::div()
                      .id("card-header")
                      .flex()
                      .flex_row()
                      .flex_none()
                      .h(36)
                      .items_center()
                      .gap(8)
                      .pl(12)
                      .pr(6)
                      .border_b(1)
                      .border_color(theme::color_alpha(58, dark ? 0.07f : 0.08f))
                      .on_click([toggle = commands.toggle_maximize](gui::ClickEvent const& e, gui::Window& w, gui::App& a) {
                          if (e.click_count() >= 2 && toggle)
                              toggle(w, a);
                      })
                      .child(ui::agent_icon(agent, 14))
                      .child(motion::element_with_animation(std::move(label), gui::ElementId("card-program-", id)))
                      .child(button("maximize-terminal", card.card_maximized ? ui::Icon::Minimize : ui::Icon::Maximize, commands.toggle_maximize))
                      .child(button("fold-terminal", ui::Icon::Minus, commands.fold))
                      .child(button("close-terminal", ui::Icon::Close, commands.close));

    // The layout box keeps the terminal at the size the card is heading for.
    gui::Size target = card.card_maximized ? page : resting_size(page, card.card);
    // These differences become the right and bottom insets, so they cancel out the card's current
    // size. With the card at 680 and a target of 360, dw is 320; the body's inner width of 668
    // less 320 leaves 348, the target less its padding. While the card is smaller than the target
    // the insets are negative, and the overflow is clipped.
    float dw = geo.rect.size.width - target.width;
    float dh = geo.rect.size.height - target.height;
    bool at_rest = card.card_switch_spring.is_settled() && v >= 1;
    gui::AnyElement view = at_rest ? gui::AnyElement(terminal) : gui::AnyElement(gui::div().size_full().child(terminal));
    auto layout_box = gui::div().absolute().top(0).left(0).right(dw).bottom(dh).child(std::move(view));
    // The top and bottom margins are equal and opposite, so the entrance moves the body without
    // changing its height: at s = 0.5 they are 4 and -4.
    auto body = gui::div()
                    .flex_grow()
                    .min_h(0)
                    .pl(6)
                    .pr(6)
                    .pb(6)
                    .opacity(s)
                    .mt(8 * (1 - s))
                    .mb(-8 * (1 - s))
                    .child(gui::div().relative().size_full().overflow_hidden().child(std::move(layout_box)));

    auto surface = gui::div().id("terminal-card");
    theme::floating_card(surface);
    // The border's alpha follows the larger of 1 - m and S, so a maximized card in place has no
    // border and regains one as it flies.
    surface.absolute()
        .left(geo.rect.origin.x)
        .top(geo.rect.origin.y)
        .w(geo.rect.size.width)
        .h(geo.rect.size.height)
        .flex()
        .flex_col()
        .bg(theme::color(56))
        .rounded(geo.radius / 0.565f)
        .border_color(theme::color_alpha(58, (dark ? 0.12f : 0.14f) * std::max(1 - m, S)))
        .occlude()
        .child(std::move(header))
        .child(std::move(body));
    // Clips contents laid out for the target size while the card shrinks. At rest a clip would cut
    // the grips, which reach 3 to 6 pixels past the edges.
    if (S > 0)
        surface.overflow_hidden();
    // A card that is no longer open may still be drawn on its way out; this layer keeps the
    // pointer off the header and body.
    if (!card.card_open)
        surface.child(gui::div().absolute().inset(0).rounded(geo.radius / 0.565f).occlude());
    // Only the left and bottom edges and their corner can be dragged, as the top and right edges
    // stay fixed to the page.
    if (!card.card_maximized) {
        auto grip = [&](char const* gid, CardGrip kind, gui::CursorStyle cursor) { return gui::div().id(gid).absolute().cursor(cursor).on_drag(kind); };
        surface.child(grip("card-left", CardGrip::Left, gui::CursorStyle::ResizeLeftRight).top(0).bottom(0).left(-3).w(6));
        surface.child(grip("card-bottom", CardGrip::Bottom, gui::CursorStyle::ResizeUpDown).left(0).right(0).bottom(-3).h(6));
        // Added last, so the corner lies over the ends of the two edge grips.
        surface.child(grip("card-corner", CardGrip::Corner, gui::CursorStyle::ResizeUpRightDownLeft).left(-6).bottom(-6).w(12).h(12));
    }
    // The release ends the drag wherever the pointer is by then, off the grip too.
    surface.capture_any_mouse_up([ended = commands.resize_ended](gui::MouseUpEvent const&, gui::Window& w, gui::App& a) {
        // Other mouse releases pass through here too; only one that finds a grip drag active
        // reports the end of a resize.
        if (ended && w.active_drag<CardGrip>())
            ended(w, a);
    });
    if (geo.flies) {
        // The square root keeps the flying card visible for longer: v = 0.25 gives an opacity of
        // 0.5. The floor of 0 avoids NaN from a negative v.
        surface.opacity(std::sqrt(std::max(v, 0.f)));
    } else {
        surface.opacity(v);
        // Replaces the top set above: the card starts 24 pixels low at v = 0 and rises into place
        // as it fades in.
        surface.top(geo.rect.origin.y + 24 * (1 - v));
    }
    return surface;
}

}
