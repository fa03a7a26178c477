#pragma once
// The rules the page bodies draw from, apart from the elements themselves.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/preferences/preferences.h"
#include "app/shell/state.h"
#include "base/json.h"
#include "texts/messages.h"
#include "update/updater.h"

namespace preferences {

// A click handler that re-enters the view: fn(Preferences&, Window&, Cx&).
template<typename F>
std::function<void(gui::ClickEvent const&, gui::Window&, gui::App&)> on(gui::Context<Preferences>& cx, F fn)
{
    return cx.listener([fn = std::move(fn)](Preferences& self, gui::ClickEvent const&, gui::Window& window, gui::Context<Preferences>& cx) { fn(self, window, cx); });
}

// The text of the language in force, owned.
inline std::string t(i18n::Message const& message) { return std::string(i18n::pick(message)); }

// A font size as the JSON number settings.json stores; not a finite number removes the key.
std::optional<base::json::Value> settings_number(float value);

// A width option is selected when the card's width lies within float precision of it.
bool card_width_selected(float width, float fraction);

// NeedsTrust: wired, but the tool runs the hook only once the user trusts it.
enum class CliState : std::uint8_t { Connected, NeedsTrust, Installed, Missing };
CliState cli_state(ToolRecord const& entry);
// What a Connect from this page does for the tool, which may run already: a
// tool that reads its hooks at start sees them from its next session on, and
// Codex only once the user trusts the hook.
std::string connected_detail(ToolRecord const& entry);

// The "Open on tab" options after "Last used", in the dashboard's tab order.
struct TabChoice {
    i18n::Text label;
    state::Tab tab;
};
inline constexpr std::array<TabChoice, 5> DASHBOARD_TAB_CHOICES { {
    { i18n::files, state::Tab::Files },
    { i18n::game_view, state::Tab::Game },
    { i18n::quorbs, state::Tab::Quorbs },
    { i18n::git, state::Tab::Git },
    { i18n::ranks, state::Tab::Ranks },
} };

// The Sound page's preview buttons; the last plays every tool hit in turn.
inline constexpr std::uint8_t TOOL_HITS_TRACK = 255;
struct Preview {
    std::string_view label;
    std::uint8_t track;
};
inline constexpr std::array<Preview, 6> PREVIEWS { {
    { "Westworld", 0 },
    { "Chips", 1 },
    { "Rhythm", 2 },
    { "Loom", 3 },
    { "Quorbs", 4 },
    { "Tool hits", TOOL_HITS_TRACK },
} };
void play_preview(std::uint8_t track);

// The About page's line under "Up to date", given the time since the check.
std::string checked_description(std::chrono::seconds elapsed);

// The About page's button and line for a found update: what the click will do.
struct UpdateOffer {
    std::string button;
    std::string description;
};
UpdateOffer update_offer(update::Ready const* ready);

// One line of the Keyboard page: an action with every keystroke bound to it.
struct Shortcut {
    std::string label;
    std::string description;
    std::vector<std::string_view> keystrokes;
};

// Walks the key-binding table for one menu group, one action per step; the
// extra bindings of an action join its line instead of making their own.
class ShortcutList {
public:
    explicit ShortcutList(std::uint8_t group)
        : m_group(group)
    {
    }
    std::optional<Shortcut> next();

private:
    std::uint8_t m_group;
    size_t m_position { 0 };
};

std::string_view context_description(std::optional<std::string_view> context);

}
