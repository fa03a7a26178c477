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

std::array<int, 3> rgb_of(gui::Hsla c)
{
    gui::Rgba r = theme::hsla_to_rgba(c);
    return { int(std::lround(r.r * 255)), int(std::lround(r.g * 255)), int(std::lround(r.b * 255)) };
}

bool box_has(gui::CapturedImage const& image, gui::Bounds b, std::array<int, 3> want, int tolerance)
{
    for (int y = std::max(0, int(b.top())); y < std::min(image.height, int(b.bottom())); ++y)
        for (int x = std::max(0, int(b.left())); x < std::min(image.width, int(b.right())); ++x) {
            auto px = image.pixel(x, y);
            if (std::abs(px[0] - want[0]) <= tolerance && std::abs(px[1] - want[1]) <= tolerance && std::abs(px[2] - want[2]) <= tolerance)
                return true;
        }
    return false;
}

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
        gui::App app(std::move(platform));
        gui::CapturedImage image;
        std::function<void()> check;
        base::Instant give_up {};
        gui::Window* shown = nullptr;
        gui::Entity<git_state::GitState> git;
        gui::Entity<git_history::HistoryView> history;
        gui::Entity<git_changes::ChangesView> changes;
        std::int64_t settled_frames = -1;
        app.run([&](gui::App& app) {
            app.set_asset_source(assets::source());
            app.set_reduce_motion(true);
            auto fonts = theme::register_embedded_fonts();
            EXPECT_TRUE(fonts.is_ok());
            git = git_state::GitState::create(repo.root(), app);
            changes = git_changes::ChangesView::create(git, app);
            history = git_history::HistoryView::create(git, app);
            gui::OpenWindowOptions options;
            options.platform.size = { 1400, 900 };
            options.platform.visible = false;
            shown = &app.open_window<Panes>(options, [&](gui::Context<Panes>&) { return Panes { changes, history }; });
            give_up = base::clock().now() + 10s;
            check = [&] {
                auto& window = *shown;
                bool ready = history.read(app).detail() && changes.read(app).diff();
                if (ready && settled_frames < 0) {
                    // Show the feature commit's path: its lane stays bright, the rest dims.
                    auto const& commits = *git.read(app).commits();
                    for (size_t i = 0; i < commits.size(); ++i)
                        if (commits[i].subject == "Feature work")
                            history.update(app, [i](git_history::HistoryView& v, auto& cx) { v.select_commit(i, cx); });
                    settled_frames = std::int64_t(window.frame_count());
                }
                bool detail_ready = ready && history.read(app).detail() && history.read(app).detail()->hash == history.read(app).selected();
                if ((detail_ready && std::int64_t(window.frame_count()) >= settled_frames + 4) || base::clock().now() > give_up) {
                    auto captured = window.platform_window().capture_rgba();
                    if (captured)
                        image = std::move(*captured);
                    snapshot = window.layout_snapshot();
                    (void)gui::write_png(image, "/tmp/tarvel-git-panes-" + name + ".png");
                    app.quit();
                    return;
                }
                window.refresh_all();
                app.platform().post_at(base::clock().now() + 30ms, check);
            };
            app.platform().post_at(base::clock().now() + 30ms, check);
        });
        platform = nullptr;
        return image;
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
