#pragma once
// The history pane of a project's git view: the commit log as a list of rows
// with the commit graph at their right end, the selected commit's detail
// beside it (loaded in the background), Up and Down to move. Also the ref
// badges and the "how long ago" label that other git views share.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/git/rails.h"
#include "app/git/state.h"
#include "app/kit/motion.h"
#include "git/branch.h"
#include "git/detail.h"
#include "gui/app.h"
#include "gui/div.h"
#include "gui/list.h"

namespace git_history {

// How long ago `then` was at `now` (Unix seconds), in the UI language.
std::string relative_time_label(std::int64_t then, std::int64_t now);
// The wall clock in whole Unix seconds; 0 before 1970.
std::int64_t now_seconds();

enum class RefKind : std::uint8_t { CurrentBranch, Tag, DetachedHead, RemoteBranch, LocalBranch };
struct RefLook {
    RefKind kind { RefKind::LocalBranch };
    std::string_view text;
    friend bool operator==(RefLook const&, RefLook const&) = default;
};
using RemoteNames = git_state::RemoteNames;
// The kind of one decoration and the text its badge shows (a view into `decoration`).
RefLook classify_ref(std::string_view decoration, RemoteNames const& remotes);
// The pill that names one decoration of a commit.
gui::Div ref_badge(std::string_view decoration, gui::Hsla lane_color, RemoteNames const& remotes);

// What every row of one render reads.
struct RowsSnapshot {
    std::optional<size_t> selected;
    std::shared_ptr<std::vector<git::Commit> const> commits;
    std::shared_ptr<std::vector<git::GraphRow> const> graph;
    std::shared_ptr<RemoteNames const> remotes;
    size_t lanes { 1 };
    std::int64_t now { 0 };
    bool head_pulse_running { false };
    git_rails::SpringValues springs;
    float select { 1 };
};

class HistoryView {
public:
    static gui::Entity<HistoryView> create(gui::Entity<git_state::GitState> git_state, gui::App& app);
    HistoryView(gui::Entity<git_state::GitState> git_state, gui::Context<HistoryView>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<HistoryView>& cx);

    // The selected commit's row; the first row when nothing listed is selected.
    std::optional<size_t> selected_index(gui::App const& app) const;
    void select_commit(size_t row, gui::Context<HistoryView>& cx);
    void on_row_click(size_t row, gui::Window& window, gui::Context<HistoryView>& cx);
    // Focuses the pane, centres the row in the list and selects it.
    void select_and_centre(size_t row, gui::Window& window, gui::Context<HistoryView>& cx);
    void on_key(gui::KeyDownEvent const& event, gui::Window& window, gui::Context<HistoryView>& cx);
    // Makes the detail match the selected row.
    void load_detail(gui::Context<HistoryView>& cx);
    std::vector<gui::AnyElement> render_commit_rows(gui::ItemRange range, RowsSnapshot const& snapshot, gui::Context<HistoryView>& cx);

    gui::Entity<git_state::GitState> const& git_state() const { return m_git_state; }
    std::optional<std::string> const& selected() const { return m_selected; }
    bool path_shown() const { return m_path_shown; }
    std::shared_ptr<git::CommitDetail const> const& detail() const { return m_detail; }
    // Git's own error text when the selected commit could not be read; none otherwise.
    std::optional<std::string> detail_error(gui::App const& app) const;
    gui::ScrollHandle const& detail_scroll() const { return m_detail_scroll; }
    gui::UniformListScrollHandle const& list_scroll() const { return m_list_scroll; }
    gui::FocusHandle const& focus() const { return m_focus; }
    motion::Spring const& select_spring() const { return m_select_spring; }
    git_rails::Rails const& rails() const { return m_rails; }
    // The commit a pending detail load was started for.
    std::optional<std::string> const& loading() const { return m_loading; }
    // How many detail loads were started.
    std::uint64_t detail_loads() const { return m_detail_loads; }

private:
    // The sorted rows replace the stand-in ones: the commit under the pointer keeps its place on screen.
    void keep_pointer_row(std::vector<git::Commit> const& before, std::vector<git::Commit> const& after);

    gui::Entity<git_state::GitState> m_git_state;
    gui::FocusHandle m_focus;
    gui::UniformListScrollHandle m_list_scroll;
    gui::ScrollHandle m_detail_scroll;
    std::optional<std::string> m_selected;
    bool m_path_shown { false };
    std::shared_ptr<git::CommitDetail const> m_detail;
    // The commit whose load failed last, with what git said.
    std::optional<std::pair<std::string, std::string>> m_detail_error;
    gui::Task<void> m_detail_task;
    std::optional<std::string> m_loading;
    motion::Spring m_select_spring;
    git_rails::Rails m_rails;
    gui::Subscription m_observer;
    std::uint64_t m_detail_loads { 0 };
    // The commit under the pointer, with its row.
    std::optional<std::pair<size_t, std::string>> m_pointer_row;
    std::shared_ptr<std::vector<git::Commit> const> m_shown_commits;
    bool m_shown_preview { false };
    // Where the selected commit was found, in the list it was looked for in: a frame asks
    // several times, and a history holds 100k commits.
    struct FoundRow {
        std::shared_ptr<std::vector<git::Commit> const> commits;
        std::string hash;
        std::optional<size_t> row;
    };
    mutable std::optional<FoundRow> m_found;
};

}
