#include "term/grid.h"

#include <algorithm>
#include <utility>

namespace term {

Cell const& Row::blank_cell()
{
    static Cell const blank;
    return blank;
}

void Row::touch(int end)
{
    end = std::min(end, size());
    for (int i = m_occupied; i < end; ++i)
        m_cells[size_t(i)] = Cell();
    m_occupied = std::max(m_occupied, end);
}

Cell* Row::span_for_overwrite(int column, int n)
{
    touch(column);
    m_occupied = std::max(m_occupied, column + n);
    return m_cells.data() + column;
}

uint16_t Row::intern_extra(std::shared_ptr<CellExtra const> const& extra)
{
    if (!extra)
        return 0;
    // Runs of cells share one slot.
    if (!m_extras.empty() && m_extras.back() == extra)
        return uint16_t(m_extras.size());
    size_t limit = std::min<size_t>(65535, std::max<size_t>(64, 2 * m_cells.size()));
    if (m_extras.size() >= limit)
        compact_extras();
    if (m_extras.size() >= 65535)
        return 0;
    m_extras.push_back(extra);
    return uint16_t(m_extras.size());
}

void Row::compact_extras()
{
    std::vector<uint16_t> moved(m_extras.size() + 1, 0);
    std::vector<std::shared_ptr<CellExtra const>> kept;
    for (int i = 0; i < size(); ++i) {
        Cell& c = m_cells[size_t(i)];
        if (i >= m_occupied) {
            c.extra = 0;
            continue;
        }
        if (!c.extra)
            continue;
        if (!moved[c.extra]) {
            kept.push_back(std::move(m_extras[c.extra - 1]));
            moved[c.extra] = uint16_t(kept.size());
        }
        c.extra = moved[c.extra];
    }
    m_extras = std::move(kept);
}

void Row::reset(Cell const& blank)
{
    m_extras.clear();
    if (blank.bg == Color::named(NamedColor::Background)) {
        m_occupied = 0;
        return;
    }
    Cell b;
    b.bg = blank.bg;
    for (auto& c : m_cells)
        c = b;
    m_occupied = size();
}

void Row::resize(int columns)
{
    int old = size();
    if (old == columns)
        return;
    if (old > 0 && columns > old && m_occupied >= old)
        m_cells[size_t(old - 1)].flags &= ~flags::wrapline;
    m_cells.resize(size_t(columns));
    if (columns < old) {
        m_occupied = std::min(m_occupied, columns);
        if (columns > 0 && m_occupied == columns) {
            Cell& last = m_cells.back();
            // A wide character cut in half becomes a blank.
            if (last.has(flags::wide_char) || last.has(flags::leading_wide_char_spacer)) {
                Cell b;
                b.bg = last.bg;
                last = b;
            }
            last.flags &= ~flags::wrapline;
        }
    }
}

bool Row::is_clear() const
{
    for (int i = 0; i < m_occupied; ++i)
        if (!m_cells[size_t(i)].is_empty())
            return false;
    return true;
}

Grid::Grid(int lines, int columns, size_t max_history)
    : m_lines(lines)
    , m_columns(columns)
    , m_max_history(max_history)
{
    m_rows.resize(size_t(lines) + max_history);
    for (int i = 0; i < lines; ++i)
        m_rows[size_t(i)] = Row(columns);
    m_len = size_t(lines);
}

void Grid::set_display_offset(int offset)
{
    m_display_offset = std::clamp(offset, 0, history_size());
}

void Grid::scroll_up(int top, int bottom, int n, Cell const& blank, bool keep_history)
{
    n = std::min(n, bottom - top);
    if (n <= 0)
        return;
    bool whole = top == 0 && bottom == m_lines;
    if (whole && (keep_history || m_len == m_rows.size())) {
        if (keep_history && m_max_history > 0)
            m_scrolled_total += uint64_t(n);
        for (int k = 0; k < n; ++k) {
            if (keep_history && m_len < m_rows.size()) {
                ++m_len;
            } else {
                // The oldest line is reused for the new bottom one.
                m_start = m_start + 1 == m_rows.size() ? 0 : m_start + 1;
            }
            Row& fresh = (*this)[m_lines - 1];
            fresh.resize(m_columns);
            fresh.reset(blank);
            if (keep_history && m_display_offset > 0)
                m_display_offset = std::min(m_display_offset + 1, history_size());
        }
        return;
    }
    for (int i = top; i + n < bottom; ++i)
        std::swap((*this)[i], (*this)[i + n]);
    for (int i = bottom - n; i < bottom; ++i)
        (*this)[i].reset(blank);
}

void Grid::scroll_down(int top, int bottom, int n, Cell const& blank)
{
    n = std::min(n, bottom - top);
    if (n <= 0)
        return;
    for (int i = bottom - 1; i - n >= top; --i)
        std::swap((*this)[i], (*this)[i - n]);
    for (int i = top; i < top + n; ++i)
        (*this)[i].reset(blank);
}

void Grid::clear_history()
{
    size_t history = size_t(history_size());
    m_start = (m_start + history) % m_rows.size();
    m_len = size_t(m_lines);
    m_display_offset = 0;
}

void Grid::clear_screen(Cell const& blank)
{
    for (int i = 0; i < m_lines; ++i)
        (*this)[i].reset(blank);
}

void Grid::set_max_history(size_t lines)
{
    if (lines == m_max_history)
        return;
    std::vector<Row> rows;
    size_t keep = std::min(size_t(history_size()), lines);
    size_t first = size_t(history_size()) - keep;
    rows.reserve(keep + size_t(m_lines));
    for (size_t i = first; i < m_len; ++i)
        rows.push_back(std::move(row(i)));
    m_max_history = lines;
    rebuild(std::move(rows), m_lines, m_columns);
}

void Grid::rebuild(std::vector<Row>&& rows, int lines, int columns)
{
    size_t cap = size_t(lines) + m_max_history;
    if (rows.size() > cap)
        rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(rows.size() - cap));
    m_len = rows.size();
    m_rows = std::move(rows);
    m_rows.resize(cap);
    m_start = 0;
    m_lines = lines;
    m_columns = columns;
    m_display_offset = std::min(m_display_offset, history_size());
}

namespace {

struct Moved {
    Cell cell;
    std::shared_ptr<CellExtra const> extra;
};

Moved spacer_for(Moved const& wide)
{
    Moved s;
    s.cell.fg = wide.cell.fg;
    s.cell.bg = wide.cell.bg;
    s.cell.flags = uint16_t((wide.cell.flags & ~(flags::wide_char | flags::wrapline)) | flags::wide_char_spacer);
    if (wide.extra && wide.extra->hyperlink)
        s.extra = std::make_shared<CellExtra const>(CellExtra { {}, wide.extra->hyperlink });
    return s;
}

}

void Grid::resize(bool reflow, int lines, int columns)
{
    lines = std::max(lines, 1);
    columns = std::max(columns, 1);
    if (lines == m_lines && columns == m_columns)
        return;

    std::vector<Row> old;
    old.reserve(m_len);
    for (size_t i = 0; i < m_len; ++i)
        old.push_back(std::move(row(i)));
    size_t cursor_index = size_t(history_size() + cursor.point.line);

    std::vector<Row> out;
    size_t cursor_row = 0;
    int cursor_col = 0;
    bool wrap = false;

    if (!reflow || columns == m_columns) {
        for (auto& r : old)
            r.resize(columns);
        out = std::move(old);
        cursor_row = cursor_index;
        cursor_col = std::min(cursor.point.column, columns - 1);
        wrap = cursor.input_needs_wrap && cursor_col == cursor.point.column;
    } else {
        out.reserve(old.size());
        std::vector<Moved> line;
        size_t i = 0;
        while (i < old.size()) {
            line.clear();
            long cursor_pos = -1;
            while (true) {
                Row& r = old[i];
                bool wrapped = r.is_wrapped() && i + 1 < old.size();
                int len = wrapped ? r.size() : std::min(r.size(), r.occupied());
                if (wrapped) {
                    r[len - 1].flags &= ~flags::wrapline;
                    if (r[len - 1].has(flags::leading_wide_char_spacer))
                        --len;
                }
                if (i == cursor_index) {
                    cursor_pos = long(line.size()) + cursor.point.column + (cursor.input_needs_wrap ? 1 : 0);
                }
                if (!wrapped)
                    while (len > 0 && r[len - 1].is_empty())
                        --len;
                for (int k = 0; k < len; ++k)
                    line.push_back({ r[k], r.extra_ptr(k) });
                ++i;
                if (!wrapped)
                    break;
            }

            Row cur(columns);
            int col = 0;
            bool placed = false;
            for (size_t k = 0; k < line.size(); ++k) {
                Moved& m = line[k];
                Cell& c = m.cell;
                if (c.has(flags::wide_char_spacer))
                    continue;
                int width = c.has(flags::wide_char) && columns >= 2 ? 2 : 1;
                if (width == 1)
                    c.flags &= ~flags::wide_char;
                if (col + width > columns) {
                    if (col < columns) {
                        cur[col] = Cell();
                        cur[col].flags = flags::leading_wide_char_spacer;
                    }
                    cur[columns - 1].flags |= flags::wrapline;
                    cur.touch(columns);
                    out.push_back(std::move(cur));
                    cur = Row(columns);
                    col = 0;
                }
                if (long(k) == cursor_pos) {
                    cursor_row = out.size();
                    cursor_col = col;
                    placed = true;
                }
                Moved spacer;
                bool has_spacer = width == 2;
                if (has_spacer)
                    spacer = k + 1 < line.size() && line[k + 1].cell.has(flags::wide_char_spacer) ? std::move(line[k + 1]) : spacer_for(m);
                cur[col] = c;
                cur.set_extra(col, m.extra);
                if (has_spacer) {
                    cur[col + 1] = spacer.cell;
                    cur.set_extra(col + 1, spacer.extra);
                }
                col += width;
                cur.touch(col);
            }
            if (cursor_pos >= 0 && !placed) {
                long past = cursor_pos - long(line.size());
                long target = col + (past > 0 ? past : 0);
                cursor_row = out.size();
                if (target == columns) {
                    cursor_col = columns - 1;
                    wrap = true;
                } else {
                    cursor_col = int(std::min<long>(target, columns - 1));
                }
            }
            out.push_back(std::move(cur));
        }
        if (out.empty())
            out.emplace_back(columns);
    }

    // Blank rows below the cursor go first when lines shrink, so the prompt
    // keeps its place; the rest scrolls into the history.
    while (out.size() > cursor_row + 1 && out.back().is_clear())
        out.pop_back();
    while (out.size() < size_t(lines))
        out.emplace_back(columns);
    size_t top = out.size() - size_t(lines);
    if (cursor_row < top)
        top = cursor_row;
    out.resize(top + size_t(lines));
    int cursor_line = int(cursor_row - top);
    size_t history_cut = top > m_max_history ? top - m_max_history : 0;
    if (history_cut > 0)
        out.erase(out.begin(), out.begin() + std::ptrdiff_t(history_cut));
    top -= history_cut;

    rebuild(std::move(out), lines, columns);
    cursor.point = { cursor_line, cursor_col };
    cursor.input_needs_wrap = wrap;
    saved_cursor.point.line = std::min(saved_cursor.point.line, lines - 1);
    saved_cursor.point.column = std::min(saved_cursor.point.column, columns - 1);
}

}
