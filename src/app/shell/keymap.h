#pragma once
// The default key bindings: one table that the keymap, the menus and every key
// hint read, so a key changed here changes all of them together.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/keymap.h"
#include "gui/menu.h"
#include "gui/window.h"
#include "texts/i18n.h"

namespace keymap {

struct KeymapEntry {
    // "Switcher", "Terminal", "Reader" or "FileTree"; none applies everywhere.
    std::optional<std::string_view> context;
    std::string_view keystrokes;
    i18n::Text label;
    gui::KeyBinding (*bind)(std::string_view keystrokes, std::optional<std::string_view> context);
    std::unique_ptr<gui::Action> (*action)();
    // The preferences' heading: 0 General, 1 Terminals, 2 Tabs, 3 Navigation,
    // 4 Terminal editing, 5 Files.
    std::uint8_t group;
    // A second keystroke of an action an earlier row of the group binds; not listed on its own.
    bool alternate;
};

extern std::array<KeymapEntry, 40> const KEY_BINDINGS;

// The first row whose action has this name ("workspace::OpenSettings").
KeymapEntry const* entry_for(std::string_view action_name);
KeymapEntry const* entry_for_open_settings();
KeymapEntry const* entry_for_toggle_terminal();

// Inside a terminal every Control key belongs to its program: a row bound
// everywhere on Control+key answers there on Control+Shift+key, as Linux
// terminals do. The keystroke that works inside a terminal for a row bound
// everywhere on Control without Shift; empty for other rows, and when the
// table binds that keystroke to something else.
std::string_view terminal_keystrokes(KeymapEntry const& entry);
// Whether the focus lies inside a terminal (its key context is on the focus path).
bool focus_in_terminal(gui::Window const& window);
// The keystrokes a key hint shows for the entry: the terminal's form while the focus is in one.
std::string_view hint_keystrokes(KeymapEntry const& entry, gui::Window const& window);

// The 40 bindings in table order, then for each row with a terminal form
// that form bound everywhere, and inside terminals a gui::NoAction over the
// row's Control key, so the key goes to the terminal's program.
std::vector<gui::KeyBinding> default_bindings();

// The application, File and View menus, labelled in the language in force.
// Stops the program when a menu action has no row.
std::vector<gui::Menu> build_menus();

// The keystrokes of every row of the entry's group that shares its label, in
// table order: what the keyboard page shows on the entry's line.
std::vector<std::string_view> keystrokes_for(KeymapEntry const& entry);

}
