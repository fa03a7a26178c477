#pragma once
// Bound in a key context, gui::NoAction hides the bindings of the same
// keystroke that it outranks there, so the key goes on to the focused
// element's key listeners (Keymap::match stops at it).

#include "gui/action.h"

GUI_ACTION(gui, NoAction)
