/*
 * Draws a terminal as a grid of cells, in two passes. Prepaint measures the font, resizes the
 * terminal and, under its lock, lays the changed rows out as runs of equal style; it shapes them
 * after the lock is released and gathers highlights, cursor, scrollbar thumb and marked text into
 * a GridFrame. Paint then draws that frame from back to front and registers the input handler and
 * mouse listeners. Frame and terminal share one row cache, so rows without changes keep their
 * earlier shaping, and prepaint has to run before paint.
 */
#include "app/terminal/element.h"

#include <algorithm>
#include <cmath>

#include "app/kit/fonts.h"
#include "app/terminal/cell_glyphs.h"
#include "base/utf8.h"
#include "app/shell/settings.h"
#include "app/terminal/scroll.h"
#include "app/terminal/terminal.h"
#include "app/kit/theme.h"
#include "gui/window.h"

namespace terminal {

// ---- row layout ----

namespace {

// Extends the last span when the colour is equal and the new cell starts where it ends, so cells
// must come in column order. Columns 3 and 4 in one colour give a single span of start 3, length
// 2; a gap or another colour starts a new one.
void add_span(std::vector<BackgroundRun>& spans, int column, int width, gui::Hsla color)
{
    if (!spans.empty() && spans.back().color == color && spans.back().start + spans.back().length == column)
        spans.back().length += width;
    else
        spans.push_back({ column, width, color });
}

}

// Walks the cells from left to right and sorts each into fills, strikes, drawn glyphs and text
// runs. The result copies what it needs from the row, so it can be used after the terminal's lock
// is gone. It leaves the shaped runs empty, so shape_row must follow before the row is painted.
void layout_row(term::Row const& row, int columns, ColorOverrides const& overrides, bool dark, CachedRow& out)
{
    out.backgrounds.clear();
    out.strikes.clear();
    out.cells.clear();
    out.glyphs.clear();
    out.shaped.clear();
    gui::Hsla default_bg = theme::rgb_to_hsla(dark ? 0x1e1d1a : 0xfffdfb);
    auto const background = term::Color::named(term::NamedColor::Background);
    // The row can hold fewer cells than the grid has columns; the smaller count keeps the reads
    // inside both.
    int n = std::min(columns, row.size());
    for (int c = 0; c < n; ++c) {
        auto const& cell = row[c];
        // The second half of a wide character. The cell before it was already taken with width 2,
        // so spans still join across it.
        if (cell.has(term::flags::wide_char_spacer))
            continue;
        bool wide = cell.has(term::flags::wide_char);
        int width = wide ? 2 : 1;
        gui::Hsla fg = resolve_color(cell.fg, overrides, dark);
        gui::Hsla bg = resolve_color(cell.bg, overrides, dark);
        bool inverse = cell.has(term::flags::inverse);
        // Inverse swaps the two colours: the text takes the background here and the fill below
        // takes the foreground. Dim then fades just the text, and the fill keeps its full
        // strength.
        gui::Hsla text = inverse ? bg : fg;
        if (cell.has(term::flags::dim))
            text.a *= 0.66f;

        // An inverse cell is filled whatever its colours. Other cells go without a fill when their
        // background is the named default or resolves to the same colour, so plain rows cost no
        // quads.
        std::optional<gui::Hsla> fill;
        if (inverse)
            fill = fg;
        else if (!(cell.bg == background) && !(bg == default_bg))
            fill = bg;
        if (fill)
            add_span(out.backgrounds, c, width, *fill);
        // Tested after the fill and before strike and text, so a hidden cell still shows its
        // background.
        if (cell.has(term::flags::hidden))
            continue;
        if (cell.has(term::flags::strikeout))
            add_span(out.strikes, c, width, text);

        // A skipped space also ends the current run, because the next column no longer follows its
        // text: "ab cd" from column 0 gives runs at 0 and 3.
        if (cell.c == U' ')
            continue;
        bool bold = cell.has(term::flags::bold);
        bool italic = cell.has(term::flags::italic);
        bool underline = (cell.flags & term::flags::all_underlines) != 0;
        char32_t ch = cell.c;
        if (is_cell_glyph(ch)) {
            out.glyphs.push_back({ c, width, ch, text });
            // Its underline still comes with the text around it.
            if (!underline)
                continue;
            // The space stands in for the character, so the shaped text has something to carry the
            // underline while paint_cell_glyphs draws the shape itself.
            ch = U' ';
        }
        // Such a cell adds one byte and takes one column, so the text length of an ASCII run is
        // also its width in cells.
        bool ascii = ch < 128 && !wide;
        CellRun* run = out.cells.empty() ? nullptr : &out.cells.back();
        // A cell joins the run if it is the next column and the style is the same: a run at column
        // 4 holding "abc" takes column 7. Wide and non-ASCII cells get a run of their own, placed
        // by column, so an odd glyph width cannot push later cells off the grid.
        if (ascii && run && run->ascii && run->start == c - int(run->text.size()) && run->color == text && run->bold == bold
            && run->italic == italic && run->underline == underline) {
            run->text.push_back(char(ch));
        } else {
            out.cells.push_back({ {}, c, text, bold, italic, underline, ascii });
            run = &out.cells.back();
            base::utf8_append(run->text, ch);
        }
        auto marks = row.zerowidth(c);
        // Combining marks go after their base character and add bytes without adding columns.
        // Clearing the flag stops later cells from joining by text length, and the whole run is
        // then shaped without the forced cell width.
        if (!marks.empty()) {
            for (char32_t z : marks)
                base::utf8_append(run->text, z);
            run->ascii = false;
        }
    }
}

// ---- metrics ----

float line_height_for(float font_size, float factor) { return std::round(2 * font_size * factor) / 2; }

// Derives the sizes of the grid from the font and the settings. A font size, advance, ascent or
// descent that is not positive is replaced by a fallback.
CellMetrics cell_metrics(settings::Settings const& s, gui::TextSystem& text)
{
    CellMetrics m;
    m.font_size = s.terminal_font.size > 0 ? s.terminal_font.size : 14;
    auto font = theme::mono_font(false);
    auto metrics = text.metrics(text.resolve(font), m.font_size);
    m.cell_width = metrics.em_advance > 0 ? metrics.em_advance : 10.5f;
    // Rounded to half units: size 14 with factor 1.3 gives 36.4, rounded to 36, so 18.
    m.line_height = line_height_for(m.font_size, s.line_height);
    // Where text elsewhere draws its line-through: a third of the ascent above the baseline.
    float ascent = metrics.ascent > 0 ? metrics.ascent : m.font_size * 0.8f;
    float descent = metrics.descent > 0 ? metrics.descent : m.font_size * 0.2f;
    // Centres ascent plus descent in the line. With line height 18, ascent 11 and descent 3 the
    // baseline is 2 + 11 = 13, and the strike goes to 13 - 3.3, rounded to 10.
    float baseline = (m.line_height - (ascent + descent)) / 2 + ascent;
    m.strike_offset = std::round(baseline - ascent * 0.3f);
    m.strike_thickness = std::max(1.f, std::round(metrics.underline_thickness));
    // Left unrounded, unlike the strike, because paint_cell_glyphs rounds it after scaling: 1.25
    // at scale 2 becomes 3 device pixels.
    m.stroke = std::max(1.f, metrics.underline_thickness);
    return m;
}

// The 16 is the padding of 8 on both sides that prepare_grid also uses for the origin. A width of
// 816 with cells of 8 gives 100 columns. Bounds smaller than the padding give negative counts,
// which the minimum of 2 columns and 1 line catches.
std::pair<int, int> grid_size_for(gui::Bounds bounds, CellMetrics const& m)
{
    int columns = int(std::floor((bounds.size.width - 16) / std::max(m.cell_width, 1.f)));
    int lines = int(std::floor((bounds.size.height - 16) / std::max(m.line_height, 1.f)));
    return { std::max(columns, 2), std::max(lines, 1) };
}

// ---- highlights, cursor, scrollbar ----

void range_rects(term::Point start, term::Point end, bool block, int display_offset, int screen_lines, int columns, gui::Point origin,
    float cell_width, float line_height, gui::Hsla color, bool underline, std::vector<Rect>& out)
{
    // Lines count from the top of the unscrolled screen, with history negative, and row = line +
    // display_offset. With offset 5 and 24 rows, lines -5 to 18 are in view; a range wholly
    // outside adds nothing and the others are cut to it.
    if (end.line < -display_offset || start.line >= screen_lines - display_offset)
        return;
    int first = std::max(start.line, -display_offset);
    int last = std::min(end.line, screen_lines - display_offset - 1);
    for (int line = first; line <= last; ++line) {
        // A block keeps the same columns on each line. Otherwise the first line starts at the
        // start column, the last ends at the end column and the lines between are full width.
        int c0 = (block || line == start.line) ? start.column : 0;
        int c1 = (block || line == end.line) ? end.column : columns - 1;
        if (c1 < c0)
            continue;
        c1 = std::min(c1, columns - 1);
        float y = origin.y + float(line + display_offset) * line_height;
        // Both end columns are included, hence the + 1: columns 3 to 5 are three cells wide.
        gui::Bounds b { { origin.x + float(c0) * cell_width, y }, { float(c1 - c0 + 1) * cell_width, line_height } };
        if (underline)
            b = { { b.origin.x, y + line_height - 1 }, { b.size.width, 1 } };
        out.push_back({ b, color });
    }
}

// Gives no rectangle when the cursor is hidden or scrolled out of view. The cell's corner is
// returned beside the bounds, because an underline cursor's bounds start near the bottom of the
// cell while marked text is anchored at its top.
std::optional<CursorRect> cursor_rect(term::Term const& t, gui::Point origin, float cell_width, float line_height)
{
    auto cursor = t.renderable_cursor();
    if (cursor.shape == term::CursorShape::Hidden)
        return std::nullopt;
    auto p = cursor.point;
    int row = p.line + t.display_offset();
    if (row < 0 || row >= t.screen_lines())
        return std::nullopt;
    // On the second half of a wide character the cursor steps back to the column where the
    // character starts.
    if (p.column > 0 && p.column < t.columns() && t.grid()[p.line][p.column].has(term::flags::wide_char_spacer))
        --p.column;
    gui::Point at { origin.x + float(p.column) * cell_width, origin.y + float(row) * line_height };
    switch (cursor.shape) {
    case term::CursorShape::Beam:
        return CursorRect { { at, { 2, line_height } }, CursorRect::Kind::Bar, at };
    case term::CursorShape::Underline:
        return CursorRect { { { at.x, at.y + line_height - 2 }, { cell_width, 2 } }, CursorRect::Kind::Bar, at };
    default:
        return CursorRect { { at, { cell_width, line_height } }, CursorRect::Kind::Block, at };
    }
}

// Full while hovered or dragged and for one second after the last scroll, then a linear fade over
// 0.182 s: at 1.091 s the result is 0.5. Reduced motion drops straight to 0 after the second.
float scrollbar_opacity(bool hover, bool drag, std::optional<base::Instant> last_scroll, base::Instant now, bool reduce_motion)
{
    if (hover || drag)
        return 1;
    if (!last_scroll)
        return 0;
    // The lower bound covers a scroll time later than `now`, which then counts as just scrolled.
    float e = std::max(0.f, std::chrono::duration<float>(now - *last_scroll).count());
    if (e <= 1)
        return 1;
    if (reduce_motion)
        return 0;
    return std::max(0.f, 1 - (e - 1) / 0.182f);
}

// ---- prepaint ----

namespace {

// Turns the row's text runs into laid-out lines, with one style covering the whole of each run. It
// works on the cached copy alone and needs the runs layout_row left there.
void shape_row(CachedRow& row, gui::TextSystem& text, float font_size, float cell_width)
{
    row.shaped.clear();
    for (auto const& run : row.cells) {
        gui::TextRun tr;
        tr.len = run.text.size();
        tr.font = theme::mono_font(run.bold, run.italic ? gui::FontStyle::Italic : gui::FontStyle::Normal);
        tr.color = run.color;
        if (run.underline)
            tr.underline = gui::Underline { run.color, 1, false };
        ShapedRun shaped;
        shaped.start = run.start;
        // ASCII runs have one character per cell and are laid out with the cell width, so they
        // stay on the grid. The others have no such match between text and columns.
        shaped.layout = run.ascii ? text.layout_line_forced(run.text, font_size, { &tr, 1 }, cell_width)
                                  : text.layout_line(run.text, font_size, { &tr, 1 });
        // Moved after the layout calls, which read `tr` through a pointer. The runs are kept
        // because paint_line wants them again.
        shaped.runs.push_back(std::move(tr));
        row.shaped.push_back(std::move(shaped));
    }
}

}

// Builds what paint_grid needs for one frame. It also changes the terminal: its size, row cache,
// damage, shown cursor and cursor origin are updated here.
GridFrame prepare_grid(gui::Entity<Terminal> const& entity, gui::Bounds bounds, gui::Window& window, gui::App& app)
{
    auto const& s = settings::global();
    auto& text = window.text_system();
    auto metrics = cell_metrics(s, text);
    auto [columns, lines] = grid_size_for(bounds, metrics);
    gui::Point origin { bounds.origin.x + 8, bounds.origin.y + 8 };
    float cw = metrics.cell_width, lh = metrics.line_height;
    bool dark = theme::is_dark();

    GridFrame frame;
    frame.origin = origin;
    frame.cell_width = cw;
    frame.line_height = lh;
    frame.strike_offset = metrics.strike_offset;
    frame.strike_thickness = metrics.strike_thickness;
    frame.stroke = metrics.stroke;
    frame.font_size = metrics.font_size;

    entity.update(app, [&](Terminal& t, gui::Context<Terminal>&) {
        // The size is handed over first, but the rows and columns used below are read back from
        // the core, so layout and cache follow the grid as it really is.
        t.resize(bounds, origin, origin, cw, lh, columns, lines);
        auto now = base::clock().now();
        bool reduce = app.reduce_motion();
        auto cache = t.m_cache;
        frame.cache = cache;
        std::vector<int> relaid;
        bool held_frame = false;
        {
            auto core = t.m_shared->lock();
            int screen = core->screen_lines();
            int cols = core->columns();
            int offset = core->display_offset();
            // A change in any part of the key makes all rows dirty. Colours are resolved into the
            // rows, so a theme colour is part of it. So is the offset: row r shows line r -
            // offset, and scrolling by one makes each cached row stand for another line.
            CacheKey key { theme::color(58), cols, screen, offset, &s, cw, lh };
            bool match = cache->key_valid && cache->key == key;
            // While the program draws a synchronized frame the view keeps the
            // last complete one, for at most the hold limit.
            bool held = false;
            // Holding needs a matching key: after a resize or scroll the cached rows no longer fit
            // the view, so the frame is drawn even though the program has not finished it.
            if (auto since = core->sync_since(); since && (core->mode() & term::mode::sync_output))
                held = match && now - *since < t.m_sync_hold_limit;
            held_frame = held;
            // A held frame skips the damage reset too, so changes made during the hold are still
            // there to be laid out when it ends.
            if (!held) {
                cache->rows.resize(size_t(screen));
                cache->dirty.assign(size_t(screen), !match);
                auto damage = core->damage();
                if (damage.full) {
                    std::fill(cache->dirty.begin(), cache->dirty.end(), true);
                } else {
                    for (auto const& d : damage.lines) {
                        int r = d.line + offset;
                        if (r >= 0 && r < screen)
                            cache->dirty[size_t(r)] = true;
                    }
                }
                // Damage is read, reset and laid out under one lock, so output cannot slip in
                // between and be lost.
                core->reset_damage();
                cache->key = key;
                cache->key_valid = true;
                for (int r = 0; r < screen; ++r) {
                    if (!cache->dirty[size_t(r)])
                        continue;
                    layout_row(core->grid()[r - offset], cols, core->colors(), dark, cache->rows[size_t(r)]);
                    relaid.push_back(r);
                }
                cache->rows_laid_out += relaid.size();
            }

            using Mode = TerminalSearchState::Mode;
            // Highlights are painted in the order they are added, so the selection lies over the
            // search matches.
            if (t.m_search.is_open()) {
                for (size_t i = 0; i < t.m_search.matches.size(); ++i) {
                    auto const& m = t.m_search.matches[i];
                    bool current = t.m_search.mode == Mode::OnMatch && i == t.m_search.current;
                    range_rects(m.start, m.end, false, offset, screen, cols, origin, cw, lh, theme::color(current ? 72 : 71), false, frame.highlights);
                }
            }
            if (core->selection) {
                if (auto range = core->selection->to_range(*core))
                    range_rects(range->start, range->end, range->is_block, offset, screen, cols, origin, cw, lh,
                        theme::pair(0x45310b, 0xffe8c2), false, frame.highlights);
            }
            if (t.m_hovered_link)
                range_rects(t.m_hovered_link->start, t.m_hovered_link->end, false, offset, screen, cols, origin, cw, lh,
                    theme::pair(0xffcb70, 0xc48d0e), true, frame.links);
            // During a hold the cursor stays where it was last shown, matching the old rows.
            if (!held)
                t.m_shown_cursor = cursor_rect(*core, origin, cw, lh);
            frame.cursor = t.m_shown_cursor;
        }
        // Shaping needs no lock: the rows are copies.
        for (int r : relaid)
            shape_row(cache->rows[size_t(r)], text, metrics.font_size, cw);

        float opacity = scrollbar_opacity(t.m_scrollbar_hover, t.m_scrollbar_drag, t.m_last_scroll, now, reduce);
        if (opacity > 0 && t.m_bounds.size.width > 12) {
            int history, offset, screen;
            {
                auto core = t.m_shared->lock();
                history = core->history_size();
                offset = core->display_offset();
                screen = core->screen_lines();
            }
            if (auto thumb = scrollbar_thumb(t.m_bounds, screen, history, offset)) {
                frame.thumb = true;
                // The thumb is 6 wide and ends 2 short of the right edge; its track starts 8 below
                // the top.
                frame.thumb_bounds = { { t.m_bounds.right() - 8, t.m_bounds.top() + 8 + thumb->top }, { 6, thumb->length } };
                frame.thumb_opacity = opacity;
            }
        }
        // A held frame looks again until the program ends it or the hold runs out.
        frame.needs_next_frame = held_frame || (opacity > 0 && opacity < 1);
        // Without a visible cursor, marked text and the input method's position fall back to the
        // grid's top left.
        gui::Point anchor = frame.cursor ? frame.cursor->cell : origin;
        t.set_cursor_origin(anchor);
        if (t.m_marked) {
            gui::TextRun tr;
            tr.len = t.m_marked->size();
            tr.font = theme::mono_font(false);
            tr.color = theme::color(58);
            tr.background = theme::pair(0x262420, 0xf9f6f1);
            tr.underline = gui::Underline { theme::pair(0xffcb70, 0xc48d0e), 1, false };
            frame.marked = text.layout_line(*t.m_marked, metrics.font_size, { &tr, 1 });
            frame.marked_runs.push_back(std::move(tr));
            frame.marked_origin = anchor;
        }
    });
    return frame;
}

// ---- paint ----

namespace {

// Passes the platform's text input to the terminal. It holds a weak handle, so it does not keep a
// closed terminal alive; the queries that need the terminal then answer with nothing.
class TerminalInputHandler final : public gui::InputHandler {
public:
    explicit TerminalInputHandler(gui::WeakEntity<Terminal> terminal)
        : m_terminal(std::move(terminal))
    {
    }
    // An empty selection at 0: input sees a caret and no surrounding text.
    std::optional<gui::Utf16Range> selected_text_range(bool, gui::Window&, gui::App&) override { return gui::Utf16Range { 0, 0 }; }
    std::optional<gui::Utf16Range> marked_text_range(gui::Window&, gui::App& app) override
    {
        auto e = m_terminal.upgrade();
        if (!e)
            return std::nullopt;
        auto const& marked = e->read(app).marked_text();
        if (!marked)
            return std::nullopt;
        // Counted in UTF-16 units, not bytes: "é" is two bytes in UTF-8 but one unit, and an emoji
        // outside the basic plane is two.
        return gui::Utf16Range { 0, base::utf16_length(*marked) };
    }
    // The range is ignored, since the grid is not an editable text; the new text is handed on
    // whole.
    void replace_text_in_range(std::optional<gui::Utf16Range>, std::string_view text, gui::Window&, gui::App& app) override
    {
        m_terminal.update(app, [&](Terminal& t, gui::Context<Terminal>& cx) { t.commit_text(text, cx); });
    }
    void replace_and_mark_text_in_range(std::optional<gui::Utf16Range>, std::string_view text, std::optional<gui::Utf16Range>, gui::Window&,
        gui::App& app) override
    {
        m_terminal.update(app, [&](Terminal& t, gui::Context<Terminal>& cx) { t.set_marked_text(text, cx); });
    }
    void unmark_text(gui::Window&, gui::App& app) override
    {
        m_terminal.update(app, [&](Terminal& t, gui::Context<Terminal>& cx) { t.set_marked_text({}, cx); });
    }
    std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range, gui::Window&, gui::App& app) override
    {
        auto e = m_terminal.upgrade();
        if (!e)
            return std::nullopt;
        // One answer for all ranges, so the input method's window stays at the cursor.
        return e->read(app).ime_cursor_bounds();
    }

private:
    gui::WeakEntity<Terminal> m_terminal;
};

gui::Quad fill_quad(gui::Bounds b, gui::Hsla c)
{
    gui::Quad q;
    q.bounds = b;
    q.background = c;
    return q;
}

// A box of cells on whole device pixels, from its edges: a row's or a cell's edges are then
// its neighbours' edges, so backgrounds of one colour cover every pixel once, with no
// lighter seam where two half-covered edges meet, whatever the line height.
gui::Bounds on_pixels(float left, float top, float right, float bottom, float scale)
{
    // At scale 2 an edge at 10.3 is 20.6 device pixels, rounds to 21 and comes back as 10.5. A
    // neighbour sharing that edge gets the same result.
    auto pixel = [&](float v) { return std::round(v * scale) / scale; };
    return { { pixel(left), pixel(top) }, { pixel(right) - pixel(left), pixel(bottom) - pixel(top) } };
}

// Drawn cells on whole device pixels: a cell's edges are its neighbours' edges, so
// lines meet across cells and rows whatever the cell size.
void paint_cell_glyphs(GridFrame const& frame, gui::Window& window)
{
    float scale = window.scale_factor();
    auto pixel = [&](float v) { return std::round(v * scale); };
    int stroke = std::max(1, int(std::lround(frame.stroke * scale)));
    auto const& rows = frame.cache->rows;
    for (size_t r = 0; r < rows.size(); ++r) {
        float y0 = pixel(frame.origin.y + float(r) * frame.line_height), y1 = pixel(frame.origin.y + float(r + 1) * frame.line_height);
        for (auto const& g : rows[r].glyphs) {
            // Cells can differ by one pixel: from origin 8 with width 8.4 at scale 1 the edges are
            // 8, 16, 25 and 33, so the widths are 8, 9 and 8. The raster is therefore sized from
            // the edges and not from the cell width.
            float x0 = pixel(frame.origin.x + float(g.start) * frame.cell_width);
            float x1 = pixel(frame.origin.x + float(g.start + g.width) * frame.cell_width);
            // Returns null for a cell that rounds to no pixels or is 4096 or larger, and the glyph
            // is then skipped.
            auto raster = cell_glyph_raster(g.c, int(x1 - x0), int(y1 - y0), stroke);
            if (raster)
                window.paint_svg({ { x0 / scale, y0 / scale }, { (x1 - x0) / scale, (y1 - y0) / scale } }, std::move(raster), g.color);
        }
    }
}

}

void paint_grid(GridFrame const& frame, gui::Entity<Terminal> const& terminal, gui::FocusHandle const& focus, gui::Bounds bounds,
    gui::Window& window, gui::App& app)
{
    bool focused = focus.is_focused(window);
    // The handler is registered while painting, and just for the focused terminal, so typed text
    // goes to the one with focus.
    if (focused)
        window.handle_input(focus, std::make_shared<TerminalInputHandler>(terminal.downgrade()));
    auto weak = terminal.downgrade();
    window.on_mouse_event<gui::MouseMoveEvent>([weak](gui::MouseMoveEvent const& e, gui::DispatchPhase phase, gui::Window& w, gui::App& app) {
        // Handling one phase keeps an event from being processed twice. There is no bounds test
        // here, so a drag that leaves the grid still reaches the terminal.
        if (phase == gui::DispatchPhase::Bubble)
            weak.update(app, [&](Terminal& t, gui::Context<Terminal>& cx) { t.on_mouse_move(e, w, cx); });
    });
    window.on_mouse_event<gui::MouseUpEvent>([weak](gui::MouseUpEvent const& e, gui::DispatchPhase phase, gui::Window& w, gui::App& app) {
        if (phase == gui::DispatchPhase::Bubble)
            weak.update(app, [&](Terminal& t, gui::Context<Terminal>& cx) { t.on_mouse_up(e, w, cx); });
    });
    (void)app;

    // Marked text is not cut to the column count, so the mask is what stops it at the element's
    // edge.
    window.with_content_mask(gui::ContentMask { bounds }, [&] {
        auto const& rows = frame.cache->rows;
        float cw = frame.cell_width, lh = frame.line_height;
        float scale = window.scale_factor();
        for (size_t r = 0; r < rows.size(); ++r) {
            // The bottom uses the same expression as the next row's top, so both round to the same
            // pixel.
            float top = frame.origin.y + float(r) * lh, bottom = frame.origin.y + float(r + 1) * lh;
            for (auto const& bg : rows[r].backgrounds)
                window.paint_quad(fill_quad(
                    on_pixels(frame.origin.x + float(bg.start) * cw, top, frame.origin.x + float(bg.start + bg.length) * cw, bottom, scale), bg.color));
        }
        for (auto const& h : frame.highlights)
            window.paint_quad(fill_quad(on_pixels(h.bounds.left(), h.bounds.top(), h.bounds.right(), h.bounds.bottom(), scale), h.color));
        // Text waits until all backgrounds and highlights are down; otherwise the next row's fill
        // would cover the parts of a glyph that hang below its line.
        for (size_t r = 0; r < rows.size(); ++r)
            for (auto const& run : rows[r].shaped)
                if (run.layout)
                    window.paint_line(*run.layout, { frame.origin.x + float(run.start) * cw, frame.origin.y + float(r) * lh }, lh, run.runs);
        paint_cell_glyphs(frame, window);
        for (size_t r = 0; r < rows.size(); ++r)
            for (auto const& s : rows[r].strikes)
                window.paint_quad(fill_quad({ { frame.origin.x + float(s.start) * cw, frame.origin.y + float(r) * lh + frame.strike_offset },
                                                { float(s.length) * cw, frame.strike_thickness } },
                    s.color));
        for (auto const& l : frame.links)
            window.paint_quad(fill_quad(l.bounds, l.color));
        // Text being composed is drawn at the cursor's cell and takes the cursor's place.
        if (frame.marked) {
            window.paint_line(*frame.marked, frame.marked_origin, lh, frame.marked_runs);
        } else if (frame.cursor) {
            auto color = theme::color(60);
            // The focused block is slightly transparent, because it is painted over the character
            // it covers.
            if (focused && frame.cursor->kind == CursorRect::Kind::Block) {
                color.a *= 0.8f;
                window.paint_quad(fill_quad(frame.cursor->bounds, color));
            } else {
                // A block without focus becomes an outline. Bar cursors come here in both states:
                // they are 2 thick, so the borders of 1 on opposite sides fill them.
                gui::Quad q;
                q.bounds = frame.cursor->bounds;
                q.background = gui::Hsla { 0, 0, 0, 0 };
                q.border_color = color;
                q.border_widths = { 1, 1, 1, 1 };
                window.paint_quad(q);
            }
        }
        if (frame.thumb) {
            auto c = theme::color(58);
            // The fade scales the base alpha: half opacity in the dark theme gives 0.16.
            c.a = (theme::is_dark() ? 0.32f : 0.30f) * frame.thumb_opacity;
            auto q = fill_quad(frame.thumb_bounds, c);
            q.corner_radii = { 3, 3, 3, 3 };
            window.paint_quad(q);
        }
    });
    // Keeps frames coming while a synchronized frame is held or the scrollbar fades; otherwise no
    // new frame is asked for here.
    if (frame.needs_next_frame)
        window.request_animation_frame();
}

gui::LayoutId TerminalElement::request_layout(gui::Window& window, gui::App&)
{
    // The layout keeps a pointer to the style for the frame.
    m_style.size.width = gui::relative(1);
    m_style.size.height = gui::relative(1);
    return window.request_layout(m_style, {});
}

void TerminalElement::prepaint(gui::Bounds bounds, gui::Window& window, gui::App& app) { m_frame = prepare_grid(m_terminal, bounds, window, app); }

void TerminalElement::paint(gui::Bounds bounds, gui::Window& window, gui::App& app) { paint_grid(m_frame, m_terminal, m_focus, bounds, window, app); }

}
