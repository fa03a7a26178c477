// The changes pane with a diff and the history pane with its lanes and the
// commit detail open, in a real window under Xvfb over a real repository. The
// screenshot goes to /tmp/tarvel-git-panes-*.png for a person to look at.

#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/git/changes.h"
#include "app/git/history.h"
#include "app/git/rails.h"
#include "app/kit/theme.h"
#include "git_panes_repo.h"
#include "gui/gui.h"

#include "app/support/window_run.h"
#include "texts/i18n.h"

namespace {

using namespace std::chrono_literals;

struct Panes {
    gui::Entity<git_changes::ChangesView> changes;
    gui::Entity<git_history::HistoryView> history;

    gui::AnyElement render(gui::Window&, gui::Context<Panes>&)
    {
        return gui::div()
            .size_full()
            .flex()
            .flex_col()
            .bg(theme::pair(0x1E1D1A, 0xFFFDFB))
            .child(gui::div().id("changes-slot").h(340).flex_none().border_b(1).border_color(theme::color(14)).child(gui::AnyElement(changes)))
            .child(gui::div().id("history-slot").flex_1().min_h(0).child(gui::AnyElement(history)));
    }
};

using window_run::rgb_of;
using window_run::box_has;

class GitPanesWindow : public ::testing::Test {
public:
    void SetUp() override
    {
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
        i18n::ui_language = 0;
        repo.build_history();
        repo.make_dirty();
    }
    void TearDown() override { theme::theme_is_dark = 1; }

    gui::CapturedImage capture(bool dark, std::string const& name)
    {
        theme::theme_is_dark = dark ? 1 : 0;
        gui::Entity<git_state::GitState> git;
        gui::Entity<git_history::HistoryView> history;
        gui::Entity<git_changes::ChangesView> changes;
        std::vector<window_run::Shot> shots;
        auto ready = [&](gui::App& app, gui::Window&) { return history.read(app).detail() && changes.read(app).diff(); };
        // Show the feature commit's path: its lane stays bright, the rest dims.
        auto select_feature = [&](gui::App& app, gui::Window&) {
            auto const& commits = *git.read(app).commits();
            for (size_t i = 0; i < commits.size(); ++i)
                if (commits[i].subject == "Feature work")
                    history.update(app, [i](git_history::HistoryView& v, auto& cx) { v.select_commit(i, cx); });
        };
        auto detail_ready = [&](gui::App& app, gui::Window& w) { return ready(app, w) && history.read(app).detail()->hash == history.read(app).selected(); };
        window_run::run(platform,
            [&](gui::App& app) -> gui::Window& {
                window_run::use_program_assets(app);
                git = git_state::GitState::create(repo.root(), app);
                changes = git_changes::ChangesView::create(git, app);
                history = git_history::HistoryView::create(git, app);
                return window_run::open<Panes>(app, { 1400, 900 }, [&](gui::Context<Panes>&) { return Panes { changes, history }; });
            },
            { { 0, ready, select_feature }, window_run::shoot(shots, "/tmp/tarvel-git-panes-" + name + ".png", 4, detail_ready) });
        return window_run::only_image(std::move(shots), snapshot);
    }

    gui::Bounds bounds_of(gui::ElementId const& id)
    {
        auto b = snapshot.bounds_of(id);
        EXPECT_TRUE(b) << id.to_string();
        return b.value_or(gui::Bounds {});
    }

    git_panes::Repo repo;
    std::unique_ptr<gui::Platform> platform;
    gui::LayoutSnapshot snapshot;
};

void check_panes(GitPanesWindow& t, gui::CapturedImage const& image)
{
    ASSERT_EQ(image.width, 1400);
    // The change list, the diff and the history with its detail are all laid out.
    gui::Bounds list = t.bounds_of("changes-pane");
    EXPECT_NEAR(list.size.width, 360, 1);
    gui::Bounds diff = t.bounds_of("diff");
    EXPECT_GT(diff.size.height, 100);
    gui::Bounds detail = t.bounds_of("commit-detail");
    gui::Bounds history = t.bounds_of("history-pane");
    EXPECT_GT(detail.left(), history.left() + history.size.width / 3);

    // The staged a.txt diff shows a deleted and an added line in their tints.
    gui::Hsla panel = theme::pair(0x1E1D1A, 0xFFFDFB);
    EXPECT_TRUE(box_has(image, diff, rgb_of(theme::mix(panel, theme::rgb_to_hsla(0x2A9B4F, 0.1f))), 4)) << "added tint";
    EXPECT_TRUE(box_has(image, diff, rgb_of(theme::mix(panel, theme::rgb_to_hsla(0xDC2627, 0.1f))), 4)) << "deleted tint";

    // The HEAD commit's dot in amber on the first row's rails, the right end of the row.
    gui::Bounds first = t.bounds_of(gui::ElementId("commit", 0));
    gui::Bounds rails { { first.right() - 3 * git_rails::LANE_SPACING, first.top() }, { 3 * git_rails::LANE_SPACING, first.size.height } };
    EXPECT_TRUE(box_has(image, rails, { 0xF8, 0xBA, 0x3F }, 10)) << "HEAD dot";
    // The selected commit's parent chip is in the detail.
    EXPECT_TRUE(t.bounds_of(gui::ElementId("parent", 0)).size.height > 0);
}

}

TEST_F(GitPanesWindow, DarkAppearance)
{
    auto image = capture(true, "dark");
    check_panes(*this, image);
}

TEST_F(GitPanesWindow, LightAppearance)
{
    auto image = capture(false, "light");
    check_panes(*this, image);
}
