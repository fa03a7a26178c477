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
#include "app/support/xdo.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Root view of the test window. It stretches over the whole window and hosts one reader; the tests
// keep their own handle to the same entity, so what they change in it is what this view draws.
struct ReaderHost {
    gui::Entity<reader::FileReader> reader;
    gui::AnyElement render(gui::Window&, gui::Context<ReaderHost>&) { return gui::div().size_full().flex().flex_col().bg(theme::color(0)).child(reader); }
};

// The tests address this text by row, counting from zero: row 1 is the fn line, row 4 the sum, row
// 6 is empty and row 7 is the lone total. Adding or removing a line shifts those numbers. Row 2 is
// indented with a tab, its neighbours with spaces.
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

// Block numbers in the preview test depend on this order: heading 0, paragraph 1, nine table cells
// 2 to 10, code block 11. Another table row would move the code block to 14.
constexpr char const* MARKDOWN = "# Reader notes\n\n"
                                 "Some **bold** words, some *italic* ones, `inline code` and a [link](./other.md).\n\n"
                                 "| Language | Lines | Status |\n|:--|:-:|--:|\n| Rust | 120 | done |\n| Python | 45 | open |\n\n"
                                 "```rust\nfn main() {\n    println!(\"hello\");\n}\n```\n\n"
                                 "- [x] load files\n- [ ] more\n\n> A quote about reading.\n";

class ReaderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("reader-window-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The final 1 replaces any inherited value, so the variable points into the directory that
        // TearDown deletes.
        setenv("QUORBS_HOME", (dir / "home").c_str(), 1);
        auto p = gui::Platform::sdl();
        // Without a display platform the test is skipped, not failed. TearDown still runs after a
        // skip, so the directory made above is removed.
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    void TearDown() override
    {
        // The theme flag is global and would otherwise carry over into the next test in this
        // process.
        theme::theme_is_dark = 0;
        fs::remove_all(dir);
    }

    fs::path write(std::string const& name, std::string_view text)
    {
        auto p = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the reader opens the path.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    // Opens the file, waits for its colours or preview, lets `prepare` act on the reader, and captures.
    gui::CapturedImage capture(fs::path const& file, std::string const& name, std::function<void(reader::FileReader&, gui::Context<reader::FileReader>&)> prepare)
    {
        // Set before the window opens, because the colours counted by the tests belong to this
        // theme.
        theme::theme_is_dark = 1;
        gui::Entity<reader::FileReader> entity;
        std::vector<window_run::Shot> shots;
        // Colouring and markdown parsing finish some time after open(), so both flags must be
        // clear before anything is selected or shot. The same check serves source and markdown
        // files.
        auto ready = [&](gui::App& app, gui::Window&) {
            auto const& r = entity.read(app);
            return !r.highlighting() && !r.parsing_markdown();
        };
        auto act = [&](gui::App& app, gui::Window&) { entity.update(app, [&](reader::FileReader& r, gui::Context<reader::FileReader>& cx) { prepare(r, cx); }); };
        // The callbacks hold references to locals of this function, so the run has to finish
        // before it returns.
        window_run::run(platform,
            [&](gui::App& app) -> gui::Window& {
                window_run::use_program_assets(app);
                return window_run::open<ReaderHost>(app, { 1100, 700 }, [&](gui::Context<ReaderHost>& cx) {
                    // Filling the outer handle here is what lets the ready and act steps reach the
                    // reader later.
                    entity = cx.new_entity<reader::FileReader>([&] { return reader::FileReader(dir); });
                    entity.update(cx, [&](reader::FileReader& r, gui::Context<reader::FileReader>& rcx) { r.open(file, rcx); });
                    return ReaderHost { entity };
                });
            },
            { { 3, ready, act }, window_run::shoot(shots, "/tmp/tarvel-reader-" + name + ".png", 5) });
        // Also fills the snapshot member, so a test may look up elements only after capture() has
        // returned.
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
        // From column 3 of row 1, where the function name starts, to column 13 of row 4, just
        // after total: eight spaces plus five letters.
        s.anchor = { 1, 3 };
        s.head = { 4, 13 };
        // Row 7 lies outside the selected rows 1 to 4, so each background can be counted without
        // the other covering it.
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
        // In the preview the first number is a text block, not a source line: the selection runs
        // from the heading into the paragraph.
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
    // Counted over the whole body because the selection spans two blocks.
    EXPECT_GT(count_colour(image, *body, { 0x45, 0x31, 0x0b }), 200);
}

// A code line longer than its block is not cut for good: the wheel over the
// block scrolls it sideways to the rest of the line, and the page stays put.
TEST_F(ReaderWindow, ALongCodeLineScrollsIntoView)
{
    if (!xdo::available())
        GTEST_SKIP() << "xdotool is missing";
    theme::theme_is_dark = 1;
    auto file = write("long.md", "```sh\n./run.sh     # installs what is missing, builds the program in Release and starts it, then waits for it to end\n"
                                 "./test.sh    # installs what is missing, builds and runs every test suite\n```\n\nAfter the code.\n");
    gui::Entity<reader::FileReader> entity;
    gui::Bounds block;
    window_run::Shot before;
    // The pixels of the block's first line that differ from the shot before the wheel.
    auto moved = [&](gui::CapturedImage const& now) {
        int n = 0;
        for (int y = int(block.top() + 10); y < int(block.top() + 30); ++y)
            for (int x = int(block.left()); x < int(block.right()); ++x) {
                auto p = now.pixel(x, y), q = before.image.pixel(x, y);
                // Adds one for a pixel whose three channel differences sum to more than 60: 20, 20
                // and 20 do not count, 21, 20 and 20 do. Small rendering noise is thus ignored.
                n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60;
            }
        return n;
    };
    window_run::Shot after;
    std::vector<window_run::Step> steps;
    steps.push_back({ 3,
        [&](gui::App& app, gui::Window& w) { return !entity.read(app).parsing_markdown() && w.layout_snapshot().contains(gui::ElementId("md-code", size_t(0))); },
        [&](gui::App&, gui::Window& w) {
            // The shot and the bounds must be taken before the wheel turns, as both later
            // comparisons are made against them.
            before = window_run::capture(w, "/tmp/tarvel-reader-long-0.png");
            block = *before.tree.bounds_of(gui::ElementId("md-code", size_t(0)));
            auto xid = xdo::own_window();
            // A failure leaves only this callback; no wheel is sent then.
            ASSERT_FALSE(xid.empty());
            // The pointer must be over the block before the clicks, since they land wherever it
            // is; --sync waits for the move.
            xdo::run({ "mousemove", "--window", xid, "--sync", xdo::coord(block.center().x), xdo::coord(block.center().y) });
            for (int i = 0; i < 6; ++i)
                xdo::run({ "click", "5" });
        } });
    steps.push_back({ 1,
        [&](gui::App&, gui::Window& w) {
            // Each check takes a fresh capture, so after ends up holding the frame that passed, or
            // the last one tried.
            after = window_run::capture(w, "");
            return moved(after.image) > 50;
        },
        [&](gui::App&, gui::Window&) { (void)gui::write_png(after.image, "/tmp/tarvel-reader-long-1.png"); } });
    window_run::Options options;
    options.limit = 10s;
    bool in_time = window_run::run(platform,
        [&](gui::App& app) -> gui::Window& {
            window_run::use_program_assets(app);
            return window_run::open<ReaderHost>(
                app, { 1100, 700 },
                [&](gui::Context<ReaderHost>& cx) {
                    entity = cx.new_entity<reader::FileReader>([&] { return reader::FileReader(dir); });
                    entity.update(cx, [&](reader::FileReader& r, gui::Context<reader::FileReader>& rcx) { r.open(file, rcx); });
                    return ReaderHost { entity };
                },
                true);
        },
        std::move(steps), options);
    EXPECT_TRUE(in_time) << "the long line did not scroll";
    auto still = after.tree.bounds_of(gui::ElementId("md-code", size_t(0)));
    ASSERT_TRUE(still);
    // Had the wheel moved the page, the block's top would differ from the one saved before it.
    EXPECT_EQ(still->top(), block.top()) << "the page scrolled instead of the code";
}

}
