// Keys around a terminal, with real X input under Xvfb: Control keys typed
// into a focused terminal reach a raw-mode program as their control bytes
// while Control+Shift runs the program's actions.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/shell/actions.h"
#include "app/shell/keymap.h"
#include "app/shell/state.h"
#include "app/workspace/workspace.h"
#include "base/fs.h"
#include "base/spawn.h"
#include "gui/gui.h"

#include "app/support/window_program.h"
#include "app/support/window_run.h"
#include "app/support/xdo.h"
#include "chrome_saved_state.h"
#include "state_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using workspace::Workspace;

bool has_display() { return std::getenv("DISPLAY") && xdo::available(); }

std::string file_text(fs::path const& path)
{
    auto r = base::read_file(path);
    return r.is_ok() ? *r : std::string();
}

// Keysyms bound to spare keycodes of the test display until the end of the scope.
struct DeadKeysMapped {
    explicit DeadKeysMapped(std::vector<char const*> const& names);
    ~DeadKeysMapped();
    bool ok { false };
    std::vector<int> codes;
};

size_t panes()
{
    auto now = state::load();
    return now.projects.empty() ? size_t(0) : now.projects[0].panes.size();
}

// The program on its files tab with a second terminal, made by Control+Shift+T,
// which has the keys.
class TerminalKeysWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!has_display())
            GTEST_SKIP() << "needs a display and xdotool";
        chrome_test::save_project(project, 1, state::Tab::Files);
        program.emplace(home);
        ASSERT_FALSE(program->window.empty());
        program->keys("ctrl+shift+t");
        ASSERT_TRUE(window_program::wait_until([] { return panes() == 2; }, 30s));
    }
    // Types `command` into that terminal's shell and waits until it has touched `ready`.
    void run_until_ready(std::string const& command)
    {
        program->type(command);
        program->keys("Return");
        ASSERT_TRUE(window_program::wait_until([&] { return fs::exists(project / "ready"); }, 30s));
    }

    test_env::TempHome home;
    fs::path project = home.root() / "keys";
    std::optional<window_program::Program> program;
};

TEST_F(TerminalKeysWindow, ControlKeysReachTheProgramAndControlShiftRunsTheActions)
{
    using window_program::wait_until;
    // A raw-mode reader: no line editing, no signals, no flow control in the way.
    ASSERT_NO_FATAL_FAILURE(run_until_ready("stty raw -echo; : > ready; dd bs=1 count=6 of=bytes 2>/dev/null; stty sane; : > done"));
    for (auto const* key : { "ctrl+w", "ctrl+j", "ctrl+o", "ctrl+t", "ctrl+p", "ctrl+q" })
        program->keys(key);
    // All six arrived in order, so none of them closed, folded, prompted, opened or moved the focus away.
    ASSERT_TRUE(wait_until([&] { return fs::exists(project / "done"); }, 30s)) << file_text(project / "bytes").size();
    EXPECT_EQ(file_text(project / "bytes"), std::string("\x17\x0a\x0f\x14\x10\x11"));
    EXPECT_FALSE(program->wait_exit(0ms)) << "Control+Q quit the program";
    EXPECT_EQ(panes(), 2u);

    // The actions answer Control+Shift inside the terminal.
    program->keys("ctrl+shift+w");
    ASSERT_TRUE(wait_until([] { return panes() == 1; }, 30s));
    program->keys("ctrl+shift+j");
    ASSERT_TRUE(wait_until([] { return state::load().card_folded; }, 30s));
    program->keys("ctrl+shift+j");
    ASSERT_TRUE(wait_until([] { return !state::load().card_folded; }, 30s));
    // Only shells at their prompts: it quits without a question.
    program->keys("ctrl+shift+q");
    EXPECT_EQ(program->wait_exit(20s), std::optional<int>(0));
}

// A program that asks for every key as an escape code hears modifier keys
// pressed and released alone, by their own key numbers, with the modifiers
// held before each event (as kitty reports them under X).
TEST_F(TerminalKeysWindow, ModifierKeysAloneReachAProgramThatAsksForAllKeys)
{
    // Disambiguation, event types and all keys as escape codes (1 + 2 + 8).
    ASSERT_NO_FATAL_FAILURE(
        run_until_ready("printf '\\033[>11u'; stty raw -echo; : > ready; dd bs=1 count=40 of=bytes 2>/dev/null; stty sane; printf '\\033[<u'; : > done"));
    program->keys("Shift_L");
    program->keys("Control_L");
    ASSERT_TRUE(window_program::wait_until([&] { return fs::exists(project / "done"); }, 30s)) << file_text(project / "bytes");
    EXPECT_EQ(file_text(project / "bytes"), std::string("\x1b[57441u\x1b[57441;2:3u\x1b[57442u\x1b[57442;5:3u"));
    program->quit();
}

// A dead key and the letter after it reach the program as the one composed character,
// through the display's input method: the start-up order must not leave it unopened.
TEST_F(TerminalKeysWindow, DeadKeysComposeIntoOneCharacter)
{
    // On keys of their own for the whole test: a key xdotool maps only for its one press can be
    // looked up after the mapping is gone, and then it types nothing.
    DeadKeysMapped mapped({ "dead_acute", "dead_grave" });
    ASSERT_TRUE(mapped.ok);
    ASSERT_NO_FATAL_FAILURE(run_until_ready("stty raw -echo; : > ready; dd bs=1 count=4 of=bytes 2>/dev/null; stty sane; : > done"));
    program->keys("dead_acute");
    program->keys("e");
    program->keys("dead_grave");
    program->keys("a");
    ASSERT_TRUE(window_program::wait_until([&] { return fs::exists(project / "done"); }, 30s)) << file_text(project / "bytes");
    EXPECT_EQ(file_text(project / "bytes"), "\xc3\xa9\xc3\xa0");
    program->quit();
}

// Real keys under kitty's flags as a program asks for them, against the
// protocol as published: keys held with Control or Alt type no text, so none
// is reported (flag 16), and the shifted key comes from the layout, as text
// input gives none while Control is held (flag 4).
TEST_F(TerminalKeysWindow, KittyFlagsReportTextOnlyForTypingKeysAndTheLayoutsShiftedKey)
{
    struct Case {
        char const* key;
        std::string bytes;
    };
    struct Run {
        int flags;
        std::vector<Case> keys;
    } runs[] = {
        // All keys as escape codes: the modifier's own press comes first.
        { 24,
            { { "alt+a", "\x1b[57443u\x1b[97;3u" }, { "ctrl+1", "\x1b[57442u\x1b[49;5u" }, { "ctrl+period", "\x1b[57442u\x1b[46;5u" },
                { "shift+a", "\x1b[57441u\x1b[97;2;65u" } } },
        { 5, { { "ctrl+shift+x", "\x1b[120:88;6u" }, { "ctrl+shift+b", "\x1b[98:66;6u" }, { "ctrl+shift+semicolon", "\x1b[59:58;6u" }, { "alt+a", "\x1b[97;3u" } } },
    };
    for (auto const& run : runs) {
        std::string expected;
        for (auto const& k : run.keys)
            expected += k.bytes;
        fs::remove(project / "ready");
        fs::remove(project / "done");
        ASSERT_NO_FATAL_FAILURE(run_until_ready(fmt::format("printf '\\033[>{}u'; stty raw -echo; : > ready; dd bs=1 count={} of=bytes 2>/dev/null; stty sane; printf '\\033[<u'; : > done",
            run.flags, expected.size())));
        for (auto const& k : run.keys)
            program->keys(k.key);
        ASSERT_TRUE(window_program::wait_until([&] { return fs::exists(project / "done"); }, 30s)) << file_text(project / "bytes");
        EXPECT_EQ(file_text(project / "bytes"), expected) << "flags " << run.flags;
    }
    program->quit();
}

}

// Xlib last: its macros (None, Status, …) would break the headers above.
#include <X11/Xlib.h>

namespace {

DeadKeysMapped::DeadKeysMapped(std::vector<char const*> const& names)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(d, &low, &high);
    KeySym* map = XGetKeyboardMapping(d, KeyCode(low), high - low + 1, &per);
    for (int code = low; code <= high && codes.size() < names.size(); ++code) {
        KeySym const* syms = map + (code - low) * per;
        if (std::all_of(syms, syms + per, [](KeySym k) { return k == NoSymbol; }))
            codes.push_back(code);
    }
    XFree(map);
    ok = codes.size() == names.size();
    for (size_t i = 0; ok && i < names.size(); ++i) {
        KeySym sym = XStringToKeysym(names[i]);
        ok = sym != NoSymbol;
        if (ok)
            XChangeKeyboardMapping(d, codes[i], 1, &sym, 1);
    }
    XSync(d, False);
    XCloseDisplay(d);
}

DeadKeysMapped::~DeadKeysMapped()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    KeySym none = NoSymbol;
    for (int code : codes)
        XChangeKeyboardMapping(d, code, 1, &none, 1);
    XSync(d, False);
    XCloseDisplay(d);
}

}
