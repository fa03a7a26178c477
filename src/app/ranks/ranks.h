#pragma once
// The model behind the Ranks tab: one leaderboard slot per period, fetched in
// the background for the signed-in user, with a freshness window and a back-off.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "account/api.h"
#include "account/records.h"
#include "app/hub/hub.h"
#include "app/ranks/panel.h"
#include "app/ranks/theatre.h"
#include "base/clock.h"
#include "gui/app.h"

namespace ranks {

enum class SlotStatus : std::uint8_t {
    AccountRequired = 0,
    Failed = 1,
    Clear = 2,
};

struct BoardSlot {
    std::optional<account::Board> board;
    std::chrono::steady_clock::duration backoff { 0 };
    std::optional<base::Instant> last_success;
    std::optional<base::Instant> retry_at;
    bool in_flight { false };
    SlotStatus status { SlotStatus::Clear };
};

// Whether a refresh of this slot starts a fetch at `now`.
bool refresh_allowed(BoardSlot const& slot, base::Instant now, bool force);
// The slot after a fetch's answer; returns whether the failure is to be logged.
bool apply_result(BoardSlot& slot, account::Outcome<account::Board> result, base::Instant now);

inline constexpr std::uint32_t BOARD_LIMIT = 200;
inline constexpr std::string_view X_SITE = "https://x.com/";

// The board as the theatre shows it: the first 200 entries, the viewer's
// place among them, or their own row appended after them.
TheatreBoard build_theatre_board(account::Board const& board, std::optional<account::Profile> const& own);
PanelState panel_state(hub::AccountState::Kind account, BoardSlot const* slot, bool board_has_entries);
// "TOP 10 · 37 on the board", or the title when nobody is on it.
std::string board_caption(TheatreBoard const& board);
std::string_view period_label(account::LeaderboardWindow window);
// The person under a point of the window, the last painted first.
std::optional<std::size_t> person_at(SceneLayout const& layout, gui::Point pointer);
// The stage's accent: the viewer's arrow.
gui::Hsla theatre_accent();
inline constexpr auto TICK = std::chrono::nanoseconds(66'000'000);

class Ranks {
public:
    explicit Ranks(gui::Entity<hub::Hub> hub);
    // Follows the hub's account changes.
    static gui::Entity<Ranks> create(gui::Entity<hub::Hub> hub, gui::App& app);

    void set_visible(bool visible, gui::Context<Ranks>& cx);
    void refresh(bool force, gui::Context<Ranks>& cx);
    void select_window(account::LeaderboardWindow window, gui::Context<Ranks>& cx);
    void on_hub_change(gui::Context<Ranks>& cx);
    void apply_fetch_result(account::LeaderboardWindow window, account::Outcome<account::Board> result, gui::Context<Ranks>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<Ranks>& cx);
    void on_stage_hover(gui::Point pointer, gui::Context<Ranks>& cx);
    void on_stage_leave(gui::Context<Ranks>& cx);
    // The board the theatre shows this render, rebuilt only when its key changes.
    std::shared_ptr<TheatreBoard const> theatre_board(hub::Hub const& hub);
    PanelState panel_state(hub::Hub const& hub, TheatreBoard const& board) const;
    std::shared_ptr<TheatreCache> const& theatre_cache() const { return m_cache; }

    bool visible() const { return m_visible; }
    bool ticking() const { return m_tick.has_value(); }
    account::LeaderboardWindow window() const { return m_window; }
    std::map<account::LeaderboardWindow, BoardSlot> const& slots() const { return m_slots; }
    BoardSlot const* slot(account::LeaderboardWindow window) const;
    std::optional<std::size_t> hovered() const { return m_hovered; }
    void set_hovered(std::optional<std::size_t> hovered) { m_hovered = hovered; }
    base::Instant created() const { return m_created; }
    gui::Entity<hub::Hub> const& hub() const { return m_hub; }

private:
    void start_tick(gui::Context<Ranks>& cx);

    gui::Entity<hub::Hub> m_hub;
    std::optional<std::size_t> m_hovered;
    base::Instant m_created;
    std::optional<gui::Task<void>> m_tick;
    std::map<account::LeaderboardWindow, BoardSlot> m_slots;
    // Counts the hub's account changes: a fetch's answer counts only for the account it was asked for.
    std::uint64_t m_account { 0 };
    gui::Subscription m_hub_subscription;
    bool m_visible { false };
    account::LeaderboardWindow m_window { account::LeaderboardWindow::Week };
    using BoardKey = std::tuple<std::optional<std::string>, std::optional<base::Instant>, account::LeaderboardWindow>;
    std::optional<BoardKey> m_board_key;
    std::shared_ptr<TheatreBoard const> m_board;
    std::shared_ptr<TheatreCache> m_cache { std::make_shared<TheatreCache>() };
};

}
