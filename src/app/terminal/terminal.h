#pragma once
// The view model of one terminal card: the terminal core's shared state and
// the PTY writer, the event task that applies what the core reports, and the
// state of find, selection, links, scrolling, input method and focus that
// the card's handlers read and change. Everything here runs on the UI thread;
// the core's state is only reached under its fair lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/terminal/element.h"
#include "app/terminal/foreground.h"
#include "app/terminal/links.h"
#include "app/terminal/search.h"
#include "app/terminal/selection.h"
#include "base/result.h"
#include "gui/app.h"
#include "gui/window.h"
#include "term/event_loop.h"
#include "term/keyboard.h"
#include "term/pty.h"
#include "term/term.h"

namespace terminal {

// Long enough for a program to finish a frame, short enough that one that
// died mid-frame does not freeze the view.
inline constexpr std::chrono::milliseconds sync_hold_limit { 150 };

struct TerminalEvent {
    enum class Kind : std::uint8_t { Exited, Pressed, OpenPath };
    Kind kind { Kind::Exited };
    std::filesystem::path path;        // OpenPath
    std::optional<std::uint32_t> line; // OpenPath: the ":N" written after the path
};

// Where input bytes, replies to the program's requests and window-size changes
// go; sends may fail silently. Without `reply`, replies go to `write`.
struct PtyWriter {
    std::function<bool(std::string)> write;
    std::function<bool(term::WindowSize)> resize;
    std::function<bool(std::string)> reply;
};

// Core events are applied in batches: the first after a quiet period at once,
// then what has come once per interval. All terminals' batches together get at
// most the budget in each interval of the UI thread (the rest waits for the
// next), so the window draws and takes input however fast programs make events.
inline constexpr std::chrono::milliseconds batch_interval { 4 };
inline constexpr std::chrono::milliseconds batch_budget { 2 };

class Terminal {
public:
    // Starts the shell in a PTY, the reader thread and the event task.
    static base::Result<gui::Entity<Terminal>> spawn(term::SpawnOptions const& options, gui::App& app);

    // Over an existing core and writer; the caller feeds the core's events
    // to on_core_event (the spawn has them queued by the core and the reader).
    Terminal(term::SharedTerm shared, PtyWriter writer, std::function<pid_t()> foreground_group, gui::Context<Terminal>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<Terminal>& cx);

    // Model.
    term::SharedTerm const& shared() const { return m_shared; }
    std::uint32_t mode() const;
    std::string const& title() const { return m_title; }
    std::optional<ForegroundInfo> const& foreground() const { return m_foreground; }
    // The name of the program in the PTY's foreground when it is not the shell
    // (asked of the PTY now, not from the last output); none at a prompt.
    std::optional<std::string> running_program() const;
    gui::FocusHandle const& focus_handle() const { return m_focus; }
    bool is_focused() const { return m_focused; }
    int columns() const { return m_columns; }
    int lines() const { return m_lines; }
    std::shared_ptr<GridLayoutCache> const& paint_cache() const { return m_cache; }
    TerminalSearchState const& search() const { return m_search; }
    std::optional<TerminalLink> const& hovered_link() const { return m_hovered_link; }
    std::optional<std::string> const& marked_text() const { return m_marked; }

    void write_input(std::string bytes, gui::Context<Terminal>& cx);
    void set_focused(bool focused, gui::Context<Terminal>& cx);
    // The intake of one core event.
    void on_core_event(term::Event event, gui::Context<Terminal>& cx);
    // Events wait in the queue.
    void events_arrived(gui::Context<Terminal>& cx);

    // Input.
    void on_key_down(gui::KeyDownEvent const& event, gui::Window& window, gui::Context<Terminal>& cx);
    void on_key_up(gui::KeyUpEvent const& event, gui::Window& window, gui::Context<Terminal>& cx);
    KeyboardModes keyboard_modes() const;
    // How long a synchronized frame may keep the view on the last complete one.
    void set_sync_hold_limit(std::chrono::milliseconds limit) { m_sync_hold_limit = limit; }
    void paste(gui::Context<Terminal>& cx);
    // A middle click: the primary selection, bracketed when the program asked for it.
    void paste_primary(gui::Context<Terminal>& cx);
    void mention_path(std::string_view path, gui::Context<Terminal>& cx);
    void commit_text(std::string_view text, gui::Context<Terminal>& cx);
    void set_marked_text(std::string_view text, gui::Context<Terminal>& cx);
    gui::Bounds ime_cursor_bounds() const;

    // Mouse and selection.
    void on_mouse_down(gui::MouseDownEvent const& event, gui::Window& window, gui::Context<Terminal>& cx);
    void on_mouse_move(gui::MouseMoveEvent const& event, gui::Window& window, gui::Context<Terminal>& cx);
    void on_mouse_up(gui::MouseUpEvent const& event, gui::Window& window, gui::Context<Terminal>& cx);
    void on_modifiers_changed(gui::ModifiersChangedEvent const& event, gui::Window& window, gui::Context<Terminal>& cx);
    void select_all(gui::Context<Terminal>& cx);
    void copy(gui::Context<Terminal>& cx);
    void clear(gui::Context<Terminal>& cx);

    // Find.
    void open_find(gui::Window& window, gui::Context<Terminal>& cx);
    void on_search_key(gui::KeyDownEvent const& event, gui::Window& window, gui::Context<Terminal>& cx);
    // Paste while the find bar has focus: into the query, never to the shell.
    void paste_into_find(gui::Context<Terminal>& cx);
    void query_edited(gui::Context<Terminal>& cx);
    void start_search(gui::Context<Terminal>& cx);
    void search_step(bool earlier, gui::Context<Terminal>& cx);

    // Links.
    std::optional<TerminalLink> link_at(term::Point point) const;
    void hover_link(bool active, gui::Point position, gui::Context<Terminal>& cx);
    void open_link(TerminalLink const& link, gui::Context<Terminal>& cx);
    std::optional<std::filesystem::path> resolve_path(std::string_view text) const;

    // Scrolling.
    void scroll_display(term::Scroll scroll, gui::Context<Terminal>& cx);
    // False in the alternate screen: the keystroke goes on to the application.
    bool scroll_action(term::Scroll scroll, gui::Context<Terminal>& cx);
    void on_scroll_wheel(gui::ScrollWheelEvent const& event, gui::Window& window, gui::Context<Terminal>& cx);
    void resize(gui::Bounds bounds, gui::Point origin, gui::Point cursor_origin, float cell_width, float cell_height, int columns,
        int lines);
    void set_cursor_origin(gui::Point p) { m_cursor_origin = p; }

    // What the grid painter reads of the scrollbar.
    bool scrollbar_hover() const { return m_scrollbar_hover; }
    bool scrollbar_drag() const { return m_scrollbar_drag; }
    std::optional<base::Instant> last_scroll() const { return m_last_scroll; }
    GridGeometry geometry() const;

private:
    friend GridFrame prepare_grid(gui::Entity<Terminal> const&, gui::Bounds, gui::Window&, gui::App&);

    void apply_batch(gui::Context<Terminal>& cx);
    void handle_events(gui::Context<Terminal>& cx);
    void paste_text(std::optional<std::string> const& text, gui::Context<Terminal>& cx);
    std::optional<std::string> selected_text() const;
    // A selection the user made is the one a middle click pastes, here and in other programs.
    void publish_selection() const;
    void record_scroll(gui::Context<Terminal>& cx);
    bool reporting(gui::Modifiers modifiers) const;
    void send_report(MouseKind kind, std::optional<gui::MouseButton> button, int column, int row, gui::Modifiers modifiers);
    void start_autoscroll(gui::Context<Terminal>& cx);
    void autoscroll_tick(gui::Context<Terminal>& cx);
    void apply_search_results(std::vector<term::Match> matches, gui::Context<Terminal>& cx);
    void centre_match(size_t index, gui::Context<Terminal>& cx);
    void close_find(gui::Window& window, gui::Context<Terminal>& cx);
    void update_selection_end(gui::Point position);
    void scrollbar_drag_to(float y, gui::Context<Terminal>& cx);
    bool detect_foreground_now();
    void schedule_foreground_check(gui::Context<Terminal>& cx);

    term::SharedTerm m_shared;
    PtyWriter m_writer;
    std::function<pid_t()> m_foreground_group;
    bool m_pty_open { true };
    std::unique_ptr<term::EventLoop> m_loop;
    gui::Task<void> m_event_task;
    std::shared_ptr<term::EventQueue> m_events { std::make_shared<term::EventQueue>() };
    // Taken from the queue; applied from m_batch_next on.
    std::vector<term::Event> m_batch;
    size_t m_batch_next { 0 };
    bool m_collecting { false };
    gui::Task<void> m_batch_timer;

    std::string m_title;
    std::optional<ForegroundInfo> m_foreground;
    gui::Task<void> m_foreground_timer;
    bool m_foreground_timer_fast { false };
    TerminalSearchState m_search;
    std::optional<std::string> m_marked;
    gui::FocusHandle m_focus;
    bool m_focused { false };
    // Keys whose press was reported to a program that asked for releases.
    std::vector<std::string> m_pressed_keys;
    std::chrono::milliseconds m_sync_hold_limit { sync_hold_limit };
    std::optional<CursorRect> m_shown_cursor;
    std::vector<gui::Subscription> m_focus_subscriptions;

    int m_columns { 80 };
    int m_lines { 24 };
    gui::Bounds m_bounds;
    gui::Point m_origin;
    gui::Point m_cursor_origin;
    float m_cell_width { 0 };
    float m_cell_height { 0 };

    float m_wheel { 0 };
    gui::Point m_pointer;
    std::optional<gui::Point> m_press;
    bool m_selecting { false };
    bool m_reporting_press { false };
    std::optional<std::pair<int, int>> m_last_report_cell;
    std::optional<term::Point> m_hover_point;
    std::optional<TerminalLink> m_hovered_link;
    std::optional<TerminalLink> m_pressed_link;
    gui::Task<void> m_autoscroll;

    bool m_scrollbar_drag { false };
    float m_scrollbar_grab { 0 };
    bool m_scrollbar_hover { false };
    std::optional<base::Instant> m_last_scroll;
    gui::Task<void> m_scroll_task;

    std::shared_ptr<GridLayoutCache> m_cache { std::make_shared<GridLayoutCache>() };
};

}
