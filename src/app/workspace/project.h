#pragma once
// One open project: its folder, its file tree, reader and git model, and its
// terminals in display order, each with the hive directory its agents report
// into, its feed, meadow and game view.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/feed/entity.h"
#include "app/meadow/meadow.h"
#include "app/shell/state.h"
#include "app/game/view.h"
#include "app/files/file_search.h"
#include "app/files/file_tree.h"
#include "app/files/reader.h"
#include "app/git/branch_picker.h"
#include "app/git/state.h"
#include "app/git/view.h"
#include "app/terminal/terminal.h"
#include "base/clock.h"
#include "gui/app.h"

namespace project {

enum class ProjectEvent : std::uint8_t { Changed = 0, OpenedFile = 1 };

// Keeps a hive id marked as used by an open terminal while it lives.
class HiveClaim {
public:
    HiveClaim() = default;
    explicit HiveClaim(std::string id);
    HiveClaim(HiveClaim&& other) noexcept;
    HiveClaim& operator=(HiveClaim&& other) noexcept;
    HiveClaim(HiveClaim const&) = delete;
    HiveClaim& operator=(HiveClaim const&) = delete;
    ~HiveClaim();

private:
    void release();
    std::optional<std::string> m_id;
};

// Whether an open terminal of any project uses this hive id.
bool hive_in_use(std::string_view id);
// The id itself when no open terminal uses it, else the first free "id-2", "id-3", …
std::string free_hive_id(std::string const& id);

struct TerminalRecord {
    std::string hive_id;
    std::optional<std::string> name;
    gui::Entity<terminal::Terminal> terminal;
    gui::Entity<feed::LiveFeed> feed;
    gui::Entity<meadow::Meadow> meadow;
    gui::Entity<game::GameView> game;
    base::Instant started {};
    HiveClaim claim;
};

// The project name with every character other than an ASCII letter or digit as "-".
std::string hive_slug(std::string_view name);
std::string hive_id(std::string_view name, std::uint64_t seconds, std::uint32_t counter);
// The display name: the root's last component, "/" when it has none.
std::string project_name(std::filesystem::path const& root);

// What the spawn adds to the shell's environment. `app_path` is the program's
// own PATH (none when unset).
std::map<std::string, std::string> spawn_env(std::filesystem::path const& hive_dir, std::filesystem::path const& bin,
    std::optional<std::string> const& app_path);
// The shell's PATH: `bin` first, then the program's entries; none when `bin`
// holds ":" (then the program's PATH stays as it is).
std::optional<std::string> spawn_path(std::filesystem::path const& bin, std::optional<std::string> const& app_path);
// The program the spawn starts, for messages: the setting, else SHELL, else the account's shell.
std::string shell_path();

// How many immediate exits in a row stop the respawn of a project's last terminal.
inline constexpr int QUICK_EXIT_LIMIT = 3;

class Project {
public:
    // Builds the project and its terminals from the saved form.
    static gui::Entity<Project> create(state::ProjectState const& saved, gui::App& app);

    std::filesystem::path const& root() const { return m_root; }
    std::string const& name() const { return m_name; }
    std::vector<TerminalRecord> const& terminals() const { return m_terminals; }
    size_t active() const { return m_active; }
    bool has_active_terminal() const { return m_active < m_terminals.size(); }
    TerminalRecord const* active_record() const { return has_active_terminal() ? &m_terminals[m_active] : nullptr; }
    std::uint32_t next() const { return m_next; }
    bool is_expanded() const { return m_expanded; }
    bool is_visible() const { return m_visible; }
    std::optional<std::filesystem::path> const& reading() const { return m_reading; }
    gui::Entity<file_tree::FileTree> const& file_tree() const { return m_file_tree; }
    gui::Entity<reader::FileReader> const& reader() const { return m_reader; }
    gui::Entity<git_state::GitState> const& git() const { return m_git; }
    gui::Entity<branch_picker::BranchPicker> const& branch_picker() const { return m_branch_picker; }
    gui::Entity<git_view::GitView> const& git_view() const { return m_git_view; }
    gui::Entity<file_search::FileSearch> const& file_search() const { return m_file_search; }
    // Immediate shell exits in a row.
    int quick_exits() const { return m_quick_exits; }

    // The saved form.
    state::ProjectState snapshot() const;

    void new_terminal(gui::Context<Project>& cx);
    // False when the shell could not be started (a toast says why).
    bool spawn_terminal(std::string hive_id, gui::Context<Project>& cx);
    void set_active_terminal(size_t index, gui::Context<Project>& cx);
    void close_terminal(gui::EntityId terminal, gui::Context<Project>& cx);
    void move_terminal(size_t from, size_t to, gui::Context<Project>& cx);
    // `line` (from 1) is scrolled to and marked once the file is read.
    void open_file(std::filesystem::path const& path, gui::Context<Project>& cx, std::optional<std::uint32_t> line = std::nullopt);
    void set_visible(bool visible, gui::Context<Project>& cx);
    void toggle_expanded(gui::Context<Project>& cx);
    void set_expanded(bool expanded) { m_expanded = expanded; }
    // The user asked for a terminal: immediate exits count from zero again.
    void reset_quick_exits() { m_quick_exits = 0; }

    std::string terminal_label(TerminalRecord const& record, size_t index, gui::App& app) const;
    void rename_terminal(std::string_view hive_id, std::string_view text, gui::Context<Project>& cx);

private:
    friend void project_refresh(Project& project, gui::Context<Project>& cx);

    void on_terminal_event(gui::EntityId terminal, terminal::TerminalEvent const& event, gui::Context<Project>& cx);
    void on_file_tree_event(file_tree::Event const& event, gui::Context<Project>& cx);
    void on_reader_event(reader::Event const& event, gui::Context<Project>& cx);
    void set_feed_active(size_t index, bool active, gui::Context<Project>& cx);

    std::filesystem::path m_root;
    std::string m_name;
    std::vector<TerminalRecord> m_terminals;
    size_t m_active { 0 };
    std::uint32_t m_next { 0 };
    bool m_expanded { true };
    bool m_visible { false };
    std::optional<std::filesystem::path> m_reading;
    gui::Entity<file_tree::FileTree> m_file_tree;
    gui::Entity<reader::FileReader> m_reader;
    gui::Entity<git_state::GitState> m_git;
    gui::Entity<branch_picker::BranchPicker> m_branch_picker;
    gui::Entity<git_view::GitView> m_git_view;
    gui::Entity<file_search::FileSearch> m_file_search;
    std::vector<gui::Subscription> m_subscriptions;
    int m_quick_exits { 0 };
    bool m_building { false };
};

// Expands the project's rows and reloads its git state, file tree and reader.
void project_refresh(Project& project, gui::Context<Project>& cx);

}
