/*
 * Turns key names and mouse events into the bytes a terminal program reads. A key goes through the
 * name table first, then the keys with fixed sequences, and last the single-character path, where
 * control and alt change the bytes. A mouse event is first checked against the mode bits, then
 * gets a button code with modifier bits added, and is written in the form the mode selects. An
 * empty optional means there is no sequence to send, which differs from a string holding one NUL
 * byte.
 */
#include "term/escape_codes.h"

#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "term/term.h"

namespace terminal {

// A modifier code of 1 means no modifiers. With any modifier `app_cursor` has no effect: shift and
// "up" give code 2 and ESC [ 1 ; 2 A in either cursor mode.
std::string key_escape(uint8_t modifier_code, bool app_cursor, char32_t final_char)
{
    std::string out;
    if (modifier_code > 1)
        out = fmt::format("\x1b[1;{}", modifier_code);
    else
        out = app_cursor ? "\x1bO" : "\x1b[";
    base::utf8_append(out, final_char);
    return out;
}

std::string function_key_escape(uint8_t modifier_code, uint8_t key_number)
{
    if (modifier_code > 1)
        return fmt::format("\x1b[{};{}~", key_number, modifier_code);
    return fmt::format("\x1b[{}~", key_number);
}

// A motion code is the held button's code plus 32, so left 0 becomes 32; motion with no button
// takes 3 + 32 = 35.
std::optional<uint8_t> mouse_button_code(ReportButton button)
{
    switch (button) {
    case ReportButton::Left:
        return 0;
    case ReportButton::Middle:
        return 1;
    case ReportButton::Right:
        return 2;
    case ReportButton::Motion:
        return 35;
    case ReportButton::MotionLeft:
        return 32;
    case ReportButton::MotionMiddle:
        return 33;
    case ReportButton::MotionRight:
        return 34;
    case ReportButton::MotionBack:
    case ReportButton::MotionForward:
        return std::nullopt;
    case ReportButton::ScrollUp:
        return 64;
    case ReportButton::ScrollDown:
        return 65;
    }
    return std::nullopt;
}

uint8_t modifier_code(KeyModifiers m)
{
    return uint8_t(1 + (m.shift ? 1 : 0) + (m.alt ? 2 : 0) + (m.control ? 4 : 0));
}

namespace {

struct NamedKey {
    std::string_view name;
    bool cursor; // cursor form, else tilde form
    uint8_t value;
};

// `value` is the final letter in the cursor form and the number before "~" in the tilde form. The
// numbers have gaps (15, then 17), so they can't be computed from the key's name.
constexpr NamedKey named_keys[] = {
    { "up", true, 'A' },
    { "down", true, 'B' },
    { "right", true, 'C' },
    { "left", true, 'D' },
    { "home", true, 'H' },
    { "end", true, 'F' },
    { "begin", true, 'E' }, // the keypad's 5 with NumLock off
    { "insert", false, 2 },
    { "delete", false, 3 },
    { "pageup", false, 5 },
    { "pagedown", false, 6 },
    { "f5", false, 15 },
    { "f6", false, 17 },
    { "f7", false, 18 },
    { "f8", false, 19 },
    { "f9", false, 20 },
    { "f10", false, 21 },
    { "f11", false, 23 },
    { "f12", false, 24 },
};

// Letters are folded to lower case, then keep their low five bits: 'C' and 'c' (0x63) both give
// 0x03.
std::optional<char> control_byte(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        c = c - U'A' + U'a';
    if (c >= U'a' && c <= U'z')
        return char(c & 0x1f);
    // The punctuation and digits that stand for the other control bytes.
    static constexpr std::pair<std::u32string_view, char> others[] = {
        { U"@2", 0x00 },
        { U"[3", 0x1b },
        { U"\\4", 0x1c },
        { U"]5", 0x1d },
        { U"^6", 0x1e },
        { U"-_7", 0x1f },
    };
    for (auto const& [chars, byte] : others)
        if (chars.find(c) != std::u32string_view::npos)
            return byte;
    return std::nullopt;
}

}

std::optional<std::string> encode_key(std::string_view key, KeyModifiers m, bool app_cursor)
{
    if (m.platform)
        return std::nullopt;
    uint8_t code = modifier_code(m);
    for (auto const& k : named_keys)
        if (k.name == key)
            return k.cursor ? key_escape(code, app_cursor, char32_t(k.value)) : function_key_escape(code, k.value);
    if (key == "f1")
        return "\x1bOP";
    if (key == "f2")
        return "\x1bOQ";
    if (key == "f3")
        return "\x1bOR";
    if (key == "f4")
        return "\x1bOS";
    if (key == "tab") {
        if (m.alt)
            return std::nullopt;
        return m.shift ? "\x1b[Z" : "\t";
    }
    if (key == "enter")
        return (m.shift || m.alt) ? "\x1b\r" : "\r";
    if (key == "space") {
        // Built by count, since a "\0" literal would convert to an empty string.
        if (m.control)
            return std::string(1, '\0');
        return std::nullopt;
    }
    if (key == "escape")
        return "\x1b";
    if (key == "backspace") {
        if (m.control)
            return "\x08";
        return m.alt ? "\x1b\x7f" : "\x7f";
    }

    size_t pos = 0;
    if (key.empty())
        return std::nullopt;
    char32_t c = base::utf8_next(key, pos);
    // Anything longer than one character stops here, including names no branch above knows, such
    // as "f13".
    if (pos != key.size())
        return std::nullopt;
    if (m.control) {
        auto b = control_byte(c);
        if (!b)
            return std::nullopt;
        // Alt puts ESC before the control byte: control, alt and "c" give ESC 0x03.
        std::string out = m.alt ? "\x1b" : "";
        out.push_back(*b);
        return out;
    }
    if (m.alt) {
        // Only ASCII letters are raised for shift; other characters go out as the caller named
        // them.
        if (m.shift && c >= U'a' && c <= U'z')
            c = c - U'a' + U'A';
        std::string out = "\x1b";
        base::utf8_append(out, c);
        return out;
    }
    return std::nullopt;
}

std::optional<std::string> keypad_application_escape(std::string_view key)
{
    static constexpr std::pair<std::string_view, char> codes[] = {
        { "+", 'k' }, { "-", 'm' }, { "*", 'j' }, { "/", 'o' }, { "=", 'X' }, { "enter", 'M' },
    };
    for (auto const& [name, code] : codes)
        if (name == key)
            return std::string("\x1bO") + code;
    return std::nullopt;
}

std::optional<std::string> encode_mouse_report(ReportButton button, bool pressed, int column, int line, KeyModifiers m, uint32_t mode)
{
    namespace tm = term::mode;
    if (!(mode & tm::mouse_mode))
        return std::nullopt;
    // Relies on the motion values standing together in `ReportButton`, from `Motion` to
    // `MotionForward`.
    bool motion = button >= ReportButton::Motion && button <= ReportButton::MotionForward;
    if (motion) {
        bool held = button != ReportButton::Motion;
        if (held && !(mode & (tm::mouse_drag | tm::mouse_motion)))
            return std::nullopt;
        if (!held && !(mode & tm::mouse_motion))
            return std::nullopt;
    }
    auto base_code = mouse_button_code(button);
    if (!base_code)
        return std::nullopt;
    uint32_t code = *base_code + (m.shift ? 4 : 0) + (m.alt ? 8 : 0) + (m.control ? 16 : 0);
    bool wheel = button == ReportButton::ScrollUp || button == ReportButton::ScrollDown;
    // Motion never counts as a release, whatever `pressed` says.
    bool release = !pressed && !motion;

    // Positions are decimal here, so they have no upper limit, and a release keeps its button
    // code, marked by the final "m".
    if (mode & tm::sgr_mouse)
        return fmt::format("\x1b[<{};{};{}{}", code, column + 1, line + 1, release ? 'm' : 'M');

    if (release) {
        if (wheel)
            return std::nullopt;
        // The low two bits become 3, so the report no longer tells which button was released:
        // shift with left goes from 4 to 7.
        code |= 3;
    }
    std::string out = "\x1b[M";
    // The largest code is 65 + 28 = 93, so this byte is at most 125 and needs no UTF-8 form.
    out.push_back(char(32 + code));
    for (int value : { column, line }) {
        // 32 keeps the value clear of control bytes and 1 makes it count from 1.
        uint32_t v = uint32_t(value) + 33;
        if (mode & tm::utf8_mouse) {
            if (v >= 2048)
                return std::nullopt;
            if (v >= 128)
                base::utf8_append(out, char32_t(v));
            else
                out.push_back(char(v));
        } else {
            // Column 222 gives 255 and still fits; 223 drops the whole report.
            if (v >= 256)
                return std::nullopt;
            out.push_back(char(uint8_t(v)));
        }
    }
    return out;
}

}
