/*
 * Pins the text shown for a keystroke and the letter and colour index an avatar gets for a name.
 * One table of keystrokes and hints is used twice: first through ui::keystroke_label alone, then
 * row by row against keymap::KEY_BINDINGS, so a changed binding fails as surely as a changed
 * label. The remaining tests feed less usual keys and names, where splitting, upper-casing or
 * hashing could go wrong.
 */
#include <map>

#include <gtest/gtest.h>

#include "app/shell/keymap.h"
#include "app/kit/avatar.h"
#include "app/kit/keys.h"

namespace {

TEST(UiKeystrokeLabel, EveryDefaultBinding)
{
    // The 40 keystrokes of the default key-binding table with their hints.
    std::pair<char const*, char const*> const cases[] = {
        { "secondary-,", "Ctrl+," }, { "secondary-q", "Ctrl+Q" }, { "secondary-o", "Ctrl+O" },
        { "secondary-t", "Ctrl+T" }, { "secondary-w", "Ctrl+W" }, { "secondary-j", "Ctrl+J" },
        { "alt-tab", "Alt+Tab" }, { "alt-shift-tab", "Alt+Shift+Tab" }, { "escape", "Esc" },
        { "alt-escape", "Alt+Esc" }, { "secondary-1", "Ctrl+1" }, { "secondary-2", "Ctrl+2" },
        { "secondary-3", "Ctrl+3" }, { "secondary-4", "Ctrl+4" }, { "secondary-5", "Ctrl+5" },
        { "secondary-f", "Ctrl+F" }, { "secondary-p", "Ctrl+P" }, { "ctrl-shift-c", "Ctrl+Shift+C" },
        { "ctrl-shift-v", "Ctrl+Shift+V" }, { "ctrl-shift-a", "Ctrl+Shift+A" }, { "ctrl-shift-k", "Ctrl+Shift+K" },
        { "ctrl-shift-f", "Ctrl+Shift+F" }, { "f3", "F3" }, { "shift-f3", "Shift+F3" },
        { "shift-pageup", "Shift+PgUp" }, { "shift-pagedown", "Shift+PgDn" }, { "shift-up", "Shift+↑" },
        { "shift-down", "Shift+↓" }, { "ctrl-shift-home", "Ctrl+Shift+Home" }, { "shift-home", "Shift+Home" },
        { "ctrl-shift-end", "Ctrl+Shift+End" }, { "shift-end", "Shift+End" }, { "ctrl-shift-c", "Ctrl+Shift+C" },
        { "ctrl-shift-a", "Ctrl+Shift+A" }, { "secondary-alt-c", "Ctrl+Alt+C" },
        { "secondary-alt-shift-c", "Ctrl+Alt+Shift+C" }, { "secondary-alt-r", "Ctrl+Alt+R" }, { "f2", "F2" },
        { "secondary-backspace", "Ctrl+Backspace" }, { "secondary-delete", "Ctrl+Delete" },
    };
    // The second loop indexes this table by a binding's position, so adding, removing or moving a
    // binding calls for the same change here.
    static_assert(std::size(cases) == 40);
    for (auto const& [keys, label] : cases)
        EXPECT_EQ(ui::keystroke_label(keys), label) << keys;
    // The same rows as the program binds them, in table order.
    for (size_t i = 0; i < keymap::KEY_BINDINGS.size(); ++i) {
        // Position counts as well as content: ctrl-shift-c and ctrl-shift-a each occur twice, and
        // both rows must match at their own index.
        EXPECT_EQ(keymap::KEY_BINDINGS[i].keystrokes, cases[i].first) << i;
        EXPECT_EQ(ui::keystroke_label(keymap::KEY_BINDINGS[i].keystrokes), cases[i].second) << i;
    }
    // The hints the user menu and the dashboard header show.
    ASSERT_TRUE(keymap::entry_for_open_settings());
    EXPECT_EQ(ui::keystroke_label(keymap::entry_for_open_settings()->keystrokes), "Ctrl+,");
    ASSERT_TRUE(keymap::entry_for_toggle_terminal());
    EXPECT_EQ(ui::keystroke_label(keymap::entry_for_toggle_terminal()->keystrokes), "Ctrl+J");
}

TEST(UiKeystrokeLabel, KeysAndEdgeForms)
{
    // A dash can be separator and key at once: in "ctrl--" the first ends the modifier and the
    // second is the key. Upper-casing can lengthen a key, as ß becomes SS.
    std::pair<char const*, char const*> const cases[] = {
        { "enter", "Return" }, { "space", "Space" }, { "ctrl--", "Ctrl+-" }, { "-", "-" },
        { "control-end", "Ctrl+End" }, { "secondary-ß", "Ctrl+SS" }, { "", "-" },
    };
    for (auto const& [keys, label] : cases)
        EXPECT_EQ(ui::keystroke_label(keys), label) << keys;
}

TEST(UiAvatar, LetterAndColour)
{
    EXPECT_EQ(ui::avatar_letter(""), "");
    EXPECT_EQ(ui::avatar_letter("ada"), "A");
    EXPECT_EQ(ui::avatar_letter("élodie"), "É");
    EXPECT_EQ(ui::avatar_letter("ßeta"), "SS");
    // A character without case comes back unchanged.
    EXPECT_EQ(ui::avatar_letter("林"), "林");
    EXPECT_EQ(ui::avatar_series_index(""), 5u);
    // h = 5; h = h·33 ^ byte: "a" → 165 ^ 97 = 196 → 4.
    EXPECT_EQ(ui::avatar_series_index("a"), 196u % 8);
    // "ab" → (196·33) ^ 98 = 6468 ^ 98 = 6438 → 6.
    EXPECT_EQ(ui::avatar_series_index("ab"), 6438u % 8);
    std::map<unsigned, int> spread;
    for (int i = 0; i < 400; ++i)
        ++spread[ui::avatar_series_index("user" + std::to_string(i))];
    // The map gains an entry only when an index first turns up, so its size counts distinct
    // indices. With indices taken modulo 8, a size of 8 means that no colour is left out.
    EXPECT_EQ(spread.size(), 8u);
}

}
