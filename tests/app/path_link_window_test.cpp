// path:line mentions printed by a real shell, opened with a real Control+click:
// a file that exists opens in the reader scrolled to the line, and the line is
// marked; a mention that names no file opens nothing.
// The screenshots go to /tmp/tarvel-path-link-*.png for a person to look at.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/files/reader.h"
#include "app/kit/theme.h"
#include "app/terminal/terminal.h"
#include "app/workspace/project.h"
#include "app/workspace/workspace.h"
#include "base/utf8.h"
#include "chrome_saved_state.h"
#include "git_views_support.h"
#include "gui/gui.h"

#include "app/support/window_run.h"
#include "app/support/workspace_window.h"
#include "app/support/xdo.h"
#include "state_env.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using xdo::coord;

using workspace_window::first_project;
using workspace_window::first_terminal;
using workspace_window::layout_bounds;

reader::FileReader const& reader_of(gui::Window& w) { return first_project(w).reader().read(w.app()); }

// The grid line on which `text` is printed from the first column, wrapped
// onto the lines below when it is wider than the grid.
std::optional<int> line_of(terminal::Terminal const& t, std::string const& text)
{
    auto term = t.shared()->lock();
    size_t columns = size_t(term->columns());
    std::string first = text.substr(0, std::min(text.size(), columns));
    for (int line = term->topmost_line(); line <= term->bottommost_line(); ++line) {
        std::string row;
        for (int c = 0; c < term->columns(); ++c)
            base::utf8_append(row, term->grid()[line][c].c);
        row.erase(row.find_last_not_of(' ') + 1);
        if (row == first)
            return line;
    }
    return std::nullopt;
}

// The middle of the cell holding character `index` of a mention printed at `line`.
gui::Point cell_centre(terminal::Terminal const& t, int line, size_t index)
{
    auto g = t.geometry();
    int row = line + int(index) / g.columns + g.display_offset;
    int column = int(index) % g.columns;
    return { g.origin.x + (float(column) + 0.5f) * g.cell_width, g.origin.y + (float(row) + 0.5f) * g.cell_height };
}

// The bottom of a cell, where the hovered link's underline is drawn.
gui::Bounds cell_foot(terminal::Terminal const& t, gui::Point centre)
{
    auto g = t.geometry();
    // Inset from the sides, where a neighbour's antialiased edge may reach.
    return { { centre.x - g.cell_width / 2 + 2, centre.y + g.cell_height / 2 - 3 }, { g.cell_width - 4, 3.5f } };
}

// The amber underline shows in the box; on a row that starts between two
// pixel rows it is spread over both, half as bright.
bool underlined(gui::CapturedImage const& image, gui::Bounds box)
{
    for (int y = std::max(0, int(box.origin.y)); y < std::min(int(image.height), int(box.origin.y + box.size.height)); ++y)
        for (int x = std::max(0, int(box.origin.x)); x < std::min(int(image.width), int(box.origin.x + box.size.width)); ++x) {
            auto px = image.pixel(x, y);
            if (px[0] >= 100 && int(px[0]) - int(px[2]) >= 50)
                return true;
        }
    return false;
}

struct Mention {
    std::string text;
    // The file and 1-based line it opens; none when it is no link.
    std::optional<fs::path> opens;
    int line { 0 };
};

}

TEST(PathLinkWindow, AClickedMentionOpensTheReaderAtItsLineMarked)
{
    if (!xdo::available())
        GTEST_SKIP() << "xdotool is missing";
    auto p = gui::Platform::sdl();
    if (!p)
        GTEST_SKIP() << p.error();
    test_env::TempHome home;
    home.env().set("SHELL", "/bin/sh");
    home.env().set("ENV", "");
    home.env().set("QUORBS_APPEARANCE", "dark");
    auto root = git_test::two_branches(home);
    // Far enough down that the reader has to scroll to show the lines.
    for (auto name : { "main.c", "other.c" }) {
        std::string source;
        for (int i = 1; i <= 120; ++i)
            source += fs::path(name).stem().string() + "_" + std::to_string(i) + ";\n";
        home.write(root / "src" / name, source);
    }
    chrome_test::save_project(root, 1);

    // The ones that open nothing first: nothing may be open when they are clicked.
    std::vector<Mention> mentions {
        // Only a number after the first colon is a line: the whole text names no file.
        { "src/main.c:60:5", std::nullopt },
        { "src/missing.c:12", std::nullopt },
        // Relative to the shell's working directory, the project's root.
        { "src/main.c:60", root / "src" / "main.c", 60 },
        // Wider than the card: it wraps onto the next row.
        { (root / "src" / "other.c").string() + ":75", root / "src" / "other.c", 75 },
    };
    std::string listing;
    for (auto const& m : mentions)
        listing += m.text + "\n";
    home.write(home.home() / "m", listing);
    // Inside the path on its first row, for every mention.
    constexpr size_t AIM = 4;

    std::string xid;
    gui::Point aim;
    using Cond = std::function<bool(gui::Window&)>;
    using Do = std::function<void(gui::Window&)>;
    std::vector<window_run::Step> script;
    // `frames` drawn since the step before: the model changes a frame before it is drawn.
    auto step = [&](Cond until, Do act, std::uint64_t frames = 1) {
        script.push_back({ frames, [until](gui::App&, gui::Window& w) { return until(w); }, [act](gui::App&, gui::Window& w) { act(w); } });
    };
    auto always = [](gui::Window&) { return true; };
    auto nothing = [](gui::Window&) {};
    step([](gui::Window& w) { return w.layout_snapshot().contains("terminal-card"); }, [&](gui::Window&) { xid = xdo::own_window(); });
    step([&](gui::Window&) { return !xid.empty(); }, [&](gui::Window& w) { xdo::click(xid, layout_bounds(w, "terminal-card")->center()); });
    step([&](gui::Window& w) { return first_terminal(w).focus_handle().is_focused(w) && first_terminal(w).shared()->lock()->grid()[0][0].c != U' '; },
        [&](gui::Window&) {
            xdo::run({ "type", "--delay", "40", "cat ~/m" });
            xdo::run({ "key", "--clearmodifiers", "Return" });
        });
    step([&](gui::Window& w) { return line_of(first_terminal(w), mentions.back().text).has_value(); }, nothing);

    for (size_t i = 0; i < mentions.size(); ++i) {
        auto const& m = mentions[i];
        std::string png = "/tmp/tarvel-path-link-" + std::to_string(i);
        auto aim_at = [&](gui::Window& w) {
            auto const& t = first_terminal(w);
            aim = cell_centre(t, *line_of(t, m.text), AIM);
        };
        if (!m.opens) {
            step(always, [&, aim_at](gui::Window& w) {
                aim_at(w);
                xdo::run({ "keydown", "ctrl", "mousemove", "--window", xid, "--sync", coord(aim.x), coord(aim.y), "click", "1", "keyup", "ctrl" });
            });
            // Control is let go after the click: once that is in, so is the click.
            step(
                [&](gui::Window& w) {
                    auto at = w.mouse_position();
                    return std::abs(at.x - aim.x) < 1.5f && std::abs(at.y - aim.y) < 1.5f && !w.modifiers().control;
                },
                [&](gui::Window& w) {
                    EXPECT_FALSE(reader_of(w).path()) << m.text << " opened " << reader_of(w).path()->string();
                    EXPECT_FALSE(first_terminal(w).hovered_link()) << m.text;
                });
            continue;
        }
        // Control held over the mention underlines it, and only it.
        step(always, [&, aim_at](gui::Window& w) {
            aim_at(w);
            xdo::run({ "keydown", "ctrl", "mousemove", "--window", xid, "--sync", coord(aim.x), coord(aim.y) });
        });
        step([&](gui::Window& w) { return first_terminal(w).hovered_link().has_value(); }, nothing);
        step(
            always,
            [&, png](gui::Window& w) {
                auto const& t = first_terminal(w);
                auto shot = window_run::capture(w, png + "-hover.png");
                int line = *line_of(t, m.text);
                auto link = *t.hovered_link();
                EXPECT_EQ(link.kind, terminal::TerminalLink::Kind::Path);
                EXPECT_EQ(link.line, std::optional<std::uint32_t>(m.line));
                for (size_t k : { size_t(0), AIM, m.text.size() - 1 })
                    EXPECT_TRUE(underlined(shot.image, cell_foot(t, cell_centre(t, line, k)))) << m.text << " character " << k;
                EXPECT_FALSE(underlined(shot.image, cell_foot(t, cell_centre(t, line, m.text.size())))) << m.text;
                xdo::run({ "click", "1", "keyup", "ctrl" });
            },
            2);
        step(
            [&](gui::Window& w) {
                auto const& r = reader_of(w);
                return r.path() == m.opens && std::holds_alternative<reader::Loaded>(r.content());
            },
            nothing);
        step(
            [&](gui::Window& w) { return layout_bounds(w, { "reader-row", size_t(m.line - 1) }).has_value(); },
            [&, png](gui::Window& w) {
                auto shot = window_run::capture(w, png + ".png");
                size_t marked_index = size_t(m.line - 1);
                EXPECT_EQ(reader_of(w).current_line(), std::optional<size_t>(marked_index)) << m.text;
                // Scrolled to: the line is inside the reader's body, the first lines are not drawn.
                auto marked = *layout_bounds(w, { "reader-row", marked_index });
                auto body = layout_bounds(w, "reader-body");
                ASSERT_TRUE(body);
                EXPECT_GE(marked.origin.y, body->origin.y) << m.text;
                EXPECT_LE(marked.origin.y + marked.size.height, body->origin.y + body->size.height) << m.text;
                EXPECT_FALSE(layout_bounds(w, { "reader-row", size_t(0) })) << m.text;
                // Marked: its background is the current row's, its neighbours' the plain one,
                // sampled left of the terminal card that covers the reader's right side.
                auto card = *layout_bounds(w, "terminal-card");
                auto sample_x = [&](gui::Bounds b) { return int(std::min(b.origin.x + b.size.width, card.origin.x)) - 12; };
                auto middle = [](gui::Bounds b) { return int(b.center().y); };
                EXPECT_TRUE(window_run::near_rgb(shot.image, sample_x(marked), middle(marked), window_run::rgb(0x262420), 2))
                    << m.text << ": marked row " << int(shot.image.pixel(sample_x(marked), middle(marked))[0]);
                for (auto n : { marked_index - 1, marked_index + 1 }) {
                    auto b = *layout_bounds(w, { "reader-row", n });
                    EXPECT_TRUE(window_run::near_rgb(shot.image, sample_x(b), middle(b), window_run::rgb(0x1e1d1a), 2))
                        << m.text << ": plain row " << int(shot.image.pixel(sample_x(b), middle(b))[0]);
                }
            },
            2);
    }

    auto open = [](gui::App& app) -> gui::Window& { return workspace_window::open_workspace(app, true); };
    window_run::Options options;
    options.limit = 20s;
    EXPECT_TRUE(window_run::run(*p, open, std::move(script), options));
    theme::theme_is_dark = 0;
}
