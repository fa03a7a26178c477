/*
 * Makes real changes under the temporary folder and checks which events the watcher reports. The
 * watcher passes batches to a handler that stores them under a mutex, while the test thread sleeps
 * on a condition variable until the wanted path turns up or five seconds pass. A watch must be in
 * place before the change it should see.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/support/deep_tree.h"
#include "base/watch.h"

namespace fs = std::filesystem;

namespace {

struct Collector {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<base::WatchEvent> events;

    // The handler keeps a pointer to this collector, which must outlive the watcher. The tests
    // declare the collector first, so it is destroyed last.
    base::FileWatcher::Handler handler()
    {
        return [this](std::vector<base::WatchEvent> const& batch) {
            std::lock_guard lock(mutex);
            events.insert(events.end(), batch.begin(), batch.end());
            changed.notify_all();
        };
    }
    bool wait_for(fs::path const& path)
    {
        std::unique_lock lock(mutex);
        // The predicate runs before the first sleep, so an event that came earlier still counts.
        // Events are not cleared, so a second wait for the same path would return at once.
        return changed.wait_for(lock, std::chrono::seconds(5), [&] {
            for (auto const& e : events) {
                if (e.path == path)
                    return true;
            }
            return false;
        });
    }
};

fs::path fresh_dir(char const* name)
{
    // The process id keeps parallel runs apart; the removal clears what an earlier process with
    // the same id left.
    auto dir = fs::temp_directory_path() / (std::string("tarvel-watch-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}

TEST(FileWatcher, RecursiveWatchFollowsNewDirectories)
{
    auto dir = fresh_dir("rec");
    Collector c;
    auto watcher = base::FileWatcher::create(c.handler()).value();
    ASSERT_TRUE(watcher->watch(dir, true).is_ok());
    fs::create_directories(dir / "q1");
    ASSERT_TRUE(c.wait_for(dir / "q1"));
    // The new directory is watched too, so a file written inside it is seen.
    std::ofstream(dir / "q1" / "meta.json") << "{}";
    EXPECT_TRUE(c.wait_for(dir / "q1" / "meta.json"));
}

TEST(FileWatcher, NonRecursiveFileWatchAndErrors)
{
    auto dir = fresh_dir("file");
    std::ofstream(dir / "HEAD") << "ref: refs/heads/main\n";
    Collector c;
    auto watcher = base::FileWatcher::create(c.handler()).value();
    ASSERT_TRUE(watcher->watch(dir / "HEAD", false).is_ok());
    std::ofstream(dir / "HEAD", std::ios::app) << "x";
    EXPECT_TRUE(c.wait_for(dir / "HEAD"));
    EXPECT_TRUE(watcher->watch(dir / "missing", true).is_error());
}

// Folders nested deeper than a path can name cannot be watched: each is listed
// for polling and the first is logged once.
TEST(FileWatcher, FoldersThatCannotBeWatchedAreListed)
{
    auto dir = fresh_dir("deep");
    fs::create_directories(dir / "shallow");
    // A failed ASSERT in the helper only returns from the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(make_tree_deeper_than_a_path(dir.string()));
    Collector c;
    auto watcher = base::FileWatcher::create(c.handler()).value();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(watcher->watch(dir, true).is_ok());
    auto log = testing::internal::GetCapturedStderr();
    auto unwatched = watcher->unwatched();
    // With an empty list the loop below would check nothing and pass.
    ASSERT_FALSE(unwatched.empty());
    for (auto const& p : unwatched)
        EXPECT_TRUE(p.native().starts_with((dir / deep_tree_level()).native())) << p.native().size();
    EXPECT_TRUE(log.starts_with("tarvel-quorbs: file watch: cannot watch ")) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    // The rest is still watched.
    std::ofstream(dir / "shallow" / "a") << "x";
    EXPECT_TRUE(c.wait_for(dir / "shallow" / "a"));
    // The watcher goes first, so that it is not running while its folders are deleted.
    watcher.reset();
    EXPECT_EQ(std::system(("rm -rf '" + dir.string() + "'").c_str()), 0);
}
