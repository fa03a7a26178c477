#pragma once
// The main window's root view model: the open projects and the active one,
// the dashboard tab, the terminal card's state, the overlays above everything
// (switcher, account modals, an inline rename), the sidebar drag, and the
// handles of the account hub, the ranks view and the toast layer. Every
// change a later start restores ends with a save of `state.json`.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/motion.h"
#include "app/terminal/card.h"
#include "app/workspace/project.h"
#include "app/shell/state.h"
#include "app/ranks/ranks.h"
#include "app/preferences/preferences.h"
#include "app/hub/chip_menu.h"
#include "app/kit/toast.h"
#include "app/kit/field_view.h"
#include "app/kit/paths.h"
#include "app/kit/ramps.h"
#include "app/workspace/reorder.h"
#include "app/workspace/switcher_state.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"

namespace workspace {

// The current game mode 0..4, process-wide.
std::uint8_t current_game_mode();
void set_current_game_mode(std::uint8_t mode);
// The music theme of a game mode: 0, 3, 1, 2, 3.
std::uint8_t music_theme(std::uint8_t mode);


// Whether the card starts unfolded.
bool card_starts_open(state::Prefs const& prefs, bool card_folded);
// The active project after a restore.
size_t restored_active(state::Prefs const& prefs, std::uint64_t saved, size_t count);
// The active index after closing project `closed`; the same project stays
// active when one before it closes.
size_t active_after_close(size_t active, size_t closed, size_t count_after);

using Grip = terminal::CardGrip;
// The card's size for a grip dragged to `pointer` over the dashboard `area`.
state::CardRect resized_card(Grip grip, gui::Bounds area, gui::Point pointer, state::CardRect current);

struct SwitcherEntry {
    size_t project { 0 };
    size_t terminal { 0 };
    std::string label;
};

struct RenameSession {
    std::string hive_id;
    gui::Entity<project::Project> project;
    std::string before;
    gui::Entity<field::Field> field;
    gui::Subscription subscription;
    std::uint8_t target { 0 }; // 0 a sidebar row, 1 the dashboard title
    bool had_custom_name { false };
};

enum class Modal : std::uint8_t { Login = 0, Profile = 1 };

class Workspace {
public:
    // Builds the workspace from `state.json`; writes nothing.
    static Workspace create(gui::Window& window, gui::Context<Workspace>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<Workspace>& cx);

    // Model.
    std::vector<gui::Entity<project::Project>> const& projects() const { return m_projects; }
    size_t active() const { return m_active; }
    std::optional<gui::Entity<project::Project>> active_project() const;
    // Saved projects whose folder was missing at start (a drive not mounted), shown
    // after the open ones and saved with them until the user removes them.
    std::vector<state::ProjectState> const& missing_projects() const { return m_missing_projects; }
    state::Tab tab() const { return m_tab; }
    state::Tab previous_tab() const { return m_previous_tab; }
    state::CardRect card() const { return m_card_state.card; }
    bool card_open() const { return m_card_state.card_open; }
    bool card_maximized() const { return m_card_state.card_maximized; }
    bool card_hidden_for_ranks() const { return m_card_hidden_for_ranks; }
    bool card_resized() const { return m_card_resized; }
    switcher::SwitcherState const& switcher() const { return m_switcher; }
    switcher::SwitcherState& switcher_mut() { return m_switcher; }
    motion::Spring& card_fold_spring() { return m_card_fold_spring; }
    motion::Spring& card_max_spring() { return m_card_max_spring; }
    std::optional<gui::Entity<preferences::Preferences>> const& preferences() const { return m_preferences; }
    motion::Ramp const& modal(Modal kind) const { return kind == Modal::Login ? m_login : m_profile; }
    motion::Ramp& modal_mut(Modal kind) { return kind == Modal::Login ? m_login : m_profile; }
    gui::FocusHandle const& modal_focus(Modal kind) const { return kind == Modal::Login ? m_login_focus : m_profile_focus; }
    std::optional<RenameSession> const& rename() const { return m_rename; }
    reorder::DragState& drag() { return m_drag; }
    gui::Entity<hub::Hub> const& hub() const { return m_hub; }
    gui::Entity<ranks::Ranks> const& ranks() const { return m_ranks; }
    gui::Entity<hub::chip::Chip> const& chip() const { return m_chip; }
    gui::Entity<toast::Layer> const& toasts() const { return m_toasts; }
    gui::FocusHandle const& focus_handle() const { return m_focus; }
    // What the terminal card reads and steps on each render, with the page's cells.
    terminal::CardState& card_state() { return m_card_state; }
    // The share of the floor's width the open card covers, as last handed to the views.
    float card_cover() const { return m_card_cover; }
    // Stores a new share and hands it to every meadow and game view; true when it changed.
    bool set_card_cover(float cover, gui::Context<Workspace>& cx);

    // The saved form of the whole workspace.
    state::State snapshot(gui::App& app) const;
    void save_state(gui::Context<Workspace>& cx);
    void saved(base::Status const& status, gui::Context<Workspace>& cx);
    void sync_visibility(gui::Context<Workspace>& cx);

    // Operations.
    void open_project(gui::Window& window, gui::Context<Workspace>& cx);
    void open_project_result(std::filesystem::path const& path, gui::Window& window, gui::Context<Workspace>& cx);
    void activate_project(size_t index, gui::Window& window, gui::Context<Workspace>& cx);
    void close_project(size_t index, gui::Context<Workspace>& cx);
    // Opens a missing project, terminals and all, once its folder is back; does
    // nothing while the folder is still missing.
    void open_missing_project(size_t index, gui::Window& window, gui::Context<Workspace>& cx);
    void remove_missing_project(size_t index, gui::Context<Workspace>& cx);
    // The sidebar's project drop: the active project stays active; saved without a visibility pass.
    void move_project(size_t from, size_t to, gui::Context<Workspace>& cx);
    // Focuses the open preferences, or builds them.
    gui::Entity<preferences::Preferences> open_preferences(gui::Window& window, gui::Context<Workspace>& cx);
    void new_terminal(gui::Window& window, gui::Context<Workspace>& cx);
    void close_active_terminal(gui::Window& window, gui::Context<Workspace>& cx);
    // Asks first while the terminal runs a program other than its shell.
    void close_terminal_at(size_t project, size_t terminal, gui::Window& window, gui::Context<Workspace>& cx);
    // The quit action: asks first while any terminal runs a program other than
    // its shell, else (or once confirmed) lets the action go on to the app.
    void quit(gui::Window& window, gui::Context<Workspace>& cx);
    // "sleep" for each terminal whose foreground is not its shell, project by project.
    std::vector<std::string> running_programs(gui::App& app) const;
    void select_terminal(size_t project, size_t terminal, gui::Window& window, gui::Context<Workspace>& cx);
    void start_rename(size_t project, size_t terminal, std::uint8_t target, gui::Window& window, gui::Context<Workspace>& cx);
    void show_tab(state::Tab tab, gui::Context<Workspace>& cx);
    void open_card(gui::Window& window, gui::Context<Workspace>& cx);
    void toggle_card(gui::Window& window, gui::Context<Workspace>& cx);
    void fold_card(gui::Context<Workspace>& cx);
    void toggle_maximized(gui::Context<Workspace>& cx);
    void resize_card(Grip grip, gui::Bounds area, gui::Point pointer, gui::Context<Workspace>& cx);
    void end_card_resize(gui::Context<Workspace>& cx);
    std::vector<SwitcherEntry> switcher_entries(gui::App& app) const;
    void switcher_step(int step, gui::Context<Workspace>& cx);
    void cancel_switcher(gui::Context<Workspace>& cx);
    void switcher_pick(size_t entry, gui::Window& window, gui::Context<Workspace>& cx);
    void modifiers_changed(gui::Modifiers modifiers, gui::Window& window, gui::Context<Workspace>& cx);
    void open_modal(Modal kind, gui::Window& window, gui::Context<Workspace>& cx);
    void close_modal(Modal kind, gui::Window& window, gui::Context<Workspace>& cx);
    // Gives the keyboard focus to the active project's active terminal.
    void focus_active_terminal(gui::Window& window, gui::App& app) const;
    // The same once the current update has ended.
    void defer_focus_active_terminal(gui::Window& window, gui::Context<Workspace>& cx);

private:
    Workspace() = default;
    void add_project(state::ProjectState const& saved, gui::Context<Workspace>& cx);
    void on_project_event(project::ProjectEvent event, gui::Context<Workspace>& cx);
    void end_rename(gui::EntityId field, field::FieldEvent const& event, gui::Window& window, gui::Context<Workspace>& cx);
    void close_terminal_now(size_t project, size_t terminal, gui::Window& window, gui::Context<Workspace>& cx);
    // Shows the quit question; true when it did (something runs).
    bool ask_before_quit(gui::Window& window, gui::Context<Workspace>& cx);

    std::vector<gui::Entity<project::Project>> m_projects;
    std::vector<state::ProjectState> m_missing_projects;
    bool m_save_failure_shown { false };
    size_t m_active { 0 };
    state::Tab m_tab { state::Tab::Game };
    state::Tab m_previous_tab { state::Tab::Game };
    terminal::CardState m_card_state;
    float m_card_cover { 0 };
    bool m_card_resized { false };
    bool m_card_hidden_for_ranks { false };
    motion::Spring m_card_fold_spring;
    motion::Spring m_card_max_spring;
    switcher::SwitcherState m_switcher;
    motion::Ramp m_login { motion::MotionSpeed::Fast };
    motion::Ramp m_profile { motion::MotionSpeed::Fast };
    gui::FocusHandle m_login_focus;
    gui::FocusHandle m_profile_focus;
    std::optional<RenameSession> m_rename;
    std::optional<gui::Entity<preferences::Preferences>> m_preferences;
    reorder::DragState m_drag;
    gui::Entity<hub::Hub> m_hub;
    gui::Entity<ranks::Ranks> m_ranks;
    gui::Entity<hub::chip::Chip> m_chip;
    gui::Entity<toast::Layer> m_toasts;
    gui::FocusHandle m_focus;
    std::vector<gui::Subscription> m_subscriptions;
    std::shared_ptr<bool> m_window_active { std::make_shared<bool>(true) };
    bool m_quit_confirmed { false };
};

// The main window's root view, as start-up opens it.
Workspace create_root_view(gui::Window& window, gui::Context<Workspace>& cx);

}
