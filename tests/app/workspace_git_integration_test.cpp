/*
 * Checks how file watcher events are reduced to a change record, and how a live watcher turns
 * several writes into one refresh. The first test feeds made-up paths to the classifier; the
 * second needs a real repository, real file events and the app's hand-driven clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/stubs/git_views.h"
#include "base/spawn.h"
#include "gui/test_app.h"
#include "state_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using git_state::Change;

namespace {

base::WatchEvent event(fs::path p) { return { base::WatchEvent::Kind::Modify, std::move(p), false }; }

}

TEST(ProjectGit, WatcherEventsBecomeChanges)
{
    git::Repo repo { "/r", "/r/.git", "/r/.git" };
    std::vector<fs::path> watched = { "/r/.git/index", "/r/.git/HEAD", "/r/.git/refs" };
    struct Case {
        std::vector<fs::path> paths;
        std::optional<Change> change;
    };
    // A path in the tree sets only the second flag, while a watched git path, or one below it,
    // sets both. Unwatched git paths and the two build folders give no change at all, and in a
    // mixed batch they do not hide the README.
    Case const cases[] = {
        { { "/r/src/a.c" }, Change { false, true } },
        { { "/r/.git/index" }, Change { true, true } },
        { { "/r/.git/refs/heads/main" }, Change { true, true } },
        { { "/r/.git/objects/ab/cdef" }, std::nullopt },
        { { "/r/node_modules/x/y.js", "/r/target/debug/a" }, std::nullopt },
        { { "/r/.git/objects/ab", "/r/README" }, Change { false, true } },
    };
    for (auto const& c : cases) {
        std::vector<base::WatchEvent> events;
        for (auto const& p : c.paths)
            events.push_back(event(p));
        EXPECT_EQ(git_state::classify_change(events, repo, watched), c.change) << c.paths[0];
    }
    EXPECT_EQ(git_state::project_prefix("/r/sub/dir", repo), "sub/dir/");
    // The root itself has an empty prefix, not "/", and so has a folder without a repository.
    EXPECT_EQ(git_state::project_prefix("/r", repo), "");
    EXPECT_EQ(git_state::project_prefix("/r", std::nullopt), "");
}

TEST(ProjectGit, AChangeInTheTreeSettlesIntoOneRefresh)
{
    test_env::TempHome home;
    auto root = home.root() / "repo";
    fs::create_directories(root / "sub");
    base::SpawnOptions init;
    init.argv = { "git", "init", "-q", root.string() };
    ASSERT_TRUE(base::run(init).is_ok());

    gui::TestApp app;
    auto git = git_state::GitState::create(root / "sub", app.app());
    app.run_until_idle();
    ASSERT_TRUE(git.read(app).repo());
    EXPECT_EQ(git.read(app).prefix(), "sub/");
    EXPECT_TRUE(git.read(app).has_watcher());
    EXPECT_EQ(git.read(app).refreshes(), 1u);

    home.write(root / "sub" / "a.txt", "one");
    home.write(root / "sub" / "b.txt", "two");
    // Real time must pass for the operating system to report the writes; the app's clock stands
    // still meanwhile, so the count stays at 1.
    std::this_thread::sleep_for(300ms);
    app.run_until_idle();
    EXPECT_EQ(git.read(app).refreshes(), 1u);
    // Only now does the settling delay run out, and both files together cost one refresh, from 1
    // to 2.
    app.advance_clock(400ms);
    EXPECT_EQ(git.read(app).refreshes(), 2u);
    EXPECT_EQ(git.read(app).last_refresh(), (Change { false, true }));
}
