/*
 * Measures and paints a string that may hold several paragraphs, wrapped, truncated or left on one
 * line each. request_layout resolves the style and registers a measure callback; when layout calls
 * it, the callback splits the text at line feeds and leaves the visual lines in the shared
 * m_shaped block. paint then reads those lines, so measuring has to come first. Two caches avoid
 * repeated work: a few measured sizes in m_shaped, and wrapped paragraphs in the window.
 */
#include "gui/text_element.h"

#include <algorithm>
#include <limits>

#include "gui/window.h"

namespace gui {

namespace {

// Compares what the cached lines depend on. Alignment is absent because paint applies it
// afterwards; a new style field that changes measurement has to be added here, or stale lines
// would be reused.
bool same_shape(TextStyle const& a, TextStyle const& b)
{
    return a.font_family == b.font_family && a.font_features == b.font_features && a.font_fallbacks == b.font_fallbacks && a.font_size == b.font_size
        && a.font_weight == b.font_weight && a.font_style == b.font_style && a.line_height == b.line_height && a.white_space == b.white_space
        && a.truncate == b.truncate;
}

// Cuts the runs to a byte range and keeps only the overlaps: two runs of 5 bytes, sliced at offset
// 3 for 4 bytes, give two runs of 2.
std::vector<TextRun> slice_runs(std::vector<TextRun> const& runs, size_t offset, size_t len)
{
    std::vector<TextRun> out;
    size_t pos = 0;
    for (auto const& r : runs) {
        size_t a = std::max(pos, offset), b = std::min(pos + r.len, offset + len);
        if (a < b) {
            TextRun cut = r;
            cut.len = b - a;
            out.push_back(std::move(cut));
        }
        pos += r.len;
    }
    // An empty range, such as a blank paragraph, still gets a zero-length run so that its font is
    // known.
    if (out.empty() && !runs.empty()) {
        TextRun cut = runs.back();
        cut.len = 0;
        out.push_back(std::move(cut));
    }
    return out;
}

// Holds the text, size, width and font details that decide the breaks. Colours and underlines are
// left out, since paint passes its own runs and the breaks can be shared.
std::string wrap_key(std::string_view text, float font_size, std::vector<TextRun> const& runs, float width)
{
    std::string key(text);
    key += '\x1f';
    key += std::to_string(font_size);
    key += '/';
    key += std::to_string(width);
    for (auto const& r : runs) {
        key += '/';
        key += std::to_string(r.len);
        key += r.font.family;
        key += std::to_string(r.font.weight);
        key += r.font.style == FontStyle::Italic ? 'i' : 'n';
        for (auto const& f : r.font.features)
            key.append(f.tag, 4), key += std::to_string(f.value);
        for (auto const& f : r.font.fallbacks)
            key += f;
    }
    return key;
}

}

// Shaped is held by shared pointer so the measure callback, which runs after request_layout has
// returned, can pass its lines on to paint.
Text::Text(std::string text, std::vector<TextHighlight> highlights)
    : m_text(std::move(text))
    , m_highlights(std::move(highlights))
    , m_shaped(std::make_shared<Shaped>())
{
}

std::vector<TextRun> Text::runs_for(TextStyle const& base) const
{
    if (m_highlights.empty())
        return { base.to_run(m_text.size()) };
    // Every highlight edge becomes a cut. Highlights 2 to 6 and 4 to 8 over 10 bytes give cuts 0,
    // 2, 4, 6, 8 and 10, and the piece from 4 to 6 takes both styles, the later one applied last.
    std::vector<size_t> cuts { 0, m_text.size() };
    for (auto const& h : m_highlights) {
        cuts.push_back(std::min(h.start, m_text.size()));
        cuts.push_back(std::min(h.end, m_text.size()));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<TextRun> runs;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        TextStyle s = base;
        for (auto const& h : m_highlights)
            if (h.start <= cuts[i] && h.end >= cuts[i + 1])
                h.style.apply_to(s);
        runs.push_back(s.to_run(cuts[i + 1] - cuts[i]));
    }
    return runs;
}

LayoutId Text::request_layout(Window& window, App&)
{
    TextStyle style = window.text_style();
    m_style.text.apply_to(style);
    auto shaped = m_shaped;
    if (!shaped->has_style || !same_shape(shaped->style, style))
        shaped->cache.clear();
    shaped->style = style;
    shaped->has_style = true;
    shaped->line_height = style.line_height.resolve(style.font_size);
    TextSystem* ts = &window.text_system();
    auto runs = runs_for(style);
    // The callback keeps plain pointers to m_text and the window, so this Text must stay in place
    // until layout has run.
    std::string const* text = &m_text;
    Window* win = &window;
    return window.request_measured_layout(m_style, [shaped, ts, runs = std::move(runs), text, win](KnownSize known, AvailableSpace w, AvailableSpace) -> Size {
        TextStyle const& st = shaped->style;
        float const inf = std::numeric_limits<float>::infinity();
        // Modes: 0 is one line per paragraph, 1 truncates, 2 wraps, and 3, set below, wraps for
        // the min-content measure. Truncation wins over NoWrap.
        int mode = st.truncate ? 1 : (st.white_space == WhiteSpace::NoWrap ? 0 : 2);
        float width = inf;
        bool min_content = false;
        if (known.width)
            width = *known.width;
        else if (w.is_definite())
            width = w.value;
        // The narrowest a wrapping text goes is its widest word: measured at
        // zero width, each word on a line of its own and none ellipsized.
        else if (w.kind == AvailableSpace::Kind::MinContent && mode == 2)
            width = 0, min_content = true;
        // Without wrapping the offered width is irrelevant, so all widths share one cache entry.
        if (mode == 0)
            width = inf;
        // A separate mode turns off the ellipsis branch and keeps this result apart from an
        // ordinary wrap at width 0.
        if (min_content)
            mode = 3;
        for (auto const& e : shaped->cache) {
            if (e.mode == mode && (e.width == width || (std::isinf(e.width) && std::isinf(width)))) {
                // Layout may measure several times and paint uses the lines of the last call, so a
                // cache hit must restore them as well as return the size.
                shaped->lines = e.lines;
                return e.size;
            }
        }
        std::vector<VisualLine> lines;
        float fs = st.font_size;
        size_t off = 0;
        std::string_view all(*text);
        while (true) {
            // A trailing line feed yields a final empty paragraph, so "a\n" measures two lines
            // high.
            size_t nl = all.find('\n', off);
            size_t len = (nl == std::string_view::npos ? all.size() : nl) - off;
            std::string_view para = all.substr(off, len);
            // One paragraph (the usual case) takes the runs as they are.
            std::vector<TextRun> sliced;
            bool whole = off == 0 && len == all.size();
            if (!whole)
                sliced = slice_runs(runs, off, len);
            std::vector<TextRun> const& slice = whole ? runs : sliced;
            std::shared_ptr<LineLayout const> single;
            // A line that fits needs no line breaking.
            if (mode >= 2 && !std::isinf(width)) {
                single = ts->layout_line(para, fs, slice);
                if (single->width <= width + 0.01f) {
                    // The maximum end value means that the visual line runs to the end of its
                    // layout.
                    lines.push_back({ single, off, len, 0, std::numeric_limits<size_t>::max(), 0, single->width });
                    goto next_paragraph;
                }
            }
            if (mode >= 2 && !std::isinf(width)) {
                // Line breaking is the costly part: keep it across frames of views that render again.
                std::string key = wrap_key(para, fs, slice, std::max(width, 0.f));
                auto cached = win->cached_wrap(key);
                if (!cached) {
                    cached = std::make_shared<WrappedLine const>(ts->wrap_line(para, fs, slice, std::max(width, 0.f)));
                    win->store_wrap(key, cached);
                }
                WrappedLine const& wrapped = *cached;
                std::vector<size_t> starts { 0 };
                starts.insert(starts.end(), wrapped.wrap_indices.begin(), wrapped.wrap_indices.end());
                for (size_t i = 0; i < starts.size(); ++i) {
                    float x0 = i == 0 ? 0 : wrapped.wrap_x[i - 1];
                    float x1 = i + 1 < starts.size() ? wrapped.wrap_x[i] : wrapped.layout->width;
                    size_t end = i + 1 < starts.size() ? starts[i + 1] : len;
                    // Trailing blanks do not count when deciding whether the line is too wide.
                    size_t shown = end;
                    while (shown > starts[i] && (para[shown - 1] == ' ' || para[shown - 1] == '\t'))
                        --shown;
                    if (mode == 2 && wrapped.layout->x_for_index(shown) - x0 > width + 0.01f) {
                        // A word wider than the whole line: shown up to an ellipsis, never cut inside.
                        auto word = para.substr(starts[i], shown - starts[i]);
                        auto word_runs = slice_runs(slice, starts[i], word.size());
                        auto cut = ts->truncate_line(word, fs, word_runs, std::max(width, 0.f), "\u2026");
                        // Records the whole word's bytes in the source, not the shortened text, so
                        // that paint slices the right runs. The cut is a layout of its own
                        // starting at x 0, hence no shift.
                        lines.push_back({ cut, off + starts[i], word.size(), 0, std::numeric_limits<size_t>::max(), 0, cut->width });
                        continue;
                    }
                    // The visual lines of a paragraph share its unwrapped layout; start and end
                    // are bytes within the paragraph, and x0 shifts the piece back to the left
                    // edge.
                    lines.push_back({ wrapped.layout, off, len, starts[i], end, x0, x1 - x0 });
                }
            } else {
                auto layout = ts->layout_line(para, fs, slice);
                if (mode == 1 && !std::isinf(width) && layout->width > width + 0.01f)
                    layout = ts->truncate_line(para, fs, slice, width, *st.truncate);
                lines.push_back({ layout, off, len, 0, std::numeric_limits<size_t>::max(), 0, layout->width });
            }
        next_paragraph:
            if (nl == std::string_view::npos)
                break;
            off = nl + 1;
        }
        float max_w = 0;
        for (auto const& l : lines)
            max_w = std::max(max_w, l.width);
        if (mode == 1 && !std::isinf(width))
            max_w = std::min(max_w, width);
        // Rounds the width up to a 64th of a pixel, so 10.01 becomes 10.015625. Rounding down
        // could make the text wrap when given back its own width.
        Size size { std::ceil(max_w * 64) / 64, shaped->line_height * static_cast<float>(lines.size()) };
        // Keeps at most four results and drops the one stored first.
        if (shaped->cache.size() >= 4)
            shaped->cache.erase(shaped->cache.begin());
        // The cache takes its copy before lines is moved from on the next step.
        shaped->cache.push_back({ mode, width, lines, size });
        shaped->lines = std::move(lines);
        return size;
    });
}

void Text::prepaint(Bounds, Window&, App&) { }

void Text::paint(Bounds bounds, Window& window, App&)
{
    auto const& shaped = *m_shaped;
    // The style is resolved again here, so a change that does not affect shape shows without
    // measuring again.
    TextStyle style = window.text_style();
    m_style.text.apply_to(style);
    auto runs = runs_for(style);
    float lh = shaped.line_height;
    TextAlign align = style.align;
    for (size_t i = 0; i < shaped.lines.size(); ++i) {
        auto const& line = shaped.lines[i];
        Point origin { bounds.origin.x, bounds.origin.y + lh * static_cast<float>(i) };
        // Skips lines that lie wholly above or below the visible area.
        if (origin.y > window.content_mask().bounds.bottom() || origin.y + lh < window.content_mask().bounds.top())
            continue;
        if (align == TextAlign::Center)
            origin.x += (bounds.size.width - line.width) / 2;
        else if (align == TextAlign::Right)
            origin.x += bounds.size.width - line.width;
        // The last argument is true when the laid-out text differs from its source bytes, as it
        // does after an ellipsis was added.
        if (window.keeps_drawn())
            window.note_text(*line.layout, origin, lh, line.start, line.end, line.x_shift, line.layout->text != std::string_view(m_text).substr(line.paragraph, line.paragraph_len));
        // Runs cover the whole text, so they fit as they are only when the line's paragraph does
        // too; otherwise they are sliced to its byte range.
        if (line.paragraph == 0 && line.paragraph_len == m_text.size()) {
            window.paint_line(*line.layout, origin, lh, runs, line.start, line.end, line.x_shift);
        } else {
            auto slice = slice_runs(runs, line.paragraph, line.paragraph_len);
            window.paint_line(*line.layout, origin, lh, slice, line.start, line.end, line.x_shift);
        }
    }
}

AnyElement::AnyElement(std::string text)
    : AnyElement(Text(std::move(text)))
{
}
// The characters are copied into the Text, so the caller's buffer need not outlive the call.
AnyElement::AnyElement(char const* text)
    : AnyElement(Text(std::string(text)))
{
}
AnyElement::AnyElement(std::string_view text)
    : AnyElement(Text(std::string(text)))
{
}

AnyElement text_element(std::string text) { return AnyElement(Text(std::move(text))); }

}
