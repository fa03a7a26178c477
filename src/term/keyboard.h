#pragma once
// What a key event becomes on the PTY under the keyboard protocols a program
// asked for: the legacy xterm bytes, xterm's modifyOtherKeys, or kitty's
// progressive enhancement. A pure function of the event and the modes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

namespace kitty_flag {
inline constexpr uint8_t disambiguate = 1;
inline constexpr uint8_t report_events = 2;
inline constexpr uint8_t report_alternates = 4;
inline constexpr uint8_t all_keys_as_escapes = 8;
inline constexpr uint8_t report_text = 16;
inline constexpr uint8_t all = 31;
}

enum class KeyAction : uint8_t { Press, Repeat, Release };

struct KeyEvent {
    std::string_view key; // the program's key name: "a", "enter", "f5", "pageup"
    KeyAction action { KeyAction::Press };
    bool shift { false };
    bool alt { false };
    bool control { false };
    bool super { false };
    bool hyper { false };
    bool meta { false };
    bool caps_lock { false };
    bool num_lock { false };
    bool keypad { false };     // a key of the numeric keypad
    std::string_view text;     // what the key types, empty when it types nothing
    char32_t shifted { 0 };    // the character the key gives with Shift, when held
};

struct KeyboardModes {
    uint8_t kitty_flags { 0 };
    uint8_t modify_other_keys { 0 }; // xterm's level, 0 to 2
    bool app_cursor { false };       // DECCKM
    bool app_keypad { false };       // DECKPAM
    bool backarrow_sends_bs { false }; // DECBKM, mode 67
};

// The bytes for the event; none when the terminal leaves it to others: a key
// whose bytes are just its text comes through text input, and a release is
// only reported when the program asked for releases.
std::optional<std::string> encode_key_event(KeyEvent const& event, KeyboardModes const& modes);

}
