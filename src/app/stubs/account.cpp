/*
 * Keeps one cached board per period and decides when to fetch it again. Showing the view, picking
 * another period or a hub change while shown leads to refresh, which asks refresh_due, marks the
 * entry in flight and spawns a background job. The job's callback clears the mark, stores the
 * result and notifies. The job here returns an error, so a finished fetch sets the 30 second retry
 * wait.
 */
#include "app/stubs/account.h"

namespace ranks {

Ranks::Ranks(gui::Entity<hub::Hub> hub)
    : m_hub(std::move(hub))
{
}

void Ranks::set_shown(bool shown, gui::Context<Ranks>& cx)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (shown)
        refresh(false, cx);
    cx.notify();
}

gui::Entity<Ranks> Ranks::create(gui::Entity<hub::Hub> hub, gui::App& app)
{
    return app.new_entity<Ranks>([&](gui::Context<Ranks>& cx) {
        Ranks r(hub);
        r.m_hub_observation = cx.observe(hub, [](Ranks& self, gui::Entity<hub::Hub> const&, gui::Context<Ranks>& cx) { self.hub_changed(cx); });
        return r;
    });
}

void Ranks::select_period(std::uint8_t period, gui::Context<Ranks>& cx)
{
    if (period == m_period)
        return;
    m_period = period;
    refresh(false, cx);
    cx.notify();
}

void Ranks::hub_changed(gui::Context<Ranks>& cx)
{
    m_boards.clear();
    if (m_shown)
        refresh(false, cx);
    cx.notify();
}

bool refresh_due(BoardEntry const& entry, base::Instant now, bool forced)
{
    // Checked ahead of forced, so even a forced refresh cannot start a second fetch for the same
    // entry.
    if (entry.in_flight)
        return false;
    if (forced)
        return true;
    // A board fetched at 100 s is not due at 159 s and is due at 160 s; a clock reading earlier
    // than the fetch also counts as fresh.
    if (entry.fetched_at && (now < *entry.fetched_at || now - *entry.fetched_at < std::chrono::seconds(60)))
        return false;
    if (entry.retry_at && now < *entry.retry_at)
        return false;
    return true;
}

void Ranks::refresh(bool forced, gui::Context<Ranks>& cx)
{
    if (m_demo || !m_hub.read(cx).is_signed_in())
        return;
    auto& entry = m_boards[m_period];
    if (!refresh_due(entry, cx.now(), forced))
        return;
    entry.in_flight = true;
    ++m_fetches;
    auto period = m_period;
    // The account client is not there yet: the stand-in fetch says so.
    cx.spawn_background([] { return base::Result<Board>(base::err("the account service is not configured")); },
          [period](Ranks& self, base::Result<Board> result, gui::Context<Ranks>& cx) {
              // Looked up again by period, because hub_changed may have cleared the map since the
              // fetch began; a missing entry is then created anew.
              auto& e = self.m_boards[period];
              e.in_flight = false;
              if (result.is_ok())
                  e.fetched_at = cx.now();
              else
                  e.retry_at = cx.now() + std::chrono::seconds(30);
              e.board = std::move(result);
              cx.notify();
          })
        .detach();
}

}
