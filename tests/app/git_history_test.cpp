/*
 * Checks the commit history from its labels to the finished pane. Time labels, ref badges, message
 * splitting and the lane graph are tested as plain functions on hand-built commits. The rails
 * tests follow the drawing path: graph rows become segments, prepare() builds tables for a list
 * and graph, row_rails() picks what one row draws, and paint_rails() turns that into quads and
 * meshes. The pane tests run the view over a real repository, where a selection takes effect at
 * once but the detail arrives later, so they wait for the matching hash. Animation is checked
 * through spring positions, where 0 is a start and 1 is the finished state.
 */
#include <gtest/gtest.h>

#include "app/git/detail.h"
#include "app/git/history.h"
#include "app/git/rails.h"
#include "app/kit/theme.h"
#include "git_panes_repo.h"
#include "gui/canvas.h"
#include "gui/test_app.h"
#include "texts/i18n.h"

using git::GraphEdge;
using git::GraphRow;
using git_history::RefKind;
using git_rails::RailSegment;

namespace {

git::Commit commit(std::string hash, std::vector<std::string> parents, std::vector<std::string> refs = {})
{
    git::Commit c;
    c.hash = std::move(hash);
    // Cut from the stored hash, because the argument has already been moved from. A test hash
    // shorter than seven characters is kept whole.
    c.short_hash = c.hash.substr(0, 7);
    c.parents = std::move(parents);
    c.refs = std::move(refs);
    return c;
}

// The edges above and below are given separately, so an edge crossing a gap is written twice: in
// the down list of the upper row and the up list of the lower one.
GraphRow row(size_t column, size_t width, std::vector<GraphEdge> up, std::vector<GraphEdge> down)
{
    GraphRow r;
    r.column = column;
    r.width = width;
    r.edges_up = std::move(up);
    r.edges_down = std::move(down);
    return r;
}

// Each call makes a new handle, even for equal contents. Tests that want the same tables again
// must pass the same pointer again.
template<typename T>
std::shared_ptr<std::vector<T> const> shared(std::vector<T> v) { return std::make_shared<std::vector<T> const>(std::move(v)); }

// A linear history of n commits on lane 0, newest first.
std::pair<std::vector<git::Commit>, std::vector<GraphRow>> linear(size_t n, std::string const& prefix = "c")
{
    std::vector<git::Commit> commits;
    std::vector<GraphRow> graph;
    for (size_t i = 0; i < n; ++i) {
        // Commit i has commit i + 1 as its parent; the last one is the root and has none.
        std::vector<std::string> parents;
        if (i + 1 < n)
            parents.push_back(prefix + std::to_string(i + 1));
        commits.push_back(commit(prefix + std::to_string(i), parents));
        // The ends of the list lack an edge on their outer side: with three commits, row 0 has
        // only a lower edge, row 1 both, and row 2 only an upper one.
        graph.push_back(row(0, 1, i > 0 ? std::vector<GraphEdge> { { 0, 0, 0 } } : std::vector<GraphEdge> {},
            i + 1 < n ? std::vector<GraphEdge> { { 0, 0, 0 } } : std::vector<GraphEdge> {}));
    }
    return { commits, graph };
}

}

TEST(GitHistory, RelativeTimeLabelsInEveryLanguage)
{
    struct Case {
        std::int64_t d;
        std::string_view en;
    };
    i18n::ui_language = 0;
    // The case value is how many seconds now lies after the commit. Units are cut, not rounded:
    // 86399 seconds are still 23 hours. A month counts 30 days and a year 365, so one second short
    // of a year is 12 months. A commit from the future reads as "now".
    for (auto const& c : std::vector<Case> {
             { 59, "now" }, { -500, "now" }, { 60, "1 min ago" }, { 120, "2 min ago" }, { 3600, "1 hour ago" }, { 86399, "23 hours ago" },
             { 86400, "1 day ago" }, { 604800, "1 week ago" }, { 2591999, "4 weeks ago" }, { 2592000, "1 month ago" },
             { 31535999, "12 months ago" }, { 31536000, "1 year ago" }, { 3 * 31536000, "3 years ago" } })
        EXPECT_EQ(git_history::relative_time_label(1000000000, 1000000000 + c.d), c.en) << c.d;
    i18n::ui_language = 1;
    EXPECT_EQ(git_history::relative_time_label(0, 86400), "1 天前");
    EXPECT_EQ(git_history::relative_time_label(0, 10), "刚刚");
    i18n::ui_language = 2;
    EXPECT_EQ(git_history::relative_time_label(0, 7200), "2時間前");
    // The language is a global setting, so it is put back for the tests that run next.
    i18n::ui_language = 0;
}

TEST(GitHistory, RefDecorationsClassifyInOrder)
{
    git_history::RemoteNames remotes { "origin/main" };
    struct Case {
        std::string_view text;
        RefKind kind;
        std::string_view shown;
    };
    // A tag needs the space after its colon, so "tag:v1" is taken for a branch name. A name counts
    // as remote only if it is in the given set, which is why "origin/HEAD" is treated as local
    // here.
    for (auto const& c : std::vector<Case> {
             { "HEAD -> main", RefKind::CurrentBranch, "main" },
             { "tag: release-2", RefKind::Tag, "release-2" },
             { "tag:v1", RefKind::LocalBranch, "tag:v1" },
             { "HEAD", RefKind::DetachedHead, "HEAD" },
             { "origin/main", RefKind::RemoteBranch, "origin/main" },
             { "origin/HEAD", RefKind::LocalBranch, "origin/HEAD" },
             { "topic", RefKind::LocalBranch, "topic" },
             { "", RefKind::LocalBranch, "" },
         }) {
        auto look = git_history::classify_ref(c.text, remotes);
        EXPECT_EQ(look.kind, c.kind) << c.text;
        EXPECT_EQ(look.text, c.shown) << c.text;
    }
    // The same text without any known remotes: the slash alone does not make a branch remote.
    EXPECT_EQ(git_history::classify_ref("origin/main", {}).kind, RefKind::LocalBranch);
}

TEST(GitDetail, MessageSplitAndShortHashes)
{
    struct Case {
        std::string_view message;
        std::string_view subject;
        std::string_view body;
    };
    // The subject is the first line, even when that line is empty. The body loses the blank lines
    // and spaces around it, but keeps the empty line between its paragraphs.
    for (auto const& c : std::vector<Case> {
             { "One line", "One line", "" },
             { "One line\n", "One line", "" },
             { "\nBody only", "", "Body only" },
             { "Subject\n\n  Body\n\nMore\n\n", "Subject", "Body\n\nMore" },
         }) {
        auto m = git_detail::split_message(c.message);
        EXPECT_EQ(m.subject, c.subject);
        EXPECT_EQ(m.body, c.body);
    }
    // A carriage return is removed only where it ends a line before the newline; one in the middle
    // of the text stays. The final newline adds no empty line after it.
    EXPECT_EQ(git_detail::body_lines("a\r\n\r\nb\n"), (std::vector<std::string_view> { "a", "", "b" }));
    EXPECT_EQ(git_detail::body_lines("a\rb"), (std::vector<std::string_view> { "a\rb" }));
    EXPECT_EQ(git_detail::take_chars("0123456789abcdef", 8), "01234567");
    EXPECT_EQ(git_detail::take_chars("abc", 8), "abc");
    // Characters are counted, not bytes. é takes more than one byte in UTF-8, so a byte cut at 8
    // would keep fewer letters.
    EXPECT_EQ(git_detail::take_chars("ééééééééé", 8), "éééééééé");
}

TEST(GitRails, LaneCountSegmentsAndPaths)
{
    // The widest row decides, held between 1 and 10: a width of 0 still gives one lane, and 14
    // gives ten.
    EXPECT_EQ(git_rails::lane_count({}), 1u);
    EXPECT_EQ(git_rails::lane_count({ row(0, 0, {}, {}), row(0, 1, {}, {}) }), 1u);
    EXPECT_EQ(git_rails::lane_count({ row(0, 14, {}, {}) }), 10u);

    // A merge: row 0 on lane 0 with two parents; row 1 on lane 1, row 2 on lane 0; row 2's parent is not listed.
    std::vector<GraphRow> graph = {
        row(0, 2, {}, { { 0, 0, 0 }, { 0, 1, 1 } }),
        row(1, 2, { { 0, 0, 0 }, { 1, 1, 1 } }, { { 0, 0, 0 }, { 1, 0, 1 }, { 12, 12, 3 } }),
        row(0, 1, { { 0, 0, 0 } }, { { 0, 0, 0 } }),
    };
    auto s = git_rails::build_segments(graph);
    // Row 1's edge from lane 1 ends on gap lane 0, which row 2 takes up on lane 0; lane 12 is dropped.
    std::vector<RailSegment> expected = {
        { 0, 0, 0, 0, 0 },
        { 0, 0, 1, 1, 1 },
        { 1, 0, 0, 0, 0 },
        { 1, 1, 0, 0, 1 },
        { 2, 0, 0, 0, 0 },
    };
    EXPECT_EQ(s.segments, expected);
    // Row i owns the segments from offsets[i] up to offsets[i + 1]. Row 1 has 2 to 4, so two
    // segments; the extra last value closes the final row.
    EXPECT_EQ(s.offsets, (std::vector<size_t> { 0, 2, 4, 5 }));

    // Parents are looked up by hash within the list. Only the first one counts here, so the merge
    // points to row 2 and not to the feature commit.
    std::vector<git::Commit> commits = { commit("m", { "a", "f" }), commit("f", { "a" }), commit("a", { "unlisted" }) };
    auto parents = git_rails::first_parents(commits);
    EXPECT_EQ(parents.first_parent[0], 2u);
    EXPECT_EQ(parents.first_parent[1], 2u);
    EXPECT_EQ(parents.parent_unlisted, (std::vector<bool> { false, false, true }));

    // From the merge, the path runs on lane 0 to the root of the list and off its bottom.
    auto path = git_rails::walk_path(0, graph, parents);
    // Marks tell which commits lie on the path, entries which lane the path leaves each row on.
    // Row 1 shows the difference: its commit is not on the merge's path, but the path's line
    // passes it on lane 0.
    EXPECT_EQ(path.marks, (std::vector<bool> { true, false, true }));
    EXPECT_EQ(path.entries, (std::vector<std::pair<bool, size_t>> { { true, 0 }, { true, 0 }, { true, 0 } }));
    auto from_feature = git_rails::walk_path(1, graph, parents);
    EXPECT_EQ(from_feature.marks, (std::vector<bool> { false, true, true }));
    EXPECT_EQ(from_feature.entries[1], (std::pair<bool, size_t> { true, 1 }));
    // The walk goes only downwards, so the row above the starting commit has no part in it.
    EXPECT_FALSE(from_feature.entries[0].first);
}

TEST(GitRails, CurveMeshesAreFeatheredBandsSharedPerKey)
{
    auto mesh = git_rails::curve_mesh(21, 44, { 0, 0, 0.5f, 1 });
    // |P0P1| 22 + |P1P2| 21 + |P2P3| 22 + |P0P3| √(21² + 44²) ≈ 48.75 → ceil(113.75 / 4) = 29 samples.
    EXPECT_EQ(mesh->vertices().size(), 30u * 4);
    EXPECT_EQ(mesh->indices().size(), 29u * 18);
    // The outer vertex is transparent and the next one opaque, so the edge fades between 1.25 and
    // 0.75 from the centre line.
    EXPECT_EQ(mesh->colors()[0].a, 0);
    EXPECT_EQ(mesh->colors()[1].a, 1);
    EXPECT_NEAR(mesh->vertices()[1].x, -0.75f, 1e-4);
    EXPECT_NEAR(mesh->vertices().back().x, 21 + 1.25f, 1e-4);
    EXPECT_NEAR(mesh->vertices().back().y, 44, 1e-4);
    // Nine lanes across would need 107 samples by the same sum: 22 + 189 + 22 + about 194 is 427,
    // divided by 4. The count stops at 64, hence 65 sections.
    auto far = git_rails::curve_mesh(9 * 21, 44, { 0, 0, 0.5f, 1 });
    EXPECT_EQ(far->vertices().size(), 65u * 4);

    git_rails::Rails rails;
    // Both segments move one lane to the right and end in the same number, so they share a mesh;
    // their rows and absolute lanes do not matter. The flag separates full from dimmed, which
    // leaves two meshes.
    auto a = rails.lane_mesh({ 0, 0, 1, 1, 2 }, true);
    auto b = rails.lane_mesh({ 5, 3, 4, 4, 2 }, true);
    auto c = rails.lane_mesh({ 5, 3, 4, 4, 2 }, false);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(rails.mesh_count(), 2u);
}

TEST(GitRails, NewRowsHeadPulseAndTablesFollowTheGraphHandle)
{
    // One fixed instant serves every call, so no time passes and a spring that has just started
    // still reads 0.
    base::Instant now {};
    git_rails::Rails rails;
    auto [c1, g1] = linear(3, "a");
    c1[0].refs = { "HEAD -> main" };
    auto commits = shared(c1);
    auto graph = shared(g1);
    EXPECT_EQ(rails.prepare(commits, graph, std::nullopt, true, now), 1u);
    // The same two handles come in again, so the tables built by the first call must be reused.
    rails.prepare(commits, graph, std::nullopt, true, now);
    EXPECT_EQ(rails.table_builds(), 1u);
    // The first load animates nothing and takes HEAD without a pulse.
    EXPECT_TRUE(rails.new_rows().empty());
    EXPECT_EQ(rails.head_hash(), "a0");
    EXPECT_EQ(rails.head_pulse().position, 1);

    // Two new commits on top, HEAD moves to the newest.
    std::vector<git::Commit> c2 = { commit("n0", { "n1" }, { "HEAD -> main" }), commit("n1", { "a0" }) };
    // The loop works on copies, so clearing the refs leaves the first list untouched. Without it,
    // two commits would claim HEAD.
    for (auto c : c1) {
        c.refs.clear();
        c2.push_back(c);
    }
    auto [unused, g2] = linear(5, "x");
    rails.prepare(shared(c2), shared(g2), std::nullopt, true, now);
    EXPECT_EQ(rails.table_builds(), 2u);
    // A row is new when its hash was not in the list before, so the old commits that slid down to
    // rows 2 to 4 do not count.
    EXPECT_EQ(rails.new_rows(), (std::set<size_t> { 0, 1 }));
    EXPECT_EQ(rails.new_rows_spring().position, 0);
    EXPECT_EQ(rails.head_hash(), "n0");
    EXPECT_EQ(rails.head_pulse().position, 0);

    // Nine new commits at once animate nothing.
    auto [c3, g3] = linear(14, "z");
    // The five known commits take rows 9 to 13, which leaves the nine unknown ones on rows 0 to 8.
    for (size_t i = 0; i < c2.size(); ++i)
        c3[9 + i] = c2[i];
    rails.prepare(shared(c3), shared(g3), std::nullopt, true, now);
    EXPECT_TRUE(rails.new_rows().empty());
}

TEST(GitRails, RowRecordsDimTheLinesOffThePathAndSizeTheDots)
{
    base::Instant now {};
    std::vector<GraphRow> graph = {
        row(0, 2, {}, { { 0, 0, 0 }, { 0, 1, 1 } }),
        row(1, 2, { { 0, 0, 0 }, { 1, 1, 1 } }, { { 0, 0, 0 }, { 1, 0, 1 } }),
        row(0, 1, { { 0, 0, 0 } }, {}),
    };
    std::vector<git::Commit> commits = { commit("m", { "a", "f" }, { "HEAD -> main" }), commit("f", { "a" }), commit("a", {}) };
    auto c = shared(commits);
    auto g = shared(graph);
    git_rails::Rails rails;
    git_rails::SpringValues settled;
    // The wrapped lists are copies, so the local commits and graph can still be passed to
    // row_rails() below.
    size_t lanes = rails.prepare(c, g, std::nullopt, true, now);
    EXPECT_EQ(lanes, 2u);

    // No path shown: everything at full emphasis; the curve has only its full mesh.
    auto top = rails.row_rails(0, commits[0], &graph[0], 0, lanes, false, settled, 1);
    // Row 0 has no gap above it, so its draws are the two lines leaving downwards: straight along
    // lane 0 and curved to lane 1.
    ASSERT_EQ(top.draws.size(), 2u);
    for (auto const& d : top.draws)
        EXPECT_EQ(d.emphasis, 1);
    EXPECT_EQ(top.draws[0].dim, nullptr);
    EXPECT_EQ(top.draws[0].full, nullptr); // straight
    EXPECT_EQ(top.draws[1].dim, nullptr);
    EXPECT_NE(top.draws[1].full, nullptr);
    EXPECT_TRUE(top.dot);
    // HEAD decides the size before anything else: this commit is also a merge, which would
    // otherwise give radius 3.
    EXPECT_EQ(top.dot_radius, 5);
    EXPECT_EQ(top.dot_color, git_rails::head_color());
    EXPECT_TRUE(top.selected);

    // The merge's path is lane 0 all the way: the feature lines are dimmed and drawn first.
    rails.prepare(c, g, std::string("m"), true, now);
    auto middle = rails.row_rails(1, commits[1], &graph[1], 0, lanes, false, settled, 1);
    // Two lines come in from row 0 and two leave towards row 2. The dimmed pair is drawn first so
    // that the lit lane 0 lies on top where they meet.
    ASSERT_EQ(middle.draws.size(), 4u);
    EXPECT_EQ(middle.draws[0].emphasis, 0);
    EXPECT_EQ(middle.draws[0].segment, (RailSegment { 0, 0, 1, 1, 1 }));
    EXPECT_NE(middle.draws[0].dim, nullptr);
    EXPECT_EQ(middle.draws.back().emphasis, 1);
    EXPECT_EQ(middle.dot_radius, 4);
    EXPECT_EQ(middle.lane, 1u);
    EXPECT_FALSE(middle.selected);

    // The same merge without its HEAD ref gets the smaller merge dot and no pulse. The commit
    // passed in decides this, not the list that prepare() saw.
    std::vector<git::Commit> plain_merge = { commit("m", { "a", "f" }) };
    auto merge_row = rails.row_rails(0, plain_merge[0], &graph[0], std::nullopt, lanes, false, settled, 1);
    EXPECT_EQ(merge_row.dot_radius, 3);
    EXPECT_FALSE(merge_row.pulse);

    // A commit on lane 12 has no dot, and its rings sit on lane 9.
    GraphRow wide = row(12, 13, {}, {});
    auto far = rails.row_rails(2, commits[2], &wide, 2, lanes, true, settled, 1);
    EXPECT_FALSE(far.dot);
    EXPECT_EQ(far.lane, 9u);
    EXPECT_TRUE(far.selected);
}

namespace {

// Gives one row's rails a canvas at a known place, so the test can work out every painted position
// from left 100, top 50 and height 44. The paint callback holds its own copy of the rails.
struct RailsHost {
    git_rails::RowRails rails;
    gui::AnyElement render(gui::Window&, gui::Context<RailsHost>&)
    {
        return gui::div().size_full().child(gui::canvas([](gui::Bounds, gui::Window&) {}, [r = rails](gui::Bounds b, gui::Window& w) {
            git_rails::paint_rails(r, b, w);
        }).absolute().left(100).top(50).w(63).h(44));
    }
};

}

TEST(GitRails, ARowPaintsInListCoordinatesClippedToItself)
{
    git_rails::Rails cache;
    git_rails::RowRails rails;
    rails.row = 3;
    rails.lane = 1;
    rails.lanes = 2;
    git_rails::RailDraw bar;
    // The bar starts at row 3 itself and runs down, while the curve starts at row 2 and comes in
    // from above. Together they cover both halves of the row.
    bar.segment = { 3, 0, 0, 0, 0 };
    git_rails::RailDraw curve;
    curve.segment = { 2, 0, 1, 1, 1 };
    curve.full = cache.lane_mesh(curve.segment, true);
    curve.emphasis = 0.5f;
    rails.draws = { bar, curve };
    rails.dot = true;
    rails.dot_radius = 4;
    rails.selected = true;
    rails.ring = 1;
    rails.pulse = true;
    rails.pulse_progress = 0.5f;

    gui::TestApp app;
    auto window = app.open_window({ 400, 300 }, [&](gui::App&) { return RailsHost { rails }; });
    std::vector<gui::Quad> quads;
    std::vector<gui::MeshPrimitive> meshes;
    for (auto const& p : window.scene().primitives()) {
        if (auto q = std::get_if<gui::Quad>(&p))
            quads.push_back(*q);
        if (auto m = std::get_if<gui::MeshPrimitive>(&p))
            meshes.push_back(*m);
    }
    // Row 3's top is at 50, so the list starts at 50 − 3 × 44 and row 3's centre is at 72.
    ASSERT_EQ(quads.size(), 4u);
    // Lane 0 is centred 21 right of the canvas edge, at 121. The bar is 2 wide and runs from row
    // centre to row centre, 72 to 116, with 1 added at each end.
    EXPECT_EQ(quads[0].bounds, (gui::Bounds { { 120, 71 }, { 2, 46 } }));
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_FLOAT_EQ(meshes[0].transform.tx, 121);
    // The mesh starts at row 2's centre, −82 + 110 = 28, which lies above this row's top. Only the
    // mask keeps it from painting there.
    EXPECT_FLOAT_EQ(meshes[0].transform.ty, 50 - 132 + 2.5f * 44);
    EXPECT_FLOAT_EQ(meshes[0].opacity, 0.5f);
    // Lane 1 is centred at 121 + 21 = 142, so a dot of radius 4 spans 138 to 146 across and 68 to
    // 76 down.
    EXPECT_EQ(quads[1].bounds, (gui::Bounds { { 138, 68 }, { 8, 8 } }));
    // The selection ring at r + 3, the HEAD pulse halfway at r + 3 + 4.5 and half faded.
    EXPECT_FLOAT_EQ(quads[2].bounds.size.width, 2 * (7 + 0.75f));
    EXPECT_FLOAT_EQ(quads[3].bounds.size.width, 2 * (11.5f + 0.75f));
    EXPECT_FLOAT_EQ(quads[3].border_color.a, 0.5f);
    // The bar alone reaches down to 117, so without the mask at 94 it would paint into the next
    // row.
    for (auto const& q : quads) {
        EXPECT_GE(q.mask.bounds.top(), 50);
        EXPECT_LE(q.mask.bounds.bottom(), 94);
    }
    EXPECT_LE(meshes[0].mask.bounds.bottom(), 94);
}

class HistoryPane : public git_panes::PaneTest<git_history::HistoryView> {
protected:
    void SetUp() override
    {
        open(false);
        // The first selection loads on its own after opening. Waiting here lets each test start
        // with the newest commit's detail present, and a failed wait stops the test before its
        // body.
        ASSERT_TRUE(git_panes::wait_for(app, [&] { return pane().detail() != nullptr; }));
    }
    // This refers to the model's current list. Copy a hash out of it before a refresh, since the
    // rows may shift.
    std::vector<git::Commit> const& commits() { return *git.read(app).commits(); }
    // Waits for the detail and not for the selection, which changes before the load has finished.
    bool shows(std::string const& hash)
    {
        return git_panes::wait_for(app, [&] { return pane().detail() && pane().detail()->hash == hash; });
    }

};

TEST_F(HistoryPane, TheNewestCommitIsSelectedFirstAndItsMergeSpreadsTwoLanes)
{
    ASSERT_EQ(commits().size(), 5u);
    EXPECT_EQ(pane().selected(), commits()[0].hash);
    EXPECT_EQ(pane().detail()->parents.size(), 2u);
    EXPECT_EQ(git_rails::lane_count(*git.read(app).graph()), 2u);
    // The selection made on opening does not light the path; that takes a choice by the user, as
    // below.
    EXPECT_FALSE(pane().path_shown());
    EXPECT_TRUE(window->layout_snapshot().find("history-pane"));
    EXPECT_TRUE(window->layout_snapshot().find("commit-detail"));
    EXPECT_TRUE(window->layout_snapshot().find(gui::ElementId("parent", 1)));

    // Both parents are listed: the second parent's chip selects the feature commit.
    ASSERT_TRUE(window->simulate_click(gui::ElementId("parent", 1)));
    // Read before waiting for the load: afterwards the detail is the feature commit's, whose
    // parent list need not have a second entry.
    auto feature = pane().detail()->parents[1];
    ASSERT_TRUE(shows(feature));
    EXPECT_EQ(pane().selected(), feature);
    EXPECT_TRUE(pane().path_shown());
    EXPECT_TRUE(pane().focus().is_focused(window->window()));
    ASSERT_TRUE(pane().rails().path());
}

TEST_F(HistoryPane, KeysMoveTheSelectionAndEscapeHidesThePathOnly)
{
    // This row is already selected, yet the click still has to bring up its path.
    ASSERT_TRUE(window->simulate_click(gui::ElementId("commit", 0)));
    app.run_until_idle();
    EXPECT_TRUE(pane().path_shown());
    // Already on the top row, so the key must leave the selection there and not wrap to the oldest
    // commit.
    window->simulate_keystrokes("up");
    app.run_until_idle();
    EXPECT_EQ(pane().selected(), commits()[0].hash);
    window->simulate_keystrokes("down");
    ASSERT_TRUE(shows(commits()[1].hash));
    // Three steps reach the last of the five rows; the other three must leave the selection there.
    // That commit is the root, so its detail lists no parents.
    for (int i = 0; i < 6; ++i)
        window->simulate_keystrokes("down");
    ASSERT_TRUE(shows(commits()[4].hash));
    EXPECT_TRUE(pane().detail()->parents.empty());

    window->simulate_keystrokes("escape");
    app.run_until_idle();
    EXPECT_FALSE(pane().path_shown());
    // Clicking the selected row again shows the path without replaying the ring.
    auto ring = pane().select_spring().position;
    view.update(app, [](git_history::HistoryView& v, auto& cx) { v.select_commit(4, cx); });
    EXPECT_TRUE(pane().path_shown());
    EXPECT_EQ(pane().select_spring().position, ring);
}

TEST_F(HistoryPane, ANewerSelectionDropsThePendingLoad)
{
    auto before = pane().detail();
    // Both selections happen in one update, so the load for row 2 cannot deliver before row 3
    // replaces it.
    view.update(app, [](git_history::HistoryView& v, auto& cx) {
        v.select_commit(2, cx);
        v.select_commit(3, cx);
        // A model notification while the load runs does not start it again.
        auto loads = v.detail_loads();
        v.load_detail(cx);
        EXPECT_EQ(v.detail_loads(), loads);
    });
    // Until the answer lands the panel keeps the previous detail.
    EXPECT_EQ(pane().detail(), before);
    ASSERT_TRUE(shows(commits()[3].hash));
    app.run_until_idle();
    EXPECT_EQ(pane().detail()->hash, commits()[3].hash);
    EXPECT_EQ(pane().selected(), commits()[3].hash);

    // An index beyond the list leaves the selection as it was.
    view.update(app, [](git_history::HistoryView& v, auto& cx) { v.select_commit(99, cx); });
    EXPECT_EQ(pane().selected(), commits()[3].hash);
}

// The selected commit's row is found again in a history that has changed under it.
TEST_F(HistoryPane, ANewerCommitMovesTheSelectedRowDown)
{
    view.update(app, [](git_history::HistoryView& v, auto& cx) { v.select_commit(2, cx); });
    // A copy of the hash, because the refresh below changes what stands at index 2.
    auto chosen = commits()[2].hash;
    ASSERT_TRUE(shows(chosen));
    EXPECT_EQ(pane().selected_index(app), 2u);
    repo.write("newer.txt", "newer\n");
    repo.commit("Newer");
    git.update(app, [](git_state::GitState& s, gui::Context<git_state::GitState>& cx) { s.refresh(true, true, cx); });
    git_panes::settle(app, git);
    ASSERT_EQ(commits().size(), 6u);
    EXPECT_EQ(commits()[3].hash, chosen);
    // The selection is kept by hash and its row worked out from the current list, so one commit on
    // top moves it from 2 to 3.
    EXPECT_EQ(pane().selected_index(app), 3u);
    EXPECT_EQ(pane().selected(), chosen);
}

TEST_F(HistoryPane, ReturningToTheShownCommitDropsTheLoadForTheOther)
{
    view.update(app, [](git_history::HistoryView& v, auto& cx) { v.select_commit(2, cx); });
    ASSERT_TRUE(shows(commits()[2].hash));
    // The detail for row 2 is still on screen, so going back to it needs no new load. The pending
    // one for row 3 must be dropped, or it would replace the detail of the selected commit, and
    // the loading state must end with it.
    view.update(app, [](git_history::HistoryView& v, auto& cx) {
        v.select_commit(3, cx);
        v.select_commit(2, cx);
    });
    app.run_until_idle();
    EXPECT_EQ(pane().selected(), commits()[2].hash);
    EXPECT_EQ(pane().detail()->hash, commits()[2].hash);
    EXPECT_FALSE(pane().loading());
}

TEST_F(HistoryPane, ANarrowListEllipsizesRowLabelsRatherThanCuttingTheirStart)
{
    // Turned on before the resizes, so that the texts drawn in those frames are kept for
    // inspection.
    window->window().keep_drawn(true);
    for (float width : { 420.f, 340.f, 300.f }) {
        window->simulate_resize({ width, 800 });
        app.run_until_idle();
        auto detail = window->layout_snapshot().bounds_of("commit-detail");
        ASSERT_TRUE(detail);
        size_t rows = 0;
        for (auto const& t : window->window().drawn_texts()) {
            // The list's rows: clipped within the column left of the detail.
            if (t.clip.right() > detail->origin.x + 0.5f)
                continue;
            ++rows;
            // Cut at its start, "15 min ago" would read as another time and "feature" as another branch.
            if (t.box.origin.x < t.clip.origin.x - 0.5f || t.box.right() > t.clip.right() + 0.5f) {
                EXPECT_TRUE(t.ellipsized) << width << ": \"" << t.text << "\" is cut without an ellipsis";
            }
        }
        // Without this the loop could pass by finding no row text at all.
        EXPECT_GT(rows, 0u) << width;
    }
}

TEST(HistoryPaneStates, AnUnbornBranchShowsNoList)
{
    i18n::ui_language = 0;
    // The repository has no commit yet, so there is no row to select and no detail to load.
    git_panes::Repo repo;
    gui::TestApp app;
    auto git = git_state::GitState::create(repo.root(), app.app());
    git_panes::settle(app, git);
    auto window = app.open_window<git_history::HistoryView>({ 800, 600 }, [&](auto& cx) { return git_history::HistoryView(git, cx); });
    app.run_until_idle();
    auto const& view = window.root<git_history::HistoryView>().read(app);
    EXPECT_FALSE(window.layout_snapshot().find("history-pane"));
    EXPECT_EQ(view.selected_index(app), std::nullopt);
    EXPECT_EQ(view.detail_loads(), 0u);
}

// The current branch's badge carries an amber dot; a checkout moves or removes it
// even though the selected commit, and so the detail, stays the same.
TEST_F(HistoryPane, TheRowsFollowACheckoutWhileTheDetailStays)
{
    // Runs the app first, so that the count comes from a scene painted after the last change. A
    // dot is recognised by its 6 by 6 size and solid amber fill.
    auto amber_dots = [&] {
        app.run_until_idle();
        int n = 0;
        for (auto const& p : window->scene().primitives())
            if (auto q = std::get_if<gui::Quad>(&p); q && q->bounds.size == gui::Size { 6, 6 } && q->background.solid == theme::rgb_to_hsla(0xF8BA3F))
                ++n;
        return n;
    };
    auto refresh = [&] {
        git.update(app, [](git_state::GitState& s, gui::Context<git_state::GitState>& cx) { s.refresh(true, true, cx); });
        git_panes::settle(app, git);
    };
    auto shown = pane().detail();
    int on_main = amber_dots();
    ASSERT_GE(on_main, 1);
    // Detaching leaves HEAD on the same commit, so only the badge changes and the commit list
    // keeps its hashes.
    repo.git({ "checkout", "-q", "--detach" });
    refresh();
    // Compared with the earlier count and not with zero, so other amber dots of that size do not
    // disturb the check.
    EXPECT_LT(amber_dots(), on_main) << "the branch badge lost its dot";
    repo.git({ "checkout", "-q", "main" });
    refresh();
    EXPECT_EQ(amber_dots(), on_main);
    // The same handle after two refreshes, so the detail was neither replaced nor cleared.
    EXPECT_EQ(pane().detail(), shown);
}
