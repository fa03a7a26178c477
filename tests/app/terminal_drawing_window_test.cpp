// What a terminal card draws for a real shell in a real window under Xvfb:
// box drawing that joins across cells and rows at several line heights and font
// sizes, italic and bold that differ from regular text, and the selection that
// a middle click pastes, there and in other X clients. Screenshots go to
// /tmp/tarvel-drawing-*.png for a person to look at.

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>

#include <gtest/gtest.h>

#include "app/kit/theme.h"
#include "app/shell/keymap.h"
#include "app/shell/settings.h"
#include "app/terminal/card.h"
#include "app/terminal/terminal.h"
#include "base/fs.h"
#include "base/spawn.h"
#include "base/utf8.h"
#include "gui/gui.h"

#include "app/support/card_window.h"
#include "app/support/tool.h"
#include "app/support/window_run.h"
#include "app/support/xdo.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using terminal::Terminal;

struct DrawingPage {
    gui::Entity<Terminal> terminal;
    terminal::CardState card;

    gui::AnyElement render(gui::Window& window, gui::Context<DrawingPage>&)
    {
        *card.page = window.viewport_size();
        return gui::div().size_full().bg(theme::color(1)).child(terminal::render_terminal_card(card, {}, terminal, std::nullopt, window, 1, 0, window.app()));
    }
};


// One screen as it was drawn, with the grid's geometry at the time.
struct Seen {
    gui::CapturedImage image;
    terminal::GridGeometry geometry;

    // The top left pixel of a cell.
    std::pair<int, int> cell(int column, int row) const
    {
        return { int(std::lround(geometry.origin.x + float(column) * geometry.cell_width)),
            int(std::lround(geometry.origin.y + float(row) * geometry.cell_height)) };
    }
    int distance(int x, int y, std::array<std::uint8_t, 4> to) const
    {
        auto p = image.pixel(x, y);
        return std::abs(p[0] - to[0]) + std::abs(p[1] - to[1]) + std::abs(p[2] - to[2]);
    }
};

class TerminalDrawingWindow : public ::testing::Test {
protected:
    using Act = std::function<void(gui::App&, gui::Entity<Terminal>&, gui::Window&)>;
    using Until = std::function<bool(gui::App&, gui::Entity<Terminal>&, gui::Window&)>;
    struct Step {
        Until until;
        Act act;
    };

    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tdraw-window-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        setenv("QUORBS_HOME", (dir / "data").c_str(), 1);
        settings::publish(settings::Settings {});
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    void TearDown() override
    {
        settings::publish(settings::Settings {});
        fs::remove_all(dir);
    }

    void run(std::vector<Step> steps)
    {
        theme::theme_is_dark = 1;
        gui::Entity<Terminal> terminal;
        std::vector<window_run::Step> script;
        for (auto& s : steps) {
            window_run::Step step;
            if (s.until)
                step.until = [&terminal, until = s.until](gui::App& app, gui::Window& w) { return until(app, terminal, w); };
            if (s.act)
                step.act = [&terminal, act = s.act](gui::App& app, gui::Window& w) { act(app, terminal, w); };
            script.push_back(std::move(step));
        }
        window_run::run(platform,
            [&](gui::App& app) -> gui::Window& {
                return card_window::open_bash<DrawingPage>(app, terminal, dir,
                    { { "HOME", dir.string() }, { "PS1", "$ " }, { "TERM", "xterm-256color" }, { "LANG", "C.UTF-8" } });
            },
            std::move(script));
    }

    static Step type(std::string text)
    {
        return { {}, [text](gui::App& app, gui::Entity<Terminal>& t, gui::Window&) {
                    t.update(app, [&](Terminal& term, gui::Context<Terminal>& cx) { term.write_input(text, cx); });
                } };
    }
    static std::vector<std::string> screen(gui::App& app, gui::Entity<Terminal>& t) { return card_window::screen(app, t); }
    // Once a screen line starts with `text` and a frame has been drawn after it.
    static Until shows(std::string text) { return card_window::drawn(card_window::line_starts(std::move(text))); }
    Step shoot(std::string name)
    {
        return { {}, [this, name](gui::App& app, gui::Entity<Terminal>& t, gui::Window& w) {
                    auto shot = window_run::capture(w, "/tmp/tarvel-drawing-" + name + ".png");
                    seen[name] = Seen { std::move(shot.image), t.read(app).geometry() };
                } };
    }
    // A shot once a cell shows the text colour: a frame drawn for another reason (the
    // cursor's blink) can come before the one that draws new output.
    Step shoot_when_inked(std::string name, int column, int row)
    {
        return { [this, name, column, row](gui::App& app, gui::Entity<Terminal>& t, gui::Window& w) {
                    Seen s { window_run::capture(w, "/tmp/tarvel-drawing-" + name + ".png").image, t.read(app).geometry() };
                    if (s.image.width == 0)
                        return false;
                    auto [bx, by] = s.cell(5, 1);
                    auto [x, y] = s.cell(column, row);
                    if (s.distance(x + 2, y + 2, s.image.pixel(bx + 2, by + 2)) <= 200)
                        return false;
                    seen[name] = std::move(s);
                    return true;
                },
            {} };
    }
    static Step use_font(float size, float line_height)
    {
        return { {}, [size, line_height](gui::App&, gui::Entity<Terminal>&, gui::Window& w) {
                    settings::Settings s;
                    s.terminal_font.size = size;
                    s.line_height = line_height;
                    settings::publish(std::move(s));
                    w.refresh_all();
                } };
    }
    // The font, then a wait until the grid has taken it at its next layout: output
    // written before that would be moved by the resize.
    static void take_font(std::vector<Step>& steps, float size, float line_height)
    {
        steps.push_back(use_font(size, line_height));
        steps.push_back({ [size, line_height](gui::App& app, gui::Entity<Terminal>& t, gui::Window&) {
                             return std::abs(t.read(app).geometry().cell_height - size * line_height) < 1.0f;
                         },
            {} });
    }

    fs::path dir;
    std::unique_ptr<gui::Platform> platform;
    std::map<std::string, Seen> seen;
};

// Five rows of boxes: light, heavy, double, arcs with diagonals and dashes, and
// mixed joins; below them blocks, shades and the Powerline separators.
constexpr char const BOXES[] = "┌─┬─┐ ┏━┳━┓ ╔═╦═╗ ╭───╮ ┍━┑ ╓─╖ ╒═╕\n"
                               "│ │ │ ┃ ┃ ┃ ║ ║ ║ │ ╱╲│ │ │ ║ ║ │ │\n"
                               "├─┼─┤ ┣━╋━┫ ╠═╬═╣ │ ╲╱│ ┝━┥ ╟─╢ ╞═╡\n"
                               "│ ╎ │ ┃ ┇ ┃ ║ ║ ║ │┄┈┊│ │ │ ║ ║ │ │\n"
                               "└─┴─┘ ┗━┻━┛ ╚═╩═╝ ╰───╯ ┕━┙ ╙─╜ ╘═╛\n"
                               "█▀▄▌▐░▒▓▖▗▘▙ \ue0b0\ue0b1\ue0b2\ue0b3 END\n";

TEST_F(TerminalDrawingWindow, BoxLinesJoinAcrossCellsAndRowsAtEveryLineHeight)
{
    std::ofstream(dir / "boxes.txt") << BOXES;
    struct Font {
        char const* name;
        float size, line_height;
    };
    std::vector<Font> const fonts { { "boxes-14-golden", 14, 1.618f }, { "boxes-14-standard", 14, 1.3f }, { "boxes-19-tight", 19, 1.0f } };
    std::vector<Step> steps;
    for (auto const& f : fonts) {
        take_font(steps, f.size, f.line_height);
        steps.push_back(type("printf '\\033[H\\033[2J'; cat boxes.txt\r"));
        steps.push_back({ shows("█▀▄▌"), {} });
        steps.push_back(shoot_when_inked(f.name, 0, 5));
        steps.push_back(type("clear\r"));
        steps.push_back({ [](gui::App& app, gui::Entity<Terminal>& t, gui::Window&) { return !screen(app, t)[1].starts_with("│"); }, {} });
    }
    run(std::move(steps));

    for (auto const& f : fonts) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(seen.contains(f.name));
        auto const& s = seen[f.name];
        ASSERT_GT(s.image.width, 0);
        auto [bx, by] = s.cell(5, 1);
        auto bg = s.image.pixel(bx + 2, by + 2);
        auto [fx, fy] = s.cell(0, 5); // the full block: the text colour
        int full = s.distance(fx + 2, fy + 2, bg);
        ASSERT_GT(full, 200);
        auto ink = [&](int x, int y) { return s.distance(x, y, bg) > full / 2; };
        int cw = s.cell(1, 0).first - s.cell(0, 0).first;
        // The strokes of a column's vertical line, as [first, last] x spans, found in row 1.
        auto strokes = [&](int column) {
            auto [x0, y0] = s.cell(column, 1);
            int y = y0 + int(s.geometry.cell_height / 2);
            std::vector<std::pair<int, int>> out;
            for (int x = x0; x < x0 + cw + 1; ++x) {
                if (!ink(x, y))
                    continue;
                if (!out.empty() && out.back().second == x - 1)
                    out.back().second = x;
                else
                    out.push_back({ x, x });
            }
            return out;
        };
        struct Vertical {
            int column;
            size_t lines;
        };
        // Light, heavy and double sides of each box, the arcs' sides and the mixed boxes' sides.
        for (auto [column, lines] : { Vertical { 0, 1 }, Vertical { 4, 1 }, Vertical { 6, 1 }, Vertical { 10, 1 }, Vertical { 12, 2 },
                 Vertical { 14, 2 }, Vertical { 16, 2 }, Vertical { 18, 1 }, Vertical { 22, 1 }, Vertical { 24, 1 }, Vertical { 26, 1 },
                 Vertical { 28, 2 }, Vertical { 30, 2 }, Vertical { 32, 1 }, Vertical { 34, 1 } }) {
            auto found = strokes(column);
            ASSERT_EQ(found.size(), lines) << "column " << column;
            // From the corner row's lower part down into the bottom row: no pixel row without ink.
            int top = s.cell(column, 1).second - 3, bottom = s.cell(column, 4).second + 3;
            // Where double lines cross, the crossing's own channel stays open, as ╬ is drawn.
            int open_top = lines == 2 ? s.cell(column, 2).second + 3 : bottom, open_bottom = lines == 2 ? s.cell(column, 3).second - 3 : bottom;
            for (auto [a, b] : found) {
                int gaps = 0;
                for (int y = top; y < bottom; ++y)
                    gaps += (y < open_top || y >= open_bottom) && !ink((a + b) / 2, y);
                EXPECT_EQ(gaps, 0) << "column " << column << " breaks between rows";
            }
        }
        // Strokes weigh the same across and down: ─ against │, ━ against ┃.
        auto thickness_across = [&](int column, int row) {
            auto [x0, y0] = s.cell(column, row);
            int n = 0;
            for (int y = y0; y < y0 + int(s.geometry.cell_height); ++y)
                n += ink(x0 + cw / 2, y);
            return n;
        };
        auto light = strokes(0)[0], heavy = strokes(6)[0];
        EXPECT_EQ(thickness_across(1, 0), light.second - light.first + 1);
        EXPECT_EQ(thickness_across(7, 0), heavy.second - heavy.first + 1);
        EXPECT_GT(heavy.second - heavy.first, light.second - light.first);
        // ═ is two lines; ─ runs on from cell to cell with no gap.
        auto [dx, dy] = s.cell(13, 0);
        int lines = 0;
        for (int y = dy + 1; y < dy + int(s.geometry.cell_height); ++y)
            lines += ink(dx + cw / 2, y) && !ink(dx + cw / 2, y - 1);
        EXPECT_EQ(lines, 2);
        auto [lx, ly] = s.cell(0, 0);
        int line_y = ly;
        while (line_y < ly + int(s.geometry.cell_height) && !ink(lx + cw * 3 / 2, line_y))
            ++line_y;
        int breaks = 0;
        for (int x = lx + cw / 2; x < s.cell(4, 0).first + cw / 2; ++x)
            breaks += !ink(x, line_y);
        EXPECT_EQ(breaks, 0);
    }
}

// Ink of one row's cells: how far each pixel is from the background, summed, and
// how far right the upper half leans over the lower half.
struct Ink {
    double total { 0 };
    double lean { 0 };
};

Ink ink_of(Seen const& s, int row, int columns, std::array<std::uint8_t, 4> bg)
{
    Ink out;
    auto [x0, y0] = s.cell(0, row);
    int x1 = s.cell(columns, row).first, y1 = s.cell(0, row + 1).second;
    int middle = (y0 + y1) / 2;
    double upper = 0, upper_x = 0, lower = 0, lower_x = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            double d = s.distance(x, y, bg);
            out.total += d;
            // Each cell's own x, so a long word's spread does not count as lean.
            double cx = std::fmod(double(x - x0), double(s.geometry.cell_width));
            (y < middle ? upper : lower) += d;
            (y < middle ? upper_x : lower_x) += d * cx;
        }
    if (upper > 0 && lower > 0)
        out.lean = upper_x / upper - lower_x / lower;
    return out;
}

// Rows of one background colour meet with no lighter line between them at line heights
// that are not whole pixels (the default one among them), as xterm's rows do.
TEST_F(TerminalDrawingWindow, SameColouredRowsMeetWithoutASeam)
{
    struct Font {
        char const* name;
        float size, line_height;
    };
    std::vector<Font> const fonts { { "rows-14-golden", 14, 1.618f }, { "rows-20-golden", 20, 1.618f } };
    constexpr std::array<std::uint8_t, 4> BLUE { 0x2E, 0x69, 0xB2, 0xFF };
    std::vector<Step> steps;
    for (auto const& f : fonts) {
        take_font(steps, f.size, f.line_height);
        // Four rows of 20 cells on the blue background, from the top of the screen.
        steps.push_back(type("printf '\\033[H\\033[2J'; printf '\\033[48;2;46;105;178m%20s\\033[0m\\n' a b c d\r"));
        // Once the last of them is drawn blue.
        steps.push_back({ [this, name = std::string(f.name)](gui::App& app, gui::Entity<Terminal>& t, gui::Window& w) {
                             Seen s { window_run::capture(w, "/tmp/tarvel-drawing-" + name + ".png").image, t.read(app).geometry() };
                             if (s.image.width == 0)
                                 return false;
                             auto [x, y] = s.cell(3, 3);
                             if (s.distance(x + 2, y + 2, BLUE) > 6)
                                 return false;
                             seen[name] = std::move(s);
                             return true;
                         },
            {} });
        steps.push_back(type("clear\r"));
        steps.push_back({ [](gui::App& app, gui::Entity<Terminal>& t, gui::Window&) { return screen(app, t)[3].find('d') == std::string::npos; }, {} });
    }
    run(std::move(steps));

    for (auto const& f : fonts) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(seen.contains(f.name));
        auto const& s = seen[f.name];
        // Every pixel row from the first row's top to the fourth row's bottom, in two columns.
        int top = s.cell(0, 0).second + 1, bottom = s.cell(0, 4).second - 2;
        for (int column : { 2, 11 }) {
            int x = s.cell(column, 0).first + 2;
            for (int y = top; y <= bottom; ++y) {
                auto p = s.image.pixel(x, y);
                EXPECT_LE(s.distance(x, y, BLUE), 6) << "pixel row " << y << " (row " << (float(y) - s.geometry.origin.y) / s.geometry.cell_height
                                                     << ") is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
            }
        }
    }
}

TEST_F(TerminalDrawingWindow, ItalicLeansAndBoldIsHeavierThanRegular)
{
    run({ type("printf '\\033[H\\033[2JHamburgefonstiv\\n\\033[3mHamburgefonstiv\\033[0m\\n\\033[1mHamburgefonstiv\\033[0m\\nEND\\n'\r"),
        { shows("END"), {} }, shoot("styles") });
    ASSERT_TRUE(seen.contains("styles"));
    auto const& s = seen["styles"];
    ASSERT_GT(s.image.width, 0);
    auto [bx, by] = s.cell(20, 1);
    auto bg = s.image.pixel(bx + 2, by + 2);
    auto regular = ink_of(s, 0, 15, bg), italic = ink_of(s, 1, 15, bg), bold = ink_of(s, 2, 15, bg);
    ASSERT_GT(regular.total, 0);
    EXPECT_GT(bold.total, regular.total * 1.15) << "bold is not heavier than regular";
    EXPECT_GT(italic.lean - regular.lean, 0.2) << "italic does not lean: " << italic.lean << " against " << regular.lean;
    // The italic word is drawn with other glyphs, not the regular ones moved.
    double differs = 0;
    auto [x0, y0] = s.cell(0, 0);
    int rows = s.cell(0, 1).second - y0;
    for (int y = 0; y < rows; ++y)
        for (int x = x0; x < s.cell(15, 0).first; ++x) {
            auto a = s.image.pixel(x, y0 + y), b = s.image.pixel(x, y0 + rows + y);
            differs += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
        }
    EXPECT_GT(differs, regular.total * 0.3);
}

// Reads raw input until `count` bytes came, asking for bracketed paste when told to.
constexpr char const READER[] = "stty raw -echo\n"
                                "[ \"$1\" = bracketed ] && printf '\\033[?2004h'\n"
                                "printf 'ready-%s\\r\\n' \"$1\"\n"
                                "head -c \"$2\" > \"$3\"\n"
                                "printf '\\033[?2004l'\n"
                                "stty sane\n";

TEST_F(TerminalDrawingWindow, MiddleClickPastesThePrimarySelection)
{
    if (!xdo::available() || support_tool::tool({ "xclip", "-version" }).is_error())
        GTEST_SKIP() << "xdotool or xclip is missing";
    std::ofstream(dir / "reader.sh") << READER;
    std::string const word = "pastable-word-42";
    std::string xid;
    std::future<std::string> read_back;
    auto at = [](gui::App& app, gui::Entity<Terminal>& t, int column, int row) {
        auto g = t.read(app).geometry();
        auto n = [](float v) { return std::to_string(int(std::lround(v))); };
        return std::pair { n(g.origin.x + (float(column) + 0.5f) * g.cell_width), n(g.origin.y + (float(row) + 0.5f) * g.cell_height) };
    };
    auto file_is = [this](std::string name, size_t size) {
        return Until { [this, name, size](gui::App&, gui::Entity<Terminal>&, gui::Window&) {
            std::error_code ec;
            return fs::file_size(dir / name, ec) >= size && !ec;
        } };
    };
    run({
        type("printf '\\033[H\\033[2J" + word + "\\n'\r"),
        { shows(word), {} },
        // Dragged over the word with the real pointer, left button held.
        { {}, [&](gui::App& app, gui::Entity<Terminal>& t, gui::Window&) {
             xid = xdo::own_window();
             auto g = t.read(app).geometry();
             auto x0 = std::to_string(int(g.origin.x) + 1);
             auto y = at(app, t, 0, 0).second;
             // The right half of the last cell takes it in.
             auto x1 = std::to_string(int(g.origin.x + (float(word.size()) - 0.2f) * g.cell_width));
             auto y1 = y;
             (void)xdo::run({ "mousemove", "--window", xid, "--sync", x0, y, "mousedown", "1" });
             (void)xdo::run({ "mousemove", "--window", xid, "--sync", std::to_string(std::stoi(x0) + 6), y });
             (void)xdo::run({ "mousemove", "--window", xid, "--sync", x1, y1, "mouseup", "1" });
         } },
        { [](gui::App& app, gui::Entity<Terminal>& t, gui::Window&) { return !t.read(app).shared()->lock()->selection_to_string().value_or("").empty(); }, {} },
        // Another X client reads the selection while this loop answers for it.
        { {}, [&](gui::App&, gui::Entity<Terminal>&, gui::Window&) {
             read_back = std::async(std::launch::async, [] {
                 auto r = support_tool::tool({ "xclip", "-o", "-selection", "primary" });
                 return r.is_ok() ? r->out : std::string("(xclip failed)");
             });
         } },
        { [&](gui::App&, gui::Entity<Terminal>&, gui::Window&) { return read_back.wait_for(0s) == std::future_status::ready; }, {} },
        // A program that asked for bracketed paste gets the selection between the brackets.
        type("sh reader.sh bracketed " + std::to_string(word.size() + 12) + " bracketed.out\r"),
        { shows("ready-bracketed"), {} },
        { {}, [&](gui::App& app, gui::Entity<Terminal>& t, gui::Window&) {
             auto [x, y] = at(app, t, 30, 3);
             (void)xdo::run({ "mousemove", "--window", xid, "--sync", x, y, "click", "2" });
         } },
        { file_is("bracketed.out", word.size() + 12), {} },
        // A program that did not ask gets it as it is.
        type("sh reader.sh plain " + std::to_string(word.size()) + " plain.out\r"),
        { shows("ready-plain"), {} },
        { {}, [&](gui::App& app, gui::Entity<Terminal>& t, gui::Window&) {
             auto [x, y] = at(app, t, 50, 8);
             (void)xdo::run({ "mousemove", "--window", xid, "--sync", x, y, "click", "2" });
         } },
        { file_is("plain.out", word.size()), {} },
    });
    ASSERT_TRUE(read_back.valid());
    EXPECT_EQ(read_back.get(), word) << "another X client does not see the selection";
    auto bracketed = base::read_file(dir / "bracketed.out");
    ASSERT_TRUE(bracketed);
    EXPECT_EQ(*bracketed, "\x1b[200~" + word + "\x1b[201~");
    auto plain = base::read_file(dir / "plain.out");
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, word);
}

}
