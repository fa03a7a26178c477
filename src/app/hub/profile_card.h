#pragma once
// The profile modal's content: who is signed in, the lifetime usage tiles,
// what the agent in the active terminal did this session, and the chart.

#include <cstdint>
#include <optional>
#include <string>

#include "app/feed/entity.h"
#include "app/hub/hub.h"
#include "gui/element.h"
#include "gui/window.h"

namespace hub::profile {

// The session numbers the card shows, from the terminal's feed.
struct SessionFacts {
    std::string title;
    bool live { false };
    std::optional<std::uint64_t> duration;
    std::optional<std::uint64_t> cache_hit; // percent
    std::uint64_t landed { 0 }, quorbs { 0 };
    std::uint64_t written { 0 }, files { 0 };
};

// "—" without a total; "3 of 5" / "3 / 5".
std::string format_or_dash(std::uint64_t a, std::uint64_t b);
// The tokens of every day, wrapping at 64 bits.
std::uint64_t lifetime_tokens(account::UsageHistory const& history);
// Live while the last activity is less than 600 s old.
bool is_live(std::optional<std::uint64_t> last_active, std::int64_t now_secs);

gui::AnyElement render_profile_card(std::optional<gui::Entity<feed::LiveFeed>> const& feed, gui::Entity<Hub> const& hub, std::string const& label,
    gui::Window& window, gui::App& app);

}
