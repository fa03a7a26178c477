/*
 * Runs GitState against real repositories built in a temporary home, along with the helpers that
 * sort watcher events, cut path prefixes and walk plain folders. Creating a state starts its first
 * refresh; the answers arrive while the test app runs, and the tests then read the lists the state
 * holds. Two clocks matter: git and the file watcher work in real time, while settling and polling
 * follow the test clock, which moves when a test advances it. Tests that hold git back must pump
 * the platform alone, since waiting for background work would wait for the held query too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/git/history.h"
#include "app/git/state.h"
#include "git_views_support.h"
#include "git/graph.h"
#include "base/spawn.h"
#include "base/support/deep_tree.h"
#include "gui/test_app.h"
#include "state_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using git_state::Change;
using git_state::GitState;

namespace {

base::WatchEvent event(fs::path p) { return { base::WatchEvent::Kind::Modify, std::move(p), false }; }

// Returns void because ASSERT_TRUE needs it; a failure ends this helper but not the calling test.
// The identity is passed on the command line so commits work without any git configuration, and
// signing is off so no key is asked for.
void run_git(fs::path const& dir, std::vector<std::string> args)
{
    base::SpawnOptions o;
    o.argv = { "git", "-C", dir.string(), "-c", "user.name=Ann", "-c", "user.email=ann@example.com", "-c", "commit.gpgsign=false" };
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    auto r = base::run(o);
    ASSERT_TRUE(r.is_ok() && r->success()) << args[0];
}

// A repository with one commit on main.
fs::path make_repo(test_env::TempHome& home)
{
    auto root = home.root() / "repo";
    fs::create_directories(root);
    // The branch is named here because git's default depends on the user's configuration, and
    // tests compare the branch with main.
    run_git(root, { "init", "-q", "-b", "main" });
    home.write(root / "README", "hello\n");
    home.write(root / "app" / "src" / "index.ts", "x\n");
    // Begins with the same letters as the app folder but lies outside it, so a project opened at
    // app/ must not list it.
    home.write(root / "apple.txt", "a\n");
    run_git(root, { "add", "." });
    run_git(root, { "commit", "-q", "-m", "first" });
    return root;
}

// Two lines of work merged, their commit dates interleaved: the walk meets the
// commits in the order X M2 S2 M1 S1 R, a topological log lists X S2 S1 M2 M1 R;
// `older` linear commits come before R.
fs::path make_interleaved_repo(test_env::TempHome& home, int older = 0)
{
    auto root = home.root() / "interleaved";
    fs::create_directories(root);
    run_git(root, { "init", "-q", "-b", "main" });
    std::string stream;
    // Appends one fast-import record. The data line must give the subject's exact byte count, or
    // the import misreads what follows. The first parent is written as from and later ones as
    // merge, which keeps their order in the commit.
    auto commit = [&](char const* ref, int mark, int time, char const* subject, std::vector<int> parents) {
        stream += std::string("commit refs/heads/") + ref + "\nmark :" + std::to_string(mark) + "\ncommitter Ann <ann@example.com> "
            + std::to_string(time) + " +0000\ndata " + std::to_string(std::strlen(subject)) + "\n" + subject + "\n";
        for (size_t i = 0; i < parents.size(); ++i)
            stream += (i ? "merge :" : "from :") + std::to_string(parents[i]) + "\n";
    };
    // The older commits take marks and times from 100 upward, each on top of the one before. With
    // older = 12 they end at mark 111, which is 99 + 12, the parent given to R; their times stay
    // below R's 1000.
    for (int i = 0; i < older; ++i)
        commit("main", 100 + i, 100 + i, "old", i ? std::vector<int> { 99 + i } : std::vector<int> {});
    commit("main", 1, 1000, "R", older ? std::vector<int> { 99 + older } : std::vector<int> {});
    commit("main", 2, 2000, "S1", { 1 });
    commit("main", 3, 3000, "M1", { 1 });
    commit("main", 4, 4000, "S2", { 2 });
    commit("main", 5, 5000, "M2", { 3 });
    // The side line and the main line are both written to main with explicit parents, so the
    // branch tip jumps between them; X ends up as the tip and reaches both. Its first parent is
    // M2.
    commit("main", 6, 6000, "X", { 5, 4 });
    home.write(root / "stream", stream);
    base::SpawnOptions o;
    // The folder is passed as $0 instead of being pasted into the script, so spaces in the path do
    // no harm. The stream file is removed only if the import succeeds.
    o.argv = { "sh", "-c", "git -C \"$0\" fast-import --quiet < \"$0/stream\" && rm \"$0/stream\"", root.string() };
    auto r = base::run(o);
    EXPECT_TRUE(r.is_ok() && r->success());
    return root;
}

std::vector<std::string> subjects(std::vector<git::Commit> const& commits)
{
    std::vector<std::string> out;
    for (auto const& c : commits)
        out.push_back(c.subject);
    return out;
}

// Puts a `git` first on PATH that holds every topological log until released;
// everything else goes straight to the real one.
class TopoGate {
public:
    // The saved PATH is read before anything is changed, as the destructor puts it back and the
    // search below runs over it.
    explicit TopoGate(fs::path dir)
        : m_dir(std::move(dir))
        , m_saved(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        std::string real;
        std::string_view path = m_saved;
        // Finds the first executable git before the gate's own folder goes on PATH. The wrapper
        // calls it by full path; a bare name would find the wrapper again and loop.
        while (real.empty() && !path.empty()) {
            auto colon = path.find(':');
            auto candidate = fs::path(path.substr(0, colon)) / "git";
            if (::access(candidate.c_str(), X_OK) == 0)
                real = candidate.string();
            // The last entry has no colon after it, so the rest becomes empty and the loop ends.
            path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
        }
        fs::create_directories(m_dir);
        // The script looks through its arguments for --topo-order and, if it is there, checks
        // every 10 ms whether the open file exists. The loop leaves the arguments untouched, so
        // exec hands them on as they came. The temporary stream closes at the end of the
        // statement, so the script is complete before it can be run.
        std::ofstream(m_dir / "git") << "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = --topo-order ]; then\n    while [ ! -e '"
                                       << (m_dir / "open").string() << "' ]; do sleep 0.01; done\n  fi\ndone\nexec '" << real << "' \"$@\"\n";
        fs::permissions(m_dir / "git", fs::perms::owner_all);
        ::setenv("PATH", (m_dir.string() + ":" + m_saved).c_str(), 1);
    }
    // A copy would open the gate and restore PATH when it went away, while the first gate was
    // still in use.
    TopoGate(TopoGate const&) = delete;
    TopoGate& operator=(TopoGate const&) = delete;
    // Never leaves a query hanging, whatever the test did.
    ~TopoGate()
    {
        open();
        ::setenv("PATH", m_saved.c_str(), 1);
    }
    // The existence of the file is the signal, not its content. It is not removed again, so once
    // open the gate lets later logs through without a wait.
    void open() { std::ofstream(m_dir / "open") << ""; }

private:
    fs::path m_dir;
    std::string m_saved;
};

}

TEST(GitState, WalkOrderedRowsStandInUntilTheSortedLogAnswers)
{
    test_env::TempHome home;
    auto root = make_interleaved_repo(home);
    std::vector<std::string> walk { "X", "M2", "S2", "M1", "S1", "R" };
    std::vector<std::string> topo { "X", "S2", "S1", "M2", "M1", "R" };
    gui::TestApp app;
    {
        // The gate must stand before the state is created, because the first refresh starts its
        // git queries right then. The block ends the gate, and so restores PATH, before the second
        // half of the test.
        TopoGate gate(home.root() / "gate");
        auto state = GitState::create(root, app.app());
        // The sorted log is held back: the rows come from the walk, and nothing after waits on them.
        auto deadline = std::chrono::steady_clock::now() + 60s;
        // Both loops share one deadline, so a stuck refresh fails the checks below after 60
        // seconds instead of hanging. The first waits for rows, the second for the state to call
        // itself loaded.
        while (state.read(app).commits()->empty() && std::chrono::steady_clock::now() < deadline) {
            app.platform().run_until_idle();
            std::this_thread::sleep_for(5ms);
        }
        while (!state.read(app).loaded() && std::chrono::steady_clock::now() < deadline) {
            app.platform().run_until_idle();
            std::this_thread::sleep_for(5ms);
        }
        auto const& g = state.read(app);
        EXPECT_EQ(subjects(*g.commits()), walk);
        EXPECT_EQ(g.graph()->size(), walk.size());
        EXPECT_TRUE(g.history_preview());
        EXPECT_TRUE(g.loaded());
        EXPECT_EQ(g.status().branch, "main");
        // Loaded does not mean finished: the state is usable with the preview rows while the
        // sorted log is still being waited for.
        EXPECT_TRUE(g.in_flight());
        // The branch walk waits for the sorted rows, off their path.
        EXPECT_FALSE(g.branches_loaded());

        gate.open();
        // With the gate open it is fine to wait for background work again.
        app.run_until_idle();
        EXPECT_EQ(subjects(*state.read(app).commits()), topo);
        EXPECT_FALSE(state.read(app).history_preview());
        EXPECT_TRUE(state.read(app).branches_loaded());
        EXPECT_FALSE(state.read(app).in_flight());
    }

    // With a commit-graph file the topological log streams on its own: no stand-in.
    auto repo = git::discover(root);
    ASSERT_TRUE(repo);
    // The preview is wanted while the repository has no commit-graph file, and the answer turns to
    // false once git has written one.
    EXPECT_TRUE(git_state::query_graph_preview(*repo));
    run_git(root, { "commit-graph", "write", "--reachable" });
    EXPECT_FALSE(git_state::query_graph_preview(*repo));
    auto state = GitState::create(root, app.app());
    app.run_until_idle();
    EXPECT_EQ(subjects(*state.read(app).commits()), topo);
    EXPECT_FALSE(state.read(app).history_preview());
}

// Runs posted work and frames, without waiting on background work, until `done`.
template<typename F>
bool pump_until(gui::TestApp& app, F&& done)
{
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        app.platform().run_until_idle();
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

TEST(GitState, TheSortedRowsKeepTheCommitUnderThePointerInPlace)
{
    test_env::TempHome home;
    // Twelve older commits and the six of the merge make 18 rows, to give a window 300 high
    // something to scroll.
    auto root = make_interleaved_repo(home, 12);
    gui::TestApp app;
    TopoGate gate(home.root() / "gate");
    auto state = GitState::create(root, app.app());
    auto history = git_history::HistoryView::create(state, app.app());
    using Host = git_test::Host<git_history::HistoryView>;
    gui::OpenWindowOptions options;
    options.platform.size = { 800, 300 };
    gui::TestWindow window(app.app(), app.app().open_window<Host>(options, [&](gui::Window&, gui::Context<Host>&) { return Host { history }; }));
    // Rows outside the drawn part of the list have no bounds and are skipped, so the answer is the
    // subject of the row really on screen at that point, or an empty string.
    auto subject_under = [&](gui::Point p) -> std::string {
        auto const& commits = *state.read(app).commits();
        for (size_t i = 0; i < commits.size(); ++i)
            if (auto b = window.window().layout_snapshot().bounds_of(gui::ElementId("commit", i)); b && b->contains(p))
                return commits[i].subject;
        return {};
    };
    // Row 1 must be laid out before its bounds are read below, and the rows must still be the
    // preview ones, or there would be no move to observe.
    ASSERT_TRUE(pump_until(app, [&] { return window.window().layout_snapshot().contains(gui::ElementId("commit", 1)); }));
    ASSERT_TRUE(state.read(app).history_preview());
    auto row = *window.window().layout_snapshot().bounds_of(gui::ElementId("commit", 1));
    // The point stays fixed for the rest of the test while the rows move beneath it.
    gui::Point pointer { row.left() + 20, row.top() + row.size.height / 2 };
    window.simulate_mouse_move(pointer);
    ASSERT_TRUE(pump_until(app, [&] { return subject_under(pointer) == "M2"; }));

    // M2 moves from the second row to the fourth: the list scrolls by two rows and keeps it under the pointer.
    gate.open();
    ASSERT_TRUE(pump_until(app, [&] { return !state.read(app).history_preview(); }));
    // The new order is stored first; the frames that scroll the list to match may still be due.
    app.run_until_idle();
    // In sorted order M2 has index 3 and S2 has taken index 1. Row 0 is gone from the layout
    // below, which shows that the list scrolled and did not just repaint.
    EXPECT_EQ((*state.read(app).commits())[1].subject, "S2");
    EXPECT_EQ(subject_under(pointer), "M2");
    EXPECT_TRUE(window.window().layout_snapshot().contains(gui::ElementId("commit", 3)));
    EXPECT_FALSE(window.window().layout_snapshot().contains(gui::ElementId("commit", 0)));
}

TEST(GitState, WatcherEventsBecomeChanges)
{
    git::Repo repo { "/w/target/r", "/w/target/r/.git", "/w/target/r/.git" };
    std::vector<fs::path> watched = { "/w/target/r/.git/index", "/w/target/r/.git/HEAD", "/w/target/r/.git/refs" };
    struct Case {
        std::vector<fs::path> paths;
        // The first flag asks for the history, the second for the working tree. No value means the
        // events concern neither and no refresh is due.
        std::optional<Change> change;
    };
    // Paths are matched by whole parts: index.lock is not index, while refs/heads/main counts as
    // being under refs. In a batch, paths that do not matter are passed over and the flags of the
    // others are joined, so README with HEAD gives both.
    Case const cases[] = {
        // A skipped name above the repository does not count.
        { { "/w/target/r/src/a.c" }, Change { false, true } },
        { { "/w/target/r/.git/index.lock" }, std::nullopt },
        { { "/w/target/r/.git/index" }, Change { true, true } },
        { { "/w/target/r/.git/refs/heads/main" }, Change { true, true } },
        { { "/w/target/r/.git/objects/ab/cdef", "/w/target/r/.git/logs/HEAD" }, std::nullopt },
        { { "/w/target/r/node_modules/pkg/index.js", "/w/target/r/target/debug/app", "/w/target/r/a/dist/x" }, std::nullopt },
        { { "/w/target/r/.git/objects/ab", "/w/target/r/README" }, Change { false, true } },
        { { "/w/target/r/README", "/w/target/r/.git/HEAD" }, Change { true, true } },
    };
    for (auto const& c : cases) {
        std::vector<base::WatchEvent> events;
        for (auto const& p : c.paths)
            events.push_back(event(p));
        EXPECT_EQ(git_state::on_watch_event(events, repo, watched), c.change) << c.paths[0];
    }
    // A lost queue hides what changed, so everything did.
    for (auto kind : { base::WatchEvent::Kind::Overflow, base::WatchEvent::Kind::Error }) {
        std::vector<base::WatchEvent> events { { kind, {}, false } };
        EXPECT_EQ(git_state::on_watch_event(events, repo, watched), (Change { true, true }));
    }
}

TEST(GitState, PrefixAndFileListBelowTheProject)
{
    git::Repo repo { "/r", "/r/.git", "/r/.git" };
    // The prefix ends in exactly one slash, whether or not the project path had one. At the top
    // level, outside the repository or without one it is empty.
    EXPECT_EQ(git_state::project_prefix("/r/sub/dir", repo), "sub/dir/");
    EXPECT_EQ(git_state::project_prefix("/r/sub/", repo), "sub/");
    EXPECT_EQ(git_state::project_prefix("/r", repo), "");
    EXPECT_EQ(git_state::project_prefix("/elsewhere", repo), "");
    EXPECT_EQ(git_state::project_prefix("/r/sub", std::nullopt), "");

    std::vector<std::string> paths = { "app/src/index.ts", "apple.txt", "app", "README" };
    // The slash in the prefix does the work: neither apple.txt nor a file named just app starts
    // with app/, so both are dropped. An empty prefix drops nothing.
    EXPECT_EQ(git_state::strip_prefix(paths, "app/"), (std::vector<std::string> { "src/index.ts" }));
    EXPECT_EQ(git_state::strip_prefix(paths, ""), paths);
}

TEST(GitState, FolderWalkSkipsBuildFoldersAndStopsAtTheLimit)
{
    test_env::TempHome home;
    auto root = home.root() / "plain";
    // Build and git folders are left out, and so is the dot file .env, which leaves the three
    // plain text files.
    for (auto name : { "node_modules/a.js", ".git/HEAD", "dist/out.js", ".env", "target/x", "b.txt", "a/z.txt", "a/c.txt" })
        home.write(root / name, "1");
    home.write(home.root() / "outside" / "linked.txt", "1");
    // Links to folders are followed, and their files are listed under the link's name, not under
    // the place it points to.
    fs::create_directory_symlink(home.root() / "outside", root / "link");

    EXPECT_EQ(git_state::walk_folder(root), (std::vector<std::string> { "a/c.txt", "a/z.txt", "b.txt", "link/linked.txt" }));
    // The limit ends the walk early with a short list, and a folder that does not exist gives an
    // empty one.
    EXPECT_EQ(git_state::walk_folder(root, 2).size(), 2u);
    EXPECT_TRUE(git_state::walk_folder(home.root() / "missing").empty());

}

TEST(GitState, FirstRefreshFillsTheModel)
{
    test_env::TempHome home;
    auto root = make_repo(home);
    run_git(root, { "branch", "feature" });
    run_git(root, { "stash", "list" });

    gui::TestApp app;
    auto state = GitState::create(root, app.app());
    // Read before the app has run, so nothing can have been stored yet.
    EXPECT_TRUE(state.read(app).in_flight());
    EXPECT_FALSE(state.read(app).loaded());
    app.run_until_idle();

    auto const& g = state.read(app);
    ASSERT_TRUE(g.repo());
    EXPECT_TRUE(g.has_watcher());
    EXPECT_TRUE(g.loaded());
    EXPECT_FALSE(g.in_flight());
    // The generation goes up with each refresh that covers the working tree, as the first one
    // does. Later tests count on it standing still when the history alone is read.
    EXPECT_EQ(g.generation(), 1u);
    EXPECT_EQ(g.status().branch, "main");
    ASSERT_EQ(g.commits()->size(), 1u);
    EXPECT_EQ(g.graph()->size(), 1u);
    EXPECT_EQ(g.branches()->size(), 2u);
    ASSERT_EQ(g.people()->people.size(), 1u);
    EXPECT_EQ(g.people()->total_commits, 1u);
    EXPECT_EQ(g.worktrees().size(), 1u);
    // Nobody asked for the files yet.
    EXPECT_TRUE(g.files()->empty());
}

TEST(GitState, AnEarlyStartIsTakenByTheFirstStateOfItsRootWithItsRowsAtOnce)
{
    test_env::TempHome home;
    auto root = make_repo(home);
    auto other = make_interleaved_repo(home);
    auto plain = home.root() / "plain";
    fs::create_directories(plain);
    // Waits up to 400 × 50 ms = 20 s, and runs no app work meanwhile: the early answers must not
    // need an app, since none of them belongs to a state yet.
    auto answered = [] {
        for (int i = 0; i < 400 && !git_state::early_start_answered(); ++i)
            std::this_thread::sleep_for(50ms);
        return git_state::early_start_answered();
    };
    gui::TestApp app;

    git_state::start_early(root);
    ASSERT_TRUE(answered());
    // Another root's state asks git itself and leaves the early answers be.
    auto elsewhere = GitState::create(other, app.app());
    EXPECT_FALSE(elsewhere.read(app).history_loaded());
    auto state = GitState::create(root, app.app());
    {
        // The app has not run since the state was created, so any rows seen here can only come
        // from the early start.
        auto const& g = state.read(app);
        ASSERT_TRUE(g.repo());
        EXPECT_TRUE(g.discovered());
        EXPECT_TRUE(g.history_loaded());
        EXPECT_FALSE(g.history_preview());
        ASSERT_EQ(g.commits()->size(), 1u);
        EXPECT_EQ(g.graph()->size(), 1u);
        EXPECT_TRUE(g.in_flight()) << "the status and the slower lists are still asked for";
    }
    // Taken once: a second state of the root asks afresh.
    auto again = GitState::create(root, app.app());
    EXPECT_FALSE(again.read(app).history_loaded());
    app.run_until_idle();
    // Having taken the early answers or not must make no difference once both states are idle.
    for (auto* s : { &state, &again }) {
        auto const& g = s->read(app);
        EXPECT_TRUE(g.loaded());
        EXPECT_FALSE(g.in_flight());
        EXPECT_EQ(g.status().branch, "main");
        EXPECT_EQ(g.commits()->size(), 1u);
        EXPECT_EQ(g.branches()->size(), 1u);
    }
    EXPECT_EQ(elsewhere.read(app).commits()->size(), 6u);

    // Taken before git answered, the answers come as a refresh's do; a folder outside any
    // repository reads as one, with no rows, and a project below the top level shows the
    // whole history, its logs having run in the project's folder.
    for (auto const& [dir, rows] : { std::pair { root, 1u }, std::pair { plain, 0u }, std::pair { root / "app", 1u } }) {
        // There is no wait for the answers here, so the state may take the start while git is
        // still at work.
        git_state::start_early(dir);
        auto late = GitState::create(dir, app.app());
        app.run_until_idle();
        auto const& g = late.read(app);
        EXPECT_TRUE(g.discovered());
        EXPECT_EQ(g.repo().has_value(), rows > 0) << dir;
        EXPECT_EQ(g.commits()->size(), rows) << dir;
        EXPECT_FALSE(g.in_flight()) << dir;
    }
}

TEST(GitState, RequestsWhileARefreshRunsFoldIntoOneMore)
{
    test_env::TempHome home;
    auto root = make_repo(home);
    gui::TestApp app;
    auto state = GitState::create(root, app.app());
    // The first refresh is running: every request now only marks what the next one asks for.
    state.update(app, [](GitState& g, gui::Context<GitState>& cx) {
        g.refresh(false, false, cx);
        for (int i = 0; i < 9; ++i)
            g.refresh(false, true, cx);
        g.refresh(true, false, cx);
    });
    EXPECT_EQ(state.read(app).refreshes_started(), 1u);
    app.run_until_idle();
    EXPECT_EQ(state.read(app).refreshes_started(), 2u);
    EXPECT_EQ(state.read(app).last_refresh(), (Change { true, true }));
    EXPECT_EQ(state.read(app).generation(), 2u);

    // Nothing asked, nothing runs.
    state.update(app, [](GitState& g, gui::Context<GitState>& cx) { g.refresh(false, false, cx); });
    app.run_until_idle();
    EXPECT_EQ(state.read(app).refreshes_started(), 2u);
}

TEST(GitState, SnapshotsAreReplacedNeverChanged)
{
    test_env::TempHome home;
    auto root = make_repo(home);
    gui::TestApp app;
    auto state = GitState::create(root, app.app());
    app.run_until_idle();
    // These hold on to the lists themselves. The comparisons below are between pointers, so equal
    // means the very same list, not one with equal content.
    auto commits = state.read(app).commits();
    auto people = state.read(app).people();
    auto generation = state.read(app).generation();

    // The test clock stands still from here on, so what the watcher reports about these writes
    // cannot settle into a refresh of its own and upset the counts.
    home.write(root / "second.txt", "2\n");
    run_git(root, { "add", "." });
    run_git(root, { "commit", "-q", "-m", "second" });

    // The working tree alone leaves the history lists as they were.
    state.update(app, [](GitState& g, gui::Context<GitState>& cx) { g.refresh(false, true, cx); });
    app.run_until_idle();
    // The second commit already exists, but the history was not asked for, so the old list stays.
    EXPECT_EQ(state.read(app).commits(), commits);
    EXPECT_EQ(state.read(app).people(), people);
    EXPECT_EQ(state.read(app).generation(), generation + 1);

    // History alone replaces the lists and leaves the generation.
    state.update(app, [](GitState& g, gui::Context<GitState>& cx) { g.refresh(true, false, cx); });
    app.run_until_idle();
    EXPECT_NE(state.read(app).commits(), commits);
    EXPECT_EQ(state.read(app).commits()->size(), 2u);
    EXPECT_EQ(state.read(app).generation(), generation + 1);
    // The snapshot held from before still reads as it did.
    EXPECT_EQ(commits->size(), 1u);
    EXPECT_EQ(people->total_commits, 1u);
}

TEST(GitState, FilesAreListedOnceAskedFor)
{
    test_env::TempHome home;
    auto root = make_repo(home);
    // An untracked file belongs in the list too, next to the tracked ones.
    home.write(root / "app" / "new.ts", "untracked\n");
    gui::TestApp app;
    auto state = GitState::create(root / "app", app.app());
    app.run_until_idle();
    EXPECT_EQ(state.read(app).prefix(), "app/");
    auto started = state.read(app).refreshes_started();

    // The first request starts a refresh and returns the list as it stands, which is still empty.
    // The second finds that refresh under way and adds none, hence started + 1 below.
    auto first = state.update(app, [](GitState& g, gui::Context<GitState>& cx) { return g.request_files(cx); });
    auto second = state.update(app, [](GitState& g, gui::Context<GitState>& cx) { return g.request_files(cx); });
    EXPECT_TRUE(first->empty());
    EXPECT_TRUE(second->empty());
    app.run_until_idle();
    EXPECT_EQ(state.read(app).refreshes_started(), started + 1);
    EXPECT_EQ(state.read(app).last_refresh(), (Change { false, true }));
    // Copied so that it can be sorted, which keeps the check free of the order git lists in.
    auto files = *state.read(app).files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string> { "new.ts", "src/index.ts" }));
}

TEST(GitState, PlainFolderListsItsFilesByWalking)
{
    test_env::TempHome home;
    auto root = home.root() / "plain";
    home.write(root / "b.txt", "b");
    home.write(root / "a.txt", "a");
    gui::TestApp app;
    auto state = GitState::create(root, app.app());
    app.run_until_idle();
    EXPECT_FALSE(state.read(app).repo());
    EXPECT_FALSE(state.read(app).has_watcher());
    // A folder without a repository still counts as loaded, so a view need not wait for git data
    // that will never come. Its generation stays at 0.
    EXPECT_TRUE(state.read(app).loaded());
    EXPECT_EQ(state.read(app).generation(), 0u);
    (void)state.update(app, [](GitState& g, gui::Context<GitState>& cx) { return g.request_files(cx); });
    app.run_until_idle();
    // Compared without sorting, unlike git's list above: the walk itself returns names in order.
    EXPECT_EQ(*state.read(app).files(), (std::vector<std::string> { "a.txt", "b.txt" }));
}

TEST(GitState, BurstsOfChangesSettleIntoOneRefresh)
{
    test_env::TempHome home;
    // A plain folder has no watcher, so the changes sent here are the only ones that arrive.
    fs::create_directories(home.root() / "plain");
    gui::TestApp app;
    auto state = GitState::create(home.root() / "plain", app.app());
    app.run_until_idle();
    // Running to idle after the send lets the receiver take the change before the clock moves;
    // otherwise the delay would be counted from a later moment.
    auto send = [&](Change c) {
        state.update(app, [c](GitState& g, gui::Context<GitState>&) { (void)g.changes().send(c); });
        app.run_until_idle();
    };

    // One change: one refresh 350 ms later.
    send({ false, true });
    app.advance_clock(349ms);
    EXPECT_EQ(state.read(app).refreshes_started(), 1u);
    app.advance_clock(1ms);
    EXPECT_EQ(state.read(app).refreshes_started(), 2u);
    EXPECT_EQ(state.read(app).last_refresh(), (Change { false, true }));

    // A save every 100 ms: the first refresh comes after nine steps, 3.15 s in.
    auto at = [&] { return state.read(app).refreshes_started(); };
    // A save falls into every 350 ms step, so the burst never grows quiet and the cap of nine
    // steps ends it: 9 × 350 = 3150. The count to look for is 3, after the refresh at creation and
    // the one for the single change.
    int first_at = -1;
    for (int ms = 0; ms <= 4000; ms += 100) {
        send({ ms == 500, true });
        // Two half steps, because 3150 lies between two saves and a look every 100 ms would report
        // 3200.
        app.advance_clock(50ms);
        if (first_at < 0 && at() == 3u)
            first_at = ms + 50;
        app.advance_clock(50ms);
        if (first_at < 0 && at() == 3u)
            first_at = ms + 100;
    }
    EXPECT_EQ(first_at, 3150);
    // The saves after 3150 ms have begun a new burst, which has not settled when the loop stops at
    // 4100 ms.
    EXPECT_EQ(state.read(app).refreshes_started(), 3u);
}

TEST(GitState, SavingAFileInTheTreeRefreshesTheWorkingTree)
{
    test_env::TempHome home;
    auto root = make_repo(home);
    gui::TestApp app;
    auto state = GitState::create(root, app.app());
    app.run_until_idle();
    ASSERT_TRUE(state.read(app).has_watcher());
    // Let whatever the repository's creation still reports settle first.
    std::this_thread::sleep_for(100ms);
    // Four seconds is more than the 3.15 s a burst can last, so whatever was pending is done
    // before the count is taken.
    app.advance_clock(4s);
    auto started = state.read(app).refreshes_started();

    home.write(root / "node_modules" / "pkg" / "index.js", "ignored\n");
    // The real sleep gives the system time to deliver its events; moving the test clock then gives
    // a refresh the chance to start if one were due.
    std::this_thread::sleep_for(300ms);
    app.advance_clock(4s);
    EXPECT_EQ(state.read(app).refreshes_started(), started);

    home.write(root / "app" / "src" / "index.ts", "changed\n");
    std::this_thread::sleep_for(300ms);
    // The events are taken in here, but the clock has not moved, so no refresh may have started.
    app.run_until_idle();
    EXPECT_EQ(state.read(app).refreshes_started(), started);
    // One save is a burst of events (the file is written beside and renamed), settled in 350 ms steps.
    app.advance_clock(349ms);
    EXPECT_EQ(state.read(app).refreshes_started(), started);
    // Moves on another 1.2 s, enough for several more settling steps if the burst spread over more
    // than one. However it fell, one save must add a single refresh.
    for (int i = 0; i < 12; ++i)
        app.advance_clock(100ms);
    EXPECT_EQ(state.read(app).refreshes_started(), started + 1);
    EXPECT_EQ(state.read(app).last_refresh(), (Change { false, true }));
    auto const& entries = state.read(app).status().entries;
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](auto const& e) { return e.path == "app/src/index.ts"; }));
}

TEST(GitState, FoldersTheWatcherCannotWatchArePolled)
{
    test_env::TempHome home;
    auto root = make_repo(home);
    gui::TestApp app;
    {
        auto plain = GitState::create(root, app.app());
        app.run_until_idle();
        auto started = plain.read(app).refreshes_started();
        // Three polling periods pass, so a poll started by mistake would show up in the count. The
        // block ends this state before the deep tree is made.
        app.advance_clock(git_state::WATCH_POLL * 3);
        EXPECT_EQ(plain.read(app).refreshes_started(), started) << "a fully watched tree is not polled";
    }
    // Deeper than a path can name: the watcher cannot follow it.
    fs::create_directories(root / "deep");
    // The helper reports trouble through fatal assertions, which would not stop this test without
    // the wrapper.
    ASSERT_NO_FATAL_FAILURE(make_tree_deeper_than_a_path((root / "deep").string()));
    // Keeps whatever is written to the error stream while this state starts out of the test
    // output; the text itself is not checked.
    testing::internal::CaptureStderr();
    auto state = GitState::create(root, app.app());
    app.run_until_idle();
    testing::internal::GetCapturedStderr();
    auto started = state.read(app).refreshes_started();
    app.advance_clock(git_state::WATCH_POLL);
    app.run_until_idle();
    // A poll asks for the working tree alone, and it repeats: each further period adds one
    // refresh.
    EXPECT_EQ(state.read(app).refreshes_started(), started + 1);
    EXPECT_EQ(state.read(app).last_refresh(), (Change { false, true }));
    app.advance_clock(git_state::WATCH_POLL);
    app.run_until_idle();
    EXPECT_EQ(state.read(app).refreshes_started(), started + 2);
    // The names at the bottom are too long to be removed by full path, whereas rm works its way
    // down folder by folder. It runs before the temporary home is cleaned up.
    EXPECT_EQ(std::system(("rm -rf '" + (root / "deep").string() + "'").c_str()), 0);
}

namespace {

// 1,201 commits by fast-import: main with a two-commit side branch merged back
// every few commits. Carol wrote only the oldest hundred, so the newest thousand
// never name her. A remote-tracking main and origin/HEAD point at the tip.
fs::path long_history(test_env::TempHome& home)
{
    auto root = home.root() / "long";
    fs::create_directories(root);
    run_git(root, { "init", "-q", "-b", "main" });
    std::string stream;
    int mark = 0, main_tip = 0;
    auto commit = [&](std::string const& branch, int from, int merge) {
        ++mark;
        // The first hundred marks are Carol's, then odd ones are Ann's and even ones Bob's. The
        // newest thousand are marks 202 to 1201, well clear of hers.
        std::string who = mark <= 100 ? "Carol <carol@example.com>" : mark % 2 ? "Ann <ann@example.com>" : "Bob <bob@example.com>";
        // Each commit is one second later than the one before, so date order is the order of
        // creation.
        auto when = std::to_string(1700000000 + mark) + " +0000\n";
        auto subject = "commit " + std::to_string(mark) + "\n";
        stream += "commit refs/heads/" + branch + "\nmark :" + std::to_string(mark) + "\nauthor " + who + " " + when + "committer " + who + " " + when;
        stream += "data " + std::to_string(subject.size()) + "\n" + subject;
        if (from)
            stream += "from :" + std::to_string(from) + "\n";
        if (merge)
            stream += "merge :" + std::to_string(merge) + "\n";
        stream += "\n";
        return mark;
    };
    main_tip = commit("main", 0, 0);
    // A turn adds four commits: two on a new side branch and two on main, the second being the
    // merge. From 1, 300 turns reach 1201, which leaves 300 side branches besides main.
    for (int n = 0; mark < 1200; ++n) {
        auto side = "side" + std::to_string(n);
        int tip = commit(side, main_tip, 0);
        main_tip = commit("main", main_tip, 0);
        tip = commit(side, tip, 0);
        main_tip = commit("main", main_tip, tip);
    }
    base::SpawnOptions o;
    o.argv = { "git", "-C", root.string(), "fast-import", "--quiet" };
    o.stdin_data = stream;
    // fast-import grows its heap a page at a time; on a busy machine those steps take seconds.
    o.env.push_back({ "MALLOC_TOP_PAD_", "67108864" });
    auto r = base::run(o);
    EXPECT_TRUE(r.is_ok() && r->success());
    // fast-import writes objects and refs but not the index or the working tree, so these are
    // brought in line with main here.
    run_git(root, { "reset", "-q", "--hard", "main" });
    run_git(root, { "update-ref", "refs/remotes/origin/main", "main" });
    run_git(root, { "symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main" });
    return root;
}

bool names(git::people::People const& p, std::string_view name)
{
    return std::any_of(p.people.begin(), p.people.end(), [&](git::Person const& x) { return x.name == name; });
}

}

// The rows are stored as soon as the log answers, ending in git's own topological
// order; the branches and the whole people list follow, and nothing in between
// reads as an empty history or a shrunken people list.
TEST(GitState, HistoryRowsComeFirstThenTheSlowLists)
{
    test_env::TempHome home;
    auto root = long_history(home);
    // Plain copies of the values at one notification, since the state will have moved on by the
    // time they are checked.
    struct Seen {
        bool loaded, history_loaded, in_flight, branches_loaded, people_complete, carol;
        size_t commits, remotes;
    };
    // Declared before the app, so the list outlives the observer that writes to it.
    std::vector<Seen> seen;
    gui::TestApp app;
    auto state = GitState::create(root, app.app());
    auto sub = app.app().observe(state, [&](gui::Entity<GitState> const& e, gui::App& a) {
        auto const& g = e.read(a);
        seen.push_back({ g.loaded(), g.history_loaded(), g.in_flight(), g.branches_loaded(), g.people()->complete, names(*g.people(), "Carol"), g.commits()->size(), g.remotes()->size() });
    });
    app.run_until_idle();

    ASSERT_GE(seen.size(), 2u);
    // The first notification that carries rows must already carry the full thousand, while the
    // refresh goes on and the branches are still missing.
    auto rows = std::find_if(seen.begin(), seen.end(), [](Seen const& s) { return s.commits > 0; });
    ASSERT_NE(rows, seen.end());
    EXPECT_EQ(rows->commits, git_state::GRAPH_LIMIT);
    EXPECT_TRUE(rows->in_flight);
    EXPECT_FALSE(rows->branches_loaded);
    auto loaded = std::find_if(seen.begin(), seen.end(), [](Seen const& s) { return s.loaded; });
    ASSERT_NE(loaded, seen.end());
    auto const& first = *loaded;
    EXPECT_TRUE(first.in_flight);
    EXPECT_FALSE(first.branches_loaded);
    EXPECT_FALSE(first.people_complete);
    // The people list starts from the newest commits, where Carol does not appear. That makes her
    // name a sure sign of the full list later on.
    EXPECT_FALSE(first.carol);
    EXPECT_EQ(first.remotes, 1u) << "origin/HEAD is no branch of its own";
    // A state that says its history is loaded must never show an empty one at that moment.
    for (auto const& s : seen)
        EXPECT_TRUE(!s.history_loaded || s.commits > 0);

    auto const& g = state.read(app);
    EXPECT_FALSE(g.in_flight());
    EXPECT_TRUE(g.branches_loaded());
    EXPECT_GT(g.branches()->size(), 300u);
    EXPECT_TRUE(g.people()->complete);
    EXPECT_EQ(g.people()->total_commits, 1201u);
    EXPECT_TRUE(names(*g.people(), "Carol"));
    EXPECT_TRUE(g.remotes()->contains("origin/main"));

    // Order and parents exactly as git's topological log of the branches and HEAD.
    base::SpawnOptions o;
    // With --parents each line is a commit followed by its parents, the same form the loop below
    // builds from the state's rows. The limit of 1000 must match GRAPH_LIMIT, or the lists would
    // differ in length.
    o.argv = { "git", "-C", root.string(), "rev-list", "--topo-order", "--parents", "-n1000", "--branches", "HEAD", "--" };
    auto listed = base::run(o);
    ASSERT_TRUE(listed.is_ok() && listed->success());
    std::vector<std::string> expected, actual;
    for (auto const& c : *g.commits()) {
        std::string line = c.hash;
        for (auto const& p : c.parents)
            line += " " + p;
        actual.push_back(line);
    }
    std::string text = listed->out;
    for (size_t at = 0; at < text.size();) {
        // A last line without a newline is taken up to the end of the text, and the loop then
        // stops.
        auto end = text.find('\n', at);
        expected.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(g.graph()->size(), g.commits()->size());
    // Makes sure merges are among the rows, so the comparison above has covered commits with two
    // parents.
    EXPECT_TRUE(std::any_of(g.commits()->begin(), g.commits()->end(), [](git::Commit const& c) { return c.parents.size() == 2; }));

    // A later refresh keeps the whole list up while it reads the newest commits again.
    seen.clear();
    state.update(app, [](GitState& s, gui::Context<GitState>& cx) { s.refresh(true, false, cx); });
    app.run_until_idle();
    ASSERT_FALSE(seen.empty());
    for (auto const& s : seen)
        EXPECT_TRUE(s.people_complete && s.carol && s.branches_loaded);
}
