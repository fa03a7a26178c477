#pragma once
// The browser of one project's folder: the root as indented rows, folders that
// open and close with a spring, a click on a file as an Open event for the
// project, and the context menu and key actions that copy, reveal, rename,
// trash and delete one entry.
//
// Folders are read on the background pool, never on the UI thread: the tree
// shows the rows it knows (a loading row where it knows none) and swaps in
// the new rows when the listing is back, splicing only what changed so the
// scroll, selection and open folders stay. A watcher on the root and each
// open folder marks the folders whose entries changed; a refresh (the
// project's, on activation) reads again only the folders that changed on
// disk since they were read.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/kit/motion.h"
#include "app/kit/field.h"
#include "app/kit/field_view.h"
#include "base/clock.h"
#include "base/result.h"
#include "base/watch.h"
#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/element.h"
#include "gui/list.h"
#include "gui/window.h"

namespace file_tree {

namespace fs = std::filesystem;

struct Row {
    fs::path path;
    std::shared_ptr<std::string const> name;
    size_t depth { 0 };
    bool is_dir { false };
    // A folder being read: its path is the folder's, its name the loading text.
    bool loading { false };
};

// One entry of a directory: its display name (invalid UTF-8 replaced), whether
// it is a folder (links followed; unreadable metadata counts as a file) and its
// exact path.
struct DirEntry {
    std::string name;
    bool is_dir { false };
    fs::path path;
};

// A folder's identity and last change as the disk tells it; empty when it cannot be read.
struct FolderStamp {
    std::uint64_t device { 0 };
    std::uint64_t inode { 0 };
    std::int64_t changed_ns { 0 };
    bool known { false };
    friend bool operator==(FolderStamp const&, FolderStamp const&) = default;
};
FolderStamp folder_stamp(fs::path const& dir);

// One folder as last read: its entries in display order (names shared with the
// rows) and its stamp then. A stamp taken within the file system's time
// granularity of the read does not vouch for the entries.
struct Listing {
    struct Entry {
        std::shared_ptr<std::string const> name;
        fs::path path;
        bool is_dir { false };
    };
    fs::path folder;
    std::vector<Entry> entries;
    FolderStamp stamp;
    bool trusted { false };
};
using Listings = std::unordered_map<std::string, std::shared_ptr<Listing const>>;

// Reads and sorts one folder; an entry that `previous` holds by the same name
// and kind keeps its shared name, so unchanged rows stay the same rows.
std::shared_ptr<Listing const> read_listing(fs::path const& dir, Listing const* previous);

// What the background build of the rows gets: its own copies.
struct TreeRequest {
    fs::path root;
    std::unordered_map<std::string, fs::path> expanded;
    Listings listings;
    // Folders to read again whatever their stamp says (the watcher saw them change).
    std::unordered_set<std::string> changed;
};
struct TreeBuild {
    std::vector<Row> rows;
    // Every folder the rows show, as read or reused.
    Listings listings;
    size_t folders_read { 0 };
};
// Runs on the background pool: the root and every open folder below it, each
// read again only when it is marked changed or its stamp no longer vouches for it.
TreeBuild build_tree(TreeRequest const& request);

// The expanded set's key of a path: its components joined by "/".
std::string path_key(fs::path const& path);

// A folder's chevron, 14 px square: pointing right at angle 0, turned clockwise about its centre.
gui::Canvas chevron(float angle, gui::Hsla color);

// Build output, dependency stores and the repository itself stay out of the tree.
bool is_skipped_name(std::string_view name);
// The directory's entries in stream order, skipped names left out; an error when it cannot be opened.
base::Result<std::vector<DirEntry>> read_dir_entries(fs::path const& dir);

struct MenuState {
    fs::path path;
    gui::Point position;
};

struct RenameState {
    fs::path path;
    gui::Entity<workspace::field::Field> field;
    gui::Subscription subscription;
};

struct FoldAnimation {
    motion::Spring spring;
    size_t row { 0 };
    size_t start { 0 };
    size_t end { 0 };
    bool expanding { false };
};

struct Event {
    enum class Kind : std::uint8_t { Open, Renamed, Removed };
    Kind kind { Kind::Open };
    fs::path path;     // the file opened, the old path of a rename, the removed path
    fs::path new_path; // Renamed
};

// The six actions by code, as the menu and the key bindings run them.
enum Action : unsigned { CopyPathAction = 0, CopyRelativePathAction = 1, RevealAction = 2, RenameAction = 3, TrashAction = 4, DeleteAction = 5 };

// What a submitted name means for the entry at `old_path`.
struct NameCheck {
    enum class Outcome : std::uint8_t { Go, Unchanged, Empty, Invalid, Exists };
    Outcome outcome { Outcome::Go };
    std::string name; // trimmed
    fs::path new_path;
};
NameCheck check_new_name(fs::path const& old_path, std::string_view submitted);
// The toast detail for a refused name, in the language in force.
std::string refusal_text(NameCheck const& check);

// The entry's file name as text; empty when the path has none.
std::string file_name_text(fs::path const& path);
// The path relative to the root, the whole path when it is not under it, empty for the root itself.
std::string relative_text(fs::path const& root, fs::path const& path);
// Whether the path names an entry strictly inside the root, its parent folders
// resolved, so that a change through the tree never reaches outside the project.
bool lies_inside(fs::path const& root, fs::path const& path);

// The background jobs. A rename never replaces an existing entry; a removal
// never follows a symbolic link: the link itself goes.
base::Status rename_entry(fs::path const& old_path, fs::path const& new_path);
base::Status remove_entry(fs::path const& path, bool to_trash);

struct RenameResult {
    fs::path old_path;
    fs::path new_path;
    std::optional<std::string> error;
};

struct RemovalResult {
    fs::path path;
    std::optional<std::string> error;
    bool to_trash { false };
};

// How long the watcher's burst of changes settles before the folders are read, and the longest it may defer.
inline constexpr auto WATCH_SETTLE = std::chrono::milliseconds(150);
inline constexpr auto WATCH_SETTLE_LIMIT = std::chrono::seconds(1);
// How long a folder being opened waits before it shows a loading row.
inline constexpr auto LOADING_DELAY = std::chrono::milliseconds(120);

class FileTree {
public:
    // Starts reading the root in the background; a loading row until it is back.
    static gui::Entity<FileTree> create(fs::path root, gui::App& app);

    gui::AnyElement render(gui::Window& window, gui::Context<FileTree>& cx);
    gui::AnyElement render_row(size_t index, gui::Window& window, gui::Context<FileTree>& cx);

    fs::path const& root() const { return m_root; }
    std::vector<Row> const& rows() const { return m_rows; }
    std::optional<fs::path> const& selected() const { return m_selected; }
    std::optional<MenuState> const& menu() const { return m_menu; }
    std::optional<RenameState> const& rename() const { return m_rename; }
    std::optional<FoldAnimation> const& fold() const { return m_fold; }
    bool is_expanded(fs::path const& path) const;
    std::vector<fs::path> expanded() const;
    std::shared_ptr<gui::ListState> const& list_state() const { return m_list; }
    gui::FocusHandle const& focus_handle() const { return m_focus; }
    gui::FocusHandle const& menu_focus() const { return m_menu_focus; }
    // Folders read from disk so far, and whether a build of the rows is under way.
    size_t folders_read() const { return m_folders_read; }
    bool building() const { return m_building; }
    bool has_watcher() const { return m_watcher != nullptr; }

    void toggle_row(size_t index, gui::Window& window, gui::Context<FileTree>& cx);
    void open_menu_at(size_t index, gui::Point position, gui::Window& window, gui::Context<FileTree>& cx);
    void close_menu(gui::Window& window, gui::Context<FileTree>& cx);
    // The project marks the file it opened.
    void select(fs::path path, gui::Context<FileTree>& cx);
    // A file chosen elsewhere (the file search) opens as a click on its row would.
    void emit_open(fs::path path, gui::Context<FileTree>& cx);
    // The project's refresh: read again the shown folders that changed on disk.
    void refresh(gui::Context<FileTree>& cx);
    // The watcher's report: these folders' entries changed (an empty path: anything may have).
    void folders_changed(std::vector<fs::path> const& folders, gui::Context<FileTree>& cx);

    void run_menu_action(unsigned code, gui::Window& window, gui::Context<FileTree>& cx);
    void start_removal(fs::path path, bool to_trash, gui::Context<FileTree>& cx);
    void commit_rename(gui::EntityId field, workspace::field::FieldEvent const& event, gui::Window& window, gui::Context<FileTree>& cx);
    void on_rename_done(RenameResult result, gui::Context<FileTree>& cx);
    void on_remove_done(RemovalResult result, gui::Context<FileTree>& cx);

    // The row list's own steps.
    void collapse_rows();
    // One frame of the fold spring; ends the animation when it rests.
    void step_fold(gui::Window& window);

private:
    explicit FileTree(fs::path root);
    void expand_key(fs::path const& path);
    bool collapse_key(fs::path const& path);
    void start_watching(gui::Context<FileTree>& cx);
    void settle_changes(gui::Context<FileTree>& cx);
    // Builds the rows in the background; asked while one runs, one more follows.
    void request_build(gui::Context<FileTree>& cx);
    void on_build_done(std::uint64_t shape, TreeBuild build, gui::Context<FileTree>& cx);
    // Swaps in new rows, splicing the list only where they differ; starts the awaited fold.
    void apply_rows(std::vector<Row> rows, gui::Context<FileTree>& cx);
    void show_loading_row(gui::Context<FileTree>& cx);
    void show_pending_rows(gui::Context<FileTree>& cx);

    fs::path m_root;
    std::vector<Row> m_rows;
    std::optional<fs::path> m_selected;
    std::optional<MenuState> m_menu;
    std::optional<RenameState> m_rename;
    std::optional<FoldAnimation> m_fold;
    gui::FocusHandle m_focus;
    gui::FocusHandle m_menu_focus;
    // By path components, so a trailing separator makes no difference.
    std::unordered_map<std::string, fs::path> m_expanded;
    std::shared_ptr<gui::ListState> m_list;
    std::shared_ptr<float> m_viewport { std::make_shared<float>(0.f) };

    // The folders the rows show, as last read.
    Listings m_listings;
    // Bumped by every change of the open folders: a build made for another shape is not shown.
    std::uint64_t m_shape { 0 };
    bool m_building { false };
    bool m_build_again { false };
    std::unordered_set<std::string> m_changed;
    gui::Task<void> m_build_task;
    // Rows that came back while a fold moved, shown when it ends.
    std::optional<std::pair<std::uint64_t, std::vector<Row>>> m_pending_rows;
    // The folder just opened, whose rows are being read: it folds open when they come.
    std::optional<fs::path> m_awaiting;
    gui::Task<void> m_loading_timer;
    size_t m_folders_read { 0 };

    std::unique_ptr<base::FileWatcher> m_watcher;
    gui::Task<void> m_watch_task;
    gui::Task<void> m_settle_timer;
    std::optional<base::Instant> m_settle_start;
};

}
