#include <gtest/gtest.h>

#include <chrono>

#include "app/git/branch_picker.h"
#include "app/kit/toast.h"
#include "git_views_support.h"
#include "gui/test_app.h"
#include "texts/i18n.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using branch_picker::BranchPicker;
using git_test::Host;

namespace {

struct PickerFixture {
    test_env::TempHome home;
    fs::path root;
    gui::TestApp app;
    gui::Entity<git_state::GitState> git;
    gui::Entity<BranchPicker> picker;
    std::optional<gui::TestWindow> window;

    explicit PickerFixture(bool repo = true)
    {
        i18n::set_language("en");
        if (repo) {
            root = git_test::two_branches(home);
        } else {
            root = home.root() / "plain";
            fs::create_directories(root);
        }
        git = git_state::GitState::create(root, app.app());
        picker = BranchPicker::create(git, app.app());
        window.emplace(app.open_window<Host<BranchPicker>>({ 800, 700 }, [&](gui::Context<Host<BranchPicker>>&) { return Host<BranchPicker> { picker }; }));
        app.run_until_idle();
    }
    BranchPicker const& p() { return picker.read(app); }
    void keys(std::string_view k)
    {
        window->simulate_keystrokes(k);
        app.run_until_idle();
    }
    bool click(gui::ElementId const& id)
    {
        bool hit = window->simulate_click(id);
        app.run_until_idle();
        return hit;
    }
    size_t toasts() { return app.app().default_global<toast::ToastList>().toasts().size(); }
};

}

TEST(BranchPickerOnARepo, KeysMoveTheSelectionAndEnterSwitches)
{
    PickerFixture f;
    ASSERT_TRUE(f.click("branch-label"));
    ASSERT_TRUE(f.p().is_open());
    EXPECT_TRUE(f.window->layout_snapshot().bounds_of("branch-popover"));

    // feature (the newer tip) and main: Down and Up wrap around.
    auto rows = f.p().branch_list_filter(f.app);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(*rows[2].name, "main");
    f.keys("down");
    EXPECT_EQ(f.p().selected(), 1u);
    f.keys("down");
    EXPECT_EQ(f.p().selected(), 0u);
    f.keys("up");
    EXPECT_EQ(f.p().selected(), 1u);
    // Enter on the checked-out branch does nothing.
    f.keys("enter");
    EXPECT_FALSE(f.p().switching());
    EXPECT_TRUE(f.p().is_open());
    EXPECT_EQ(git_test::head_branch(f.root), "main");

    f.keys("f e a");
    EXPECT_EQ(f.p().query(), "fea");
    EXPECT_EQ(f.p().selected(), 0u);
    f.keys("enter");
    EXPECT_FALSE(f.p().switching());
    EXPECT_FALSE(f.p().is_open());
    EXPECT_EQ(git_test::head_branch(f.root), "feature");
    EXPECT_EQ(f.toasts(), 0u);

    // The stashes tab keeps the query and lists no branch.
    f.app.advance_clock(300ms);
    ASSERT_TRUE(f.click("branch-label"));
    EXPECT_EQ(f.p().query(), "");
    ASSERT_TRUE(f.click("pane-stashes"));
    EXPECT_EQ(f.p().tab(), branch_picker::PickerTab::Stashes);
    EXPECT_TRUE(f.p().branch_list_filter(f.app).empty());
    f.keys("escape");
    EXPECT_FALSE(f.p().is_open());
}

TEST(BranchPickerOnARepo, AFailedSwitchToastsAndStaysOpen)
{
    PickerFixture f;
    f.home.write(f.root / "f.txt", "dirty\n");
    ASSERT_TRUE(f.click("branch-label"));
    auto rows = f.p().branch_list_filter(f.app);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(*rows[1].name, "feature");
    f.keys("down");
    ASSERT_TRUE(f.click(gui::ElementId("branch-row", 0)));
    EXPECT_EQ(f.p().selected(), 0u);
    EXPECT_FALSE(f.p().switching());
    EXPECT_TRUE(f.p().is_open());
    EXPECT_EQ(git_test::head_branch(f.root), "main");
    ASSERT_EQ(f.toasts(), 1u);
    auto const& toast = f.app.app().default_global<toast::ToastList>().toasts().back();
    EXPECT_EQ(*toast.text, "Could not switch to feature");
    ASSERT_TRUE(toast.detail_text);
    EXPECT_EQ((*toast.detail_text)->find("error: "), std::string::npos);
    EXPECT_NE((*toast.detail_text)->find("f.txt"), std::string::npos);

    // A second failure replaces the first toast.
    ASSERT_TRUE(f.click(gui::ElementId("branch-row", 0)));
    EXPECT_EQ(f.toasts(), 1u);
}

TEST(BranchPickerOnARepo, TheButtonClosesAnOpenPopover)
{
    PickerFixture f;
    ASSERT_TRUE(f.click("branch-label"));
    ASSERT_TRUE(f.p().is_open());
    // The press lands outside the popover and closes it; the click that follows is within 250 ms.
    ASSERT_TRUE(f.click("branch-label"));
    EXPECT_FALSE(f.p().is_open());
    f.app.advance_clock(249ms);
    ASSERT_TRUE(f.click("branch-label"));
    EXPECT_FALSE(f.p().is_open());
    f.app.advance_clock(251ms);
    ASSERT_TRUE(f.click("branch-label"));
    EXPECT_TRUE(f.p().is_open());
    // A press elsewhere closes it too.
    f.window->simulate_mouse_down({ 700, 650 });
    f.window->simulate_mouse_up({ 700, 650 });
    f.app.run_until_idle();
    EXPECT_FALSE(f.p().is_open());
}

TEST(BranchPickerOnARepo, APlainFolderShowsNoGitAndNoPopover)
{
    PickerFixture f(false);
    ASSERT_TRUE(f.click("branch-label"));
    EXPECT_FALSE(f.window->layout_snapshot().bounds_of("branch-popover"));
    f.picker.update(f.app, [](BranchPicker& p, gui::Context<BranchPicker>& cx) { p.checkout_branch_task(false, false, "main", cx); });
    EXPECT_FALSE(f.p().switching());
}
