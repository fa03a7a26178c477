/*
 * Keeps a project's git data current by running queries in the background and storing their
 * answers in GitState. A refresh waits for repository discovery, then loads the commit graph
 * beside a first batch with status, worktrees, stashes and remotes; once both are in, a later
 * batch brings the branches and, where needed, the full author list. One refresh runs at a time:
 * requests made meanwhile merge into pending flags that finish_refresh picks up. Watch events are
 * reduced to a Change, gathered into bursts and then turned into refreshes. start_early can begin
 * discovery and the graph before a state exists, and the first state created for the same root
 * takes those answers over.
 */
#include "app/git/state.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/kit/paths.h"
#include "base/utf8.h"

namespace git_state {

namespace fs = std::filesystem;

namespace {

bool under(fs::path const& path, fs::path const& base) { return workspace::path_below(path, base).has_value(); }

std::string slashed(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string path_text(fs::path const& path) { return base::utf8_lossy(path.native()); }

// One query on a thread of its own; a failed start runs it here instead, and a
// query that throws counts as failed.
template<typename T>
class Query {
public:
    explicit Query(std::function<std::optional<T>()> fn)
        : m_fn(std::move(fn))
    {
        try {
            // The thread writes m_value through this, so the object must stay where it was built,
            // and nobody may read the value before joining. Starting in the constructor body
            // rather than the initialiser list means m_value already exists when the thread runs.
            m_thread = std::thread([this] { m_value = guarded(); });
        } catch (std::exception const&) {
            m_value = guarded();
        }
    }
    // Deleting the copy also leaves the class without a move, which the captured this could not
    // survive. That is why optional queries are built in place with emplace.
    Query(Query const&) = delete;
    Query& operator=(Query const&) = delete;
    // Destroying a joinable std::thread ends the program, so a query nobody collected is waited
    // for here. The wait also keeps the references its function captured valid until it is done,
    // even when the caller leaves by an exception.
    ~Query()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Call it once: the value is moved out. After a failed thread start there is nothing to join,
    // and the value was already set by the constructor.
    std::optional<T> join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return std::move(m_value);
    }

private:
    // An exception that left a thread's function would end the whole program, so it becomes an
    // empty value here.
    std::optional<T> guarded()
    {
        try {
            return m_fn();
        } catch (...) {
            return std::nullopt;
        }
    }

    std::function<std::optional<T>()> m_fn;
    std::optional<T> m_value;
    std::thread m_thread;
};

// Drops the error text on purpose: in a RefreshResult an empty field makes store keep what was
// shown before.
template<typename T>
std::optional<T> ok(git::Result<T> result)
{
    if (result.is_error())
        return std::nullopt;
    return std::move(result).value();
}

}

// Compares one path component exactly, so "target" matches but "targets" and "Target" do not.
bool is_skipped_name(std::string_view name)
{
    static constexpr std::array<std::string_view, 7> names = { "dist", "target", ".build", ".gradle", ".DS_Store", "DerivedData", "node_modules" };
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The project folder's path inside the repository, with forward slashes and one trailing slash: a
// repository at /w and a project at /w/app/ui give "app/ui/". The result is empty without a
// repository, for a project at its top level and for one outside it; strip_prefix then passes
// paths through unchanged.
std::string project_prefix(fs::path const& root, std::optional<git::Repo> const& repo)
{
    if (!repo)
        return {};
    auto rest = workspace::path_below(root, repo->root);
    if (!rest)
        return {};
    auto text = slashed(path_text(rest->generic_string()));
    while (text.ends_with("/"))
        text.pop_back();
    if (text.empty() || text == ".")
        return {};
    return text + "/";
}

// Reduces a batch of events to the two refresh flags, or to nothing when no event matters. A
// watched git path sets both flags, an ordinary file only the working tree, and a file below a
// skipped folder such as node_modules neither.
std::optional<Change> on_watch_event(std::vector<base::WatchEvent> const& events, git::Repo const& repo, std::vector<fs::path> const& watched)
{
    Change change;
    for (auto const& e : events) {
        // A lost queue or a broken watch hides what changed: take it as everything.
        if (e.kind == base::WatchEvent::Kind::Overflow || e.kind == base::WatchEvent::Kind::Error || e.path.empty()) {
            change = { true, true };
            continue;
        }
        // Git's own folders are tested before the skipped names, so that writes inside them never
        // count as plain working-tree changes. Both folders are asked about because a linked
        // worktree has its own git folder beside the shared one.
        if (under(e.path, repo.git_dir) || under(e.path, repo.common_dir)) {
            // Objects, logs and lock files say nothing until a watched file follows.
            for (auto const& w : watched) {
                if (under(e.path, w))
                    change = { true, true };
            }
            continue;
        }
        // Only the components inside the repository count: a checkout under a folder named "target" still refreshes.
        bool skipped = false;
        // A path outside the repository has no components to test and so counts as a working-tree
        // change.
        if (auto below = workspace::path_below(e.path, repo.root)) {
            for (auto const& part : *below) {
                if (is_skipped_name(part.native())) {
                    skipped = true;
                    break;
                }
            }
        }
        if (!skipped)
            change.working_tree = true;
    }
    if (!change.history && !change.working_tree)
        return std::nullopt;
    return change;
}

// Keeps only paths below the prefix and makes them relative to it: with "app/", "app/a.c" becomes
// "a.c" and "lib/b.c" is dropped. The size test also drops a path equal to the prefix, which would
// leave an empty name.
std::vector<std::string> strip_prefix(std::vector<std::string> const& paths, std::string_view prefix)
{
    if (prefix.empty())
        return paths;
    std::vector<std::string> out;
    for (auto const& p : paths) {
        if (p.size() > prefix.size() && std::string_view(p).starts_with(prefix))
            out.push_back(p.substr(prefix.size()));
    }
    return out;
}

std::optional<std::vector<std::string>> query_files(git::Repo const& repo, std::string_view prefix)
{
    auto files = git::tracked_files(repo);
    if (files.is_error())
        return std::nullopt;
    return strip_prefix(*files, prefix);
}

namespace {

std::optional<Graph> laid_out(git::Result<std::vector<git::Commit>> commits)
{
    if (commits.is_error())
        return std::nullopt;
    // The layout reads the commits, so it has to be made before the next line moves them out. Row
    // i of the layout is paired with the same commit list from here on, and store_graph replaces
    // both together.
    auto rows = git::layout_graph(*commits);
    return Graph { std::move(commits).value(), std::move(rows) };
}

}

std::optional<Graph> query_graph(git::Repo const& repo) { return laid_out(git::graph::log_graph(repo, GRAPH_LIMIT)); }

std::optional<Graph> query_graph_preview(git::Repo const& repo)
{
    if (git::graph::has_commit_graph(repo))
        return std::nullopt;
    return laid_out(git::graph::log_walk(repo, GRAPH_LIMIT));
}

// Lists files for a project without a repository, using a stack of folders instead of recursion.
// Hidden and skipped names are left out, and a folder that cannot be opened is passed over without
// failing the walk.
std::vector<std::string> walk_folder(fs::path const& root, size_t limit)
{
    std::vector<fs::path> stack { root };
    std::vector<std::string> files;
    while (!stack.empty()) {
        auto dir = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec)
            continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            auto const& path = it->path();
            auto name = path_text(path.filename());
            if (name.starts_with(".") || is_skipped_name(name))
                continue;
            std::error_code sec;
            if (fs::is_directory(path, sec)) {
                stack.push_back(path);
                continue;
            }
            auto rel = workspace::path_below(path, root);
            files.push_back(slashed(path_text(rel ? rel->generic_string() : path.generic_string())));
            // Reaching the limit returns at once, before the sort, so which files are in a cut
            // list and their order depend on how the system lists the folders.
            if (files.size() >= limit)
                return files;
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Authors, worktrees and files each get a thread while status, stashes and remote names run one
// after another on the calling thread. The lambdas may hold references to the parameters because
// every Query is joined before this function is left.
RefreshResult run_git_queries_parallel(git::Repo const& repo, std::string const& prefix, Change flags, bool list_files)
{
    RefreshResult result;
    std::optional<Query<git::people::People>> people;
    std::optional<Query<std::vector<std::string>>> files;
    if (flags.history) {
        // The authors of the newest commits stand in until the whole history is read.
        people.emplace([&repo] { return std::optional(git::people::people(repo, GRAPH_LIMIT)); });
    }
    Query<std::vector<git::Worktree>> worktrees([&repo] { return ok(git::list_worktrees(repo)); });
    if (list_files)
        files.emplace([&repo, &prefix] { return query_files(repo, prefix); });

    // A throw here skips the remaining queries of this block but keeps the answers already stored,
    // and the threads below are still collected.
    try {
        if (flags.working_tree)
            result.status = ok(git::read_status(repo));
        if (flags.history) {
            result.stashes = ok(git::stashes(repo));
            if (auto names = ok(git::remote_branch_names(repo)))
                result.remotes = RemoteNames(names->begin(), names->end());
        }
    } catch (...) {
    }

    if (people)
        result.people = people->join();
    result.worktrees = worktrees.join();
    if (files)
        result.files = files->join();
    return result;
}

// The second batch, started once the graph and the first batch are in. Branches load on their own
// thread while this one reads the authors without a limit, which is skipped when the first batch
// already had the complete list.
RefreshResult later_queries(git::Repo const& repo, bool all_people)
{
    RefreshResult result;
    Query<std::vector<git::Branch>> branches([&repo] { return ok(git::branches(repo)); });
    try {
        if (all_people)
            result.people = git::people::people(repo);
    } catch (...) {
    }
    result.branches = branches.join();
    return result;
}

// Without a repository only the file list can be answered, by walking the folder; the other fields
// stay empty and store leaves them alone.
RefreshResult refresh_task(RefreshRequest const& request)
{
    if (request.repo)
        return run_git_queries_parallel(*request.repo, request.prefix, request.flags, request.list_files);
    RefreshResult result;
    if (request.list_files)
        result.files = walk_folder(request.root);
    return result;
}

GitState::~GitState() = default;

namespace {

// On a thread of its own; where none can be had, on the first thread that waits for it.
template<typename F>
auto on_own_thread(F fn) -> std::shared_future<decltype(fn())>
{
    try {
        // The last copy of a future made by std::async waits in its destructor until the function
        // has ended, so dropping one unanswered can block the thread that drops it.
        return std::async(std::launch::async, fn).share();
    } catch (std::system_error const&) {
        return std::async(std::launch::deferred, fn).share();
    }
}

// Asked on a thread of its own, so the first refresh's queries (which wait for the answer on
// the pool) never wait behind the UI thread, nor the pool behind them.
std::shared_future<std::optional<git::Repo>> ask_repository(fs::path const& root)
{
    // The root is captured by value because the thread can run on after the caller's reference is
    // gone.
    return on_own_thread([root] {
        try {
            return git::discover(root);
        } catch (...) {
            return std::optional<git::Repo> {};
        }
    });
}

using GraphAnswer = std::shared_future<std::optional<Graph>>;

// Begun in the project's folder at once rather than after rev-parse: git finds the repository
// itself, and a log reads the same history from anywhere in the working tree. The folder stands
// in for the top level, which only the commit-graph check reads; where it is not the top, that
// check misses and the walk runs, as it would without a commit-graph file.
GraphAnswer ask_graph_in(fs::path const& root, std::optional<Graph> (*query)(git::Repo const&))
{
    return on_own_thread([root, query]() -> std::optional<Graph> {
        try {
            return query(git::Repo { root, root / ".git", root / ".git" });
        } catch (...) {
            return std::nullopt;
        }
    });
}

// Never waits. A default-made future counts as unanswered, and so does a deferred one that nobody
// has waited for yet, since wait_for reports it as deferred rather than ready.
template<typename T>
bool answered(std::shared_future<T> const& answer)
{
    return answer.valid() && answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// What start_early began, until the first state made for its root takes it.
struct EarlyStart {
    fs::path root;
    std::shared_future<std::optional<git::Repo>> repo;
    GraphAnswer preview;
    GraphAnswer graph;
};

std::mutex g_early_mutex;
std::optional<EarlyStart> g_early;

// Hands the early answers out at most once, since the exchange leaves the slot empty. A state for
// another root gets nothing and leaves them for the one they belong to.
std::optional<EarlyStart> take_early(fs::path const& root)
{
    std::lock_guard lock(g_early_mutex);
    if (!g_early || g_early->root != root)
        return std::nullopt;
    return std::exchange(g_early, std::nullopt);
}

// A recursive watch reads every folder of the tree: made off the UI thread too.
std::unique_ptr<base::FileWatcher> watch_repository(git::Repo const& repo, std::shared_ptr<gui::Sender<Change>> const& sender)
{
    auto watched = git::watched_paths(repo);
    // The callback lives as long as the watcher, so it owns copies of the repository and the
    // watched paths and shares the sender.
    auto watcher = base::FileWatcher::create([repo, watched, sender](std::vector<base::WatchEvent> const& events) {
        if (auto change = on_watch_event(events, repo, watched))
            (void)sender->send(*change);
    });
    // If the tree itself cannot be watched there is no watcher at all, while a failure to add one
    // of the extra paths below is ignored and the rest still report.
    if (watcher.is_error() || (*watcher)->watch(repo.root, true).is_error())
        return nullptr;
    auto w = std::move(watcher).value();
    // A linked worktree keeps its metadata outside the tree.
    for (auto const& path : watched) {
        if (under(path, repo.root))
            continue;
        std::error_code ec;
        (void)w->watch(path, fs::is_directory(path, ec));
    }
    return w;
}

struct Watched {
    std::optional<git::Repo> repo;
    std::unique_ptr<base::FileWatcher> watcher;
};

}

// The three questions run side by side, and the root is moved into the record only after each has
// taken its copy.
void start_early(fs::path root)
{
    auto repo = ask_repository(root);
    auto preview = ask_graph_in(root, &query_graph_preview);
    auto graph = ask_graph_in(root, &query_graph);
    EarlyStart early { std::move(root), repo, std::move(preview), std::move(graph) };
    std::lock_guard lock(g_early_mutex);
    g_early = std::move(early);
}

// Also true when nothing is held, either because nothing was started or because a state has
// already taken it.
bool early_start_answered()
{
    std::lock_guard lock(g_early_mutex);
    return !g_early || (answered(g_early->repo) && answered(g_early->preview) && answered(g_early->graph));
}

gui::Entity<GitState> GitState::create(fs::path root, gui::App& app)
{
    return app.new_entity<GitState>([&](gui::Context<GitState>& cx) {
        GitState g;
        g.m_root = root;
        // Empty lists instead of null pointers, so that readers need no check before the first
        // answer; store itself reads m_people on its first call.
        g.m_commits = std::make_shared<std::vector<git::Commit> const>();
        g.m_graph = std::make_shared<std::vector<git::GraphRow> const>();
        g.m_branches = std::make_shared<std::vector<git::Branch> const>();
        g.m_stashes = std::make_shared<std::vector<git::Stash> const>();
        g.m_people = std::make_shared<git::people::People const>();
        g.m_remotes = std::make_shared<RemoteNames const>();
        g.m_files = std::make_shared<std::vector<std::string> const>();

        auto [tx, rx] = gui::channel<Change>();
        g.m_changes = std::make_shared<gui::Sender<Change>>(tx);
        // Must be set before the refresh below, which asks repo_answer for the running discovery
        // only while this is true.
        g.m_discovering = true;
        if (auto early = take_early(root)) {
            g.m_discovery = early->repo;
            g.m_early_preview = early->preview;
            g.m_early_graph = early->graph;
        } else {
            g.m_discovery = ask_repository(root);
        }
        g.m_discover_task = cx.spawn_background(
            [answer = g.m_discovery, sender = std::make_shared<gui::Sender<Change>>(tx)] {
                Watched found { answer.get(), nullptr };
                try {
                    // A watcher that throws must not lose the discovered repository, so found is
                    // returned with an empty watcher instead.
                    if (found.repo)
                        found.watcher = watch_repository(*found.repo, sender);
                } catch (...) {
                }
                return found;
            },
            [](GitState& self, Watched found, gui::Context<GitState>& cx) {
                self.learn_repo(std::move(found.repo));
                self.m_watcher = std::move(found.watcher);
                cx.notify();
            });
        g.m_poll_timer = cx.after(WATCH_POLL, [](GitState& self, gui::Context<GitState>& cx) { self.poll_unwatched(cx); });
        g.m_watch_task = cx.receive(std::move(rx), [](GitState& self, Change change, gui::Context<GitState>& cx) { self.on_change(change, cx); });
        g.refresh(true, true, cx);
        return g;
    });
}

// Discovery, the graph tasks and the first batch all bring the same answer, and whichever comes
// first is kept. Repository and prefix are set together, so they never disagree.
void GitState::learn_repo(std::optional<git::Repo> repo)
{
    if (!m_discovering)
        return;
    m_repo = std::move(repo);
    m_prefix = project_prefix(m_root, m_repo);
    m_discovering = false;
}

// While discovery runs this is its shared future; afterwards it is one that is already answered,
// so callers can use get in both cases and wait only in the first.
std::shared_future<std::optional<git::Repo>> GitState::repo_answer() const
{
    if (m_discovering)
        return m_discovery;
    std::promise<std::optional<git::Repo>> known;
    known.set_value(m_repo);
    return known.get_future().share();
}

// Covers folders the watcher reports as unwatched by treating them as modified at each poll. The
// timer is set again at the end even when there is no watcher, because discovery may still deliver
// one.
void GitState::poll_unwatched(gui::Context<GitState>& cx)
{
    // Each folder left unwatched counts as changed, by the same rules as an event from it.
    if (m_watcher && m_repo) {
        std::vector<base::WatchEvent> events;
        for (auto& dir : m_watcher->unwatched())
            events.push_back({ base::WatchEvent::Kind::Modify, std::move(dir), true });
        if (!events.empty()) {
            if (auto change = on_watch_event(events, *m_repo, git::watched_paths(*m_repo)))
                refresh(change->history, change->working_tree, cx);
        }
    }
    m_poll_timer = cx.after(WATCH_POLL, [](GitState& self, gui::Context<GitState>& cx) { self.poll_unwatched(cx); });
}

// Adds the request to the pending flags and starts only when nothing is in flight. A history
// request and a working-tree request that both arrive during a refresh become one following
// refresh with both flags.
void GitState::refresh(bool history, bool working_tree, gui::Context<GitState>& cx)
{
    m_pending_history = m_pending_history || history;
    m_pending_working_tree = m_pending_working_tree || working_tree;
    if (m_in_flight || (!m_pending_history && !m_pending_working_tree))
        return;
    Change flags { m_pending_history, m_pending_working_tree };
    m_pending_history = false;
    m_pending_working_tree = false;
    m_in_flight = true;
    ++m_refreshes_started;
    m_last_refresh = flags;

    // The graph first: the history view shows nothing else until it is in. Before discovery has
    // answered, each query waits for it on its own thread.
    auto answer = repo_answer();
    m_graph_waiting = flags.history && (m_repo || m_discovering);
    // Set before the graph tasks because an early answer runs apply_graph inside this call; it
    // then sees the first batch as outstanding and does not start the later one too soon.
    m_first_waiting = true;
    if (m_graph_waiting) {
        using Answer = std::pair<std::optional<git::Repo>, std::optional<Graph>>;
        auto spawn_graph = [&](std::optional<Graph> (*query)(git::Repo const&), void (GitState::*apply)(std::optional<Graph>, gui::Context<GitState>&),
                               GraphAnswer early) -> gui::Task<void> {
            // Begun before the window opened and answered by now: stored at once, so the
            // first frame shows it.
            if (answered(answer) && answered(early)) {
                // Has to come before the test of m_repo, which is still empty until the discovery
                // answer is learned.
                learn_repo(answer.get());
                if (m_repo)
                    (this->*apply)(early.get(), cx);
                return {};
            }
            return cx.spawn_background(
                [answer, query, early] {
                    Answer out { answer.get(), std::nullopt };
                    try {
                        // An early query that is still running is waited for instead of being
                        // started a second time; without one, the query runs on the discovered
                        // repository.
                        if (out.first)
                            out.second = early.valid() ? early.get() : query(*out.first);
                    } catch (...) {
                    }
                    return out;
                },
                [apply](GitState& self, Answer answer, gui::Context<GitState>& cx) {
                    self.learn_repo(answer.first);
                    // No repository: the first step's answer ends the refresh.
                    if (answer.first)
                        (self.*apply)(std::move(answer.second), cx);
                });
        };
        // The exchange gives the early answers to the first history refresh only. Later ones find
        // an empty future and run the query again, as an old answer would hide new commits.
        m_preview_task = spawn_graph(&query_graph_preview, &GitState::apply_graph_preview, std::exchange(m_early_preview, {}));
        m_graph_task = spawn_graph(&query_graph, &GitState::apply_graph, std::exchange(m_early_graph, {}));
    }
    RefreshRequest request { m_root, m_prefix, m_repo, flags, m_files_wanted && flags.working_tree };
    m_refresh_task = cx.spawn_background(
        [request = std::move(request), answer] {
            auto asked = request;
            // The request may have been made before discovery ended, so its repository and prefix
            // are filled in again from the answer, here where waiting does not hold up the UI.
            asked.repo = answer.get();
            asked.prefix = project_prefix(asked.root, asked.repo);
            try {
                return std::pair { asked.repo, refresh_task(asked) };
            } catch (...) {
                // A failure still delivers an empty result, because apply_refresh_result has to
                // run for m_in_flight to be cleared; otherwise every later refresh would stay
                // pending.
                return std::pair { asked.repo, RefreshResult {} };
            }
        },
        [](GitState& self, std::pair<std::optional<git::Repo>, RefreshResult> answer, gui::Context<GitState>& cx) {
            self.learn_repo(answer.first);
            self.apply_refresh_result(std::move(answer.second), cx);
        });
}

// Returns the list held now, which is empty on the first call. That call also switches file
// listing on for good, so each later working-tree refresh renews it.
Shared<std::vector<std::string>> GitState::request_files(gui::Context<GitState>& cx)
{
    auto files = m_files;
    if (!m_files_wanted) {
        m_files_wanted = true;
        refresh(false, true, cx);
    }
    return files;
}

// An empty field means its query was not run or failed, and the old value stays. Lists are
// replaced by new shared objects rather than edited, so a reader holding the old pointer keeps an
// unchanged list. The generation rises only with a new status.
void GitState::store(RefreshResult&& result)
{
    if (result.status) {
        m_status = std::move(*result.status);
        ++m_generation;
    }
    if (result.worktrees)
        m_worktrees = std::move(*result.worktrees);
    if (result.branches) {
        m_branches = std::make_shared<std::vector<git::Branch> const>(std::move(*result.branches));
        m_branches_loaded = true;
    }
    if (result.stashes)
        m_stashes = std::make_shared<std::vector<git::Stash> const>(std::move(*result.stashes));
    if (result.remotes)
        m_remotes = std::make_shared<RemoteNames const>(std::move(*result.remotes));
    // A partial list never replaces a whole one: the counts it shows would shrink for a moment.
    bool whole_shown = m_people->complete && !m_people->people.empty();
    if (result.people && (result.people->complete || !whole_shown))
        m_people = std::make_shared<git::people::People const>(std::move(*result.people));
    if (result.files)
        m_files = std::make_shared<std::vector<std::string> const>(std::move(*result.files));
}

void GitState::store_graph(Graph&& graph)
{
    m_commits = std::make_shared<std::vector<git::Commit> const>(std::move(graph.first));
    m_graph = std::make_shared<std::vector<git::GraphRow> const>(std::move(graph.second));
}

// Once apply_graph has cleared m_graph_waiting, a late preview is dropped so that it cannot
// replace the real graph.
void GitState::apply_graph_preview(std::optional<Graph> graph, gui::Context<GitState>& cx)
{
    if (!graph || !m_graph_waiting)
        return;
    store_graph(std::move(*graph));
    m_history_preview = true;
    m_history_loaded = true;
    cx.notify();
}

// The later batch is started by whichever of this and apply_refresh_result comes second. If the
// graph is first, m_first_waiting is still true and nothing starts here; apply_refresh_result then
// finds m_graph_waiting false and starts it.
void GitState::apply_graph(std::optional<Graph> graph, gui::Context<GitState>& cx)
{
    m_preview_task.cancel();
    m_graph_waiting = false;
    m_history_loaded = true;
    // A failed log keeps what was shown, the stand-in included.
    if (graph) {
        store_graph(std::move(*graph));
        m_history_preview = false;
    }
    cx.notify();
    if (!m_first_waiting)
        start_later(cx);
}

void GitState::apply_refresh_result(RefreshResult result, gui::Context<GitState>& cx)
{
    // Read before store moves the result away. A partial or failed author list makes the later
    // batch read the whole history.
    m_all_people = !result.people || !result.people->complete;
    store(std::move(result));
    m_loaded = true;
    m_first_waiting = false;
    cx.notify();
    // Without a history request or a repository there is no later batch, so the refresh ends here.
    // Clearing m_graph_waiting matters when discovery found no repository, since apply_graph is
    // then never called.
    if (!m_last_refresh.history || !m_repo) {
        m_graph_waiting = false;
        finish_refresh(cx);
        return;
    }
    if (!m_graph_waiting)
        start_later(cx);
}

// Needs m_repo to be set, which both callers ensure. The repository is copied into the task, so
// the thread does not touch the state.
void GitState::start_later(gui::Context<GitState>& cx)
{
    m_refresh_task = cx.spawn_background(
        [repo = *m_repo, all_people = m_all_people] {
            try {
                return later_queries(repo, all_people);
            } catch (...) {
                return RefreshResult {};
            }
        },
        [](GitState& self, RefreshResult result, gui::Context<GitState>& cx) { self.apply_later_result(std::move(result), cx); });
}

void GitState::apply_later_result(RefreshResult result, gui::Context<GitState>& cx)
{
    store(std::move(result));
    cx.notify();
    finish_refresh(cx);
}

void GitState::finish_refresh(gui::Context<GitState>& cx)
{
    // Cleared first, or the refresh call below would only put the flags back as pending. With both
    // flags false that call returns at once.
    m_in_flight = false;
    bool history = m_pending_history;
    bool working_tree = m_pending_working_tree;
    m_pending_history = false;
    m_pending_working_tree = false;
    refresh(history, working_tree, cx);
}

// The change loop: a burst starts with its first change and settles in 350 ms
// steps while more keep coming, but no longer than the first step that ends
// three seconds after its start.
void GitState::on_change(Change change, gui::Context<GitState>& cx)
{
    if (!m_settling) {
        m_settling = true;
        // The first change goes straight into the burst, and later ones are gathered in m_arrived,
        // so that settle_step can tell whether anything came since the last step.
        m_burst = change;
        m_arrived = {};
        m_any_arrived = false;
        m_burst_start = cx.now();
        m_settle_timer = cx.after(SETTLE_STEP, [](GitState& self, gui::Context<GitState>& cx) { self.settle_step(cx); });
        return;
    }
    m_arrived.history = m_arrived.history || change.history;
    m_arrived.working_tree = m_arrived.working_tree || change.working_tree;
    m_any_arrived = true;
}

// A single change is refreshed after one step of 350 ms. If changes keep coming, the step at 2800
// ms is still below the three-second limit and sets another, and the one at 3150 ms refreshes
// whatever has arrived.
void GitState::settle_step(gui::Context<GitState>& cx)
{
    bool more = m_any_arrived;
    m_burst.history = m_burst.history || m_arrived.history;
    m_burst.working_tree = m_burst.working_tree || m_arrived.working_tree;
    m_arrived = {};
    m_any_arrived = false;
    if (more && cx.now() - m_burst_start < SETTLE_LIMIT) {
        m_settle_timer = cx.after(SETTLE_STEP, [](GitState& self, gui::Context<GitState>& cx) { self.settle_step(cx); });
        return;
    }
    // The burst is closed before refreshing, so the next change starts a new one with its own
    // start time.
    m_settling = false;
    auto flags = m_burst;
    m_burst = {};
    refresh(flags.history, flags.working_tree, cx);
}

}
