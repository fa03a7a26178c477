#pragma once
// The grid of one screen: rows of cells in a ring that also holds the
// scrollback, the cursor and its saved copy, the display offset, and reflow
// of soft-wrapped lines on resize.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "term/cell.h"

namespace term {

// A grid point: line 0 is the top of the live screen, negative lines are in
// the scrollback; columns count from 0.
struct Point {
    int line { 0 };
    int column { 0 };
    auto operator<=>(Point const&) const = default;
};

enum class Side : uint8_t { Left, Right };

enum class Charset : uint8_t { Ascii, SpecialGraphics };

struct Cursor {
    Point point;
    // Colours and flags that new characters are written with, and their extras.
    Cell tmpl;
    std::shared_ptr<CellExtra const> extra;
    Charset charsets[4] { Charset::Ascii, Charset::Ascii, Charset::Ascii, Charset::Ascii };
    uint8_t active_charset { 0 };
    // The last column was written: the next character wraps first.
    bool input_needs_wrap { false };
    bool origin_mode { false };
};

class Row {
public:
    Row() = default;
    explicit Row(int columns) : m_cells(size_t(columns)) { }

    int size() const { return int(m_cells.size()); }
    // Cells at and beyond occupied() read as blank; writing through the
    // non-const accessor makes them real first. So a reused row is cleared
    // in constant time, which keeps floods of output off the memory bus.
    Cell const& operator[](int column) const { return column < m_occupied ? m_cells[size_t(column)] : blank_cell(); }
    Cell& operator[](int column)
    {
        touch(column + 1);
        return m_cells[size_t(column)];
    }
    // Cells [column, column + n) for a caller that overwrites every field.
    Cell* span_for_overwrite(int column, int n);

    int occupied() const { return m_occupied; }
    // Makes the cells before `end` real.
    void touch(int end);
    // Cells from `column` on read as never written again (an erase to the end).
    void forget_from(int column) { m_occupied = std::min(m_occupied, std::max(column, 0)); }

    bool is_wrapped() const { return m_occupied == size() && !m_cells.empty() && m_cells.back().has(flags::wrapline); }
    // Blank cells in the background of `blank`.
    void reset(Cell const& blank);
    void resize(int columns);
    bool is_clear() const;

    // Combining marks and hyperlink of a cell; none for most cells.
    CellExtra const* extra(int column) const
    {
        uint16_t slot = (*this)[column].extra;
        return slot ? m_extras[slot - 1].get() : nullptr;
    }
    std::shared_ptr<CellExtra const> extra_ptr(int column) const
    {
        uint16_t slot = (*this)[column].extra;
        return slot ? m_extras[slot - 1] : nullptr;
    }
    std::u32string_view zerowidth(int column) const
    {
        auto const* e = extra(column);
        return e ? std::u32string_view(e->zerowidth) : std::u32string_view();
    }
    Hyperlink const* hyperlink(int column) const
    {
        auto const* e = extra(column);
        return e ? e->hyperlink.get() : nullptr;
    }
    // The slot to store in cells that carry `extra` (0 for none).
    uint16_t intern_extra(std::shared_ptr<CellExtra const> const& extra);
    void set_extra(int column, std::shared_ptr<CellExtra const> const& extra) { (*this)[column].extra = intern_extra(extra); }

    static Cell const& blank_cell();

private:
    void compact_extras();

    std::vector<Cell> m_cells;
    int m_occupied { 0 };
    std::vector<std::shared_ptr<CellExtra const>> m_extras;
};

class Grid {
public:
    Grid(int lines, int columns, size_t max_history);

    int screen_lines() const { return m_lines; }
    int columns() const { return m_columns; }
    int history_size() const { return int(m_len) - m_lines; }
    int total_lines() const { return int(m_len); }
    size_t max_history() const { return m_max_history; }
    // Applies at once; history beyond the new limit is dropped.
    void set_max_history(size_t lines);

    int display_offset() const { return m_display_offset; }
    uint64_t scrolled_total() const { return m_scrolled_total; }
    void set_display_offset(int offset);

    // Line from -history_size() to screen_lines() - 1.
    Row& operator[](int line) { return row(size_t(history_size() + line)); }
    Row const& operator[](int line) const { return const_cast<Grid*>(this)->row(size_t(history_size() + line)); }
    Cell& cell(Point p) { return (*this)[p.line][p.column]; }
    Cell const& cell(Point p) const { return (*this)[p.line][p.column]; }
    int topmost_line() const { return -history_size(); }
    int bottommost_line() const { return m_lines - 1; }

    // Moves lines [top, bottom) up by n; lines leaving a region that spans
    // the whole screen go to the scrollback when it is kept.
    void scroll_up(int top, int bottom, int n, Cell const& blank, bool keep_history);
    void scroll_down(int top, int bottom, int n, Cell const& blank);
    void clear_history();
    // Every screen row blank; the scrollback stays.
    void clear_screen(Cell const& blank);

    // Rewraps soft-wrapped lines to the new width when `reflow` is set.
    void resize(bool reflow, int lines, int columns);

    Cursor cursor;
    Cursor saved_cursor;

private:
    Row& row(size_t index)
    {
        size_t p = m_start + index;
        if (p >= m_rows.size())
            p -= m_rows.size();
        return m_rows[p];
    }
    void rebuild(std::vector<Row>&& rows, int lines, int columns);

    std::vector<Row> m_rows; // ring, capacity = lines + max history
    size_t m_start { 0 };    // ring index of the oldest line
    size_t m_len { 0 };      // lines in use: history + screen
    int m_lines { 0 };
    int m_columns { 0 };
    size_t m_max_history { 0 };
    int m_display_offset { 0 };
    uint64_t m_scrolled_total { 0 };
};

}
