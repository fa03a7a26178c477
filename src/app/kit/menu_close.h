#pragma once
// The file tree's context menu closes on Escape or on a press anywhere outside
// it, and hands keyboard focus back to the tree.

#include <optional>

#include "gui/div.h"

namespace ui {

// Takes the open menu out of the tree's state; when there was one, focuses the
// tree and re-renders. With no menu open nothing moves and nothing is redrawn.
template<typename Menu, typename T>
void close_menu(std::optional<Menu>& menu, gui::FocusHandle const& tree_focus, gui::Window& window, gui::Context<T>& cx)
{
    if (!menu)
        return;
    menu.reset();
    tree_focus.focus(window);
    cx.notify();
}

// Registers `close(T&, Window&, Context<T>&)` on the menu element: on Escape
// (whatever the modifiers; the key goes no further) and on a press of any
// button outside the element (the press still reaches what lies under it).
template<typename T, typename F>
gui::Div& close_menu_listeners(gui::Div& menu, gui::Context<T>& cx, F close)
{
    menu.on_key_down([entity = cx.weak_entity(), close](gui::KeyDownEvent const& e, gui::Window& window, gui::App& app) {
        if (e.keystroke.key != "escape")
            return;
        entity.update(app, [&](T& self, gui::Context<T>& cx) { close(self, window, cx); });
        app.stop_propagation();
    });
    menu.on_mouse_down_out([entity = cx.weak_entity(), close](gui::MouseDownEvent const&, gui::Window& window, gui::App& app) {
        entity.update(app, [&](T& self, gui::Context<T>& cx) { close(self, window, cx); });
    });
    return menu;
}

}
