/*
 * Builds the window's whole element tree for one frame and makes the workspace draw itself with
 * it. render_root puts the sidebar and the dashboard side by side, then appends the switcher
 * overlay, preferences, login modals and toasts after them in that order. Action handlers on the
 * root element turn shortcuts into calls on Workspace, which holds the state that the next render
 * reads. install hooks this up through a thunk that takes an untyped entity.
 */
#include "app/shell/actions.h"
#include "app/chrome/chrome.h"
#include "app/chrome/seams.h"
#include "app/kit/fonts.h"
#include "app/hub/modals.h"
#include "app/kit/theme.h"

namespace chrome {

using workspace::Workspace;

namespace {

// Copies only the font fields and the size; the rest of the refinement stays at its default. Set
// on the root element, it is the base that views below adjust, for example with 0.75 of the same
// size for small labels.
gui::TextStyleRefinement ui_font_refinement()
{
    auto font = theme::ui_font();
    gui::TextStyleRefinement r;
    r.font_family = font.family;
    r.font_features = font.features;
    r.font_fallbacks = font.fallbacks;
    r.font_weight = font.weight;
    r.font_size = theme::ui_font_size();
    return r;
}

// Registers fn for action type A, which the caller names while F is deduced. The action's value is
// dropped, so this suits actions that carry no data. fn is stored inside the listener because it
// runs long after this call returns; it must be callable as const, since the wrapping lambda is
// not mutable.
template<typename A, typename F>
void handle(gui::Div& root, Cx& cx, F&& fn)
{
    root.on_action<A>(cx.listener([fn = std::forward<F>(fn)](Workspace& w, A const&, gui::Window& window, Cx& cx) { fn(w, window, cx); }));
}

}

gui::AnyElement render_root(Workspace& w, gui::Window& window, Cx& cx)
{
    // min_w(0) lets the page shrink below the width of its content; without it a wide child could
    // push the row past the window's edge.
    auto main = gui::div().relative().flex().flex_1().min_w(0).child(render_dashboard_page(w, window, cx));
    auto body = gui::div().flex().flex_row().flex_1().min_h(0).pr(8).pb(8).child(render_sidebar(w, window, cx)).child(std::move(main));
    // Runs on every render: it also advances and ends the fade.
    auto overlay = render_switcher_overlay(w, window, cx);

    auto root = gui::div();
    root.relative()
        .size_full()
        .flex()
        .flex_col()
        .bg(theme::pair(0x171614, 0xF6F1EA))
        .text_color(theme::pair(0xF8F5F1, 0x1A150F))
        .text_style(ui_font_refinement())
        .track_focus(w.focus_handle())
        .tab_stop(false);
    root.on_key_down(cx.listener([](Workspace& w, gui::KeyDownEvent const& e, gui::Window&, Cx& cx) {
        // Other keys leave here untouched, so they go on to whatever else listens.
        if (e.keystroke.key != "escape")
            return;
        // An armed drag is dropped without a render; the key goes on.
        if (w.drag().cancel() == workspace::reorder::Handled::Stop) {
            // Stop means that cancel() used the key: it goes no further, and the notify asks for a
            // frame without the dragged row.
            cx.stop_propagation();
            cx.notify();
        }
    }));
    handle<::workspace::OpenProject>(root, cx, [](Workspace& w, gui::Window& win, Cx& cx) { w.open_project(win, cx); });
    handle<::workspace::NewTerminal>(root, cx, [](Workspace& w, gui::Window& win, Cx& cx) { w.new_terminal(win, cx); });
    handle<::workspace::CloseTerminal>(root, cx, [](Workspace& w, gui::Window& win, Cx& cx) { w.close_active_terminal(win, cx); });
    handle<::workspace::ToggleTerminal>(root, cx, [](Workspace& w, gui::Window& win, Cx& cx) { w.toggle_card(win, cx); });
    handle<::workspace::ShowFiles>(root, cx, [](Workspace& w, gui::Window&, Cx& cx) { w.show_tab(state::Tab::Files, cx); });
    handle<::workspace::ShowGame>(root, cx, [](Workspace& w, gui::Window&, Cx& cx) { w.show_tab(state::Tab::Game, cx); });
    handle<::workspace::ShowQuorbs>(root, cx, [](Workspace& w, gui::Window&, Cx& cx) { w.show_tab(state::Tab::Quorbs, cx); });
    handle<::workspace::ShowGit>(root, cx, [](Workspace& w, gui::Window&, Cx& cx) { w.show_tab(state::Tab::Git, cx); });
    handle<::workspace::ShowRanks>(root, cx, [](Workspace& w, gui::Window&, Cx& cx) { w.show_tab(state::Tab::Ranks, cx); });
    handle<::workspace::FocusSearch>(root, cx, [](Workspace& w, gui::Window& win, Cx& cx) {
        // With no active project the shortcut does nothing. focus() needs a context of the
        // search's own type, hence the nested update instead of a direct call with the workspace's
        // cx.
        if (auto project = w.active_project())
            project->read(cx).file_search().update(cx, [&](file_search::FileSearch& s, gui::Context<file_search::FileSearch>& scx) { s.focus(win, scx); });
    });
    handle<quorbs::Quit>(root, cx, [](Workspace& w, gui::Window& win, Cx& cx) { w.quit(win, cx); });
    handle<::workspace::OpenSettings>(root, cx, [](Workspace& w, gui::Window& win, Cx& cx) { w.open_preferences(win, cx); });
    handle<::workspace::OpenLogin>(root, cx, [](Workspace& w, gui::Window& win, Cx& cx) { w.open_modal(workspace::Modal::Login, win, cx); });
    handle<::workspace::OpenProfile>(root, cx, [](Workspace& w, gui::Window& win, Cx& cx) { w.open_modal(workspace::Modal::Profile, win, cx); });
    handle<::workspace::NextTerminal>(root, cx, [](Workspace& w, gui::Window&, Cx& cx) { w.switcher_step(1, cx); });
    handle<::workspace::PrevTerminal>(root, cx, [](Workspace& w, gui::Window&, Cx& cx) { w.switcher_step(-1, cx); });
    handle<::workspace::CancelSwitcher>(root, cx, [](Workspace& w, gui::Window&, Cx& cx) { w.cancel_switcher(cx); });
    if (w.switcher().is_open())
        root.key_context("Switcher");
    // Letting go of a modifier is not a key-down, so it needs its own route to the workspace; the
    // switcher's hint promises that releasing Alt makes the switch.
    root.on_modifiers_changed(cx.listener([](Workspace& w, gui::ModifiersChangedEvent const& e, gui::Window& win, Cx& cx) { w.modifiers_changed(e.modifiers, win, cx); }));

    root.child(std::move(body));
    if (overlay)
        root.child(std::move(*overlay));
    if (auto const& prefs = w.preferences())
        root.child(gui::AnyElement(*prefs));
    for (auto& modal : modal::render_login_modal(w, window, cx))
        root.child(std::move(modal));
    root.child(gui::AnyElement(w.toasts()));
    return root;
}

}

namespace chrome {

namespace {

// A plain function, because the window stores a pointer to it. The slot is rewrapped as a
// Workspace without a check, so the root view must really be one. Rendering inside update() gives
// render_root mutable access and a typed context for its listeners.
gui::AnyElement render_root_thunk(gui::AnyEntity const& entity, gui::Window& window, gui::App& app)
{
    gui::Entity<Workspace> root(entity.slot());
    return root.update(app, [&](Workspace& w, Cx& cx) { return render_root(w, window, cx); });
}

}

// Keeps the window's present root entity and replaces only how it is drawn, so the root view must
// be set before this call. The refresh then has the window drawn through the new function.
void install(gui::Window& window)
{
    window.set_root(window.root_view(), &render_root_thunk);
    window.refresh_all();
}

}
