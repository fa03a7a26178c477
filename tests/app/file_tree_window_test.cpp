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

struct Host {
    Panel left;
    Panel right;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&)
    {
        auto column = [](Panel const& p) { return gui::div().w(264).h_full().pt(12).flex().flex_col().child(gui::AnyElement(p.search)); };
        return gui::div().size_full().flex().flex_row().gap(24).bg(theme::color(0)).child(column(left)).child(column(right));
    }
};

bool near(std::array<std::uint8_t, 4> a, std::array<int, 3> b)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[size_t(c)]) - b[size_t(c)]) > 6)
            return false;
    return true;
}

int count_colour(gui::CapturedImage const& image, gui::Bounds b, std::array<int, 3> rgb)
{
    int n = 0;
    for (int y = int(b.origin.y); y < int(b.origin.y + b.size.height); ++y)
        for (int x = int(b.origin.x); x < int(b.origin.x + b.size.width); ++x)
            if (near(image.pixel(x, y), rgb))
                ++n;
    return n;
}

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
    gui::App app(std::move(*platform));
    gui::CapturedImage image;
    gui::LayoutSnapshot snapshot;
    gui::Window* shown = nullptr;
    gui::Entity<Host> host;
    std::function<void()> check;
    base::Instant give_up {};
    int step = 0;
    int frames_after = 0;
    app.run([&](gui::App& app) {
        app.set_asset_source(assets::source());
        app.set_reduce_motion(true);
        (void)theme::register_embedded_fonts();
        gui::OpenWindowOptions options;
        options.platform.size = { 600, 520 };
        options.platform.visible = false;
        shown = &app.open_window<Host>(options, [&](gui::Context<Host>& cx) { return Host { make_panel(root, cx.app()), make_panel(root, cx.app()) }; });
        host = gui::Entity<Host>(shown->root_view().slot());
        give_up = base::clock().now() + 10s;
        check = [&] {
            auto& window = *shown;
            auto const& h = host.read(app);
            if (step == 0 && window.frame_count() >= 2) {
                // Left: a folder open, a file selected, the menu on another row.
                h.left.tree.update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& cx) {
                    t.toggle_row(1, window, cx); // src
                    t.select(root / "src/main.rs", cx);
                });
                h.left.tree.update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& cx) {
                    t.open_menu_at(3, { 120, 160 }, window, cx); // lib.rs
                });
                // Right: a query typed into the search.
                h.right.search.update(app, [&](file_search::FileSearch& s, gui::Context<file_search::FileSearch>& cx) {
                    s.focus(window, cx);
                    for (char c : std::string("main")) {
                        gui::KeyDownEvent e;
                        e.keystroke.key = std::string(1, c);
                        e.keystroke.key_char = std::string(1, c);
                        s.on_key(e, window, cx);
                    }
                });
                step = 1;
            } else if (step == 1) {
                auto const& s = h.right.search.read(app);
                bool ready = !s.is_searching() && !s.hits()->empty();
                if ((ready && ++frames_after > 4) || base::clock().now() > give_up) {
                    EXPECT_TRUE(ready) << "the search did not finish";
                    if (auto captured = window.platform_window().capture_rgba())
                        image = std::move(*captured);
                    snapshot = window.layout_snapshot();
                    (void)gui::write_png(image, "/tmp/tarvel-file-tree.png");
                    app.quit();
                    return;
                }
                // The file list arrives from the git model; the typed query runs again by itself.
            }
            window.refresh_all();
            app.platform().post_at(base::clock().now() + 30ms, check);
        };
        app.platform().post_at(base::clock().now() + 30ms, check);
    });

    EXPECT_TRUE(snapshot.contains("file-tree"));
    EXPECT_TRUE(snapshot.contains("search-hits"));
    auto menu = snapshot.bounds_of("tree-menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->size.width, 240.f);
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

}
