/*
 * Checks the file reader against real files in a temporary directory, first as a model and then
 * drawn in a headless window. A test writes a file, opens it through the reader entity, lets the
 * background work land and then looks at the content, the selection or the events collected on the
 * way. Reading, colouring and Markdown parsing finish later than the call that starts them, so the
 * order open, settle, draw matters wherever a result depends on them. Special files, oversized
 * input and stalled downloads are included to show that the reader neither blocks nor keeps work
 * it no longer needs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/shell/actions.h"
#include "app/files/reader.h"
#include "gui/image.h"
#include "gui/platform.h"
#include "gui/test_app.h"

namespace {

namespace fs = std::filesystem;
using reader::FileReader;

// Owns a directory for the length of a test and removes it with everything inside. The process id
// keeps parallel runs apart, and the counter keeps apart several directories within one run, as
// when a test needs a file outside the reader's root.
struct TempDir {
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() / ("reader-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    // The static sits inside a function, so it is shared by every TempDir of the process and
    // starts at 0 on first use.
    static int& counter()
    {
        static int n = 0;
        return n;
    }
    // Creates missing parents, so a name like "docs/other.md" works, and replaces an existing
    // file. The bytes go out by length in binary mode, so NULs and "\r\n" survive.
    fs::path write(std::string const& name, std::string_view bytes) const
    {
        auto p = path / name;
        fs::create_directories(p.parent_path());
        // The stream is a temporary: it is closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
};

// Holds a reader rooted in its own directory and records the events it emits. The order of the
// members counts: the reader is built from app and dir, and the subscription, declared last, is
// dropped first, before the vector its callback writes to.
struct Fixture {
    TempDir dir;
    gui::TestApp app;
    gui::Entity<FileReader> reader;
    std::vector<reader::Event> events;
    gui::Subscription sub;
    Fixture()
        : reader(app.new_entity<FileReader>([&] { return FileReader(dir.path); }))
    {
        // The callback keeps this, so a Fixture must stay where it was built.
        sub = app.app().subscribe<reader::Event>(reader, [this](gui::Entity<FileReader> const&, reader::Event const& e, gui::App&) { events.push_back(e); });
    }
    // Runs fn inside an update and then lets the app come to rest, so tests can look at the result
    // right after it. Use reader.update directly to see the state in between.
    template<typename F>
    void with(F&& fn)
    {
        reader.update(app.app(), [&](FileReader& r, gui::Context<FileReader>& cx) { fn(r, cx); });
        app.run_until_idle();
    }
    void open(fs::path const& p)
    {
        with([&](FileReader& r, auto& cx) { r.open(p, cx); });
    }
    // Background work lands once the pool finishes it.
    void settle()
    {
        // Up to 200 rounds with pauses of 5 ms, about a second. Running out is not reported here;
        // the checks that follow in the test would then fail.
        for (int i = 0; i < 200; ++i) {
            app.run_until_idle();
            auto const& r = reader.read(app.app());
            // Three separate jobs: a file can be read already while its colours or its Markdown
            // are still being worked out.
            if (!r.reading() && !r.highlighting() && !r.parsing_markdown())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    FileReader const& r() { return reader.read(app.app()); }
    // Throws when the content is of another kind, so a test that opens something unusual checks
    // the kind first.
    reader::Loaded const& loaded() { return std::get<reader::Loaded>(r().content()); }
    // Copies the lines as shown, with tabs already expanded, not as they are in the file.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (auto const& l : loaded().lines)
            out.push_back(*l.text);
        return out;
    }
};

TEST(ReaderLines, ExpandTabsAndMap)
{
    // Tab stops are 4 columns apart: "a" is filled up to column 4 with three spaces, "bc" ends at
    // 6 and two spaces lead to 8.
    auto e = reader::expand_tabs("a\tbc\td");
    EXPECT_EQ(e.text, "a   bc  d");
    ASSERT_TRUE(e.map);
    // The map goes from a byte in the file to a byte in the shown text: "b" is byte 2 and shown at
    // 4, the second tab is byte 4 and begins at 6.
    EXPECT_EQ((*e.map)[2], 4u);
    EXPECT_EQ((*e.map)[4], 6u);
    // A colour span over file bytes 2 to 4, the "bc", has to move to 4 to 6 to cover the same
    // letters on screen.
    auto spans = reader::line_source({ { 2, 4, syntax::TokenClass::String } }, e.map);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].start, 4u);
    EXPECT_EQ(spans[0].end, 6u);

    // With no tabs and a short line both texts agree, so no map is kept.
    EXPECT_FALSE(reader::expand_tabs("plain").map);
    // 1500 tabs would need 6000 columns. The text is cut at 2000 and gets an ellipsis; tabs beyond
    // the cut map to 2000, and the map's last entry is the end of the text, 2003 bytes, because
    // the ellipsis takes three.
    auto tabs = reader::expand_tabs(std::string(1500, '\t'));
    EXPECT_EQ(tabs.text, std::string(2000, ' ') + "…");
    EXPECT_EQ(tabs.map->at(1499), 2000u);
    EXPECT_EQ(tabs.map->back(), tabs.text.size());
    std::string wide;
    // 1001 two-byte letters are 2002 bytes but 1001 characters. Nothing is cut, so the limit
    // counts characters, yet a map is made although the text is unchanged.
    for (int i = 0; i < 1001; ++i)
        wide += "é";
    auto mapped = reader::expand_tabs(wide);
    EXPECT_EQ(mapped.text, wide);
    EXPECT_TRUE(mapped.map);
}

TEST(ReaderLines, MarkdownPaths)
{
    for (char const* yes : { "README.MD", "notes.Markdown", "a.mkd", "x/y.mdown" })
        EXPECT_TRUE(reader::is_markdown_path(yes)) << yes;
    // Only the last extension counts. ".md" is a hidden file's name without an extension, and "md"
    // has no dot.
    for (char const* no : { ".md", "a.md.txt", "md", "a.rs" })
        EXPECT_FALSE(reader::is_markdown_path(no)) << no;
}

TEST(ReaderLoad, SplitsLinesAndCountsIndent)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A final newline ends the last line and starts no further one, so "\n" is one empty line and
    // an empty file has none. "\r" is dropped only in front of "\n"; alone at the end it stays in
    // the text.
    std::vector<Case> cases {
        { "", {} },
        { "\n", { "" } },
        { "a\r\nb", { "a", "b" } },
        { "a\r", { "a\r" } },
        { "x\n\ty\n", { "x", "    y" } },
    };
    Fixture f;
    for (size_t i = 0; i < cases.size(); ++i) {
        f.open(f.dir.write("c" + std::to_string(i) + ".txt", cases[i].text));
        EXPECT_EQ(f.lines(), cases[i].lines) << i;
    }

    struct Indent {
        std::string text;
        unsigned unit;
    };
    // The unit is kept between 2 and 8: twelve spaces give 8, a single one gives 2. A file with no
    // indent at all gets 4.
    for (auto const& c : std::vector<Indent> { { "a\n  b\n      c\n", 2 }, { "            a\n", 8 }, { " a\n", 2 }, { "a\nb\n", 4 } }) {
        f.open(f.dir.write("i.txt", c.text));
        EXPECT_EQ(f.loaded().indent_unit, c.unit) << c.text;
    }
    // With a unit of 4 the eight spaces are level 2. The blank line has no indent of its own and
    // takes level 1, that of the line below it. The widest line is an index: "longer line", at 4,
    // has 11 columns against 9 for the indented "a".
    f.open(f.dir.write("blank.txt", "x\n        a\n\n    b\nlonger line\n"));
    EXPECT_EQ(f.loaded().indent_unit, 4);
    EXPECT_EQ(f.loaded().lines[1].indent_level, 2);
    EXPECT_EQ(f.loaded().lines[2].indent_level, 1);
    EXPECT_EQ(f.loaded().widest_line, 4u);
}

TEST(ReaderLoad, BinaryGoneAndTheCap)
{
    Fixture f;
    std::string bin = "abc";
    // Added on its own because a string built from a literal would stop at the NUL.
    bin.push_back('\0');
    bin += std::string(20000, 'x');
    f.open(f.dir.write("data.md", bin));
    ASSERT_TRUE(std::holds_alternative<reader::Binary>(f.r().content()));
    // The size is that of the whole file, 20004 bytes, not of the part looked at to find the NUL.
    EXPECT_EQ(std::get<reader::Binary>(f.r().content()).size, bin.size());

    // A NUL past the first 8192 bytes stays in the text.
    std::string late(9000, 'a');
    late[8500] = '\0';
    f.open(f.dir.write("late.txt", late));
    ASSERT_TRUE(std::holds_alternative<reader::Loaded>(f.r().content()));

    f.open(f.dir.path / "missing.txt");
    EXPECT_TRUE(std::holds_alternative<reader::Gone>(f.r().content()));
    // A directory counts as Gone, not as NotRegular, which is for pipes, sockets and devices.
    f.open(f.dir.path);
    EXPECT_TRUE(std::holds_alternative<reader::Gone>(f.r().content()));

    // Exactly at the limit nothing is lost, so the file must not be marked as truncated.
    std::string exact(reader::MAX_READ, 'a');
    f.open(f.dir.write("exact.txt", exact));
    EXPECT_FALSE(f.r().truncated());
    // One byte more is cut, and a character split at the cut becomes one U+FFFD.
    std::string over;
    // With an even MAX_READ the loop stops at MAX_READ - 2 bytes. The "a" then fills the last but
    // one place and the first byte of "é" the last, so the cut falls inside the letter.
    while (over.size() + 2 <= reader::MAX_READ - 1)
        over += "a\n";
    over += "aé";
    f.open(f.dir.write("over.txt", over));
    EXPECT_TRUE(f.r().truncated());
    EXPECT_EQ(*f.loaded().lines.back().text, "a\xEF\xBF\xBD");
}

// A FIFO would block an open for good; sockets and devices are no text either.
TEST(ReaderLoad, OnlyRegularFilesAreOpenedAndNeverOnTheUiThread)
{
    Fixture f;
    auto fifo = f.dir.path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    auto sock_path = (f.dir.path / "sock").string();
    // The address has a fixed-size path field; the bounded copy cannot write past it and ends it
    // with a NUL. Binding is what creates the socket file.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The two links show that the kind is taken from the target: a link itself must not make a
    // device or a pipe look like a plain file.
    fs::create_symlink("/dev/zero", f.dir.path / "device");
    fs::create_symlink(fifo, f.dir.path / "to-pipe");
    for (auto const* name : { "pipe", "sock", "device", "to-pipe" }) {
        f.open(f.dir.path / name);
        EXPECT_TRUE(std::holds_alternative<reader::NotRegular>(f.r().content())) << name;
        EXPECT_FALSE(f.r().reading()) << name;
    }
    ::close(sock);

    // A regular file is read in the background: the open itself returns with nothing read.
    auto text = f.dir.write("a.txt", "one\ntwo\n");
    // Calls update directly, since with() would let the app run and the read would have landed
    // before the state could be seen.
    f.reader.update(f.app.app(), [&](FileReader& r, gui::Context<FileReader>& cx) {
        r.open(text, cx);
        EXPECT_TRUE(std::holds_alternative<reader::Empty>(r.content()));
        EXPECT_TRUE(r.reading());
    });
    f.settle();
    EXPECT_EQ(f.lines(), (std::vector<std::string> { "one", "two" }));
    // A read that lands after another file was opened is dropped.
    auto other = f.dir.write("b.txt", "bee\n");
    // Both opens happen in one update, so the first read is still out when the second file takes
    // its place. Its late result must not replace "bee".
    f.reader.update(f.app.app(), [&](FileReader& r, gui::Context<FileReader>& cx) {
        r.open(text, cx);
        r.open(other, cx);
    });
    f.settle();
    EXPECT_EQ(f.lines(), (std::vector<std::string> { "bee" }));
}

TEST(ReaderLoad, GoneThenBackAndUnchangedReload)
{
    Fixture f;
    auto p = f.dir.write("a.txt", "one\n");
    f.open(p);
    fs::remove(p);
    // The path is remembered although the file is gone, and that is why the second reload below
    // can bring it back.
    f.with([](FileReader& r, auto& cx) { r.reload(cx); });
    EXPECT_TRUE(std::holds_alternative<reader::Gone>(f.r().content()));
    f.dir.write("a.txt", "two\nthree\n");
    f.with([](FileReader& r, auto& cx) { r.reload(cx); });
    EXPECT_EQ(f.lines(), (std::vector<std::string> { "two", "three" }));

    // An unchanged file is not read again (the selection and lines stay as they are).
    f.with([](FileReader& r, auto& cx) { r.select_all(cx); });
    // Copied before the reload. A fresh read that reset the selection would make the comparison
    // fail.
    auto before = f.r().selection().head;
    f.with([](FileReader& r, auto& cx) { r.reload(cx); });
    EXPECT_EQ(f.r().selection().head, before);
    // Opening the same path again keeps the selection but reads it fresh.
    f.open(f.dir.path / "a.txt");
    EXPECT_EQ(f.r().selection().head, before);
    // The count rises with a different path, not with each call: "a.txt" was opened twice and
    // still counts once.
    EXPECT_EQ(f.r().open_count(), 1u);
    f.open(f.dir.write("b.txt", "b"));
    EXPECT_TRUE(f.r().selection().empty());
    EXPECT_EQ(f.r().open_count(), 2u);
}

TEST(ReaderSelection, CopyMapsTabsBackAndClipsRows)
{
    Fixture f;
    f.open(f.dir.write("t.txt", "\tfoo\nab\ncdef\n"));
    // The pointer outlives the update, so the test can place the selection by hand without going
    // through the mouse.
    auto& sel = *f.reader.update(f.app.app(), [](FileReader& r, auto&) { return &r.selection_mut(); });
    // From the start of the tabbed line to past the end of the last line, made upwards.
    sel.anchor = { 2, 99 };
    sel.head = { 0, 0 };
    EXPECT_EQ(f.r().selected_text(), std::optional<std::string>("\tfoo\nab\ncdef"));
    // Columns are those of the shown text, where the tab takes four. Column 5 therefore comes
    // after the "f", and the copy starts with "oo".
    sel.anchor = { 0, 5 };
    sel.head = { 1, 1 };
    EXPECT_EQ(f.r().selected_text(), std::optional<std::string>("oo\na"));
    f.with([](FileReader& r, auto& cx) { r.copy(cx); });
    EXPECT_EQ(f.app.app().read_clipboard(), std::optional<std::string>("oo\na"));
    // An empty selection leaves the clipboard as it was.
    sel.head = sel.anchor;
    f.with([](FileReader& r, auto& cx) { r.copy(cx); });
    EXPECT_EQ(f.app.app().read_clipboard(), std::optional<std::string>("oo\na"));

    // A range that splits a character copies nothing of that line.
    f.open(f.dir.write("u.txt", "héllo\n"));
    auto& s2 = *f.reader.update(f.app.app(), [](FileReader& r, auto&) { return &r.selection_mut(); });
    // "é" takes bytes 1 and 2, so column 2 lies in its middle. The line contributes nothing, but
    // the selection itself is there: the result is an empty string, not nullopt.
    s2.anchor = { 0, 2 };
    s2.head = { 0, 4 };
    EXPECT_EQ(f.r().selected_text(), std::optional<std::string>(""));
}

TEST(ReaderSelection, SelectAllEmptyFileAndModeSwitch)
{
    Fixture f;
    f.open(f.dir.write("empty.txt", ""));
    f.with([](FileReader& r, auto& cx) { r.select_all(cx); });
    EXPECT_TRUE(f.r().selection().empty());

    f.open(f.dir.write("doc.md", "# Head\n\nBody text\n"));
    // The preview exists only after the Markdown has been parsed in the background.
    f.settle();
    ASSERT_TRUE(f.r().markdown());
    EXPECT_TRUE(f.r().in_preview());
    f.with([](FileReader& r, auto& cx) { r.select_all(cx); });
    // Positions count the preview's texts, not the file's lines: the heading is 0, the paragraph
    // 1, and "Body text" is 9 long.
    EXPECT_EQ(f.r().selection().head, (selection::Position { 1, 9 }));
    EXPECT_EQ(f.r().selected_text(), std::optional<std::string>("Head\nBody text"));
    // The same mode keeps the selection; another clears it.
    f.with([](FileReader& r, auto& cx) { r.set_show_source(false, cx); });
    EXPECT_FALSE(f.r().selection().empty());
    f.with([](FileReader& r, auto& cx) { r.set_show_source(true, cx); });
    EXPECT_TRUE(f.r().selection().empty());
    f.with([](FileReader& r, auto& cx) { r.select_all(cx); });
    EXPECT_EQ(f.r().selection().head, (selection::Position { 2, 9 }));
}

TEST(ReaderEvents, MentionAndLinks)
{
    Fixture f;
    f.dir.write("docs/other.md", "x");
    // The text shown is "o m a w x j", so the links start at the even offsets 0 to 10 and the odd
    // ones are the spaces in between. The calls below use these offsets.
    auto doc = f.dir.write("docs/readme.md", "[o](./other.md) [m](missing.md) [a](#top) [w](https://example.org) [x](vscode://run) [j](ssh://h)\n");
    f.open(doc);
    f.settle();
    EXPECT_EQ(f.r().relative_title(), "docs/readme.md");
    f.with([](FileReader& r, auto& cx) { r.mention(r.relative_title(), cx); });
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].kind, reader::Event::Kind::Mention);
    EXPECT_EQ(f.events[0].text, "docs/readme.md");

    f.with([](FileReader& r, auto& cx) { r.follow_link(0, 0, cx); });
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[1].kind, reader::Event::Kind::Open);
    // The link is resolved against the document's own directory, not the root, and the "./" is
    // gone from the path.
    EXPECT_EQ(f.events[1].path, f.dir.path / "docs" / "other.md");
    // None of these may raise an event: the target does not exist, is a place in the same
    // document, or there is no link at that position.
    f.with([](FileReader& r, auto& cx) {
        r.follow_link(0, 2, cx); // missing.md
        r.follow_link(0, 4, cx); // #top
        r.follow_link(0, 1, cx); // the space between links
        r.follow_link(9, 0, cx); // no such text
    });
    EXPECT_EQ(f.events.size(), 2u);
    // Web links open; other schemes never reach the desktop's opener.
    f.with([](FileReader& r, auto& cx) {
        // Offset 6 is the web link; 8 and 10 have other schemes, so one address is expected below.
        r.follow_link(0, 6, cx);
        r.follow_link(0, 8, cx);
        r.follow_link(0, 10, cx);
    });
    EXPECT_EQ(f.app.platform().opened_urls(), (std::vector<std::string> { "https://example.org" }));
    // In source mode links are not followed.
    f.with([](FileReader& r, auto& cx) {
        r.set_show_source(true, cx);
        r.follow_link(0, 0, cx);
    });
    EXPECT_EQ(f.events.size(), 2u);

    // A file outside the root shows its full path.
    TempDir other;
    auto outside = other.write("x.txt", "x");
    f.open(outside);
    EXPECT_EQ(f.r().relative_title(), outside.string());
}

TEST(ReaderLoad, LanguageAndColourLimit)
{
    Fixture f;
    f.open(f.dir.write("main.rs", "fn main() {}\n"));
    f.settle();
    EXPECT_EQ(f.loaded().language, std::optional<syntax::Language>(syntax::Language::Rust));
    // One byte over the limit: the language is still recognised from the name, but no colouring is
    // started, then or later.
    std::string big(reader::MAX_COLOURED + 1, 'a');
    f.open(f.dir.write("big.rs", big));
    EXPECT_EQ(f.loaded().language, std::optional<syntax::Language>(syntax::Language::Rust));
    EXPECT_FALSE(f.r().highlighting());
    f.settle();
    EXPECT_FALSE(f.loaded().highlights);
}

}

namespace {

struct ReaderHost {
    gui::Entity<FileReader> reader;
    gui::AnyElement render(gui::Window&, gui::Context<ReaderHost>&) { return gui::div().size_full().flex().flex_col().child(reader); }
};

// Adds a window that draws the reader. The base is built first, so the reader exists when the
// window opens, and the window is closed before the base is taken down.
struct ViewFixture : Fixture {
    std::optional<gui::TestWindow> window;
    ViewFixture()
    {
        window.emplace(app.open_window<ReaderHost>({ 900, 600 }, [&](gui::Context<ReaderHost>&) { return ReaderHost { reader }; }));
    }
    // A missing element is reported as a failure and gives empty bounds, so the test goes on
    // instead of reading an empty optional.
    gui::Bounds bounds(gui::ElementId const& id)
    {
        auto b = window->layout_snapshot().bounds_of(id);
        EXPECT_TRUE(b) << id.to_string();
        return b.value_or(gui::Bounds {});
    }
    // Refreshes everything, so that bounds read afterwards belong to the current content and not
    // to an earlier frame.
    void draw()
    {
        window->window().refresh_all();
        app.run_until_idle();
    }
};

TEST(ReaderView, DragSelectsAcrossRowsAndTheKeysCopy)
{
    ViewFixture f;
    f.open(f.dir.write("a.txt", "first line\nsecond line\nthird\n"));
    f.draw();
    auto row0 = f.bounds({ "reader-row", 0 });
    auto row1 = f.bounds({ "reader-row", 1 });
    // From inside the first row's text to the middle of the second row, through window-wide moves.
    f.window->simulate_mouse_down({ row0.origin.x + 200, row0.center().y });
    // 400 px below the second row is past the last line, so the selection's end is held at the end
    // of "third", row 2 and column 5.
    f.window->simulate_mouse_move({ row0.origin.x + 200, row1.center().y + 400 }, gui::MouseButton::Left);
    f.window->simulate_mouse_up({ row0.origin.x + 200, row1.center().y + 400 });
    f.app.run_until_idle();
    auto const& s = f.r().selection();
    EXPECT_FALSE(s.empty());
    EXPECT_EQ(s.ordered().second, (selection::Position { 2, 5 }));
    // Sent as an action through the window, so the view's own handling is tested and not just the
    // model's copy.
    f.window->dispatch(reader::Copy {});
    f.app.run_until_idle();
    auto copied = f.app.app().read_clipboard();
    ASSERT_TRUE(copied);
    EXPECT_NE(copied->find("second line\nthird"), std::string::npos);

    f.window->dispatch(reader::SelectAll {});
    f.app.run_until_idle();
    EXPECT_EQ(f.r().selection().head, (selection::Position { 2, 5 }));
    EXPECT_EQ(f.r().selection().anchor, (selection::Position { 0, 0 }));

    // A click on a line marks it; the mention control carries the relative path.
    EXPECT_TRUE(f.window->simulate_click(gui::ElementId("reader-row", 1)));
    f.app.run_until_idle();
    // Counted from 0: the click was on the second row.
    EXPECT_EQ(f.r().current_line(), std::optional<size_t>(1));
    EXPECT_TRUE(f.window->simulate_click(gui::ElementId("mention")));
    f.app.run_until_idle();
    ASSERT_FALSE(f.events.empty());
    EXPECT_EQ(f.events.back().text, "a.txt");
}

TEST(ReaderView, PreviewImagesKeepTheirShapeWithinTheColumn)
{
    ViewFixture f;
    // Writes a plain picture with four bytes per pixel. The check inside leaves just this lambda
    // on failure, not the whole test.
    auto png = [&](char const* name, int w, int h) {
        gui::CapturedImage image { w, h, std::vector<std::uint8_t>(size_t(w) * size_t(h) * 4, 200) };
        ASSERT_TRUE(gui::write_png(image, f.dir.path / name).is_ok());
    };
    png("small.png", 120, 60);
    png("wide.png", 4000, 1000);
    f.open(f.dir.write("doc.md", "![small](small.png)\n\n![wide](wide.png)\n"));
    f.settle();
    // Pictures are read in the background once first drawn.
    f.draw();
    // Three steps are needed: the first draw asks for the pictures, settling lets them arrive, and
    // the next draw lays them out at their real size.
    f.settle();
    f.draw();
    std::vector<gui::Bounds> boxes;
    for (auto const& node : f.window->layout_snapshot().nodes())
        if (node.id.to_string().starts_with("md-image"))
            boxes.push_back(node.bounds);
    ASSERT_EQ(boxes.size(), 2u);
    // Smaller than the column, so it keeps its own size and is not stretched.
    EXPECT_FLOAT_EQ(boxes[0].size.width, 120);
    EXPECT_FLOAT_EQ(boxes[0].size.height, 60);
    // Capped at the column, still four times as wide as high.
    EXPECT_LE(boxes[1].size.width, 720);
    EXPECT_GT(boxes[1].size.width, 300);
    // 4000 by 1000 is four to one, and capping the width must bring the height down with it.
    EXPECT_NEAR(boxes[1].size.height, boxes[1].size.width / 4, 0.5f);
}

TEST(ReaderView, ClickOnPreviewLinkFollowsItAndADragDoesNot)
{
    ViewFixture f;
    f.dir.write("other.md", "x");
    f.open(f.dir.write("doc.md", "[other](other.md) and more text here\n"));
    f.settle();
    f.draw();
    EXPECT_TRUE(f.window->layout_snapshot().contains("reader-preview"));
    // The drawn texts register themselves with the selection, which tells the test where they are
    // on screen. The list is filled by drawing, hence the draw above.
    auto const& reg = *f.r().selection().registry;
    ASSERT_FALSE(reg.rows.empty());
    auto text = reg.rows.front().second->bounds;
    // Three pixels into the text lies on the first letter of the link.
    gui::Point on_link { text.origin.x + 3, text.center().y };
    f.window->simulate_mouse_down(on_link);
    // The press began on the link, but moving 150 px makes it a selection, so the release must not
    // follow the link.
    f.window->simulate_mouse_move({ on_link.x + 150, on_link.y }, gui::MouseButton::Left);
    f.window->simulate_mouse_up({ on_link.x + 150, on_link.y });
    f.app.run_until_idle();
    EXPECT_TRUE(f.events.empty());
    EXPECT_FALSE(f.r().selection().empty());

    f.draw();
    f.window->simulate_click(on_link);
    f.app.run_until_idle();
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].kind, reader::Event::Kind::Open);
    EXPECT_EQ(f.events[0].path, f.dir.path / "other.md");
    // Switching to the source clears the selection.
    EXPECT_TRUE(f.window->simulate_click(gui::ElementId("reader-source")));
    f.app.run_until_idle();
    EXPECT_TRUE(f.r().show_source());
    EXPECT_TRUE(f.r().selection().empty());
}

}

TEST(ReaderLoad, OpenAtALineMarksItAndShowsTheSource)
{
    Fixture f;
    std::string text;
    for (int i = 1; i <= 50; ++i)
        text += "row " + std::to_string(i) + "\n";
    auto source = f.dir.write("src/main.c", text);
    auto notes = f.dir.write("notes.md", "# Notes\n\nfirst\nsecond\n");
    struct Case {
        fs::path path;
        std::optional<std::uint32_t> line;
        std::optional<size_t> current;
        bool source_shown;
    };
    // Lines are asked for from 1 and kept from 0: 3 becomes 2. 999 is held at the last of the 50
    // rows and 0 at the first. Asking for a line in a Markdown file switches to the source, since
    // the preview has no file lines; without one it stays in the preview.
    for (auto const& c : { Case { source, 3, 2, true }, Case { source, 999, 49, true }, Case { source, 0, 0, true }, Case { notes, std::nullopt, std::nullopt, false },
             Case { notes, 4, 3, true } }) {
        // Another file first, so each case opens afresh.
        f.with([&](FileReader& r, auto& cx) { r.open(f.dir.path / "other", cx); });
        f.with([&](FileReader& r, auto& cx) { r.open(c.path, cx, c.line); });
        f.settle();
        auto const& r = f.r();
        ASSERT_TRUE(std::holds_alternative<reader::Loaded>(r.content())) << c.path;
        EXPECT_EQ(r.current_line(), c.current) << c.path << " " << c.line.value_or(0);
        EXPECT_EQ(r.show_source(), c.source_shown) << c.path;
    }
}

// What is not a picture file the preview can hold shows the alt text and why,
// and never blocks or fills the memory: the UI thread only asks.
TEST(ReaderView, PreviewImagesThatCannotBeShownSayWhy)
{
    ViewFixture f;
    auto const& dir = f.dir.path;
    // Opening a pipe for reading waits for a writer, and none ever comes here, so a preview that
    // opened it would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.png");
    {
        // Sparse: a file just over the size cap costs no disk.
        std::ofstream big(dir / "big.png");
        // Seeking to the cap and writing one byte makes the size exactly one more than allowed.
        big.seekp(std::streamoff(gui::MAX_IMAGE_BYTES));
        big.put('x');
    }
    f.dir.write("text.png", "not a picture");
    {
        // A real PNG whose header claims 30000 × 30000 pixels.
        gui::CapturedImage image { 1, 1, std::vector<std::uint8_t>(4, 200) };
        ASSERT_TRUE(gui::write_png(image, dir / "vast.png").is_ok());
        std::fstream png(dir / "vast.png", std::ios::in | std::ios::out | std::ios::binary);
        // 0x7530 is 30000, once for the width and once for the height, high byte first as PNG
        // stores them. They sit at byte 16, after the 8-byte signature and the length and type of
        // the first chunk.
        unsigned char dims[8] = { 0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30 };
        png.seekp(16);
        png.write(reinterpret_cast<char const*>(dims), 8);
    }
    struct Case {
        char const* target;
        gui::ImageFailure failure;
    };
    Case cases[] = {
        { "/dev/zero", gui::ImageFailure::NotAFile },
        { "pipe.png", gui::ImageFailure::NotAFile },
        { "folder.png", gui::ImageFailure::NotAFile },
        { "big.png", gui::ImageFailure::TooLarge },
        { "text.png", gui::ImageFailure::NotAPicture },
        { "vast.png", gui::ImageFailure::TooManyPixels },
        { "missing.png", gui::ImageFailure::Unreadable },
    };
    std::string doc;
    for (auto const& c : cases)
        doc += std::string("![alt of ") + c.target + "](" + c.target + ")\n\n";
    f.open(f.dir.write("doc.md", doc));
    f.settle();
    f.draw();
    // The first draw only asks for the pictures; their failures arrive here and are shown by the
    // draw that follows.
    f.settle();
    f.draw();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.target);
        // Failures are filed under the full path, so a relative target is first joined to the
        // document's directory, while "/dev/zero" is used as it is.
        std::string source = c.target[0] == '/' ? std::string(c.target) : (dir / c.target).string();
        EXPECT_EQ(gui::image_failure(source), std::optional(c.failure));
    }
    size_t failed = 0;
    for (auto const& node : f.window->layout_snapshot().nodes())
        failed += node.id.to_string().starts_with("md-image-failed");
    EXPECT_EQ(failed, std::size(cases));
}

namespace {

// Remote pictures that never arrive: each GET waits until it is given up.
struct StalledPictures : gui::HttpClient {
    // Guards the fields below: get runs on the pool's threads while the test reads the counts from
    // its own.
    std::mutex mutex;
    std::vector<std::string> asked;
    int waiting { 0 };
    int given_up { 0 };
    base::Result<Response> get(std::string const& url, std::atomic<bool> const* cancel) override
    {
        {
            // Held just for the bookkeeping. Keeping the lock during the wait would stop a second
            // request from being counted.
            std::lock_guard lock(mutex);
            asked.push_back(url);
            ++waiting;
        }
        // A request that is never cancelled still ends after 20 seconds, so a failing test does
        // not hang the run.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(cancel && cancel->load()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(mutex);
        --waiting;
        // Adds 1 only when cancelled; a request that ran into the deadline does not pass for one
        // given up.
        given_up += cancel && cancel->load();
        return base::err("given up");
    }
    template<typename F>
    auto read(F&& f)
    {
        std::lock_guard lock(mutex);
        return f(*this);
    }
};

}

// Closing the preview gives up its downloads, the running ones and those still
// waiting their turn, so stalled addresses never keep the pool's threads.
TEST(ReaderView, ClosingThePreviewGivesUpItsDownloads)
{
    ViewFixture f;
    auto client = std::make_shared<StalledPictures>();
    // Set before the document is opened, so that no picture is asked for through another client.
    f.app.app().set_http_client(client);
    std::string doc;
    for (char const* name : { "a", "b", "c", "d" })
        doc += std::string("![") + name + "](https://pictures.test/" + name + ".png)\n\n";
    // Frames and posted work only: waiting for the pool to be idle would wait for the downloads.
    auto pump_until = [&](auto&& done) {
        // At most 2000 rounds of 5 ms, about 10 seconds of pauses. That is well under the client's
        // own 20, so a wait that ends in time is due to the cancelling and not to the deadline.
        for (int i = 0; i < 2000 && !done(); ++i) {
            f.window->window().refresh_all();
            f.app.platform().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    // Replaces the fixture's open, which lets the app come to rest and would therefore wait for
    // the stalled downloads.
    auto open = [&](fs::path const& path) { f.reader.update(f.app.app(), [&](FileReader& r, gui::Context<FileReader>& cx) { r.open(path, cx); }); };
    open(f.dir.write("doc.md", doc));
    // Of the four pictures two are being fetched at once; the other two have to wait for a free
    // place.
    ASSERT_TRUE(pump_until([&] { return client->read([](auto& c) { return c.waiting; }) == 2; }));

    open(f.dir.write("other.txt", "plain\n"));
    EXPECT_TRUE(pump_until([&] { return client->read([](auto& c) { return c.waiting == 0; }); }));
    client->read([](auto& c) {
        EXPECT_EQ(c.given_up, 2);
        // The two still queued were never asked for.
        EXPECT_EQ(c.asked.size(), 2u);
        return 0;
    });
    // Giving up is not a failure of the picture: nothing is recorded against the address.
    EXPECT_FALSE(gui::image_failure("https://pictures.test/a.png"));
}
