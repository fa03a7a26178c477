// Closing while a program runs, with real X input under Xvfb: the card's ×,
// Control+Shift+Q and the window manager's close (WM_DELETE_WINDOW, sent as a
// window manager sends it) each ask first and name the program; at a prompt
// the terminal closes and the program quits at once.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/shell/state.h"
#include "base/fs.h"
#include "app/terminal/terminal.h"
#include "app/workspace/project.h"
#include "app/workspace/workspace.h"
#include "chrome_saved_state.h"
#include "gui/gui.h"

#include "app/support/window_program.h"
#include "app/support/window_run.h"
#include "app/support/workspace_window.h"
#include "app/support/xdo.h"
#include "state_env.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using workspace_window::first_project;

std::optional<std::string> running(gui::Window& w)
{
    auto const* record = first_project(w).active_record();
    return record ? record->terminal.read(w.app()).running_program() : std::nullopt;
}

void click(std::string const& xid, gui::Window& w, gui::ElementId const& id)
{
    auto b = w.layout_snapshot().bounds_of(id);
    ASSERT_TRUE(b) << id.to_string();
    xdo::click(xid, b->center());
}

// What a window manager sends when its close button is pressed (ICCCM's WM_DELETE_WINDOW).
bool send_delete_window(std::string const& xid);

}

TEST(ClosingWindow, EveryWayOfClosingAsksWhileAProgramRuns)
{
    workspace_window::XdoScript script;
    if (!script.platform)
        GTEST_SKIP() << script.platform.error();
    chrome_test::save_project(script.home.root() / "closing", 1);

    std::string xid;
    gui::EntityId first {};
    // The question is drawn with its Cancel button while `sleep` still runs, the program it names.
    auto asked = [](gui::Window& w) {
        return w.has_prompt() && w.layout_snapshot().contains(gui::ElementId("prompt-button", size_t(1))) && running(w) == "sleep";
    };
    auto answer_cancel = [&](gui::Window& w) {
        EXPECT_EQ(workspace_window::workspace_of(w).running_programs(w.app()), std::vector<std::string> { "sleep" });
        click(xid, w, gui::ElementId("prompt-button", size_t(1)));
        // Away again: a move onto where the pointer already is never ends (--sync), and the next Cancel is there.
        xdo::run({ "mousemove", "--window", xid, "--sync", "600", "700" });
    };
    auto settled = [](gui::Window& w) { return !w.has_prompt() && running(w) == "sleep"; };

    script.step([](gui::Window& w) { return w.layout_snapshot().contains("close-terminal") && first_project(w).active_record(); },
        [&](gui::Window& w) {
            first = first_project(w).active_record()->terminal.id();
            xid = xdo::own_window();
        });
    script.step([&](gui::Window&) { return !xid.empty(); },
        [&](gui::Window&) {
            xdo::run({ "type", "--delay", "20", "sleep 1000" });
            xdo::run({ "key", "--clearmodifiers", "Return" });
        });
    // The card's ×: asked, answered Cancel, the terminal stays.
    script.step([](gui::Window& w) { return running(w) == "sleep"; }, [&](gui::Window& w) { click(xid, w, "close-terminal"); });
    script.step(asked, answer_cancel);
    // Control+Shift+Q with the terminal focused.
    script.step(settled, [&](gui::Window&) { xdo::run({ "key", "--clearmodifiers", "ctrl+shift+q" }); });
    script.step(asked, answer_cancel);
    // The window manager's close.
    script.step(settled, [&](gui::Window&) { EXPECT_TRUE(send_delete_window(xid)); });
    script.step(asked, answer_cancel);
    // Back at the prompt the × closes the terminal with no question.
    script.step(settled, [&](gui::Window&) { xdo::run({ "key", "--clearmodifiers", "ctrl+c" }); });
    script.step([](gui::Window& w) { return !running(w) && !w.has_prompt(); }, [&](gui::Window& w) { click(xid, w, "close-terminal"); });
    // The last terminal closed, a new shell takes its place.
    auto gone = [&](gui::Window& w) {
        auto const& terminals = first_project(w).terminals();
        return std::none_of(terminals.begin(), terminals.end(), [&](auto const& t) { return t.terminal.id() == first; });
    };
    script.step([&](gui::Window& w) { return gone(w) || w.has_prompt(); }, [&](gui::Window& w) {
        EXPECT_FALSE(w.has_prompt());
        EXPECT_TRUE(gone(w));
    });

    EXPECT_TRUE(script.run(30s));
}

// The composed program: with only a shell at its prompt the window manager's close quits at once.
TEST(ClosingWindow, TheWindowManagersCloseQuitsAtAPrompt)
{
    if (!std::getenv("DISPLAY") || !xdo::available())
        GTEST_SKIP() << "needs a display and xdotool";
    test_env::TempHome home;
    chrome_test::save_project(home.root() / "closing", 1);
    window_program::Program program(home);
    ASSERT_FALSE(program.window.empty());
    ASSERT_TRUE(send_delete_window(program.window));
    EXPECT_EQ(program.wait_exit(20s), std::optional<int>(0));
    // Quitting this way keeps the terminal for the next start, as Quit does.
    EXPECT_EQ(state::load().projects.at(0).panes.size(), 1u);
}

TEST(ClosingWindow, ATabChosenRightBeforeAQuitIsOnDiskAfterIt)
{
    if (!std::getenv("DISPLAY") || !xdo::available())
        GTEST_SKIP() << "needs a display and xdotool";
    test_env::TempHome home;
    chrome_test::save_project(home.root() / "closing", 1, state::Tab::Files);
    window_program::Program program(home);
    ASSERT_FALSE(program.window.empty());
    // The tab's save is written on the pool; the quit right behind it must not lose it.
    program.keys("ctrl+shift+4");
    program.keys("ctrl+shift+q");
    EXPECT_EQ(program.wait_exit(20s), std::optional<int>(0));
    auto text = base::read_file(state::path());
    ASSERT_TRUE(text.is_ok()) << text.error();
    auto saved = state::parse(*text);
    ASSERT_TRUE(saved.is_ok()) << *text;
    EXPECT_EQ(saved->tab, state::Tab::Git);
}

// Xlib last: its macros (None, Status, …) would break the headers above.
#include <X11/Xlib.h>

namespace {

bool send_delete_window(std::string const& xid)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = std::stoul(xid);
    ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    bool sent = XSendEvent(display, ev.xclient.window, False, NoEventMask, &ev) != 0;
    XCloseDisplay(display);
    return sent;
}

}
