/*
 * Tests the file search on two levels: the plain functions that split a path into matched ranges
 * and rank a list, and the search view driven by keystrokes in a test window. A fixture test first
 * puts files in the project folder, then calls open(), which builds the git model, the tree and
 * the search over it. After focus() has brought in the file list, keys() types the query. Results
 * are read from the entities, and a file opened from the search shows up as a tree event that the
 * host records.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/files/file_search.h"
#include "app/files/file_tree.h"
#include "app/git/state.h"
#include "gui/div.h"
#include "gui/test_app.h"
#include "state_env.h"

namespace fs = std::filesystem;
using file_search::ByteRange;
using file_search::FileSearch;

namespace {

using test_env::touch;

// The project's wiring: a git model over a plain folder, its tree and the search over both.
class SearchHost {
public:
    SearchHost(fs::path root, gui::Context<SearchHost>& cx)
    {
        git = git_state::GitState::create(root, cx.app());
        tree = file_tree::FileTree::create(root, cx.app());
        // Takes both entities made above, so it is created after them.
        search = FileSearch::create(git, tree, cx.app());
        // Opening a hit is reported by the tree, not by the search, so this is where the effect of
        // Enter can be seen.
        subscription = cx.subscribe(tree, [](SearchHost& self, gui::Entity<file_tree::FileTree> const&, file_tree::Event const& e, gui::Context<SearchHost>&) {
            self.events.push_back(e);
        });
    }
    // Only the search is placed in the window: a "file-tree" found in the layout was put there by
    // the search.
    gui::AnyElement render(gui::Window&, gui::Context<SearchHost>&) { return gui::div().size_full().child(gui::AnyElement(search)); }

    gui::Entity<git_state::GitState> git;
    gui::Entity<file_tree::FileTree> tree;
    gui::Entity<FileSearch> search;
    gui::Subscription subscription;
    std::vector<file_tree::Event> events;
};

struct Search : ::testing::Test {
    test_env::TempHome home;
    // Initialized from home, so it must stay declared after it. The folder itself comes into being
    // when a test touches a file in it.
    fs::path root = home.root() / "project";
    gui::TestApp app;
    std::optional<gui::TestWindow> window;

    void open()
    {
        window.emplace(app.open_window<SearchHost>({ 320, 600 }, [this](gui::Context<SearchHost>& cx) { return SearchHost(root, cx); }));
    }
    // Needs open() first: the optional is dereferenced unchecked.
    SearchHost const& host() { return window->root<SearchHost>().read(app); }
    FileSearch const& search() { return host().search.read(app); }
    void focus()
    {
        host().search.update(app, [&](FileSearch& s, gui::Context<FileSearch>& cx) { s.focus(window->window(), cx); });
        app.run_until_idle();
    }
    void keys(std::string_view keystrokes)
    {
        // Keystrokes are separated by spaces, so "a l" types "al" and a blank is written as
        // "space".
        window->simulate_keystrokes(keystrokes);
        app.run_until_idle();
    }
    std::vector<std::string> hit_paths()
    {
        std::vector<std::string> out;
        // Keeps the order of the hits, so selected() is also an index into the result.
        for (auto const& hit : *search().hits())
            out.push_back(*hit.path);
        return out;
    }
};

TEST(SearchHits, SplitPathsAndPlaceMatchedCharacters)
{
    auto readme = file_search::make_hit("README.md", { 0, 1 });
    EXPECT_EQ(*readme.name, "README.md");
    EXPECT_EQ(*readme.dir, "");
    // Neighbouring matches stay two ranges and are not merged into { 0, 2 }.
    EXPECT_EQ(readme.name_ranges, (std::vector<ByteRange> { { 0, 1 }, { 1, 2 } }));

    // "src/app/index.ts": s, the "/" before the name and i.
    auto index = file_search::make_hit("src/app/index.ts", { 0, 7, 8 });
    EXPECT_EQ(*index.name, "index.ts");
    EXPECT_EQ(*index.dir, "src/app");
    // "src/app" is seven bytes long, so { 7, 8 } begins right at its end: the slash counts among
    // the directory's ranges although dir leaves it out.
    EXPECT_EQ(index.dir_ranges, (std::vector<ByteRange> { { 0, 1 }, { 7, 8 } }));
    EXPECT_EQ(index.name_ranges, (std::vector<ByteRange> { { 0, 1 } }));

    // Characters count as code points: "é" is two bytes.
    auto accented = file_search::make_hit("café/menü.txt", { 3, 8 });
    EXPECT_EQ(accented.dir_ranges, (std::vector<ByteRange> { { 3, 5 } }));
    EXPECT_EQ(*accented.name, "menü.txt");
    // Positions run over the whole path: 8 less the five characters of "café/" is the name's
    // character 3. "men" fills bytes 0 to 2, so "ü" covers 3 to 5.
    EXPECT_EQ(accented.name_ranges, (std::vector<ByteRange> { { 3, 5 } }));
}

TEST(SearchHits, WorkerKeepsTheMatcherOrderAndTheLimit)
{
    auto files = std::make_shared<std::vector<std::string> const>(std::vector<std::string> { "src/main.rs", "docs/main.md", "lib/other.rs" });
    auto hits = file_search::search_worker("main", files);
    // "lib/other.rs" has no "m" and drops out.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(*hits[0].path, "src/main.rs"); // equal scores: the shorter path first
    EXPECT_EQ(*hits[1].path, "docs/main.md");

    std::vector<std::string> many;
    for (int i = 0; i < 500; ++i)
        many.push_back("dir/file" + std::to_string(i) + ".txt");
    // All 500 paths contain "file", so 200 is the cap and not the number of matches.
    EXPECT_EQ(file_search::search_worker("file", std::make_shared<std::vector<std::string> const>(many)).size(), 200u);
}

TEST_F(Search, TypingFindsFilesAndEnterOpensTheSelectedOne)
{
    for (auto const* file : { "alpha.txt", "alpine.md", "src/alps.rs", "notes/all.txt", "zeta.txt" })
        touch(root / file);
    open();
    focus();
    EXPECT_TRUE(search().focus_handle().is_focused(window->window()));
    // The first focus asks the git model for its file list, which then arrives.
    EXPECT_TRUE(host().git.read(app).files_wanted());

    keys("a l");
    EXPECT_EQ(search().query(), "al");
    auto paths = hit_paths();
    EXPECT_EQ(paths.size(), 4u);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "zeta.txt"), 0);
    EXPECT_EQ(search().selected(), 0u);

    // Up from the first wraps to the last; Down from the last to the first.
    keys("up");
    EXPECT_EQ(search().selected(), 3u);
    keys("down");
    EXPECT_EQ(search().selected(), 0u);
    keys("down down");
    EXPECT_EQ(search().selected(), 2u);

    keys("enter");
    ASSERT_EQ(host().events.size(), 1u);
    EXPECT_EQ(host().events[0].kind, file_tree::Event::Kind::Open);
    EXPECT_EQ(host().events[0].path, root / paths[2]);

    // A stale index opens nothing.
    host().search.update(app, [](FileSearch& s, gui::Context<FileSearch>& cx) { s.open_hit(4, cx); });
    app.run_until_idle();
    // Four hits have indexes 0 to 3, so 4 is the first one past the end; the single event is still
    // the one from Enter.
    EXPECT_EQ(host().events.size(), 1u);

    // Nothing matches: said so once the list is in.
    keys("q q q");
    EXPECT_TRUE(search().hits()->empty());
    EXPECT_TRUE(window->layout_snapshot().find("search-hits") == nullptr);

    // Escape empties the query and shows the tree again.
    keys("escape");
    EXPECT_EQ(search().query(), "");
    EXPECT_TRUE(search().hits()->empty());
    EXPECT_FALSE(search().is_searching());
    EXPECT_TRUE(window->layout_snapshot().find("file-tree") != nullptr);
}

TEST_F(Search, BlankQueriesShowTheTreeAndSpacesReachTheMatcher)
{
    touch(root / "a b.txt");
    touch(root / "ab.txt");
    open();
    focus();
    keys("space space");
    EXPECT_TRUE(search().hits()->empty());
    EXPECT_TRUE(window->layout_snapshot().find("file-tree") != nullptr);
    // The two blanks are removed first, otherwise they would lead the query checked below.
    keys("backspace backspace a space b");
    // Two atoms, "a" and "b": both files hold both.
    EXPECT_EQ(search().query(), "a b");
    // "ab.txt" holds no space, so a literal match of "a b" would find one file only.
    EXPECT_EQ(hit_paths().size(), 2u);
}

TEST_F(Search, ANewerFileListRestartsATypedQuery)
{
    touch(root / "first.txt");
    open();
    focus();
    keys("s e c o n d");
    EXPECT_TRUE(search().hits()->empty());

    // Made after the list was read, so it can't be found until the git model lists the files
    // again.
    touch(root / "second.txt");
    // A refresh of the file list hands out a new list; the query runs again by itself.
    host().git.update(app, [](git_state::GitState& g, gui::Context<git_state::GitState>& cx) { g.refresh(false, true, cx); });
    app.run_until_idle();
    EXPECT_EQ(hit_paths(), std::vector<std::string> { "second.txt" });
    EXPECT_EQ(search().files(), host().git.read(app).files());
}

TEST_F(Search, KeysOfTheTreesRenameFieldStayOutOfTheQuery)
{
    touch(root / "a.txt");
    open();
    host().tree.update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& cx) {
        // With no menu open, the rename acts on the selected entry.
        t.select(root / "a.txt", cx);
        t.run_menu_action(file_tree::RenameAction, window->window(), cx);
    });
    app.run_until_idle();
    // Without an open field, the empty query below would prove nothing.
    ASSERT_TRUE(host().tree.read(app).rename());
    keys("b c");
    EXPECT_EQ(search().query(), "");
}

}
