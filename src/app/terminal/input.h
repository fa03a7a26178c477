#pragma once
// What typed input becomes on the PTY: keystrokes (through the core's key
// encoder), pastes with the bracketed-paste convention, and path mentions.

#include <optional>
#include <string>
#include <string_view>

#include "gui/keymap.h"
#include "term/keyboard.h"

namespace terminal {

// The bytes of a keystroke, or none when the key is left to text input or to
// other handlers (the platform modifier, keys the encoder does not know).
std::optional<std::string> key_bytes(gui::Keystroke const& keystroke, bool app_cursor, bool app_keypad = false);
// The same under the keyboard protocols the program asked for, for a press,
// a repeat or a release.
std::optional<std::string> key_bytes(gui::Keystroke const& keystroke, KeyAction action, KeyboardModes const& modes);

// Clipboard text as pasted: line ends become CR; with bracketed paste on, ESC
// is removed so the text cannot end the bracket early, and it is wrapped.
std::string paste_bytes(std::string_view text, bool bracketed);

// "@path " typed for a path mention. Control characters are removed (they
// would act as keys), and a path holding blanks or characters the shell
// treats specially is double-quoted with \ " $ ` escaped.
std::string mention_text(std::string_view path);

}
