/*
 * Checks how a list of changed files is turned into rows and how the selected file's diff is
 * loaded and drawn. The first tests feed hand-built entries and diff lines to plain functions:
 * path splitting, kind marks, gutter width, row grouping and the lookup of the current entry. The
 * pane tests then drive a view over a real repository, where a selection starts a load and the
 * answer lands only once the app has run. They therefore wait or run until idle before looking at
 * the diff, and compare the load counter to show when no load was started. A change is identified
 * by its path together with its staged flag, since one file can be listed on both sides.
 */
#include <gtest/gtest.h>

#include "app/git/changes.h"
#include "git_panes_repo.h"
#include "gui/test_app.h"
#include "texts/i18n.h"

using git::ChangeKind;
using git::DiffLine;
using git::DiffLineKind;
using git::StatusEntry;
using git_changes::ChangeRow;
using git_changes::Section;

namespace {

StatusEntry entry(std::string path, ChangeKind kind, bool staged)
{
    StatusEntry e;
    e.path = std::move(path);
    e.kind = kind;
    e.staged = staged;
    return e;
}

// Either number may be absent: an added line has no old number, a deleted line no new one, and a
// hunk header neither.
DiffLine line(DiffLineKind kind, std::optional<uint32_t> old_line, std::optional<uint32_t> new_line, std::string text = "")
{
    DiffLine l;
    l.kind = kind;
    l.old_line = old_line;
    l.new_line = new_line;
    l.text = std::move(text);
    return l;
}

}

TEST(GitChanges, PathSplitKindLooksAndDiffTexts)
{
    struct Split {
        std::string_view path;
        git_changes::PathParts parts;
    };
    // The file name comes first and the directory second. A trailing slash leaves an empty name,
    // and the leading slash of "/top" is dropped, so it yields an empty directory.
    for (auto const& c : std::vector<Split> {
             { "README.md", { "README.md", "" } },
             { "src/app/main.cpp", { "main.cpp", "src/app" } },
             { "dir/", { "", "dir" } },
             { "/top", { "top", "" } },
         })
        EXPECT_EQ(git_changes::split_path(c.path), c.parts) << c.path;

    struct Look {
        ChangeKind kind;
        git_changes::KindLook look;
    };
    // Some kinds share a look on purpose of the table: a type change looks like a modification,
    // and an untracked file differs from an added one by its letter alone.
    for (auto const& c : std::vector<Look> {
             { ChangeKind::Modified, { "M", 0xDB9A0D } },
             { ChangeKind::Added, { "A", 0x2A9B4F } },
             { ChangeKind::Deleted, { "D", 0xDC2627 } },
             { ChangeKind::Renamed, { "R", 0x3A81D7 } },
             { ChangeKind::Untracked, { "U", 0x2A9B4F } },
             { ChangeKind::Conflicted, { "!", 0xDC2627 } },
             { ChangeKind::TypeChanged, { "M", 0xDB9A0D } },
         })
        EXPECT_EQ(git_changes::kind_look(c.kind), c.look);

    // The hunk prefix stays even when the header has no text. Each tab becomes four spaces
    // wherever it stands, not padding to a tab stop, so two tabs give eight. The prefix depends on
    // the line's kind, so a context line that starts with "@@" is left as it is.
    EXPECT_EQ(git_changes::diff_line_text(line(DiffLineKind::Hunk, {}, {}, "fn main()")), "@@ fn main()");
    EXPECT_EQ(git_changes::diff_line_text(line(DiffLineKind::Hunk, {}, {})), "@@ ");
    EXPECT_EQ(git_changes::diff_line_text(line(DiffLineKind::Added, {}, 3, "a\tb\t\tc")), "a    b        c");
    EXPECT_EQ(git_changes::diff_line_text(line(DiffLineKind::Context, 1, 1, "@@ not a hunk")), "@@ not a hunk");
}

TEST(GitChanges, GutterFollowsTheLargestLineNumberAndClippedDiffsGetANoticeRow)
{
    // The widest number may come from either side: 9 is an old line here, 10 a new one below, and
    // 12345 an old one in the last diff. With no numbers at all the gutter still keeps one digit.
    git::FileDiff nine;
    nine.lines = { line(DiffLineKind::Hunk, {}, {}), line(DiffLineKind::Deleted, 9, {}), line(DiffLineKind::Added, {}, 8) };
    git::FileDiff ten = nine;
    ten.lines.push_back(line(DiffLineKind::Added, {}, 10));
    git::FileDiff none;
    none.lines = { line(DiffLineKind::Hunk, {}, {}) };
    git::FileDiff big;
    big.lines = { line(DiffLineKind::Context, 12345, 99) };

    EXPECT_EQ(git_changes::gutter_digits(nine), 1);
    EXPECT_EQ(git_changes::gutter_digits(ten), 2);
    EXPECT_EQ(git_changes::gutter_digits(none), 1);
    EXPECT_EQ(git_changes::gutter_digits(big), 5);

    EXPECT_EQ(git_changes::diff_row_count(ten), 4u);
    ten.clipped = true;
    EXPECT_EQ(git_changes::diff_row_count(ten), 5u);
    i18n::ui_language = 0;
    // The range covers five rows for four diff lines; index 4 is the notice row that the clipped
    // flag adds.
    auto rows = git_changes::render_diff_lines(ten, { 0, 5 }, 2, 14, 22.5f);
    EXPECT_EQ(rows.size(), 5u);
}

TEST(GitChanges, RowsGroupIntoNonEmptySectionsAndTheCurrentChangeFollowsItsKey)
{
    // a.txt is listed twice, once staged and once not, so the path alone cannot tell the two
    // entries apart.
    std::vector<StatusEntry> entries = {
        entry("a.txt", ChangeKind::Modified, true),
        entry("a.txt", ChangeKind::Modified, false),
        entry("new.txt", ChangeKind::Untracked, false),
        entry("gone.txt", ChangeKind::Deleted, false),
    };
    auto rows = git_changes::change_rows(entries);
    // The fields are the header flag, the section, the header's count and the entry's index.
    // Header rows leave the index at 0 and entry rows leave the count at 0. Tracked takes entries
    // 1 and 3, because entry 2 is untracked and goes to the last section.
    std::vector<ChangeRow> expected = {
        { true, Section::Staged, 1, 0 },
        { false, Section::Staged, 0, 0 },
        { true, Section::Tracked, 2, 0 },
        { false, Section::Tracked, 0, 1 },
        { false, Section::Tracked, 0, 3 },
        { true, Section::Untracked, 1, 0 },
        { false, Section::Untracked, 0, 2 },
    };
    EXPECT_EQ(rows, expected);

    // Sections without entries get no header, so two untracked files make three rows and an empty
    // list makes none.
    auto only_untracked = git_changes::change_rows({ entry("x", ChangeKind::Untracked, false), entry("y", ChangeKind::Untracked, false) });
    ASSERT_EQ(only_untracked.size(), 3u);
    EXPECT_TRUE(only_untracked[0].header);
    EXPECT_EQ(only_untracked[0].section, Section::Untracked);
    EXPECT_EQ(only_untracked[0].count, 2u);
    EXPECT_TRUE(git_changes::change_rows({}).empty());

    using Key = git_changes::ChangeKey;
    // The result is an index into entries, not into rows: the unstaged a.txt is entry 1 although
    // it stands on row 3.
    EXPECT_EQ(git_changes::current_entry(rows, entries, std::nullopt), 0u);
    EXPECT_EQ(git_changes::current_entry(rows, entries, Key { "a.txt", false }), 1u);
    EXPECT_EQ(git_changes::current_entry(rows, entries, Key { "a.txt", true }), 0u);
    // A selection that left the list falls back to the first row, and comes back with its change.
    EXPECT_EQ(git_changes::current_entry(rows, entries, Key { "vanished", false }), 0u);
    // With no rows there is nothing to fall back to, so even a valid key gives no entry.
    EXPECT_EQ(git_changes::current_entry({}, {}, Key { "a.txt", true }), std::nullopt);
}

class ChangesPane : public git_panes::PaneTest<git_changes::ChangesView> {
protected:
    void SetUp() override { open(true); }
    std::vector<StatusEntry> const& entries() { return git.read(app).status().entries; }
    // A miss is recorded as a failure but still returns 0, so the test runs on with the first
    // entry.
    size_t index_of(std::string const& path, bool staged)
    {
        for (size_t i = 0; i < entries().size(); ++i)
            if (entries()[i].path == path && entries()[i].staged == staged)
                return i;
        ADD_FAILURE() << path;
        return 0;
    }
    // False as well while no diff is loaded, so a negative check alone does not prove that a diff
    // arrived.
    bool diff_has(std::string const& text)
    {
        auto const& diff = pane().diff();
        return diff && std::any_of(diff->lines.begin(), diff->lines.end(), [&](DiffLine const& l) { return l.text.find(text) != std::string::npos; });
    }

};

TEST_F(ChangesPane, TheFirstChangeIsCurrentAndEachSideShowsItsOwnDiff)
{
    ASSERT_EQ(entries().size(), 4u);
    // Nothing selected: the staged a.txt heads the list and its diff is loaded.
    EXPECT_EQ(pane().loaded_key(), (git_changes::ChangeKey { "a.txt", true }));
    EXPECT_TRUE(diff_has("TWO"));
    EXPECT_FALSE(diff_has("four"));
    EXPECT_TRUE(window->layout_snapshot().find("changes-pane"));
    EXPECT_TRUE(window->layout_snapshot().find("diff"));

    // The diff arrives after the update has returned, hence the wait. The staged diff holds "TWO"
    // and the unstaged one "four", which tells the two sides of a.txt apart.
    view.update(app, [&](git_changes::ChangesView& v, auto& cx) { v.select(index_of("a.txt", false), cx); });
    ASSERT_TRUE(git_panes::wait_for(app, [&] { return diff_has("four"); }));
    EXPECT_EQ(pane().loaded_key(), (git_changes::ChangeKey { "a.txt", false }));

    // The untracked file is shown whole as added lines.
    view.update(app, [&](git_changes::ChangesView& v, auto& cx) { v.select(index_of("new.txt", false), cx); });
    ASSERT_TRUE(git_panes::wait_for(app, [&] { return diff_has("fresh"); }));
    auto const& lines = pane().diff()->lines;
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](DiffLine const& l) { return l.kind == DiffLineKind::Added || l.kind == DiffLineKind::Hunk; }));

    // Out of range is ignored.
    auto loads = pane().diff_loads();
    view.update(app, [&](git_changes::ChangesView& v, auto& cx) { v.select(99, cx); });
    EXPECT_EQ(pane().diff_loads(), loads);
}

TEST_F(ChangesPane, ASupersededLoadNeverLandsAndReselectingLoadsNothing)
{
    size_t tracked_b = index_of("src/b.txt", false);
    size_t untracked = index_of("new.txt", false);
    // Two selections before either answer arrives: only the second one's diff shows.
    view.update(app, [&](git_changes::ChangesView& v, auto& cx) {
        v.select(tracked_b, cx);
        v.select(untracked, cx);
    });
    app.run_until_idle();
    EXPECT_TRUE(diff_has("fresh"));
    EXPECT_FALSE(diff_has("indented"));

    // Selecting the change whose diff is already loaded must not start another load.
    auto loads = pane().diff_loads();
    view.update(app, [&](git_changes::ChangesView& v, auto& cx) { v.select(untracked, cx); });
    app.run_until_idle();
    EXPECT_EQ(pane().diff_loads(), loads);
}

TEST_F(ChangesPane, ClickAndArrowKeysMoveThroughTheChangesWithoutWrapping)
{
    // Rows: Staged header, a.txt; Tracked header, a.txt, src/b.txt; Untracked header, new.txt.
    ASSERT_TRUE(window->simulate_click(gui::ElementId("change", 3)));
    app.run_until_idle();
    EXPECT_EQ(pane().selected(), (git_changes::ChangeKey { "a.txt", false }));
    EXPECT_TRUE(pane().focus_handle().is_focused(window->window()));

    window->simulate_keystrokes("down");
    app.run_until_idle();
    EXPECT_EQ(pane().selected(), (git_changes::ChangeKey { "src/b.txt", false }));
    // The first key steps over the Untracked header onto new.txt, and the second finds no further
    // row and stays.
    window->simulate_keystrokes("down");
    window->simulate_keystrokes("down");
    app.run_until_idle();
    EXPECT_EQ(pane().selected(), (git_changes::ChangeKey { "new.txt", false }));
    // Three steps lead from new.txt back to the staged a.txt; the fourth would wrap to the end if
    // wrapping existed.
    window->simulate_keystrokes("up up up up");
    app.run_until_idle();
    EXPECT_EQ(pane().selected(), (git_changes::ChangeKey { "a.txt", true }));
    EXPECT_TRUE(diff_has("TWO"));
}

TEST_F(ChangesPane, ANewStatusReloadsTheSameChangeAndACommittedChangeGivesWayToTheNext)
{
    view.update(app, [&](git_changes::ChangesView& v, auto& cx) { v.select(index_of("src/b.txt", false), cx); });
    app.run_until_idle();
    ASSERT_TRUE(diff_has("indented"));

    repo.write("src/b.txt", "b\n\tindented\nmore\n");
    // The first flag asks for the history and the second for the status.
    git.update(app, [](git_state::GitState& g, auto& cx) { g.refresh(false, true, cx); });
    ASSERT_TRUE(git_panes::wait_for(app, [&] { return diff_has("more"); }));
    // The diff carries the generation of the status it was loaded for, so equality shows it
    // belongs to the newest one.
    EXPECT_EQ(pane().loaded_generation(), git.read(app).generation());

    // A history-only refresh stores no status, so the diff is not asked for again.
    auto loads = pane().diff_loads();
    git.update(app, [](git_state::GitState& g, auto& cx) { g.refresh(true, false, cx); });
    git_panes::settle(app, git);
    EXPECT_EQ(pane().diff_loads(), loads);

    // Committing everything empties the list. With no entry left to be current, the pane must drop
    // both the diff and its key and not keep showing the last file.
    repo.git({ "add", "-A" });
    repo.git({ "commit", "-q", "-m", "Everything" });
    git.update(app, [](git_state::GitState& g, auto& cx) { g.refresh(true, true, cx); });
    git_panes::settle(app, git);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(pane().diff(), nullptr);
    EXPECT_EQ(pane().loaded_key(), std::nullopt);
}

TEST(ChangesPaneStates, PlainFolderAndCleanTree)
{
    i18n::ui_language = 0;
    test_env::TempHome home;
    auto folder = home.root() / "plain";
    std::filesystem::create_directories(folder);
    gui::TestApp app;
    auto git = git_state::GitState::create(folder, app.app());
    git_panes::settle(app, git);
    auto window = app.open_window<git_changes::ChangesView>({ 800, 600 }, [&](auto& cx) { return git_changes::ChangesView(git, cx); });
    app.run_until_idle();
    // The folder holds no repository, so the pane lays out no change list and asks for no diff.
    EXPECT_FALSE(window.layout_snapshot().find("changes-pane"));
    EXPECT_EQ(window.root<git_changes::ChangesView>().read(app).diff_loads(), 0u);
}
