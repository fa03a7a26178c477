#pragma once
// The git page of a project: a header bar (branch, upstream, ahead and behind,
// the people facepile centred in the free room, the History / Changes switch)
// over the history pane or the changes pane. The header places the facepile
// from where its parts ended up in the previous frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/git/changes.h"
#include "app/git/history.h"
#include "app/git/people.h"
#include "app/git/state.h"
#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/window.h"

namespace git_view {

enum class GitTab : std::uint8_t { Changes = 0, History = 1 };

// What the header's measuring canvases saw in the last frame.
struct HeaderRoom {
    enum Field : size_t { BarX = 0, BarWidth = 1, LeftEnd = 2, TabsX = 3 };
    std::array<float, 4> values { 0, 0, 0, 0 };
};

// Where a facepile of that width goes and the room it gets (none before the switch was measured).
struct FacepilePlace {
    float x { 0 };
    std::optional<float> room;
};
FacepilePlace place_facepile(HeaderRoom const& room, float right_inset, float facepile);

// The branch name, else the first listed commit's short hash, else "detached"; empty until git
// has answered, none outside a repository.
std::optional<std::string> branch_label(git_state::GitState const& git);
// The branch label, or "no git" outside a repository: what the header and the branch button read.
std::string branch_text(git_state::GitState const& git);

// The branch glyph on a square canvas of this size.
gui::Canvas branch_glyph(float size, gui::Hsla color);
// One ahead or behind chip: the arrow and the count.
gui::Div count_badge(std::string_view arrow, uint32_t count);

class GitView {
public:
    static gui::Entity<GitView> create(gui::Entity<git_state::GitState> git, gui::Entity<git_changes::ChangesView> changes,
        gui::Entity<git_history::HistoryView> history, gui::Entity<git_people::Facepile> facepile, gui::App& app);

    gui::AnyElement render(gui::Window& window, gui::Context<GitView>& cx);
    gui::AnyElement render_header(gui::Window& window, gui::Context<GitView>& cx);

    GitTab tab() const { return m_tab; }
    float right_inset() const { return m_right_inset; }
    void set_tab(GitTab tab, gui::Context<GitView>& cx);
    // The width the dashboard covers at the page's right edge; re-renders only on a change.
    void set_right_inset(float width, gui::Context<GitView>& cx);

    gui::Entity<git_state::GitState> const& git_state() const { return m_git_state; }
    gui::Entity<git_changes::ChangesView> const& changes_view() const { return m_changes_view; }
    gui::Entity<git_history::HistoryView> const& history_view() const { return m_history_view; }
    gui::Entity<git_people::Facepile> const& facepile() const { return m_facepile; }

private:
    GitView() = default;
    gui::Div tab_button(gui::ElementId id, std::string label, GitTab value, gui::Context<GitView>& cx) const;

    gui::Entity<git_state::GitState> m_git_state;
    gui::Entity<git_changes::ChangesView> m_changes_view;
    gui::Entity<git_history::HistoryView> m_history_view;
    gui::Entity<git_people::Facepile> m_facepile;
    float m_right_inset { 0 };
    GitTab m_tab { GitTab::History };
    gui::Subscription m_observation;
};

}
