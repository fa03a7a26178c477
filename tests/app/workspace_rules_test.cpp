/*
 * Pins the rules behind the workspace: hive ids, the environment of a spawned shell, path
 * comparison, the active project, card sizes and fades. Most tests pass a few inputs to one
 * function and need no window. Two parts carry state: a hive claim holds its id for as long as the
 * object lives, and a ramp remembers its start and direction. Ramps get the current time as an
 * argument, so the tests hand them instants and never wait.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/workspace/project.h"
#include "app/kit/ramps.h"
#include "app/workspace/workspace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(HiveId, SlugAndParts)
{
    struct Case {
        char const* name;
        char const* id;
    };
    // In these names each character other than an ASCII letter or digit becomes one dash, counted
    // by character and not by byte: two CJK characters of three bytes each and a space give three
    // dashes. Dashes are neither merged nor trimmed, so "/" gives "-" followed by "-1700000000-3".
    Case const cases[] = {
        { "my app", "my-app-1700000000-3" },
        { "\xE4\xB8\xAD\xE6\x96\x87 app", "---app-1700000000-3" }, // two CJK characters, a space, app
        { "/", "--1700000000-3" },
        { "Ab9_z", "Ab9-z-1700000000-3" },
        { "caf\xC3\xA9", "caf--1700000000-3" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(project::hive_id(c.name, 1700000000, 3), c.id) << c.name;
}

TEST(HiveId, ProjectNameIsTheLastComponentOrSlash)
{
    EXPECT_EQ(project::project_name("/"), "/");
    EXPECT_EQ(project::project_name("/home/u/my app"), "my app");
    // A trailing slash leaves an empty last component, which has to be skipped to reach "code".
    EXPECT_EQ(project::project_name("/home/u/code/"), "code");
}

TEST(HiveId, OpenTerminalsNeverShareAHive)
{
    EXPECT_EQ(project::free_hive_id("p-1-1"), "p-1-1");
    {
        // The claim marks the id as used while it lives; the next free id gets the suffix -2, then
        // -3.
        project::HiveClaim first("p-1-1");
        EXPECT_EQ(project::free_hive_id("p-1-1"), "p-1-1-2");
        project::HiveClaim second("p-1-1-2");
        EXPECT_EQ(project::free_hive_id("p-1-1"), "p-1-1-3");
        // Moving hands the claim over: the id stays in use, and the emptied object must not
        // release it a second time when the block ends.
        project::HiveClaim moved(std::move(second));
        EXPECT_TRUE(project::hive_in_use("p-1-1-2"));
    }
    EXPECT_FALSE(project::hive_in_use("p-1-1"));
    EXPECT_FALSE(project::hive_in_use("p-1-1-2"));
}

TEST(SpawnEnv, PathPutsTheDataBinFirst)
{
    struct Case {
        char const* bin;
        std::optional<std::string> app;
        std::optional<std::string> path;
    };
    // The data bin goes in front even when PATH already lists it further back. A folder with a
    // colon in its name cannot be written in PATH, where the colon separates entries, so that case
    // has no result.
    Case const cases[] = {
        { "/d/bin", "/usr/bin:/d/bin", "/d/bin:/usr/bin:/d/bin" },
        { "/d/bin", std::nullopt, "/d/bin:" },
        { "/d:x/bin", "/usr/bin", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(project::spawn_path(c.bin, c.app), c.path) << c.bin;

    auto env = project::spawn_env("/d/hives/h", "/d:x/bin", "/usr/bin");
    EXPECT_EQ(env["QUORBS_HIVE"], "/d/hives/h");
    EXPECT_EQ(env["TERM_PROGRAM"], "TarvelQuorbs");
    EXPECT_EQ(env["COLORTERM"], "truecolor");
    // With no usable data bin the app's own PATH is passed on unchanged; if the app has none
    // either, the variable is left out.
    EXPECT_EQ(env["PATH"], "/usr/bin");
    EXPECT_FALSE(project::spawn_env("/h", "/d:x/bin", std::nullopt).contains("PATH"));
}

TEST(WorkspaceRules, PathsCompareByComponents)
{
    // Doubled and trailing slashes do not matter, but a shared beginning such as b and bc is no
    // match, and a relative path differs from an absolute one.
    EXPECT_TRUE(workspace::path_eq("/a/b", "/a/b/"));
    EXPECT_TRUE(workspace::path_eq("/a//b", "/a/b"));
    EXPECT_FALSE(workspace::path_eq("/a/b", "/a/bc"));
    EXPECT_FALSE(workspace::path_eq("/a/b", "a/b"));
}

TEST(WorkspaceRules, CardStartAndRestoredActive)
{
    state::Prefs prefs;
    // By default the flag decides, and true means folded; Open and Folded in the preferences
    // overrule it.
    EXPECT_TRUE(workspace::card_starts_open(prefs, false));
    EXPECT_FALSE(workspace::card_starts_open(prefs, true));
    prefs.card_start = state::CardStart::Open;
    EXPECT_TRUE(workspace::card_starts_open(prefs, true));
    prefs.card_start = state::CardStart::Folded;
    EXPECT_FALSE(workspace::card_starts_open(prefs, false));

    state::Prefs restore;
    // A saved index past the end falls back to the last project, 7 of 3 giving 2. With no projects
    // the answer is 0, and with restoring switched off it is 0 as well.
    EXPECT_EQ(workspace::restored_active(restore, 7, 3), 2u);
    EXPECT_EQ(workspace::restored_active(restore, 1, 3), 1u);
    EXPECT_EQ(workspace::restored_active(restore, 4, 0), 0u);
    restore.restore_project = false;
    EXPECT_EQ(workspace::restored_active(restore, 2, 3), 0u);
}

TEST(WorkspaceRules, ClosingAProjectKeepsTheActiveOne)
{
    struct Case {
        size_t active, closed, count_after, expected;
    };
    // The result is an index into the list after the removal. Closing a project before the active
    // one moves the index down by one; closing the active one keeps the index, limited to the last
    // project left.
    Case const cases[] = {
        { 2, 0, 2, 1 }, // [A B C], C active, close A: C
        { 1, 1, 2, 1 }, // close the active B: C
        { 2, 2, 2, 1 }, // close the active C: B
        { 1, 0, 2, 0 }, // close A while B is active: B stays active
        { 0, 0, 0, 0 }, // the only project
        { 0, 2, 2, 0 }, // one after the active one
    };
    for (auto const& c : cases)
        EXPECT_EQ(workspace::active_after_close(c.active, c.closed, c.count_after), c.expected) << c.active << " " << c.closed;
}

TEST(WorkspaceRules, CardResizeStaysWithinTheRoom)
{
    // A margin of 12 px on each side leaves a room of 1200 by 800, and card sizes are fractions of
    // that room.
    gui::Bounds wide { { 0, 0 }, { 1224, 824 } };
    state::CardRect start { 0.36f, 1.0f };
    // Far left: the whole room.
    EXPECT_FLOAT_EQ(workspace::resized_card(terminal::CardGrip::Left, wide, { -50, 10 }, start).w, 1.0f);
    // Past the right edge: 360 px of the room.
    EXPECT_FLOAT_EQ(workspace::resized_card(terminal::CardGrip::Left, wide, { 1400, 10 }, start).w, 360.0f / 1200.0f);
    // A room narrower than 360 px fills it.
    gui::Bounds narrow { { 0, 0 }, { 300, 300 } };
    EXPECT_FLOAT_EQ(workspace::resized_card(terminal::CardGrip::Left, narrow, { 400, 10 }, start).w, 1.0f);
    // The bottom grip changes only the height, at least 220 px.
    auto low = workspace::resized_card(terminal::CardGrip::Bottom, wide, { 600, 0 }, start);
    EXPECT_FLOAT_EQ(low.w, 0.36f);
    EXPECT_FLOAT_EQ(low.h, 220.0f / 800.0f);
    // The pointer is in the middle of the room, 12 + 600 and 12 + 400, so both sides come out as
    // one half.
    auto corner = workspace::resized_card(terminal::CardGrip::Corner, wide, { 612, 412 }, start);
    EXPECT_FLOAT_EQ(corner.w, 600.0f / 1200.0f);
    EXPECT_FLOAT_EQ(corner.h, 400.0f / 800.0f);
}

TEST(WorkspaceRules, MusicThemeOfEachGameMode)
{
    std::uint8_t const expected[] = { 0, 3, 1, 2, 3 };
    for (std::uint8_t mode = 0; mode < 5; ++mode)
        EXPECT_EQ(workspace::music_theme(mode), expected[mode]);
}

namespace {
// The added 100 s keep at(0) away from the clock's zero. The cast is needed because fractional
// seconds do not convert to whole ticks by themselves.
base::Instant at(double seconds) { return base::Instant(std::chrono::duration_cast<base::Instant::duration>(std::chrono::duration<double>(seconds + 100))); }
}

TEST(Ramps, OpenCloseAndReverse)
{
    motion::Ramp ramp(motion::MotionSpeed::Fast);
    workspace::ramps::open(ramp, at(0));
    EXPECT_TRUE(ramp.shown && ramp.opening);
    // Opening again keeps the first fade running.
    workspace::ramps::open(ramp, at(0.05));
    EXPECT_EQ(ramp.start, at(0));
    // Closed 0.1 s in: the closing leg starts from about 0.714.
    EXPECT_TRUE(workspace::ramps::close(ramp, at(0.1)));
    // The fast ramp takes 0.14 s, so 0.1 s of it is 0.1 / 0.14.
    EXPECT_NEAR(ramp.base, 0.1 / 0.14, 1e-4);
    EXPECT_FALSE(ramp.opening);
    // A second close changes nothing.
    EXPECT_FALSE(workspace::ramps::close(ramp, at(0.12)));
    // Reopened halfway down: continues upward from where it stands.
    workspace::ramps::open(ramp, at(0.1 + 0.05));
    // The closing leg ran for 0.05 s, which takes about 0.357 off 0.714 and leaves about 0.357.
    EXPECT_NEAR(ramp.base, 0.1 / 0.14 - 0.05 / 0.14, 1e-4);
    EXPECT_TRUE(ramp.opening);
    // A hidden ramp starts from 0.
    motion::Ramp hidden(motion::MotionSpeed::Fast);
    EXPECT_FALSE(workspace::ramps::close(hidden, at(1)));
    workspace::ramps::open(hidden, at(1));
    EXPECT_EQ(hidden.base, 0);
}

TEST(Ramps, PageKeepsProgressWhenTheValueChanges)
{
    workspace::ramps::Page<int> page;
    page.set(1, at(0));
    EXPECT_EQ(page.ramp.base, 0);
    page.set(2, at(0.07));
    // The new value does not restart the fade: 0.07 s of 0.14 s is half.
    EXPECT_NEAR(page.ramp.base, 0.5, 1e-4);
    EXPECT_EQ(*page.value, 2);
    EXPECT_TRUE(page.close(at(0.07)));
    EXPECT_FALSE(page.close(at(0.08)));
    // The value outlives close, as it is still fading out; settle drops it once the progress has
    // reached 0.
    EXPECT_GT(page.settle(at(0.08), false), 0);
    EXPECT_EQ(page.settle(at(1), false), 0);
    EXPECT_FALSE(page.value);
}

TEST(Ramps, PopoverIgnoresTheClickRightAfterAnOutsideClose)
{
    workspace::ramps::Popover pop;
    EXPECT_TRUE(pop.toggle(at(0)));
    EXPECT_TRUE(pop.open);
    // The press on the button closes from outside; the click 100 ms later is ignored.
    EXPECT_TRUE(pop.outside_press(at(0.3)));
    EXPECT_FALSE(pop.toggle(at(0.4)));
    EXPECT_FALSE(pop.open);
    // A clock earlier than the close also ignores it.
    EXPECT_FALSE(pop.toggle(at(0.2)));
    // 0.3 s after the outside close a click counts again, while 0.1 s after it was ignored.
    EXPECT_TRUE(pop.toggle(at(0.6)));
    EXPECT_TRUE(pop.open);
    EXPECT_TRUE(pop.escape(at(0.7)));
    EXPECT_FALSE(pop.escape(at(0.8)));
    // Closing by the button records nothing.
    EXPECT_TRUE(pop.toggle(at(1.0)));
    // The result says that the click was acted on, not that the popover is open: here it closes.
    EXPECT_TRUE(pop.toggle(at(1.1)));
    EXPECT_FALSE(pop.open);
}

TEST(Ramps, FadeAndRise)
{
    gui::Style style;
    workspace::ramps::fade_and_rise(style, 0.5f, 8);
    EXPECT_FLOAT_EQ(style.opacity, 0.5f);
    // Half the progress leaves half of the 8 px rise. Top and bottom get opposite signs, so the
    // box moves without changing its height.
    EXPECT_FLOAT_EQ(*style.inset.top.resolve(0.0f), 4.0f);
    EXPECT_FLOAT_EQ(*style.inset.bottom.resolve(0.0f), -4.0f);
    gui::Style settled;
    workspace::ramps::fade_and_rise(settled, 1.0f, 8);
    EXPECT_FLOAT_EQ(settled.opacity, 1.0f);
    EXPECT_TRUE(settled.inset.top.is_auto());
}

TEST(WorkspaceRules, PathBelowByComponents)
{
    EXPECT_EQ(workspace::path_below("/a/b/c.txt", "/a/b"), fs::path("c.txt"));
    // The folder itself gives an empty path, which is still a result; a path outside the folder
    // gives none.
    EXPECT_EQ(workspace::path_below("/a/b/", "/a/b"), fs::path());
    EXPECT_FALSE(workspace::path_below("/a/bc/x", "/a/b"));
    EXPECT_FALSE(workspace::path_below("/a", "/a/b"));
}
