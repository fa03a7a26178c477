// The preview's block elements: headings, paragraphs, code, quotes, lists,
// tables, images and rules, every text a selectable row.

#include <algorithm>
#include <cmath>

#include "app/kit/fonts.h"
#include "app/files/markdown.h"
#include "app/kit/selection.h"
#include "app/shell/settings.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "gui/image.h"
#include "texts/i18n.h"

namespace markdown {

namespace {

// Corners of the preview's rounded surfaces: 12 / 1.13.
constexpr float RADIUS = 10.619469f;

gui::Hsla strong_text() { return theme::pair(0xf8f5f1, 0x1a150f); }

gui::TextStyleRefinement flag_style(Style const& s)
{
    gui::TextStyleRefinement r;
    if (s.strong)
        r.font_weight = 700;
    if (s.emphasis)
        r.font_style = gui::FontStyle::Italic;
    if (s.strikethrough)
        r.strikethrough = theme::color(4);
    if (s.code)
        r.background = theme::pair(0x262420, 0xf9f6f1);
    if (s.link) {
        r.color = theme::pair(0x7bb9e5, 0x236d99);
        r.underline = gui::Underline { theme::pair(0x7bb9e5, 0x236d99), 1, false };
    }
    return r;
}

// The inline text element of one inline.
gui::AnyElement inline_text(Document const& document, size_t index, std::shared_ptr<selection::SelectionState> const& selection)
{
    if (index >= document.inlines.size())
        return gui::div();
    auto const& in = document.inlines[index];
    std::vector<StyledRun> runs;
    for (auto const& span : in.spans) {
        if (span.end > in.text.size() || span.start >= span.end)
            continue;
        runs.push_back({ span.start, span.end, span.token_class ? class_style(*span.token_class) : flag_style(span.style) });
    }
    std::optional<std::pair<size_t, size_t>> selected;
    if (selection)
        selected = selection::selected_range(*selection, index, in.text.size());
    std::vector<gui::TextHighlight> highlights;
    for (auto& run : styled_runs(in.text.size(), std::move(runs), selected))
        highlights.push_back({ run.start, run.end, std::move(run.style) });
    std::string mono = theme::mono_font(false).family;
    for (auto const& span : in.spans) {
        if (!span.style.code || span.token_class)
            continue;
        gui::TextStyleRefinement family;
        family.font_family = mono;
        highlights.push_back({ span.start, span.end, std::move(family) });
    }
    return selection::SelectableText(index, in.text, std::move(highlights), selection ? selection->registry : nullptr);
}

float heading_scale(std::uint8_t level)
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

gui::Hsla hairline(float dark_alpha, float light_alpha)
{
    return theme::is_dark() ? theme::rgb_to_hsla(0xf8f5f1, dark_alpha) : theme::rgb_to_hsla(0x1a150f, light_alpha);
}

i18n::Message failure_text(gui::ImageFailure failure)
{
    using F = gui::ImageFailure;
    switch (failure) {
    case F::NotAFile:
        return { "Image not shown: not a regular file", "图片未显示：不是普通文件", "画像を表示できません：通常のファイルではありません" };
    case F::TooLarge:
        return { "Image not shown: the file is larger than 32 MiB", "图片未显示：文件大于 32 MiB", "画像を表示できません：ファイルが 32 MiB を超えています" };
    case F::TooManyPixels:
        return { "Image not shown: more than 40 million pixels", "图片未显示：超过 4000 万像素", "画像を表示できません：4000 万画素を超えています" };
    case F::Unreadable:
        return { "Image not shown: the file cannot be read", "图片未显示：无法读取文件", "画像を表示できません：ファイルを読み込めません" };
    case F::NotAPicture:
        return { "Image not shown: its format cannot be read", "图片未显示：无法识别的图片格式", "画像を表示できません：読み込めない画像形式です" };
    case F::Download:
        break;
    }
    return { "Image not shown: the download failed", "图片未显示：下载失败", "画像を表示できません：ダウンロードに失敗しました" };
}

gui::AnyElement list_marker(List const& list, Item const& item, size_t i, size_t depth)
{
    if (item.checked) {
        bool checked = *item.checked;
        auto box = gui::div().w(14).h(14).mt(4).flex().items_center().justify_center().rounded(7.079646f).corner_smoothing(2).border(1).border_color(theme::color(checked ? 5 : 21));
        if (checked)
            box.bg(strong_text()).child(ui::icon(ui::Icon::CheckCircle, 14, theme::pair(0x0f0e0c, 0xfffdfb)));
        return box;
    }
    std::string marker;
    if (list.start) {
        marker = std::to_string(*list.start + i) + ".";
    } else {
        static constexpr char const* BULLETS[3] = { "•", "◦", "▪" };
        marker = BULLETS[depth % 3];
    }
    return gui::text(std::move(marker)).text_color(theme::pair(0x7c776f, 0x8e867b));
}

}

gui::TextStyleRefinement class_style(syntax::TokenClass token_class)
{
    auto c = static_cast<unsigned>(token_class);
    gui::TextStyleRefinement r;
    r.color = theme::color(theme::SYNTAX[c < syntax::TOKEN_CLASS_COUNT ? c : 0]);
    using T = syntax::TokenClass;
    if (token_class == T::Comment || token_class == T::VariableBuiltin || token_class == T::Emphasis)
        r.font_style = gui::FontStyle::Italic;
    if (token_class == T::Heading || token_class == T::Strong)
        r.font_weight = 700;
    if (token_class == T::Link)
        r.underline = gui::Underline { *r.color, 1, false };
    return r;
}

std::vector<StyledRun> styled_runs(size_t text_len, std::vector<StyledRun> runs, std::optional<std::pair<size_t, size_t>> selected)
{
    if (!selected)
        return runs;
    std::vector<StyledRun> covering;
    size_t cursor = 0;
    for (auto& run : runs) {
        if (run.start > cursor)
            covering.push_back({ cursor, run.start, {} });
        cursor = std::max(cursor, run.end);
        covering.push_back(std::move(run));
    }
    if (cursor < text_len)
        covering.push_back({ cursor, text_len, {} });
    auto [sel_start, sel_end] = *selected;
    gui::TextStyleRefinement highlight;
    highlight.background = theme::pair(0x45310b, 0xffe8c2);
    std::vector<StyledRun> out;
    for (auto& run : covering) {
        size_t a = run.start, b = run.end;
        size_t in_a = std::clamp(sel_start, a, b), in_b = std::clamp(sel_end, a, b);
        if (a < in_a)
            out.push_back({ a, in_a, run.style });
        if (in_a < in_b) {
            auto style = run.style;
            style.refine(highlight);
            out.push_back({ in_a, in_b, std::move(style) });
        }
        if (in_b < b)
            out.push_back({ in_b, b, std::move(run.style) });
    }
    return out;
}

gui::Div render_table_cell(gui::AnyElement content, size_t column, Align align, bool is_header)
{
    auto cell = gui::div().flex_1().min_w(0).px(12).py(6);
    if (column > 0)
        cell.border_l(1).border_color(hairline(0.12f, 0.14f));
    if (is_header)
        cell.font_weight(theme::emphasised_weight());
    if (align == Align::Center)
        cell.text_center();
    else if (align == Align::Right)
        cell.text_right();
    return std::move(cell.child(std::move(content)));
}

gui::Div render_table_row(Document const& document, Table const& table, std::vector<size_t> const& cells, bool is_header, bool is_last,
    std::shared_ptr<selection::SelectionState> const& selection)
{
    auto row = gui::div().flex().flex_row().w_full();
    if (is_header)
        row.bg(theme::pair(0x262420, 0xf9f6f1));
    if (!is_last)
        row.border_b(1).border_color(hairline(0.12f, 0.14f));
    for (size_t j = 0; j < cells.size(); ++j) {
        Align align = j < table.alignments.size() ? table.alignments[j] : Align::Left;
        row.child(render_table_cell(inline_text(document, cells[j], selection), j, align, is_header));
    }
    return row;
}

gui::AnyElement render_block(Document const& document, Block const& block, std::shared_ptr<selection::SelectionState> const& selection,
    std::filesystem::path const& base, gui::App& app, size_t depth)
{
    auto const& s = settings::global();
    float ui_size = s.ui_font.size;
    return std::visit(
        [&](auto const& b) -> gui::AnyElement {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, Heading>) {
                float size = ui_size * heading_scale(b.level);
                auto h = gui::div().w_full().pt(b.level <= 2 ? 24 : 16).text_size(size).font_weight(theme::emphasised_weight()).line_height(1.6f).text_color(strong_text());
                if (b.level <= 2)
                    h.pb(6).border_b(1).border_color(hairline(0.12f, 0.14f));
                return std::move(h.child(inline_text(document, b.inline_index, selection)));
            } else if constexpr (std::is_same_v<B, Paragraph>) {
                return gui::div().w_full().child(inline_text(document, b.inline_index, selection));
            } else if constexpr (std::is_same_v<B, Code>) {
                auto mono = theme::mono_font(false);
                float size = s.terminal_font.size;
                float line = std::round(2 * size * s.line_height) / 2;
                return gui::div()
                    .id({ "md-code", b.inline_index })
                    .w_full()
                    .bg(theme::pair(0x262420, 0xf9f6f1))
                    .border(1)
                    .border_color(hairline(0.07f, 0.08f))
                    .rounded(RADIUS)
                    .corner_smoothing(2)
                    .overflow_x_scroll()
                    .py(10)
                    .px(12)
                    .font_family(mono.family)
                    .font_features(mono.features)
                    .font_fallbacks(mono.fallbacks)
                    .font_weight(mono.weight)
                    .text_size(size)
                    .line_height_px(line)
                    .text_color(strong_text())
                    .child(gui::div().flex_none().whitespace_nowrap().child(inline_text(document, b.inline_index, selection)));
            } else if constexpr (std::is_same_v<B, Quote>) {
                // The bar is its own strip: a one-sided border also draws hairlines on the other sides.
                auto q = gui::div().relative().flex().flex_col().gap(12).pl(2 + 16).text_color(theme::pair(0xa9a49c, 0x766f65));
                q.child(gui::div().absolute().left(0).top(0).bottom(0).w(2).bg(theme::pair(0x403d37, 0xded6c9)));
                for (auto const& inner : b.blocks)
                    q.child(render_block(document, inner, selection, base, app, depth));
                return q;
            } else if constexpr (std::is_same_v<B, List>) {
                auto column = gui::div().flex().flex_col().gap(4);
                for (size_t i = 0; i < b.items.size(); ++i) {
                    auto const& item = b.items[i];
                    auto content = gui::div().flex().flex_col().flex_1().min_w(0).gap(6);
                    for (auto const& inner : item.blocks)
                        content.child(render_block(document, inner, selection, base, app, depth + 1));
                    column.child(gui::div()
                            .flex()
                            .flex_row()
                            .items_start()
                            .gap(6)
                            .child(gui::div().flex().flex_none().w(20).justify_end().child(list_marker(b, item, i, depth)))
                            .child(std::move(content)));
                }
                return column;
            } else if constexpr (std::is_same_v<B, Table>) {
                auto t = gui::div().w_full().flex().flex_col().overflow_hidden().rounded(RADIUS).corner_smoothing(2).border(1).border_color(hairline(0.12f, 0.14f));
                t.child(render_table_row(document, b, b.header, true, b.rows.empty(), selection));
                for (size_t r = 0; r < b.rows.size(); ++r)
                    t.child(render_table_row(document, b, b.rows[r], false, r + 1 == b.rows.size(), selection));
                return t;
            } else if constexpr (std::is_same_v<B, Image>) {
                auto kind = link_kind(base, b.url);
                std::string source = std::holds_alternative<Url>(kind) ? std::get<Url>(kind).target : std::get<LocalPath>(kind).path.string();
                // Its own shape, never wider than the column; the old box while it loads.
                // The width is the row's main size so that shrinking it to the column
                // happens before the height follows from the shape.
                auto caption = [&] { return gui::div().text_size(0.75f * ui_size).text_color(theme::pair(0x7c776f, 0x8e867b)); };
                if (gui::image_status(source, app) == gui::ImageStatus::Failed) {
                    // Why, where the picture would be, above its text.
                    auto failure = gui::image_failure(source).value_or(gui::ImageFailure::Unreadable);
                    return gui::div()
                        .flex()
                        .flex_col()
                        .gap(6)
                        .items_start()
                        .child(caption().id({ "md-image-failed", b.alt }).child(gui::text(std::string(i18n::pick(failure_text(failure))))))
                        .child(caption().child(inline_text(document, b.alt, selection)));
                }
                auto frame = gui::div().id({ "md-image", b.alt });
                if (auto size = gui::image_size(source, app)) {
                    frame.flex_shrink().min_w(0).max_w(size->width).aspect_ratio(size->width / size->height);
                    frame.style_mut()->flex_basis = gui::px(size->width);
                } else {
                    frame.flex_1().h(240);
                }
                // Contain: a picture that lands before its box takes its shape is not stretched.
                frame.child(gui::img(std::move(source)).size_full().object_fit(gui::ObjectFit::Contain).rounded(RADIUS).corner_smoothing(2));
                return gui::div()
                    .flex()
                    .flex_col()
                    .gap(6)
                    .items_start()
                    .child(gui::div().w_full().flex().flex_row().items_start().child(std::move(frame)))
                    .child(caption().child(inline_text(document, b.alt, selection)));
            } else {
                return gui::div().w_full().h(1).my(8).bg(theme::pair(0x35322e, 0xede6dc));
            }
        },
        block.value);
}

}
