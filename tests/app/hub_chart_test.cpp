// The activity chart's marks, month labels, line and pointer targets.

#include <gtest/gtest.h>

#include "account/dates.h"
#include "app/hub/activity.h"
#include "texts/i18n.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace hub_chart_test {

namespace {

using namespace stats::activity;

// Checks the activity chart's layout as plain data, with no window. Each test fills a
// UsageHistory, sets its today, calls build_layout for a mode and an area, and reads marks,
// points, months or grid height from the ChartLayout. The mode decides the marks: a cell per day,
// a bar per week, or a mark per day with a line through the running total. Tests rebuild into the
// same layout object, so build_layout has to replace what the earlier call left. mark_at and
// tooltip_lines then work from the finished marks.
account::Day tokens(std::uint64_t n)
{
    account::Day d;
    d.input = n;
    return d;
}

// 2026-12-14 is a Monday.
constexpr std::int64_t MONDAY = 20'801;

TEST(HubChart, DailyCellsStopAtTodayAndFollowTheQuantiles)
{
    ASSERT_EQ(account::day_text(MONDAY), "2026-12-14");
    ASSERT_EQ(account::weekday(MONDAY), 0u);
    account::UsageHistory h;
    h.today = MONDAY;
    ChartLayout layout;
    build_layout(layout, h, Mode::Day, { 900, 140 }, true);
    ASSERT_TRUE(layout.marks);
    // 52 full weeks and Monday alone in the current column.
    EXPECT_EQ(layout.marks->size(), 365u);
    // A day without tokens still gets a mark, with the fill 39.
    for (auto const& m : *layout.marks)
        EXPECT_EQ(m.fill, 39u);
    EXPECT_EQ(layout.marks->back().day, MONDAY);

    // Marks run from the oldest day to today at index 364, so the day n days back sits at 364 - n:
    // here 364 - 3 = 361.
    h.days[MONDAY - 3] = tokens(5);
    build_layout(layout, h, Mode::Day, { 900, 140 }, true);
    EXPECT_EQ((*layout.marks)[361].fill, 40u);
    h.days[MONDAY - 2] = tokens(9);
    build_layout(layout, h, Mode::Day, { 900, 140 }, true);
    EXPECT_EQ((*layout.marks)[361].fill, 40u);
    EXPECT_EQ((*layout.marks)[362].fill, 41u) << "q(0.5) rounds up to the larger day";
}

TEST(HubChart, GeometryCentresFiftyThreeColumnsAndNarrowAreasOverflow)
{
    account::UsageHistory h;
    h.today = MONDAY + 3;
    ChartLayout layout;
    build_layout(layout, h, Mode::Day, { 900, 140 }, true);
    // cell = min((900 − 156) / 53, (122 − 18) / 7) = 14.037…; pitch 17.037…
    float cell = (900.0f - 156) / 53;
    // One pitch is a cell and its gap of 3. The 156 above is the 52 gaps between 53 columns, and
    // the 18 is the 6 gaps between 7 rows.
    float pitch = cell + 3;
    EXPECT_FLOAT_EQ(layout.grid_height, 7 * cell + 18);
    EXPECT_FLOAT_EQ((*layout.marks)[0].rect.x, (900 - 53 * pitch + 3) / 2);
    // Marks go down a column before moving right, so mark 1 is one pitch below mark 0.
    EXPECT_FLOAT_EQ((*layout.marks)[1].rect.y, pitch);

    // (200 - 156) / 53 is about 0.83, which is raised to 1. The grid then needs 53 + 156 = 209,
    // more than the area, and starts at 0 instead of a negative x.
    build_layout(layout, h, Mode::Day, { 200, 140 }, true);
    EXPECT_FLOAT_EQ((*layout.marks)[0].rect.w, 1);
    EXPECT_FLOAT_EQ((*layout.marks)[0].rect.x, 0);
}

TEST(HubChart, WeeklyBarsAndCumulativeLine)
{
    account::UsageHistory h;
    h.today = MONDAY;
    ChartLayout layout;
    build_layout(layout, h, Mode::Week, { 900, 140 }, true);
    ASSERT_EQ(layout.marks->size(), 53u);
    for (auto const& m : *layout.marks) {
        EXPECT_FLOAT_EQ(m.rect.h, 3);
        EXPECT_EQ(m.fill, 39u);
    }
    // Bars scale to the busiest week: 10 tokens take the full height and 5 take half of it. An
    // empty week keeps a height of 3.
    h.days[MONDAY] = tokens(10);
    h.days[MONDAY - 7] = tokens(5);
    build_layout(layout, h, Mode::Week, { 900, 140 }, true);
    EXPECT_FLOAT_EQ(layout.marks->back().rect.h, layout.grid_height);
    EXPECT_FLOAT_EQ((*layout.marks)[51].rect.h, layout.grid_height / 2);
    EXPECT_EQ((*layout.marks)[51].fill, 42u);

    // Tokens only before the window: a flat line along the top.
    account::UsageHistory old;
    old.today = MONDAY;
    // The window reaches back 364 days, so this day has no mark of its own, yet its 7 tokens count
    // in the total from the first mark on.
    old.days[MONDAY - 500] = tokens(7);
    build_layout(layout, old, Mode::Cumulative, { 900, 140 }, true);
    ASSERT_EQ(layout.points.size(), 365u);
    for (auto p : layout.points)
        EXPECT_FLOAT_EQ(p.y, 0);
    EXPECT_EQ(layout.marks->front().tokens, 7u);
    EXPECT_FALSE(layout.marks->front().fill);
    // No tokens at all: along the bottom.
    build_layout(layout, h = {}, Mode::Cumulative, { 900, 140 }, true);
    EXPECT_FLOAT_EQ(layout.points.back().y, layout.grid_height);
}

TEST(HubChart, PointerFindsTheNeighbourInTheGapAndTooltipsRead)
{
    account::UsageHistory h;
    h.today = MONDAY;
    h.days[MONDAY - 7] = tokens(1500);
    ChartLayout layout;
    build_layout(layout, h, Mode::Day, { 900, 140 }, true);
    auto const& m0 = (*layout.marks)[0];
    EXPECT_EQ(mark_at(layout, { m0.rect.x + 1, m0.rect.y + 1 }), 0u);
    // Just below cell 0, in the gap: cell 0's expanded square still holds it.
    EXPECT_EQ(mark_at(layout, { m0.rect.x + 1, m0.rect.y + m0.rect.h + 1 }), 0u);
    // The gap is 3 high: 1 below cell 0 is nearer to cell 0, 2 below is nearer to cell 1.
    EXPECT_EQ(mark_at(layout, { m0.rect.x + 1, m0.rect.y + m0.rect.h + 2 }), 1u);
    EXPECT_FALSE(mark_at(layout, { -50, -50 }));
    EXPECT_FALSE(mark_at(ChartLayout {}, { 1, 1 }));

    // A copy, because the layout's own mark must not change when tokens is set to 0 below. Index
    // 357 is 364 - 7, the day with 1500 tokens.
    auto day = (*layout.marks)[357];
    EXPECT_EQ(tooltip_lines(day), std::make_pair(std::string("Dec 7, 2026"), std::string("1.5K tokens")));
    day.tokens = 0;
    EXPECT_EQ(tooltip_lines(day).second, "No tokens");
    // An empty week reads "0 tokens", where an empty day reads "No tokens".
    ChartMark week { 42u, Mode::Week, MONDAY, 0, {}, {} };
    EXPECT_EQ(tooltip_lines(week), std::make_pair(std::string("Week of Dec 14, 2026"), std::string("0 tokens")));
    ChartMark total { std::nullopt, Mode::Cumulative, MONDAY, 1'200'000, {}, {} };
    i18n::set_language("ja");
    EXPECT_EQ(tooltip_lines(total), std::make_pair(std::string("Dec 14, 2026"), std::string("合計1.2Mトークン")));
    i18n::set_language("zh-Hans");
    EXPECT_EQ(tooltip_lines(week).first, "Dec 14, 2026 当周");
    i18n::set_language("en");
    // Days before the epoch are shown as the epoch's own date.
    EXPECT_EQ(date_label(-5), "Jan 1, 1970");
}

TEST(HubChart, MonthLabelsDropACrowdedFirst)
{
    account::UsageHistory h;
    h.today = MONDAY;
    ChartLayout layout;
    // S = 2025-12-15: Dec at column 0 and Jan at column 3 both stay.
    build_layout(layout, h, Mode::Day, { 900, 140 }, true);
    ASSERT_EQ(layout.months.size(), 13u);
    EXPECT_EQ(layout.months[0].second, "Dec");
    EXPECT_EQ(layout.months[1].second, "Jan");
    // S = 2025-12-29: Jan comes one column later and pushes Dec out.
    h.today = MONDAY + 14;
    build_layout(layout, h, Mode::Day, { 900, 140 }, true);
    // Twelve labels, January to December 2026; the thirteenth was the December that gave way.
    ASSERT_EQ(layout.months.size(), 12u);
    EXPECT_EQ(layout.months[0].second, "Jan");
    EXPECT_EQ(layout.months.back().second, "Dec");
}

}

}
