/*
 * Shows the application's toasts and takes them away again. The free functions show and dismiss
 * edit the global ToastList and refresh the windows; Layer::render then passes the list to its
 * LayerModel, which answers with a frame of cards, a stack height and any change to the expiry
 * deadline. One task in m_expiry waits for that deadline, and expire_task dismisses the ids that
 * ran out, which leads to the next render. Row heights travel the other way: a canvas in the card
 * writes them into the model's shared map during layout and asks for another render.
 */
#include <cmath>

#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/toast.h"
#include "app/kit/control.h"
#include "app/kit/widgets.h"
#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/window.h"

namespace toast {

std::uint64_t show(gui::App& app, Toast toast)
{
    std::uint64_t id = app.update_global<ToastList>([&](ToastList& list, gui::App& a) { return list.show(std::move(toast), a.now()); });
    app.refresh_windows();
    return id;
}

// The windows are refreshed whether or not the list changed.
void dismiss(gui::App& app, std::uint64_t id)
{
    app.update_global<ToastList>([&](ToastList& list, gui::App&) { list.dismiss(id); });
    app.refresh_windows();
}

namespace {

// Records the content row's height under the toast's id when it is laid out.
gui::Canvas measure(std::shared_ptr<Heights> heights, std::uint64_t id, gui::EntityId layer)
{
    // The callback holds the shared pointer by value, so the height map stays alive as long as the
    // element does.
    gui::Canvas c = gui::canvas(
        [heights, id, layer](gui::Bounds bounds, gui::Window& window) {
            // Notifying is deferred because this runs in the middle of layout. It happens only
            // when record_height reports a change, otherwise measuring and rendering would keep
            // triggering each other.
            if (record_height(*heights, id, bounds.size.height))
                window.defer([layer](gui::Window&, gui::App& app) { app.notify(layer); });
        },
        [](gui::Bounds, gui::Window&) {});
    // Absolute with inset 0 gives the canvas the row's own bounds without taking up a place among
    // the row's flex children.
    c.absolute().inset(0);
    return c;
}

// The countdown ring over the close button.
gui::Canvas ring(float progress, gui::Hsla color)
{
    // Layout has nothing to do here, so the first callback is empty. Progress and colour are
    // captured by value because painting happens after this function has returned.
    gui::Canvas c = gui::canvas([](gui::Bounds, gui::Window&) {}, [progress, color](gui::Bounds bounds, gui::Window& window) {
        gui::Point centre = bounds.center();
        auto outlines = ring_outline({ centre.x, centre.y }, progress);
        if (outlines.empty())
            return;
        gui::PathBuilder path;
        // Each outline becomes its own closed subpath, and all of them are filled together as one
        // primitive. Reading outline[0] relies on ring_outline giving no empty outline.
        for (auto const& outline : outlines) {
            path.move_to({ outline[0].x, outline[0].y });
            for (size_t i = 1; i < outline.size(); ++i)
                path.line_to({ outline[i].x, outline[i].y });
            path.close();
        }
        auto primitive = path.fill(gui::Background(color));
        primitive.mask = window.content_mask();
        window.paint_path(std::move(primitive));
    });
    c.absolute().inset(0);
    return c;
}

// Three nested discs: the padding of 2 leaves the outer gradient visible as a rim around the
// middle disc, and the inner gradient tints that disc behind the glyph.
gui::Div badge(Card const& card)
{
    unsigned accent = accent_token(card.toast.kind);
    ui::Icon glyph = card.toast.icon.value_or(kind_icon(card.toast.kind));
    auto gradient = [&](float from, float to) {
        return gui::linear_gradient(180, { theme::color_alpha(accent, from), 0 }, { theme::color_alpha(accent, to), 1 });
    };
    gui::Div inner = gui::div();
    inner.size_full().rounded_full().flex().items_center().justify_center().bg(gradient(0.04f, 0.28f)).child(ui::icon(glyph, 22, theme::color(accent)));
    gui::Div disc = gui::div();
    disc.size_full().rounded_full().bg(theme::color(2)).child(std::move(inner));
    gui::Div outer = gui::div();
    outer.flex_none().size(40).rounded_full().p(2).bg(gradient(0.24f, 0.44f)).shadow(theme::shadow(7)).child(std::move(disc));
    return outer;
}

// The toast's id is part of the element id, so each card keeps its own hover state.
gui::Div close_button(Card const& card, gui::Window& window)
{
    gui::ElementId id { "toast-close", card.toast.id };
    auto cs = motion::with_control_state(window, id, 0.0f);
    unsigned accent = accent_token(card.toast.kind);
    float p = std::clamp(card.progress, 0.0f, 1.0f);
    // Copied out because the click handler outlives the card, which belongs to the frame of a
    // single render.
    std::uint64_t toast_id = card.toast.id;
    gui::Div d = gui::div();
    d.id(id)
        .flex()
        .items_center()
        .justify_center()
        .flex_none()
        .size(40)
        .rounded_full()
        .cursor_pointer()
        .bg(theme::mix(theme::color(2), theme::color_alpha(12, cs.hover)))
        .border(1)
        .border_color(theme::color(18))
        .child(ui::icon(ui::Icon::Close, 16, theme::mix(theme::color(4), theme::color_alpha(accent, card.close_tint))))
        .child(ring(p, theme::color_alpha(accent, 0.5f)))
        .on_click([toast_id](gui::ClickEvent const&, gui::Window&, gui::App& app) { Layer::on_close_click(toast_id, app); });
    motion::control_hover(d, cs);
    return d;
}

}

void Layer::on_hover(bool hovered, gui::Context<Layer>& cx)
{
    if (m_model.set_hovered(hovered))
        cx.notify();
}

// Since expire clears the schedule, the final notify is needed even when no id ran out: the next
// render lets the model set a new deadline.
void Layer::expire_task(gui::Context<Layer>& cx)
{
    auto ids = m_model.expire(cx.now());
    for (auto id : ids)
        dismiss(cx.app(), id);
    cx.notify();
}

gui::AnyElement Layer::render(gui::Window& window, gui::Context<Layer>& cx)
{
    auto& list = cx.app().default_global<ToastList>();
    bool reduce = cx.reduce_motion();
    auto frame = m_model.update(list, window.now(), reduce);
    // The outer optional says whether anything changed, the inner one what to do: unset leaves the
    // running task alone, a deadline replaces it, and an empty inner value drops it.
    if (frame.reschedule) {
        if (auto deadline = *frame.reschedule) {
            auto now = window.now();
            // A deadline that has already passed waits 0, not a negative time: 1000 ms against a
            // clock of 1003 ms gives 0 instead of -3.
            auto wait = *deadline > now ? std::chrono::duration_cast<gui::Duration>(*deadline - now) : gui::Duration(0);
            m_expiry = cx.after(wait, [](Layer& self, gui::Context<Layer>& cx) { self.expire_task(cx); });
        } else {
            m_expiry = {};
        }
    }
    if (frame.wants_frame)
        window.request_animation_frame();

    gui::Div stack = gui::div();
    // The cards are absolute and add no height of their own, so the stack takes its height from
    // the model. That box is also the hover area, gaps between cards included.
    stack.id("toasts")
        .absolute()
        .right(20)
        .bottom(20)
        .w(360)
        .h(frame.stack_height)
        .on_hover(cx.listener([](Layer& self, bool const& hovered, gui::Window&, gui::Context<Layer>& cx) { self.on_hover(hovered, cx); }));

    for (auto const& card : frame.cards) {
        gui::Div text = gui::div();
        text.flex()
            .flex_col()
            .flex_1()
            .min_w(0)
            .gap(2)
            .text_size(theme::small_text())
            .line_height(1.4f)
            .child(gui::div().font_weight(theme::emphasised_weight()).text_color(theme::color(4)).child(std::string(*card.toast.text)));
        if (card.toast.detail_text)
            text.child(gui::div().text_color(theme::color_alpha(4, 0.68f)).child(std::string(**card.toast.detail_text)));

        gui::Div row = gui::div();
        // The relative position anchors the measuring canvas, and flex_none keeps the row at its
        // natural height while the box around it is animated.
        row.relative()
            .flex()
            .flex_row()
            .items_center()
            .flex_none()
            .gap(12)
            .opacity(card.content_opacity)
            .child(badge(card))
            .child(std::move(text))
            .child(close_button(card, window));
        if (card.measure)
            row.child(measure(m_model.heights_handle(), card.toast.id, cx.entity_id()));

        gui::Div overlay = gui::div();
        // Added before the row, so it lies behind the text. Its radius is 24 ÷ 1.13, smaller than
        // the box's RADIUS_PANEL because it sits inside the border.
        overlay.absolute().inset(0).rounded(21.2389f).bg(gui::linear_gradient(90, { theme::color_alpha(2, 0), 0.5f }, { theme::color(2), 1 }));

        gui::Div box = gui::div();
        box.id(gui::ElementId { "toast", card.toast.id })
            .absolute()
            .right(card.x)
            .bottom(card.bottom)
            .w(card.width)
            .h(card.height)
            .flex()
            .flex_col()
            .justify_center()
            .pt(12)
            .pb(12)
            .px(16)
            .bg(gui::linear_gradient(90, { theme::color(2), 0 }, { theme::color(12), 0.5f }))
            .border(2)
            .border_color(theme::color(12))
            .rounded(ui::RADIUS_PANEL)
            .shadow(theme::shadow(6))
            .opacity(card.opacity)
            .child(std::move(overlay))
            .child(std::move(row));
        stack.child(std::move(box));
    }
    return stack;
}

}
