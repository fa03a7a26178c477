// The git page in a real window under Xvfb: header with branch, upstream
// counts, facepile and switch over the history pane, and the branch picker's
// popover open beside it. The screenshot goes to /tmp/tarvel-git-page.png for
// a person to look at.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>

#include "app/kit/assets.h"
#include "app/git/branch_picker.h"
#include "app/kit/fonts.h"
#include "app/git/changes.h"
#include "app/git/view.h"
#include "app/kit/theme.h"
#include "git_views_support.h"
#include "gui/gui.h"

#include "app/support/window_run.h"
#include "app/support/xdo.h"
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

// The git view as the program composes it, on the repository at `root`, beside the branch picker.
GitPage make_page(fs::path const& root, gui::Context<GitPage>& cx)
{
    GitPage page;
    page.git = git_state::GitState::create(root, cx.app());
    page.picker = branch_picker::BranchPicker::create(page.git, cx.app());
    auto changes = git_changes::ChangesView::create(page.git, cx.app());
    auto history = git_history::HistoryView::create(page.git, cx.app());
    auto facepile = git_people::Facepile::create(page.git, cx.app());
    facepile.update(cx, [](git_people::Facepile& f, gui::Context<git_people::Facepile>&) { f.locate_gh = [] { return std::optional<fs::path>(); }; });
    page.view = git_view::GitView::create(page.git, changes, history, facepile, cx.app());
    return page;
}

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
            return window_run::open<GitPage>(app, { 1280, 760 }, [&](gui::Context<GitPage>& cx) { return make_page(root, cx); });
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

namespace {

// The columns of `area` where some pixel differs clearly from `bg`, as [first, last]; empty when none.
std::optional<std::pair<int, int>> ink_columns(gui::CapturedImage const& image, gui::Bounds area, std::array<int, 3> bg)
{
    std::optional<std::pair<int, int>> out;
    int x0 = std::max(0, int(area.origin.x)), x1 = std::min(int(image.width), int(area.origin.x + area.size.width));
    int y0 = std::max(0, int(area.origin.y)), y1 = std::min(int(image.height), int(area.origin.y + area.size.height));
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y) {
            auto const* p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
            if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 90) {
                out = out ? std::pair { out->first, x } : std::pair { x, x };
                break;
            }
        }
    return out;
}

}

// Line numbers of any length read whole on their own row, in both columns, inside
// a gutter as wide as the diff's largest number needs.
TEST(GitPageWindow, DiffLineNumbersReadWholeOnTheirRow)
{
    if (auto probe = gui::Platform::sdl(); !probe)
        GTEST_SKIP() << probe.error();
    i18n::set_language("en");
    struct Case {
        int lines;
        int changed;
        int digits;
    };
    for (auto c : { Case { 6, 3, 1 }, Case { 200, 150, 3 }, Case { 12010, 12000, 5 } }) {
        SCOPED_TRACE(std::to_string(c.digits) + " digits");
        test_env::TempHome home;
        auto root = home.root() / "repo";
        fs::create_directories(root);
        git_test::run_git(root, { "init", "-q", "-b", "main" });
        std::string text;
        for (int i = 1; i <= c.lines; ++i)
            text += "line " + std::to_string(i) + "\n";
        std::ofstream(root / "long.txt") << text;
        git_test::run_git(root, { "add", "." });
        git_test::run_git(root, { "-c", "user.name=Ann", "-c", "user.email=ann@example.com", "commit", "-q", "-m", "lines" });
        auto at = text.find("line " + std::to_string(c.changed) + "\n");
        text.replace(at, 4, "LINE");
        std::ofstream(root / "long.txt") << text;

        // Each run takes the platform it is given.
        auto platform = gui::Platform::sdl();
        ASSERT_TRUE(platform) << platform.error();
        std::string xid;
        std::vector<window_run::Shot> shots;
        auto page = [](gui::App& app, gui::Window& window) -> GitPage const& { return gui::Entity<GitPage>(window.root_view().slot()).read(app); };
        // The header settles once the facepile has its faces: the switch stays where it is clicked.
        auto loaded = [&](gui::App& app, gui::Window& window) {
            return page(app, window).git.read(app).loaded() && window.layout_snapshot().contains(gui::ElementId("face", 0));
        };
        auto open_changes = [&](gui::App&, gui::Window& window) {
            xid = xdo::own_window();
            xdo::hover_click(xid, window.layout_snapshot().bounds_of("git-changes")->center());
        };
        auto diff_shown = [&](gui::App& app, gui::Window& window) {
            return page(app, window).view.read(app).changes_view().read(app).diff() && window.layout_snapshot().contains(gui::ElementId("diff-line", 1));
        };
        window_run::run(*platform,
            [&](gui::App& app) -> gui::Window& {
                window_run::use_program_assets(app);
                return window_run::open<GitPage>(app, { 1280, 760 }, [&](gui::Context<GitPage>& cx) { return make_page(root, cx); }, true);
            },
            { { 4, loaded, open_changes }, window_run::shoot(shots, "/tmp/tarvel-diff-gutter-" + std::to_string(c.digits) + ".png", 2, diff_shown) });
        ASSERT_EQ(shots.size(), 1u);
        auto const& image = shots[0].image;
        // The first context line, just under the hunk's header: both its numbers have `digits` digits.
        auto row = shots[0].tree.bounds_of(gui::ElementId("diff-line", 1));
        ASSERT_TRUE(row);
        auto const* edge = &image.rgba[(size_t(row->center().y) * image.width + size_t(row->origin.x + 2)) * 4];
        std::array<int, 3> bg { edge[0], edge[1], edge[2] };
        for (auto id : { "diff-old", "diff-new" }) {
            auto cell = shots[0].tree.bounds_of(gui::ElementId(id, 1));
            ASSERT_TRUE(cell) << id;
            // The digits' room: the column without the 8 px gap on its right.
            float room = cell->size.width - 8;
            auto ink = ink_columns(image, { { cell->origin.x - 7, row->origin.y }, { cell->size.width + 7, row->size.height } }, bg);
            ASSERT_TRUE(ink) << id << ": no number";
            // Wrapped, the row shows only the number's last digits.
            EXPECT_GE(float(ink->second - ink->first + 1), room * (float(c.digits) - 0.6f) / float(c.digits)) << id << ": the number does not read whole on its row";
            EXPECT_GE(float(ink->first), cell->origin.x - 0.5f) << id << ": the number runs out of its column";
            EXPECT_LE(float(ink->second), cell->origin.x + room + 0.5f) << id << ": the number runs into the gap";
        }
    }
}
