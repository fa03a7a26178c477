// The git page in a real window under Xvfb: header with branch, upstream
// counts, facepile and switch over the history pane, and the branch picker's
// popover open beside it. The screenshot goes to /tmp/tarvel-git-page.png for
// a person to look at.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "app/kit/assets.h"
#include "app/git/branch_picker.h"
#include "app/kit/fonts.h"
#include "app/git/view.h"
#include "app/kit/theme.h"
#include "git_views_support.h"
#include "gui/gui.h"

#include "app/support/window_run.h"
#include "texts/i18n.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct GitPage {
    gui::Entity<git_state::GitState> git;
    gui::Entity<branch_picker::BranchPicker> picker;
    gui::Entity<git_view::GitView> view;

    gui::AnyElement render(gui::Window&, gui::Context<GitPage>&)
    {
        return gui::div()
            .size_full()
            .flex()
            .flex_row()
            .bg(theme::color(0))
            .text_color(theme::color(4))
            .font_family(theme::ui_font().family)
            .text_size(theme::ui_font_size())
            .child(gui::div().id("side").w(260).flex_none().flex().flex_col().p(12).child(gui::AnyElement(picker)))
            .child(gui::div().flex_1().min_w(0).flex().flex_col().child(gui::AnyElement(view)));
    }
};

void commit_as(fs::path const& root, std::string const& name, std::string const& email, std::string const& file, std::string const& message)
{
    std::ofstream(root / file, std::ios::app) << message << "\n";
    git_test::run_git(root, { "add", "." });
    git_test::run_git(root, { "-c", "user.name=" + name, "-c", "user.email=" + email, "commit", "-q", "-m", message });
}

}

TEST(GitPageWindow, HeaderAndBranchPopover)
{
    auto platform = gui::Platform::sdl();
    if (!platform)
        GTEST_SKIP() << platform.error();
    i18n::set_language("en");
    test_env::TempHome home;
    auto root = home.root() / "repo";
    fs::create_directories(root);
    git_test::run_git(root, { "init", "-q", "-b", "main" });
    char const* people[][2] = { { "Ann Lee", "ann@example.com" }, { "Bo Chen", "bo@example.com" }, { "Cy Ortiz", "cy@example.com" },
        { "Di Park", "di@example.com" }, { "Ed Moss", "ed@example.com" }, { "Fay Wu", "fay@example.com" } };
    for (int i = 0; i < 14; ++i)
        commit_as(root, people[i % 6 > 3 ? i % 6 : i % 3][0], people[i % 6 > 3 ? i % 6 : i % 3][1], "notes.txt", "Change number " + std::to_string(i + 1));
    git_test::run_git(root, { "remote", "add", "origin", "https://example.org/demo.git" });
    git_test::run_git(root, { "update-ref", "refs/remotes/origin/main", "HEAD~2" });
    git_test::run_git(root, { "branch", "-q", "--set-upstream-to=origin/main", "main" });
    git_test::run_git(root, { "branch", "-q", "feature/login-form", "HEAD~4" });
    git_test::run_git(root, { "branch", "-q", "fix-typo", "HEAD~1" });
    std::ofstream(root / "draft.txt") << "draft\n";

    bool opened = false;
    std::vector<window_run::Shot> shots;
    auto loaded = [](gui::App& app, gui::Window& window) { return gui::Entity<GitPage>(window.root_view().slot()).read(app).git.read(app).loaded(); };
    auto open_picker = [&](gui::App& app, gui::Window& window) {
        opened = true;
        gui::Entity<GitPage>(window.root_view().slot()).read(app).picker.update(app, [&](branch_picker::BranchPicker& p, gui::Context<branch_picker::BranchPicker>& cx) { p.toggle_open(window, cx); });
    };
    // The people and the branches are read after the rows.
    auto filled = [](gui::App&, gui::Window& window) {
        auto const& snapshot = window.layout_snapshot();
        return snapshot.contains(gui::ElementId("face", 0)) && snapshot.contains("git-ahead") && snapshot.contains("branch-popover");
    };
    theme::theme_is_dark = 1;
    window_run::Options options;
    options.tick = 50ms;
    window_run::run(*platform,
        [&](gui::App& app) -> gui::Window& {
            window_run::use_program_assets(app);
            return window_run::open<GitPage>(app, { 1280, 760 }, [&](gui::Context<GitPage>& cx) {
                GitPage page;
                page.git = git_state::GitState::create(root, cx.app());
                page.picker = branch_picker::BranchPicker::create(page.git, cx.app());
                auto changes = git_changes::ChangesView::create(page.git, cx.app());
                auto history = git_history::HistoryView::create(page.git, cx.app());
                auto facepile = git_people::Facepile::create(page.git, cx.app());
                facepile.update(cx, [](git_people::Facepile& f, gui::Context<git_people::Facepile>&) { f.locate_gh = [] { return std::optional<fs::path>(); }; });
                page.view = git_view::GitView::create(page.git, changes, history, facepile, cx.app());
                return page;
            });
        },
        { { 0, loaded, open_picker }, window_run::shoot(shots, "/tmp/tarvel-git-page.png", 4, filled) }, options);
    theme::theme_is_dark = 0;
    ASSERT_EQ(shots.size(), 1u);
    auto const& image = shots[0].image;
    auto const& snapshot = shots[0].tree;

    ASSERT_TRUE(opened);
    EXPECT_TRUE(snapshot.contains("git-header"));
    EXPECT_TRUE(snapshot.contains("git-ahead"));
    EXPECT_TRUE(snapshot.contains("branch-popover"));
    EXPECT_TRUE(snapshot.contains(gui::ElementId("face", 0)));
    auto popover = snapshot.bounds_of("branch-popover");
    auto button = snapshot.bounds_of("branch-label");
    ASSERT_TRUE(popover && button);
    EXPECT_NEAR(popover->origin.x, button->origin.x, 1);
    EXPECT_NEAR(popover->origin.y, button->origin.y + button->size.height + 4, 1);
    ASSERT_GT(image.width, 0u);
}
