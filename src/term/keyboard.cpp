#include "term/keyboard.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "term/escape_codes.h"

namespace terminal {

namespace {

// How kitty's protocol writes a key: CSI 1 ; mods X, CSI n ; mods ~, or CSI code ; mods u.
enum class Form : uint8_t { Letter, Tilde, Unicode };

struct Functional {
    Form form;
    uint32_t code; // the number before ';' (1 for the letter form)
    char final_char;
};

struct NamedFunctional {
    std::string_view name;
    Functional key;
};

constexpr NamedFunctional functional_keys[] = {
    { "up", { Form::Letter, 1, 'A' } },
    { "down", { Form::Letter, 1, 'B' } },
    { "right", { Form::Letter, 1, 'C' } },
    { "left", { Form::Letter, 1, 'D' } },
    { "home", { Form::Letter, 1, 'H' } },
    { "end", { Form::Letter, 1, 'F' } },
    { "begin", { Form::Letter, 1, 'E' } },
    { "f1", { Form::Letter, 1, 'P' } },
    { "f2", { Form::Letter, 1, 'Q' } },
    // F3 as CSI R would read as a cursor position report.
    { "f3", { Form::Tilde, 13, '~' } },
    { "f4", { Form::Letter, 1, 'S' } },
    { "insert", { Form::Tilde, 2, '~' } },
    { "delete", { Form::Tilde, 3, '~' } },
    { "pageup", { Form::Tilde, 5, '~' } },
    { "pagedown", { Form::Tilde, 6, '~' } },
    { "f5", { Form::Tilde, 15, '~' } },
    { "f6", { Form::Tilde, 17, '~' } },
    { "f7", { Form::Tilde, 18, '~' } },
    { "f8", { Form::Tilde, 19, '~' } },
    { "f9", { Form::Tilde, 20, '~' } },
    { "f10", { Form::Tilde, 21, '~' } },
    { "f11", { Form::Tilde, 23, '~' } },
    { "f12", { Form::Tilde, 24, '~' } },
    { "enter", { Form::Unicode, 13, 'u' } },
    { "tab", { Form::Unicode, 9, 'u' } },
    { "backspace", { Form::Unicode, 127, 'u' } },
    { "escape", { Form::Unicode, 27, 'u' } },
    { "space", { Form::Unicode, 32, 'u' } },
    { "menu", { Form::Unicode, 57363, 'u' } },
    { "printscreen", { Form::Unicode, 57361, 'u' } },
    { "pause", { Form::Unicode, 57362, 'u' } },
};

// Modifier and lock keys, reported alone only when every key is.
constexpr std::pair<std::string_view, uint32_t> modifier_keys[] = {
    { "capslock", 57358 }, { "scrolllock", 57359 }, { "numlock", 57360 }, { "leftshift", 57441 },
    { "leftcontrol", 57442 }, { "leftalt", 57443 }, { "leftsuper", 57444 }, { "rightshift", 57447 },
    { "rightcontrol", 57448 }, { "rightalt", 57449 }, { "rightsuper", 57450 }, { "altgr", 57453 },
};

// Keypad keys by the name the key has with the NumLock state it was pressed in.
constexpr std::pair<std::string_view, uint32_t> keypad_keys[] = {
    { "0", 57399 }, { "1", 57400 }, { "2", 57401 }, { "3", 57402 }, { "4", 57403 }, { "5", 57404 }, { "6", 57405 },
    { "7", 57406 }, { "8", 57407 }, { "9", 57408 }, { ".", 57409 }, { "/", 57410 }, { "*", 57411 }, { "-", 57412 },
    { "+", 57413 }, { "enter", 57414 }, { "=", 57415 }, { ",", 57416 }, { "left", 57417 }, { "right", 57418 },
    { "up", 57419 }, { "down", 57420 }, { "pageup", 57421 }, { "pagedown", 57422 }, { "home", 57423 },
    { "end", 57424 }, { "insert", 57425 }, { "delete", 57426 },
};

std::optional<char32_t> single_char(std::string_view key)
{
    if (key.empty())
        return std::nullopt;
    size_t pos = 0;
    char32_t c = base::utf8_next(key, pos);
    if (pos != key.size())
        return std::nullopt;
    return c;
}

std::optional<Functional> functional(KeyEvent const& e)
{
    if (e.keypad) {
        if (e.key == "begin")
            return Functional { Form::Letter, 1, 'E' };
        for (auto const& [name, code] : keypad_keys)
            if (name == e.key)
                return Functional { Form::Unicode, code, 'u' };
    }
    for (auto const& k : functional_keys)
        if (k.name == e.key)
            return k.key;
    if (e.key.size() >= 3 && e.key[0] == 'f') {
        int n = 0;
        for (char c : e.key.substr(1)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n >= 13 && n <= 35)
            return Functional { Form::Unicode, uint32_t(57376 + n - 13), 'u' };
        return std::nullopt;
    }
    if (auto c = single_char(e.key)) {
        char32_t lower = (*c >= U'A' && *c <= U'Z') ? *c - U'A' + U'a' : *c;
        return Functional { Form::Unicode, uint32_t(lower), 'u' };
    }
    return std::nullopt;
}

// Shift 1, Alt 2, Control 4, Super 8, Hyper 16, Meta 32, CapsLock 64, NumLock 128.
uint32_t kitty_modifiers(KeyEvent const& e, bool locks)
{
    uint32_t m = (e.shift ? 1 : 0) | (e.alt ? 2 : 0) | (e.control ? 4 : 0) | (e.super ? 8 : 0) | (e.hyper ? 16 : 0) | (e.meta ? 32 : 0);
    if (locks)
        m |= (e.caps_lock ? 64 : 0) | (e.num_lock ? 128 : 0);
    return m;
}

bool types_text(KeyEvent const& e) { return !e.text.empty() && !e.control && !e.alt && !e.super && !e.hyper && !e.meta; }

std::string kitty_sequence(KeyEvent const& e, Functional const& k, uint8_t flags)
{
    uint32_t mods = kitty_modifiers(e, true);
    bool events = flags & kitty_flag::report_events;
    int type = !events ? 1 : e.action == KeyAction::Repeat ? 2 : e.action == KeyAction::Release ? 3 : 1;
    std::string text;
    // Only a key that types text has text to report: SDL hands over the key's
    // character with Alt (and Control on digits and signs), which types none.
    if (k.form == Form::Unicode && (flags & kitty_flag::report_text) && (flags & kitty_flag::all_keys_as_escapes) && e.action != KeyAction::Release
        && types_text(e)) {
        size_t pos = 0;
        while (pos < e.text.size()) {
            char32_t c = base::utf8_next(e.text, pos);
            if (c < 0x20 || c == 0x7f)
                continue;
            text += fmt::format("{}{}", text.empty() ? "" : ":", uint32_t(c));
        }
    }
    std::string out = "\x1b[";
    bool has_mods = mods != 0 || type != 1;
    if (k.form == Form::Letter && !has_mods) {
        out.push_back(k.final_char);
        return out;
    }
    out += fmt::format("{}", k.code);
    if (k.form == Form::Unicode && (flags & kitty_flag::report_alternates) && e.shift && e.shifted && e.shifted != k.code)
        out += fmt::format(":{}", uint32_t(e.shifted));
    if (has_mods || !text.empty()) {
        out.push_back(';');
        if (has_mods)
            out += fmt::format("{}", mods + 1);
        if (type != 1)
            out += fmt::format(":{}", type);
    }
    if (!text.empty())
        out += ";" + text;
    out.push_back(k.final_char);
    return out;
}

std::optional<std::string> legacy(KeyEvent const& e, KeyboardModes const& modes)
{
    if (e.super || e.hyper || e.meta)
        return std::nullopt;
    bool plain = !e.shift && !e.alt && !e.control;
    if (e.keypad && modes.app_keypad && plain)
        if (auto code = keypad_application_escape(e.key))
            return code;
    if (e.key == "backspace" && modes.backarrow_sends_bs) {
        std::string out = e.alt ? "\x1b" : "";
        out.push_back(e.control ? '\x7f' : '\x08');
        return out;
    }
    return encode_key(e.key, KeyModifiers { e.shift, e.alt, e.control, false }, modes.app_cursor);
}

// xterm's modifyOtherKeys: CSI 27 ; mods ; char ~ for modified keys that have
// no unambiguous byte of their own; level 1 keeps the well-known ones.
std::optional<std::string> modify_other_keys(KeyEvent const& e, KeyboardModes const& modes)
{
    bool level2 = modes.modify_other_keys >= 2;
    uint32_t mods = 1 + (e.shift ? 1 : 0) + (e.alt ? 2 : 0) + (e.control ? 4 : 0);
    auto other = [&](char32_t c) { return fmt::format("\x1b[27;{};{}~", mods, uint32_t(c)); };
    if (mods == 1 || e.super || e.hyper || e.meta || e.keypad)
        return legacy(e, modes);
    if (e.key == "enter")
        return other(13);
    if (e.key == "tab") {
        if (e.shift && (!level2 || !e.control) && !e.alt)
            return "\x1b[Z";
        if (level2 || (e.control && !e.shift))
            return other(9);
        return legacy(e, modes);
    }
    if (e.key == "escape")
        return level2 ? std::optional(other(27)) : legacy(e, modes);
    if (e.key == "backspace")
        return level2 && mods != 5 ? std::optional(other(127)) : legacy(e, modes);
    if (e.key == "space")
        return level2 ? std::optional(other(32)) : legacy(e, modes);
    auto c = single_char(e.key);
    if (!c)
        return legacy(e, modes);
    char32_t shifted = e.shifted ? e.shifted : (*c >= U'a' && *c <= U'z') ? *c - U'a' + U'A' : *c;
    char32_t reported = e.shift ? shifted : *c;
    bool letter = *c >= U'a' && *c <= U'z';
    if (!e.control && !e.alt) // Shift alone
        return level2 && letter ? std::optional(other(reported)) : std::nullopt;
    if (level2)
        return other(reported);
    if (!e.control) // Alt keeps its ESC prefix
        return legacy(e, modes);
    if (*c == U'/' && !e.shift)
        return std::string(e.alt ? "\x1b\x1f" : "\x1f");
    if (auto bytes = legacy(KeyEvent { e.key, e.action, e.shift, e.alt, e.control, false, false, false, false, false, false, {}, 0 }, modes);
        bytes && !(e.shift && !letter))
        return bytes;
    return other(reported);
}

}

std::optional<std::string> encode_key_event(KeyEvent const& e, KeyboardModes const& modes)
{
    uint8_t flags = modes.kitty_flags & kitty_flag::all;
    for (auto const& [name, code] : modifier_keys)
        if (name == e.key) {
            if (!(flags & kitty_flag::all_keys_as_escapes) || (e.action == KeyAction::Release && !(flags & kitty_flag::report_events)))
                return std::nullopt;
            return kitty_sequence(e, Functional { Form::Unicode, code, 'u' }, flags);
        }
    if (flags == 0) {
        if (e.action == KeyAction::Release)
            return std::nullopt;
        return modes.modify_other_keys ? modify_other_keys(e, modes) : legacy(e, modes);
    }
    if (e.action == KeyAction::Release && !(flags & kitty_flag::report_events))
        return std::nullopt;
    bool all = flags & kitty_flag::all_keys_as_escapes;
    // Escape, and the keypad's keys as keys of their own, are told apart once
    // the program asks for disambiguation.
    bool disambiguate = flags & (kitty_flag::disambiguate | kitty_flag::all_keys_as_escapes);
    if (!disambiguate && e.key == "escape" && kitty_modifiers(e, true) == 0)
        return e.action == KeyAction::Release ? std::nullopt : legacy(e, modes);
    KeyEvent as_main = e;
    as_main.keypad = e.keypad && (disambiguate || single_char(e.key));
    auto key = functional(as_main);
    if (!key)
        return std::nullopt;
    bool release = e.action == KeyAction::Release;
    bool text_key = key->form == Form::Unicode && !e.text.empty();
    if (!all) {
        if (!release && text_key && types_text(e))
            return std::nullopt;
        bool legacy_key = e.key == "enter" || e.key == "tab" || e.key == "backspace";
        // Enter, Tab and Backspace stay as they were so that a shell is usable
        // after a program that left the protocol on; they report no releases.
        if (legacy_key && !as_main.keypad && (release ? true : kitty_modifiers(e, true) == 0))
            return release ? std::nullopt : legacy(e, modes);
        // Without disambiguation a press keeps its legacy bytes where it has
        // any; a repeat the program asked to hear of says so.
        bool told_repeat = e.action == KeyAction::Repeat && (flags & kitty_flag::report_events);
        if (!(flags & kitty_flag::disambiguate) && !release && !told_repeat)
            if (auto bytes = legacy(e, modes))
                return bytes;
    }
    return kitty_sequence(e, *key, flags);
}

}
