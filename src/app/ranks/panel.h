#pragma once
// The body of the Ranks tab: the stage, the viewer's usage card over it, and
// a centred block whenever the board itself cannot be shown.

#include <cstdint>
#include <functional>
#include <optional>

#include "account/usage.h"
#include "app/kit/icon.h"
#include "gui/app.h"
#include "gui/div.h"
#include "gui/element.h"

namespace ranks {

enum class PanelState : std::uint8_t { Loading = 0, SignIn = 1, Failed = 2, Empty = 3, Board = 4 };

// `retry` runs when the failure block's button is clicked.
gui::AnyElement render_ranks_panel(PanelState kind, std::uint8_t window, std::optional<account::UsageSummary> const& summary, gui::AnyElement stage,
    std::function<void(gui::Window&, gui::App&)> retry);
gui::Div state_message(ui::Icon icon, std::string text);

}
