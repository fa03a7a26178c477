#pragma once
// Keystrokes in the program's syntax ("secondary-shift-]", "alt-tab", "ctrl-`",
// "g g" for a sequence), key contexts, bindings and the keymap that matches
// them against the focused element's context path, deepest context first.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gui/action.h"

namespace gui {

struct Modifiers {
    bool control { false };
    bool alt { false };
    bool shift { false };
    bool platform { false }; // Super
    bool function { false };

    // The primary modifier: Control on Linux.
    bool secondary() const { return control; }
    bool any() const { return control || alt || shift || platform || function; }
    friend bool operator==(Modifiers const&, Modifiers const&) = default;
};

struct Keystroke {
    Modifiers modifiers;
    std::string key;                     // lower-case key name: "a", "tab", "]", "f3"
    std::optional<std::string> key_char; // the text the key types, when it types any
    // With Shift held, the character the layout gives the key with Shift, which
    // a terminal program may ask for; 0 when unknown.
    char32_t shifted { 0 };
    // An operator or Enter of the numeric keypad with NumLock off, which a terminal
    // in keypad application mode sends as a code of its own.
    bool keypad { false };
    // Any key of the numeric keypad, and the lock states it was pressed with
    // (a terminal program may ask for them).
    bool numpad { false };
    bool caps_lock { false };
    bool num_lock { false };

    // One keystroke such as "secondary-shift-]".
    static base::Result<Keystroke> parse(std::string_view text);
    // Space-separated sequence.
    static base::Result<std::vector<Keystroke>> parse_sequence(std::string_view text);
    // Bindings match on modifiers and key name only.
    bool matches(Keystroke const& other) const { return modifiers == other.modifiers && key == other.key; }
    std::string to_string() const;
};

// One entry of an element's key context, e.g. "Terminal" or "mode=full".
struct KeyContextEntry {
    std::string key;
    std::optional<std::string> value;
    friend bool operator==(KeyContextEntry const&, KeyContextEntry const&) = default;
};

class KeyContext {
public:
    KeyContext() = default;
    // "Terminal", or several entries separated by spaces ("Editor mode=full").
    static base::Result<KeyContext> parse(std::string_view text);
    void add(std::string key, std::optional<std::string> value = {}) { m_entries.push_back({ std::move(key), std::move(value) }); }
    bool contains(std::string_view key) const;
    std::optional<std::string_view> value(std::string_view key) const;
    bool empty() const { return m_entries.empty(); }
    std::vector<KeyContextEntry> const& entries() const { return m_entries; }

private:
    std::vector<KeyContextEntry> m_entries;
};

// Boolean expressions over one context: identifiers, "a == b", "!", "&&", "||", parentheses.
class KeyContextPredicate {
public:
    static base::Result<std::shared_ptr<KeyContextPredicate const>> parse(std::string_view text);
    virtual ~KeyContextPredicate() = default;
    virtual bool eval(KeyContext const& context) const = 0;
};

class KeyBinding {
public:
    // Stops the program on a malformed keystroke or context: bindings come from the program's own tables.
    KeyBinding(std::string_view keystrokes, Action const& action, char const* context);
    static base::Result<KeyBinding> load(std::string_view keystrokes, std::unique_ptr<Action> action, std::optional<std::string_view> context);

    KeyBinding(KeyBinding const& other);
    KeyBinding& operator=(KeyBinding const& other);
    KeyBinding(KeyBinding&&) = default;
    KeyBinding& operator=(KeyBinding&&) = default;

    std::vector<Keystroke> const& keystrokes() const { return m_keystrokes; }
    Action const& action() const { return *m_action; }
    KeyContextPredicate const* predicate() const { return m_predicate.get(); }
    std::string const& context_text() const { return m_context_text; }

private:
    KeyBinding() = default;
    std::vector<Keystroke> m_keystrokes;
    std::unique_ptr<Action> m_action;
    std::shared_ptr<KeyContextPredicate const> m_predicate;
    std::string m_context_text;
};

struct KeymapMatch {
    // Bindings whose whole sequence matched, best first.
    std::vector<KeyBinding const*> bindings;
    // Some longer binding starts with the typed keystrokes: wait for more.
    bool pending { false };
};

class Keymap {
public:
    void add(std::vector<KeyBinding> bindings);
    void clear() { m_bindings.clear(); }
    std::vector<KeyBinding> const& bindings() const { return m_bindings; }

    // `contexts` runs from the root to the focused element. A binding with a
    // context is tried at the deepest element whose context satisfies it;
    // deeper matches come first, and among equals the later binding wins.
    KeymapMatch match(std::vector<Keystroke> const& typed, std::vector<KeyContext> const& contexts) const;
    // Bindings for an action, in binding order (for menus and hints).
    std::vector<KeyBinding const*> bindings_for(Action const& action) const;

private:
    std::vector<KeyBinding> m_bindings;
};

}
