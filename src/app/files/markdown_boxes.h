#pragma once
// The preview's boxes: each block kind's boxes with their layout and look, built
// through a kit. The preview's kit makes elements of them; a kit that only lays
// boxes out (the markdown layout fuzz target's) builds the same boxes with no
// window, so the two cannot differ.
//
// A kit provides:
//   using Box (a gui::Styled builder with id() and child()) and Element, which a Box becomes;
//   Box box();
//   Element text(size_t inline_index);         the inline as a selectable text
//   Element label(std::string text, std::optional<gui::Hsla> color);  a plain text
//   Element check_mark();                        a ticked task's mark
//   ImageShape image(Image const&);              where the picture stands now
//   Element picture(Image const&);               the picture filling its frame
//   PreviewLook const& look() const;

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/files/markdown.h"
#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/text.h"

namespace markdown {

// The colours, fonts and sizes the boxes take, from the theme and the settings.
struct PreviewLook {
    gui::Hsla strong_text;
    gui::Hsla muted_text; // captions and list markers
    gui::Hsla quote_text;
    gui::Hsla quote_bar;
    gui::Hsla surface; // code blocks and table headers
    gui::Hsla hairline;
    gui::Hsla faint_hairline;
    gui::Hsla rule;
    gui::Hsla check_on;
    gui::Hsla check_off;
    float ui_size { 14 };
    int emphasised_weight { 600 };
    gui::Font mono;
    float code_size { 13 };
    float code_line_height { 20 };
};

struct ImageShape {
    std::optional<std::string> failure; // why it is not shown, once that is known
    std::optional<gui::Size> size; // its pixels, once read
};

namespace boxes {

// Corners of the preview's rounded surfaces: 12 / 1.13.
inline constexpr float RADIUS = 10.619469f;

inline float heading_scale(std::uint8_t level)
{
    switch (level) {
    case 1:
        return 1.75f;
    case 2:
        return 1.4f;
    case 3:
        return 1.2f;
    default:
        return 1.0f;
    }
}

template<typename Kit>
typename Kit::Element list_marker(Kit& kit, List const& list, Item const& item, size_t i, size_t depth)
{
    auto const& look = kit.look();
    if (item.checked) {
        bool checked = *item.checked;
        auto box = kit.box();
        box.w(14).h(14).mt(4).flex().items_center().justify_center().rounded(7.079646f).corner_smoothing(2).border(1).border_color(checked ? look.check_on : look.check_off);
        if (checked)
            box.bg(look.strong_text).child(kit.check_mark());
        return box;
    }
    std::string marker;
    if (list.start) {
        marker = std::to_string(*list.start + i) + ".";
    } else {
        static constexpr char const* BULLETS[3] = { "•", "◦", "▪" };
        marker = BULLETS[depth % 3];
    }
    return kit.label(std::move(marker), look.muted_text);
}

template<typename Kit>
typename Kit::Box table_row(Kit& kit, Table const& table, std::vector<size_t> const& cells, bool is_header, bool is_last)
{
    auto const& look = kit.look();
    auto row = kit.box();
    row.flex().flex_row().w_full();
    if (is_header)
        row.bg(look.surface);
    if (!is_last)
        row.border_b(1).border_color(look.hairline);
    for (size_t j = 0; j < cells.size(); ++j) {
        auto cell = kit.box();
        cell.flex_1().min_w(0).px(12).py(6);
        if (j > 0)
            cell.border_l(1).border_color(look.hairline);
        if (is_header)
            cell.font_weight(look.emphasised_weight);
        Align align = j < table.alignments.size() ? table.alignments[j] : Align::Left;
        if (align == Align::Center)
            cell.text_center();
        else if (align == Align::Right)
            cell.text_right();
        row.child(std::move(cell.child(kit.text(cells[j]))));
    }
    return row;
}

}

template<typename Kit>
typename Kit::Element block_boxes(Kit& kit, Block const& block, size_t depth = 0)
{
    using Element = typename Kit::Element;
    auto const& look = kit.look();
    return std::visit(
        [&](auto const& b) -> Element {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, Heading>) {
                auto h = kit.box();
                h.w_full().pt(b.level <= 2 ? 24 : 16).text_size(look.ui_size * boxes::heading_scale(b.level)).font_weight(look.emphasised_weight).line_height(1.6f).text_color(look.strong_text);
                if (b.level <= 2)
                    h.pb(6).border_b(1).border_color(look.hairline);
                h.child(kit.text(b.inline_index));
                return h;
            } else if constexpr (std::is_same_v<B, Paragraph>) {
                auto p = kit.box();
                p.w_full().child(kit.text(b.inline_index));
                return p;
            } else if constexpr (std::is_same_v<B, Code>) {
                auto line = kit.box();
                line.flex_none().whitespace_nowrap().child(kit.text(b.inline_index));
                auto c = kit.box();
                // A row: its one child keeps the width of its longest line (flex none), so a long
                // line makes the block wider inside and it scrolls to show the rest.
                c.id({ "md-code", b.inline_index })
                    .w_full()
                    .flex()
                    .flex_row()
                    .bg(look.surface)
                    .border(1)
                    .border_color(look.faint_hairline)
                    .rounded(boxes::RADIUS)
                    .corner_smoothing(2)
                    .overflow_x_scroll()
                    .py(10)
                    .px(12)
                    .font_family(look.mono.family)
                    .font_features(look.mono.features)
                    .font_fallbacks(look.mono.fallbacks)
                    .font_weight(look.mono.weight)
                    .text_size(look.code_size)
                    .line_height_px(look.code_line_height)
                    .text_color(look.strong_text)
                    .child(std::move(line));
                return c;
            } else if constexpr (std::is_same_v<B, Quote>) {
                // The bar is its own strip: a one-sided border also draws hairlines on the other sides.
                auto q = kit.box();
                q.relative().flex().flex_col().gap(12).pl(2 + 16).text_color(look.quote_text);
                auto bar = kit.box();
                bar.absolute().left(0).top(0).bottom(0).w(2).bg(look.quote_bar);
                q.child(std::move(bar));
                for (auto const& inner : b.blocks)
                    q.child(block_boxes(kit, inner, depth));
                return q;
            } else if constexpr (std::is_same_v<B, List>) {
                auto column = kit.box();
                column.flex().flex_col().gap(4);
                for (size_t i = 0; i < b.items.size(); ++i) {
                    auto const& item = b.items[i];
                    auto content = kit.box();
                    content.flex().flex_col().flex_1().min_w(0).gap(6);
                    for (auto const& inner : item.blocks)
                        content.child(block_boxes(kit, inner, depth + 1));
                    auto marker = kit.box();
                    marker.flex().flex_none().w(20).justify_end().child(boxes::list_marker(kit, b, item, i, depth));
                    auto row = kit.box();
                    row.flex().flex_row().items_start().gap(6).child(std::move(marker)).child(std::move(content));
                    column.child(std::move(row));
                }
                return column;
            } else if constexpr (std::is_same_v<B, Table>) {
                auto t = kit.box();
                t.w_full().flex().flex_col().overflow_hidden().rounded(boxes::RADIUS).corner_smoothing(2).border(1).border_color(look.hairline);
                t.child(boxes::table_row(kit, b, b.header, true, b.rows.empty()));
                for (size_t r = 0; r < b.rows.size(); ++r)
                    t.child(boxes::table_row(kit, b, b.rows[r], false, r + 1 == b.rows.size()));
                return t;
            } else if constexpr (std::is_same_v<B, Image>) {
                // Its own shape, never wider than the column; the old box while it loads.
                // The width is the row's main size so that shrinking it to the column
                // happens before the height follows from the shape.
                auto caption = [&] {
                    auto c = kit.box();
                    c.text_size(0.75f * look.ui_size).text_color(look.muted_text);
                    return c;
                };
                auto shape = kit.image(b);
                auto column = kit.box();
                column.flex().flex_col().gap(6).items_start();
                if (shape.failure) {
                    // Why, where the picture would be, above its text.
                    auto why = caption();
                    why.id({ "md-image-failed", b.alt }).child(kit.label(std::move(*shape.failure), std::nullopt));
                    auto alt = caption();
                    alt.child(kit.text(b.alt));
                    column.child(std::move(why)).child(std::move(alt));
                    return column;
                }
                auto frame = kit.box();
                frame.id({ "md-image", b.alt });
                if (shape.size) {
                    frame.flex_shrink().min_w(0).max_w(shape.size->width).aspect_ratio(shape.size->width / shape.size->height).flex_basis(shape.size->width);
                } else {
                    frame.flex_1().h(240);
                }
                frame.child(kit.picture(b));
                auto row = kit.box();
                row.w_full().flex().flex_row().items_start().child(std::move(frame));
                auto alt = caption();
                alt.child(kit.text(b.alt));
                column.child(std::move(row)).child(std::move(alt));
                return column;
            } else {
                auto rule = kit.box();
                rule.w_full().h(1).my(8).bg(look.rule);
                return rule;
            }
        },
        block.value);
}

// One row of the preview's list: the block centred in a column of at most 720,
// the first and last rows with room above and below.
template<typename Kit>
typename Kit::Element preview_row(Kit& kit, Block const& block, bool first, bool last, float right_inset)
{
    auto column = kit.box();
    column.w_full().max_w(720).child(block_boxes(kit, block));
    auto row = kit.box();
    row.w_full().flex().flex_row().justify_center().pl(32).pr(right_inset + 32).pt(first ? 24 : 0).pb(last ? 32 : 12).child(std::move(column));
    return row;
}

}
