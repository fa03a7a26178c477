#pragma once
// A project's git model as far as the project builds it: the discovered
// repository, the project's prefix in it, the watcher whose events become
// two-flag change messages, and the task that lets them settle into one
// refresh. The queries and the views are the git views' own; until they
// exist a refresh is only counted.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/watch.h"
#include "git/repo.h"
#include "gui/app.h"
#include "gui/executor.h"

namespace git_state {

struct Change {
    bool metadata { false };
    bool files { false };
    friend bool operator==(Change, Change) = default;
};

// What one batch of watcher events means; none when nothing counts.
std::optional<Change> classify_change(std::vector<base::WatchEvent> const& events, git::Repo const& repo,
    std::vector<std::filesystem::path> const& watched);
// The project root relative to the top level, with "/" after it; empty at the top or outside a repository.
std::string project_prefix(std::filesystem::path const& root, std::optional<git::Repo> const& repo);

class GitState {
public:
    // Discovers the repository, starts the watcher and the change task, asks for the first refresh.
    static gui::Entity<GitState> create(std::filesystem::path root, gui::App& app);

    std::filesystem::path const& root() const { return m_root; }
    std::optional<git::Repo> const& repo() const { return m_repo; }
    std::string const& prefix() const { return m_prefix; }
    bool has_watcher() const { return m_watcher != nullptr; }
    void refresh(bool metadata, bool files, gui::Context<GitState>& cx);
    std::uint64_t refreshes() const { return m_refreshes; }
    Change last_refresh() const { return m_last; }

private:
    void on_change(Change change, gui::Context<GitState>& cx);

    std::filesystem::path m_root;
    std::optional<git::Repo> m_repo;
    std::string m_prefix;
    std::shared_ptr<base::FileWatcher> m_watcher;
    std::shared_ptr<gui::Sender<Change>> m_sender;
    gui::Task<void> m_change_task;
    gui::Task<void> m_settle;
    Change m_pending;
    Change m_last;
    std::uint64_t m_refreshes { 0 };
};

}
