// The terminal view: the focusable container with the key context, the
// action handlers and the pointer listeners, the grid element, and the find
// bar while it is open.

#include <fmt/format.h>

#include "app/shell/actions.h"
#include "app/kit/fonts.h"
#include "app/kit/search_field.h"
#include "app/terminal/terminal.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "texts/i18n.h"

namespace terminal {

namespace {

using Cx = gui::Context<Terminal>;

constexpr i18n::Message FIND_PLACEHOLDER { "Find in terminal", "在终端中查找", "ターミナル内を検索" };
constexpr i18n::Message NO_RESULTS { "No results", "无结果", "結果なし" };

}

std::string find_result_label(TerminalSearchState const& search)
{
    if (search.query.empty())
        return {};
    if (search.matches.empty())
        return std::string(i18n::pick(NO_RESULTS));
    if (search.mode == TerminalSearchState::Mode::OnMatch)
        return fmt::format("{}/{}", search.current + 1, search.matches.size());
    return std::to_string(search.matches.size());
}

gui::CursorStyle pointer_style(bool link_hovered, std::uint32_t mode, bool shift)
{
    if (link_hovered)
        return gui::CursorStyle::PointingHand;
    if (!(mode & term::mode::mouse_mode) || shift)
        return gui::CursorStyle::IBeam;
    return gui::CursorStyle::Arrow;
}

void Terminal::paste_into_find(Cx& cx)
{
    if (!m_search.is_open())
        return;
    search_field::paste(m_search.query, cx.read_clipboard().value_or(""));
    query_edited(cx);
}

void Terminal::query_edited(Cx& cx)
{
    m_search.jump_to_last = true;
    m_search.mode = TerminalSearchState::Mode::Open;
    start_search(cx);
    cx.notify();
}

void Terminal::on_search_key(gui::KeyDownEvent const& event, gui::Window& window, Cx& cx)
{
    if (!m_search.is_open())
        return;
    using search_field::KeyOutcome;
    auto outcome = search_field::handle_key(m_search.query, event.keystroke, cx.app());
    switch (outcome) {
    case KeyOutcome::Edited:
        query_edited(cx);
        break;
    case KeyOutcome::Up:
        search_step(true, cx);
        break;
    case KeyOutcome::Down:
        search_step(false, cx);
        break;
    case KeyOutcome::Enter:
        search_step(!event.keystroke.modifiers.shift, cx);
        break;
    case KeyOutcome::Escape:
        close_find(window, cx);
        break;
    case KeyOutcome::Ignored:
        return;
    }
    cx.stop_propagation();
}

gui::AnyElement Terminal::render(gui::Window& window, Cx& cx)
{
    if (m_focus_subscriptions.empty()) {
        m_focus_subscriptions.push_back(cx.on_focus_in(m_focus, window, [](Terminal& t, gui::Window&, Cx& cx) { t.set_focused(true, cx); }));
        m_focus_subscriptions.push_back(cx.on_focus_out(m_focus, window, [](Terminal& t, gui::Window&, Cx& cx) { t.set_focused(false, cx); }));
    }
    std::uint32_t mode_flags = m_hovered_link ? 0 : mode();
    auto cursor = pointer_style(m_hovered_link.has_value(), mode_flags, window.modifiers().shift);

    auto scroll = [](term::Scroll s) {
        return [s](Terminal& t, auto const&, gui::Window&, Cx& cx) {
            if (!t.scroll_action(s, cx))
                cx.propagate();
        };
    };
    auto mouse_down = cx.listener([](Terminal& t, gui::MouseDownEvent const& e, gui::Window& w, Cx& cx) { t.on_mouse_down(e, w, cx); });

    auto container = gui::div()
                         .id("terminal")
                         .key_context("Terminal")
                         .track_focus(m_focus)
                         .relative()
                         .size_full()
                         .cursor(cursor)
                         .on_action<terminal::Copy>(cx.listener([](Terminal& t, terminal::Copy const&, gui::Window&, Cx& cx) { t.copy(cx); }))
                         .on_action<terminal::Paste>(cx.listener([](Terminal& t, terminal::Paste const&, gui::Window&, Cx& cx) { t.paste(cx); }))
                         .on_action<terminal::SelectAll>(cx.listener([](Terminal& t, terminal::SelectAll const&, gui::Window&, Cx& cx) { t.select_all(cx); }))
                         .on_action<terminal::Clear>(cx.listener([](Terminal& t, terminal::Clear const&, gui::Window&, Cx& cx) { t.clear(cx); }))
                         .on_action<terminal::ScrollLineUp>(cx.listener(scroll(term::Scroll::lines(1))))
                         .on_action<terminal::ScrollLineDown>(cx.listener(scroll(term::Scroll::lines(-1))))
                         .on_action<terminal::ScrollPageUp>(cx.listener(scroll(term::Scroll::page_up())))
                         .on_action<terminal::ScrollPageDown>(cx.listener(scroll(term::Scroll::page_down())))
                         .on_action<terminal::ScrollToTop>(cx.listener(scroll(term::Scroll::top())))
                         .on_action<terminal::ScrollToBottom>(cx.listener(scroll(term::Scroll::bottom())))
                         .on_action<terminal::Find>(cx.listener([](Terminal& t, terminal::Find const&, gui::Window& w, Cx& cx) { t.open_find(w, cx); }))
                         .on_action<terminal::FindNext>(cx.listener([](Terminal& t, terminal::FindNext const&, gui::Window&, Cx& cx) { t.search_step(true, cx); }))
                         .on_action<terminal::FindPrev>(cx.listener([](Terminal& t, terminal::FindPrev const&, gui::Window&, Cx& cx) { t.search_step(false, cx); }))
                         .on_key_down(cx.listener([](Terminal& t, gui::KeyDownEvent const& e, gui::Window& w, Cx& cx) { t.on_key_down(e, w, cx); }))
                         .on_key_up(cx.listener([](Terminal& t, gui::KeyUpEvent const& e, gui::Window& w, Cx& cx) { t.on_key_up(e, w, cx); }))
                         .on_mouse_down(gui::MouseButton::Left, mouse_down)
                         .on_mouse_down(gui::MouseButton::Middle, mouse_down)
                         .on_mouse_down(gui::MouseButton::Right, mouse_down)
                         .on_modifiers_changed(cx.listener([](Terminal& t, gui::ModifiersChangedEvent const& e, gui::Window& w, Cx& cx) { t.on_modifiers_changed(e, w, cx); }))
                         .on_scroll_wheel(cx.listener([](Terminal& t, gui::ScrollWheelEvent const& e, gui::Window& w, Cx& cx) { t.on_scroll_wheel(e, w, cx); }))
                         .child(TerminalElement(cx.entity(), m_focus));

    if (m_search.is_open()) {
        bool field_focused = m_search.field_focus.is_focused(window);
        auto label_size = 0.75f * theme::ui_font_size();
        auto bar = gui::div()
                       .key_context("TerminalSearch")
                       .track_focus(m_search.field_focus)
                       .absolute()
                       .top(8)
                       .right(20)
                       .w(300)
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(8)
                       .p(4);
        theme::floating_panel(bar);
        auto focus_field = m_search.field_focus;
        bar.on_key_down(cx.listener([](Terminal& t, gui::KeyDownEvent const& e, gui::Window& w, Cx& cx) { t.on_search_key(e, w, cx); }))
            .on_action<terminal::Paste>(cx.listener([](Terminal& t, terminal::Paste const&, gui::Window&, Cx& cx) { t.paste_into_find(cx); }))
            .on_mouse_down(gui::MouseButton::Left, [focus_field](gui::MouseDownEvent const&, gui::Window& w, gui::App& app) {
                focus_field.focus(w);
                app.stop_propagation();
            })
            .child(search_field::render(m_search.query, i18n::pick(FIND_PLACEHOLDER), std::nullopt, field_focused,
                       { m_search.field_focus,
                           search_field::edits(
                               cx, [](Terminal& t) { return std::tie(t.m_search.query, t.m_search.composing); },
                               [](Terminal& t, gui::Window&, Cx& cx) { t.query_edited(cx); }),
                           m_search.composing })
                       .flex_1())
            .child(gui::div().flex_none().pr(4).text_size(label_size).text_color(theme::pair(0xa9a49c, 0x766f65)).child(find_result_label(m_search)));
        container.child(std::move(bar));
    }
    return container;
}

}
