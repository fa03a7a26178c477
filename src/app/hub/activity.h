#pragma once
// The token activity chart of the profile card: 53 weeks of local usage as a
// heat map of days, weekly bars or the running total, with a hover tooltip.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/usage.h"
#include "app/hub/chip_menu.h"
#include "gui/div.h"
#include "gui/geometry.h"
#include "gui/window.h"

namespace stats::activity {

struct Rect {
    float x { 0 }, y { 0 }, w { 0 }, h { 0 };
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct ChartMark {
    std::optional<unsigned> fill; // palette token; line days have none
    Mode mode { Mode::Day };
    std::int64_t day { 0 };
    std::uint64_t tokens { 0 };
    Rect rect;
    Rect hit;
};

struct ChartLayout {
    std::optional<std::vector<ChartMark>> marks;
    std::vector<std::pair<float, std::string>> months;
    std::vector<gui::Point> points;
    gui::Size size;
    account::UsageHistory const* history { nullptr }; // identity only
    Mode mode { Mode::Day };
    bool dark { true };
    gui::Point origin;
    float radius { 0 };
    float grid_height { 0 };
};

// The marks, month labels and line points for a chart area of `size`.
void build_layout(ChartLayout& layout, account::UsageHistory const& history, Mode mode, gui::Size size, bool dark);
// The first mark whose hit rectangle holds the point (relative to the chart).
std::optional<size_t> mark_at(ChartLayout const& layout, gui::Point relative);
// "Mar 5, 2026"; out-of-range day numbers read as 1970-01-01.
std::string date_label(std::int64_t day);
// The tooltip's two lines for a mark.
std::pair<std::string, std::string> tooltip_lines(ChartMark const& mark);

// The chart's state, kept with the element `profile-activity`.
struct ChartState {
    State pointer;
    std::shared_ptr<ChartLayout> layout { std::make_shared<ChartLayout>() };
};

// The card look of the profile page's sections; the caller adds padding and children.
gui::Div section_card();
gui::Div section_title(std::string text);

// The "Token activity" section.
gui::AnyElement render_activity_chart(std::shared_ptr<account::UsageHistory const> const& history, gui::Window& window);

}
