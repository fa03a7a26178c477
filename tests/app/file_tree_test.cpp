#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/shell/actions.h"
#include "app/files/file_tree.h"
#include "app/kit/fonts.h"
#include "app/kit/toast.h"
#include "base/fs.h"
#include "gui/div.h"
#include "gui/test_app.h"
#include "state_env.h"
#include "texts/i18n.h"

namespace fs = std::filesystem;
using file_tree::Event;
using file_tree::FileTree;
using file_tree::NameCheck;

namespace {

// The desktop trash lives under XDG_DATA_HOME, which the trash library reads
// once per process: point it at a folder of our own before anything asks.
fs::path const TRASH_HOME = [] {
    std::string pattern = (fs::temp_directory_path() / "tarvel-trash-XXXXXX").string();
    fs::path dir = ::mkdtemp(pattern.data());
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(std::getenv("XDG_DATA_HOME"), ec);
    });
    return dir;
}();

using test_env::touch;

class TreeHost {
public:
    TreeHost(fs::path root, gui::Context<TreeHost>& cx)
    {
        tree = FileTree::create(std::move(root), cx.app());
        subscription = cx.subscribe(tree, [](TreeHost& self, gui::Entity<FileTree> const&, Event const& e, gui::Context<TreeHost>&) { self.events.push_back(e); });
    }
    gui::AnyElement render(gui::Window&, gui::Context<TreeHost>&) { return gui::div().size_full().child(gui::AnyElement(tree)); }

    gui::Entity<FileTree> tree;
    gui::Subscription subscription;
    std::vector<Event> events;
};

struct Tree : ::testing::Test {
    test_env::TempHome home;
    fs::path root = home.root() / "project";
    gui::TestApp app;
    std::optional<gui::TestWindow> window;

    void SetUp() override { fs::create_directories(root); }

    void open(float width = 320)
    {
        window.emplace(app.open_window<TreeHost>({ width, 900 }, [this](gui::Context<TreeHost>& cx) { return TreeHost(root, cx); }));
    }
    TreeHost const& host() { return window->root<TreeHost>().read(app); }
    FileTree const& tree() { return host().tree.read(app); }
    template<typename F>
    void with_tree(F&& fn)
    {
        host().tree.update(app, [&](FileTree& t, gui::Context<FileTree>& cx) { fn(t, cx); });
        app.run_until_idle();
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (auto const& row : tree().rows())
            out.push_back(std::string(row.depth * 2, ' ') + *row.name + (row.is_dir ? "/" : ""));
        return out;
    }
    size_t index_of(std::string const& name)
    {
        auto const& rows = tree().rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (*rows[i].name == name)
                return i;
        ADD_FAILURE() << name << " is not listed";
        return rows.size();
    }
    void toggle(std::string const& name)
    {
        size_t i = index_of(name);
        with_tree([&](FileTree& t, gui::Context<FileTree>& cx) { t.toggle_row(i, window->window(), cx); });
    }
    void action(unsigned code)
    {
        with_tree([&](FileTree& t, gui::Context<FileTree>& cx) { t.run_menu_action(code, window->window(), cx); });
    }
    void select(fs::path const& path)
    {
        with_tree([&](FileTree& t, gui::Context<FileTree>& cx) { t.select(path, cx); });
    }
    void rename_to(std::string const& text)
    {
        action(file_tree::RenameAction);
        ASSERT_TRUE(tree().rename());
        auto field = tree().rename()->field.id();
        with_tree([&](FileTree& t, gui::Context<FileTree>& cx) { t.commit_rename(field, { text }, window->window(), cx); });
    }
    std::optional<toast::Toast> toast(std::string const& key)
    {
        if (auto* list = app.app().try_global<toast::ToastList>())
            for (auto const& t : list->toasts())
                if (t.key && **t.key == key)
                    return t;
        return std::nullopt;
    }
    std::string detail(std::string const& key)
    {
        auto t = toast(key);
        return t && t->detail_text ? **t->detail_text : std::string("(none)");
    }
};

TEST_F(Tree, ListsFoldersFirstByLowerCaseNameAndSkipsBuildFolders)
{
    for (auto const* dir : { "src", "Zed", "node_modules", "NODE_MODULES", ".git", "dist", "src/.git" })
        fs::create_directories(root / dir);
    for (auto const* file : { "b", "A", ".env", "Target", "file10", "file2", "src/main.rs" })
        touch(root / file);
    fs::create_directory_symlink(root / "src", root / "linked");
    fs::create_symlink(root / "nowhere", root / "dangling");
    std::string bad = std::string("bad") + char(0xff);
    touch(root / bad);
    open();

    std::vector<std::string> expected { "linked/", "NODE_MODULES/", "src/", "Zed/", ".env", "A", "b", "bad\xEF\xBF\xBD", "dangling", "file10", "file2", "Target" };
    EXPECT_EQ(names(), expected);
    // The row keeps the exact name for opening it.
    EXPECT_EQ(tree().rows()[index_of("bad\xEF\xBF\xBD")].path, root / bad);

    toggle("src");
    EXPECT_EQ(names()[3], "  main.rs"); // .git is skipped at every depth
    EXPECT_TRUE(tree().is_expanded(root / "src/"));
    EXPECT_EQ(tree().list_state()->item_count(), tree().rows().size());

    // A file row asks the project to open it; the tree itself selects nothing.
    toggle("A");
    ASSERT_EQ(host().events.size(), 1u);
    EXPECT_EQ(host().events[0].kind, Event::Kind::Open);
    EXPECT_EQ(host().events[0].path, root / "A");
    EXPECT_FALSE(tree().selected());
}

// A fade blurs each end of the tree beyond which rows lie, and only those ends.
TEST_F(Tree, EdgeFadesShowWhereRowsLieBeyondTheView)
{
    for (int i = 0; i < 2000; ++i)
        touch(root / ("file" + std::to_string(i)));
    open();
    ASSERT_EQ(tree().rows().size(), 2000u);
    auto fades = [&] {
        std::pair<int, int> ends;
        for (auto const& p : window->scene().primitives())
            if (auto b = std::get_if<gui::BackdropBlur>(&p))
                ++(b->bounds.center().y < 450 ? ends.first : ends.second);
        return ends;
    };
    auto top = fades();
    EXPECT_EQ(top.first, 0);
    EXPECT_GT(top.second, 0);
    // Scrolled by the wheel partway, then past the end.
    for (float by : { 28000.f, 1e7f }) {
        window->simulate_scroll({ 100, 400 }, { 0, by });
        app.run_until_idle();
        auto ends = fades();
        EXPECT_EQ(ends.first, top.second) << by;
        EXPECT_EQ(ends.second, by > 1e6f ? 0 : top.second) << by;
    }
}

TEST_F(Tree, FoldsFollowTheSpringAndClicksDuringAFold)
{
    for (auto const* file : { "a/1", "a/2", "a/3", "b/x", "c/y" })
        touch(root / file);
    open();
    // The test clock stands still between its steps, so a fold stays where a step left it.
    toggle("a");
    ASSERT_TRUE(tree().fold());
    EXPECT_TRUE(tree().fold()->expanding);
    EXPECT_EQ(tree().fold()->start, 1u);
    EXPECT_EQ(tree().fold()->end, 4u);
    app.advance_clock(std::chrono::milliseconds(20));
    float halfway = tree().fold()->spring.position;
    EXPECT_GT(halfway, 0.f);
    EXPECT_LT(halfway, 1.f);

    // The same folder again turns the animation round without reading the folder.
    toggle("a");
    ASSERT_TRUE(tree().fold());
    EXPECT_FALSE(tree().fold()->expanding);
    EXPECT_EQ(tree().fold()->spring.position, halfway);
    EXPECT_FALSE(tree().is_expanded(root / "a"));
    EXPECT_EQ(tree().rows().size(), 6u);

    // A row of the closing block ignores the click; a row after it moves up by the block.
    toggle("2");
    EXPECT_EQ(tree().rows().size(), 6u);
    toggle("b");
    EXPECT_EQ((std::vector<std::string> { "a/", "b/", "  x", "c/" }), names());
    ASSERT_TRUE(tree().fold());
    EXPECT_EQ(tree().fold()->row, 1u);

    // Under reduce motion the spring jumps and the fold ends on the next frame.
    app.app().set_reduce_motion(true);
    toggle("b");
    EXPECT_FALSE(tree().fold());
    EXPECT_EQ((std::vector<std::string> { "a/", "b/", "c/" }), names());

    // An empty folder still folds; an index past the rows does nothing.
    fs::create_directories(root / "d");
    with_tree([](FileTree& t, gui::Context<FileTree>& cx) { t.refresh(cx); });
    app.app().set_reduce_motion(false);
    toggle("d");
    EXPECT_EQ(tree().fold()->start, tree().fold()->end);
    with_tree([&](FileTree& t, gui::Context<FileTree>& cx) { t.toggle_row(99, window->window(), cx); });
    EXPECT_EQ(tree().rows().size(), 4u);
}

// Folders last changed long ago, so their stamps vouch for what was read.
void age(std::vector<fs::path> const& dirs)
{
    for (auto const& dir : dirs)
        fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST_F(Tree, ReadsAgainOnlyTheShownFoldersThatChanged)
{
    for (auto const* file : { "a/1", "a/2", "b/x", "c/y" })
        touch(root / file);
    // More rows than the window shows, so the list can stay scrolled.
    std::vector<std::string> files;
    for (int i = 10; i < 70; ++i)
        touch(root / files.emplace_back("f" + std::to_string(i)));
    age({ root, root / "a", root / "b", root / "c" });
    open();
    toggle("a");
    auto expected = std::vector<std::string> { "a/", "  1", "  2", "b/", "c/" };
    expected.insert(expected.end(), files.begin(), files.end());
    ASSERT_EQ(names(), expected);
    auto read = tree().folders_read();

    // An activation with nothing changed reads nothing and keeps every row.
    auto first_name = tree().rows().front().name;
    with_tree([](FileTree& t, gui::Context<FileTree>& cx) { t.refresh(cx); });
    EXPECT_EQ(tree().folders_read(), read);
    EXPECT_EQ(tree().rows().front().name, first_name);

    // A change inside a closed folder costs no reading of it.
    touch(root / "b/new");
    with_tree([&](FileTree& t, gui::Context<FileTree>& cx) { t.folders_changed({ root / "b" }, cx); });
    app.advance_clock(file_tree::WATCH_SETTLE_LIMIT);
    app.run_until_idle();
    EXPECT_EQ(tree().folders_read(), read);

    // A new file in an open folder: that folder alone is read, and the rows
    // around the change stay where they were, with the selection and the scroll.
    select(root / "f20");
    tree().list_state()->scroll_to({ 10, 4 });
    touch(root / "a/3");
    with_tree([&](FileTree& t, gui::Context<FileTree>& cx) { t.folders_changed({ root / "a" }, cx); });
    app.advance_clock(file_tree::WATCH_SETTLE);
    app.run_until_idle();
    EXPECT_EQ(tree().folders_read(), read + 1);
    expected.insert(expected.begin() + 3, "  3");
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(tree().list_state()->item_count(), tree().rows().size());
    EXPECT_EQ(tree().list_state()->logical_scroll_top(), (gui::ListOffset { 11, 4 }));
    EXPECT_EQ(tree().selected(), std::optional<fs::path>(root / "f20"));
    EXPECT_TRUE(tree().is_expanded(root / "a"));

    // Gone from disk: gone from the rows at the next refresh, read from its new stamp.
    fs::remove(root / "f69");
    with_tree([](FileTree& t, gui::Context<FileTree>& cx) { t.refresh(cx); });
    expected.pop_back();
    EXPECT_EQ(names(), expected);
}

TEST_F(Tree, TheWatcherSeesAShellsChangesInOpenFolders)
{
    touch(root / "a/1");
    touch(root / "keep.txt");
    open();
    ASSERT_TRUE(tree().has_watcher());
    toggle("a");
    touch(root / "a/made-outside");
    fs::remove(root / "keep.txt");
    fs::create_directories(root / "fresh");
    // The watcher's thread reports in its own time; the settle timer runs on the test clock.
    for (int i = 0; i < 400 && names() != std::vector<std::string> { "a/", "  1", "  made-outside", "fresh/" }; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.advance_clock(file_tree::WATCH_SETTLE);
        app.run_until_idle();
    }
    EXPECT_EQ(names(), (std::vector<std::string> { "a/", "  1", "  made-outside", "fresh/" }));
}

// The menu is as wide as its longest label with its key: none is cut, in any language.
TEST_F(Tree, TheMenuFitsItsLongestLabelsInEveryLanguage)
{
    touch(root / "a.txt");
    open(1280);
    std::uint8_t language = i18n::ui_language;
    char const* longest[3][2] = { { "Copy Relative Path", "Move to Trash" }, { "复制相对路径", "移到废纸篓" }, { "相対パスをコピー", "ゴミ箱に入れる" } };
    unsigned const codes[2] = { file_tree::CopyRelativePathAction, file_tree::TrashAction };
    for (std::uint8_t l = 0; l < 3; ++l) {
        i18n::ui_language = l;
        size_t a = index_of("a.txt");
        with_tree([&](FileTree& t, gui::Context<FileTree>& cx) { t.open_menu_at(a, { 10, 10 }, window->window(), cx); });
        for (int i = 0; i < 2; ++i) {
            auto label = window->layout_snapshot().bounds_of({ "tree-menu-label", codes[i] });
            ASSERT_TRUE(label) << int(l);
            auto line = window->window().text_system().layout_line(longest[l][i], theme::ui_font_size() * 0.875f, {});
            EXPECT_GE(label->size.width + 0.5f, line->width) << longest[l][i];
        }
        with_tree([&](FileTree& t, gui::Context<FileTree>& cx) { t.close_menu(window->window(), cx); });
    }
    i18n::ui_language = language;
}

TEST_F(Tree, CopyActionsTakeTheMenuTargetBeforeTheSelection)
{
    touch(root / "a.txt");
    touch(root / "b.txt");
    fs::path outside = home.root() / "elsewhere.txt";
    touch(outside);
    open();
    // Nothing selected and no menu: nothing to act on.
    action(file_tree::CopyPathAction);
    EXPECT_FALSE(toast("tree-copy"));

    select(root / "b.txt");
    size_t a = index_of("a.txt");
    with_tree([&](FileTree& t, gui::Context<FileTree>& cx) { t.open_menu_at(a, { 10, 10 }, window->window(), cx); });
    ASSERT_TRUE(tree().menu());
    action(file_tree::CopyPathAction);
    EXPECT_FALSE(tree().menu());
    EXPECT_EQ(app.platform().read_clipboard(), (root / "a.txt").string());
    EXPECT_EQ(detail("tree-copy"), (root / "a.txt").string());
    EXPECT_EQ(*toast("tree-copy")->text, "Path copied");

    action(file_tree::CopyRelativePathAction);
    EXPECT_EQ(app.platform().read_clipboard(), "b.txt");
    EXPECT_EQ(*toast("tree-copy")->text, "Relative path copied");
    select(outside);
    action(file_tree::CopyRelativePathAction);
    EXPECT_EQ(app.platform().read_clipboard(), outside.string());

    action(file_tree::RevealAction);
    ASSERT_FALSE(app.platform().revealed_paths().empty());
    EXPECT_EQ(app.platform().revealed_paths().back(), outside);
}

TEST_F(Tree, RenameChecksTheNameBeforeTouchingTheDisk)
{
    touch(root / "readme.md");
    touch(root / "b.txt");
    fs::create_symlink(root / "nowhere", root / "ghost");
    struct Case {
        char const* text;
        NameCheck::Outcome outcome;
        char const* message;
    };
    Case const cases[] = {
        { "   ", NameCheck::Outcome::Empty, "A name can't be empty." },
        { " a/b ", NameCheck::Outcome::Invalid, "\"a/b\" is not a valid file name." },
        { ".", NameCheck::Outcome::Invalid, "\".\" is not a valid file name." },
        { "..", NameCheck::Outcome::Invalid, "\"..\" is not a valid file name." },
        { "b.txt", NameCheck::Outcome::Exists, "A file or folder named \"b.txt\" already exists here." },
        { "readme.md", NameCheck::Outcome::Unchanged, "" },
        { "ghost", NameCheck::Outcome::Go, "" },     // a dangling link is nothing there
        { "README.md", NameCheck::Outcome::Go, "" }, // letter case alone
        { " notes.md ", NameCheck::Outcome::Go, "" },
    };
    for (auto const& c : cases) {
        auto check = file_tree::check_new_name(root / "readme.md", c.text);
        EXPECT_EQ(check.outcome, c.outcome) << c.text;
        EXPECT_EQ(file_tree::refusal_text(check), c.message) << c.text;
    }
    EXPECT_EQ(file_tree::check_new_name(root / "readme.md", std::string("a\0b", 3)).outcome, NameCheck::Outcome::Invalid);
    // On a case-sensitive disk a case-only change is refused when the other spelling is another file.
    touch(root / "Readme.md");
    EXPECT_EQ(file_tree::check_new_name(root / "readme.md", "Readme.md").outcome, NameCheck::Outcome::Exists);
    EXPECT_EQ(file_tree::check_new_name(root / "readme.md", " notes.md ").new_path, root / "notes.md");
}

TEST_F(Tree, RenameMovesTheEntryAndKeepsItsFoldersOpen)
{
    touch(root / "docs/guide/intro.md");
    touch(root / "a.txt");
    touch(root / "b.txt");
    open();
    toggle("docs");
    toggle("guide");
    select(root / "docs");

    rename_to("  manual ");
    EXPECT_FALSE(tree().rename());
    EXPECT_TRUE(fs::exists(root / "manual/guide/intro.md"));
    EXPECT_TRUE(tree().is_expanded(root / "manual"));
    EXPECT_TRUE(tree().is_expanded(root / "manual/guide"));
    EXPECT_FALSE(tree().is_expanded(root / "docs"));
    EXPECT_EQ(names()[0], "manual/");
    EXPECT_EQ(names()[2], "    intro.md");
    ASSERT_FALSE(host().events.empty());
    EXPECT_EQ(host().events.back().kind, Event::Kind::Renamed);
    EXPECT_EQ(host().events.back().path, root / "docs");
    EXPECT_EQ(host().events.back().new_path, root / "manual");

    // Into an existing name: refused, both files stay.
    select(root / "a.txt");
    size_t events = host().events.size();
    rename_to("b.txt");
    EXPECT_EQ(detail("tree-rename"), "A file or folder named \"b.txt\" already exists here.");
    EXPECT_EQ(*toast("tree-rename")->text, "Couldn't rename");
    EXPECT_TRUE(fs::exists(root / "a.txt"));
    EXPECT_EQ(host().events.size(), events);

    // A case-only rename onto a different file is refused too, and both files keep their bytes.
    toast::dismiss(app, toast("tree-rename")->id);
    touch(root / "readme.md", "lower");
    touch(root / "README.md", "upper");
    EXPECT_TRUE(file_tree::rename_entry(root / "readme.md", root / "README.md").is_error());
    with_tree([](FileTree& t, gui::Context<FileTree>& cx) { t.refresh(cx); });
    select(root / "readme.md");
    rename_to("README.md");
    EXPECT_EQ(detail("tree-rename"), "A file or folder named \"README.md\" already exists here.");
    EXPECT_EQ(base::read_file(root / "readme.md").value(), "lower");
    EXPECT_EQ(base::read_file(root / "README.md").value(), "upper");
    select(root / "a.txt");

    // The unchanged name closes the field and says nothing.
    toast::dismiss(app, toast("tree-rename")->id);
    rename_to("a.txt");
    EXPECT_FALSE(toast("tree-rename"));
    EXPECT_FALSE(tree().rename());

    // While the field is open the six actions leave everything alone.
    action(file_tree::RenameAction);
    action(file_tree::DeleteAction);
    action(file_tree::TrashAction);
    app.run_until_idle();
    EXPECT_FALSE(window->window().has_prompt());
    EXPECT_TRUE(fs::exists(root / "a.txt"));
}

TEST_F(Tree, TrashAndDeleteReportAndForgetOpenFolders)
{
    touch(root / "old/inner/f.txt");
    touch(root / "keep.txt");
    open();
    toggle("old");
    toggle("inner");
    select(root / "old");

    action(file_tree::TrashAction);
    EXPECT_FALSE(fs::exists(root / "old"));
    EXPECT_TRUE(fs::exists(TRASH_HOME / "Trash/files/old/inner/f.txt"));
    EXPECT_EQ(*toast("tree-remove")->text, "Moved to Trash");
    EXPECT_EQ(detail("tree-remove"), "old");
    EXPECT_TRUE(tree().expanded().empty());
    EXPECT_EQ(names(), std::vector<std::string> { "keep.txt" });
    ASSERT_FALSE(host().events.empty());
    EXPECT_EQ(host().events.back().kind, Event::Kind::Removed);

    // A folder made again at the same path shows closed.
    touch(root / "old/new.txt");
    with_tree([](FileTree& t, gui::Context<FileTree>& cx) { t.refresh(cx); });
    EXPECT_EQ(names(), (std::vector<std::string> { "old/", "keep.txt" }));

    // Delete asks first; Cancel leaves the file.
    select(root / "keep.txt");
    action(file_tree::DeleteAction);
    ASSERT_TRUE(window->window().has_prompt());
    ASSERT_TRUE(window->simulate_click(gui::ElementId("prompt-button", 1)));
    app.run_until_idle();
    EXPECT_TRUE(fs::exists(root / "keep.txt"));

    action(file_tree::DeleteAction);
    ASSERT_TRUE(window->simulate_click(gui::ElementId("prompt-button", 0)));
    app.run_until_idle();
    EXPECT_FALSE(fs::exists(root / "keep.txt"));
    EXPECT_EQ(*toast("tree-remove")->text, "Deleted");
    EXPECT_EQ(detail("tree-remove"), "keep.txt");

    // A failure says which file and why, and changes nothing.
    select(root / "gone.txt");
    action(file_tree::TrashAction);
    EXPECT_EQ(*toast("tree-remove")->text, "Couldn't move to Trash");
    EXPECT_EQ(detail("tree-remove").rfind("gone.txt: ", 0), 0u);
}

TEST_F(Tree, RemovalStaysInsideTheProjectAndNeverFollowsLinks)
{
    fs::path outside = home.root() / "outside";
    touch(outside / "precious.txt");
    touch(root / "box/own.txt");
    fs::create_directory_symlink(outside, root / "box/door");
    fs::create_directory_symlink(outside, root / "portal");
    open();

    // Deleting a folder that holds a link to a folder elsewhere removes the link, not what it points at.
    EXPECT_FALSE(file_tree::remove_entry(root / "box", false).is_error());
    EXPECT_FALSE(fs::exists(root / "box"));
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
    // A link to a folder goes as a link.
    EXPECT_FALSE(file_tree::remove_entry(root / "portal", false).is_error());
    EXPECT_FALSE(fs::symlink_status(root / "portal").type() == fs::file_type::symlink);
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));

    // A path outside the project (a file opened from a terminal link) is refused.
    select(outside / "precious.txt");
    action(file_tree::TrashAction);
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
    EXPECT_EQ(*toast("tree-remove")->text, "Couldn't move to Trash");
    // So is the project folder itself, and an entry reached through a link out of it.
    EXPECT_FALSE(file_tree::lies_inside(root, root));
    fs::create_directory_symlink(outside, root / "portal");
    EXPECT_FALSE(file_tree::lies_inside(root, root / "portal" / "precious.txt"));
    EXPECT_TRUE(file_tree::lies_inside(root, root / "portal"));
    EXPECT_TRUE(file_tree::lies_inside(root, root / "sub" / "x"));
}

}
