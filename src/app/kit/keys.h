#pragma once
// Key hints: a keystroke as written in the key-binding table, shown to people.

#include <string>
#include <string_view>

namespace ui {

// "secondary-," gives "Ctrl+,", "alt-shift-tab" gives "Alt+Shift+Tab".
std::string keystroke_label(std::string_view keystroke);

}
