#pragma once
// Keyboard focus order: Tab and Shift+Tab, when nothing else takes them, move
// the focus through the focusable elements in layout order (Window::tab_stops);
// a focus trap (Div::trap_focus) keeps them inside a modal.

#include "gui/keymap.h"

namespace gui {

// Tab or Shift+Tab alone: Ctrl, Alt and Super keep their own meanings (Alt+Tab is the switcher).
bool moves_focus(Keystroke const& keystroke);

}
