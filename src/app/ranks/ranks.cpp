#include "app/ranks/ranks.h"

#include <algorithm>
#include <vector>

#include "account/session.h"
#include "base/log.h"

namespace ranks {

namespace {

constexpr auto FRESH = std::chrono::seconds(60);
constexpr auto BACKOFF_MIN = std::chrono::seconds(5);
constexpr auto BACKOFF_MAX = std::chrono::seconds(600);

}

bool refresh_allowed(BoardSlot const& slot, base::Instant now, bool force)
{
    if (slot.in_flight)
        return false;
    if (force)
        return true;
    if (slot.last_success && std::chrono::duration_cast<std::chrono::seconds>(now - *slot.last_success) < FRESH)
        return false;
    if (slot.retry_at && now < *slot.retry_at)
        return false;
    return true;
}

bool apply_result(BoardSlot& slot, account::Outcome<account::Board> result, base::Instant now)
{
    slot.in_flight = false;
    if (result.is_ok()) {
        slot.board = std::move(result).value();
        slot.last_success = now;
        slot.status = SlotStatus::Clear;
        slot.retry_at.reset();
        slot.backoff = {};
        return false;
    }
    auto kind = result.error().kind;
    if (kind == account::AccountError::Kind::SignedOut || kind == account::AccountError::Kind::XRequired) {
        slot.board.reset();
        slot.status = SlotStatus::AccountRequired;
        return false;
    }
    auto doubled = std::chrono::duration_cast<std::chrono::seconds>(slot.backoff * 2);
    slot.backoff = std::clamp<std::chrono::steady_clock::duration>(doubled, BACKOFF_MIN, BACKOFF_MAX);
    slot.retry_at = now + slot.backoff;
    slot.status = SlotStatus::Failed;
    return true;
}

Ranks::Ranks(gui::Entity<hub::Hub> hub)
    : m_hub(std::move(hub))
    , m_created(base::clock().now())
{
}

gui::Entity<Ranks> Ranks::create(gui::Entity<hub::Hub> hub, gui::App& app)
{
    return app.new_entity<Ranks>([&](gui::Context<Ranks>& cx) {
        Ranks r(hub);
        r.m_hub_subscription = cx.subscribe(hub, [](Ranks& self, gui::Entity<hub::Hub> const&, hub::AccountChanged const&, gui::Context<Ranks>& cx) {
            self.on_hub_change(cx);
        });
        return r;
    });
}

BoardSlot const* Ranks::slot(account::LeaderboardWindow window) const
{
    auto it = m_slots.find(window);
    return it == m_slots.end() ? nullptr : &it->second;
}

void Ranks::refresh(bool force, gui::Context<Ranks>& cx)
{
    auto const& hub = m_hub.read(cx);
    if (!hub.is_signed_in())
        return;
    auto& slot = m_slots[m_window];
    if (!refresh_allowed(slot, cx.now(), force))
        return;
    slot.in_flight = true;
    auto session = hub.session();
    auto window = m_window;
    auto account = m_account;
    cx.spawn_background(
          [session, window] { return account::fetch_leaderboard(*session, window, BOARD_LIMIT); },
          [window, account](Ranks& self, account::Outcome<account::Board> result, gui::Context<Ranks>& cx) {
              if (account == self.m_account) {
                  self.apply_fetch_result(window, std::move(result), cx);
                  return;
              }
              // Asked before the account changed: the answer is not this account's board.
              self.m_slots[window].in_flight = false;
              if (self.m_visible)
                  self.refresh(false, cx);
          })
        .detach();
}

void Ranks::apply_fetch_result(account::LeaderboardWindow window, account::Outcome<account::Board> result, gui::Context<Ranks>& cx)
{
    auto& slot = m_slots[window];
    std::optional<std::string> failure;
    if (result.is_error())
        failure = account::status_text(result.error());
    if (apply_result(slot, std::move(result), cx.now()) && failure)
        base::log("ranks", *failure);
    m_hub.update(cx, [](hub::Hub& h, gui::Context<hub::Hub>& hcx) { h.check_session(hcx); });
    cx.notify();
}

void Ranks::select_window(account::LeaderboardWindow window, gui::Context<Ranks>& cx)
{
    if (window == m_window)
        return;
    m_window = window;
    refresh(false, cx);
    cx.notify();
}

void Ranks::set_visible(bool visible, gui::Context<Ranks>& cx)
{
    if (!visible) {
        m_visible = false;
        m_tick.reset();
        m_hovered.reset();
        return;
    }
    if (!m_visible) {
        m_visible = true;
        m_hub.update(cx, [](hub::Hub& h, gui::Context<hub::Hub>&) { h.wake_sync(false); });
        refresh(false, cx);
    }
    if (!m_tick && !cx.reduce_motion())
        start_tick(cx);
}

void Ranks::start_tick(gui::Context<Ranks>& cx)
{
    m_tick = cx.after(TICK, [](Ranks& self, gui::Context<Ranks>& cx) {
        cx.notify();
        if (self.m_tick)
            self.start_tick(cx);
    });
}

void Ranks::on_hub_change(gui::Context<Ranks>& cx)
{
    // A fetch still running keeps its period marked, so no second one starts beside it.
    std::vector<account::LeaderboardWindow> running;
    for (auto const& [window, slot] : m_slots)
        if (slot.in_flight)
            running.push_back(window);
    m_slots.clear();
    for (auto window : running)
        m_slots[window].in_flight = true;
    ++m_account;
    if (m_visible)
        refresh(false, cx);
    cx.notify();
}

}
