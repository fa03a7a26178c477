#pragma once
// The one-line search field shared by the file search, the branch filter and
// the terminal's find bar. Its owner keeps the query and the focus; the field
// edits the query for each key and tells what the key meant.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/div.h"
#include "gui/keymap.h"

namespace search_field {

enum class KeyOutcome : std::uint8_t { Edited = 0, Up = 1, Down = 2, Enter = 3, Escape = 4, Ignored = 5 };

using ClipboardReader = std::function<std::optional<std::string>()>;

// Control-V pastes (Shift is not looked at), so ctrl-shift-v in the terminal's
// find bar fills the query too.
KeyOutcome handle_key(std::string& query, gui::Keystroke const& key, ClipboardReader const& read_clipboard);
// The same, pasting from the application's clipboard.
KeyOutcome handle_key(std::string& query, gui::Keystroke const& key, gui::App& app);

// Appends the first line of `pasted`, trimmed.
void paste(std::string& query, std::string_view pasted);

// The field: the query (or the placeholder), a caret while focused, and the hint
// while unfocused and empty.
gui::Div render(std::string_view query, std::string_view placeholder, std::optional<std::string_view> hint, bool focused);

}
