// The reader in a real window under Xvfb: a coloured source file with a
// selection, and a markdown preview with a table, a code block and a
// selection. Screenshots go to /tmp/tarvel-reader-*.png for a person to look at.

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/files/reader.h"
#include "app/kit/theme.h"
#include "gui/gui.h"
#include "app/support/window_run.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct ReaderHost {
    gui::Entity<reader::FileReader> reader;
    gui::AnyElement render(gui::Window&, gui::Context<ReaderHost>&) { return gui::div().size_full().flex().flex_col().bg(theme::color(0)).child(reader); }
};

constexpr char const* SOURCE = "// Sums the squares of the arguments.\n"
                               "fn sum_squares(values: &[i64]) -> i64 {\n"
                               "\tlet mut total = 0;\n"
                               "    for v in values {\n"
                               "        total += v * v; // no overflow check\n"
                               "    }\n"
                               "\n"
                               "    total\n"
                               "}\n"
                               "\n"
                               "struct Point { x: f32, y: f32 }\n"
                               "const NAME: &str = \"reader\";\n";

constexpr char const* MARKDOWN = "# Reader notes\n\n"
                                 "Some **bold** words, some *italic* ones, `inline code` and a [link](./other.md).\n\n"
                                 "| Language | Lines | Status |\n|:--|:-:|--:|\n| Rust | 120 | done |\n| Python | 45 | open |\n\n"
                                 "```rust\nfn main() {\n    println!(\"hello\");\n}\n```\n\n"
                                 "- [x] load files\n- [ ] more\n\n> A quote about reading.\n";

class ReaderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("reader-window-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        setenv("QUORBS_HOME", (dir / "home").c_str(), 1);
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    void TearDown() override
    {
        theme::theme_is_dark = 0;
        fs::remove_all(dir);
    }

    fs::path write(std::string const& name, std::string_view text)
    {
        auto p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    // Opens the file, waits for its colours or preview, lets `prepare` act on the reader, and captures.
    gui::CapturedImage capture(fs::path const& file, std::string const& name, std::function<void(reader::FileReader&, gui::Context<reader::FileReader>&)> prepare)
    {
        theme::theme_is_dark = 1;
        gui::Entity<reader::FileReader> entity;
        std::vector<window_run::Shot> shots;
        auto ready = [&](gui::App& app, gui::Window&) {
            auto const& r = entity.read(app);
            return !r.highlighting() && !r.parsing_markdown();
        };
        auto act = [&](gui::App& app, gui::Window&) { entity.update(app, [&](reader::FileReader& r, gui::Context<reader::FileReader>& cx) { prepare(r, cx); }); };
        window_run::run(platform,
            [&](gui::App& app) -> gui::Window& {
                window_run::use_program_assets(app);
                return window_run::open<ReaderHost>(app, { 1100, 700 }, [&](gui::Context<ReaderHost>& cx) {
                    entity = cx.new_entity<reader::FileReader>([&] { return reader::FileReader(dir); });
                    entity.update(cx, [&](reader::FileReader& r, gui::Context<reader::FileReader>& rcx) { r.open(file, rcx); });
                    return ReaderHost { entity };
                });
            },
            { { 3, ready, act }, window_run::shoot(shots, "/tmp/tarvel-reader-" + name + ".png", 5) });
        return window_run::only_image(std::move(shots), snapshot);
    }

    fs::path dir;
    std::unique_ptr<gui::Platform> platform;
    gui::LayoutSnapshot snapshot;
};

using window_run::count_colour;

TEST_F(ReaderWindow, HighlightedSourceWithSelection)
{
    auto file = write("sum.rs", SOURCE);
    auto image = capture(file, "source", [](reader::FileReader& r, gui::Context<reader::FileReader>& cx) {
        auto& s = r.selection_mut();
        s.anchor = { 1, 3 };
        s.head = { 4, 13 };
        r.set_current_line(7, cx);
        cx.notify();
    });
    ASSERT_GT(image.width, 0);
    EXPECT_TRUE(snapshot.contains("reader"));
    EXPECT_TRUE(snapshot.contains("mention"));
    auto row = snapshot.bounds_of(gui::ElementId("reader-row", 2));
    ASSERT_TRUE(row);
    // The selection colour (45310b) fills part of the selected rows.
    EXPECT_GT(count_colour(image, *row, { 0x45, 0x31, 0x0b }), 200);
    auto unselected = snapshot.bounds_of(gui::ElementId("reader-row", 6));
    ASSERT_TRUE(unselected);
    EXPECT_EQ(count_colour(image, *unselected, { 0x45, 0x31, 0x0b }), 0);
    // The current line carries its own background.
    auto current = snapshot.bounds_of(gui::ElementId("reader-row", 7));
    ASSERT_TRUE(current);
    EXPECT_GT(count_colour(image, *current, { 0x26, 0x24, 0x20 }), 1000);
}

TEST_F(ReaderWindow, MarkdownPreviewWithTableAndCode)
{
    auto file = write("notes.md", MARKDOWN);
    auto image = capture(file, "preview", [](reader::FileReader& r, gui::Context<reader::FileReader>& cx) {
        auto& s = r.selection_mut();
        s.anchor = { 0, 2 };
        s.head = { 1, 20 };
        cx.notify();
    });
    ASSERT_GT(image.width, 0);
    EXPECT_TRUE(snapshot.contains("reader-preview"));
    EXPECT_TRUE(snapshot.contains("reader-source"));
    auto code = snapshot.bounds_of(gui::ElementId("md-code", 11));
    ASSERT_TRUE(code) << "code block";
    EXPECT_GT(code->size.height, 40);
    auto body = snapshot.bounds_of("reader-body");
    ASSERT_TRUE(body);
    EXPECT_GT(count_colour(image, *body, { 0x45, 0x31, 0x0b }), 200);
}

}
