// A terminal card running a real shell in a real window under Xvfb: coloured
// ls, vim, less and top, a selection and the find bar. Screenshots go to
// /tmp/tarvel-terminal-*.png for a person to look at.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "app/shell/actions.h"
#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/shell/keymap.h"
#include "app/shell/settings.h"
#include "app/terminal/card.h"
#include "app/terminal/terminal.h"
#include "app/kit/theme.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/spawn.h"
#include "base/utf8.h"
#include "gui/gui.h"

#include "app/support/card_window.h"
#include "app/support/tool.h"
#include "app/support/window_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using terminal::Terminal;

// The dashboard page's stand-in: it measures itself and draws the card.
struct CardPage {
    gui::Entity<Terminal> terminal;
    terminal::CardState card;

    gui::AnyElement render(gui::Window& window, gui::Context<CardPage>&)
    {
        *card.page = window.viewport_size();
        return gui::div()
            .size_full()
            .bg(theme::color(1))
            .child(terminal::render_terminal_card(card, {}, terminal, std::nullopt, window, 1, card.card_maximized ? 1 : 0, window.app()));
    }
};

// A step acts, then its window is looked at once the screen holds `shown`
// (for a change made in this process, once a few frames have drawn it).
struct CardStep {
    std::string name;
    std::function<void(gui::App&, gui::Entity<Terminal>&, gui::Window&)> act;
    card_window::Lines shown;
};

constexpr char const* PROMPT = "demo:~/project$";

class TerminalCardWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tcard-window-" + std::to_string(::getpid()));
        fs::create_directories(dir / "project/src");
        for (auto const* name : { "README.md", "Cargo.toml", "build.sh" })
            std::ofstream(dir / "project" / name) << "hello\n";
        fs::permissions(dir / "project/build.sh", fs::perms::owner_all);
        std::ofstream notes(dir / "project/notes.txt");
        for (int i = 0; i < 200; ++i)
            notes << "line " << i << " of the notes, see https://example.org/page" << i << "\n";
        setenv("QUORBS_HOME", (dir / "data").c_str(), 1);
        settings::publish(settings::Settings {});
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    void TearDown() override { fs::remove_all(dir); }

    void run(std::vector<CardStep> steps, bool dark)
    {
        theme::theme_is_dark = dark ? 1 : 0;
        gui::Entity<Terminal> terminal;
        std::vector<window_run::Step> script;
        // The first step waits for the shell's prompt.
        card_window::Lines shown = card_window::at_prompt(PROMPT);
        for (size_t i = 0; i <= steps.size(); ++i) {
            window_run::Step step { 3, {}, [&, i](gui::App& app, gui::Window& window) {
                                       if (i > 0) {
                                           auto const& name = steps[i - 1].name;
                                           auto taken = window_run::capture(window, "/tmp/tarvel-terminal-" + name + (dark ? "-dark" : "-light") + ".png");
                                           auto& seen = shots[name];
                                           seen.image = std::move(taken.image);
                                           seen.tree = std::move(taken.tree);
                                           seen.terminal = terminal.id();
                                           seen.geometry = terminal.read(app).geometry();
                                       }
                                       if (i < steps.size())
                                           steps[i].act(app, terminal, window);
                                   } };
            if (shown)
                step.until = card_window::drawn(terminal, shown);
            script.push_back(std::move(step));
            if (i < steps.size())
                shown = steps[i].shown;
        }
        run_script(terminal, std::move(script));
    }

    // Opens the card on a bash in the project and walks the script.
    void run_script(gui::Entity<Terminal>& terminal, std::vector<window_run::Step> script)
    {
        window_run::run(platform,
            [&](gui::App& app) -> gui::Window& {
                return card_window::open_bash<CardPage>(app, terminal, dir / "project",
                    { { "HOME", dir.string() }, { "PS1", "\\[\\e[32m\\]demo\\[\\e[0m\\]:\\w$ " }, { "TERM", "xterm-256color" },
                        { "LESS", "" }, { "LANG", "C.UTF-8" } });
            },
            std::move(script));
    }

    // Types `text` to the shell; the shot waits until the screen holds `shown`.
    static CardStep type(std::string name, std::string text, card_window::Lines shown)
    {
        return { std::move(name), [text](gui::App& app, gui::Entity<Terminal>& t, gui::Window&) {
                    t.update(app, [&](Terminal& term, gui::Context<Terminal>& cx) { term.write_input(text, cx); });
                },
            std::move(shown) };
    }
    // A command typed and run to its end: its output shown and the prompt back.
    static CardStep command(std::string name, std::string text, card_window::Lines output)
    {
        return type(std::move(name), std::move(text), card_window::both(std::move(output), card_window::at_prompt(PROMPT)));
    }

    // What a person would see after each step.
    struct Shot {
        gui::CapturedImage image;
        gui::LayoutSnapshot tree;
        gui::EntityId terminal { 0 };
        terminal::GridGeometry geometry;
    };

    // Pixels of a rectangle that stand out from its first pixel (the background).
    static int ink(gui::CapturedImage const& image, gui::Bounds area, int threshold = 60)
    {
        auto bg = image.pixel(int(area.origin.x), int(area.origin.y));
        int count = 0;
        for (int y = int(area.origin.y); y < int(area.bottom()); ++y) {
            for (int x = int(area.origin.x); x < int(area.right()); ++x) {
                auto px = image.pixel(x, y);
                int d = std::abs(px[0] - bg[0]) + std::abs(px[1] - bg[1]) + std::abs(px[2] - bg[2]);
                count += d > threshold;
            }
        }
        return count;
    }
    // Pixels where green clearly leads, as the prompt's "demo" is drawn.
    static int green(gui::CapturedImage const& image, gui::Bounds area)
    {
        int count = 0;
        for (int y = int(area.origin.y); y < int(area.bottom()); ++y) {
            for (int x = int(area.origin.x); x < int(area.right()); ++x) {
                auto px = image.pixel(x, y);
                count += px[1] > px[0] + 40 && px[1] > px[2] + 40;
            }
        }
        return count;
    }
    static int distance(std::array<std::uint8_t, 4> a, std::array<std::uint8_t, 4> b)
    {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    }

    // The card as drawn: the program's name in the header, the green prompt in
    // the first row, and the hairline outline between the page and the card.
    void expect_card_drawn(Shot const& shot)
    {
        ASSERT_GT(shot.image.width, 0);
        auto card = shot.tree.bounds_of("terminal-card");
        ASSERT_TRUE(card);
        auto label = shot.tree.bounds_of(gui::ElementId("card-program-", shot.terminal));
        ASSERT_TRUE(label);
        EXPECT_GT(ink(shot.image, { label->origin, { std::min(label->size.width, 60.0f), label->size.height } }, 120), 10) << "no label text";
        auto const& g = shot.geometry;
        gui::Bounds prompt { g.origin, { 4 * g.cell_width, g.cell_height } };
        EXPECT_GT(green(shot.image, prompt), 15) << "no prompt ink";
        int y = int(card->center().y);
        int x = int(card->origin.x);
        auto page = shot.image.pixel(x - 4, y), edge = shot.image.pixel(x, y), inside = shot.image.pixel(x + 3, y);
        EXPECT_GT(distance(edge, page), 3) << "no outline";
        EXPECT_GT(distance(edge, inside), 3) << "no outline";
        EXPECT_GT(distance(page, inside), 3) << "card and page look alike";
    }

    fs::path dir;
    std::unique_ptr<gui::Platform> platform;
    bool typed_seen { false };
    std::map<std::string, Shot> shots;
};

TEST_F(TerminalCardWindow, ShellProgramsLookRight)
{
    auto select = CardStep { "selection", [](gui::App& app, gui::Entity<Terminal>& t, gui::Window&) {
                            t.update(app, [&](Terminal& term, gui::Context<Terminal>&) {
                                auto shared = term.shared();
                                auto core = shared->lock();
                                term::Selection s(term::SelectionType::Semantic, { 0, 2 }, term::Side::Left);
                                s.update({ 1, 10 }, term::Side::Right);
                                core->selection = s;
                            });
                        },
        {} };
    auto find = CardStep { "find", [](gui::App&, gui::Entity<Terminal>&, gui::Window& w) {
                          (void)w.dispatch_action(terminal::Find {});
                      },
        {} };
    run({
            command("ls", "ls --color=always -la /usr/bin | head -n 5; ls --color=always -F; printf '\\e[1mbold\\e[0m \\e[3mitalic\\e[0m \\e[4munder\\e[0m \\e[7minverse\\e[0m \\e[41m red bg \\e[0m 中文 日本語\\n'\r",
                card_window::line_starts("bold italic")),
            select,
            find,
            CardStep { "find-typed", [](gui::App&, gui::Entity<Terminal>&, gui::Window& w) {
                      for (auto const* k : { "u", "s", "r" }) {
                          auto ks = *gui::Keystroke::parse(k);
                          ks.key_char = k;
                          w.dispatch_input(gui::KeyDownEvent { ks, false });
                      }
                  },
                {} },
            CardStep { "find-closed", [](gui::App&, gui::Entity<Terminal>&, gui::Window& w) {
                      w.dispatch_input(gui::KeyDownEvent { *gui::Keystroke::parse("escape"), false });
                  },
                {} },
            type("vim", "vim -u NONE -c 'syntax on' build.sh\r", card_window::line_starts("~ ")),
            type("vim-quit", "\x1b:q!\r", card_window::at_prompt(PROMPT)),
            type("less", "less notes.txt\r", card_window::line_starts("line 0 of the notes")),
            type("less-quit", "q", card_window::at_prompt(PROMPT)),
            type("top", "top -d 1\r", card_window::line_starts("top - ")),
            type("top-quit", "q", card_window::at_prompt(PROMPT)),
            command("history", "clear; head -n 3 notes.txt; seq 1 100\r", card_window::line_is("100")),
            CardStep { "scrolled-link", [](gui::App& app, gui::Entity<Terminal>& t, gui::Window& w) {
                      (void)w.dispatch_action(terminal::ScrollToTop {});
                      auto g = t.read(app).geometry();
                      gui::MouseMoveEvent move;
                      move.position = { g.origin.x + 30.5f * g.cell_width, g.origin.y + 0.5f * g.cell_height };
                      move.modifiers.control = true;
                      w.dispatch_input(move);
                  },
                {} },
        },
        true);
    expect_card_drawn(shots["ls"]);
    // The find bar covers the grid's top right corner, not the prompt.
    expect_card_drawn(shots["find-typed"]);
}

// The program's window, focused for xdotool's key presses.
std::string focus_own_window()
{
    auto found = support_tool::tool({ "xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(::getpid()) });
    EXPECT_TRUE(found.is_ok());
    if (!found.is_ok())
        return {};
    auto id = found->out.substr(0, found->out.find('\n'));
    (void)support_tool::tool({ "xdotool", "windowfocus", "--sync", id });
    return id;
}

// Keys typed on the X server travel through SDL, the key encoder and the text input path to bash.
TEST_F(TerminalCardWindow, KeysTypedOnTheDisplayReachTheShell)
{
    if (support_tool::tool({ "xdotool", "version" }).is_error())
        GTEST_SKIP() << "xdotool is missing";
    auto keys = CardStep { "typed", [](gui::App&, gui::Entity<Terminal>&, gui::Window&) {
                          auto id = focus_own_window();
                          (void)support_tool::tool({ "xdotool", "type", "--window", id, "echo typed-$((6*7))" });
                          (void)support_tool::tool({ "xdotool", "key", "--window", id, "Return" });
                      },
        card_window::both(card_window::line_starts("typed-42"), card_window::at_prompt(PROMPT)) };
    auto check = CardStep { "typed-checked", [this](gui::App& app, gui::Entity<Terminal>& t, gui::Window&) {
                           auto core = t.read(app).shared()->lock();
                           bool seen = false;
                           for (int line = core->topmost_line(); line <= core->bottommost_line(); ++line) {
                               std::string text;
                               for (int c = 0; c < core->columns(); ++c)
                                   base::utf8_append(text, core->grid()[line][c].c);
                               seen = seen || text.starts_with("typed-42");
                           }
                           typed_seen = seen;
                       },
        {} };
    run({ keys, check }, true);
    EXPECT_TRUE(typed_seen);
}

// The numeric keypad pressed on the X server, NumLock off and on, in both keypad
// modes: the program in the shell receives what xterm sends (recorded from xterm).
TEST_F(TerminalCardWindow, KeypadSendsWhatXtermSends)
{
    if (support_tool::tool({ "xdotool", "version" }).is_error() || support_tool::tool({ "python3", "--version" }).is_error())
        GTEST_SKIP() << "xdotool or python3 is missing";
    auto text = base::read_file(fs::path(TARVEL_FIXTURES) / "term/xterm/keypad.json");
    ASSERT_TRUE(text);
    auto recorded = base::json::parse(*text);
    ASSERT_TRUE(recorded);
    auto const& cases = (*recorded)["cases"];
    // Reads raw input after setting the keypad mode, up to a '#'; says when it reads.
    std::ofstream(dir / "keys.py") << "import os, sys, tty\n"
                                      "tty.setraw(0)\n"
                                      "os.write(1, (b'\\x1b=' if sys.argv[1] == 'app' else b'\\x1b>') + b'ready-' + sys.argv[1].encode() + b'\\r\\n')\n"
                                      "got = b''\n"
                                      "while not got.endswith(b'#'):\n"
                                      "    got += os.read(0, 4096)\n"
                                      "open(sys.argv[2], 'wb').write(got[:-1])\n";
    // X key codes of the keypad, in the order the recording lists them.
    std::map<std::string, std::string> codes { { "0", "90" }, { "1", "87" }, { "2", "88" }, { "3", "89" }, { "4", "83" }, { "5", "84" },
        { "6", "85" }, { "7", "79" }, { "8", "80" }, { "9", "81" }, { ".", "91" }, { "/", "106" }, { "*", "63" }, { "-", "82" },
        { "+", "86" }, { "enter", "104" }, { "=", "125" } };
    std::vector<std::string> order;
    for (auto const& c : cases)
        if (!c["app_keypad"].get<bool>() && !c["num_lock"].get<bool>())
            order.push_back(c["key"].get<std::string>());
    auto press = [&](std::string mode) {
        return CardStep { "keypad-" + mode, [&order, &codes](gui::App&, gui::Entity<Terminal>&, gui::Window&) {
                         auto id = focus_own_window();
                         for (bool num_lock : { false, true }) {
                             if (num_lock)
                                 (void)support_tool::tool({ "xdotool", "key", "--window", id, "77" });
                             for (auto const& key : order) {
                                 (void)support_tool::tool({ "xdotool", "key", "--window", id, codes.at(key) });
                                 (void)support_tool::tool({ "xdotool", "type", "--window", id, "|" });
                             }
                         }
                         // NumLock back off for the suites after this one.
                         (void)support_tool::tool({ "xdotool", "key", "--window", id, "77" });
                         (void)support_tool::tool({ "xdotool", "type", "--window", id, "#" });
                     },
            card_window::at_prompt(PROMPT) };
    };
    // Keys pressed before the program reads raw input would be flushed or echoed.
    run({ type("keypad-app-start", "python3 ../keys.py app ../app.out\r", card_window::line_starts("ready-app")), press("app"),
            type("keypad-num-start", "python3 ../keys.py num ../num.out\r", card_window::line_starts("ready-num")), press("num") },
        true);
    for (bool app_keypad : { false, true }) {
        auto got = base::read_file(dir / (app_keypad ? "app.out" : "num.out"));
        ASSERT_TRUE(got) << "the program got no '#'";
        std::vector<std::string> typed;
        for (size_t start = 0;;) {
            size_t bar = got->find('|', start);
            typed.push_back(got->substr(start, bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        size_t i = 0;
        for (auto const& c : cases) {
            if (c["app_keypad"].get<bool>() != app_keypad)
                continue;
            auto key = c["key"].get<std::string>();
            bool num_lock = c["num_lock"].get<bool>();
            auto expected = c["bytes"].get<std::string>();
            auto seen = i < typed.size() ? typed[i] : "(nothing)";
            EXPECT_EQ(seen, expected) << key << (num_lock ? " with NumLock" : " without NumLock")
                                      << (app_keypad ? ", application keypad" : ", numeric keypad");
            ++i;
        }
    }
}

// A program that pushes kitty's disambiguation flag gets the keys an agent's prompt
// needs told apart, pressed on the X server; without the flag they stay legacy.
TEST_F(TerminalCardWindow, KittyKeyboardTellsPromptKeysApart)
{
    if (support_tool::tool({ "xdotool", "version" }).is_error() || support_tool::tool({ "python3", "--version" }).is_error())
        GTEST_SKIP() << "xdotool or python3 is missing";
    std::ofstream(dir / "kitty.py") << "import os, sys, tty\n"
                                       "tty.setraw(0)\n"
                                       "os.write(1, (b'\\x1b[>1u' if sys.argv[1] == 'kitty' else b'') + b'ready-' + sys.argv[1].encode() + b'\\r\\n')\n"
                                       "got = b''\n"
                                       "while not got.endswith(b'#'):\n"
                                       "    got += os.read(0, 4096)\n"
                                       "os.write(1, b'\\x1b[<u')\n"
                                       "open(sys.argv[2], 'wb').write(got[:-1])\n";
    std::vector<std::string> const keys { "shift+Return", "ctrl+Return", "alt+Return", "ctrl+i", "ctrl+m", "Escape", "BackSpace", "Return" };
    auto press = [&](std::string mode) {
        return CardStep { "kitty-" + mode, [&keys](gui::App&, gui::Entity<Terminal>&, gui::Window&) {
                         auto id = focus_own_window();
                         for (auto const& key : keys) {
                             (void)support_tool::tool({ "xdotool", "key", "--window", id, key });
                             (void)support_tool::tool({ "xdotool", "type", "--window", id, "|" });
                         }
                         (void)support_tool::tool({ "xdotool", "type", "--window", id, "#" });
                     },
            card_window::at_prompt(PROMPT) };
    };
    run({ type("kitty-start", "python3 ../kitty.py kitty ../kitty.out\r", card_window::line_starts("ready-kitty")), press("kitty"),
            type("legacy-start", "python3 ../kitty.py legacy ../legacy.out\r", card_window::line_starts("ready-legacy")), press("legacy") },
        true);
    auto kitty = base::read_file(dir / "kitty.out");
    ASSERT_TRUE(kitty) << "the program got no '#'";
    EXPECT_EQ(*kitty, "\x1b[13;2u|\x1b[13;5u|\x1b[13;3u|\x1b[105;5u|\x1b[109;5u|\x1b[27u|\x7f|\r|");
    auto legacy = base::read_file(dir / "legacy.out");
    ASSERT_TRUE(legacy) << "the program got no '#'";
    EXPECT_EQ(*legacy, "\x1b\r|\r|\x1b\r|\t|\r|\x1b|\x7f|\r|");
}

// The text of the rows the card draws (its layout cache), not of the core's grid.
std::string drawn_text(gui::App& app, gui::Entity<Terminal>& t)
{
    std::string out;
    for (auto const& row : t.read(app).paint_cache()->rows) {
        for (auto const& run : row.cells)
            out += run.text;
        out += "\n";
    }
    return out;
}

std::string core_text(gui::App& app, gui::Entity<Terminal>& t)
{
    auto core = t.read(app).shared()->lock();
    std::string out;
    for (int line = 0; line < core->screen_lines(); ++line)
        for (int c = 0; c < core->columns(); ++c)
            base::utf8_append(out, core->grid()[line][c].c);
    return out;
}

// A program draws half a frame inside synchronized output (2026): the card keeps
// showing the old frame until the program ends the frame; a program that never
// ends one is shown anyway once the hold runs out.
TEST_F(TerminalCardWindow, SynchronizedFramesAreNotDrawnHalfDone)
{
    theme::theme_is_dark = 1;
    std::ofstream(dir / "sync.py") << "import os, sys, time\n"
                                      "def wait(n):\n"
                                      "    while not os.path.exists(sys.argv[1] + n):\n"
                                      "        time.sleep(0.02)\n"
                                      "os.write(1, b'\\x1b[2J\\x1b[Hold-frame')\n"
                                      "wait('1'); os.write(1, b'\\x1b[?2026h\\x1b[2J\\x1b[Hhalf-')\n"
                                      "wait('2'); os.write(1, b'frame\\x1b[?2026l')\n"
                                      "wait('3'); os.write(1, b'\\x1b[?2026h\\x1b[2J\\x1b[Hstuck')\n"
                                      "wait('4')\n";
    auto go = [this](char const* n) { std::ofstream(dir / ("go" + std::string(n))); };
    gui::Entity<Terminal> terminal;
    std::string held_view;
    bool core_had_half = false;
    auto shows = [&terminal](std::string text) {
        return [&terminal, text](gui::App& app, gui::Window&) { return drawn_text(app, terminal).find(text) != std::string::npos; };
    };
    std::vector<window_run::Step> script;
    script.push_back({ 3, {}, [&](gui::App& app, gui::Window&) {
                          terminal.update(app, [&](Terminal& t, gui::Context<Terminal>& cx) {
                              // Long enough that the check below cannot race the safety limit.
                              t.set_sync_hold_limit(std::chrono::minutes(1));
                              t.write_input("python3 ../sync.py ../go\r", cx);
                          });
                      } });
    script.push_back({ 0, shows("old-frame"), [&](gui::App&, gui::Window&) { go("1"); } });
    // The half frame is in the core, and frames have been drawn since.
    script.push_back({ 0, [&](gui::App& app, gui::Window&) { return core_text(app, terminal).find("half-") != std::string::npos; }, {} });
    script.push_back({ 5, {}, [&](gui::App& app, gui::Window&) {
                          held_view = drawn_text(app, terminal);
                          core_had_half = core_text(app, terminal).find("half-") != std::string::npos;
                          go("2");
                      } });
    script.push_back({ 0, shows("half-frame"), [&](gui::App& app, gui::Window&) {
                          terminal.update(app, [](Terminal& t, gui::Context<Terminal>&) { t.set_sync_hold_limit(terminal::sync_hold_limit); });
                          go("3");
                      } });
    // The program never ends this frame: after the hold it is drawn all the same.
    script.push_back({ 0, shows("stuck"), [&](gui::App&, gui::Window&) { go("4"); } });
    run_script(terminal, std::move(script));
    EXPECT_TRUE(core_had_half);
    EXPECT_NE(held_view.find("old-frame"), std::string::npos) << held_view;
    EXPECT_EQ(held_view.find("half-"), std::string::npos) << held_view;
}

// Struck-out text, blanks included, is crossed by a line; the same text without it is
// not (bars, which have no stroke across of their own).
TEST_F(TerminalCardWindow, StrikeoutIsDrawn)
{
    run({ command("strikeout", "clear; printf '\\e[9m          \\e[0m\\n\\e[9m||||||||||\\e[0m\\n||||||||||\\n          \\n'\r", card_window::line_starts("||||||||||")) }, true);
    auto const& shot = shots["strikeout"];
    ASSERT_GT(shot.image.width, 0);
    auto const& g = shot.geometry;
    auto row = [&](int line) { return gui::Bounds { { g.origin.x, g.origin.y + float(line) * g.cell_height }, { 10 * g.cell_width, g.cell_height } }; };
    // The most inked pixels on one pixel row of an area: a line across it fills one.
    auto widest = [&](gui::Bounds area) {
        auto bg = shot.image.pixel(int(area.origin.x) - 2, int(area.origin.y));
        int best = 0;
        for (int y = int(area.origin.y); y < int(area.bottom()); ++y) {
            int n = 0;
            for (int x = int(area.origin.x); x < int(area.right()); ++x)
                n += distance(shot.image.pixel(x, y), bg) > 60;
            best = std::max(best, n);
        }
        return best;
    };
    int span = int(10 * g.cell_width);
    EXPECT_GT(widest(row(0)), span * 9 / 10) << "no line through struck-out blanks";
    EXPECT_GT(widest(row(1)), span * 9 / 10) << "no line through struck-out text";
    EXPECT_LT(widest(row(2)), span / 2) << "plain text is crossed";
    EXPECT_EQ(widest(row(3)), 0) << "plain blanks are inked";
}

TEST_F(TerminalCardWindow, LightAppearance)
{
    run({ command("ls", "ls --color=always -F /usr/lib | head -n 20\r", [](std::vector<std::string> const& lines) { return std::ranges::count_if(lines, [](auto const& l) { return l.starts_with(PROMPT); }) > 1; }) }, false);
    expect_card_drawn(shots["ls"]);
}

}
