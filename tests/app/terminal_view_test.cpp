// The terminal view in a headless window over a real terminal core: event
// batching and replies, typed input, the bound actions, mouse reports and
// selection, wheel scrolling, find, and the grid's layout cache.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/shell/actions.h"
#include "app/shell/keymap.h"
#include "app/shell/settings.h"
#include "app/terminal/card.h"
#include "app/terminal/terminal.h"
#include "app/kit/theme.h"
#include "gui/test_app.h"

namespace {

using terminal::Terminal;
using terminal::TerminalEvent;
using Cx = gui::Context<Terminal>;
using namespace std::chrono_literals;

// Runs a Terminal model with no process behind it. The fixture plays the reader thread: feed()
// advances the shared core, the core's events queue in core_events, and deliver() hands them to
// the model. What the model sends back ends up in written and resizes, and what it reports to its
// owner in emitted.
struct TerminalView : ::testing::Test {
    // Declared first and so destroyed last, after the window, entity and subscription made from
    // it.
    gui::TestApp app;
    std::optional<gui::TestWindow> window;
    std::vector<std::string> written;
    std::vector<term::WindowSize> resizes;
    std::vector<term::Event> core_events;
    std::vector<TerminalEvent> emitted;
    term::SharedTerm shared;
    gui::Entity<Terminal> entity;
    gui::Subscription subscription;

    void SetUp() override
    {
        settings::publish(settings::Settings {});
        // This is a global that one of the tests switches to light, so every test starts by
        // setting it.
        theme::theme_is_dark = 1;
        app.app().bind_keys(keymap::default_bindings());
        term::Config config;
        config.max_scroll_history_lines = 10000;
        // The callback only queues the event. The model handles it later in deliver(), when feed()
        // no longer holds the core's lock.
        shared = std::make_shared<term::FairLocked<term::Term>>(24, 80, config, [this](term::Event e) { core_events.push_back(std::move(e)); });
        window.emplace(app.open_window<Terminal>({ 800, 600 }, [this](Cx& cx) {
            terminal::PtyWriter writer {
                [this](std::string b) {
                    written.push_back(std::move(b));
                    return true;
                },
                [this](term::WindowSize s) {
                    resizes.push_back(s);
                    return true;
                },
            };
            // No shell runs here, so the process callback has no pid to give and returns -1.
            return Terminal(shared, writer, [] { return pid_t(-1); }, cx);
        }));
        entity = window->root<Terminal>();
        subscription = app.app().subscribe<TerminalEvent>(entity, [this](auto const&, TerminalEvent const& e, gui::App&) { emitted.push_back(e); });
        app.run_until_idle();
        // Drops whatever opening the window wrote, so all_written() starts with the test's own
        // bytes. The resizes are kept, because the grid test reads the one sent by the first
        // layout.
        written.clear();
    }

    // Output from the application, delivered the way the reader thread's events are.
    void feed(std::string const& bytes)
    {
        shared->lock()->advance(bytes);
        // A default event follows the bytes, so deliver() has something to hand over even when the
        // bytes raise no event of their own.
        term::Event wake;
        core_events.push_back(wake);
        deliver();
    }
    void deliver()
    {
        // The queue is taken out before the loop, since an event raised during handling would
        // otherwise grow the vector being walked. Such an event waits for the next deliver().
        auto events = std::move(core_events);
        core_events.clear();
        for (auto& e : events)
            entity.update(app, [&](Terminal& t, Cx& cx) { t.on_core_event(std::move(e), cx); });
        app.run_until_idle();
    }
    // Moves the test clock on by 10 ms in two steps, so a timer started by the first step can
    // still run in the second. Tests call it between feeds so that the next event comes after a
    // quiet spell and is not held back in a batch.
    void settle()
    {
        app.advance_clock(5ms);
        app.advance_clock(5ms);
    }
    Terminal const& model() { return entity.read(app); }
    std::string all_written()
    {
        std::string s;
        for (auto& w : written)
            s += w;
        return s;
    }
    // The point is a quarter of the way across the cell, not half, which keeps it clearly in the
    // left half. Selection depends on the half: a drag must end in the right half of a cell to
    // include it. The geometry comes from the last layout, so the window must have been drawn.
    gui::Point cell_centre(int column, int row)
    {
        auto g = model().geometry();
        return { g.origin.x + (float(column) + 0.25f) * g.cell_width, g.origin.y + (float(row) + 0.5f) * g.cell_height };
    }
    void focus()
    {
        entity.update(app, [&](Terminal& t, Cx&) { t.focus_handle().focus(window->window()); });
        app.run_until_idle();
    }
};

TEST_F(TerminalView, GridFollowsTheElementSizeAndTellsThePty)
{
    // 800 × 600 with 8.4 px cells and 22.5 px lines inside 8 px padding.
    EXPECT_EQ(model().columns(), 93);
    // Partly visible cells do not count: (800 - 16) / 8.4 is 93.3 and gives 93 columns, (600 - 16)
    // / 22.5 is 25.96 and gives 25 lines.
    EXPECT_EQ(model().lines(), 25);
    EXPECT_EQ(shared->lock()->columns(), 93);
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.back().columns, 93);
    // The pty is told whole pixels, so 22.5 arrives as 22.
    EXPECT_EQ(resizes.back().cell_height, 22);
    size_t before = resizes.size();
    window->window().refresh_all();
    app.run_until_idle();
    EXPECT_EQ(resizes.size(), before); // unchanged size: nothing sent
    // Padding leaves 4 px each way, less than one cell, yet the grid keeps a minimum of two
    // columns and one line.
    window->simulate_resize({ 20, 20 });
    app.run_until_idle();
    EXPECT_EQ(model().columns(), 2);
    EXPECT_EQ(model().lines(), 1);
}

TEST_F(TerminalView, RepliesToQueriesAndAppliesTitleAndClipboard)
{
    // OSC 4 with a question mark asks for a palette colour. The reply has 16 bits per channel,
    // made by repeating the byte: ff becomes ffff, and 1a below becomes 1a1a.
    feed("\x1b]4;196;?\x07");
    EXPECT_NE(all_written().find("ffff/0000/0000"), std::string::npos) << all_written();
    written.clear();
    // The second query must be answered from the theme in force when it is asked, not from colours
    // remembered at start-up.
    theme::theme_is_dark = 0;
    settle();
    feed("\x1b]4;0;?\x07");
    EXPECT_NE(all_written().find("1a1a/1515/0f0f"), std::string::npos) << all_written();
    theme::theme_is_dark = 1;

    settle();
    feed("\x1b]2;hello\x07");
    EXPECT_EQ(model().title(), "hello"); // first event after quiet: at once

    settle();
    // The payload is base64 for "hi". It is addressed to the primary selection, but the test
    // expects it in the ordinary clipboard.
    feed("\x1b]52;p;aGk=\x07");
    EXPECT_EQ(app.platform().read_clipboard(), "hi");
    written.clear();
    settle();
    feed("\x1b]52;c;?\x07");
    // Gives a delayed reply time to appear, so that the empty result means something.
    settle();
    EXPECT_EQ(all_written(), ""); // a program may not read the clipboard
}

TEST_F(TerminalView, TextAreaSizeIsClampedToSixteenBits)
{
    // The line height of 70000 does not fit in 16 bits. It is clamped to 65535 before being
    // multiplied by the 24 lines. Wrapping round would give 4464 a line, and no clamp a total of
    // 1680000.
    entity.update(app, [&](Terminal& t, Cx&) { t.resize({ { 0, 0 }, { 800, 600 } }, { 8, 8 }, { 8, 8 }, 10, 70000, 80, 24); });
    feed("\x1b[14t");
    EXPECT_NE(all_written().find(";1572840;"), std::string::npos) << all_written(); // 24 lines of 65535 px
}

TEST_F(TerminalView, ChildExitIsReportedOnce)
{
    term::Event exit;
    exit.kind = term::EventKind::ChildExit;
    // Both events are queued together, as two signs of the same end, and the model must turn them
    // into a single Exited.
    core_events.push_back(exit);
    term::Event e2;
    e2.kind = term::EventKind::Exit;
    core_events.push_back(e2);
    deliver();
    settle();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].kind, TerminalEvent::Kind::Exited);
}

TEST_F(TerminalView, TypedKeysGoToThePtyAndScrollToTheBottom)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    feed(text);
    focus();
    window->dispatch(terminal::ScrollPageUp {});
    // A page is the full height of the grid, 25 lines.
    EXPECT_EQ(shared->lock()->display_offset(), 25);
    written.clear();
    window->simulate_keystrokes("ctrl-c up");
    // Ctrl-C is the byte 3 and Up is ESC [ A, the form used while application cursor keys are off.
    // Sending them also brings the view back to the bottom.
    EXPECT_EQ(all_written(), "\x03\x1b[A");
    EXPECT_EQ(shared->lock()->display_offset(), 0);

    written.clear();
    // This takes the text input path instead of a key binding, and the character goes out as its
    // UTF-8 bytes.
    window->simulate_text("é");
    EXPECT_EQ(all_written(), "é");
}

TEST_F(TerminalView, ScrollBindingsDeclineInTheAlternateScreen)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "x\r\n";
    feed(text);
    focus();
    window->simulate_keystrokes("shift-pageup");
    EXPECT_EQ(shared->lock()->display_offset(), 25);
    window->simulate_keystrokes("ctrl-shift-home");
    {
        // One lock covers both reads, and the block releases it before the next check takes it
        // again.
        auto t = shared->lock();
        EXPECT_EQ(t->display_offset(), t->history_size());
    }
    window->simulate_keystrokes("shift-end");
    EXPECT_EQ(shared->lock()->display_offset(), 0);

    settle();
    // The alternate screen has no history to scroll, so the same bindings let the keys through to
    // the program.
    feed("\x1b[?1049h");
    written.clear();
    window->simulate_keystrokes("shift-up ctrl-shift-home");
    // The modifier parameter is 1 plus 1 for Shift and 4 for Control, so Shift gives 2 and Control
    // with Shift gives 6.
    EXPECT_EQ(all_written(), "\x1b[1;2A\x1b[1;6H");
}

TEST_F(TerminalView, PasteUsesBracketsWhenAsked)
{
    focus();
    app.platform().write_clipboard("a\r\nb\x1b");
    window->dispatch(terminal::Paste {});
    // A CR LF pair is sent as the single CR that Enter would send.
    EXPECT_EQ(all_written(), "a\rb\x1b");
    feed("\x1b[?2004h");
    written.clear();
    window->dispatch(terminal::Paste {});
    // Inside brackets the ESC is removed as well. Left in, pasted text could spell the closing
    // marker ESC [201~ and the rest would be read as typed input.
    EXPECT_EQ(all_written(), "\x1b[200~a\rb\x1b[201~");
}

TEST_F(TerminalView, FocusReportsOnlyWhenAsked)
{
    // The mode is set before focus() so that gaining the focus is itself reported, as ESC [ I.
    // Losing it is ESC [ O.
    feed("\x1b[?1004h");
    focus();
    EXPECT_TRUE(model().is_focused());
    EXPECT_EQ(all_written(), "\x1b[I");
    written.clear();
    window->window().blur();
    app.run_until_idle();
    EXPECT_EQ(all_written(), "\x1b[O");
}

TEST_F(TerminalView, MouseReportsAndLocalSelection)
{
    feed("\x1b[?1000h\x1b[?1006h");
    written.clear();
    auto p = cell_centre(0, 0);
    window->simulate_mouse_down(p);
    window->simulate_mouse_move(cell_centre(3, 0), gui::MouseButton::Left);
    window->simulate_mouse_up(p);
    // In this format cells are counted from 1, a final M is a press and a final m a release.
    EXPECT_EQ(all_written(), "\x1b[<0;1;1M\x1b[<0;1;1m"); // clicks only: motion not sent

    // Shift forces a local selection.
    settle();
    feed("hello world");
    written.clear();
    gui::Modifiers shift { .shift = true };
    window->simulate_mouse_down(cell_centre(0, 0), gui::MouseButton::Left, shift);
    // The extra 4 px put the pointer at 2.1 + 4 = 6.1 px of an 8.4 px cell, in its right half, so
    // the "o" in column 4 is selected too.
    window->simulate_mouse_move(cell_centre(4, 0) + gui::Point { 4, 0 }, gui::MouseButton::Left, shift);
    window->simulate_mouse_up(cell_centre(4, 0) + gui::Point { 4, 0 }, gui::MouseButton::Left, shift);
    EXPECT_EQ(all_written(), "");
    window->dispatch(terminal::Copy {});
    EXPECT_EQ(app.platform().read_clipboard(), "hello");
}

TEST_F(TerminalView, ClickWithoutDragSelectsNothingAndWordAndLineClicks)
{
    feed("alpha beta gamma");
    app.platform().write_clipboard("unchanged");
    window->simulate_mouse_down(cell_centre(7, 0));
    // One pixel stays in the same half of the same cell, so the selection is empty and Copy must
    // leave the clipboard as it was.
    window->simulate_mouse_up(cell_centre(7, 0) + gui::Point { 1, 0 });
    window->dispatch(terminal::Copy {});
    EXPECT_EQ(app.platform().read_clipboard(), "unchanged");

    // The last argument is the click count. Column 7 is the "e" of "beta", which fills columns 6
    // to 9. Two clicks take the word, three the line with its newline.
    window->simulate_mouse_down(cell_centre(7, 0), gui::MouseButton::Left, {}, 2);
    window->simulate_mouse_up(cell_centre(7, 0), gui::MouseButton::Left, {}, 2);
    window->dispatch(terminal::Copy {});
    EXPECT_EQ(app.platform().read_clipboard(), "beta");

    window->simulate_mouse_down(cell_centre(7, 0), gui::MouseButton::Left, {}, 3);
    window->simulate_mouse_up(cell_centre(7, 0), gui::MouseButton::Left, {}, 3);
    window->dispatch(terminal::Copy {});
    EXPECT_EQ(app.platform().read_clipboard(), "alpha beta gamma\n");

    window->dispatch(terminal::SelectAll {});
    window->dispatch(terminal::Copy {});
    EXPECT_NE(app.platform().read_clipboard()->find("alpha beta gamma"), std::string::npos);
}

TEST_F(TerminalView, ApplicationHyperlinkOpensOnAPlainClickForSafeSchemesOnly)
{
    // Each OSC 8 sequence opens a link and an empty one closes it, so the screen shows only "site
    // bad". Column 1 is in the first link and column 6 in the second.
    feed("\x1b]8;;https://example.org\x1b\\site\x1b]8;;\x1b\\ \x1b]8;;javascript:alert(1)\x1b\\bad\x1b]8;;\x1b\\");
    window->simulate_click(cell_centre(1, 0));
    window->simulate_click(cell_centre(6, 0));
    EXPECT_EQ(app.platform().opened_urls(), (std::vector<std::string> { "https://example.org" }));
}

TEST_F(TerminalView, ProgramFileLinksOpenOnlyWithControlAndNeverLaunchers)
{
    auto dir = std::filesystem::temp_directory_path() / ("tarvel-links-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto make = [&](char const* name, std::filesystem::perms mode) {
        std::ofstream(dir / name) << "x";
        std::filesystem::permissions(dir / name, mode);
    };
    using std::filesystem::perms;
    // Only the first file may open. The second is executable, the third is a launcher by its
    // extension although it has no execute bit, and the symlink has a harmless name but leads to
    // that launcher, so the check has to follow links.
    make("notes.txt", perms::owner_read | perms::owner_write);
    make("run.sh", perms::owner_all);
    make("app.desktop", perms::owner_read | perms::owner_write);
    std::filesystem::create_symlink(dir / "app.desktop", dir / "innocent.txt");
    std::string const names[] = { "notes.txt", "run.sh", "app.desktop", "innocent.txt" };
    std::string text;
    for (auto const& name : names)
        text += "\x1b]8;;file://" + (dir / name).string() + "\x1b\\link\x1b]8;;\x1b\\\r\n";
    feed(text);
    // Each link has a row of its own, in the order of names, and column 1 falls inside the word
    // "link".
    for (int row = 0; row < 4; ++row)
        window->simulate_click(cell_centre(1, row));
    EXPECT_TRUE(app.platform().opened_urls().empty());
    // Control lets the click through, but the check on the target still applies, so one URL opens
    // out of four.
    for (int row = 0; row < 4; ++row)
        window->simulate_click(cell_centre(1, row), gui::MouseButton::Left, { .control = true });
    EXPECT_EQ(app.platform().opened_urls(), (std::vector<std::string> { "file://" + (dir / "notes.txt").string() }));
    std::filesystem::remove_all(dir);
}

TEST_F(TerminalView, WheelScrollsHistoryOrSendsArrowsOrReports)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "x\r\n";
    feed(text);
    auto p = cell_centre(2, 2);
    gui::ScrollWheelEvent wheel;
    wheel.position = p;
    wheel.delta.unit = gui::ScrollDelta::Unit::Lines;
    wheel.delta.delta = { 0, -3 }; // three lines up
    window->simulate_input(wheel);
    EXPECT_EQ(shared->lock()->display_offset(), 3);
    EXPECT_TRUE(model().last_scroll());

    settle();
    feed("\x1b[?1049h");
    written.clear();
    window->simulate_input(wheel);
    // With no history to scroll and no mouse mode on, each wheel line becomes one Up key.
    EXPECT_EQ(all_written(), "\x1bOA\x1bOA\x1bOA");

    settle();
    feed("\x1b[?1000h\x1b[?1006h");
    written.clear();
    window->simulate_input(wheel);
    // Mouse reporting takes precedence over the arrow keys. Button 64 is wheel up, and the
    // zero-based cell 2, 2 is reported as 3;3.
    EXPECT_EQ(all_written(), "\x1b[<64;3;3M\x1b[<64;3;3M\x1b[<64;3;3M");
}

TEST_F(TerminalView, ScrollbarDragAndSelectionAutoscroll)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    feed(text);
    int history = shared->lock()->history_size();
    // A press at the top of the track shows the oldest line; dragging to the bottom returns.
    window->simulate_mouse_down({ 796, 9 });
    EXPECT_EQ(shared->lock()->display_offset(), history);
    EXPECT_TRUE(model().scrollbar_drag());
    // The track lies in the right-hand padding: the grid's area ends at 792, so x = 796 is beyond
    // it.
    window->simulate_mouse_move({ 796, 599 }, gui::MouseButton::Left);
    EXPECT_EQ(shared->lock()->display_offset(), 0);
    window->simulate_mouse_up({ 796, 599 });
    EXPECT_FALSE(model().scrollbar_drag());

    // Dragging a selection 30 px above the grid scrolls up to 3 lines per 15 ms tick.
    window->simulate_mouse_down(cell_centre(2, 3));
    // A first move inside the grid makes this a selection drag before the pointer leaves through
    // the top.
    window->simulate_mouse_move(cell_centre(2, 1), gui::MouseButton::Left);
    window->simulate_mouse_move({ 40, -30 }, gui::MouseButton::Left);
    app.advance_clock(15ms);
    int first = shared->lock()->display_offset();
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 3);
    app.advance_clock(15ms);
    // No mouse event came between the two ticks, so the scrolling is driven by the timer alone.
    EXPECT_GT(shared->lock()->display_offset(), first);
    window->simulate_mouse_up({ 40, -30 });
    int stopped = shared->lock()->display_offset();
    // Longer than three ticks: if the release had left the timer running, the offset would have
    // moved.
    app.advance_clock(50ms);
    EXPECT_EQ(shared->lock()->display_offset(), stopped);
}

TEST_F(TerminalView, FindStepsThroughMatchesAndCentresThem)
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += (i == 100 || i == 500 || i == 990 ? "needle " : "hay ") + std::to_string(i) + "\r\n";
    feed(text);
    focus();
    window->dispatch(terminal::Find {});
    app.run_until_idle();
    EXPECT_TRUE(model().search().is_open());
    for (char const* k : { "n", "e", "e", "d", "l", "e" }) {
        // The letters go in one at a time, so the search also runs on each unfinished query.
        window->simulate_keystrokes(k);
        app.run_until_idle();
    }
    auto const& s = model().search();
    ASSERT_EQ(s.matches.size(), 3u);
    EXPECT_EQ(s.mode, terminal::TerminalSearchState::Mode::OnMatch);
    EXPECT_EQ(s.current, 2u);
    EXPECT_EQ(shared->lock()->display_offset(), 0); // the newest match is on screen

    window->simulate_keystrokes("enter"); // earlier
    app.run_until_idle();
    EXPECT_EQ(model().search().current, 1u);
    auto t = shared->lock();
    // A match's line is counted from the top of the unscrolled screen and is negative in the
    // history. Adding the display offset gives its row in the view: on a 25-row screen, -476 with
    // an offset of 488 is row 12, the middle.
    int row = model().search().matches[1].start.line + t->display_offset();
    EXPECT_EQ(row, t->screen_lines() / 2);
}

TEST_F(TerminalView, PasteWithTheFindBarFocusedFillsTheQuery)
{
    focus();
    window->dispatch(terminal::Find {});
    app.run_until_idle();
    app.platform().write_clipboard("rm -rf build\n");
    written.clear();
    // Both paste shortcuts must reach the find field while it has the focus. The query therefore
    // holds the text twice, without its newline, and nothing goes to the pty.
    for (char const* stroke : { "ctrl-shift-v", "ctrl-v" }) {
        window->simulate_keystrokes(stroke);
        app.run_until_idle();
    }
    EXPECT_EQ(model().search().query, "rm -rf buildrm -rf build");
    EXPECT_EQ(all_written(), "");
}

TEST_F(TerminalView, EscapeClosesFindAndReturnsFocus)
{
    focus();
    window->dispatch(terminal::Find {});
    app.run_until_idle();
    window->simulate_keystrokes("x");
    window->simulate_keystrokes("escape");
    app.run_until_idle();
    EXPECT_FALSE(model().search().is_open());
    // Without this the next keys typed would not reach the program.
    EXPECT_TRUE(model().focus_handle().is_focused(window->window()));
    window->dispatch(terminal::Find {});
    EXPECT_TRUE(model().search().query.empty());
}

TEST_F(TerminalView, UnchangedRowsAreNotLaidOutAgain)
{
    std::string text;
    // More rows than the grid's 25, so there is history for the scroll step below.
    for (int i = 0; i < 40; ++i)
        text += "row " + std::to_string(i) + "\r\n";
    feed(text);
    focus();
    settle();
    auto cache = model().paint_cache();
    // The counter is a running total, so each check compares it with a value taken just before.
    size_t base = cache->rows_laid_out;
    feed("a");
    size_t typed = cache->rows_laid_out - base;
    EXPECT_GE(typed, 1u);
    // Typing one character changes one row. A second is tolerated, but laying out the whole screen
    // would fail.
    EXPECT_LE(typed, 2u);
    settle();
    base = cache->rows_laid_out;
    window->dispatch(terminal::ScrollLineUp {});
    app.run_until_idle();
    EXPECT_EQ(cache->rows_laid_out - base, size_t(model().lines())); // the whole screen once
    window->dispatch(terminal::Clear {});
    app.run_until_idle();
    EXPECT_EQ(shared->lock()->history_size(), 0);
}

}

namespace {

// The dashboard page's stand-in for the card: it measures itself and draws the card.
struct CardPage {
    gui::Entity<Terminal> terminal;
    terminal::CardState card;
    int toggles { 0 };

    gui::AnyElement render(gui::Window& window, gui::Context<CardPage>& cx)
    {
        *card.page = window.viewport_size();
        terminal::CardCommands commands;
        // The command holds the page weakly, so a callback stored in the element tree does not
        // keep the page alive.
        auto self = cx.weak_entity();
        commands.toggle_maximize = [self](gui::Window&, gui::App& app) {
            self.update(app, [](CardPage& p, gui::Context<CardPage>& cx) {
                ++p.toggles;
                p.card.card_maximized = !p.card.card_maximized;
                // Asks for a new render, which is where the changed flag reaches the card.
                cx.notify();
            });
        };
        // The progress argument jumps between 0 and 1 with the flag, so the next frame already
        // shows the final layout with no steps between.
        return gui::div().size_full().child(terminal::render_terminal_card(card, commands, terminal, std::nullopt, window, 1,
            card.card_maximized ? 1.f : 0.f, window.app()));
    }
};

TEST(TerminalCardView, PlacesTheCardAndTogglesMaximizeOnADoubleClick)
{
    settings::publish(settings::Settings {});
    gui::TestApp app;
    auto shared = std::make_shared<term::FairLocked<term::Term>>(24, 80);
    auto term_entity = app.new_entity<Terminal>([&](Cx& cx) {
        // Input and resizes are accepted and thrown away, as this test looks only at layout and
        // clicks.
        terminal::PtyWriter writer { [](std::string) { return true; }, [](term::WindowSize) { return true; } };
        return Terminal(shared, writer, [] { return pid_t(-1); }, cx);
    });
    auto window = app.open_window<CardPage>({ 1200, 800 }, [&](gui::Context<CardPage>&) { return CardPage { term_entity, {} }; });
    app.run_until_idle();
    auto card = window.layout_snapshot().bounds_of("terminal-card");
    ASSERT_TRUE(card);
    EXPECT_NEAR(card->size.width, 423.36f, 0.01f);
    // The card ends 12 px short of the page's right edge.
    EXPECT_NEAR(card->right(), 1188, 0.01f);
    EXPECT_TRUE(window.layout_snapshot().contains("card-left"));
    EXPECT_TRUE(window.layout_snapshot().contains("terminal"));
    auto header = window.layout_snapshot().bounds_of("card-header");
    ASSERT_TRUE(header);
    EXPECT_FLOAT_EQ(header->size.height, 36);

    // Half of the 36 px height, so the click lands in the middle of the header.
    window.simulate_click(header->origin + gui::Point { 100, 18 });
    app.run_until_idle();
    EXPECT_EQ(window.root<CardPage>().read(app).toggles, 0); // a single click does nothing
    window.simulate_mouse_down(header->origin + gui::Point { 100, 18 }, gui::MouseButton::Left, {}, 2);
    window.simulate_mouse_up(header->origin + gui::Point { 100, 18 }, gui::MouseButton::Left, {}, 2);
    app.run_until_idle();
    EXPECT_EQ(window.root<CardPage>().read(app).toggles, 1);
    auto max = window.layout_snapshot().bounds_of("terminal-card");
    ASSERT_TRUE(max);
    // Maximized, the card covers the page exactly, without the margin, and the parts at its edge
    // and corner are no longer laid out.
    EXPECT_EQ(*max, (gui::Bounds { { 0, 0 }, { 1200, 800 } }));
    EXPECT_FALSE(window.layout_snapshot().contains("card-left"));
    EXPECT_FALSE(window.layout_snapshot().contains("card-corner"));
}

}
