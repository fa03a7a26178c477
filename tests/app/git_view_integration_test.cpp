#include <gtest/gtest.h>

#include "app/git/view.h"
#include "app/kit/tip.h"
#include "git_views_support.h"
#include "gui/test_app.h"
#include "texts/i18n.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using git_test::Host;
using git_view::GitTab;
using git_view::GitView;
using git_view::HeaderRoom;

namespace {

struct Page {
    gui::Entity<git_state::GitState> git;
    gui::Entity<git_people::Facepile> facepile;
    gui::Entity<GitView> view;
};

Page build(fs::path const& root, gui::App& app)
{
    Page p;
    p.git = git_state::GitState::create(root, app);
    auto changes = git_changes::ChangesView::create(p.git, app);
    auto history = git_history::HistoryView::create(p.git, app);
    p.facepile = git_people::Facepile::create(p.git, app);
    p.facepile.update(app, [](git_people::Facepile& f, gui::Context<git_people::Facepile>&) { f.locate_gh = [] { return std::optional<fs::path>(); }; });
    p.view = GitView::create(p.git, changes, history, p.facepile, app);
    return p;
}

bool drawn(gui::TestWindow& w, gui::ElementId const& id) { return w.layout_snapshot().contains(id); }

}

TEST(GitHeader, FacepilePlaceFromTheMeasuredRoomAndItsWidth)
{
    struct Case {
        std::array<float, 4> values; // bar x, bar width, left end, tabs x
        float facepile;
        float inset;
        float x;
        std::optional<float> room;
    };
    Case const cases[] = {
        // Centred in the bar when the bounds allow it.
        { { 0, 1000, 200, 800 }, 100, 0, 450, 584 },
        // The covered right edge moves the centre left.
        { { 0, 1000, 200, 800 }, 100, 200, 350, 584 },
        // A long branch name pushes it right of the group.
        { { 0, 1000, 500, 800 }, 100, 0, 508, 284 },
        // Bounds crossed: the upper one wins, and the room never goes below 0.
        { { 0, 400, 300, 310 }, 100, 0, 202, 0 },
        // The first frame knows nothing yet.
        { { 0, 0, 0, 0 }, 0, 0, -8, std::nullopt },
    };
    for (auto const& c : cases) {
        HeaderRoom room { c.values };
        auto place = git_view::place_facepile(room, c.inset, c.facepile);
        EXPECT_FLOAT_EQ(place.x, c.x) << c.values[2];
        EXPECT_EQ(place.room, c.room) << c.values[2];
    }
}

TEST(GitHeader, BranchLabels)
{
    i18n::set_language("en");
    test_env::TempHome home;
    gui::TestApp app;
    fs::create_directories(home.root() / "plain");
    auto plain = git_state::GitState::create(home.root() / "plain", app.app());
    auto unborn_root = home.root() / "unborn";
    fs::create_directories(unborn_root);
    git_test::run_git(unborn_root, { "init", "-q", "-b", "main" });
    git_test::run_git(unborn_root, { "symbolic-ref", "HEAD", "refs/heads/main" });
    auto unborn = git_state::GitState::create(unborn_root, app.app());
    auto root = git_test::two_branches(home);
    // Detached at the older commit: the newest one in the log is feature's tip.
    git_test::run_git(root, { "switch", "-q", "--detach", "main" });
    auto detached = git_state::GitState::create(root, app.app());
    // Before the first refresh has stored anything the label is empty, never a guess such as "detached".
    EXPECT_EQ(git_view::branch_label(detached.read(app)), "");
    app.run_until_idle();

    EXPECT_EQ(git_view::branch_label(plain.read(app)), std::nullopt);
    EXPECT_EQ(git_view::branch_label(unborn.read(app)), "main");
    auto hash = git_test::run_git(root, { "rev-parse", "--short", "HEAD" });
    auto label = git_view::branch_label(detached.read(app));
    ASSERT_TRUE(label);
    EXPECT_GE(label->size(), 7u);
    EXPECT_TRUE(hash.starts_with(*label)) << *label;
}

TEST(GitHeader, UpstreamCountsAndTheSwitch)
{
    i18n::set_language("en");
    test_env::TempHome home;
    auto root = git_test::two_branches(home);
    // main tracks feature: one commit behind; a new commit on main makes it one ahead too.
    git_test::run_git(root, { "branch", "-q", "--set-upstream-to=feature", "main" });
    gui::TestApp app;
    auto page = build(root, app.app());
    auto window = app.open_window<Host<GitView>>({ 1200, 700 }, [&](gui::Context<Host<GitView>>&) { return Host<GitView> { page.view }; });
    app.run_until_idle();
    window.window().refresh_all();
    app.run_until_idle();

    EXPECT_EQ(git_view::branch_label(page.git.read(app)), "main");
    EXPECT_EQ(page.git.read(app).status().upstream, "feature");
    EXPECT_TRUE(drawn(window, "git-upstream"));
    EXPECT_TRUE(drawn(window, "git-behind"));
    EXPECT_FALSE(drawn(window, "git-ahead"));
    EXPECT_FALSE(drawn(window, "git-up-to-date"));

    // The header measured itself: the facepile got the room between the branch group and the switch.
    auto room = page.facepile.read(app).max_width();
    ASSERT_TRUE(room);
    auto group = window.layout_snapshot().bounds_of("git-branch");
    auto tabs = window.layout_snapshot().bounds_of("git-tabs");
    ASSERT_TRUE(group && tabs);
    // The canvases sit inside their parents' borders.
    EXPECT_NEAR(*room, (tabs->origin.x - 8) - (group->origin.x + group->size.width + 8), 1.5);
    auto face = window.layout_snapshot().bounds_of("git-facepile-box");
    ASSERT_TRUE(face);
    EXPECT_GE(face->origin.x, group->origin.x + group->size.width + 8 - 0.5f);

    EXPECT_EQ(page.view.read(app).tab(), GitTab::History);
    ASSERT_TRUE(window.simulate_click("git-changes"));
    app.run_until_idle();
    EXPECT_EQ(page.view.read(app).tab(), GitTab::Changes);

    // The dashboard's inset pads the pane; an equal width changes nothing.
    page.view.update(app, [](GitView& v, gui::Context<GitView>& cx) { v.set_right_inset(120, cx); });
    app.run_until_idle();
    auto pane = window.layout_snapshot().bounds_of("git-pane");
    ASSERT_TRUE(pane);
    EXPECT_FLOAT_EQ(pane->size.width, 1200);
    EXPECT_FLOAT_EQ(page.view.read(app).right_inset(), 120);
}

// The pile's width comes from the people and its room before a frame lays it out, so the first
// frame that draws it places it whole between the branch and the switch.
TEST(GitHeader, ThePilesWidthIsKnownBeforeItIsLaidOut)
{
    i18n::set_language("en");
    test_env::TempHome home;
    auto root = home.root() / "repo";
    fs::create_directories(root);
    git_test::run_git(root, { "init", "-q", "-b", "main" });
    for (int i = 0; i < 7; ++i) {
        auto n = std::to_string(i);
        git_test::run_git(root, { "-c", "user.name=Dev " + n, "-c", "user.email=dev" + n + "@example.com", "commit", "-q", "--allow-empty", "-m", "change " + n });
    }
    // Four faces and the count, fewer faces, the chip alone.
    for (float width : { 1200.0f, 560.0f, 470.0f }) {
        SCOPED_TRACE(width);
        gui::TestApp app;
        auto page = build(root, app.app());
        auto window = app.open_window<Host<GitView>>({ width, 600 }, [&](gui::Context<Host<GitView>>&) { return Host<GitView> { page.view }; });
        app.run_until_idle();
        window.window().refresh_all();
        app.run_until_idle();
        auto pile = window.layout_snapshot().bounds_of("facepile");
        auto tabs = window.layout_snapshot().bounds_of("git-tabs");
        ASSERT_TRUE(pile && tabs);
        EXPECT_NEAR(page.facepile.read(app).shown_width(window.window(), app.app()), pile->size.width, 0.5f);
        EXPECT_LE(pile->origin.x + pile->size.width, tabs->origin.x);
    }
}

TEST(GitHeader, APlainFolderReadsNoGit)
{
    i18n::set_language("en");
    test_env::TempHome home;
    fs::create_directories(home.root() / "plain");
    gui::TestApp app;
    auto page = build(home.root() / "plain", app.app());
    auto window = app.open_window<Host<GitView>>({ 900, 500 }, [&](gui::Context<Host<GitView>>&) { return Host<GitView> { page.view }; });
    app.run_until_idle();
    EXPECT_EQ(git_view::branch_label(page.git.read(app)), std::nullopt);
    EXPECT_TRUE(drawn(window, "git-branch-label"));
    EXPECT_FALSE(drawn(window, "git-upstream"));
    EXPECT_TRUE(drawn(window, "git-history"));
    EXPECT_TRUE(drawn(window, "git-changes"));
}

TEST(GitHeader, ThePeoplePopoverOpensAndCloses)
{
    i18n::set_language("en");
    test_env::TempHome home;
    auto root = git_test::two_branches(home);
    gui::TestApp app;
    auto page = build(root, app.app());
    auto window = app.open_window<Host<GitView>>({ 1200, 700 }, [&](gui::Context<Host<GitView>>&) { return Host<GitView> { page.view }; });
    app.run_until_idle();
    auto open = [&] { return page.facepile.read(app).is_open(); };
    auto click = [&] {
        bool hit = window.simulate_click("facepile-button");
        app.run_until_idle();
        return hit;
    };

    // A resting pointer on a face tells who and how many commits.
    auto face = window.layout_snapshot().bounds_of(gui::ElementId("face", 0));
    ASSERT_TRUE(face);
    window.simulate_mouse_move(face->center());
    app.advance_clock(gui::TOOLTIP_DELAY);
    auto const& tips = window.window().tooltips();
    ASSERT_TRUE(tips.is_shown());
    auto const& person = page.git.read(app).people()->people.at(0);
    std::string expected = "Ann · " + git_people::commit_count_label(person.commits);
    EXPECT_EQ(gui::Entity<tip::Tip>(tips.view().slot()).read(app).text(), expected);
    EXPECT_TRUE(expected == "Ann · 1 commit" || expected == "Ann · 2 commits") << expected;

    // The press that opens the popover hides it.
    ASSERT_TRUE(click());
    ASSERT_TRUE(open());
    EXPECT_FALSE(tips.is_shown());
    EXPECT_TRUE(drawn(window, "people-popover"));
    EXPECT_EQ(window.layout_snapshot().children_of("people-list").size(), 1u);
    // Escape closes it, and a click within 250 ms does not open it again.
    window.simulate_keystrokes("escape");
    app.run_until_idle();
    EXPECT_FALSE(open());
    app.advance_clock(200ms);
    ASSERT_TRUE(click());
    EXPECT_FALSE(open());
    app.advance_clock(300ms);
    ASSERT_TRUE(click());
    EXPECT_TRUE(open());
    // Pressing the faces while open closes it and keeps it closed.
    ASSERT_TRUE(click());
    EXPECT_FALSE(open());
}

