/*
 * Keeps the program's shortcuts in one table and derives the rest from it: the bindings given to
 * the UI framework, the menus and the key hints. Plain Control keys are a special case, since a
 * focused terminal needs them for the program it runs. For those, a form with Shift added is
 * worked out once and cached, bound everywhere beside the plain key, and shown as the hint while a
 * terminal has focus. Lookups return pointers or views into the table and that cache, both of
 * which live as long as the program.
 */
#include "app/shell/keymap.h"

#include <algorithm>
#include <string>

#include "app/shell/actions.h"
#include "gui/app.h"
#include "gui/no_action.h"
#include "texts/messages.h"

namespace keymap {

namespace {

template<typename A>
gui::KeyBinding bind(std::string_view keystrokes, std::optional<std::string_view> context)
{
    // A string_view need not end in a null byte, so the context is copied to get a C string. No
    // context is passed as a null pointer, which is distinct from an empty name.
    std::string context_text(context.value_or(""));
    return gui::KeyBinding(keystrokes, A {}, context ? context_text.c_str() : nullptr);
}

template<typename A>
std::unique_ptr<gui::Action> make() { return std::make_unique<A>(); }

template<typename A>
constexpr KeymapEntry row(std::string_view keys, std::optional<std::string_view> context, i18n::Text label, std::uint8_t group, bool alternate = false)
{
    // Storing pointers to the functions made for A lets rows for different action types share one
    // entry type, while each can still create its own action.
    return { context, keys, label, &bind<A>, &make<A>, group, alternate };
}

constexpr std::optional<std::string_view> ANY;
constexpr std::optional<std::string_view> SWITCHER { "Switcher" };
constexpr std::optional<std::string_view> TERMINAL { "Terminal" };
constexpr std::optional<std::string_view> READER { "Reader" };
constexpr std::optional<std::string_view> FILE_TREE { "FileTree" };
constexpr bool ALTERNATE = true;

}

// Rows with the same label and group count as one command: `keystrokes_for` and `hint_keystrokes`
// pair them that way, not by action. Keep the main row above its ALTERNATE ones, because
// `entry_for` returns the first match. The array size has to follow the number of rows.
std::array<KeymapEntry, 40> const KEY_BINDINGS { {
    row<workspace::OpenSettings>("secondary-,", ANY, i18n::open_settings, 0),
    row<quorbs::Quit>("secondary-q", ANY, i18n::quit, 0),
    row<workspace::OpenProject>("secondary-o", ANY, i18n::open_project, 0),
    row<workspace::NewTerminal>("secondary-t", ANY, i18n::new_terminal, 1),
    row<workspace::CloseTerminal>("secondary-w", ANY, i18n::close_terminal, 1),
    row<workspace::ToggleTerminal>("secondary-j", ANY, i18n::toggle_terminal, 1),
    row<workspace::NextTerminal>("alt-tab", ANY, i18n::next_terminal, 1),
    row<workspace::PrevTerminal>("alt-shift-tab", ANY, i18n::prev_terminal, 1),
    row<workspace::CancelSwitcher>("escape", SWITCHER, i18n::cancel_switching, 1),
    row<workspace::CancelSwitcher>("alt-escape", SWITCHER, i18n::cancel_switching, 1, ALTERNATE),
    row<workspace::ShowFiles>("secondary-1", ANY, i18n::files, 2),
    row<workspace::ShowGame>("secondary-2", ANY, i18n::game_view, 2),
    row<workspace::ShowQuorbs>("secondary-3", ANY, i18n::quorbs, 2),
    row<workspace::ShowGit>("secondary-4", ANY, i18n::git, 2),
    row<workspace::ShowRanks>("secondary-5", ANY, i18n::ranks, 2),
    row<workspace::FocusSearch>("secondary-f", ANY, i18n::find_files, 3),
    row<workspace::FocusSearch>("secondary-p", ANY, i18n::find_files, 3, ALTERNATE),
    row<terminal::Copy>("ctrl-shift-c", TERMINAL, i18n::copy, 4),
    row<terminal::Paste>("ctrl-shift-v", TERMINAL, i18n::paste, 4),
    row<terminal::SelectAll>("ctrl-shift-a", TERMINAL, i18n::select_all, 4),
    row<terminal::Clear>("ctrl-shift-k", TERMINAL, i18n::clear_terminal, 4),
    row<terminal::Find>("ctrl-shift-f", TERMINAL, i18n::find_in_terminal, 4),
    row<terminal::FindNext>("f3", TERMINAL, i18n::find_earlier_match, 4),
    row<terminal::FindPrev>("shift-f3", TERMINAL, i18n::find_later_match, 4),
    row<terminal::ScrollPageUp>("shift-pageup", TERMINAL, i18n::scroll_page_up, 4),
    row<terminal::ScrollPageDown>("shift-pagedown", TERMINAL, i18n::scroll_page_down, 4),
    row<terminal::ScrollLineUp>("shift-up", TERMINAL, i18n::scroll_line_up, 4),
    row<terminal::ScrollLineDown>("shift-down", TERMINAL, i18n::scroll_line_down, 4),
    row<terminal::ScrollToTop>("ctrl-shift-home", TERMINAL, i18n::scroll_to_top, 4),
    row<terminal::ScrollToTop>("shift-home", TERMINAL, i18n::scroll_to_top, 4, ALTERNATE),
    row<terminal::ScrollToBottom>("ctrl-shift-end", TERMINAL, i18n::scroll_to_bottom, 4),
    row<terminal::ScrollToBottom>("shift-end", TERMINAL, i18n::scroll_to_bottom, 4, ALTERNATE),
    row<reader::Copy>("ctrl-shift-c", READER, i18n::copy_selection, 5),
    row<reader::SelectAll>("ctrl-shift-a", READER, i18n::select_all_in_file, 5),
    row<file_tree::CopyPath>("secondary-alt-c", FILE_TREE, i18n::copy_path, 5),
    row<file_tree::CopyRelativePath>("secondary-alt-shift-c", FILE_TREE, i18n::copy_relative_path, 5),
    row<file_tree::RevealInFinder>("secondary-alt-r", FILE_TREE, i18n::open_containing_folder, 5),
    row<file_tree::Rename>("f2", FILE_TREE, i18n::rename, 5),
    row<file_tree::Trash>("secondary-backspace", FILE_TREE, i18n::move_to_trash, 5),
    row<file_tree::Delete>("secondary-delete", FILE_TREE, i18n::delete_entry, 5),
} };

// Compares the name of each row's action and returns the first hit, so quitting gives the
// "secondary-q" row and FocusSearch the "secondary-f" one. An action without a row gives null,
// which callers must handle.
KeymapEntry const* entry_for(std::string_view action_name)
{
    for (auto const& entry : KEY_BINDINGS) {
        if (entry.action()->name() == action_name)
            return &entry;
    }
    return nullptr;
}

KeymapEntry const* entry_for_open_settings() { return entry_for(workspace::OpenSettings::action_name); }
KeymapEntry const* entry_for_toggle_terminal() { return entry_for(workspace::ToggleTerminal::action_name); }

namespace {

// Rows bound everywhere on Control without Shift: their keys belong to a terminal's program.
bool is_terminal_key(KeymapEntry const& entry)
{
    if (entry.context)
        return false;
    // Where "secondary" stands for Control, "secondary-w" qualifies, while "alt-tab" does not.
    // Sequences of several keystrokes and text that does not parse are left out too.
    auto keys = gui::Keystroke::parse_sequence(entry.keystrokes);
    if (keys.is_error() || keys->size() != 1)
        return false;
    auto const& m = keys->front().modifiers;
    return m.control && !m.shift;
}

std::array<std::string, KEY_BINDINGS.size()> const& terminal_forms()
{
    // Built on the first call and never changed afterwards, which keeps the views handed out by
    // `terminal_keystrokes` valid. Slot i belongs to row i, and an empty string means the row has
    // no shifted form.
    static auto const forms = [] {
        std::array<std::string, KEY_BINDINGS.size()> out;
        for (size_t i = 0; i < KEY_BINDINGS.size(); ++i) {
            if (!is_terminal_key(KEY_BINDINGS[i]))
                continue;
            auto key = gui::Keystroke::parse(KEY_BINDINGS[i].keystrokes).value();
            key.modifiers.shift = true;
            // A keystroke the table gives another action keeps it (Ctrl+Shift+F finds in the terminal).
            bool taken = std::any_of(KEY_BINDINGS.begin(), KEY_BINDINGS.end(), [&](KeymapEntry const& other) {
                auto parsed = gui::Keystroke::parse_sequence(other.keystrokes);
                return parsed.is_ok() && parsed->size() == 1 && parsed->front().matches(key);
            });
            // Rows of every context count as taken, because the shifted form is later bound
            // without a context. "secondary-t" gets its form, as no row uses Ctrl+Shift+T.
            if (!taken)
                out[i] = key.to_string();
        }
        return out;
    }();
    return forms;
}

}

std::string_view terminal_keystrokes(KeymapEntry const& entry)
{
    // The row number comes from the entry's address, so pass a reference to the table's own
    // element, not a copy. The OpenProject row, third in the table, gives index 2.
    auto index = size_t(&entry - KEY_BINDINGS.data());
    return index < KEY_BINDINGS.size() ? std::string_view(terminal_forms()[index]) : std::string_view();
}

bool focus_in_terminal(gui::Window const& window)
{
    // Looks through the whole stack, so focus on something nested inside a terminal counts as
    // well. The name must stay equal to the one in TERMINAL.
    auto contexts = window.context_stack();
    return std::any_of(contexts.begin(), contexts.end(), [](gui::KeyContext const& c) { return c.contains("Terminal"); });
}

std::string_view hint_keystrokes(KeymapEntry const& entry, gui::Window const& window)
{
    // With a terminal focused the plain key goes to the program there, so showing it would
    // mislead. Anywhere else, or if no shifted form turns up, the table's own keystrokes are
    // returned.
    if (is_terminal_key(entry) && focus_in_terminal(window)) {
        if (auto form = terminal_keystrokes(entry); !form.empty())
            return form;
        // Bound under another key only (Ctrl+F has Ctrl+P's form): show that one.
        for (auto const& other : KEY_BINDINGS)
            if (&other != &entry && other.label == entry.label && other.group == entry.group && !terminal_keystrokes(other).empty())
                return terminal_keystrokes(other);
    }
    return entry.keystrokes;
}

std::vector<gui::KeyBinding> default_bindings()
{
    std::vector<gui::KeyBinding> bindings;
    // Room for the usual key of each row plus the extras. With "secondary" as Control, 13 rows are
    // terminal keys and 12 of them have a form, so 40 + 12 + 13 = 65 bindings fit in 80.
    bindings.reserve(KEY_BINDINGS.size() * 2);
    for (auto const& entry : KEY_BINDINGS)
        bindings.push_back(entry.bind(entry.keystrokes, entry.context));
    for (auto const& entry : KEY_BINDINGS)
        if (auto form = terminal_keystrokes(entry); !form.empty())
            bindings.push_back(entry.bind(form, std::nullopt));
    // Inside a terminal the plain key is bound to no action, which takes the global shortcut away
    // there. This includes a key without a shifted form, such as Ctrl+F.
    for (auto const& entry : KEY_BINDINGS)
        if (is_terminal_key(entry))
            bindings.emplace_back(entry.keystrokes, gui::NoAction {}, "Terminal");
    return bindings;
}

// The result includes the entry's own keys and follows table order: either FocusSearch row gives
// "secondary-f", then "secondary-p".
std::vector<std::string_view> keystrokes_for(KeymapEntry const& entry)
{
    std::vector<std::string_view> keys;
    for (auto const& other : KEY_BINDINGS) {
        if (other.group == entry.group && other.label == entry.label)
            keys.push_back(other.keystrokes);
    }
    return keys;
}

namespace {

gui::MenuItem menu_item(KeymapEntry const* entry)
{
    if (!entry)
        gui::fatal("every menu action is in the keymap");
    // The label is copied as it reads now, so a menu keeps its wording until `build_menus` runs
    // again.
    return gui::MenuItem::item(std::string(entry->label()), *entry->action());
}

gui::MenuItem menu_item(std::string_view action_name) { return menu_item(entry_for(action_name)); }

}

// Items name actions, and their labels come from the table. Removing a row that is used here still
// compiles, but building the menus then ends in gui::fatal.
std::vector<gui::Menu> build_menus()
{
    std::vector<gui::Menu> menus;
    menus.push_back({ "TarvelCode", {
        menu_item(entry_for_open_settings()),
        gui::MenuItem::separator(),
        menu_item(quorbs::Quit::action_name),
    } });
    menus.push_back({ std::string(i18n::menu_file()), {
        menu_item(workspace::OpenProject::action_name),
        menu_item(workspace::NewTerminal::action_name),
        menu_item(workspace::CloseTerminal::action_name),
    } });
    menus.push_back({ std::string(i18n::menu_view()), {
        menu_item(workspace::ShowFiles::action_name),
        menu_item(workspace::ShowGame::action_name),
        menu_item(workspace::ShowQuorbs::action_name),
        menu_item(workspace::ShowGit::action_name),
        menu_item(workspace::ShowRanks::action_name),
        menu_item(workspace::FocusSearch::action_name),
        gui::MenuItem::separator(),
        menu_item(entry_for_toggle_terminal()),
    } });
    return menus;
}

}
