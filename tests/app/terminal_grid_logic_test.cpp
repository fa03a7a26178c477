// Pointer, scrolling, link and find arithmetic of a terminal card over a real
// terminal core.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <unistd.h>

#include "app/terminal/links.h"
#include "app/terminal/scroll.h"
#include "app/terminal/search.h"
#include "app/terminal/selection.h"
#include "term/term.h"

namespace {

namespace fs = std::filesystem;

// Checks the terminal card's arithmetic (pixels to cells, mouse reports, scroll steps, thumb
// geometry) with literal inputs, and its link and find walks on text fed through a real terminal
// core. A test locks the shared terminal to write with advance, lets the lock go at the end of
// that statement, then hands the shared object to the function under test. Lines count from 0 at
// the top of the live screen and turn negative in the history; columns count from 0. The link
// tests share a fixture with a small file tree, because a path is a link only when its file
// exists.
TEST(TerminalPointer, MapsPositionsToCellsAndSides)
{
    terminal::GridGeometry g { { 8, 8 }, 10, 20, 80, 24, 5 };
    auto hit = terminal::grid_point(g, { 8 + 34, 8 + 41 });
    EXPECT_EQ(hit.point.column, 3);
    EXPECT_EQ(hit.row, 2);
    EXPECT_EQ(hit.point.line, -3);
    // 4 pixels into a cell 10 wide is its left half; the point at 36 is 6 pixels in, so it falls
    // in the right half.
    EXPECT_EQ(hit.side, term::Side::Left);
    EXPECT_EQ(terminal::grid_point(g, { 8 + 36, 8 }).side, term::Side::Right);
    // Points outside the grid clamp to the nearest cell, here the right half of the last one, so a
    // drag that leaves the card still has a selection end.
    auto far = terminal::grid_point(g, { 5000, 5000 });
    EXPECT_EQ(far.point.column, 79);
    EXPECT_EQ(far.row, 23);
    EXPECT_EQ(far.side, term::Side::Right);
    auto before = terminal::grid_point(g, { 0, 0 });
    EXPECT_EQ(before.point.column, 0);
    EXPECT_EQ(before.row, 0);
}

TEST(TerminalPointer, AutoscrollSpeedsUpWithDistance)
{
    EXPECT_EQ(terminal::autoscroll_lines(100, 500, 17, 70), 3);  // 42.2 / 17 taken up to 3
    // The arguments are top edge, bottom edge, line height and pointer height. 5 pixels outside is
    // well under one line of 17, yet rounding up still gives 1, so the scroll never stalls just
    // past the edge.
    EXPECT_EQ(terminal::autoscroll_lines(100, 500, 17, 95), 1);
    EXPECT_EQ(terminal::autoscroll_lines(100, 500, 17, 300), 0);
    // Below the bottom edge the sign turns: 30 pixels out gives -3, the mirror of 30 pixels above
    // the top.
    EXPECT_EQ(terminal::autoscroll_lines(100, 500, 17, 530), -3);
    EXPECT_EQ(terminal::autoscroll_lines(100, 500, 17, 505), -1);
}

TEST(TerminalPointer, MouseReportsFollowTheModes)
{
    using terminal::MouseKind;
    namespace m = term::mode;
    gui::Modifiers none;
    auto left = gui::MouseButton::Left;
    // SGR reports count cells from 1, so cell (0, 0) is sent as 1;1. The last letter tells the
    // press (M) from the release (m).
    EXPECT_EQ(terminal::mouse_report(MouseKind::Press, left, 0, 0, none, m::mouse_report_click | m::sgr_mouse), "\x1b[<0;1;1M");
    EXPECT_EQ(terminal::mouse_report(MouseKind::Release, left, 0, 0, none, m::mouse_report_click | m::sgr_mouse), "\x1b[<0;1;1m");
    // Click mode alone reports no motion. Drag mode reports it with a button held, as 32 plus the
    // button's 0; motion mode also reports it with no button, as 32 + 3 = 35.
    EXPECT_EQ(terminal::mouse_report(MouseKind::Motion, left, 1, 1, none, m::mouse_report_click | m::sgr_mouse), std::nullopt);
    EXPECT_EQ(terminal::mouse_report(MouseKind::Motion, left, 1, 1, none, m::mouse_drag | m::sgr_mouse), "\x1b[<32;2;2M");
    EXPECT_EQ(terminal::mouse_report(MouseKind::Motion, std::nullopt, 1, 1, none, m::mouse_motion | m::sgr_mouse), "\x1b[<35;2;2M");
    // The old encoding puts a coordinate in one byte as 32 + its count from 1: column 223 would
    // need 32 + 224 = 256, which doesn't fit, so nothing is sent. The UTF-8 mode can encode it.
    EXPECT_EQ(terminal::mouse_report(MouseKind::Press, left, 223, 0, none, m::mouse_report_click), std::nullopt);
    EXPECT_TRUE(terminal::mouse_report(MouseKind::Press, left, 223, 0, none, m::mouse_report_click | m::utf8_mouse));
    EXPECT_EQ(terminal::mouse_report(MouseKind::Press, gui::MouseButton::Back, 0, 0, none, m::mouse_report_click), std::nullopt);
    // Shift keeps the pointer for the card even though the program asked for clicks.
    EXPECT_FALSE(terminal::reports_mouse(m::mouse_report_click, gui::Modifiers { .shift = true }));
    EXPECT_TRUE(terminal::reports_mouse(m::mouse_drag, none));
}

TEST(TerminalScroll, WheelAccumulatesSubLineDeltas)
{
    // The caller carries the accumulator from step to step. With a line height of 17, three deltas
    // of 5 make 15 and move nothing; the fourth reaches 20 and yields one line.
    float acc = 0;
    int moved[4];
    for (int i = 0; i < 4; ++i) {
        auto s = terminal::wheel_step(acc, 1, 5, 17, 24);
        moved[i] = s.lines;
        acc = s.accumulator;
    }
    EXPECT_EQ(moved[0] + moved[1] + moved[2], 0);
    EXPECT_EQ(moved[3], 1);
    // The second argument multiplies the movement: one line's worth of pixels times 3 scrolls 3
    // lines.
    EXPECT_EQ(terminal::wheel_step(0, 3, 17, 17, 24).lines, 3);
    EXPECT_EQ(terminal::wheel_step(0, 1, -34, 17, 24).lines, -2);
}

TEST(TerminalScroll, ThumbGeometryAndDrag)
{
    gui::Bounds b { { 0, 0 }, { 400, 416 } }; // track 400
    // No thumb without history, and none in the second case, where the card is only 12 wide.
    EXPECT_FALSE(terminal::scrollbar_thumb(b, 24, 0, 0));
    EXPECT_FALSE(terminal::scrollbar_thumb({ { 0, 0 }, { 12, 416 } }, 24, 100, 0));
    auto t = terminal::scrollbar_thumb(b, 24, 1000, 0);
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->length, 24); // 400 × 24 / 1024 = 9.4, at least 24
    EXPECT_FLOAT_EQ(t->top, 376);   // at the bottom when not scrolled back
    // Scrolled back by the whole history, the thumb touches the top of the track. Its travel is
    // 400 - 24 = 376, not 400, because the raised minimum length takes its share of the track.
    EXPECT_FLOAT_EQ(terminal::scrollbar_thumb(b, 24, 1000, 1000)->top, 0);

    EXPECT_EQ(terminal::scrollbar_drag_offset(b, 0, 0, 24, 1000), 1000);   // top shows the oldest line
    EXPECT_EQ(terminal::scrollbar_drag_offset(b, 416, 0, 24, 1000), 0);    // bottom returns to the live screen
    // A press far from the thumb grabs its middle.
    EXPECT_FLOAT_EQ(terminal::scrollbar_grab(b, 100, 24, 1000, 0), 12);
    // The track starts 8 below the card's top, so this press is at 380 in the track; the thumb
    // starts at 376, and the grab is the 4 pixels between them. Keeping that distance stops the
    // thumb from jumping when a drag begins.
    EXPECT_FLOAT_EQ(terminal::scrollbar_grab(b, 8 + 380, 24, 1000, 0), 4);
    EXPECT_TRUE(terminal::in_scrollbar_band(b, { 395, 50 }, 10));
    EXPECT_FALSE(terminal::in_scrollbar_band(b, { 380, 50 }, 10));
    // Without history the band is inactive, so the same point that hit it above belongs to the
    // text again.
    EXPECT_FALSE(terminal::in_scrollbar_band(b, { 395, 50 }, 0));

    // A card squeezed to almost nothing still gets a grid of 2 columns and 1 row.
    EXPECT_EQ(terminal::clamp_grid_size(1, 0), (terminal::GridSize { 2, 1 }));
    // Pixel sizes saturate at the largest 16-bit value instead of wrapping round, and fractions
    // are cut off, not rounded.
    EXPECT_EQ(terminal::pixel_size(70000), 65535);
    EXPECT_EQ(terminal::pixel_size(17.9f), 17);
}

// Gives each test its own file tree, made before it and removed after it. The process id in the
// name keeps test processes that run at once apart.
struct LinkFixture : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tcard-links-" + std::to_string(::getpid()));
        fs::create_directories(dir / "src");
        // Each stream is a temporary that closes at the end of its statement, so the files are on
        // disk before a test looks for them.
        std::ofstream(dir / "src/main.rs") << "fn main() {}\n";
        std::ofstream(dir / "Cargo.toml") << "\n";
        std::ofstream(dir / "Makefile") << "\n";
        std::ofstream(dir / "v1.2") << "\n";
        fs::create_directories(dir / "home");
        std::ofstream(dir / "home/notes.md") << "\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Prints `text` into a fresh terminal of 10 rows and looks for a link under the given cell.
    // `dir / "home"` stands for the home directory and `dir` for the working directory, so neither
    // `~` nor a relative path depends on the machine.
    std::optional<terminal::TerminalLink> at(std::string const& text, int column, int line = 0, int columns = 40)
    {
        term::FairLocked<term::Term> shared(10, columns);
        shared.lock()->advance(text);
        return terminal::detect_terminal_links(shared, { line, column }, dir / "home", dir);
    }
};

TEST_F(LinkFixture, FindsUrlsAndTrimsPunctuation)
{
    auto link = at("see (https://e.org/a_(b)) now", 8, 0, 60);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, terminal::TerminalLink::Kind::Url);
    // The bracket opened inside the address keeps its partner, while the last one closes the
    // bracket before the address and is trimmed. The 19 characters cover columns 5 to 23, as the
    // end is inclusive.
    EXPECT_EQ(link->text, "https://e.org/a_(b)");
    EXPECT_EQ(link->start, (term::Point { 0, 5 }));
    EXPECT_EQ(link->end, (term::Point { 0, 23 }));

    EXPECT_EQ(at("go to http://x.io/page.", 10)->text, "http://x.io/page");
    EXPECT_FALSE(at("label:https://x.io", 2));  // in front of the scheme
    EXPECT_FALSE(at("https:// x", 3));           // nothing after the scheme
    // 34 digits leave 6 cells in a row of 40, so the 29-character address runs on for 23 cells in
    // the next row. The link must join both rows.
    auto wrapped = at("0123456789012345678901234567890123https://example.org/long/path", 36);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->text, "https://example.org/long/path");
    EXPECT_EQ(wrapped->start, (term::Point { 0, 34 }));
    EXPECT_EQ(wrapped->end.line, 1);
    // A box-drawing line takes three bytes but one cell, so the address starts at column 1. The
    // border itself is no link and is not taken into the address.
    EXPECT_FALSE(at("\xe2\x94\x82https://a.b\xe2\x94\x82", 0));
    EXPECT_EQ(at("\xe2\x94\x82https://a.b\xe2\x94\x82", 3)->text, "https://a.b");
}

TEST_F(LinkFixture, FindsExistingFilesWithLineNumbers)
{
    auto link = at("error at src/main.rs:42: oops", 12);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, terminal::TerminalLink::Kind::Path);
    EXPECT_EQ(link->text, "src/main.rs");
    EXPECT_EQ(link->line, 42u);
    // With a column number after the line number the text gives no link, although the file exists.
    EXPECT_FALSE(at("src/main.rs:42:7", 2));
    EXPECT_TRUE(at("Cargo.toml", 1));
    // The file exists, but a bare word without a slash or dot is not taken for a path.
    EXPECT_FALSE(at("Makefile", 1));
    EXPECT_FALSE(at("1.2.3", 1));
    // Existence decides between names of the same shape: `v1.2` was made by the fixture, `v1.3`
    // was not.
    EXPECT_TRUE(at("v1.2", 1));
    EXPECT_FALSE(at("v1.3", 1));
    EXPECT_TRUE(at("open ~/notes.md", 7));
    EXPECT_EQ(at("x=(src/main.rs)", 6)->text, "src/main.rs");
    EXPECT_FALSE(at("src/", 1)); // a directory
}

TEST_F(LinkFixture, ApplicationHyperlinksSpanCellsOfOneId)
{
    // `ab` and `cd` are separate runs with the same id and address, `ef` has another id. The first
    // link therefore covers columns 0 to 3 across the closing sequence and stops at column 4,
    // although the cells touch.
    std::string osc = "\x1b]8;id=a;https://one.example\x1b\\ab\x1b]8;;\x1b\\\x1b]8;id=a;https://one.example\x1b\\cd\x1b]8;;\x1b\\"
                      "\x1b]8;id=b;https://two.example\x1b\\ef\x1b]8;;\x1b\\";
    auto link = at(osc, 1);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text, "https://one.example");
    EXPECT_EQ(link->start.column, 0);
    EXPECT_EQ(link->end.column, 3);
    EXPECT_EQ(at(osc, 5)->start.column, 4);
}

TEST(TerminalLinks, OpensOnlyWebMailAndFileSchemes)
{
    EXPECT_TRUE(terminal::is_openable_url("https://x.org"));
    EXPECT_TRUE(terminal::is_openable_url("HTTP://x.org"));
    EXPECT_TRUE(terminal::is_openable_url("mailto:a@b.c"));
    EXPECT_TRUE(terminal::is_openable_url("file:///etc/hosts"));
    EXPECT_FALSE(terminal::is_openable_url("ssh://host"));
    EXPECT_FALSE(terminal::is_openable_url("javascript:alert(1)"));
    EXPECT_FALSE(terminal::is_openable_url("--help"));

    // file:// addresses: only local, decodable ones of a plain file.
    auto dir = fs::temp_directory_path() / ("tarvel-file-url-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "notes.txt") << "x"; }
    // Sets plain read and write permission, with no execute bit, so the file differs from
    // `/bin/sh`, which is refused below.
    fs::permissions(dir / "notes.txt", fs::perms::owner_read | fs::perms::owner_write);
    auto notes = (dir / "notes.txt").string();
    // `%65` is `e`, so this decodes to the path of `notes.txt` and shows that the check runs on
    // the decoded name.
    auto encoded = (dir / "not").string() + "%65s.txt";
    for (std::string const& url : { "file://" + notes, "file://localhost" + notes, "file://" + encoded, "file://" + notes + "#top" })
        EXPECT_TRUE(terminal::is_safe_file_url(url)) << url;
    // In order: another host, a program, an encoded NUL, an escape cut short, a missing file, and
    // a scheme other than file.
    for (std::string const& url : { "file://elsewhere.example" + notes, std::string("file:///bin/sh"), "file://" + notes + "%00.txt", "file://" + notes + "%2",
             std::string("file:///no/such/file"), "https://example.org" + notes })
        EXPECT_FALSE(terminal::is_safe_file_url(url)) << url;
    fs::remove_all(dir);
    // The explicit length keeps the NUL inside the view; from a plain literal the path would end
    // at `a`. The next two cases lack the directory they need: a relative path the working one,
    // `~` the home.
    EXPECT_FALSE(terminal::resolve_link_path(std::string_view("a\0b", 3), std::nullopt, fs::path("/tmp")));
    EXPECT_FALSE(terminal::resolve_link_path("x.txt", std::nullopt, std::nullopt));
    EXPECT_FALSE(terminal::resolve_link_path("~/x", std::nullopt, fs::path("/tmp")));
}

TEST(TerminalFind, QueriesMatchLiterally)
{
    EXPECT_EQ(terminal::escape_query("a.b"), "a\\.b");
    term::FairLocked<term::Term> shared(10, 40);
    shared.lock()->advance("axb a.b (x) [y]\r\n");
    // Unescaped, the dot would also match `axb` at column 0. The brackets below would not even
    // form a valid pattern without escaping.
    auto dots = terminal::search_terminal(shared, terminal::escape_query("a.b"));
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].start, (term::Point { 0, 4 }));
    EXPECT_EQ(terminal::search_terminal(shared, terminal::escape_query("(")).size(), 1u);
    EXPECT_EQ(terminal::search_terminal(shared, terminal::escape_query("[")).size(), 1u);
}

TEST(TerminalFind, SlicedWalkFindsEveryMatchOnce)
{
    term::Config config;
    config.max_scroll_history_lines = 100000;
    term::FairLocked<term::Term> shared(24, 40, config);
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += (i % 7 == 0 ? "needle " : "hay ") + std::to_string(i) + "\r\n";
    shared.lock()->advance(text);
    // A slice larger than the whole buffer walks it in one go and serves as the reference for
    // slices of 37 lines. Multiples of 7 from 0 to 4998 make 715 matches.
    auto whole = terminal::search_terminal(shared, "needle", 1'000'000);
    auto sliced = terminal::search_terminal(shared, "needle", 37);
    EXPECT_EQ(whole.size(), 715u);
    EXPECT_EQ(sliced, whole);
    EXPECT_TRUE(std::is_sorted(sliced.begin(), sliced.end(), [](auto& a, auto& b) { return a.start < b.start; }));
}

// Output keeps scrolling a full scrollback (its oldest lines dropping) between
// the walk's slices: every match found still points at its needle, none is
// missed or found twice.
TEST(TerminalFind, FullScrollbackStaysExactWhileOutputFlows)
{
    term::Config config;
    config.max_scroll_history_lines = 3000;
    term::FairLocked<term::Term> shared(24, 40, config);
    int next_line = 0;
    // Numbering continues across calls, so the needles stay five lines apart however the output is
    // cut up. After the first call only the writer thread uses it, so `next_line` needs no lock.
    auto lines = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i, ++next_line)
            text += (next_line % 5 == 0 ? "needle " : "hay ") + std::to_string(next_line) + "\r\n";
        return text;
    };
    shared.lock()->advance(lines(4000));
    ASSERT_EQ(shared.lock()->history_size(), 3000);
    // Writes only while the walk is queued behind it, so every write falls between
    // two of the walk's slices and none after its last: the screen the walk ends
    // on is the one checked below.
    std::atomic<bool> started { false }, done { false };
    std::thread writer([&] {
        for (int written = 0; !done && written < 300;) {
            auto t = shared.lock();
            started = true;
            if (t.has_waiters()) {
                t->advance(lines(3));
                ++written;
            }
        }
    });
    // Starts the walk only once the writer has held the lock, so the two really compete for it.
    while (!started)
        std::this_thread::yield();
    auto found = terminal::search_terminal(shared, "needle \\d+", 7);
    done = true;
    // The join comes before the lock below: held during the join, that lock could leave the writer
    // waiting for it and this thread waiting for the writer.
    writer.join();

    auto t = shared.lock();
    std::vector<term::Point> expected;
    // Reads the answer straight from the grid: needle lines begin with `n`, the others with `h`.
    // About 3024 lines, every fifth a needle, give just over 600.
    for (int line = t->topmost_line(); line <= t->bottommost_line(); ++line)
        if (t->grid()[line][0].c == U'n')
            expected.push_back({ line, 0 });
    ASSERT_GT(expected.size(), 600u);
    std::vector<term::Point> starts;
    for (auto const& m : found)
        starts.push_back(m.start);
    EXPECT_EQ(starts, expected);
}

TEST(TerminalFind, CapsMatchesAndStepsAndCentres)
{
    term::FairLocked<term::Term> shared(24, 40);
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "x x x x\r\n";
    shared.lock()->advance(text);
    EXPECT_EQ(terminal::search_terminal(shared, "x").size(), terminal::MAX_MATCHES);

    // With no current match both directions start at the last one, index 4 of 5. With one,
    // stepping wraps at either end: back from 0 to 4, on from 4 to 0.
    EXPECT_EQ(terminal::step_index(false, 0, 5, true), 4u);
    EXPECT_EQ(terminal::step_index(false, 0, 5, false), 4u);
    EXPECT_EQ(terminal::step_index(true, 0, 5, true), 4u);
    EXPECT_EQ(terminal::step_index(true, 4, 5, false), 0u);
    EXPECT_EQ(terminal::step_index(true, 2, 5, true), 1u);

    EXPECT_EQ(terminal::centre_scroll(5, 24, 0, 1000), std::nullopt);
    // 100 lines up in the history: the match lands in row 12.
    auto d = terminal::centre_scroll(-100, 24, 0, 1000);
    ASSERT_TRUE(d);
    EXPECT_EQ(-100 + *d, 12);
    // Centring the oldest line would take 1012 lines, but only 1000 exist, so the scroll stops
    // there and the match lands in row 0.
    EXPECT_EQ(terminal::centre_scroll(-1000, 24, 0, 1000), 1000);
}

}
