#pragma once
// The shared messages: texts used by several views or stored in tables (key
// bindings, menus, tabs, preference pages). Each accessor takes no arguments
// and returns the text of the language in force, so tables can hold them as
// `i18n::Text` function references.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "texts/i18n.h"

namespace i18n {

#define TEXT(name, en, zh, ja) std::string_view name();
#include "texts/messages.def"
#undef TEXT

// Headings of the key-binding groups 0 to 5: General, Terminals, Tabs,
// Navigation, Terminal editing, Files.
inline constexpr std::array<Text, 6> GROUP_HEADINGS { general, terminals, tabs, navigation, terminal_editing, files };
std::string_view group_heading(std::uint8_t group);

// The preference pages in page order.
struct Page {
    Text title;
    Text description;
};
inline constexpr std::array<Page, 9> PREFERENCE_PAGES { {
    { general, general_description },
    { appearance, appearance_description },
    { terminal, terminal_description },
    { game_view, game_view_description },
    { sound, sound_description },
    { quorbs, quorbs_description },
    { account, account_description },
    { keyboard, keyboard_description },
    { about, about_description },
} };

// Count-bearing texts.
std::string years_ago(std::uint64_t count);
std::string months_ago(std::uint64_t count);
std::string params_label(std::uint64_t count);
std::string binary_file_label(std::uint64_t bytes);
std::string update_checked_label(std::uint64_t minutes);

}
