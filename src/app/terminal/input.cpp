/*
 * Builds the bytes sent for key presses, pasted text and path mentions. Keystrokes are copied into
 * a KeyEvent and handed to the encoder, while pastes and mentions are rewritten byte by byte here.
 * Nothing is kept between calls.
 */
#include "app/terminal/input.h"

#include "base/utf8.h"
#include "term/escape_codes.h"

namespace terminal {

// Sets just the two legacy modes; the rest of KeyboardModes keeps its defaults, and the key counts
// as a press.
std::optional<std::string> key_bytes(gui::Keystroke const& keystroke, bool app_cursor, bool app_keypad)
{
    KeyboardModes modes;
    modes.app_cursor = app_cursor;
    modes.app_keypad = app_keypad;
    return key_bytes(keystroke, KeyAction::Press, modes);
}

std::optional<std::string> key_bytes(gui::Keystroke const& keystroke, KeyAction action, KeyboardModes const& modes)
{
    auto const& m = keystroke.modifiers;
    KeyEvent e;
    e.key = keystroke.key;
    e.action = action;
    e.shift = m.shift;
    e.alt = m.alt;
    e.control = m.control;
    e.super = m.platform;
    e.caps_lock = keystroke.caps_lock;
    e.num_lock = keystroke.num_lock;
    // The legacy keypad codes only know the signs and Enter with NumLock off.
    e.keypad = modes.kitty_flags ? keystroke.numpad : keystroke.keypad;
    // A release carries no text, even when the keystroke has some.
    if (keystroke.key_char && action != KeyAction::Release)
        e.text = *keystroke.key_char;
    // The layout's Shift level; text input tells it only while no Control or Alt is held.
    if (m.shift)
        e.shifted = keystroke.shifted;
    // Falls back to the typed text when the layout gave no shifted character. It must be exactly
    // one code point: "A" serves, a longer sequence does not.
    if (m.shift && !e.shifted && !e.text.empty()) {
        size_t pos = 0;
        char32_t c = base::utf8_next(e.text, pos);
        if (pos == e.text.size())
            e.shifted = c;
    }
    return encode_key_event(e, modes);
}

std::string paste_bytes(std::string_view text, bool bracketed)
{
    std::string out;
    // The 12 extra bytes are the two six-byte bracket markers.
    out.reserve(text.size() + 12);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A CR LF pair becomes one CR, so "a\r\nb" gives "a\rb" and not two line ends. A lone CR
        // is copied as it is.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back('\r');
            ++i;
        } else if (c == '\n') {
            out.push_back('\r');
        } else if (c == '\x1b' && bracketed) {
            continue;
        } else {
            out.push_back(c);
        }
    }
    if (bracketed)
        return "\x1b[200~" + out + "\x1b[201~";
    return out;
}

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Bytes from 0x80 up count as plain, so a UTF-8 name is not quoted merely for its accents.
bool is_plain(unsigned char c)
{
    if (c >= 0x80)
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '_':
    case '-':
    case '.':
    case '/':
    case '+':
    case '@':
    case '%':
    case ',':
    case ':':
    case '=':
    case '~':
        return true;
    default:
        return false;
    }
}

}

std::string mention_text(std::string_view path)
{
    std::string clean;
    clean.reserve(path.size());
    bool quote = false;
    for (unsigned char c : path) {
        if (is_control(c))
            continue;
        // C1 controls arrive as U+0080..U+009F (0xc2 0x80..0x9f); drop both bytes.
        if (!clean.empty() && (unsigned char)clean.back() == 0xc2 && c >= 0x80 && c <= 0x9f) {
            // The 0xc2 was already copied, so it is taken back. Other characters led by 0xc2, such
            // as 0xc2 0xa9, stay.
            clean.pop_back();
            continue;
        }
        clean.push_back(char(c));
        if (!is_plain(c))
            quote = true;
    }
    if (!quote)
        return "@" + clean + " ";
    std::string out = "@\"";
    // "a $b" comes out as @"a \$b" with a space after the closing quote.
    for (char c : clean) {
        if (c == '\\' || c == '"' || c == '$' || c == '`')
            out.push_back('\\');
        out.push_back(c);
    }
    out += "\" ";
    return out;
}

}
