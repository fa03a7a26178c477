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

// The 40 bindings in table order.
std::vector<gui::KeyBinding> default_bindings();

// The application, File and View menus, labelled in the language in force.
// Stops the program when a menu action has no row.
std::vector<gui::Menu> build_menus();

// The keystrokes of every row of the entry's group that shares its label, in
// table order: what the keyboard page shows on the entry's line.
std::vector<std::string_view> keystrokes_for(KeymapEntry const& entry);

}
