/*
 * Turns a per-day token history into the profile page's chart and its tooltip. Rendering reads the
 * pointer state and the layout kept with the element, and leaves a canvas whose paint step
 * refreshes that layout through build_layout when its inputs have changed. The mouse handlers
 * hit-test against the layout of the last paint and ask for a new render when the hovered mark
 * changes. Because painting follows rendering, the tooltip is placed from the previous frame's
 * layout.
 */
#include "app/hub/activity.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "account/dates.h"
#include "app/kit/fonts.h"
#include "app/hub/labels.h"
#include "app/kit/theme.h"
#include "app/kit/control.h"
#include "gui/canvas.h"
#include "gui/text_element.h"
#include "texts/i18n.h"

namespace stats::activity {

namespace {

// Indexed by the numeric value of Mode, so the order must stay Day, Week, Cumulative.
constexpr i18n::Message MODE_LABELS[3] = {
    { "Daily", "每日", "日別" },
    { "Weekly", "每周", "週別" },
    { "Cumulative", "累计", "累計" },
};
constexpr i18n::Message HEADING { "Token activity", "Token 活动", "トークンアクティビティ" };
constexpr i18n::Message NO_TOKENS { "No tokens", "没有 token", "トークンなし" };
constexpr char const* MONTHS[12] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// The placeholder for a missing history has this height too, so the card does not jump when data
// arrives. In a wide area it gives cells of (140 - 36) / 7 = 14.86 and a grid of 122, leaving 18
// for the month labels.
constexpr float CHART_HEIGHT = 140;

std::uint64_t day_total(account::UsageHistory const& history, std::int64_t day)
{
    auto it = history.days.find(day);
    return it == history.days.end() ? 0 : it->second.tokens();
}

// Year, month (1..12) and day of a day number, out-of-range as 1970-01-01.
std::tuple<std::int64_t, unsigned, unsigned> civil(std::int64_t day)
{
    if (day < 0 || day >= (std::int64_t(1) << 31))
        day = 0;
    // The pieces are cut from the end: in "2026-03-05" the year is the first 4 of 10 characters,
    // the month starts at 5 and the day at 8. A year of more than four digits would still be cut
    // correctly.
    auto text = account::day_text(day);
    auto year = std::stoll(text.substr(0, text.size() - 6));
    auto month = static_cast<unsigned>(std::stoul(text.substr(text.size() - 5, 2)));
    auto mday = static_cast<unsigned>(std::stoul(text.substr(text.size() - 2, 2)));
    return { year, month, mday };
}

unsigned month_of(std::int64_t day) { return std::get<1>(civil(day)); }

gui::Hsla strong(float alpha = 1) { return theme::pair(0xF8F5F1, 0x1A150F, alpha); }
gui::Hsla muted() { return theme::pair(0xA9A49C, 0x766F65); }
gui::Hsla faint() { return theme::pair(0x7C776F, 0x8E867B); }
float hairline_alpha(bool dark) { return dark ? 0.12f : 0.14f; }

}

void build_layout(ChartLayout& layout, account::UsageHistory const& history, Mode mode, gui::Size size, bool dark)
{
    float W = size.width;
    float H = size.height;
    // One 18 is the room for the month labels, the other the six gaps of 3 between seven rows; 156
    // is the 52 gaps between 53 columns. The smaller cell size wins so that the grid fits both
    // ways.
    float by_rows = (std::max(H - 18.0f, 0.0f) - 18.0f) / 7.0f;
    float by_cols = (W - 156.0f) / 53.0f;
    float cell = std::isnan(by_rows) ? by_cols : std::min(by_cols, by_rows);
    cell = std::max(cell, 1.0f);
    float pitch = cell + 3;
    float grid = 7 * cell + 18;
    // The last column has no gap after it, hence the + 3. An area too narrow for the grid starts
    // at 0 instead of a negative offset.
    float left = std::max((W - 53 * pitch + 3) / 2, 0.0f);

    std::int64_t T = history.today;
    // M is the start of today's week and S lies 52 weeks earlier, so column 52 holds the current
    // week, which may be unfinished.
    std::int64_t M = T - account::weekday(T);
    std::int64_t S = M - 364;

    layout.months.clear();
    std::vector<std::pair<int, unsigned>> labels { { 0, month_of(S) } };
    // A column is labelled when its first day falls in another month than the first day of the
    // column before it.
    for (int k = 1; k <= 52; ++k) {
        auto m = month_of(S + 7 * k);
        if (m != month_of(S + 7 * (k - 1)))
            labels.emplace_back(k, m);
    }
    // The first label would crowd a close neighbour: with labels at columns 0 and 2 the first is
    // dropped, with 0 and 3 both stay.
    if (labels.size() >= 2 && labels[1].first - labels[0].first < 3)
        labels.erase(labels.begin());
    for (auto [k, m] : labels)
        layout.months.emplace_back(static_cast<float>(k) * pitch + left, MONTHS[m - 1]);

    std::vector<ChartMark> marks;
    layout.points.clear();
    if (mode == Mode::Day) {
        std::vector<std::uint64_t> values;
        // Days without tokens stay out of the ranking, so many idle days cannot pull the quartiles
        // down to 0.
        for (auto d = S; d <= T; ++d)
            if (auto t = day_total(history, d))
                values.push_back(t);
        std::sort(values.begin(), values.end());
        // Takes the nearest rank in the sorted values, or 0 when there are none. For 10, 20, 30,
        // 40 and 50 the cuts are 20, 30 and 40, so a day of 20 gets token 40, 30 gets 41, 40 gets
        // 42 and 50 gets 43.
        auto quantile = [&](double p) -> std::uint64_t {
            auto i = static_cast<size_t>(std::round(p * static_cast<double>(values.empty() ? 0 : values.size() - 1)));
            return i < values.size() ? values[i] : 0;
        };
        std::uint64_t q1 = quantile(0.25), q2 = quantile(0.5), q3 = quantile(0.75);
        // d / 7 is the column and d % 7 the row. 370 is the last slot of 53 weeks; days after
        // today get no mark, so the number of marks changes with the weekday.
        for (int d = 0; d <= 370 && S + d <= T; ++d) {
            auto total = day_total(history, S + d);
            float x = static_cast<float>(d / 7) * pitch + left;
            float y = static_cast<float>(d % 7) * pitch;
            unsigned token = total == 0 ? 39 : total <= q1 ? 40 : total <= q2 ? 41 : total <= q3 ? 42 : 43;
            // The hit area adds half the gap on each side, so neighbouring areas meet and the
            // hover does not flicker between cells.
            marks.push_back({ token, mode, S + d, total, { x, y, cell, cell }, { x - 1.5f, y - 1.5f, pitch, pitch } });
        }
    } else if (mode == Mode::Week) {
        std::uint64_t totals[53] {};
        std::uint64_t max = 0;
        for (int i = 0; i < 53; ++i) {
            for (int j = 0; j < 7; ++j)
                if (S + 7 * i + j <= T)
                    totals[i] += day_total(history, S + 7 * i + j);
            max = std::max(max, totals[i]);
        }
        // Without this, a year without tokens would divide 0 by 0 below.
        if (max == 0)
            max = 1;
        for (int i = 0; i < 53; ++i) {
            // Heights are relative to the busiest week, with a floor of 3 so that an empty week
            // still shows. With a grid of 122 and a maximum of 1000, a week of 500 is 61 high and
            // a week of 1 is 3.
            float h = std::max(static_cast<float>(static_cast<double>(totals[i]) * grid / static_cast<double>(max)), 3.0f);
            float x = static_cast<float>(i) * pitch + left;
            marks.push_back({ totals[i] ? 42u : 39u, mode, S + 7 * i, totals[i], { x, grid - h, cell, h }, { x - 1.5f, 0, pitch, grid } });
        }
    } else {
        std::uint64_t running = 0;
        // The total starts with everything used before the first visible day. Stopping at the
        // first day from S on relies on history.days being in ascending order.
        for (auto const& [day, counts] : history.days) {
            if (day >= S)
                break;
            running += counts.tokens();
        }
        std::vector<std::uint64_t> runs;
        for (auto d = S; d <= T; ++d) {
            running += day_total(history, d);
            runs.push_back(running);
        }
        // A running total does not fall, so the last value is the largest and today's point
        // touches the top. With no tokens at all the divisor is 1 and the line lies on the
        // baseline.
        double F = runs.empty() || runs.back() == 0 ? 1.0 : static_cast<double>(runs.back());
        for (size_t i = 0; i < runs.size(); ++i) {
            // Seven points share one column pitch, and the first day of a week sits at the middle
            // of its column's cell.
            float x = left + cell / 2 + static_cast<float>(i) * pitch / 7;
            float y = static_cast<float>(grid - static_cast<double>(runs[i]) * grid / F);
            layout.points.push_back({ x, y });
            // Without a fill, paint_chart skips the mark in its main loop and uses the rectangle
            // only for the hover dot. The hit area is a strip as high as the grid, so the pointer
            // need not be near the line.
            marks.push_back({ std::nullopt, mode, S + static_cast<std::int64_t>(i), runs[i], { x - 4, y - 4, 8, 8 }, { x - pitch / 14, 0, pitch / 7, grid } });
        }
    }
    layout.marks = std::move(marks);
    // Size, history, mode and dark are what paint_chart compares to decide whether this layout
    // still holds; a new input to the layout has to join them.
    layout.size = size;
    layout.history = &history;
    layout.mode = mode;
    layout.dark = dark;
    layout.radius = cell * 0.24f / 0.565f;
    layout.grid_height = grid;
}

std::optional<size_t> mark_at(ChartLayout const& layout, gui::Point p)
{
    // There are no marks until the chart has been painted once.
    if (!layout.marks)
        return std::nullopt;
    for (size_t i = 0; i < layout.marks->size(); ++i)
        if ((*layout.marks)[i].hit.contains(p.x, p.y))
            return i;
    return std::nullopt;
}

std::string date_label(std::int64_t day)
{
    auto [year, month, mday] = civil(day);
    return fmt::format("{} {}, {}", MONTHS[month - 1], mday, year);
}

std::pair<std::string, std::string> tooltip_lines(ChartMark const& mark)
{
    auto date = date_label(mark.day);
    switch (mark.mode) {
    case Mode::Day:
        return { date, mark.tokens == 0 ? std::string(i18n::pick(NO_TOKENS)) : hub::tokens_label(hub::compact_count(mark.tokens)) };
    case Mode::Week: {
        // Index 1 is Chinese and 2 Japanese, as in the order of the i18n::Message texts; any other
        // index reads as English.
        auto lang = i18n::language_index();
        auto first = lang == 1 ? fmt::format("{} 当周", date) : lang == 2 ? fmt::format("{}の週", date) : fmt::format("Week of {}", date);
        return { first, hub::tokens_label(hub::compact_count(mark.tokens)) };
    }
    case Mode::Cumulative: {
        auto lang = i18n::language_index();
        auto count = hub::compact_count(mark.tokens);
        return { date, lang == 1 ? fmt::format("共 {} token", count) : lang == 2 ? fmt::format("合計{}トークン", count) : fmt::format("{} tokens in all", count) };
    }
    }
    return { date, {} };
}

gui::Div section_card()
{
    bool dark = theme::is_dark();
    return gui::div()
        .bg(theme::pair(0x1E1D1A, 0xFFFDFB))
        .border(1)
        .border_color(strong(dark ? 0.07f : 0.08f))
        .rounded(24.7788f)
        .corner_smoothing(1.0f);
}

gui::Div section_title(std::string text)
{
    return gui::div().text_size(theme::ui_font_size()).font_weight(theme::emphasised_weight()).text_color(strong()).child(gui::text(std::move(text)));
}

namespace {

void paint_chart(gui::Bounds bounds, gui::Window& window, std::shared_ptr<ChartLayout> const& layout, std::shared_ptr<account::UsageHistory const> const& history,
    Mode mode, std::optional<size_t> hovered)
{
    bool dark = theme::is_dark();
    // Hovering repaints often, so the layout is rebuilt only when one of its inputs differs. The
    // history is compared by address, not by content.
    if (!layout->marks || layout->history != history.get() || layout->mode != mode || !(layout->size == bounds.size) || layout->dark != dark)
        build_layout(*layout, *history, mode, bounds.size, dark);
    // Stored at each paint, because the chart can move without a rebuild and the mouse handler
    // subtracts this origin.
    layout->origin = bounds.origin;
    auto o = bounds.origin;
    auto const& marks = *layout->marks;
    auto line = theme::pair(0xFFCB70, 0xC48D0E);
    float grid = layout->grid_height;
    if (mode == Mode::Cumulative && layout->points.size() >= 2) {
        gui::PathBuilder area;
        // The filled shape starts and ends on the baseline; the line is stroked separately so that
        // its sides and bottom get no outline.
        area.move_to({ o.x + layout->points.front().x, o.y + grid });
        for (auto p : layout->points)
            area.line_to({ o.x + p.x, o.y + p.y });
        area.line_to({ o.x + layout->points.back().x, o.y + grid });
        area.close();
        window.paint_path(area.fill(theme::pair(0x45310B, 0xFFE8C2)));
        gui::PathBuilder stroke;
        stroke.move_to({ o.x + layout->points.front().x, o.y + layout->points.front().y });
        for (auto p : layout->points)
            stroke.line_to({ o.x + p.x, o.y + p.y });
        window.paint_path(stroke.stroke(2, line));
    }
    for (size_t i = 0; i < marks.size(); ++i) {
        auto const& m = marks[i];
        if (!m.fill)
            continue;
        unsigned token = mode == Mode::Week && hovered == i ? 43 : *m.fill;
        gui::Quad q;
        q.bounds = { { o.x + m.rect.x, o.y + m.rect.y }, { m.rect.w, m.rect.h } };
        q.background = theme::color(token);
        q.corner_radii = gui::Corners<float>::all(layout->radius);
        window.paint_quad(q);
    }
    // The index dates from the render, and the rebuild above may have shortened the list, for
    // example from 371 marks to 365 when a new week begins. Drawing after the loop keeps the
    // highlight above the neighbouring marks.
    if (hovered && *hovered < marks.size()) {
        auto const& m = marks[*hovered];
        if (mode == Mode::Day) {
            gui::Quad q;
            q.bounds = { { o.x + m.rect.x, o.y + m.rect.y }, { m.rect.w, m.rect.h } };
            q.border_color = strong();
            q.border_widths = gui::Edges<float>::all(1);
            q.corner_radii = gui::Corners<float>::all(layout->radius);
            window.paint_quad(q);
        } else if (mode == Mode::Cumulative) {
            gui::Quad guide;
            // The point is at rect.x + 4, the middle of the 8 wide rectangle, and half a unit less
            // centres the guide on it. The dot comes later so that it covers the guide.
            guide.bounds = { { o.x + m.rect.x + 4 - 0.5f, o.y }, { 1, grid } };
            guide.background = strong(hairline_alpha(dark));
            window.paint_quad(guide);
            gui::Quad dot;
            dot.bounds = { { o.x + m.rect.x, o.y + m.rect.y }, { 8, 8 } };
            dot.background = line;
            dot.corner_radii = gui::Corners<float>::all(4);
            window.paint_quad(dot);
        }
    }
    float size = theme::ui_font_size() * 0.75f;
    for (auto const& [x, text] : layout->months) {
        gui::TextRun run;
        run.len = text.size();
        run.font = theme::ui_font();
        run.color = faint();
        if (auto shaped = window.text_system().layout_line(text, size, { &run, 1 }))
            window.paint_text_run({ o.x + x, o.y + grid + 6 + shaped->ascent }, *shaped, faint());
    }
}

}

gui::AnyElement render_activity_chart(std::shared_ptr<account::UsageHistory const> const& history, gui::Window& window)
{
    auto key = window.global_id("profile-activity");
    auto state = window.element_state_ptr<ChartState>(key);
    auto mode = state->pointer.mode;
    auto hovered = state->pointer.hovered;
    // The chart lives in a view that renders again only when notified: a change of
    // hover or mode must render that view again, not just draw its cached tree.
    auto redraw = [view = motion::rendering_view(window)](gui::Window& window, gui::App& app) { motion::render_again(view, window, app); };

    auto header = gui::div().flex().flex_row().items_center().justify_between().gap(12).child(section_title(std::string(i18n::pick(HEADING))));
    auto modes = gui::div().flex().flex_row().items_center().gap(6).text_size(theme::small_text());
    for (std::uint8_t m = 0; m < 3; ++m) {
        if (m > 0)
            modes.child(gui::div().text_color(faint()).child(gui::text("·")));
        bool selected = m == static_cast<std::uint8_t>(mode);
        gui::ElementId id { "activity-mode", m };
        auto control = motion::with_control_state(window, id, selected ? 1.0f : 0.0f);
        // The stronger of hover and selection sets the colour, so the selected label does not fade
        // when the pointer leaves it.
        float t = std::max(control.hover, control.value);
        auto label = gui::div().id(id).cursor_pointer().text_color(theme::mix(muted(), strong(t)));
        if (selected)
            label.font_weight(theme::emphasised_weight());
        label.child(gui::text(std::string(i18n::pick(MODE_LABELS[m]))));
        label.on_click([state, m, redraw](gui::ClickEvent const&, gui::Window& window, gui::App& app) {
            if (state->pointer.set_mode(static_cast<Mode>(m)))
                redraw(window, app);
        });
        motion::control_hover(label, control);
        modes.child(std::move(label));
    }
    header.child(std::move(modes));

    // The id contains the mode, as does the animation's below, so a mode switch counts as a new
    // element and fades in.
    auto body = gui::div().id({ "activity-body", static_cast<std::uint8_t>(mode) });
    if (!history) {
        body.child(gui::div().h(CHART_HEIGHT));
    } else {
        auto layout = state->layout;
        auto area = gui::div().id("activity-chart").relative().w_full().h(CHART_HEIGHT);
        area.on_mouse_move([state, redraw](gui::MouseMoveEvent const& e, gui::Window& window, gui::App& app) {
            // Reads the layout through the state at the time of the event, so it sees the marks
            // and origin of the latest paint.
            auto const& l = *state->layout;
            auto hit = mark_at(l, { e.position.x - l.origin.x, e.position.y - l.origin.y });
            bool changed = hit ? state->pointer.hover(*hit) : state->pointer.leave();
            if (changed)
                redraw(window, app);
        });
        // Clears the hover when the pointer leaves the whole area, so that the tooltip does not
        // stay behind.
        area.on_hover([state, redraw](bool const& over, gui::Window& window, gui::App& app) {
            if (!over && state->pointer.leave())
                redraw(window, app);
        });
        area.child(gui::canvas([](gui::Bounds, gui::Window&) {},
            [layout, history, mode, hovered](gui::Bounds bounds, gui::Window& window) { paint_chart(bounds, window, layout, history, mode, hovered); })
                .size_full());
        if (hovered && layout->marks && *hovered < layout->marks->size()) {
            auto const& m = (*layout->marks)[*hovered];
            float W = layout->size.width;
            float H = layout->size.height;
            // Centres the 168 wide tooltip on the mark and keeps it inside the chart: a mark at 10
            // with width 14 gives 10 + 7 - 84 = -67, so 0. The inner max keeps the upper bound
            // from dropping below the lower one, which std::clamp does not allow.
            float left = std::clamp(m.rect.x + m.rect.w / 2 - 84, 0.0f, std::max(W - 168, 0.0f));
            auto [first, second] = tooltip_lines(m);
            bool dark = theme::is_dark();
            area.child(gui::div()
                    .id("activity-tooltip")
                    .absolute()
                    .bottom(H - m.rect.y + 6)
                    .left(left)
                    .w(168)
                    .flex()
                    .flex_col()
                    .pt(8)
                    .pb(8)
                    .px(10)
                    .gap(2)
                    .bg(theme::pair(0x1E1D1A, 0xFFFDFB))
                    .border(1)
                    .border_color(strong(hairline_alpha(dark)))
                    .rounded(24.7788f)
                    .corner_smoothing(1.0f)
                    .shadow(theme::shadow(3))
                    .child(gui::div().text_size(theme::ui_font_size() * 0.75f).text_color(muted()).child(gui::text(std::move(first))))
                    .child(gui::div().text_size(theme::small_text()).font_weight(theme::emphasised_weight()).text_color(strong()).child(gui::text(std::move(second)))));
        }
        body.child(std::move(area));
    }
    auto card = section_card();
    card.p(20).child(gui::with_animation(std::move(body), gui::ElementId { "activity-body", static_cast<std::uint8_t>(mode) }, motion::standard_animation(false),
        [](gui::Style& s, float t) { s.opacity = t; }));
    return gui::div().flex().flex_col().gap(12).child(std::move(header)).child(std::move(card));
}

}
