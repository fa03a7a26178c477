// The sidebar's files area in a real window under Xvfb: on the left the file
// tree with a folder open, a selected file and its context menu; on the right
// a search with its hits. The screenshot goes to /tmp/tarvel-file-tree.png for
// a person to look at.

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "app/files/file_search.h"
#include "app/files/file_tree.h"
#include "app/kit/fonts.h"
#include "app/git/state.h"
#include "app/kit/theme.h"
#include "gui/gui.h"

#include "app/support/window_run.h"
#include "app/support/workspace_window.h"
#include "app/support/xdo.h"
#include "chrome_saved_state.h"
#include "git_views_support.h"
#include "state_env.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Panel {
    gui::Entity<git_state::GitState> git;
    gui::Entity<file_tree::FileTree> tree;
    gui::Entity<file_search::FileSearch> search;
};

Panel make_panel(fs::path const& root, gui::App& app)
{
    Panel p;
    p.git = git_state::GitState::create(root, app);
    p.tree = file_tree::FileTree::create(root, app);
    p.search = file_search::FileSearch::create(p.git, p.tree, app);
    return p;
}

struct TreeHost {
    Panel left;
    Panel right;
    gui::AnyElement render(gui::Window&, gui::Context<TreeHost>&)
    {
        auto column = [](Panel const& p) { return gui::div().w(264).h_full().pt(12).flex().flex_col().child(gui::AnyElement(p.search)); };
        return gui::div().size_full().flex().flex_row().gap(24).bg(theme::color(0)).child(column(left)).child(column(right));
    }
};

using window_run::count_colour;

void touch(fs::path const& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(FileTreeWindow, TreeWithMenuAndSearchHits)
{
    fs::path dir = fs::temp_directory_path() / ("file-tree-window-" + std::to_string(::getpid()));
    fs::path root = dir / "project";
    for (auto const* file : { "src/main.rs", "src/lib.rs", "src/app/index.ts", "src/app/view.tsx", "docs/guide.md", "tests/main_test.rs",
             "README.md", "package.json", "Cargo.toml", ".gitignore", "build.sh", "logo.svg", "notes.txt" })
        touch(root / file);
    setenv("QUORBS_HOME", (dir / "home").c_str(), 1);
    auto platform = gui::Platform::sdl();
    if (!platform)
        GTEST_SKIP() << platform.error();

    theme::theme_is_dark = 1;
    std::vector<window_run::Shot> shots;
    auto host = [](gui::App& app, gui::Window& window) -> TreeHost const& { return gui::Entity<TreeHost>(window.root_view().slot()).read(app); };
    auto open_and_type = [&](gui::App& app, gui::Window& window) {
        auto const& h = host(app, window);
        // Left: a folder open, a file selected, the menu on another row.
        h.left.tree.update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& cx) {
            t.toggle_row(1, window, cx); // src
            t.select(root / "src/main.rs", cx);
        });
        h.left.tree.update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& cx) {
            t.open_menu_at(3, { 120, 160 }, window, cx); // lib.rs
        });
        // Right: the search focused; the query comes through its text input once it is drawn.
        h.right.search.update(app, [&](file_search::FileSearch& s, gui::Context<file_search::FileSearch>& cx) { s.focus(window, cx); });
    };
    auto type_query = [&](gui::App& app, gui::Window& window) {
        auto handler = window.focused_input_handler();
        ASSERT_TRUE(handler);
        handler->replace_text_in_range(std::nullopt, "main", window, app);
    };
    // The file list arrives from the git model; the typed query runs again by itself.
    auto hits_shown = [&](gui::App& app, gui::Window& window) {
        auto const& s = host(app, window).right.search.read(app);
        return !s.is_searching() && !s.hits()->empty();
    };
    window_run::run(*platform,
        [&](gui::App& app) -> gui::Window& {
            window_run::use_program_assets(app);
            return window_run::open<TreeHost>(app, { 600, 520 }, [&](gui::Context<TreeHost>& cx) { return TreeHost { make_panel(root, cx.app()), make_panel(root, cx.app()) }; });
        },
        { { 2, {}, open_and_type }, { 2, {}, type_query }, window_run::shoot(shots, "/tmp/tarvel-file-tree.png", 4, hits_shown) });
    theme::theme_is_dark = 0;
    ASSERT_EQ(shots.size(), 1u);
    auto const& image = shots[0].image;
    auto const& snapshot = shots[0].tree;

    EXPECT_TRUE(snapshot.contains("file-tree"));
    EXPECT_TRUE(snapshot.contains("search-hits"));
    auto menu = snapshot.bounds_of("tree-menu");
    ASSERT_TRUE(menu);
    // At least its design width, and as wide as its longest label.
    EXPECT_GE(menu->size.width, 240.f);
    EXPECT_TRUE(snapshot.contains(gui::ElementId("tree-menu", 5)));
    // The menu sits on the popover surface; the selected row has its own fill.
    EXPECT_GT(count_colour(image, *menu, { 0x1e, 0x1d, 0x1a }), 5000);
    auto selected = snapshot.bounds_of(gui::ElementId("tree-row", 4));
    ASSERT_TRUE(selected);
    EXPECT_GT(count_colour(image, *selected, { 0x2e, 0x2b, 0x27 }), 2000);
    // Matched characters of the first hit are drawn in the match colour.
    auto hit = snapshot.bounds_of(gui::ElementId("search-hit", 0));
    ASSERT_TRUE(hit);
    EXPECT_GT(count_colour(image, *hit, { 0xff, 0xcb, 0x70 }), 10);
    theme::theme_is_dark = 0;
    fs::remove_all(dir);
}

// Changes made by a real shell in the program's own terminal reach the tree
// by themselves: a file made, the same file removed, a branch switched that
// takes a file away and brings a folder.
TEST(FileTreeWindow, FollowsWhatTheTerminalsShellDoes)
{
    workspace_window::XdoScript script;
    if (!script.platform)
        GTEST_SKIP() << script.platform.error();
    auto& home = script.home;
    auto root = home.root() / "repo";
    fs::create_directories(root);
    git_test::run_git(root, { "init", "-q", "-b", "main" });
    home.write(root / "kept.txt", "k\n");
    home.write(root / "only-main.txt", "m\n");
    git_test::run_git(root, { "add", "." });
    git_test::run_git(root, { "commit", "-q", "-m", "main" });
    git_test::run_git(root, { "switch", "-q", "-c", "feature" });
    git_test::run_git(root, { "rm", "-q", "only-main.txt" });
    home.write(root / "lib/mod.rs", "fn f() {}\n");
    git_test::run_git(root, { "add", "." });
    git_test::run_git(root, { "commit", "-q", "-m", "feature" });
    git_test::run_git(root, { "switch", "-q", "main" });
    chrome_test::save_project(root, 1);

    // Whether the tree draws a row of that name.
    auto drawn = [](gui::Window& w, std::string const& name) {
        auto const& rows = workspace_window::first_project(w).file_tree().read(w.app()).rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name && *rows[i].name == name)
                return w.layout_snapshot().contains(gui::ElementId("tree-row", i));
        return false;
    };
    std::string xid;
    auto run = [](std::string const& line) {
        xdo::run({ "type", "--delay", "20", line });
        xdo::run({ "key", "--clearmodifiers", "Return" });
    };
    script.step([&](gui::Window& w) { return drawn(w, "kept.txt") && drawn(w, "only-main.txt") && workspace_window::first_project(w).active_record(); },
        [&](gui::Window&) { xid = xdo::own_window(); });
    script.step([&](gui::Window&) { return !xid.empty(); }, [&](gui::Window&) { run("touch made.txt"); });
    script.step([&](gui::Window& w) { return drawn(w, "made.txt"); }, [&](gui::Window&) { run("rm made.txt"); });
    script.step([&](gui::Window& w) { return !drawn(w, "made.txt"); }, [&](gui::Window&) { run("git switch -q feature"); });
    script.step([&](gui::Window& w) { return !drawn(w, "only-main.txt") && drawn(w, "lib"); },
        [&](gui::Window&) { EXPECT_EQ(git_test::head_branch(root), "feature"); });

    EXPECT_TRUE(script.run(20s));
    EXPECT_TRUE(fs::exists(root / "kept.txt"));
}

}
