#include "app/game/side_panel.h"

#include <algorithm>

#include "app/kit/fonts.h"
#include "app/game/text.h"
#include "app/game/view_texts.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"

namespace game {

namespace {

constexpr std::string_view OPENER_IDS[4] = { "detail-stream", "detail-rate", "detail-files", "detail-grid" };
constexpr size_t CARD_ROWS = 4;

}

std::string_view card_title(CardKind kind) { return i18n::pick(texts::CARD_TITLES[static_cast<size_t>(kind) & 3]); }
std::string_view card_opener_id(CardKind kind) { return OPENER_IDS[static_cast<size_t>(kind) & 3]; }

void add_to_bins(RateBins& bins, std::uint64_t at, std::uint64_t now_ms)
{
    std::uint64_t age = event_age(at, now_ms);
    if (age > 359'999)
        return;
    bins[23 - age / 15'000] += 1;
}

RateBins rate_bins(world::mind::Minds const& minds, std::uint64_t now_ms)
{
    RateBins bins {};
    for (auto const& event : minds.events)
        add_to_bins(bins, event.at, now_ms);
    return bins;
}

RateBins tool_bins(world::mind::Minds const& minds, std::string_view tool, std::uint64_t now_ms)
{
    RateBins bins {};
    for (auto const& event : minds.events) {
        if (event.tool == tool)
            add_to_bins(bins, event.at, now_ms);
    }
    return bins;
}

std::uint32_t bins_scale(RateBins const& bins)
{
    auto top = *std::max_element(bins.begin(), bins.end());
    return top == 0 ? 1 : top;
}

std::vector<world::mind::FileNode const*> hot_files(world::mind::Minds const& minds)
{
    std::vector<world::mind::FileNode const*> out;
    for (auto const& node : minds.files) {
        if (!node.is_dir)
            out.push_back(&node);
    }
    std::stable_sort(out.begin(), out.end(), [](auto const* a, auto const* b) { return file_weight(*a) > file_weight(*b); });
    return out;
}

std::vector<world::mind::ToolStat const*> busiest_tools(world::mind::Minds const& minds)
{
    std::vector<world::mind::ToolStat const*> out;
    for (auto const& tool : minds.tools)
        out.push_back(&tool);
    std::stable_sort(out.begin(), out.end(), [](auto const* a, auto const* b) { return a->count > b->count; });
    return out;
}

gui::Hsla amber() { return theme::rgb_to_hsla(0xF8BA3F); }
gui::Hsla empty_slot() { return theme::pair(0x35322E, 0xEDE6DC); }
gui::Hsla muted_text() { return theme::pair(0x7C776F, 0x8E867B); }
gui::Hsla secondary_text() { return theme::pair(0xA9A49C, 0x766F65); }
gui::Hsla strong_text() { return theme::pair(0xF8F5F1, 0x1A150F); }
gui::Hsla file_track() { return theme::pair(0x2E2B27, 0xEDE6DC); }
gui::Hsla file_fill() { return theme::pair(0xFFCB70, 0xC48D0E); }

gui::Hsla slot_color(std::uint32_t count, std::uint32_t scale, float base, float gain)
{
    if (count == 0)
        return empty_slot();
    float share = static_cast<float>(count) / static_cast<float>(std::max<std::uint32_t>(scale, 1));
    return amber().opacity(base + gain * share);
}

gui::Div& with_mono(gui::Div& element)
{
    auto font = theme::mono_font(false);
    return element.font_family(font.family).font_features(font.features).font_fallbacks(font.fallbacks);
}

gui::Div line_text(std::string text, gui::Hsla color)
{
    gui::Div d = gui::div();
    d.min_w(0).truncate().text_color(color).child(sanitize_label(text));
    return d;
}

gui::AnyElement render_side_card(gui::AnyElement body, gui::AnyElement opener, CardKind kind)
{
    gui::Div header = gui::div();
    header.flex().flex_row().items_center().gap(6)
        .child(gui::div().w(4).h(4).flex_none().bg(amber()))
        .child(gui::div().flex_1().min_w(0).truncate().text_color(muted_text()).child(std::string(card_title(kind))));
    gui::Div card = gui::div();
    card.id(std::string("game-card-") + std::to_string(static_cast<int>(kind)))
        .relative().flex().flex_col().flex_1().min_w(0).p(10).gap(6).overflow_hidden()
        .bg(theme::pair(0x1E1D1A, 0xFFFDFB, 0.72f)).border(1).border_color(theme::pair(0x35322E, 0xEDE6DC)).rounded(ui::RADIUS_PANEL)
        .child(std::move(header))
        .child(std::move(body))
        .child(std::move(opener));
    return card;
}

gui::Div stream_row(world::mind::Minds const& minds, world::mind::Event const& event, bool newest, std::uint64_t now_ms)
{
    auto text = newest ? strong_text() : secondary_text();
    gui::Div row = gui::div();
    row.flex().flex_row().items_center().gap(8).min_w(0).text_color(text)
        .child(gui::div().min_w(36).flex_none().text_color(muted_text()).child(age_label(event.at, now_ms)))
        .child(gui::div().w(64).flex_none().overflow_hidden().child(agent_badge(world::mind::identity_for(minds, event.agent), 64)))
        .child(line_text(event.tool, text).w(56).flex_none())
        .child(line_text(ellipsize_front(tool_verb(event), 48), text).flex_1());
    return row;
}

gui::Div rate_bar(std::uint32_t count, std::uint32_t scale)
{
    float h = std::max(static_cast<float>(count) / static_cast<float>(scale) * 56.0f, 1.0f);
    gui::Div bar = gui::div();
    bar.w(6).h(h).flex_none().rounded_t(1).bg(slot_color(count, scale, 0.35f, 0.65f));
    return bar;
}

gui::Div hot_file_row(world::mind::FileNode const& node, std::uint64_t scale)
{
    float fill = static_cast<float>(file_weight(node)) / static_cast<float>(std::max<std::uint64_t>(scale, 1)) * 64.0f;
    gui::Div row = gui::div();
    row.flex().flex_row().items_center().gap(6).min_w(0)
        .child(gui::div().w(64).h(4).flex_none().bg(file_track()).child(gui::div().w(fill).h_full().bg(file_fill())))
        .child(line_text(ellipsize_front(node.path, 32), secondary_text()).flex_1());
    return row;
}

gui::Div tool_time_cell(std::uint32_t count, std::uint32_t scale)
{
    gui::Div cell = gui::div();
    cell.w(6).h(6).flex_none().rounded(1).bg(slot_color(count, scale, 0.25f, 0.75f));
    return cell;
}

namespace {

// A row of time slots, oldest first: when the card is narrower than the row,
// the oldest slots are cut off rather than the newest, where calls arrive.
gui::Div newest_last(gui::Div slots)
{
    slots.flex().flex_row().flex_shrink().min_w(0).justify_end().overflow_hidden();
    return slots;
}

}

gui::Div tool_time_row(world::mind::Minds const& minds, world::mind::ToolStat const& tool, std::uint64_t now_ms)
{
    auto bins = tool_bins(minds, tool.name, now_ms);
    auto scale = bins_scale(bins);
    gui::Div cells = gui::div();
    cells.items_center().gap(2);
    for (auto count : bins)
        cells.child(tool_time_cell(count, scale));
    gui::Div row = gui::div();
    row.flex().flex_row().items_center().gap(2).child(line_text(tool.name, secondary_text()).w(56).flex_none()).child(newest_last(std::move(cells)));
    return row;
}

gui::AnyElement card_body(CardKind kind, world::mind::Minds const& minds, std::uint64_t now_ms)
{
    gui::Div column = gui::div();
    column.flex().flex_col().gap(6).min_w(0).flex_1();
    switch (kind) {
    case CardKind::Stream: {
        size_t shown = 0;
        for (auto it = minds.events.rbegin(); it != minds.events.rend() && shown < CARD_ROWS; ++it, ++shown)
            column.child(stream_row(minds, *it, shown == 0, now_ms));
        break;
    }
    case CardKind::Rate: {
        auto bins = rate_bins(minds, now_ms);
        auto scale = bins_scale(bins);
        gui::Div bars = gui::div();
        bars.items_end().gap(2).h(56);
        for (auto count : bins)
            bars.child(rate_bar(count, scale));
        column.child(gui::div().flex().flex_row().child(newest_last(std::move(bars))));
        break;
    }
    case CardKind::Files: {
        auto files = hot_files(minds);
        std::uint64_t scale = files.empty() ? 1 : std::max<std::uint64_t>(file_weight(*files.front()), 1);
        for (size_t i = 0; i < files.size() && i < CARD_ROWS; ++i)
            column.child(hot_file_row(*files[i], scale));
        break;
    }
    case CardKind::Grid: {
        auto tools = busiest_tools(minds);
        for (size_t i = 0; i < tools.size() && i < CARD_ROWS; ++i)
            column.child(tool_time_row(minds, *tools[i], now_ms));
        break;
    }
    }
    return column;
}

}
