#pragma once
// A project's git model: the latest answers of the git queries for its
// repository and its file list, refreshed in the background (one refresh at a
// time, requests made meanwhile folded into exactly one more) and kept current
// by a watcher whose bursts of events settle into one refresh. Views read it on
// the UI thread; its lists are shared snapshots that a refresh replaces but
// never changes, so a view may keep a handle across frames.

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/watch.h"
#include "git/branch.h"
#include "git/graph.h"
#include "git/people.h"
#include "git/repo.h"
#include "git/status.h"
#include "git/worktree.h"
#include "gui/app.h"
#include "gui/executor.h"

namespace git_state {

template<typename T>
using Shared = std::shared_ptr<T const>;

inline constexpr uint32_t GRAPH_LIMIT = 1000;
inline constexpr size_t WALK_LIMIT = 50000;

// What a refresh is asked for: the history group (graph, branches, people,
// stashes) and the working-tree group (status, and the file list once wanted).
struct Change {
    bool history { false };
    bool working_tree { false };
    friend bool operator==(Change, Change) = default;
};

using Graph = std::pair<std::vector<git::Commit>, std::vector<git::GraphRow>>;
// The remote-tracking branch names, to tell a remote ref's badge from a local one.
using RemoteNames = std::unordered_set<std::string>;

// One refresh's answers; an absent member was not asked for or failed.
struct RefreshResult {
    std::optional<git::Status> status;
    std::optional<std::vector<git::Branch>> branches;
    std::optional<std::vector<git::Stash>> stashes;
    std::optional<git::people::People> people;
    std::optional<RemoteNames> remotes;
    std::optional<std::vector<git::Worktree>> worktrees;
    std::optional<std::vector<std::string>> files;
};

// What the refresh task gets: its own copies, nothing shared with the model.
struct RefreshRequest {
    std::filesystem::path root;
    std::string prefix;
    std::optional<git::Repo> repo;
    Change flags;
    bool list_files { false };
};

// A refresh runs on background threads. A history refresh reads the graph on
// its own task, stored the moment it answers; while a topological log has to
// read the whole history first (no commit-graph file), the walk-ordered log
// stands in for it. Beside the graph, the first step gives the status,
// stashes, worktrees, files, the remote names and the people of the newest
// commits. The second, started once the graph and the first step are stored,
// gives the lists that take a walk over every branch or the whole history: the
// branches and, when the first list was partial, every person.
RefreshResult refresh_task(RefreshRequest const& request);
RefreshResult run_git_queries_parallel(git::Repo const& repo, std::string const& prefix, Change flags, bool list_files);
RefreshResult later_queries(git::Repo const& repo, bool all_people);
std::optional<Graph> query_graph(git::Repo const& repo);
// The walk-ordered stand-in; nothing when the topological log streams anyway.
std::optional<Graph> query_graph_preview(git::Repo const& repo);
// The repository's files below the project, with the project's prefix taken off.
std::optional<std::vector<std::string>> query_files(git::Repo const& repo, std::string_view prefix);
// Keeps the paths that start with `prefix`, without it.
std::vector<std::string> strip_prefix(std::vector<std::string> const& paths, std::string_view prefix);
// A plain folder's files, depth first; sorted unless the limit cut the walk short.
std::vector<std::string> walk_folder(std::filesystem::path const& root, size_t limit = WALK_LIMIT);

// Build output and dependency folders, skipped by the walk and the watcher.
bool is_skipped_name(std::string_view name);
// The project root relative to the top level, with "/" after it; empty at the top or outside a repository.
std::string project_prefix(std::filesystem::path const& root, std::optional<git::Repo> const& repo);
// What one batch of watcher events asks for; none when nothing counts.
std::optional<Change> on_watch_event(std::vector<base::WatchEvent> const& events, git::Repo const& repo,
    std::vector<std::filesystem::path> const& watched);

// How long a burst of changes settles, and the longest it may keep deferring.
inline constexpr auto SETTLE_STEP = std::chrono::milliseconds(350);
inline constexpr auto SETTLE_LIMIT = std::chrono::seconds(3);
// How often folders the watcher could not watch are looked at again.
inline constexpr auto WATCH_POLL = std::chrono::seconds(5);

// Asks for the repository and the history's graph of the project the window opens on, before
// the window is made (the display and the GL driver take the first tenth of a second); the first
// state made for `root` takes the answers over, stored at its first refresh once they are in.
void start_early(std::filesystem::path root);
// Whether everything start_early asked has answered (or was taken, or none was asked).
bool early_start_answered();

class GitState {
public:
    // Discovers the repository and starts its watcher in the background, starts the change loop,
    // asks for the first refresh, whose queries wait for discovery off the UI thread.
    static gui::Entity<GitState> create(std::filesystem::path root, gui::App& app);

    GitState(GitState&&) = default;
    GitState& operator=(GitState&&) = default;
    ~GitState();

    std::filesystem::path const& root() const { return m_root; }
    std::optional<git::Repo> const& repo() const { return m_repo; }
    // Whether discovery has answered: until then no repository means "not known yet".
    bool discovered() const { return !m_discovering; }
    std::string const& prefix() const { return m_prefix; }
    git::Status const& status() const { return m_status; }
    std::vector<git::Worktree> const& worktrees() const { return m_worktrees; }
    Shared<std::vector<git::Commit>> const& commits() const { return m_commits; }
    Shared<std::vector<git::GraphRow>> const& graph() const { return m_graph; }
    Shared<std::vector<git::Branch>> const& branches() const { return m_branches; }
    Shared<std::vector<git::Stash>> const& stashes() const { return m_stashes; }
    Shared<git::people::People> const& people() const { return m_people; }
    Shared<RemoteNames> const& remotes() const { return m_remotes; }
    Shared<std::vector<std::string>> const& files() const { return m_files; }
    uint64_t generation() const { return m_generation; }
    bool loaded() const { return m_loaded; }
    // Whether a graph has answered: until then an empty one means "not read yet".
    bool history_loaded() const { return m_history_loaded; }
    // Whether a branch list has been stored: until then an empty one means "not known yet".
    bool branches_loaded() const { return m_branches_loaded; }
    bool in_flight() const { return m_in_flight || m_discovering; }
    // Whether the rows shown are the walk-ordered stand-in the sorted graph will replace.
    bool history_preview() const { return m_history_preview; }
    bool files_wanted() const { return m_files_wanted; }
    bool has_watcher() const { return m_watcher != nullptr; }

    // Asks for a refresh; returns at once. While one runs, requests fold into one more.
    void refresh(bool history, bool working_tree, gui::Context<GitState>& cx);
    // The current file list; the first call also starts collecting it.
    Shared<std::vector<std::string>> request_files(gui::Context<GitState>& cx);
    // Stores a refresh's first step; a history refresh then starts its second once the graph is in.
    void apply_refresh_result(RefreshResult result, gui::Context<GitState>& cx);
    // Stores the stand-in graph, unless the sorted one came first.
    void apply_graph_preview(std::optional<Graph> graph, gui::Context<GitState>& cx);
    void apply_graph(std::optional<Graph> graph, gui::Context<GitState>& cx);
    // Stores the second step and starts the refresh that was asked for meanwhile.
    void apply_later_result(RefreshResult result, gui::Context<GitState>& cx);

    // The sending end of the change channel the change loop reads.
    gui::Sender<Change>& changes() { return *m_changes; }

    // How many refresh tasks were started, and the flags of the latest.
    uint64_t refreshes_started() const { return m_refreshes_started; }
    Change last_refresh() const { return m_last_refresh; }

private:
    GitState() = default;
    void on_change(Change change, gui::Context<GitState>& cx);
    void settle_step(gui::Context<GitState>& cx);
    void poll_unwatched(gui::Context<GitState>& cx);
    void store(RefreshResult&& result);
    void store_graph(Graph&& graph);
    void start_later(gui::Context<GitState>& cx);
    void finish_refresh(gui::Context<GitState>& cx);
    // Takes discovery's answer, from whichever query brought it first.
    void learn_repo(std::optional<git::Repo> repo);
    // Discovery's answer, still to come or already known.
    std::shared_future<std::optional<git::Repo>> repo_answer() const;

    std::filesystem::path m_root;
    std::optional<git::Repo> m_repo;
    std::string m_prefix;
    git::Status m_status;
    std::vector<git::Worktree> m_worktrees;
    Shared<std::vector<git::Commit>> m_commits;
    Shared<std::vector<git::GraphRow>> m_graph;
    Shared<std::vector<git::Branch>> m_branches;
    Shared<std::vector<git::Stash>> m_stashes;
    Shared<git::people::People> m_people;
    Shared<RemoteNames> m_remotes;
    Shared<std::vector<std::string>> m_files;
    uint64_t m_generation { 0 };
    bool m_pending_history { false };
    bool m_pending_working_tree { false };
    bool m_files_wanted { false };
    bool m_loaded { false };
    bool m_branches_loaded { false };
    bool m_in_flight { false };
    bool m_discovering { false };
    std::shared_future<std::optional<git::Repo>> m_discovery;
    // The first refresh's graphs, when start_early asked for them.
    std::shared_future<std::optional<Graph>> m_early_preview;
    std::shared_future<std::optional<Graph>> m_early_graph;
    bool m_history_preview { false };
    bool m_history_loaded { false };
    // What the running refresh still waits for before its second step.
    bool m_graph_waiting { false };
    bool m_first_waiting { false };
    bool m_all_people { false };
    std::shared_ptr<gui::Sender<Change>> m_changes;
    std::unique_ptr<base::FileWatcher> m_watcher;
    gui::Task<void> m_watch_task;
    gui::Task<void> m_discover_task;
    gui::Task<void> m_refresh_task;
    gui::Task<void> m_graph_task;
    gui::Task<void> m_preview_task;

    // The burst the change loop is settling.
    bool m_settling { false };
    Change m_burst;
    Change m_arrived;
    bool m_any_arrived { false };
    base::Instant m_burst_start {};
    gui::Task<void> m_settle_timer;
    gui::Task<void> m_poll_timer;

    uint64_t m_refreshes_started { 0 };
    Change m_last_refresh;
};

}
