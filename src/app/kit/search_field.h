#pragma once
// The one-line search field shared by the file search, the branch filter and
// the terminal's find bar. Its owner keeps the query and the focus; the field
// edits the query for each key and tells what the key meant.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "gui/app.h"
#include "gui/div.h"
#include "gui/keymap.h"

namespace search_field {

enum class KeyOutcome : std::uint8_t { Edited = 0, Up = 1, Down = 2, Enter = 3, Escape = 4, Ignored = 5 };

using ClipboardReader = std::function<std::optional<std::string>()>;

// Control-V pastes (Shift is not looked at), so ctrl-shift-v in the terminal's
// find bar fills the query too. Typed text is not a key's: it comes through the
// window's text input (see Typing), input-method commits included.
KeyOutcome handle_key(std::string& query, gui::Keystroke const& key, ClipboardReader const& read_clipboard);
// The same, pasting from the application's clipboard.
KeyOutcome handle_key(std::string& query, gui::Keystroke const& key, gui::App& app);

// Appends the first line of `pasted`, trimmed.
void paste(std::string& query, std::string_view pasted);

// Appends typed text; text with control characters is refused. Whether the query changed.
bool type(std::string& query, std::string_view text);

// Where the window's text input goes while the field's focus is focused: typed text and
// input-method commits (`composing` false), and the composition as it changes
// (`composing` true; empty when it ends).
using TextEdit = std::function<void(std::string_view text, bool composing, gui::Window&, gui::App&)>;

struct Typing {
    gui::FocusHandle focus;
    TextEdit edit;
    // The input method's unfinished text, drawn underlined after the query.
    std::string_view composing;
};

// The owner's side of Typing: `text(owner)` gives the query and the composition (a pair of
// references), `edited(owner, window, cx)` runs after the query changed.
template<typename T, typename Text, typename Edited>
TextEdit edits(gui::Context<T>& cx, Text text, Edited edited)
{
    return [weak = cx.weak_entity(), text, edited](std::string_view typed, bool composing, gui::Window& window, gui::App& app) {
        weak.update(app, [&](T& owner, gui::Context<T>& cx) {
            auto [query, composition] = text(owner);
            if (composing) {
                composition = std::string(typed);
            } else {
                composition.clear();
                if (type(query, typed))
                    edited(owner, window, cx);
            }
            cx.notify();
        });
    };
}

// The field: the query (or the placeholder), a caret while focused, and the hint
// while unfocused and empty. While focused it takes the window's text input.
gui::Div render(std::string_view query, std::string_view placeholder, std::optional<std::string_view> hint, bool focused, Typing typing);

}
