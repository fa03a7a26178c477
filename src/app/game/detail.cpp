/*
 * Builds the detail view of one card as a scrolling column. render_detail_cards reads the clock
 * once and picks the builder for the card's kind: event rows, a rate chart with its figures, file
 * meters or a grid of tool activity. The builders only read the minds and turn counts into bar
 * heights, widths or shades relative to a scale. For the chart and the grid that scale comes from
 * the bins being drawn, for the files from the first file.
 */
#include "app/game/detail.h"

#include <fmt/format.h>

#include "app/game/hud.h"
#include "app/game/text.h"
#include "app/game/view_texts.h"
#include "gui/div.h"

namespace game {

namespace {

void stream_detail_rows(gui::Div& column, world::mind::Minds const& minds, std::uint64_t now_ms)
{
    // Walked from the back, so the event stored last is the top row.
    for (auto it = minds.events.rbegin(); it != minds.events.rend(); ++it) {
        gui::Div line = gui::div();
        line.flex().flex_row().items_start().gap(12).flex_1().min_w(0)
            .child(gui::div().w(48).flex_none().text_color(muted_text()).child(age_label(it->at, now_ms)))
            .child(line_text(it->tool, strong_text()).w(120).flex_none())
            .child(gui::div().flex_1().min_w(0).text_color(secondary_text()).child(sanitize_label(tool_verb(*it))));
        gui::Div row = gui::div();
        row.flex().flex_row().items_start().gap(12).flex_none()
            .child(gui::div().w(120).flex_none().overflow_hidden().child(agent_badge(world::mind::identity_for(minds, it->agent), 120)))
            .child(std::move(line));
        column.child(std::move(row));
    }
}

gui::Div rate_detail(world::mind::Minds const& minds, std::uint64_t now_ms)
{
    auto bins = rate_bins(minds, now_ms);
    auto scale = bins_scale(bins);
    // This bins the events a second time; passing the same now_ms keeps the peak on the axis in
    // step with the bars.
    auto stats = rate_stats(minds, now_ms);

    gui::Div axis = gui::div();
    // The height of 220 appears here, on the bar row and in detail_rate_bar; the three must change
    // together or the bars no longer fit the axis.
    axis.flex().flex_col().justify_between().h(220).flex_none().text_color(muted_text())
        .child(gui::div().child(std::to_string(stats.peak)))
        .child(gui::div().child(std::string("0")));
    gui::Div bars = gui::div();
    bars.flex().flex_row().items_end().gap(4).h(220).flex_1();
    for (auto count : bins)
        bars.child(detail_rate_bar(count, scale));
    gui::Div chart = gui::div();
    chart.flex().flex_row().gap(8).child(std::move(axis)).child(std::move(bars));

    gui::Div labels = gui::div();
    // The 6 is written out and not derived from the bins, so it has to change with the span they
    // cover.
    labels.flex().flex_row().justify_between().text_color(muted_text())
        .child(gui::div().child(fmt::format(fmt::runtime(i18n::pick(texts::MINUTES_AGO)), 6)))
        .child(gui::div().child(std::string(i18n::pick(texts::NOW))));

    gui::Div row = gui::div();
    row.flex().flex_row().gap(16)
        .child(detail_stat(std::string(i18n::pick(texts::PEAK)), per_slot(std::to_string(stats.peak))))
        .child(detail_stat(std::string(i18n::pick(texts::AVG)), per_slot(fmt::format("{:.1f}", stats.average))))
        .child(detail_stat(std::string(i18n::pick(texts::SIX_MIN)), std::to_string(stats.six_minutes)))
        .child(detail_stat(std::string(i18n::pick(texts::SESSION)), std::to_string(stats.session)));

    gui::Div column = gui::div();
    column.flex().flex_col().gap(12).flex_none().child(std::move(chart)).child(std::move(labels)).child(std::move(row));
    return column;
}

void files_detail(gui::Div& column, world::mind::Minds const& minds)
{
    auto files = hot_files(minds);
    // The first file sets the full width, so hot_files must put the heaviest first; a heavier one
    // further down would get a bar wider than its track. The minimum of 1 prevents a division by
    // zero when the weight is 0.
    std::uint64_t scale = files.empty() ? 1 : std::max<std::uint64_t>(file_weight(*files.front()), 1);
    for (auto const* node : files) {
        // With a first weight of 8, a file of weight 2 fills 2 / 8 * 96 = 24 of the 96.
        float fill = static_cast<float>(file_weight(*node)) / static_cast<float>(scale) * 96.0f;
        gui::Div meter = gui::div();
        meter.flex().flex_col().gap(4).w(96).flex_none()
            .child(gui::div().w(96).h(4).bg(file_track()).child(gui::div().w(fill).h_full().bg(file_fill())))
            .child(gui::div().text_color(muted_text()).child(fmt::format(fmt::runtime(i18n::pick(texts::READS_EDITS)), node->reads, node->writes)));
        gui::Div row = gui::div();
        row.flex().flex_row().items_start().gap(12).flex_none()
            .child(std::move(meter))
            .child(gui::div().flex_1().min_w(0).text_color(secondary_text()).child(sanitize_label(node->path)));
        column.child(std::move(row));
    }
}

void grid_detail(gui::Div& column, world::mind::Minds const& minds, std::uint64_t now_ms)
{
    for (auto const* tool : busiest_tools(minds)) {
        auto bins = tool_bins(minds, tool->name, now_ms);
        // Each tool has its own scale, so shades compare slots within a row and not between rows;
        // the count at the end of the row does that.
        auto scale = bins_scale(bins);
        gui::Div cells = gui::div();
        cells.flex().flex_row().items_center().gap(2).flex_1();
        for (auto count : bins)
            cells.child(detail_grid_cell(count, scale));
        gui::Div row = gui::div();
        row.flex().flex_row().items_center().gap(12).flex_none()
            .child(line_text(tool->name, secondary_text()).w(140).flex_none())
            .child(std::move(cells))
            .child(gui::div().w(56).flex_none().text_color(strong_text()).child(compact_count(tool->count)));
        column.child(std::move(row));
    }
}

}

RateStats rate_stats(world::mind::Minds const& minds, std::uint64_t now_ms)
{
    auto bins = rate_bins(minds, now_ms);
    RateStats stats;
    for (auto count : bins) {
        stats.peak = std::max(stats.peak, count);
        stats.six_minutes += count;
    }
    // Empty slots count too: 36 calls give 36 / 24 = 1.5. The divisor is fixed and must match the
    // number of bins.
    stats.average = static_cast<float>(stats.six_minutes) / 24.0f;
    // Taken from the running sequence number, not from the bins, so it isn't limited to their time
    // span.
    stats.session = minds.seq;
    return stats;
}

std::string per_slot(std::string value) { return fmt::format(fmt::runtime(i18n::pick(texts::PER_SLOT)), value); }

gui::AnyElement detail_stat(std::string label, std::string value)
{
    gui::Div stat = gui::div();
    stat.flex().flex_row().gap(6)
        .child(gui::div().text_color(muted_text()).child(std::move(label)))
        .child(gui::div().text_color(strong_text()).child(std::move(value)));
    return stat;
}

gui::Div detail_rate_bar(std::uint32_t count, std::uint32_t scale)
{
    // A count of 3 on a scale of 12 is 55 high, and an empty slot still shows as a line of 1. The
    // scale must not be 0: 0 / 0 is not a number, and std::max would pass it on.
    float h = std::max(static_cast<float>(count) / static_cast<float>(scale) * 220.0f, 1.0f);
    gui::Div bar = gui::div();
    bar.flex_1().h(h).rounded_t(2).bg(slot_color(count, scale, 0.35f, 0.65f));
    return bar;
}

gui::Div detail_grid_cell(std::uint32_t count, std::uint32_t scale)
{
    gui::Div cell = gui::div();
    // Cells share one height, so the count shows in the colour alone.
    cell.flex_1().h(14).rounded(2).bg(slot_color(count, scale, 0.25f, 0.75f));
    return cell;
}

gui::AnyElement render_detail_cards(CardKind kind, world::mind::Minds const& minds)
{
    std::uint64_t now = wall_millis();
    gui::Div body = gui::div();
    // The minimum height of 0 lets the body become shorter than its rows, which is what makes it
    // scroll; the rows are flex_none so that they keep their height instead of being squeezed.
    body.id("detail-body").flex().flex_col().gap(6).flex_1().min_h(0).overflow_y_scroll();
    switch (kind) {
    case CardKind::Stream:
        stream_detail_rows(body, minds, now);
        break;
    case CardKind::Rate:
        body.child(rate_detail(minds, now));
        break;
    case CardKind::Files:
        files_detail(body, minds);
        break;
    case CardKind::Grid:
        grid_detail(body, minds, now);
        break;
    }
    return body;
}

}
