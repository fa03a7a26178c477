/*
 * Checks when a leaderboard is fetched and when its cached boards are dropped, then two small
 * helpers for volume and links. The timing rule is tried on hand-built entries, without an app.
 * The view tests go through a hub entity whose signed-in state decides whether a fetch may start;
 * the background work has to finish before the app is run until idle, which brings the result into
 * the entry.
 */
#include <gtest/gtest.h>

#include "app/stubs/account.h"
#include "app/workspace/side_views.h"
#include "gui/test_app.h"

using namespace std::chrono_literals;

TEST(Leaderboard, WhenARefreshFetches)
{
    base::Instant t0 { std::chrono::seconds(1000) };
    ranks::BoardEntry fresh;
    EXPECT_TRUE(ranks::refresh_due(fresh, t0, false));
    ranks::BoardEntry fetched;
    fetched.fetched_at = t0;
    // After 30 s the board is still fresh unless the refresh is forced; at 60 s it is due by
    // itself.
    EXPECT_FALSE(ranks::refresh_due(fetched, t0 + 30s, false));
    EXPECT_TRUE(ranks::refresh_due(fetched, t0 + 30s, true));
    EXPECT_TRUE(ranks::refresh_due(fetched, t0 + 60s, false));
    // A clock that reads earlier than the fetch counts as fresh, not as very old.
    EXPECT_FALSE(ranks::refresh_due(fetched, t0 - 1s, false));
    ranks::BoardEntry failed;
    failed.retry_at = t0 + 10s;
    // A failed entry waits for its retry time although it was never fetched; the exact moment
    // already counts as due.
    EXPECT_FALSE(ranks::refresh_due(failed, t0, false));
    EXPECT_TRUE(ranks::refresh_due(failed, t0 + 10s, false));
    ranks::BoardEntry running;
    running.in_flight = true;
    // A running fetch holds back even a forced refresh.
    EXPECT_FALSE(ranks::refresh_due(running, t0, true));
}

TEST(Leaderboard, OneFetchAtATimeAndNoneSignedOut)
{
    gui::TestApp app;
    auto hub = app.new_entity<hub::Hub>([] { return hub::Hub("/nonexistent/account"); });
    auto view = app.new_entity<ranks::Ranks>([&] { return ranks::Ranks(hub); });
    auto refresh = [&](bool forced) { view.update(app, [&](ranks::Ranks& r, gui::Context<ranks::Ranks>& cx) { r.refresh(forced, cx); }); };

    refresh(true);
    EXPECT_EQ(view.read(app).fetches(), 0u);

    hub.update(app, [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_signed_in(true, cx); });
    refresh(false);
    refresh(false);
    // The second refresh found the first still in flight, so the count stays at 1.
    EXPECT_EQ(view.read(app).fetches(), 1u);
    EXPECT_TRUE(view.read(app).boards().at(0).in_flight);

    app.app().background().wait_idle();
    app.run_until_idle();
    auto const& entry = view.read(app).boards().at(0);
    EXPECT_FALSE(entry.in_flight);
    // A failure is stored as the board's result, together with a time before which it is not tried
    // again.
    ASSERT_TRUE(entry.board);
    EXPECT_TRUE(entry.board->is_error());
    EXPECT_TRUE(entry.retry_at);

    // Another period is fetched at once.
    view.update(app, [](ranks::Ranks& r, gui::Context<ranks::Ranks>&) { r.set_period(1); });
    // The retry time belongs to the entry of period 0, so it does not delay period 1.
    refresh(false);
    EXPECT_EQ(view.read(app).fetches(), 2u);
}

TEST(Leaderboard, PeriodTabsAndHubChanges)
{
    gui::TestApp app;
    auto hub = app.new_entity<hub::Hub>([] { return hub::Hub("/nonexistent/account"); });
    auto view = ranks::Ranks::create(hub, app.app());
    hub.update(app, [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_signed_in(true, cx); });
    app.run_until_idle();
    // Clicking the week tab twice refreshes once.
    for (int i = 0; i < 2; ++i)
        view.update(app, [](ranks::Ranks& r, gui::Context<ranks::Ranks>& cx) { r.select_period(1, cx); });
    EXPECT_EQ(view.read(app).fetches(), 1u);
    app.app().background().wait_idle();
    app.run_until_idle();
    // A hub change empties the cached boards.
    hub.update(app, [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_signed_in(false, cx); });
    app.run_until_idle();
    EXPECT_TRUE(view.read(app).boards().empty());
}

TEST(SideViews, VolumeStepsAndEntryLinks)
{
    struct Case {
        float level;
        bool up;
        float expected;
    };
    // Steps are 0.1 and stop at 1.0, so 0.95 goes up to 1.0. Going down, a result below zero
    // becomes -0.1: 0.05 gives -0.1, not -0.05.
    Case const cases[] = { { 0.95f, true, 1.0f }, { 0.6f, true, 0.7f }, { 0.6f, false, 0.5f }, { 0.05f, false, -0.1f }, { 0.0f, false, -0.1f } };
    for (auto const& c : cases)
        EXPECT_NEAR(side_views::level_step(c.level, c.up), c.expected, 1e-6) << c.level << " " << c.up;

    gui::TestApp app;
    EXPECT_FALSE(side_views::open_entry_link("http://x.example/u", app.app()));
    EXPECT_FALSE(side_views::open_entry_link("javascript:alert(1)", app.app()));
    EXPECT_TRUE(side_views::open_entry_link("https://x.example/u", app.app()));
}
