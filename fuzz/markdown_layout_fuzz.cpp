// A markdown file laid out as the preview lays it out: each top-level block is
// a row of the preview's list, measured at the column's width, with the
// preview's boxes for quotes, lists, items, tables, code, images and rules and
// texts that wrap at spaces. Nesting must never multiply the work: each text is
// measured a bounded number of times however deep it sits, and every box comes
// out with a finite size.
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>

#include "app/files/markdown.h"
#include "gui/layout.h"

namespace {

using namespace gui;

// Measures of one text per layout, at most: a layout that grows with the
// nesting depth rather than with the number of boxes goes far past it.
constexpr std::size_t MEASURES_PER_TEXT = 64;
constexpr float GLYPH_WIDTH = 7;
constexpr float LINE_HEIGHT = 20;

struct Tree {
    LayoutEngine engine;
    std::deque<Style> styles;
    std::size_t texts { 0 };
    std::shared_ptr<std::size_t> measures { std::make_shared<std::size_t>(0) };

    Style& style()
    {
        styles.emplace_back();
        return styles.back();
    }
    LayoutId box(Style const& s, std::vector<LayoutId> const& children) { return engine.request_layout(s, children); }

    // A text of `chars` characters whose longest word has `word`: wraps at the width it gets.
    LayoutId text(std::size_t chars, std::size_t word, bool wraps = true)
    {
        ++texts;
        float full = float(chars) * GLYPH_WIDTH, min = float(word) * GLYPH_WIDTH;
        return engine.request_measured_layout(style(), [full, min, wraps, measures = measures](KnownSize known, AvailableSpace w, AvailableSpace) {
            ++*measures;
            float width = full;
            if (known.width)
                width = *known.width;
            else if (w.is_definite())
                width = std::min(full, w.value);
            else if (w.kind == AvailableSpace::Kind::MinContent)
                width = min;
            if (!wraps)
                return Size { full, LINE_HEIGHT };
            float lines = width > 0 ? std::max(1.f, std::ceil(full / std::max(width, min))) : std::max(1.f, std::ceil(full / std::max(min, 1.f)));
            return Size { std::max(width, min), lines * LINE_HEIGHT };
        });
    }
    LayoutId inline_text(markdown::Document const& doc, std::size_t index)
    {
        if (index >= doc.inlines.size())
            return box(style(), {});
        std::string_view s = doc.inlines[index].text;
        std::size_t word = 0, run = 0;
        for (char c : s) {
            run = (c == ' ' || c == '\n') ? 0 : run + 1;
            word = std::max(word, run);
        }
        return text(s.size(), word);
    }

    LayoutId block(markdown::Document const& doc, markdown::Block const& b)
    {
        return std::visit([&](auto const& v) -> LayoutId { return shape(doc, v); }, b.value);
    }
    LayoutId full_width(LayoutId child)
    {
        auto& s = style();
        s.size.width = relative(1);
        return box(s, { child });
    }
    LayoutId shape(markdown::Document const& doc, markdown::Heading const& h) { return full_width(inline_text(doc, h.inline_index)); }
    LayoutId shape(markdown::Document const& doc, markdown::Paragraph const& p) { return full_width(inline_text(doc, p.inline_index)); }
    LayoutId shape(markdown::Document const& doc, markdown::Code const& c)
    {
        auto& inner = style();
        inner.display = Display::Flex;
        inner.flex_grow = 0;
        inner.flex_shrink = 0;
        std::size_t chars = c.inline_index < doc.inlines.size() ? doc.inlines[c.inline_index].text.size() : 0;
        auto line = box(inner, { text(chars, chars, false) });
        auto& s = style();
        s.size.width = relative(1);
        s.overflow_x = Overflow::Scroll;
        s.padding = { px(10), px(12), px(10), px(12) };
        return box(s, { line });
    }
    LayoutId shape(markdown::Document const& doc, markdown::Quote const& q)
    {
        auto& bar = style();
        bar.position = Position::Absolute;
        bar.inset.left = px(0);
        bar.inset.top = px(0);
        bar.inset.bottom = px(0);
        bar.size.width = px(2);
        std::vector<LayoutId> children { box(bar, {}) };
        for (auto const& inner : q.blocks)
            children.push_back(block(doc, inner));
        auto& s = style();
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
        s.gap = { px(12), px(12) };
        s.padding.left = px(18);
        return box(s, children);
    }
    LayoutId shape(markdown::Document const& doc, markdown::List const& l)
    {
        std::vector<LayoutId> rows;
        for (auto const& item : l.items) {
            auto& marker = style();
            marker.display = Display::Flex;
            marker.flex_grow = 0;
            marker.flex_shrink = 0;
            marker.size.width = px(20);
            marker.justify_content = JustifyContent::End;
            auto marker_box = box(marker, { text(2, 2, false) });
            std::vector<LayoutId> inner;
            for (auto const& b : item.blocks)
                inner.push_back(block(doc, b));
            auto& content = style();
            content.display = Display::Flex;
            content.flex_direction = FlexDirection::Column;
            content.flex_grow = 1;
            content.flex_shrink = 1;
            content.flex_basis = relative(0);
            content.min_size.width = px(0);
            content.gap = { px(6), px(6) };
            auto content_box = box(content, inner);
            auto& row = style();
            row.display = Display::Flex;
            row.align_items = AlignItems::Start;
            row.gap = { px(6), px(6) };
            rows.push_back(box(row, { marker_box, content_box }));
        }
        auto& s = style();
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
        s.gap = { px(4), px(4) };
        return box(s, rows);
    }
    LayoutId table_row(markdown::Document const& doc, std::vector<std::size_t> const& cells)
    {
        std::vector<LayoutId> children;
        for (auto index : cells) {
            auto& cell = style();
            cell.flex_grow = 1;
            cell.flex_shrink = 1;
            cell.flex_basis = relative(0);
            cell.min_size.width = px(0);
            cell.padding = { px(6), px(12), px(6), px(12) };
            children.push_back(box(cell, { inline_text(doc, index) }));
        }
        auto& s = style();
        s.display = Display::Flex;
        s.size.width = relative(1);
        return box(s, children);
    }
    LayoutId shape(markdown::Document const& doc, markdown::Table const& t)
    {
        std::vector<LayoutId> rows { table_row(doc, t.header) };
        for (auto const& r : t.rows)
            rows.push_back(table_row(doc, r));
        auto& s = style();
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
        s.size.width = relative(1);
        s.overflow_x = Overflow::Hidden;
        s.overflow_y = Overflow::Hidden;
        return box(s, rows);
    }
    LayoutId shape(markdown::Document const& doc, markdown::Image const& i)
    {
        // The box a picture has while it loads.
        auto& frame = style();
        frame.flex_grow = 1;
        frame.flex_shrink = 1;
        frame.flex_basis = relative(0);
        frame.size.height = px(240);
        auto& row = style();
        row.display = Display::Flex;
        row.size.width = relative(1);
        row.align_items = AlignItems::Start;
        auto& s = style();
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
        s.gap = { px(6), px(6) };
        s.align_items = AlignItems::Start;
        return box(s, { box(row, { box(frame, {}) }), inline_text(doc, i.alt) });
    }
    LayoutId shape(markdown::Document const&, markdown::Rule const&)
    {
        auto& s = style();
        s.size.width = relative(1);
        s.size.height = px(1);
        s.margin.top = px(8);
        s.margin.bottom = px(8);
        return box(s, {});
    }

    // One row of the preview's list: centred, the column capped at 720.
    LayoutId preview_row(markdown::Document const& doc, markdown::Block const& b)
    {
        auto& column = style();
        column.size.width = relative(1);
        column.max_size.width = px(720);
        auto& s = style();
        s.display = Display::Flex;
        s.justify_content = JustifyContent::Center;
        s.size.width = relative(1);
        s.padding = { px(0), px(32), px(12), px(32) };
        return box(s, { box(column, { block(doc, b) }) });
    }
};

bool finite(Bounds b) { return std::isfinite(b.origin.x) && std::isfinite(b.origin.y) && std::isfinite(b.size.width) && std::isfinite(b.size.height); }

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto document = markdown::parse_markdown_blocks(text);
    for (auto const& b : document.blocks) {
        Tree tree;
        auto row = tree.preview_row(document, b);
        for (float width : { 900.f, 240.f }) {
            *tree.measures = 0;
            auto laid = tree.engine.compute_layout_for_width(row, width);
            if (!std::isfinite(laid.width) || !std::isfinite(laid.height) || laid.height < 0)
                std::abort();
            if (*tree.measures > MEASURES_PER_TEXT * tree.texts + MEASURES_PER_TEXT)
                std::abort();
            for (LayoutId id = 0; id < tree.engine.node_count(); ++id)
                if (!finite(tree.engine.layout_bounds(id)))
                    std::abort();
        }
    }
    return 0;
}
