// The tree menu's close listener in a headless window.

#include <gtest/gtest.h>

#include "app/kit/menu_close.h"
#include "gui/gui.h"

namespace {

struct Menu {
    std::string path;
    gui::Point at;
};

// Holds the two things ui::close_menu works on, the optional menu and the focus handle that
// receives the focus afterwards. The two counters let the tests see whether a press got through
// and whether a redraw happened.
struct MenuTree {
    std::optional<Menu> menu;
    gui::FocusHandle focus;
    gui::FocusHandle menu_focus;
    int row_presses { 0 };
    int renders { 0 };

    void close_menu(gui::Window& window, gui::Context<MenuTree>& cx) { ui::close_menu(menu, focus, window, cx); }

    gui::AnyElement render(gui::Window&, gui::Context<MenuTree>& cx)
    {
        ++renders;
        gui::Div root = gui::div();
        root.id("tree").key_context("FileTree").track_focus(focus).relative().size_full()
            .child(gui::div().id("row").w(200).h(24).on_mouse_down(gui::MouseButton::Left, cx.listener([](MenuTree& t, gui::MouseDownEvent const&, gui::Window&, gui::Context<MenuTree>&) { ++t.row_presses; })));
        if (menu) {
            gui::Div m = gui::div();
            // Opened at (100, 100), the menu covers x 100 to 260 and y 100 to 180, so a click at
            // (120, 120) lands inside it and one at (20, 10) on the row.
            m.id("tree-menu").key_context("TreeMenu").track_focus(menu_focus).absolute().left(menu->at.x).top(menu->at.y).w(160).h(80);
            ui::close_menu_listeners(m, cx, [](MenuTree& t, gui::Window& w, gui::Context<MenuTree>& cx) { t.close_menu(w, cx); });
            root.child(std::move(m));
        }
        return root;
    }
};

class TreeMenu : public ::testing::Test {
protected:
    gui::TestApp t;
    // Declared after the app, so that the window is destroyed first.
    std::optional<gui::TestWindow> w;
    void SetUp() override
    {
        w.emplace(t.open_window<MenuTree>({ 400, 300 }, [](gui::Context<MenuTree>& cx) {
            MenuTree tree;
            tree.focus = cx.focus_handle();
            tree.menu_focus = cx.focus_handle();
            return tree;
        }));
    }
    gui::Entity<MenuTree> tree() { return w->root<MenuTree>(); }
    void open_menu()
    {
        tree().update(t, [&](MenuTree& tr, gui::Context<MenuTree>& cx) {
            tr.menu = Menu { "src/main.rs", { 100, 100 } };
            // The keys simulated later go to whatever has the focus, so the menu must hold it.
            tr.menu_focus.focus(w->window());
            cx.notify();
        });
        // The menu's listeners exist only once a frame with the menu is drawn; input sent earlier
        // would miss them.
        t.run_until_idle();
        ASSERT_TRUE(w->layout_snapshot().contains("tree-menu"));
    }
    bool menu_open() { return tree().read(t).menu.has_value(); }
};

TEST_F(TreeMenu, EscapeClosesWithAnyModifiers)
{
    for (char const* keys : { "escape", "shift-escape" }) {
        open_menu();
        w->simulate_keystrokes(keys);
        t.run_until_idle();
        EXPECT_FALSE(menu_open()) << keys;
        EXPECT_TRUE(tree().read(t).focus.is_focused(w->window()));
        EXPECT_FALSE(w->layout_snapshot().contains("tree-menu"));
    }
}

TEST_F(TreeMenu, PressOutsideClosesAndStillReachesItsTarget)
{
    open_menu();
    w->simulate_click(gui::Point { 120, 120 }); // inside the menu
    t.run_until_idle();
    EXPECT_TRUE(menu_open());
    w->simulate_click(gui::Point { 20, 10 }); // on the row
    t.run_until_idle();
    EXPECT_FALSE(menu_open());
    // Exactly one: the click inside the menu lies below the row, and the press that closes the
    // menu must not be swallowed.
    EXPECT_EQ(tree().read(t).row_presses, 1);
}

TEST_F(TreeMenu, ClosingWithNoMenuChangesNothing)
{
    // No menu was opened, so a changed count would mean that closing asked for a needless redraw.
    int renders = tree().read(t).renders;
    tree().update(t, [&](MenuTree& tr, gui::Context<MenuTree>& cx) { tr.close_menu(w->window(), cx); });
    t.run_until_idle();
    EXPECT_EQ(tree().read(t).renders, renders);
    EXPECT_FALSE(tree().read(t).focus.is_focused(w->window()));
}

}
