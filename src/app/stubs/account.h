#pragma once
// Stand-in for the ranks view until it exists: it keeps the shown flag it is sent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/hub/hub.h"
#include "base/clock.h"
#include "base/result.h"
#include "gui/app.h"

namespace ranks {

// The board data as the account client will give it; a stand-in until then.
struct Board {
    std::string text;
};

struct BoardEntry {
    std::optional<base::Result<Board>> board;
    std::optional<base::Instant> fetched_at;
    std::optional<base::Instant> retry_at;
    bool in_flight { false };
};

// Whether a refresh of this entry starts a fetch now.
bool refresh_due(BoardEntry const& entry, base::Instant now, bool forced);

class Ranks {
public:
    explicit Ranks(gui::Entity<hub::Hub> hub);
    // Follows the hub's changes.
    static gui::Entity<Ranks> create(gui::Entity<hub::Hub> hub, gui::App& app);
    void set_shown(bool shown, gui::Context<Ranks>& cx);
    bool is_shown() const { return m_shown; }

    std::uint8_t period() const { return m_period; }
    void set_period(std::uint8_t period) { m_period = period; }
    void set_demo(bool demo) { m_demo = demo; }
    std::unordered_map<std::uint8_t, BoardEntry> const& boards() const { return m_boards; }
    std::uint64_t fetches() const { return m_fetches; }

    // Fetches the selected period's board when it is due (always when forced),
    // never while one is in flight, never signed out or in the demo.
    void refresh(bool forced, gui::Context<Ranks>& cx);
    // A period tab: another period is selected and refreshed; the same one changes nothing.
    void select_period(std::uint8_t period, gui::Context<Ranks>& cx);
    // The hub changed: the cached boards go, and a shown view asks again.
    void hub_changed(gui::Context<Ranks>& cx);

private:
    gui::Entity<hub::Hub> m_hub;
    bool m_shown { false };
    std::uint8_t m_period { 0 };
    bool m_demo { false };
    std::unordered_map<std::uint8_t, BoardEntry> m_boards;
    std::uint64_t m_fetches { 0 };
    gui::Subscription m_hub_observation;
};

}
