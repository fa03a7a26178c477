#pragma once
// The terminal: turns parsed escape sequences into edits of its two grids
// (primary with scrollback, alternate without), keeps modes, colours set by
// the application, damage per line, the selection and the vi-mode cursor,
// and reports what the program must act on as events.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/cell.h"
#include "term/grid.h"
#include "term/parser.h"
#include "term/selection.h"

namespace term {

namespace mode {
inline constexpr uint32_t show_cursor = 1 << 0;
inline constexpr uint32_t app_cursor = 1 << 1;      // DECCKM, mode 1
inline constexpr uint32_t app_keypad = 1 << 2;      // DECKPAM / mode 66
inline constexpr uint32_t mouse_report_click = 1 << 3; // 1000
inline constexpr uint32_t bracketed_paste = 1 << 4; // 2004
inline constexpr uint32_t sgr_mouse = 1 << 5;       // 1006
inline constexpr uint32_t mouse_motion = 1 << 6;    // 1003
inline constexpr uint32_t line_wrap = 1 << 7;       // DECAWM, mode 7
inline constexpr uint32_t line_feed_new_line = 1 << 8; // LNM, mode 20
inline constexpr uint32_t origin = 1 << 9;          // DECOM, mode 6
inline constexpr uint32_t insert = 1 << 10;         // IRM, mode 4
inline constexpr uint32_t focus_in_out = 1 << 11;   // 1004
inline constexpr uint32_t alt_screen = 1 << 12;     // 1049, 1047, 47
inline constexpr uint32_t mouse_drag = 1 << 13;     // 1002
inline constexpr uint32_t utf8_mouse = 1 << 14;     // 1005
inline constexpr uint32_t alternate_scroll = 1 << 15; // 1007
inline constexpr uint32_t vi = 1 << 16;
inline constexpr uint32_t reverse_wrap = 1 << 17;   // 45
inline constexpr uint32_t sync_output = 1 << 18;    // 2026: the program is drawing a frame
inline constexpr uint32_t backarrow_bs = 1 << 19;   // DECBKM, mode 67
inline constexpr uint32_t mouse_mode = mouse_report_click | mouse_drag | mouse_motion;
}

enum class CursorShape : uint8_t { Block, Underline, Beam, HollowBlock, Hidden };

struct CursorStyle {
    CursorShape shape { CursorShape::Block };
    bool blinking { false };
    bool operator==(CursorStyle const&) const = default;
};

struct RenderableCursor {
    Point point;
    CursorShape shape { CursorShape::Block };
};

enum class ClipboardKind : uint8_t { Clipboard, Selection };

// The PTY's window size: cells and the size of one cell in pixels.
struct WindowSize {
    uint16_t lines { 24 };
    uint16_t columns { 80 };
    uint16_t cell_width { 0 };
    uint16_t cell_height { 0 };
};

// In the order the program's handlers list them. Clipboard loads are not
// among them: a request to read the clipboard is refused by the terminal.
enum class EventKind : uint8_t {
    MouseCursorDirty,
    Title,
    ResetTitle,
    ClipboardStore,
    ColorRequest,
    PtyWrite,
    TextAreaSizeRequest,
    CursorBlinkingChange,
    Wakeup,
    Bell,
    Exit,
    ChildExit,
};

struct Event {
    EventKind kind { EventKind::Wakeup };
    std::string text;                                // Title, ClipboardStore, PtyWrite
    ClipboardKind clipboard { ClipboardKind::Clipboard };
    size_t color_index { 0 };                        // ColorRequest
    std::function<std::string(Rgb)> color_reply;     // ColorRequest
    std::function<std::string(WindowSize)> size_reply; // TextAreaSizeRequest
    int exit_status { 0 };                           // ChildExit: exit code, or 128 + signal
};

using EventListener = std::function<void(Event)>;

// Bounds on what a program in the terminal can make the core keep.
inline constexpr size_t max_title_bytes = 4096;
inline constexpr size_t max_title_stack = 10;
inline constexpr size_t max_zerowidth_per_cell = 5;
inline constexpr size_t max_hyperlink_uri_bytes = 2048;
inline constexpr size_t max_kitty_keyboard_stack = 16;

struct Config {
    size_t max_scroll_history_lines { 10000 };
    // Characters that end a word for semantic selection and vi word motions.
    std::u32string semantic_escape_chars { U",│`|:\"' ()[]{}<>\t" };
    CursorStyle default_cursor_style;
};

struct LineDamage {
    int line { 0 }; // screen line, 0 at the top of the live screen
    int left { 0 };
    int right { 0 }; // inclusive
};

struct Damage {
    bool full { false };
    std::vector<LineDamage> lines; // empty when full
};

struct Scroll {
    enum class Kind : uint8_t { Delta, PageUp, PageDown, Top, Bottom };
    Kind kind { Kind::Delta };
    int delta { 0 }; // positive is towards older output

    static Scroll lines(int n) { return { Kind::Delta, n }; }
    static Scroll page_up() { return { Kind::PageUp, 0 }; }
    static Scroll page_down() { return { Kind::PageDown, 0 }; }
    static Scroll top() { return { Kind::Top, 0 }; }
    static Scroll bottom() { return { Kind::Bottom, 0 }; }
};

enum class ViMotion : uint8_t {
    Up,
    Down,
    Left,
    Right,
    First,          // column 0
    Last,           // last column
    FirstOccupied,  // first non-blank cell
    High,           // top of the view
    Middle,
    Low,            // bottom of the view
    SemanticLeft,   // start of the previous word
    SemanticRight,  // start of the next word
    SemanticRightEnd, // end of the word
};

class Term : private Performer {
public:
    Term(int lines, int columns, Config config = {}, EventListener listener = {});

    // Feeds bytes read from the PTY.
    void advance(std::string_view bytes);

    int screen_lines() const { return active().screen_lines(); }
    int columns() const { return active().columns(); }
    int history_size() const { return active().history_size(); }
    int total_lines() const { return active().total_lines(); }
    int display_offset() const { return active().display_offset(); }
    // Lines that ever moved from the primary screen into the scrollback; it
    // only grows, also once the scrollback is full and drops its oldest.
    uint64_t scrolled_total() const { return m_primary.scrolled_total(); }
    int topmost_line() const { return active().topmost_line(); }
    int bottommost_line() const { return active().bottommost_line(); }
    Grid const& grid() const { return m_on_alt ? m_alt : m_primary; }
    uint32_t mode() const { return m_mode; }
    // When the program began the synchronized frame it is drawing (mode 2026
    // set), by the process clock; none while no frame is under way.
    std::optional<std::chrono::steady_clock::time_point> sync_since() const { return m_sync_since; }
    // Kitty's keyboard enhancement flags of the screen shown, and xterm's
    // modifyOtherKeys level.
    uint8_t kitty_keyboard_flags() const { return m_kitty_flags[m_on_alt ? 1 : 0]; }
    uint8_t modify_other_keys() const { return m_modify_other_keys; }
    Config const& config() const { return m_config; }
    void set_max_scroll_history_lines(size_t lines);
    std::string const& title() const { return m_title; }

    void resize(int lines, int columns);
    void scroll_display(Scroll scroll);

    // Damage since the last reset, with the old and the new cursor line.
    Damage damage();
    void reset_damage();
    void mark_fully_damaged() { m_full_damage = true; }

    // The cursor to draw: the vi cursor in vi mode; Hidden when the
    // application hid it.
    RenderableCursor renderable_cursor() const;
    CursorStyle cursor_style() const;

    // Colours set by the application (OSC 4/10/11/12), by colour index.
    std::array<std::optional<Rgb>, color_count> const& colors() const { return m_colors; }

    std::optional<Selection> selection;
    std::optional<std::string> selection_to_string() const;
    // Text between two points (inclusive), soft wraps joined, hard ends as "\n".
    std::string bounds_to_string(Point start, Point end, bool block = false) const;
    // Word boundaries around a point for semantic selection.
    Point semantic_search_left(Point p) const;
    Point semantic_search_right(Point p) const;
    // First and last point of the soft-wrapped line holding `line`.
    Point line_search_left(Point p) const;
    Point line_search_right(Point p) const;

    // Drops the scrollback.
    void clear_history();
    // Keeps only the cursor's line, moved to the top; the rest of the
    // screen and the scrollback are cleared.
    void clear_keep_cursor_line();

    bool is_vi_mode() const { return (m_mode & mode::vi) != 0; }
    void toggle_vi_mode();
    void vi_motion(ViMotion motion);
    Point vi_cursor() const { return m_vi_cursor; }
    void set_vi_cursor(Point p);

private:
    void print_ascii(std::string_view run) override;
    void print(char32_t c) override;
    void execute(uint8_t byte) override;
    void csi_dispatch(Params const& params, std::string_view intermediates, bool ignored, char action) override;
    void esc_dispatch(std::string_view intermediates, bool ignored, uint8_t byte) override;
    void osc_dispatch(std::string_view const* params, size_t count, bool bell_terminated) override;
    void dcs_hook(Params const& params, std::string_view intermediates, bool ignored, char action) override;
    void dcs_put(uint8_t byte) override;
    void dcs_unhook() override;

    Grid& active() { return m_on_alt ? m_alt : m_primary; }
    Grid const& active() const { return m_on_alt ? m_alt : m_primary; }
    void emit(Event event);
    void emit(EventKind kind);
    void emit_title();
    void csi_plain(Params const& params, char action);
    void csi_private(Params const& params, char lead, char action);
    void report_cursor(bool dec);
    void report_mode(uint16_t mode, bool dec);
    void report_status(uint16_t what, uint16_t id);
    void report_setting(std::string_view request);
    void kitty_keyboard(Params const& params, char lead);
    std::string sgr_report() const;
    void save_dec_modes(Params const& params);
    void restore_dec_modes(Params const& params);
    void backspace();
    // CUB and BS: n columns back, wrapping to the lines above with mode 45.
    void move_back(int n);
    void soft_reset();
    void set_cursor_style(uint16_t style);
    void window_op(uint16_t op);
    void pty_write(std::string text);
    void damage_line(int line, int left, int right);
    void damage_cursor() { damage_line(active().cursor.point.line, active().cursor.point.column, active().cursor.point.column); }

    Cell blank() const;
    void wrap_line();
    void linefeed();
    void reverse_index();
    void carriage_return();
    void goto_point(int line, int column);
    void goto_line(int line);
    void goto_column(int column);
    void move_up(int n, bool cr);
    void move_down(int n, bool cr);
    void move_forward_tabs(int n);
    void move_backward_tabs(int n);
    void scroll_up(int n);
    void scroll_down(int n);
    void insert_blank(int n);
    void delete_chars(int n);
    void erase_chars(int n);
    void insert_lines(int n);
    void delete_lines(int n);
    void clear_line(int how);
    void clear_screen(int how);
    void clear_cells(int line, int from, int to);
    void fix_wide_at(Row& row, int column);
    void set_scrolling_region(int top, int bottom);
    void save_cursor();
    void restore_cursor();
    void swap_alt(bool clear_alt, bool save_restore_cursor);
    void set_dec_mode(uint16_t m, bool on);
    void set_ansi_mode(uint16_t m, bool on);
    int dec_mode_state(uint16_t m) const;
    int ansi_mode_state(uint16_t m) const;
    void sgr(Params const& params);
    void reset_state();
    void repeat_last(int n);
    void attach_zerowidth(char32_t c);
    // Ends the soft wrap of a line.
    void unwrap(int line);
    void set_hyperlink(std::string_view params, std::string_view uri);
    void osc_color(size_t index, std::string_view spec, std::string const& prefix, char const* terminator);
    void rotate_selection(int n);
    void clamp_vi_cursor();
    std::string line_text(int line, int from, int to, bool trim_end) const;

    Config m_config;
    EventListener m_listener;
    Parser m_parser;
    Grid m_primary;
    Grid m_alt;
    bool m_on_alt { false };
    uint32_t m_mode { mode::show_cursor | mode::line_wrap | mode::alternate_scroll };
    std::optional<std::chrono::steady_clock::time_point> m_sync_since;
    int m_scroll_top { 0 };
    int m_scroll_bottom { 0 }; // exclusive
    std::vector<bool> m_tabs;
    std::array<std::optional<Rgb>, color_count> m_colors {};
    std::optional<CursorStyle> m_cursor_style;
    std::string m_title;
    std::vector<std::string> m_title_stack;
    // DEC modes saved by XTSAVE, as (mode, set).
    std::vector<std::pair<uint16_t, bool>> m_saved_dec_modes;
    // The request of a DECRQSS being received; nullopt outside one.
    std::optional<std::string> m_dcs_request;
    // Kitty keyboard flags per screen (primary, alternate), each with the
    // flags pushed before it.
    std::array<uint8_t, 2> m_kitty_flags {};
    std::array<std::vector<uint8_t>, 2> m_kitty_stack;
    uint8_t m_modify_other_keys { 0 };
    char32_t m_last_char { 0 };
    // Where a combining mark goes: the cell last printed, for as long as only
    // tabs, colours and reports follow it (xterm's rule); otherwise the cell
    // under the cursor. A fresh screen starts as if home had been printed.
    std::optional<Point> m_mark_cell { Point {} };
    uint64_t m_hyperlink_serial { 0 };

    bool m_full_damage { true };
    std::vector<LineDamage> m_line_damage;
    Point m_last_cursor;

    Point m_vi_cursor;
};

}
