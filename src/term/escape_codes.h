#pragma once
// The byte sequences an xterm-compatible terminal sends to the program in its
// PTY for keys and mouse events. Pure functions: no state, no terminal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// Cursor-key form: ESC [ 1 ; m X with modifiers, else ESC O X in application
// cursor mode, else ESC [ X.
std::string key_escape(uint8_t modifier_code, bool app_cursor, char32_t final_char);
// Tilde form of editing and function keys: ESC [ n ; m ~, or ESC [ n ~.
std::string function_key_escape(uint8_t modifier_code, uint8_t key_number);

enum class ReportButton : uint8_t {
    Left,
    Middle,
    Right,
    Motion,        // no button held
    MotionLeft,
    MotionMiddle,
    MotionRight,
    MotionBack,
    MotionForward,
    ScrollUp,
    ScrollDown,
};

// The button code of a mouse report before the modifier bits; none for a
// motion with a navigation button held.
std::optional<uint8_t> mouse_button_code(ReportButton button);

struct KeyModifiers {
    bool shift { false };
    bool alt { false };
    bool control { false };
    bool platform { false };
};

// 1 + shift + 2 alt + 4 control.
uint8_t modifier_code(KeyModifiers modifiers);

// The bytes for a keystroke named like "up", "f5", "pagedown", "enter" or a
// single character; none when the terminal leaves the key to others (plain
// characters come through text input).
std::optional<std::string> encode_key(std::string_view key, KeyModifiers modifiers, bool app_cursor);

// A keypad sign or Enter ("+", "-", "*", "/", "=", "enter") in keypad
// application mode: ESC O and the key's letter; none for other keys.
std::optional<std::string> keypad_application_escape(std::string_view key);

// A mouse report for the terminal modes (term::mode flags): SGR (1006), the
// UTF-8 form (1005) or the X10 form; none when the modes ask for no report or
// the position does not fit the encoding. Column and line count from 0.
std::optional<std::string> encode_mouse_report(ReportButton button, bool pressed, int column, int line, KeyModifiers modifiers, uint32_t mode);

}
