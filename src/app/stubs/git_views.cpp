/*
 * Turns file watcher events into counted refreshes of a project's git state. The watcher callback
 * sorts each batch with classify_change and sends the result through a channel to on_change, which
 * gathers flags until a timer hands them to refresh. Outside a repository there is no watcher, but
 * the first refresh still runs.
 */
#include "app/stubs/git_views.h"

#include <chrono>

#include "app/workspace/paths.h"

namespace git_state {

namespace fs = std::filesystem;

namespace {

bool under(fs::path const& path, fs::path const& base) { return workspace::path_below(path, base).has_value(); }

bool ignored(fs::path const& path)
{
    // Whole path components are compared, so "target/a.o" is ignored while "targets/a.o" is not.
    for (auto const& part : path) {
        auto s = part.native();
        if (s == "dist" || s == ".gradle" || s == "node_modules" || s == "target" || s == ".build" || s == ".DS_Store" || s == "DerivedData")
            return true;
    }
    return false;
}

}

std::optional<Change> classify_change(std::vector<base::WatchEvent> const& events, git::Repo const& repo, std::vector<fs::path> const& watched)
{
    Change change;
    for (auto const& e : events) {
        if (e.kind == base::WatchEvent::Kind::Error || e.path.empty())
            continue;
        // Paths inside the git directories count only below a watched path, and then set both
        // flags. The continue keeps the rest from being taken for working files. A batch with just
        // src/a.cpp gives files alone; one with just node_modules paths gives nothing.
        if (under(e.path, repo.git_dir) || under(e.path, repo.common_dir)) {
            for (auto const& w : watched) {
                if (under(e.path, w))
                    change = { true, true };
            }
            continue;
        }
        if (!ignored(e.path))
            change.files = true;
    }
    if (!change.metadata && !change.files)
        return std::nullopt;
    return change;
}

std::string project_prefix(fs::path const& root, std::optional<git::Repo> const& repo)
{
    if (!repo)
        return {};
    // For a root of /w/app/web in a repository at /w/app this gives "web", returned as "web/";
    // equal paths give "." and so an empty prefix.
    auto rel = root.lexically_normal().lexically_relative(repo->root.lexically_normal()).generic_string();
    if (rel.empty() || rel == ".")
        return {};
    for (auto& c : rel) {
        if (c == '\\')
            c = '/';
    }
    // A root written with a trailing slash can already bring one along.
    if (!rel.ends_with("/"))
        rel += "/";
    return rel;
}

gui::Entity<GitState> GitState::create(fs::path root, gui::App& app)
{
    return app.new_entity<GitState>([&](gui::Context<GitState>& cx) {
        GitState g;
        g.m_root = root;
        g.m_repo = git::discover(root);
        g.m_prefix = project_prefix(root, g.m_repo);
        auto [tx, rx] = gui::channel<Change>();
        g.m_sender = std::make_shared<gui::Sender<Change>>(tx);
        if (g.m_repo) {
            // The callback outlives this function's locals, so it captures its own copies of the
            // repository and the watched paths.
            auto repo = *g.m_repo;
            auto watched = git::watched_paths(repo);
            auto sender = std::make_shared<gui::Sender<Change>>(tx);
            auto watcher = base::FileWatcher::create([repo, watched, sender](std::vector<base::WatchEvent> const& events) {
                if (auto change = classify_change(events, repo, watched))
                    (void)sender->send(*change);
            });
            // The watcher is kept only if it was created and the watch on the root succeeded;
            // otherwise has_watcher stays false.
            if (watcher.is_ok() && (*watcher)->watch(repo.root, true).is_ok()) {
                std::shared_ptr<base::FileWatcher> w = std::move(watcher).value();
                for (auto const& path : watched) {
                    // Paths under the root are left to the root's own watch; the others are added
                    // one by one, and a failure there is ignored.
                    if (under(path, repo.root))
                        continue;
                    std::error_code ec;
                    (void)w->watch(path, fs::is_directory(path, ec));
                }
                g.m_watcher = std::move(w);
            }
        }
        g.m_change_task = cx.receive(std::move(rx), [](GitState& self, Change change, gui::Context<GitState>& cx) { self.on_change(change, cx); });
        g.refresh(true, true, cx);
        return g;
    });
}

void GitState::on_change(Change change, gui::Context<GitState>& cx)
{
    // Flags are merged, not replaced: a metadata change followed by a files change before the
    // timer fires refreshes both.
    m_pending.metadata = m_pending.metadata || change.metadata;
    m_pending.files = m_pending.files || change.files;
    // Changes settle for 350 ms before one refresh takes them all.
    m_settle = cx.after(std::chrono::milliseconds(350), [](GitState& self, gui::Context<GitState>& cx) {
        // Taken and cleared before the refresh, so flags handled now do not come back with the
        // next change.
        auto pending = self.m_pending;
        self.m_pending = {};
        self.refresh(pending.metadata, pending.files, cx);
    });
}

void GitState::refresh(bool metadata, bool files, gui::Context<GitState>& cx)
{
    // A call with neither flag leaves the count and the last refresh alone, but still notifies.
    if (metadata || files) {
        ++m_refreshes;
        m_last = { metadata, files };
    }
    cx.notify();
}

}
