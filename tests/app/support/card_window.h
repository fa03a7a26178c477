#pragma once
// A real bash on a terminal card in a window of its own: the card takes three
// quarters of a 1280 × 800 page and has the keyboard focus.

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/shell/keymap.h"
#include "app/terminal/card.h"
#include "app/terminal/terminal.h"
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

}
