// The ranks model against the real account client: a loopback service that
// answers the token refresh and the leaderboard, a temporary home, the test clock.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "account/http_server.h"
#include "account/keyring.h"
#include "account/session.h"
#include "app/ranks/ranks.h"
#include "app/state_env.h"
#include "gui/test_app.h"

namespace {

using account::LeaderboardWindow;
using ranks::SlotStatus;
using namespace std::chrono_literals;

std::string const BOARD = R"({"code":200,"data":{"entries":[{"rank":1,"user_id":"u1","display_name":"Ada","total":10,"output":4}]}})";
// Every token refresh gets this same answer. Its user id, u1, matches the saved profile's.
std::string const GRANT = R"({"access_token":"A1","refresh_token":"R1","expires_in":3600,"token_type":"bearer","user":{"id":"u1","identities":[]}})";

// The server's handler captures `this` and reads the flags, body, mutex and request list, so those
// are declared before the server: they are built first and destroyed after it. The hub and the
// model come last because they use the app, the keyring and the server's address.
struct RanksRig {
    test_env::TempHome home;
    std::atomic<int> status { 200 };
    std::atomic<bool> hold { false }; // keeps a board answer back, the fetch in flight
    std::string body { BOARD };
    std::mutex mutex;
    std::vector<std::string> board_requests;
    // Runs off the test's thread. Token requests are answered at once and not recorded, so neither
    // `hold` nor `status` affects signing in, and requests() leaves them out.
    test_http::LoopbackServer server { [this](std::string const& request) {
        if (request.find("/auth/v1/token") != std::string::npos)
            return test_http::json_response(200, GRANT);
        {
            // The request is recorded before the wait below, so a test can see that a fetch has
            // arrived while its answer is held. The lock ends with this block; kept during the
            // wait, it would block requests().
            std::lock_guard lock(mutex);
            // Keeps only the request line, up to the first line break.
            board_requests.push_back(request.substr(0, request.find("\r\n")));
        }
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Status and body are read after the wait, so a held request is answered with what they
        // are at release, not at arrival.
        std::lock_guard lock(mutex);
        return test_http::json_response(status.load(), body);
    } };
    std::shared_ptr<account::MemoryKeyring> keyring { std::make_shared<account::MemoryKeyring>() };
    gui::TestApp app;
    gui::Entity<hub::Hub> hub;
    gui::Entity<ranks::Ranks> model;

    RanksRig()
    {
        account::Config config;
        // Both bases point at the one loopback server, and the handler tells the two services
        // apart by path.
        config.account_api_base = server.url("/api/v1");
        config.auth_service_base = server.url("");
        save_credentials();
        // The hub shares the rig's keyring, so a test can check what a sign-out removed and put a
        // token back.
        hub = app.app().new_entity<hub::Hub>([&] { return hub::Hub(home.data() / "account", config, keyring); });
        model = ranks::Ranks::create(hub, app.app());
    }
    // What a sign-in leaves behind: the profile and the refresh token.
    void save_credentials()
    {
        // Written under the same directory the hub is given, where loading the session looks for
        // it.
        home.write(home.data() / "account" / "profile.json", R"({"user_id":"u1","name":"Ada","handle":"ada","avatar_url":null})");
        (void)keyring->set("R0");
    }
    void sign_in()
    {
        hub.update(app.app(), [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.apply_loaded_session(account::load_session(*h.session()), cx); });
        settle();
    }
    // A finished background job can queue work for the app, which can start another job, so the
    // two are drained in turn, four rounds. Not to be called while `hold` is set, as the held
    // fetch cannot finish.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            app.app().background().wait_idle();
            app.run_until_idle();
        }
    }
    // Settles after the call, so a fetch that `f` starts has been answered and applied when this
    // returns.
    template<typename F>
    void act(F&& f)
    {
        model.update(app.app(), [&](ranks::Ranks& r, gui::Context<ranks::Ranks>& cx) { f(r, cx); });
        settle();
    }
    std::size_t requests()
    {
        std::lock_guard lock(mutex);
        return board_requests.size();
    }
    ranks::Ranks const& read() { return model.read(app.app()); }
    // Dereferences without a check, so the period must have a slot. After a sign-out there is
    // none.
    ranks::BoardSlot const& slot(LeaderboardWindow w = LeaderboardWindow::Week) { return *read().slot(w); }
};

TEST(RanksModel, ShowingTheTabFetchesTheWeekOnceWithinTheFreshWindow)
{
    RanksRig rig;
    rig.sign_in();
    rig.act([](auto& r, auto& cx) { r.set_visible(true, cx); });
    ASSERT_EQ(rig.requests(), 1u);
    EXPECT_NE(rig.board_requests[0].find("/quorbs/leaderboard?window=week&limit=200 "), std::string::npos) << rig.board_requests[0];
    ASSERT_TRUE(rig.slot().board);
    EXPECT_EQ(rig.slot().board->entries.at(0).display_name, "Ada");
    EXPECT_EQ(rig.slot().status, SlotStatus::Clear);
    EXPECT_TRUE(rig.read().ticking());

    // Hidden and shown again within 60 s: nothing asked; hiding stops the tick and the hover.
    rig.act([](auto& r, auto& cx) {
        // Set first so that hiding has a hover to clear.
        r.set_hovered(3);
        r.set_visible(false, cx);
    });
    EXPECT_FALSE(rig.read().ticking());
    EXPECT_FALSE(rig.read().hovered());
    rig.app.advance_clock(30s);
    rig.act([](auto& r, auto& cx) { r.set_visible(true, cx); });
    EXPECT_EQ(rig.requests(), 1u);
    // A forced refresh 10 s after a success asks; the same period selected again does not.
    rig.app.advance_clock(10s);
    // The clock stands 40 s past the first success, still inside the 60 s window, so it is the
    // force that lets this through.
    rig.act([](auto& r, auto& cx) { r.refresh(true, cx); });
    EXPECT_EQ(rig.requests(), 2u);
    rig.act([](auto& r, auto& cx) { r.select_window(LeaderboardWindow::Week, cx); });
    EXPECT_EQ(rig.requests(), 2u);
    // Each period has its own slot. The day's has never been fetched, so selecting it asks at
    // once.
    rig.act([](auto& r, auto& cx) { r.select_window(LeaderboardWindow::Day, cx); });
    ASSERT_EQ(rig.requests(), 3u);
    EXPECT_NE(rig.board_requests[2].find("window=day&limit=200"), std::string::npos);
}

TEST(RanksModel, FailuresBackOffAndKeepTheEarlierBoard)
{
    RanksRig rig;
    rig.sign_in();
    rig.act([](auto& r, auto& cx) { r.set_visible(true, cx); });
    ASSERT_TRUE(rig.slot().board);
    rig.status = 503;
    // The wait doubles from 5 s with each failure; after 320 s it would be 640 s, so it is capped
    // at 600 s.
    std::chrono::seconds const expected[] = { 5s, 10s, 20s, 40s, 80s, 160s, 320s, 600s, 600s };
    for (auto backoff : expected) {
        // Forced, because the clock does not move between rounds and a plain refresh would be
        // refused.
        rig.act([](auto& r, auto& cx) { r.refresh(true, cx); });
        EXPECT_EQ(rig.slot().backoff, backoff);
        EXPECT_EQ(rig.slot().status, SlotStatus::Failed);
        EXPECT_TRUE(rig.slot().board) << "the earlier board stays";
    }
    // Within the back-off a plain refresh asks nothing.
    auto before = rig.requests();
    // 61 s is past the 60 s freshness window, so only the 600 s back-off can be what refuses the
    // plain refresh.
    rig.app.advance_clock(61s);
    rig.act([](auto& r, auto& cx) { r.refresh(false, cx); });
    EXPECT_EQ(rig.requests(), before);
    // Now 661 s since the last failure, past the 600 s wait.
    rig.app.advance_clock(600s);
    rig.status = 200;
    rig.act([](auto& r, auto& cx) { r.refresh(false, cx); });
    EXPECT_EQ(rig.requests(), before + 1);
    // One success clears both the back-off and the retry time, so a later failure starts from 5 s
    // again.
    EXPECT_EQ(rig.slot().backoff, std::chrono::steady_clock::duration {});
    EXPECT_FALSE(rig.slot().retry_at);
}

TEST(RanksModel, AccountRequiredDropsTheBoardAndHubChangesClearEverySlot)
{
    RanksRig rig;
    rig.sign_in();
    rig.act([](auto& r, auto& cx) { r.set_visible(true, cx); });
    ASSERT_TRUE(rig.slot().board);
    // The HTTP status stays 200, so the model has to go by the code in the body. Unlike a 503,
    // this answer drops the board and sets no back-off.
    rig.body = R"({"code":10004,"message":"link X"})";
    rig.act([](auto& r, auto& cx) { r.refresh(true, cx); });
    EXPECT_FALSE(rig.slot().board);
    EXPECT_EQ(rig.slot().status, SlotStatus::AccountRequired);
    EXPECT_EQ(rig.slot().backoff, std::chrono::steady_clock::duration {});

    rig.hub.update(rig.app.app(), [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.sign_out(cx); });
    rig.settle();
    EXPECT_TRUE(rig.read().slots().empty());
    auto before = rig.requests();
    // Even a forced refresh is refused without an account.
    rig.act([](auto& r, auto& cx) { r.refresh(true, cx); });
    EXPECT_EQ(rig.requests(), before) << "nothing is asked while signed out";
}

TEST(RanksModel, AnAccountChangeDuringAFetchStartsNoSecondOneAndDropsItsAnswer)
{
    RanksRig rig;
    rig.sign_in();
    rig.hold = true;
    // Updates the model directly instead of through act(), whose settle would wait for the held
    // fetch.
    rig.model.update(rig.app.app(), [](ranks::Ranks& r, gui::Context<ranks::Ranks>& cx) { r.set_visible(true, cx); });
    // Polls for up to 10 s, 2000 times 5 ms.
    for (int i = 0; i < 2000 && rig.requests() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(rig.requests(), 1u);
    // Out and in again while the first answer is held back. The sign-out forgets
    // the credentials on the pool; the next sign-in saves them anew.
    rig.hub.update(rig.app.app(), [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.sign_out(cx); });
    auto profile = rig.home.data() / "account" / "profile.json";
    // Waits for the sign-out's removal to finish; otherwise it could delete the credentials saved
    // again below.
    for (int i = 0; i < 2000 && std::filesystem::exists(profile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(std::filesystem::exists(profile));
    ASSERT_FALSE(rig.keyring->secret());
    rig.save_credentials();
    // The steps of sign_in() without its settle, as the answer is still held.
    rig.hub.update(rig.app.app(), [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.apply_loaded_session(account::load_session(*h.session()), cx); });
    ASSERT_TRUE(rig.read().slot(LeaderboardWindow::Week));
    // The new account's slot is marked in flight by the old fetch, which keeps a second one from
    // starting.
    EXPECT_TRUE(rig.slot().in_flight);
    EXPECT_EQ(rig.requests(), 1u) << "no second fetch beside the running one";
    // The old answer is the old account's: dropped, and the board asked for again.
    rig.body = R"({"code":200,"data":{"entries":[{"rank":1,"user_id":"u2","display_name":"Bo","total":3,"output":1}]}})";
    // Released only after the body is replaced, since the handler reads it once the wait ends.
    rig.hold = false;
    rig.settle();
    // The second request shows that the first answer was not taken for the new account.
    EXPECT_EQ(rig.requests(), 2u);
    ASSERT_TRUE(rig.slot().board);
    EXPECT_EQ(rig.slot().board->entries.at(0).display_name, "Bo");
    EXPECT_FALSE(rig.slot().in_flight);
}

TEST(RanksModel, RefreshRules)
{
    // The rule takes the time as an argument, so plain instants do here without a rig or clock.
    auto t0 = base::Instant {} + 1000s;
    ranks::BoardSlot fresh;
    EXPECT_TRUE(ranks::refresh_allowed(fresh, t0, false));
    ranks::BoardSlot fetched;
    fetched.last_success = t0;
    // The window's edge is exact: 59.9 s after a success is refused, 60 s is allowed.
    EXPECT_FALSE(ranks::refresh_allowed(fetched, t0 + 59s + 900ms, false));
    EXPECT_TRUE(ranks::refresh_allowed(fetched, t0 + 30s, true));
    EXPECT_TRUE(ranks::refresh_allowed(fetched, t0 + 60s, false));
    ranks::BoardSlot failed;
    failed.retry_at = t0 + 5s;
    // The retry time is inclusive too: refused at 3 s, allowed at exactly 5 s, while a force
    // passes before it.
    EXPECT_FALSE(ranks::refresh_allowed(failed, t0 + 3s, false));
    EXPECT_TRUE(ranks::refresh_allowed(failed, t0 + 3s, true));
    EXPECT_TRUE(ranks::refresh_allowed(failed, t0 + 5s, false));
    ranks::BoardSlot running;
    running.in_flight = true;
    // A running fetch is the one state here that a force does not override.
    EXPECT_FALSE(ranks::refresh_allowed(running, t0, true));
}

}
