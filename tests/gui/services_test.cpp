// Platform services through the app: several windows and their closing, prompts
// drawn in the window, the folder prompt, appearance changes, drags and drops.

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "gui/gui.h"

using namespace gui;

// The action type that Opener handles and that the overlay test dispatches while the menu has
// focus.
GUI_ACTION(services_test, Ping)

namespace {

// A view that opens a menu as an overlay: the menu is drawn above everything, yet its
// focus and its actions belong under the view that opened it.
struct Opener {
    // Made by the test when it builds the view, attached to the menu element in render, and
    // focused from outside the view.
    FocusHandle menu;
    int pings { 0 };
    // The key context and the Ping handler sit on the outer element while the focus is tracked on
    // the menu, which is both deferred and anchored at (50, 50). A Ping sent from the menu is
    // counted only if the dispatch path follows the element tree and not the order of drawing.
    AnyElement render(Window&, Context<Opener>& cx)
    {
        return div()
            .size_full()
            .key_context("Opener")
            .on_action<services_test::Ping>(cx.listener([](Opener& o, services_test::Ping const&, Window&, Context<Opener>&) { ++o.pings; }))
            .child(div().w(20).h(20).child(deferred(anchored().position({ 50, 50 }).child(div().id("menu").w(80).h(40).track_focus(menu)))));
    }
};

// Root view for most tests here. It counts its renders and holds a drag source and a drop target;
// dropped strings and dropped paths end up in the same list, in order of arrival.
struct Blank {
    // Includes the first draw on opening, so a test that causes one more render expects 2.
    int renders { 0 };
    std::vector<std::string> dropped;
    int drag_moves { 0 };
    AnyElement render(Window&, Context<Blank>& cx)
    {
        ++renders;
        return div()
            .id("blank")
            .size_full()
            .child(div().id("source").w(40).h(40).on_drag<std::string>("payload"))
            .child(div()
                       .id("target")
                       .w(40)
                       .h(40)
                       .on_drag_move<std::string>(cx.listener([](Blank& b, DragMoveEvent<std::string> const&, Window&, Context<Blank>&) { b.drag_moves++; }))
                       .on_drop<std::string>(cx.listener([](Blank& b, std::string const& s, Window&, Context<Blank>&) { b.dropped.push_back(s); }))
                       .on_drop_paths(cx.listener([](Blank& b, std::vector<std::filesystem::path> const& paths, Window&, Context<Blank>&) {
                           // One entry for each path, so a drop of two files adds two strings.
                           for (auto const& p : paths)
                               b.dropped.push_back(p.string());
                       })));
    }
};

}

TEST(Services, ClosingTheLastWindowTellsTheObserverAndWindowsStaySeparate)
{
    TestApp t;
    std::vector<WindowId> closed;
    // The observer finds the closed window already gone from windows(). Closing the first of two
    // leaves one, so there is no quit; closing the second leaves none, and the app quits.
    auto sub = t.app().on_window_closed([&](App& app, WindowId id) {
        closed.push_back(id);
        if (app.windows().empty())
            app.quit();
    });
    auto a = t.open_window<Blank>({ 200, 200 }, [](Context<Blank>&) { return Blank {}; });
    auto b = t.open_window<Blank>({ 300, 100 }, [](Context<Blank>&) { return Blank {}; });
    EXPECT_EQ(t.app().windows().size(), 2u);
    auto view_a = a.root<Blank>();
    view_a.update(t, [](Blank&, Context<Blank>& cx) { cx.notify(); });
    t.run_until_idle();
    EXPECT_EQ(view_a.read(t).renders, 2);
    EXPECT_EQ(b.root<Blank>().read(t).renders, 1); // only the notified view renders
    // Taken while both windows are open, because the ids are compared after the windows have
    // closed.
    auto id_a = a.window().id(), id_b = b.window().id();
    a.simulate_input(CloseRequestedEvent {});
    t.run_until_idle();
    EXPECT_EQ(closed, (std::vector<WindowId> { id_a }));
    // The other window is still open, so the observer must not have asked to quit yet.
    EXPECT_FALSE(t.platform().quit_requested());
    b.simulate_input(CloseRequestedEvent {});
    t.run_until_idle();
    EXPECT_EQ(closed, (std::vector<WindowId> { id_a, id_b }));
    EXPECT_TRUE(t.platform().quit_requested());
}

TEST(Services, PromptTakesClicksAndEscapeAndIsModal)
{
    TestApp t;
    auto w = t.open_window<Blank>({ 600, 400 }, [](Context<Blank>&) { return Blank {}; });
    std::vector<size_t> answers;
    // The callback gets the position of the chosen button in the list: 0 for "Delete", 1 for
    // "Cancel".
    w.window().prompt("Delete the file?", "It cannot be undone.", { "Delete", "Cancel" }, [&](size_t i, Window&, App&) { answers.push_back(i); });
    t.run_until_idle();
    ASSERT_TRUE(w.layout_snapshot().contains(ElementId("prompt-button", 0)));
    ASSERT_TRUE(w.simulate_click(ElementId("prompt-button", 0)));
    t.run_until_idle();
    EXPECT_EQ(answers, (std::vector<size_t> { 0 }));
    // Answering takes the prompt down, which lets the next one start from a clean layout.
    EXPECT_FALSE(w.layout_snapshot().contains("prompt"));
    w.window().prompt("Again?", std::nullopt, { "Yes", "No" }, [&](size_t i, Window&, App&) { answers.push_back(i); });
    t.run_until_idle();
    w.simulate_keystrokes("escape");
    t.run_until_idle();
    // Escape answers with index 1, the "No" button, and not with a value of its own. The leading 0
    // is the click on the first prompt.
    EXPECT_EQ(answers, (std::vector<size_t> { 0, 1 }));
}

TEST(Services, AnOverlaysActionsReachTheViewThatOpenedIt)
{
    TestApp t;
    auto w = t.open_window<Opener>({ 300, 200 }, [](Context<Opener>& cx) { return Opener { cx.focus_handle() }; });
    auto opener = w.root<Opener>();
    // Focus goes to the menu and not to the opener, so the dispatch below has to climb out of the
    // overlay to find its handler.
    opener.read(t).menu.focus(w.window());
    t.run_until_idle();
    // True means that some handler took the action. The count is read right after, without running
    // the app until idle, so the handler has to run inside this call.
    EXPECT_TRUE(w.window().dispatch_action(services_test::Ping {}));
    EXPECT_EQ(opener.read(t).pings, 1);
    auto contexts = w.window().context_stack();
    ASSERT_FALSE(contexts.empty());
    // The menu sets no key context itself, so the one found here comes from the opener's outer
    // element.
    EXPECT_TRUE(contexts.front().contains("Opener")) << "the menu's path runs through its opener";
}

// Tab walks the prompt's buttons with a ring on the one it is on; Enter or Space presses it.
TEST(Services, TabWalksThePromptsButtonsAndEnterPressesTheRingedOne)
{
    TestApp t;
    auto w = t.open_window<Blank>({ 600, 400 }, [](Context<Blank>&) { return Blank {}; });
    std::vector<size_t> answers;
    // Both prompts of this test append to the same list, so the second answer is checked together
    // with the first.
    auto ask = [&] { w.window().prompt("Delete the file?", "It cannot be undone.", { "Delete", "Cancel" }, [&](size_t i, Window&, App&) { answers.push_back(i); }); };
    // Looks for the ring in the drawn scene and not in any focus state: a quad with exactly the
    // button's bounds and a top border of 2. A button that is not laid out has no bounds and
    // counts as not ringed.
    auto ringed = [&](size_t i) {
        auto b = w.layout_snapshot().bounds_of(ElementId("prompt-button", i));
        for (auto const& p : w.scene().primitives())
            if (auto q = std::get_if<Quad>(&p); b && q && q->bounds == *b && q->border_widths.top == 2)
                return true;
        return false;
    };
    ask();
    t.run_until_idle();
    // A new prompt shows no ring, which is why the first Tab lands on button 0 and not on button
    // 1.
    EXPECT_FALSE(ringed(0) || ringed(1));
    w.simulate_keystrokes("tab");
    t.run_until_idle();
    EXPECT_TRUE(ringed(0));
    w.simulate_keystrokes("tab");
    t.run_until_idle();
    EXPECT_TRUE(ringed(1));
    EXPECT_FALSE(ringed(0));
    w.simulate_keystrokes("enter");
    t.run_until_idle();
    EXPECT_EQ(answers, (std::vector<size_t> { 1 }));
    ask();
    t.run_until_idle();
    // Again there is no ring at first, so going backwards steps to "Cancel" (1) and then to
    // "Delete" (0), which Space presses. Had the ring stayed on 1 from the first prompt, two steps
    // back would have ended on 1 again.
    w.simulate_keystrokes("shift-tab shift-tab space");
    t.run_until_idle();
    EXPECT_EQ(answers, (std::vector<size_t> { 1, 0 }));
}

TEST(Services, FolderPromptShowsAndCommitsAComposition)
{
    TestApp t;
    auto w = t.open_window<Blank>({ 600, 400 }, [](Context<Blank>&) { return Blank {}; });
    // The outer optional is empty until the callback runs; the inner one is empty when the
    // callback reports no folder. One level could not tell "not answered" from "cancelled".
    std::optional<std::optional<std::filesystem::path>> result;
    w.window().prompt_for_folder("Open a project", "/tmp/", [&](std::optional<std::filesystem::path> p, Window&, App&) { result = p; });
    t.run_until_idle();
    TextEditingEvent editing;
    // Text still being composed: it has to be visible in the field before it is committed.
    editing.text = "にほ";
    w.simulate_input(editing);
    t.run_until_idle();
    bool underlined = false;
    // The underline is recognised by its shape, a quad at most 2 high and more than 4 wide, so
    // buttons and the field's box do not match.
    for (auto const& p : w.scene().primitives())
        if (auto q = std::get_if<Quad>(&p); q && q->bounds.size.height <= 2 && q->bounds.size.width > 4)
            underlined = true;
    EXPECT_TRUE(underlined) << "the composition is drawn underlined";
    // The committed text takes the place of the composition, so the path becomes "/tmp/" followed
    // by these two characters.
    w.simulate_input(TextInputEvent { "日本", false });
    w.simulate_keystrokes("enter");
    t.run_until_idle();
    EXPECT_FALSE(result) << "/tmp/日本 is no folder";
    EXPECT_TRUE(w.window().has_prompt());
}

TEST(Services, FolderPromptAcceptsOnlyAFolder)
{
    TestApp t;
    auto dir = std::filesystem::temp_directory_path() / "tarvel-folder-prompt";
    // Succeeds as well when the folders are already there, so leftovers of an earlier run do no
    // harm.
    std::filesystem::create_directories(dir / "inner");
    auto w = t.open_window<Blank>({ 600, 400 }, [](Context<Blank>&) { return Blank {}; });
    std::optional<std::optional<std::filesystem::path>> result;
    // Starts on "inn", a prefix of the real folder "inner", so that two typed letters turn a
    // refused path into an accepted one.
    w.window().prompt_for_folder("Open a project", dir / "inn", [&](std::optional<std::filesystem::path> p, Window&, App&) { result = p; });
    t.run_until_idle();
    w.simulate_keystrokes("enter"); // "…/inn" is no folder: the prompt stays
    t.run_until_idle();
    EXPECT_FALSE(result);
    EXPECT_TRUE(w.window().has_prompt());
    // The caret starts at the end of the given path, so the letters are appended: "inn" becomes
    // "inner".
    w.simulate_keystrokes("e r enter");
    t.run_until_idle();
    // Must hold before the result is dereferenced below.
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, dir / "inner");
    std::filesystem::remove_all(dir);
}

TEST(Services, FolderPromptFieldEditsLikeEveryTextField)
{
    TestApp t;
    auto dir = std::filesystem::temp_directory_path() / "tarvel-folder-prompt-edit";
    std::filesystem::create_directories(dir / "target");
    auto w = t.open_window<Blank>({ 600, 400 }, [](Context<Blank>&) { return Blank {}; });
    std::optional<std::optional<std::filesystem::path>> result;
    w.window().prompt_for_folder("Open a project", "/nowhere/at/all", [&](std::optional<std::filesystem::path> p, Window&, App&) { result = p; });
    t.run_until_idle();
    // Select all shows the whole path selected; typing replaces it.
    w.simulate_keystrokes("ctrl-a");
    t.run_until_idle();
    // The selection has an element in the layout only while something is selected, so having
    // bounds at all is the check.
    EXPECT_TRUE(w.layout_snapshot().bounds_of("prompt-selection"));
    w.simulate_text(dir.string() + "/targxt");
    t.run_until_idle();
    EXPECT_FALSE(w.layout_snapshot().bounds_of("prompt-selection"));
    // The caret moves: "targxt" becomes "target" by editing inside the word.
    w.simulate_keystrokes("left backspace e");
    // Left put the caret between "x" and "t", backspace removed the "x", and "e" went in at the
    // same place: "targxt", "targt", "target". Enter then finds an existing folder.
    w.simulate_keystrokes("enter");
    t.run_until_idle();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, dir / "target");
    // Pasting after select-all replaces too; home then delete removes the first character.
    t.app().write_clipboard("  x" + dir.string() + "  ");
    // Clears the first answer; otherwise the assertion after the second prompt would pass without
    // its callback having run.
    result.reset();
    w.window().prompt_for_folder("Open a project", "/nowhere", [&](std::optional<std::filesystem::path> p, Window&, App&) { result = p; });
    t.run_until_idle();
    // The blanks around the clipboard text have to go when it is pasted, leaving "x" and the path;
    // home and delete then remove just the "x". If the blanks stayed, delete would take one of
    // them and the "x" would spoil the path.
    w.simulate_keystrokes("ctrl-a ctrl-v home delete enter");
    t.run_until_idle();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, dir);
    std::filesystem::remove_all(dir);
}

TEST(Services, AppearanceChangesReachObserversAndRenderAgain)
{
    TestApp t;
    auto w = t.open_window<Blank>({ 200, 200 }, [](Context<Blank>&) { return Blank {}; });
    // Empty until the observer is called, so a missing call cannot pass for an appearance.
    std::optional<WindowAppearance> seen;
    auto sub = t.app().observe_appearance([&](App&, WindowAppearance a) { seen = a; });
    w.platform_window().simulate_appearance(WindowAppearance::Light);
    t.run_until_idle();
    EXPECT_EQ(seen, WindowAppearance::Light);
    // One render from opening and one from the new appearance, although nothing notified the view.
    EXPECT_EQ(w.root<Blank>().read(t).renders, 2);
    t.app().set_reduce_motion(true);
    t.run_until_idle();
    // Changing the motion setting also draws the window again, as the third render.
    EXPECT_EQ(w.root<Blank>().read(t).renders, 3);
    t.app().write_clipboard("copied");
    EXPECT_EQ(t.app().read_clipboard(), "copied");
}

TEST(Services, DragCarriesItsValueToTheDropTargetAndFilesDropOnTheElementUnderThePointer)
{
    TestApp t;
    auto w = t.open_window<Blank>({ 200, 200 }, [](Context<Blank>&) { return Blank {}; });
    auto src = w.layout_snapshot().bounds_of("source")->center();
    auto dst = w.layout_snapshot().bounds_of("target")->center();
    w.simulate_mouse_move(src);
    w.simulate_mouse_down(src);
    // Ten pixels down from the centre is still inside the 40 pixel source, yet far enough to turn
    // the press into a drag. The button is passed because it is held during the move.
    w.simulate_mouse_move(src + Point { 0, 10 }, MouseButton::Left);
    EXPECT_TRUE(w.window().has_active_drag());
    // The pointer has to be over the target before the release, so that the target hears of the
    // drag and then gets the drop.
    w.simulate_mouse_move(dst, MouseButton::Left);
    w.simulate_mouse_up(dst);
    t.run_until_idle();
    EXPECT_FALSE(w.window().has_active_drag());
    auto const& b = w.root<Blank>().read(t);
    EXPECT_EQ(b.dropped, (std::vector<std::string> { "payload" }));
    // Two moves were made with the button held; the test leaves open how many of them the target
    // is told about.
    EXPECT_GE(b.drag_moves, 1);
    // No mouse move comes first: the element is picked from the position in the event itself. The
    // path lands after "payload", hence the look at the last entry.
    w.simulate_input(FileDropEvent { { "/tmp/a.txt" }, dst });
    EXPECT_EQ(w.root<Blank>().read(t).dropped.back(), "/tmp/a.txt");
}

TEST(Services, FolderPickerFallsBackToTheWindowPromptWithoutADesktopPortal)
{
    TestApp t;
    // The environment belongs to the whole process, so the old value is kept for the end of the
    // test. Empty means the variable was not set at all.
    std::optional<std::string> bus;
    if (char const* b = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        bus = b;
    // Has to come before the picker is opened, so that it finds no session bus address and has to
    // use the window's own prompt.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto w = t.open_window<Blank>({ 600, 400 }, [](Context<Blank>&) { return Blank {}; });
    bool called = false;
    // The free function, which picks between the desktop's dialog and the window's prompt; the
    // other tests call the window's method directly.
    prompt_for_folder(w.window(), "Open Project", "/tmp", [&](std::optional<std::filesystem::path> p, Window&, App&) {
        // Needed beside the path, since an empty path alone would look the same as no answer.
        called = true;
        EXPECT_FALSE(p);
    });
    // The fallback may take a while to appear, so this polls for at most 200 times 10 ms, about
    // two seconds, and stops as soon as the prompt is up. Running the app on each turn lets
    // finished work take effect.
    for (int i = 0; i < 200 && !w.window().has_prompt(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        t.run_until_idle();
    }
    ASSERT_TRUE(w.window().has_prompt());
    w.simulate_keystrokes("escape");
    t.run_until_idle();
    EXPECT_TRUE(called);
    // Put back only if it was set before; otherwise it stays unset, as the test found it.
    if (bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->c_str(), 1);
}
