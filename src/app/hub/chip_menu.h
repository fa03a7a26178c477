#pragma once
// The account chip's menu: its popover state, the six commands of its rows,
// and the pointer state of the profile card's activity chart.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/hub/hub.h"
#include "app/kit/ramps.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"

namespace hub::chip {

inline constexpr std::string_view PRODUCT_ADDRESS = "https://tarvel.dev";
inline constexpr std::string_view ACCOUNT_SITE = "https://account.tarvel.dev";

enum class Command : std::uint8_t { Invite = 0, Profile = 1, AccountSite = 2, ComingSoon = 3, Settings = 4, SignOut = 5 };

class Chip {
public:
    static gui::Entity<Chip> create(gui::Entity<Hub> hub, gui::App& app);

    gui::AnyElement render(gui::Window& window, gui::Context<Chip>& cx);

    gui::Entity<Hub> const& hub() const { return m_hub; }
    bool is_open() const { return m_menu.open; }
    std::optional<base::Instant> last_close() const { return m_menu.closed_at; }
    gui::FocusHandle const& menu_focus() const { return m_focus; }

    void button_click(gui::Window& window, gui::Context<Chip>& cx);
    // Escape is consumed whether or not the menu was open; other keys go on.
    void key_down(gui::KeyDownEvent const& event, gui::Window& window, gui::Context<Chip>& cx);
    void press_outside(gui::Context<Chip>& cx);
    void row_click(Command command, gui::Window& window, gui::Context<Chip>& cx);

private:
    gui::Entity<Hub> m_hub;
    ::workspace::ramps::Popover m_menu;
    gui::FocusHandle m_focus;
    gui::Subscription m_hub_observation;
};

}

namespace stats::activity {

enum class Mode : std::uint8_t { Day = 0, Week = 1, Cumulative = 2 };

// The activity chart's pointer state; each call says whether the chart re-renders.
struct State {
    std::optional<size_t> hovered;
    Mode mode { Mode::Day };

    bool set_mode(Mode m);
    bool hover(size_t bar);
    bool leave();
};

}
