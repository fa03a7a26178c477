/*
 * Checks the shortcut table against what is built from it: the bindings that answer keys, the
 * forms used inside a terminal, the lines of the preferences and the menus. The table is the
 * common source, so a changed row usually shows up in several tests at once, and the counts of 40
 * rows and 36 actions have to move with it. Key matching goes through a real keymap, with the
 * focus given as a path of contexts. Labels depend on the global interface language, so tests that
 * compare label text set it first.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/shell/actions.h"
#include "app/shell/keymap.h"
#include "texts/messages.h"

namespace {

// Keeps the order of the names, because matching reads the path from the root to the focused
// element. An empty list gives an empty path, which stands for a focus outside every context.
std::vector<gui::KeyContext> contexts(std::vector<char const*> names)
{
    std::vector<gui::KeyContext> out;
    for (auto const* name : names)
        out.push_back(gui::KeyContext::parse(name).value());
    return out;
}

// The action a keystroke runs with the focus inside the given contexts (root first).
std::string_view action_for(gui::Keymap const& keymap, char const* keys, std::vector<char const*> path)
{
    auto typed = gui::Keystroke::parse_sequence(keys).value();
    auto match = keymap.match(typed, contexts(path));
    // Several bindings can match the same keys, and the front one is taken as the action that
    // runs. "(none)" stands for no match, so a case can expect a key to stay unbound.
    return match.bindings.empty() ? std::string_view("(none)") : match.bindings.front()->action().name();
}

}

TEST(Keymap, TableShape)
{
    // The 40 rows hold 36 different actions, so four rows repeat an action that another row
    // already has.
    ASSERT_EQ(keymap::KEY_BINDINGS.size(), 40u);
    std::set<std::string_view> actions;
    for (auto const& entry : keymap::KEY_BINDINGS) {
        EXPECT_LE(entry.group, 5);
        actions.insert(entry.action()->name());
        // An alternate shares its label, action and group with an earlier row.
        if (entry.alternate) {
            // The lookup has to land on a different row than the alternate itself, so looking up
            // by action name gives the main row. Label is a callable, and comparing it uncalled
            // keeps the check independent of the language.
            auto const* first = keymap::entry_for(entry.action()->name());
            ASSERT_NE(first, &entry);
            EXPECT_EQ(first->label, entry.label);
            EXPECT_EQ(first->group, entry.group);
            EXPECT_EQ(first->bind, entry.bind);
        }
    }
    EXPECT_EQ(actions.size(), 36u);
    // A name without a row gives null, so code that looks up an action by name must check before
    // it reads the entry.
    for (auto const* unbound : { "workspace::OpenLogin", "workspace::OpenProfile", "quorbs::DevToasts" })
        EXPECT_EQ(keymap::entry_for(unbound), nullptr);
    EXPECT_EQ(keymap::entry_for("workspace::Nothing"), nullptr);
}

TEST(Keymap, NamedLookups)
{
    // Index 0 gives the English labels compared below. It is set here because the value is global
    // and outlives a test.
    i18n::ui_language = 0;
    auto const* settings = keymap::entry_for_open_settings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->keystrokes, "secondary-,");
    EXPECT_EQ(settings->label(), "Settings…");
    auto const* toggle = keymap::entry_for_toggle_terminal();
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->keystrokes, "secondary-j");
    // The labels run crosswise to the action names: FindNext reads "Find Earlier Match" and
    // FindPrev reads "Find Later Match". Renaming one to suit the other fails here.
    auto const* find_next = keymap::entry_for("terminal::FindNext");
    EXPECT_EQ(find_next->keystrokes, "f3");
    EXPECT_EQ(find_next->label(), "Find Earlier Match");
    EXPECT_EQ(keymap::entry_for("terminal::FindPrev")->label(), "Find Later Match");
}

TEST(Keymap, BindingsMatchInTheirContexts)
{
    gui::Keymap keymap;
    keymap.add(keymap::default_bindings());
    // The table's rows come first, in order.
    ASSERT_GE(keymap.bindings().size(), 40u);
    // The size check above is a minimum, since more bindings may follow the table's rows, and it
    // also keeps this indexing in range.
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(keymap.bindings()[i].action().name(), keymap::KEY_BINDINGS[i].action()->name()) << i;

    struct Case {
        char const* keys;
        std::vector<char const*> path;
        std::string_view action;
    };
    // The same keys appear with several paths to pin down how context decides. Control+Shift+C
    // copies in the terminal, copies in the reader, and does nothing with only the workspace
    // around it. Escape cancels the switcher but stays unbound in a terminal. The paths ending in
    // TerminalSearch show that a Terminal further up the path is enough to hold back Ctrl+Q.
    Case const cases[] = {
        { "secondary-t", {}, "workspace::NewTerminal" },
        { "secondary-q", { "FileTree" }, "quorbs::Quit" },
        // Inside a terminal its program gets every Control key the table binds
        // everywhere; the actions answer Control+Shift there, and everywhere.
        { "ctrl-t", { "Workspace", "Terminal" }, "(none)" },
        { "ctrl-w", { "Workspace", "Terminal" }, "(none)" },
        { "ctrl-j", { "Workspace", "Terminal" }, "(none)" },
        { "ctrl-o", { "Workspace", "Terminal" }, "(none)" },
        { "ctrl-p", { "Workspace", "Terminal" }, "(none)" },
        { "ctrl-f", { "Workspace", "Terminal" }, "(none)" },
        { "ctrl-q", { "Workspace", "Terminal", "TerminalSearch" }, "(none)" },
        { "ctrl-,", { "Workspace", "Terminal" }, "(none)" },
        { "ctrl-3", { "Workspace", "Terminal" }, "(none)" },
        { "ctrl-w", { "Workspace" }, "workspace::CloseTerminal" },
        { "ctrl-shift-t", { "Workspace", "Terminal" }, "workspace::NewTerminal" },
        { "ctrl-shift-w", { "Workspace", "Terminal" }, "workspace::CloseTerminal" },
        { "ctrl-shift-j", { "Workspace", "Terminal" }, "workspace::ToggleTerminal" },
        { "ctrl-shift-q", { "Workspace", "Terminal", "TerminalSearch" }, "quorbs::Quit" },
        { "ctrl-shift-,", { "Terminal" }, "workspace::OpenSettings" },
        { "ctrl-shift-3", { "Terminal" }, "workspace::ShowQuorbs" },
        { "ctrl-shift-p", { "Terminal" }, "workspace::FocusSearch" },
        { "ctrl-shift-w", { "Workspace" }, "workspace::CloseTerminal" },
        // Control+Shift+F stays the terminal's find; search has Control+Shift+P there.
        { "ctrl-shift-f", { "Workspace", "Terminal" }, "terminal::Find" },
        { "ctrl-shift-f", { "Workspace" }, "(none)" },
        { "alt-tab", { "Workspace", "Terminal" }, "workspace::NextTerminal" },
        { "escape", { "Workspace", "Switcher" }, "workspace::CancelSwitcher" },
        { "alt-escape", { "Switcher" }, "workspace::CancelSwitcher" },
        { "escape", { "Workspace", "Terminal" }, "(none)" },
        { "alt-escape", {}, "(none)" },
        { "ctrl-shift-c", { "Workspace", "Terminal" }, "terminal::Copy" },
        { "ctrl-shift-c", { "Workspace", "Reader" }, "reader::Copy" },
        { "ctrl-shift-c", { "Workspace" }, "(none)" },
        { "f3", { "Terminal" }, "terminal::FindNext" },
        { "shift-f3", { "Terminal" }, "terminal::FindPrev" },
        { "shift-home", { "Terminal" }, "terminal::ScrollToTop" },
        { "secondary-p", {}, "workspace::FocusSearch" },
        { "secondary-alt-shift-c", { "FileTree" }, "file_tree::CopyRelativePath" },
        { "secondary-backspace", { "FileTree" }, "file_tree::Trash" },
        { "f2", { "Reader" }, "(none)" },
        { "alt-shift-tab", {}, "workspace::PrevTerminal" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(action_for(keymap, c.keys, c.path), c.action) << c.keys;
}

TEST(Keymap, TerminalForms)
{
    // The entry is dereferenced unchecked, so each name passed in must have a row. Shift is added
    // to a Control shortcut: OpenSettings on "secondary-," becomes "ctrl-shift-,". FocusSearch has
    // "secondary-f" as its main keystroke, whose shifted form would collide with the terminal's
    // find, so it yields an empty string.
    auto form = [](std::string_view action) { return keymap::terminal_keystrokes(*keymap::entry_for(action)); };
    EXPECT_EQ(form("workspace::CloseTerminal"), "ctrl-shift-w");
    EXPECT_EQ(form("quorbs::Quit"), "ctrl-shift-q");
    EXPECT_EQ(form("workspace::OpenSettings"), "ctrl-shift-,");
    EXPECT_EQ(form("workspace::ShowRanks"), "ctrl-shift-5");
    // Taken by the terminal's own find; rows in a context and rows without Control have none.
    EXPECT_EQ(form("workspace::FocusSearch"), "");
    EXPECT_EQ(form("terminal::Copy"), "");
    // This action is bound to Alt+Tab, which has no Control to add Shift to.
    EXPECT_EQ(form("workspace::NextTerminal"), "");
    EXPECT_EQ(form("file_tree::CopyPath"), "");
}

TEST(Keymap, KeyboardPageLines)
{
    i18n::ui_language = 0;
    // What the preferences list: non-alternate rows, each with every keystroke of its label.
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> lines;
    // Alternates get no line of their own; their keystrokes are gathered into the line of the main
    // row.
    for (auto const& entry : keymap::KEY_BINDINGS) {
        if (!entry.alternate)
            lines.emplace_back(entry.label(), keymap::keystrokes_for(entry));
    }
    // 40 rows less the four alternates, the same number as the distinct actions counted in
    // TableShape.
    EXPECT_EQ(lines.size(), 36u);
    auto count = [&](std::string_view label) {
        return std::count_if(lines.begin(), lines.end(), [&](auto const& l) { return l.first == label; });
    };
    EXPECT_EQ(count("Find Files"), 1);
    EXPECT_EQ(count("Scroll to Top"), 1);
    // The comparison includes order: the main row's keystroke comes first, then the alternate's.
    EXPECT_EQ(keymap::keystrokes_for(*keymap::entry_for("workspace::FocusSearch")), (std::vector<std::string_view> { "secondary-f", "secondary-p" }));
    EXPECT_EQ(keymap::keystrokes_for(*keymap::entry_for("terminal::ScrollToTop")), (std::vector<std::string_view> { "ctrl-shift-home", "shift-home" }));
    EXPECT_EQ(keymap::keystrokes_for(*keymap::entry_for("workspace::CancelSwitcher")), (std::vector<std::string_view> { "escape", "alt-escape" }));
    // "Copy" in the terminal and "Copy Selection" in the reader are separate lines.
    EXPECT_EQ(keymap::keystrokes_for(*keymap::entry_for("reader::Copy")), (std::vector<std::string_view> { "ctrl-shift-c" }));
}

TEST(Menus, BuiltFromTheTableInTheLanguageInForce)
{
    struct Expected {
        std::string name;
        std::vector<std::pair<std::string, std::string_view>> items; // label, action ("" for a separator)
    };
    // An ASSERT in here leaves only this lambda, not the test around it. The size checks are
    // ASSERTs because the loops index the expected lists by the positions of the built ones.
    auto check = [](std::vector<Expected> const& expected) {
        auto menus = keymap::build_menus();
        ASSERT_EQ(menus.size(), expected.size());
        for (size_t m = 0; m < menus.size(); ++m) {
            EXPECT_EQ(menus[m].name, expected[m].name);
            ASSERT_EQ(menus[m].items.size(), expected[m].items.size()) << menus[m].name;
            for (size_t i = 0; i < menus[m].items.size(); ++i) {
                auto const& item = menus[m].items[i];
                auto const& [label, action] = expected[m].items[i];
                // A separator is compared by kind alone, and its label and action are not read.
                if (action.empty()) {
                    EXPECT_EQ(item.kind, gui::MenuItem::Kind::Separator);
                    continue;
                }
                EXPECT_EQ(item.kind, gui::MenuItem::Kind::Action);
                EXPECT_EQ(item.label, label);
                EXPECT_EQ(item.action->name(), action);
            }
        }
    };
    // The language must be set before the menus are built, as their labels are stored as text at
    // that point.
    i18n::ui_language = 0;
    check({
        { "TarvelCode", { { "Settings…", "workspace::OpenSettings" }, { "", "" }, { "Quit TarvelCode", "quorbs::Quit" } } },
        { "File", { { "Open Project…", "workspace::OpenProject" }, { "New Terminal", "workspace::NewTerminal" }, { "Close Terminal", "workspace::CloseTerminal" } } },
        { "View", { { "Files", "workspace::ShowFiles" }, { "Game View", "workspace::ShowGame" }, { "Quorbs", "workspace::ShowQuorbs" },
                      { "Git", "workspace::ShowGit" }, { "Ranks", "workspace::ShowRanks" }, { "Find Files", "workspace::FocusSearch" }, { "", "" },
                      { "Toggle Terminal Card", "workspace::ToggleTerminal" } } },
    });
    i18n::ui_language = 2;
    auto menus = keymap::build_menus();
    EXPECT_EQ(menus[0].name, "TarvelCode");
    // The separator takes up index 1, so Quit is item 2 of the first menu.
    EXPECT_EQ(menus[0].items[2].label, "TarvelCodeを終了");
    EXPECT_EQ(menus[1].name, "ファイル");
    EXPECT_EQ(menus[1].items[0].label, "プロジェクトを開く…");
    EXPECT_EQ(menus[2].name, "表示");
    // Puts the global back so that later tests in the same process do not get Japanese labels. The
    // checks above are EXPECTs, so a failed one still reaches this line.
    i18n::ui_language = 0;
}
