#pragma once
// A real bash on a terminal card in a window of its own: the card takes three
// quarters of a 1280 × 800 page and has the keyboard focus.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/keymap.h"
#include "app/terminal/card.h"
#include "app/terminal/terminal.h"
#include "base/utf8.h"
#include "gui/gui.h"

#include "app/support/window_run.h"

namespace card_window {

// `Page` is built as `Page { terminal, {} }` and has a `card` state.
template<typename Page>
gui::Window& open_bash(gui::App& app, gui::Entity<terminal::Terminal>& terminal, std::filesystem::path const& dir,
    std::map<std::string, std::string> env)
{
    window_run::use_program_assets(app);
    app.bind_keys(keymap::default_bindings());
    term::SpawnOptions options;
    options.shell = "/bin/bash";
    options.args = { "--norc", "--noprofile" };
    options.working_directory = dir;
    options.env = std::move(env);
    auto spawned = terminal::Terminal::spawn(options, app);
    EXPECT_TRUE(spawned) << spawned.error();
    terminal = *spawned;
    auto& window = window_run::open<Page>(app, { 1280, 800 }, [&](gui::Context<Page>&) {
        Page page { terminal, {} };
        page.card.card = { 0.75f, 1.0f };
        return page;
    }, true);
    terminal.update(app, [&](terminal::Terminal& t, gui::Context<terminal::Terminal>&) { t.focus_handle().focus(window); });
    return window;
}

// The text of the screen's lines as the core holds them.
inline std::vector<std::string> screen(gui::App& app, gui::Entity<terminal::Terminal>& t)
{
    auto core = t.read(app).shared()->lock();
    std::vector<std::string> lines;
    for (int line = 0; line < core->screen_lines(); ++line) {
        std::string text;
        for (int c = 0; c < core->columns(); ++c)
            base::utf8_append(text, core->grid()[line][c].c);
        lines.push_back(text);
    }
    return lines;
}

using Lines = std::function<bool(std::vector<std::string> const&)>;

// Once the screen's lines pass `holds` and two frames have been drawn after it,
// so that a shot shows them: output comes in the shell's own time.
inline std::function<bool(gui::App&, gui::Entity<terminal::Terminal>&, gui::Window&)> drawn(Lines holds)
{
    auto seen_at = std::make_shared<std::optional<std::uint64_t>>();
    return [holds = std::move(holds), seen_at](gui::App& app, gui::Entity<terminal::Terminal>& t, gui::Window& w) {
        if (!*seen_at && holds(screen(app, t)))
            *seen_at = w.frame_count();
        return *seen_at && w.frame_count() >= **seen_at + 2;
    };
}

inline std::function<bool(gui::App&, gui::Window&)> drawn(gui::Entity<terminal::Terminal>& t, Lines holds)
{
    return [&t, until = drawn(std::move(holds))](gui::App& app, gui::Window& w) { return until(app, t, w); };
}

inline Lines line_starts(std::string text)
{
    return [text = std::move(text)](std::vector<std::string> const& lines) {
        for (auto const& line : lines)
            if (line.starts_with(text))
                return true;
        return false;
    };
}

// A line's text, its trailing blanks left off, is `text`.
inline Lines line_is(std::string text)
{
    return [text = std::move(text)](std::vector<std::string> const& lines) {
        for (auto const& line : lines)
            if (line.starts_with(text) && line.find_first_not_of(' ', text.size()) == std::string::npos)
                return true;
        return false;
    };
}

// The last line with text ends with `prompt`: the shell waits for the next command.
inline Lines at_prompt(std::string prompt)
{
    return [prompt = std::move(prompt)](std::vector<std::string> const& lines) {
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            auto end = line->find_last_not_of(' ');
            if (end == std::string::npos)
                continue;
            return std::string_view(*line).substr(0, end + 1).ends_with(prompt);
        }
        return false;
    };
}

inline Lines both(Lines a, Lines b)
{
    return [a = std::move(a), b = std::move(b)](std::vector<std::string> const& lines) { return a(lines) && b(lines); };
}

}
