#pragma once
// The terminal grid element: cell metrics from the mono font, the layout of
// grid rows into background runs and text runs kept in a per-terminal cache,
// highlights, cursor and scrollbar computed under one hold of the terminal
// lock in prepaint, and a paint that only draws.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/terminal/palette.h"
#include "base/clock.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/text.h"
#include "term/term.h"

namespace settings {
struct Settings;
}

namespace terminal {

class Terminal;

// Cells side by side with one colour: a background, or a strikeout line.
struct BackgroundRun {
    int start { 0 };
    int length { 0 };
    gui::Hsla color;
    bool operator==(BackgroundRun const&) const = default;
};

struct CellRun {
    std::string text;
    int start { 0 };
    gui::Hsla color;
    bool bold { false };
    bool italic { false };
    bool underline { false };
    bool ascii { true };
    bool operator==(CellRun const&) const = default;
};

// A cell the grid draws as geometry (box drawing, blocks, Powerline separators).
struct CellGlyph {
    int start { 0 };
    int width { 1 };
    char32_t c { 0 };
    gui::Hsla color;
    bool operator==(CellGlyph const&) const = default;
};

struct ShapedRun {
    int start { 0 };
    std::shared_ptr<gui::LineLayout const> layout;
    std::vector<gui::TextRun> runs;
};

struct CachedRow {
    std::vector<BackgroundRun> backgrounds;
    std::vector<BackgroundRun> strikes; // drawn over the glyphs, blanks included
    std::vector<CellRun> cells;
    std::vector<CellGlyph> glyphs;
    std::vector<ShapedRun> shaped;
};

struct CacheKey {
    gui::Hsla foreground;
    int columns { 0 };
    int lines { 0 };
    int display_offset { 0 };
    void const* settings { nullptr };
    float cell_width { 0 };
    float line_height { 0 };
    bool operator==(CacheKey const&) const = default;
};

struct GridLayoutCache {
    bool key_valid { false };
    CacheKey key;
    std::vector<CachedRow> rows;
    std::vector<bool> dirty;
    // Rows laid out again since the cache was made (benchmarks and tests).
    size_t rows_laid_out { 0 };
};

// Lays out one grid row into background runs and unshaped text runs.
void layout_row(term::Row const& row, int columns, ColorOverrides const& overrides, bool dark, CachedRow& out);

struct CellMetrics {
    float font_size { 14 };
    float cell_width { 10.5f };
    float line_height { 22.5f };
    // The strikeout line: from a cell's top, and its thickness.
    float strike_offset { 9 };
    float strike_thickness { 1 };
    // The light line of drawn cells: the font's underline thickness.
    float stroke { 1 };
};
// round(2 × size × factor) / 2, halves away from zero.
float line_height_for(float font_size, float factor);
CellMetrics cell_metrics(settings::Settings const& s, gui::TextSystem& text);
// Columns and lines that fit inside the 8 px padding.
std::pair<int, int> grid_size_for(gui::Bounds bounds, CellMetrics const& m);

struct Rect {
    gui::Bounds bounds;
    gui::Hsla color;
};

// The pieces of a grid range on the visible rows; `underline` makes 1 px
// rectangles at the bottom of each row.
void range_rects(term::Point start, term::Point end, bool block, int display_offset, int screen_lines, int columns,
    gui::Point origin, float cell_width, float line_height, gui::Hsla color, bool underline, std::vector<Rect>& out);

struct CursorRect {
    enum class Kind : std::uint8_t { Block, Bar };
    gui::Bounds bounds;
    Kind kind { Kind::Block };
    gui::Point cell; // top-left of the cursor's cell
};
std::optional<CursorRect> cursor_rect(term::Term const& t, gui::Point origin, float cell_width, float line_height);

// 1 while hovered or dragged, 1 for a second after a scroll, then a 0.182 s fade.
float scrollbar_opacity(bool hover, bool drag, std::optional<base::Instant> last_scroll, base::Instant now, bool reduce_motion);

struct GridFrame {
    std::vector<Rect> highlights;
    std::vector<Rect> links;
    std::shared_ptr<GridLayoutCache> cache;
    gui::Point origin;
    float cell_width { 0 };
    float line_height { 0 };
    float strike_offset { 0 };
    float strike_thickness { 1 };
    float stroke { 1 };
    std::optional<CursorRect> cursor;
    std::shared_ptr<gui::LineLayout const> marked;
    std::vector<gui::TextRun> marked_runs;
    gui::Point marked_origin;
    bool thumb { false };
    gui::Bounds thumb_bounds;
    float thumb_opacity { 0 };
    bool needs_next_frame { false };
    float font_size { 14 };
};

// Prepaint of the grid: resize, damage, row layout, highlights, cursor,
// scrollbar, IME anchor. `terminal` is updated through its entity.
GridFrame prepare_grid(gui::Entity<Terminal> const& terminal, gui::Bounds bounds, gui::Window& window, gui::App& app);
void paint_grid(GridFrame const& frame, gui::Entity<Terminal> const& terminal, gui::FocusHandle const& focus, gui::Bounds bounds,
    gui::Window& window, gui::App& app);

class TerminalElement final : public gui::Element {
public:
    TerminalElement(gui::Entity<Terminal> terminal, gui::FocusHandle focus)
        : m_terminal(std::move(terminal))
        , m_focus(std::move(focus))
    {
    }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds bounds, gui::Window& window, gui::App& app) override;

private:
    gui::Entity<Terminal> m_terminal;
    gui::FocusHandle m_focus;
    gui::Style m_style;
    GridFrame m_frame;
};

}
