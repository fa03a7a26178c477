// Typing into every text field of the workspace with real X key events, as a
// person does: the file search and Ctrl+P, the branch filter, the terminal's find
// bar, the tree and title renames (their letters drawn while typing), a
// preferences field and the folder prompt. Each step waits for what it needs.
// Screenshots go to /tmp/tarvel-typing-*.png for a person to look at.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/chrome/chrome.h"
#include "app/files/file_search.h"
#include "app/files/file_tree.h"
#include "app/git/branch_picker.h"
#include "app/kit/assets.h"
#include "app/kit/field_view.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/preferences/preferences.h"
#include "app/shell/keymap.h"
#include "app/shell/settings.h"
#include "app/shell/state.h"
#include "app/terminal/terminal.h"
#include "app/workspace/project.h"
#include "app/workspace/workspace.h"
#include "chrome_saved_state.h"
#include "git_views_support.h"
#include "gui/gui.h"

#include "app/support/window_run.h"
#include "app/support/workspace_window.h"
#include "app/support/xdo.h"
#include "state_env.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using workspace::Workspace;

using xdo::coord;

using workspace_window::first_project;
using workspace_window::first_terminal;
using workspace_window::layout_bounds;
using workspace_window::workspace_of;

// Keys and text go to the focused window, as a keyboard's do.
void key(std::string const& k) { xdo::run({ "key", "--clearmodifiers", k }); }
void type(std::string const& text) { xdo::run({ "type", "--delay", "40", text }); }
void click(std::string const& xid, gui::Point at, int button = 1, int clicks = 1)
{
    xdo::run({ "mousemove", "--window", xid, "--sync", coord(at.x), coord(at.y), "click", "--repeat", std::to_string(clicks), "--delay", "60",
        std::to_string(button) });
}

// How many pixels of the box are near the light text colour: drawn letters.
int text_pixels(gui::Window& w, gui::ElementId const& id, std::string const& png)
{
    auto b = layout_bounds(w, id);
    if (!b)
        return 0;
    auto shot = window_run::capture(w, png);
    return window_run::count_colour(shot.image, *b, window_run::rgb(0xF8F5F1), 60);
}

}

TEST(TypingWindow, EveryTextFieldTakesTypedKeys)
{
    workspace_window::XdoScript script;
    if (!script.platform)
        GTEST_SKIP() << script.platform.error();
    auto& home = script.home;
    home.env().set("QUORBS_APPEARANCE", "dark");
    // No desktop chooser: the folder prompt is the window's own.
    home.env().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
    auto root = git_test::two_branches(home);
    home.write(root / "alpha.txt", "a\n");
    home.write(root / "beta.md", "b\n");
    git_test::run_git(root, { "add", "." });
    git_test::run_git(root, { "commit", "-q", "-m", "more" });
    chrome_test::save_project(root, 1);
    // The prompt starts at the active project's folder.
    auto picked = root / "picked";
    fs::create_directories(picked);

    std::string xid;
    int tree_row = -1;
    auto search = [](gui::Window& w) -> file_search::FileSearch const& { return first_project(w).file_search().read(w.app()); };
    auto picker = [](gui::Window& w) -> branch_picker::BranchPicker const& { return first_project(w).branch_picker().read(w.app()); };
    auto tree = [](gui::Window& w) -> file_tree::FileTree const& { return first_project(w).file_tree().read(w.app()); };
    auto field_text = [](gui::Window& w, gui::Entity<workspace::field::Field> const& f) { return f.read(w.app()).text(); };
    auto taking = [](gui::FocusHandle const& focus) { return [focus](gui::Window& w) { return focus.is_focused(w) && w.is_taking_text(); }; };

    script.step([](gui::Window& w) { return w.layout_snapshot().contains("file-search") && w.layout_snapshot().contains("branch-label"); },
        [&](gui::Window&) { xid = xdo::own_window(); });

    // The sidebar's file search: the typed name filters the files.
    script.step([&](gui::Window&) { return !xid.empty(); }, [&](gui::Window& w) { click(xid, layout_bounds(w, "file-search")->center()); });
    script.step([&](gui::Window& w) { return taking(search(w).focus_handle())(w); }, [&](gui::Window&) { type("beta"); });
    script.step([&](gui::Window& w) { return search(w).query() == "beta" && !search(w).hits()->empty(); },
        [&](gui::Window& w) {
            EXPECT_EQ(*search(w).hits()->front().name, "beta.md");
            key("Escape");
        });
    // Ctrl+P takes the same field from anywhere.
    script.step([&](gui::Window& w) { return search(w).query().empty(); }, [&](gui::Window&) { key("ctrl+p"); });
    script.step([&](gui::Window& w) { return taking(search(w).focus_handle())(w); }, [&](gui::Window&) { type("alp"); });
    script.step([&](gui::Window& w) { return search(w).query() == "alp" && !search(w).hits()->empty(); },
        [&](gui::Window& w) {
            EXPECT_EQ(*search(w).hits()->front().name, "alpha.txt");
            key("Escape");
            click(xid, layout_bounds(w, "branch-label")->center());
        });

    // The branch filter.
    script.step([&](gui::Window& w) { return picker(w).is_open() && w.is_taking_text(); }, [&](gui::Window&) { type("feat"); });
    script.step([&](gui::Window& w) { return picker(w).query() == "feat"; },
        [&](gui::Window& w) {
            size_t branches = 0;
            for (auto const& row : picker(w).branch_list_filter(w.app()))
                if (!row.is_header) {
                    ++branches;
                    EXPECT_EQ(*row.name, "feature");
                }
            EXPECT_EQ(branches, 1u);
            key("Escape");
        });

    // The terminal's find bar counts the matches of what is typed.
    script.step([&](gui::Window& w) { return !picker(w).is_open(); }, [&](gui::Window& w) { click(xid, layout_bounds(w, "terminal-card")->center()); });
    script.step([&](gui::Window& w) { return taking(first_terminal(w).focus_handle())(w); },
        [&](gui::Window&) {
            type("echo quagga");
            key("Return");
            key("ctrl+shift+f");
        });
    script.step([&](gui::Window& w) { return first_terminal(w).search().is_open() && w.is_taking_text(); }, [&](gui::Window&) { type("quagga"); });
    script.step([&](gui::Window& w) { return first_terminal(w).search().query == "quagga" && first_terminal(w).search().matches.size() >= 2; },
        [&](gui::Window&) { key("Escape"); });

    // The tree's rename field draws the typed name and renames the file on disk.
    script.step([&](gui::Window& w) { return !first_terminal(w).search().is_open(); },
        [&](gui::Window& w) {
            auto const& rows = tree(w).rows();
            for (size_t i = 0; i < rows.size(); ++i)
                if (*rows[i].name == "alpha.txt")
                    tree_row = int(i);
            ASSERT_GE(tree_row, 0);
            click(xid, layout_bounds(w, { "tree-row", size_t(tree_row) })->center(), 3);
        });
    script.step([&](gui::Window& w) { return tree(w).menu().has_value() && layout_bounds(w, { "tree-menu", size_t(3) }); },
        [&](gui::Window& w) { click(xid, layout_bounds(w, { "tree-menu", size_t(3) })->center()); });
    script.step([&](gui::Window& w) { return tree(w).rename() && w.is_taking_text(); }, [&](gui::Window&) { type("gamma"); });
    script.step(window_run::drawn_after([&](gui::Window& w) { return tree(w).rename() && field_text(w, tree(w).rename()->field) == "gamma"; }),
        [&](gui::Window& w) {
            EXPECT_GT(text_pixels(w, "field", "/tmp/tarvel-typing-tree-rename.png"), 20) << "the typed name is not drawn";
            key("Return");
        });

    // The dashboard title's rename field draws the typed name and stores it.
    script.step([&](gui::Window&) { return fs::exists(root / "gamma") && !fs::exists(root / "alpha.txt"); },
        [&](gui::Window& w) { click(xid, layout_bounds(w, "dashboard-title")->center(), 1, 2); });
    script.step([&](gui::Window& w) { return workspace_of(w).rename() && w.is_taking_text(); }, [&](gui::Window&) { type("Renamed"); });
    script.step(window_run::drawn_after([&](gui::Window& w) { return workspace_of(w).rename() && field_text(w, workspace_of(w).rename()->field) == "Renamed"; }),
        [&](gui::Window& w) {
            auto field = layout_bounds(w, "field");
            ASSERT_TRUE(field);
            EXPECT_GT(field->size.width, 60);
            EXPECT_GT(text_pixels(w, "field", "/tmp/tarvel-typing-title-rename.png"), 20) << "the typed title is not drawn";
            key("Return");
        });

    // A preferences text field.
    script.step(
        [&](gui::Window& w) {
            auto saved = state::load();
            return !workspace_of(w).rename() && !saved.projects.empty() && !saved.projects[0].names.empty()
                && saved.projects[0].names.begin()->second == "Renamed";
        },
        [&](gui::Window& w) { click(xid, layout_bounds(w, "open-settings")->center()); });
    script.step([&](gui::Window& w) { return workspace_of(w).preferences() && layout_bounds(w, { "pref-nav", size_t(2) }); },
        [&](gui::Window& w) { click(xid, layout_bounds(w, { "pref-nav", size_t(2) })->center()); });
    script.step([&](gui::Window& w) { return layout_bounds(w, "pref-edit-Shell").has_value(); }, [&](gui::Window& w) { click(xid, layout_bounds(w, "pref-edit-Shell")->center()); });
    auto prefs = [](gui::Window& w) -> preferences::Preferences const& { return workspace_of(w).preferences()->read(w.app()); };
    script.step([&](gui::Window& w) { return prefs(w).edit() && w.is_taking_text(); }, [&](gui::Window&) { type("/bin/bash"); });
    script.step([&](gui::Window& w) { return prefs(w).edit() && field_text(w, prefs(w).edit()->input) == "/bin/bash"; }, [&](gui::Window&) { key("Return"); });
    script.step([&](gui::Window& w) { return !prefs(w).edit() && settings::global().shell.program == std::optional<std::string>("/bin/bash"); },
        [&](gui::Window&) { key("Escape"); });

    // The folder prompt: the caret follows the home folder, the typed rest names the project.
    script.step([&](gui::Window& w) { return !workspace_of(w).preferences() && layout_bounds(w, "open-project"); },
        [&](gui::Window& w) { click(xid, layout_bounds(w, "open-project")->center()); });
    script.step([&](gui::Window& w) { return w.layout_snapshot().contains("prompt-path") && w.is_taking_text(); },
        [&](gui::Window&) {
            type("/picked");
            key("Return");
        });
    script.step(
        [&](gui::Window&) {
            auto saved = state::load();
            return saved.projects.size() == 2 && saved.projects[1].root == picked;
        },
        [](gui::Window&) {});

    EXPECT_TRUE(script.run(30s));
    theme::theme_is_dark = 0;
}

// A click that focuses a field and the keys typed right after it come to the window in
// one batch of events: every letter still reaches the field, and the name it commits
// is drawn.
TEST(TypingWindow, KeysTypedWithTheClickThatFocusesAFieldAllArrive)
{
    workspace_window::XdoScript script;
    if (!script.platform)
        GTEST_SKIP() << script.platform.error();
    auto& home = script.home;
    home.env().set("QUORBS_APPEARANCE", "dark");
    auto root = git_test::two_branches(home);
    chrome_test::save_project(root, 1);
    auto saved_name = [] {
        auto saved = state::load();
        return saved.projects.empty() || saved.projects[0].names.empty() ? std::string() : saved.projects[0].names.begin()->second;
    };

    std::string xid;
    script.step([](gui::Window& w) { return w.layout_snapshot().contains("dashboard-title") && w.layout_snapshot().contains({ "tree-row", size_t(0) }); },
        [&](gui::Window&) { xid = xdo::own_window(); });
    // First the focus goes where no text is taken: a row of the file tree.
    script.step([&](gui::Window&) { return !xid.empty(); }, [&](gui::Window& w) { click(xid, layout_bounds(w, { "tree-row", size_t(0) })->center()); });
    // One xdotool command: the double click that opens the title's rename field, and the name
    // (xdotool's type takes the rest of the command); then Return.
    script.step([&](gui::Window& w) { return w.focused() && !w.is_taking_text() && !first_terminal(w).is_focused(); },
        [&](gui::Window& w) {
            auto at = layout_bounds(w, "dashboard-title")->center();
            xdo::run({ "mousemove", "--window", xid, "--sync", coord(at.x), coord(at.y), "click", "--repeat", "2", "--delay", "60", "1", "type", "--delay",
                "0", "Renamed" });
            key("Return");
        });
    // The title is drawn a frame or two after the name is stored.
    bool drawn = false;
    script.step([&](gui::Window& w) {
        return !workspace_of(w).rename() && !saved_name().empty()
            && (drawn = text_pixels(w, "dashboard-title", "/tmp/tarvel-typing-with-click.png") > 20);
    }, [](gui::Window&) {});
    EXPECT_TRUE(script.run(30s));
    EXPECT_EQ(saved_name(), "Renamed") << "letters typed with the click were lost";
    EXPECT_TRUE(drawn) << "the new title is not drawn";
    theme::theme_is_dark = 0;
}
