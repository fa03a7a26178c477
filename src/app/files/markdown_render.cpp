// The preview's block elements: headings, paragraphs, code, quotes, lists,
// tables, images and rules, every text a selectable row.

#include <algorithm>
#include <cmath>

#include "app/kit/fonts.h"
#include "app/files/markdown.h"
#include "app/files/markdown_boxes.h"
#include "app/kit/selection.h"
#include "app/shell/settings.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "gui/image.h"
#include "texts/i18n.h"

namespace markdown {

namespace {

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

PreviewLook preview_look()
{
    auto const& s = settings::global();
    PreviewLook look;
    look.strong_text = theme::pair(0xf8f5f1, 0x1a150f);
    look.muted_text = theme::pair(0x7c776f, 0x8e867b);
    look.quote_text = theme::pair(0xa9a49c, 0x766f65);
    look.quote_bar = theme::pair(0x403d37, 0xded6c9);
    look.surface = theme::pair(0x262420, 0xf9f6f1);
    look.hairline = hairline(0.12f, 0.14f);
    look.faint_hairline = hairline(0.07f, 0.08f);
    look.rule = theme::pair(0x35322e, 0xede6dc);
    look.check_on = theme::color(5);
    look.check_off = theme::color(21);
    look.ui_size = s.ui_font.size;
    look.emphasised_weight = theme::emphasised_weight();
    look.mono = theme::mono_font(false);
    look.code_size = s.terminal_font.size;
    look.code_line_height = std::round(2 * look.code_size * s.line_height) / 2;
    return look;
}

// The preview's elements of the boxes.
struct ElementKit {
    using Box = gui::Div;
    using Element = gui::AnyElement;

    Document const& document;
    std::shared_ptr<selection::SelectionState> const& selection;
    std::filesystem::path const& base;
    gui::App& app;
    PreviewLook preview { preview_look() };

    PreviewLook const& look() const { return preview; }
    Box box() { return gui::div(); }
    Element text(size_t index) { return inline_text(document, index, selection); }
    Element label(std::string text, std::optional<gui::Hsla> color)
    {
        auto t = gui::text(std::move(text));
        if (color)
            t.text_color(*color);
        return t;
    }
    Element check_mark() { return ui::icon(ui::Icon::CheckCircle, 14, theme::pair(0x0f0e0c, 0xfffdfb)); }
    std::string source(Image const& image) const
    {
        auto kind = link_kind(base, image.url);
        return std::holds_alternative<Url>(kind) ? std::get<Url>(kind).target : std::get<LocalPath>(kind).path.string();
    }
    ImageShape image(Image const& image)
    {
        auto from = source(image);
        if (gui::image_status(from, app) == gui::ImageStatus::Failed)
            return { std::string(i18n::pick(failure_text(gui::image_failure(from).value_or(gui::ImageFailure::Unreadable)))), std::nullopt };
        return { std::nullopt, gui::image_size(from, app) };
    }
    // Contain: a picture that lands before its box takes its shape is not stretched.
    Element picture(Image const& image) { return gui::img(source(image)).size_full().object_fit(gui::ObjectFit::Contain).rounded(boxes::RADIUS).corner_smoothing(2); }
};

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

gui::AnyElement render_preview_row(Document const& document, size_t index, std::shared_ptr<selection::SelectionState> const& selection,
    std::filesystem::path const& base, gui::App& app, float right_inset)
{
    ElementKit kit { document, selection, base, app };
    return preview_row(kit, document.blocks[index], index == 0, index + 1 == document.blocks.size(), right_inset);
}

}
