#pragma once
// The branch picker of a project: a small button with the current branch and,
// while open, a popover listing local branches, remote branches and stashes,
// filtered by a typed query, from which a click or Enter switches the working
// tree to another branch. Everything listed is read from the git model afresh
// on every render; the picker runs git only for the switch.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/git/state.h"
#include "app/kit/ramps.h"
#include "git/branch.h"
#include "git/command.h"
#include "gui/app.h"
#include "gui/div.h"
#include "gui/window.h"

namespace branch_picker {

enum class PickerTab : std::uint8_t { Branches = 0, Stashes = 1 };

using SharedText = std::shared_ptr<std::string const>;

// One candidate before filtering.
struct BranchEntry {
    std::string name;
    std::string section;
    bool is_head { false };
    bool is_remote { false };
    SharedText detail;
};

// A section title or an item of the list the popover shows.
struct BranchRow {
    bool is_header { false };
    std::string title;
    std::vector<std::pair<size_t, size_t>> highlights; // byte ranges into the name, one per matched character
    SharedText name;
    SharedText detail;
    bool is_head { false };
    bool is_remote { false };
};

// "author • 2 days ago • subject", or without the author when it is empty.
std::string branch_detail_text(std::string_view author, int64_t time, std::string_view subject, int64_t now);
std::vector<BranchEntry> branch_entries(PickerTab tab, std::vector<git::Branch> const& branches, std::vector<git::Stash> const& stashes, int64_t now);
// The rows of the entries that match the query: local before remote, each in match order, one header per section.
std::vector<BranchRow> filter_rows(std::vector<BranchEntry> const& entries, std::string_view query);
// What a failed switch shows: git's own message, after its first "error: ".
std::string switch_error_text(git::GitError const& error);

class BranchPicker {
public:
    static gui::Entity<BranchPicker> create(gui::Entity<git_state::GitState> git, gui::App& app);

    gui::AnyElement render(gui::Window& window, gui::Context<BranchPicker>& cx);

    // The rows of the current tab for the current query.
    std::vector<BranchRow> branch_list_filter(gui::App& app) const;

    void toggle_open(gui::Window& window, gui::Context<BranchPicker>& cx);
    void select_tab(PickerTab tab, gui::Context<BranchPicker>& cx);
    void on_row_click(size_t ordinal, std::string const& name, bool is_head, bool is_remote, gui::Context<BranchPicker>& cx);
    void close_on_outside_click(gui::Context<BranchPicker>& cx);
    void on_filter_key(gui::KeyDownEvent const& event, gui::Context<BranchPicker>& cx);
    void checkout_branch_task(bool is_head, bool is_remote, std::string const& name, gui::Context<BranchPicker>& cx);
    void show_switch_error(std::string const& name, git::Result<git::Unit> result, gui::Context<BranchPicker>& cx);

    std::string const& query() const { return m_query; }
    bool is_open() const { return m_popover.open; }
    PickerTab tab() const { return m_tab; }
    size_t selected() const { return m_selected; }
    std::optional<std::string> const& switching() const { return m_switching; }
    gui::FocusHandle const& focus_handle() const { return m_focus; }

private:
    BranchPicker() = default;
    gui::Div render_branch_label(gui::Context<BranchPicker>& cx) const;
    gui::Div render_branch_popover(bool focused, gui::Context<BranchPicker>& cx) const;
    gui::Div render_picker_tab(gui::ElementId id, std::string_view label, PickerTab tab, gui::Context<BranchPicker>& cx) const;
    gui::Div render_row(BranchRow const& row, size_t ordinal, gui::Context<BranchPicker>& cx) const;

    std::string m_query;
    std::string m_composing;
    workspace::ramps::Popover m_popover;
    gui::FocusHandle m_focus;
    std::optional<std::string> m_switching;
    gui::Entity<git_state::GitState> m_git;
    gui::ScrollHandle m_scroll;
    size_t m_selected { 0 };
    PickerTab m_tab { PickerTab::Branches };
    gui::Subscription m_observation;
};

}
