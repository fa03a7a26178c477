/*
 * Lets the mouse select text across rows. While painting, each SelectableText records its laid-out
 * lines in a shared Registry, which is emptied at the first paint of a new frame. hit_test turns a
 * point into a row and byte using those records, and on_press, on_drag and on_release move the
 * selection's anchor and head with it. selected_range then gives the part of one row that is
 * selected. Hit testing therefore works on what was last painted, and byte positions refer to a
 * row's whole text.
 */
#include "app/kit/selection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "gui/window.h"

namespace selection {

namespace {

bool is_word_char(char32_t c)
{
    if (c == '_')
        return true;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC))
        return true;
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The end of the text counts as a boundary, so char_start leaves such an index alone.
bool is_boundary(std::string_view text, size_t i) { return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80; }

// Start of the character holding byte i.
size_t char_start(std::string_view text, size_t i)
{
    while (i > 0 && !is_boundary(text, i))
        --i;
    return i;
}

size_t prev_char(std::string_view text, size_t i) { return i == 0 ? 0 : char_start(text, i - 1); }

char32_t char_at(std::string_view text, size_t i)
{
    size_t pos = i;
    return base::utf8_next(text, pos);
}

size_t next_char(std::string_view text, size_t i)
{
    size_t pos = i;
    base::utf8_next(text, pos);
    return pos;
}

}

size_t LaidOutText::closest_index(gui::Point point) const
{
    if (lines.empty())
        return 0;
    float rel_y = point.y - bounds.origin.y;
    // Points above the text, or a line height of 0, pick the first line; the min below catches
    // points past the last one.
    size_t n = line_height > 0 && rel_y > 0 ? static_cast<size_t>(rel_y / line_height) : 0;
    n = std::min(n, lines.size() - 1);
    auto const& line = lines[n];
    // Wrapped lines share the layout of their whole paragraph, so x must be in its coordinates: 30
    // px into a line that begins at 200 px means 230.
    float x = point.x - bounds.origin.x - line.x + line.x_shift;
    size_t index = line.layout ? line.layout->closest_index_for_x(x) : 0;
    // Keeps the hit on the line that was pointed at, even when x lies past its end.
    index = std::clamp(index, line.start, std::min(line.end, line.layout ? line.layout->text.size() : 0));
    // The index so far counts from the paragraph's start; offset makes it count from the start of
    // the text.
    return std::min(line.offset + index, text.size());
}

// The registry stays, since it describes what is painted and not what is selected.
void SelectionState::reset()
{
    pending_click.reset();
    anchor = {};
    head = {};
    dragging = false;
}

std::optional<Position> hit_test(Registry const& registry, gui::Point p)
{
    if (registry.rows.empty())
        return std::nullopt;
    // How far v lies outside the span, 0 when inside.
    auto distance = [](float v, float lo, float size) {
        if (v < lo)
            return lo - v;
        if (v > lo + size)
            return v - (lo + size);
        return 0.f;
    };
    size_t best = 0;
    float best_dy = std::numeric_limits<float>::infinity(), best_dx = best_dy;
    for (size_t i = 0; i < registry.rows.size(); ++i) {
        auto const& b = registry.rows[i].second->bounds;
        float dy = distance(p.y, b.origin.y, b.size.height);
        float dx = distance(p.x, b.origin.x, b.size.width);
        // Vertical distance decides and horizontal distance only breaks ties, as between rows side
        // by side. On a full tie the earlier row wins.
        if (dy < best_dy || (dy == best_dy && dx < best_dx)) {
            best = i;
            best_dy = dy;
            best_dx = dx;
        }
    }
    auto const& [row, text] = registry.rows[best];
    auto const& b = text->bounds;
    // Above the nearest row means its start and below means its end, whatever x is, so dragging
    // past the text takes in the whole row.
    if (p.y < b.origin.y)
        return Position { row, 0 };
    if (p.y > b.origin.y + b.size.height)
        return Position { row, text->len() };
    gui::Point clamped { std::clamp(p.x, b.origin.x, b.origin.x + b.size.width), p.y };
    return Position { row, std::min(text->closest_index(clamped), text->len()) };
}

// The word around a byte, or the single character there if it is not part of a word. In "ab, cd"
// byte 1 gives 0 to 2 and byte 2 gives 2 to 3, the comma alone. A byte at or past the end uses the
// last character, so 6 gives 4 to 6.
std::pair<size_t, size_t> word_range(std::string_view text, size_t byte)
{
    if (text.empty())
        return { 0, 0 };
    size_t p = byte >= text.size() ? prev_char(text, text.size()) : char_start(text, byte);
    if (!is_word_char(char_at(text, p)))
        return { p, next_char(text, p) };
    size_t start = p;
    while (start > 0) {
        size_t q = prev_char(text, start);
        if (!is_word_char(char_at(text, q)))
            break;
        start = q;
    }
    size_t end = p;
    while (end < text.size() && is_word_char(char_at(text, end)))
        end = next_char(text, end);
    return { start, end };
}

std::optional<std::pair<size_t, size_t>> selected_range(SelectionState const& state, size_t row, size_t len)
{
    if (state.empty())
        return std::nullopt;
    auto [start, end] = state.ordered();
    if (row < start.row || row > end.row)
        return std::nullopt;
    // Only the first and last rows are cut; rows between are taken whole. From row 1 byte 3 to row
    // 3 byte 2, a row 1 of length 10 gives 3 to 10 and row 3 gives 0 to 2. The min guards against
    // a text that has become shorter since the selection was made.
    size_t a = row == start.row ? std::min(start.byte, len) : 0;
    size_t b = row == end.row ? std::min(end.byte, len) : len;
    // An empty row inside the selection has nothing to highlight.
    if (a >= b)
        return std::nullopt;
    return std::pair { a, b };
}

bool on_press(SelectionState& state, gui::Point point, int click_count, bool shift)
{
    auto hit = hit_test(*state.registry, point);
    if (!hit)
        return false;
    state.pending_click = *hit;
    state.dragging = true;
    // Shift extends from the existing anchor, so only the head moves and the click count is not
    // looked at.
    if (shift) {
        state.head = *hit;
        return true;
    }
    if (click_count <= 1) {
        state.anchor = state.head = *hit;
        return true;
    }
    std::string_view text;
    // A hit carries only the row number, so the row's text is looked up again for word and row
    // selection.
    for (auto const& [row, laid] : state.registry->rows)
        if (row == hit->row) {
            text = laid->text;
            break;
        }
    if (click_count == 2) {
        auto [a, b] = word_range(text, hit->byte);
        state.anchor = { hit->row, a };
        state.head = { hit->row, b };
    } else {
        // Three clicks or more take the row's entire text, including any line breaks in it.
        state.anchor = { hit->row, 0 };
        state.head = { hit->row, text.size() };
    }
    return true;
}

bool on_drag(SelectionState& state, gui::Point point)
{
    if (!state.dragging)
        return false;
    auto hit = hit_test(*state.registry, point);
    // False when the head would not move, so the caller can tell that nothing changed.
    if (!hit || *hit == state.head)
        return false;
    state.head = *hit;
    return true;
}

Release on_release(SelectionState& state)
{
    if (!state.dragging)
        return {};
    state.dragging = false;
    auto pending = state.pending_click;
    state.pending_click.reset();
    Release r { true, std::nullopt };
    // A press counts as a click only if nothing ended up selected. pending was copied above
    // because the state's own value is already cleared.
    if (pending && state.empty())
        r.click = pending;
    return r;
}

// Members are initialised in the order they are declared, so m_source and m_highlights must be
// declared before m_text, which moves from the same parameters.
SelectableText::SelectableText(size_t row, std::string text, std::vector<gui::TextHighlight> highlights, std::shared_ptr<Registry> registry)
    : m_row(row)
    , m_source(text)
    , m_highlights(highlights)
    , m_text(std::move(text), std::move(highlights))
    , m_registry(std::move(registry))
{
}

// For chaining on a temporary. The result refers to this same object, not a new one, so it must be
// used or moved before the temporary ends.
SelectableText&& SelectableText::text_style(gui::TextStyleRefinement const& style) &&
{
    m_text.style().text.refine(style);
    return std::move(*this);
}

gui::LayoutId SelectableText::request_layout(gui::Window& window, gui::App& app) { return m_text.request_layout(window, app); }

void SelectableText::prepaint(gui::Bounds bounds, gui::Window& window, gui::App& app) { m_text.prepaint(bounds, window, app); }

namespace {

// The runs the text element draws with, so hit testing measures the same glyphs.
std::vector<gui::TextRun> runs_for(gui::TextStyle const& base, std::vector<gui::TextHighlight> const& highlights, size_t offset, size_t len)
{
    // Every highlight edge becomes a cut, and style is constant between neighbouring cuts. Ten
    // bytes with a highlight from 2 to 5 give runs of 2, 3 and 5 bytes. Highlights outside the
    // paragraph clamp to its ends and disappear with the duplicates.
    std::vector<size_t> cuts { offset, offset + len };
    for (auto const& h : highlights) {
        cuts.push_back(std::clamp(h.start, offset, offset + len));
        cuts.push_back(std::clamp(h.end, offset, offset + len));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<gui::TextRun> runs;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        gui::TextStyle s = base;
        // Overlapping highlights apply in list order, so a later one can override an earlier one.
        for (auto const& h : highlights)
            if (h.start <= cuts[i] && h.end >= cuts[i + 1])
                h.style.apply_to(s);
        runs.push_back(s.to_run(cuts[i + 1] - cuts[i]));
    }
    // An empty paragraph has a single cut and no runs; the zero-length run still carries its
    // style.
    if (runs.empty())
        runs.push_back(base.to_run(0));
    return runs;
}

}

void SelectableText::paint(gui::Bounds bounds, gui::Window& window, gui::App& app)
{
    m_text.paint(bounds, window, app);
    if (!m_registry)
        return;
    // The first text painted in a frame drops the previous frame's rows and the others add to the
    // list, so rows no longer painted cannot be hit.
    if (m_registry->frame != window.frame_count()) {
        m_registry->clear();
        m_registry->frame = window.frame_count();
    }
    gui::TextStyle style = window.text_style();
    // The element's own style goes on top of the inherited one, so that the lines are measured
    // with the right font and wrapping.
    m_text.style().text.apply_to(style);
    auto laid = std::make_shared<LaidOutText>();
    laid->text = m_source;
    laid->bounds = bounds;
    laid->line_height = style.line_height.resolve(style.font_size);
    auto& ts = window.text_system();
    bool wrap = style.white_space != gui::WhiteSpace::NoWrap;
    size_t off = 0;
    std::string_view all(m_source);
    // One turn per paragraph. A text ending in a line break gets a last, empty paragraph, so its
    // empty line can be hit too.
    while (true) {
        size_t nl = all.find('\n', off);
        size_t len = (nl == std::string_view::npos ? all.size() : nl) - off;
        std::string_view para = all.substr(off, len);
        auto runs = runs_for(style, m_highlights, off, len);
        auto single = ts.layout_line(para, style.font_size, runs);
        auto place = [&](std::shared_ptr<gui::LineLayout const> layout, size_t start, size_t end, float x_shift, float width) {
            float x = 0;
            if (style.align == gui::TextAlign::Center)
                x = (bounds.size.width - width) / 2;
            else if (style.align == gui::TextAlign::Right)
                x = bounds.size.width - width;
            laid->lines.push_back({ std::move(layout), off, start, end, x_shift, x });
        };
        // The small tolerance keeps rounding from wrapping a line that just fits.
        if (!wrap || single->width <= bounds.size.width + 0.01f) {
            place(single, 0, len, 0, single->width);
        } else {
            auto wrapped = ts.wrap_line(para, style.font_size, runs, std::max(bounds.size.width, 0.f));
            std::vector<size_t> starts { 0 };
            starts.insert(starts.end(), wrapped.wrap_indices.begin(), wrapped.wrap_indices.end());
            // Each wrap index ends one line and starts the next: indices 5 and 9 in 12 bytes give
            // 0 to 5, 5 to 9 and 9 to 12. The matching wrap_x values give each line's left edge
            // within the shared layout, and the differences give the widths used for alignment.
            for (size_t i = 0; i < starts.size(); ++i) {
                float x0 = i == 0 ? 0 : wrapped.wrap_x[i - 1];
                float x1 = i + 1 < starts.size() ? wrapped.wrap_x[i] : wrapped.layout->width;
                size_t end = i + 1 < starts.size() ? starts[i + 1] : len;
                place(wrapped.layout, starts[i], end, x0, x1 - x0);
            }
        }
        if (nl == std::string_view::npos)
            break;
        off = nl + 1;
    }
    m_registry->rows.emplace_back(m_row, std::move(laid));
}

}
