#include "app/meadow/detail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/kit/fonts.h"
#include "app/meadow/meadow.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "base/utf8.h"
#include "hive/paths.h"
#include "texts/i18n.h"
#include "texts/messages.h"

namespace meadow {

namespace {

constexpr i18n::Message TOOL_ONE { "# tool", "# 个工具", "#ツール" };
constexpr i18n::Message TOOL_MANY { "# tools", "# 个工具", "#ツール" };
constexpr i18n::Message TURN_ONE { "# turn", "# 轮", "#ターン" };
constexpr i18n::Message TURN_MANY { "# turns", "# 轮", "#ターン" };
constexpr i18n::Message TOKEN_ONE { "# token", "# 个 token", "#トークン" };
constexpr i18n::Message TOKEN_MANY { "# tokens", "# 个 token", "#トークン" };

std::string counter(std::uint64_t count, i18n::Message const& one, i18n::Message const& many)
{
    return i18n::plural(i18n::language_index(), count, i18n::pick(one), i18n::pick(many));
}

size_t char_count(std::string_view text)
{
    size_t n = 0;
    for (size_t pos = 0; pos < text.size(); ++n)
        base::utf8_next(text, pos);
    return n;
}

gui::Div text_line(std::string text)
{
    gui::Div d = gui::div();
    d.child(std::move(text));
    return d;
}

}

std::string progress_bar(float progress)
{
    float p = std::clamp(progress, 0.0f, 1.0f);
    auto cells = static_cast<size_t>(std::round(p * 20));
    auto pct = static_cast<int>(std::round(p * 100));
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", pct);
    return "[" + std::string(cells, '#') + std::string(20 - cells, '.') + "] " + number;
}

std::vector<std::string> brief_lines(std::string_view brief)
{
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < brief.size();) {
        size_t nl = brief.find('\n', start);
        std::string_view line = brief.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (nl != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    std::vector<std::string> shown;
    size_t used = 0;
    for (auto line : lines) {
        if (used > 639) {
            shown.emplace_back("…");
            break;
        }
        size_t c = char_count(line);
        size_t remaining = 640 - used;
        shown.push_back(c > remaining ? hive::truncate_chars(line, remaining) : std::string(line));
        used += c + 1;
    }
    return shown;
}

std::vector<std::string> activity_lines(hive::QuorbCard const& card)
{
    if (card.activity.empty())
        return { "> " + card.status };
    std::vector<std::string> lines;
    for (auto it = card.activity.rbegin(); it != card.activity.rend() && lines.size() < 4; ++it)
        lines.push_back("> " + *it);
    return lines;
}

std::string_view state_label(hive::QuorbState state)
{
    switch (state) {
    case hive::QuorbState::Flying:
        break;
    case hive::QuorbState::Home:
        return i18n::quorb_home();
    case hive::QuorbState::Lost:
        return i18n::quorb_lost();
    }
    return i18n::quorb_flying();
}

unsigned state_token(hive::QuorbState state)
{
    switch (state) {
    case hive::QuorbState::Flying:
        break;
    case hive::QuorbState::Home:
        return 44;
    case hive::QuorbState::Lost:
        return 46;
    }
    return 37;
}

gui::Div& with_mono_font(gui::Div& element)
{
    auto font = theme::mono_font(false);
    return element.font_family(font.family).font_features(font.features).font_fallbacks(font.fallbacks).font_weight(font.weight);
}

std::optional<gui::AnyElement> render_quorb_card_detail(std::vector<hive::QuorbCard> const& cards, feed::Feed const& feed, gui::Context<Meadow>& cx, std::string const& name, float e)
{
    auto card_it = std::find_if(cards.begin(), cards.end(), [&](hive::QuorbCard const& c) { return c.meta.name == name; });
    if (card_it == cards.end())
        return std::nullopt;
    hive::QuorbCard const& card = *card_it;
    auto progress = feed.progress.find(name);
    float v = progress == feed.progress.end() ? 0.0f : progress->second;

    gui::Hsla strong = theme::pair(0xF8F5F1, 0x1A150F);
    gui::Hsla card_text = theme::pair(0xA9A49C, 0x766F65);
    gui::Hsla muted = theme::pair(0x7C776F, 0x8E867B);
    gui::Hsla brief_text = theme::pair(0xC2BDB6, 0x59534A);
    gui::Hsla state_color = theme::color(state_token(card.state));
    float size = theme::ui_font_size();

    gui::Div close = gui::div();
    close.id("close-quorb-card").cursor_pointer().flex_none()
        .child(ui::icon(ui::Icon::Close, 14, muted))
        .on_click(cx.listener([](Meadow& self, gui::ClickEvent const&, gui::Window&, gui::Context<Meadow>& cx) { self.close_detail(cx); }));

    gui::Div header = gui::div();
    header.flex().flex_row().items_center().gap(6)
        .child(gui::div().flex_none().child(ui::icon(ui::Icon::Bot, 16, state_color)))
        .child(gui::div().text_size(0.875f * size).font_weight(theme::emphasised_weight()).text_color(strong).child(card.meta.name))
        .child(gui::div().text_color(state_color).child(std::string(state_label(card.state))))
        .child(gui::div().flex_1())
        .child(std::move(close));

    gui::Div bar = gui::div();
    with_mono_font(bar).text_color(strong).child(progress_bar(v));

    gui::Div brief = gui::div();
    with_mono_font(brief).flex().flex_col().p(8)
        .bg(theme::pair(0x262420, 0xF9F6F1)).border(1).border_color(theme::pair(0xF8F5F1, 0x1A150F, theme::is_dark() ? 0.07f : 0.08f))
        .rounded(10.619469f).corner_smoothing(2.0f).text_color(brief_text);
    for (auto& line : brief_lines(card.brief))
        brief.child(text_line(std::move(line)).min_h(12));

    gui::Div activity = gui::div();
    with_mono_font(activity).flex().flex_col().gap(2);
    for (auto& line : activity_lines(card))
        activity.child(text_line(std::move(line)).overflow_hidden().whitespace_nowrap().text_ellipsis());

    gui::Div counters = gui::div();
    counters.flex().flex_row().gap(12).text_color(muted)
        .child(text_line(counter(card.tool_uses, TOOL_ONE, TOOL_MANY)))
        .child(text_line(counter(card.turns, TURN_ONE, TURN_MANY)))
        .child(text_line(counter(card.tokens_in + card.tokens_out, TOKEN_ONE, TOKEN_MANY)))
        .child(text_line(card.meta.branch));

    gui::Div body = gui::div();
    body.id("quorb-card").w(380).flex().flex_col().gap(10).p(12)
        .bg(theme::pair(0x1E1D1A, 0xFFFDFB)).border(1).border_color(theme::pair(0xF8F5F1, 0x1A150F, theme::is_dark() ? 0.12f : 0.14f))
        .rounded(24.778761f).corner_smoothing(2.0f).shadow(theme::shadow(3))
        .text_size(0.75f * size).text_color(card_text)
        .child(std::move(header))
        .child(text_line(hive::truncate_chars(card.title(), 80)).text_size(0.875f * size).text_color(strong))
        .child(std::move(bar))
        .child(std::move(brief))
        .child(std::move(activity));
    if (card.result_text)
        body.child(text_line(hive::truncate_chars(*card.result_text, 200)).text_color(strong));
    body.child(std::move(counters));

    gui::Div layer = gui::div();
    layer.id("quorb-detail").absolute().top(48).left(12).opacity(e);
    // The card settles 4 px upward while it fades in.
    float d = (1 - e) * 4;
    if (d != 0)
        layer.mt(d).mb(-d);
    layer.child(std::move(body));
    return gui::AnyElement(std::move(layer));
}

}
