// The account hub against the real account client: a loopback service, a
// temporary home with agent logs, an in-memory keyring and the test clock.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "account/http_server.h"
#include "app/hub/hub.h"
#include "app/state_env.h"
#include "gui/test_app.h"
#include "texts/i18n.h"

namespace {

using hub::AccountState;
using hub::Hub;
using Kind = AccountState::Kind;

using test_http::free_port;

// Runs the hub with its background work against a local server, so sign-in, sync and upload can be
// watched from outside. A test prepares the home, keyring and config first, then calls start(),
// which creates the Hub and lets it settle; later steps go through hub.update and run_until_idle
// or advance_clock. The sync timers follow the test clock, while the server and the code exchange
// take real time, so the helpers for those poll with sleeps. The server's handler and the test
// share the atomic members.
struct HubRig {
    test_env::TempHome home;
    // The status for requests other than the code exchange. With 503 an upload fails in the way
    // the hub logs as a network failure.
    std::atomic<int> status { 503 };
    // The sign-in's code exchange answers a grant once `grant_released` is set.
    std::atomic<bool> token_asked { false }, grant_released { false };
    // Leaves the code exchange out, so a test can tell an upload from the sign-in's own request.
    std::atomic<int> api_requests { 0 };
    // Declared after the atomics, because the handler uses them: they are built before the server
    // and destroyed after it.
    test_http::LoopbackServer server { [this](std::string const& request) {
        if (request.find("/auth/v1/token?grant_type=pkce") == std::string::npos) {
            ++api_requests;
            return test_http::json_response(status.load(), "{}");
        }
        // Set before the wait, so the test knows that the exchange is under way while its answer
        // is held back.
        token_asked = true;
        // Holds the answer until the test sets grant_released. A test whose browser returns a code
        // has to set it, or this request never ends.
        while (!grant_released)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return test_http::json_response(200, R"({"access_token":"A1","refresh_token":"R1","expires_in":3600,"token_type":"bearer","user":{"id":"u1","email":"ada@example.com",)"
                         R"("identities":[{"provider":"x","identity_data":{"user_name":"@ada","name":"Ada L"},"last_sign_in_at":"2025-06-01T10:00:00Z"}]}})");
    } };
    // Shared with the hub, so a test can look at the secret the hub stored or cleared.
    std::shared_ptr<account::MemoryKeyring> keyring { std::make_shared<account::MemoryKeyring>() };
    gui::TestApp app;
    account::Config config;

    HubRig()
    {
        // Both services live on the one server; the handler tells them apart by the token path.
        config.account_api_base = server.url("/api/v1");
        config.auth_service_base = server.url("");
        config.callback_port = free_port();
        config.sign_in_wait = std::chrono::seconds(20);
        // A command that exits at once and brings no code back, so a sign-in stays waiting until
        // it is cancelled or its wait runs out.
        config.browser_command = { "/bin/true" };
    }
    // A browser that comes straight back to the callback with a code.
    void browser_returns_a_code()
    {
        // Call it before start(), which hands the config to the hub.
        config.browser_command = test_http::returning_browser(config.callback_port);
    }
    bool wait_for_token_request()
    {
        // Waits up to 1000 × 10 ms = 10 s of real time, and returns false if the request never
        // came.
        for (int i = 0; i < 1000 && !token_asked; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return token_asked;
    }
    std::filesystem::path dir() const { return home.data() / "account"; }
    // One counted reply today (the test clock's date) in the agent's logs.
    void add_usage(std::string const& id)
    {
        // The id goes into the file name, the request id and the message id, so replies with
        // different ids count separately. Each is worth 10 + 5 + 2 + 3 = 20 tokens.
        home.write(home.home() / ".claude" / "projects" / "p" / (id + ".jsonl"),
            R"({"type":"assistant","timestamp":"2023-11-14T10:00:00Z","requestId":"r-)" + id + R"(","message":{"id":"m-)" + id
                + R"(","role":"assistant","usage":{"input_tokens":10,"output_tokens":5,"cache_creation_input_tokens":2,"cache_read_input_tokens":3}}})"
                + "\n");
    }
    void save_sign_in()
    {
        // A saved sign-in has two parts, the profile on disk and the refresh token in the keyring.
        // Both have to be there before start() for the hub to come up signed in.
        home.write(dir() / "profile.json", R"({"user_id":"u1","name":"Ada","handle":"ada","avatar_url":null})");
        (void)keyring->set("R0");
    }
    gui::Entity<Hub> start()
    {
        auto hub = Hub::create(app.app(), dir(), config, keyring);
        // Finishes the load and the first scan, so the returned hub already has its state and its
        // totals.
        app.run_until_idle();
        return hub;
    }
    Hub const& read(gui::Entity<Hub> const& hub) { return hub.read(app.app()); }
};

TEST(HubState, StartUpWithoutASavedSignInScansButNeverUploads)
{
    HubRig rig;
    rig.add_usage("a");
    auto hub = rig.start();
    auto const& h = rig.read(hub);
    EXPECT_EQ(h.state().kind, Kind::SignedOut);
    ASSERT_TRUE(h.summary());
    EXPECT_EQ(h.summary()->all.tokens(), 20u);
    ASSERT_TRUE(h.history());
    EXPECT_EQ(h.cycles(), 1u);
    // The usage was scanned, but without a sign-in nothing goes to the server.
    EXPECT_TRUE(rig.server.requests().empty());

    // Signed out: the next cycle comes 600 s later, not before.
    rig.app.advance_clock(std::chrono::seconds(599));
    EXPECT_EQ(rig.read(hub).cycles(), 1u);
    rig.app.advance_clock(std::chrono::seconds(1));
    EXPECT_EQ(rig.read(hub).cycles(), 2u);
    EXPECT_TRUE(rig.server.requests().empty());
}

TEST(HubState, UnchangedUsageKeepsTheSharedHistory)
{
    HubRig rig;
    rig.add_usage("a");
    auto hub = rig.start();
    // Holding this copy keeps the old history alive, so a new one cannot turn up at the same
    // address and pass for it.
    auto first = rig.read(hub).history();
    int notified = 0;
    auto sub = rig.app.app().observe(hub, [&](gui::Entity<Hub> const&, gui::App&) { ++notified; });
    rig.app.advance_clock(std::chrono::seconds(600));
    EXPECT_EQ(rig.read(hub).history().get(), first.get());
    // The cycle still notifies its observers once, although the history stayed the same object.
    EXPECT_EQ(notified, 1);
    rig.add_usage("b");
    rig.app.advance_clock(std::chrono::seconds(600));
    EXPECT_NE(rig.read(hub).history().get(), first.get());
    // Two replies of 20 tokens each.
    EXPECT_EQ(rig.read(hub).summary()->all.tokens(), 40u);
}

TEST(HubState, RestoredSessionUploadsAtOnceAndBacksOffWhileTheServiceIsDown)
{
    HubRig rig;
    rig.add_usage("a");
    rig.save_sign_in();
    // The capture starts before the hub does, because the first upload already fails inside
    // start().
    testing::internal::CaptureStderr();
    auto hub = rig.start();
    EXPECT_EQ(rig.read(hub).state().kind, Kind::SignedIn);
    // The load's wake-up ran a second cycle with an upload, which failed.
    EXPECT_EQ(rig.read(hub).cycles(), 2u);
    EXPECT_FALSE(rig.server.requests().empty());
    // The wait doubles after each failure and stops at 600: 480 would become 960, which is cut to
    // 600.
    auto gaps = std::vector<int> { 30, 60, 120, 240, 480, 600, 600 };
    for (int gap : gaps) {
        auto before = rig.read(hub).cycles();
        // Stopping one second short shows that the cycle comes at the end of the gap and not
        // before it.
        rig.app.advance_clock(std::chrono::seconds(gap - 1));
        EXPECT_EQ(rig.read(hub).cycles(), before) << gap;
        rig.app.advance_clock(std::chrono::seconds(1));
        EXPECT_EQ(rig.read(hub).cycles(), before + 1) << gap;
    }
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("tarvel-quorbs: usage upload: network: "), std::string::npos) << log;
    // A network failure keeps the sign-in.
    EXPECT_EQ(rig.read(hub).state().kind, Kind::SignedIn);

    // Showing the ranks runs a cycle at once without an upload before it is due.
    auto requests = rig.server.requests().size();
    hub.update(rig.app.app(), [](Hub& h, gui::Context<Hub>&) { h.wake_sync(false); });
    rig.app.run_until_idle();
    // The last failure put the next upload 600 s ahead, so this cycle only scans.
    EXPECT_EQ(rig.server.requests().size(), requests);
    // A sign-in's wake-up uploads at once and resets the back-off.
    hub.update(rig.app.app(), [](Hub& h, gui::Context<Hub>&) { h.wake_sync(true); });
    rig.app.run_until_idle();
    EXPECT_GT(rig.server.requests().size(), requests);
    // The wake-up set the back-off to 30 s, and the failed upload then doubled it for the next
    // failure.
    EXPECT_EQ(rig.read(hub).schedule().backoff, std::chrono::seconds(60));
}

TEST(HubState, UploadScheduleAfterSuccessAndXRequired)
{
    hub::UploadSchedule s;
    base::Instant t0 {};
    // Of the four results recorded in this test, only the network failure returns true.
    EXPECT_FALSE(s.record(account::Outcome<std::uint64_t>(3), t0));
    EXPECT_EQ(s.next_upload, t0 + std::chrono::seconds(600));
    EXPECT_EQ(s.wait(true, t0), std::chrono::seconds(600));
    // Half a second is left, and wait rounds it up to 1 s. Rounded down, it would be 0 and the
    // cycle would run before the upload is due.
    EXPECT_EQ(s.wait(true, t0 + std::chrono::milliseconds(599'500)), std::chrono::seconds(1));
    EXPECT_EQ(s.wait(false, t0), std::chrono::seconds(600));
    EXPECT_TRUE(s.record(account::Outcome<std::uint64_t>(account::AccountError::network("down")), t0));
    EXPECT_FALSE(s.record(account::Outcome<std::uint64_t>(account::AccountError::x_required()), t0));
    // The x_required result puts the back-off at its start value again, after the network failure
    // before it.
    EXPECT_EQ(s.backoff, std::chrono::seconds(30));
    // A cycle that tried no upload leaves the schedule alone: an hour later next_upload is still
    // the t0 + 600 s that x_required set.
    EXPECT_FALSE(s.record(hub::UploadNotAttempted {}, t0 + std::chrono::hours(1)));
    EXPECT_EQ(s.next_upload, t0 + std::chrono::seconds(600));
}

TEST(HubState, PressingAProviderAgainCancelsQuietly)
{
    HubRig rig;
    auto hub = rig.start();
    int changes = 0;
    auto sub = rig.app.app().subscribe<hub::AccountChanged>(hub, [&](gui::Entity<Hub> const&, hub::AccountChanged const&, gui::App&) { ++changes; });
    testing::internal::CaptureStderr();
    hub.update(rig.app.app(), [](Hub& h, gui::Context<Hub>& cx) { h.sign_in(hub::SignInProvider::X, cx); });
    EXPECT_EQ(rig.read(hub).state().kind, Kind::SigningIn);
    EXPECT_EQ(rig.read(hub).pending_provider(), hub::SignInProvider::X);
    // Any press during a sign-in cancels it, also one on another provider. X stays pending until
    // the cancelled sign-in has ended in run_until_idle.
    hub.update(rig.app.app(), [](Hub& h, gui::Context<Hub>& cx) { h.sign_in(hub::SignInProvider::Google, cx); });
    EXPECT_EQ(rig.read(hub).pending_provider(), hub::SignInProvider::X) << "the second press starts nothing";
    rig.app.run_until_idle();
    // A cancel by the user is not an error, so it leaves neither a log line nor a notice.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rig.read(hub).state().kind, Kind::SignedOut);
    EXPECT_FALSE(rig.read(hub).notice());
    EXPECT_FALSE(rig.read(hub).pending_provider());
    // One change into SigningIn and one back to SignedOut; the second press adds none of its own.
    EXPECT_EQ(changes, 2);
}

TEST(HubState, ASignInThatEndsAfterCancelOrSignOutIsNotApplied)
{
    // Two ways to give up: a second press on the provider, and a sign-out.
    for (bool sign_out : { false, true }) {
        HubRig rig;
        rig.browser_returns_a_code();
        auto hub = rig.start();
        int uploads_before = rig.api_requests;
        hub.update(rig.app.app(), [](Hub& h, gui::Context<Hub>& cx) { h.sign_in(hub::SignInProvider::X, cx); });
        // Without this wait the cancel could land before the code came back, and the late grant
        // would not be tested.
        ASSERT_TRUE(rig.wait_for_token_request());
        // The user gives up while the code is being exchanged.
        hub.update(rig.app.app(), [&](Hub& h, gui::Context<Hub>& cx) {
            if (sign_out)
                h.sign_out(cx);
            else
                h.sign_in(hub::SignInProvider::X, cx);
        });
        // Released only after the cancel, so a valid grant arrives for a sign-in that nobody
        // awaits any more.
        rig.grant_released = true;
        rig.app.run_until_idle();
        rig.app.run_until_idle();
        EXPECT_EQ(rig.read(hub).state().kind, Kind::SignedOut) << sign_out;
        EXPECT_FALSE(rig.read(hub).pending_provider()) << sign_out;
        // The grant must leave no trace: no profile in the session or on disk, no token in the
        // keyring and no upload.
        EXPECT_FALSE(rig.read(hub).session()->profile()) << sign_out;
        EXPECT_FALSE(rig.keyring->secret()) << sign_out;
        EXPECT_FALSE(std::filesystem::exists(rig.dir() / "profile.json")) << sign_out;
        EXPECT_EQ(rig.api_requests, uploads_before) << sign_out;
    }
}

TEST(HubState, ASignInStillAwaitedIsApplied)
{
    HubRig rig;
    rig.browser_returns_a_code();
    // Set in advance, so the handler answers the exchange without holding it.
    rig.grant_released = true;
    auto hub = rig.start();
    hub.update(rig.app.app(), [](Hub& h, gui::Context<Hub>& cx) { h.sign_in(hub::SignInProvider::X, cx); });
    // The browser and the exchange take real time, so the loop alternates between running the app
    // and sleeping, for about 5 s at most.
    for (int i = 0; i < 500 && rig.read(hub).state().kind != Kind::SignedIn; ++i) {
        rig.app.run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(rig.read(hub).state().kind, Kind::SignedIn);
    // The keyring holds the grant's refresh token R1, not its access token A1.
    EXPECT_EQ(rig.keyring->secret(), "R1");
}

TEST(HubState, FailedSignInsLeaveTheirNotice)
{
    HubRig rig;
    // The callback port is taken: another sign-in is waiting.
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(rig.config.callback_port);
    // Bound before the sign-in starts, on the same loopback port that the hub's callback needs.
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(blocker, 1);
    auto hub = rig.start();
    testing::internal::CaptureStderr();
    hub.update(rig.app.app(), [](Hub& h, gui::Context<Hub>& cx) { h.sign_in(hub::SignInProvider::Google, cx); });
    rig.app.run_until_idle();
    auto log = testing::internal::GetCapturedStderr();
    ::close(blocker);
    EXPECT_EQ(rig.read(hub).state().kind, Kind::SignedOut);
    EXPECT_EQ(rig.read(hub).notice(), "Another sign-in is waiting. Finish it in the browser.");
    EXPECT_TRUE(log.starts_with("tarvel-quorbs: sign-in: ")) << log;

    // The next press clears the notice at once.
    hub.update(rig.app.app(), [](Hub& h, gui::Context<Hub>& cx) { h.sign_in(hub::SignInProvider::X, cx); });
    EXPECT_FALSE(rig.read(hub).notice());
    // This press cancels the sign-in started above. Its browser never calls back, so
    // run_until_idle would otherwise have to sit out the wait.
    hub.update(rig.app.app(), [](Hub& h, gui::Context<Hub>& cx) { h.sign_in(hub::SignInProvider::X, cx); });
    rig.app.run_until_idle();
}

TEST(HubState, NoticeTextsByErrorAndLanguage)
{
    using account::AccountError;
    struct Case {
        AccountError error;
        std::array<char const*, 3> texts;
    };
    // Both the kind and the text of an error count: "busy" and "timed out" pick their notices only
    // in a sign-in error, so the server error holding both words gets the general one. The match
    // is case-sensitive, as "Busy" shows.
    Case const cases[] = {
        { AccountError::network("refused"), { "Can't reach the sign-in server.", "连不上登录服务器。", "サインインサーバーに接続できません。" } },
        { AccountError::sign_in("port 47823 is busy: in use"), { "Another sign-in is waiting. Finish it in the browser.", "已有一次登录在等待，请在浏览器里完成。",
                                                                "別のサインインが待機中です。ブラウザで完了してください。" } },
        { AccountError::sign_in("timed out waiting for the browser"),
            { "Sign-in timed out. Try again.", "登录超时，请重试。", "サインインがタイムアウトしました。もう一度お試しください。" } },
        { AccountError::server(500, "busy timed out"), { "Sign-in failed. Try again.", "登录失败，请重试。", "サインインに失敗しました。もう一度お試しください。" } },
        { AccountError::sign_in("Busy"), { "Sign-in failed. Try again.", "登录失败，请重试。", "サインインに失敗しました。もう一度お試しください。" } },
    };
    // In the order of the texts in each case, since one index is used for both.
    char const* codes[] = { "en", "zh-Hans", "ja" };
    for (int lang = 0; lang < 3; ++lang) {
        i18n::set_language(codes[lang]);
        for (auto const& c : cases)
            EXPECT_EQ(hub::sign_in_notice_text(c.error), c.texts[lang]) << c.error.text;
    }
    // Other tests here compare English notices without setting the language.
    i18n::set_language("en");
}

TEST(HubState, EqualStatesChangeNothingAndCheckSessionOnlySignsOut)
{
    HubRig rig;
    rig.save_sign_in();
    auto hub = rig.start();
    int changes = 0, notified = 0;
    auto sub = rig.app.app().subscribe<hub::AccountChanged>(hub, [&](gui::Entity<Hub> const&, hub::AccountChanged const&, gui::App&) { ++changes; });
    auto obs = rig.app.app().observe(hub, [&](gui::Entity<Hub> const&, gui::App&) { ++notified; });
    // A copy of the profile, so the state built from it equals the current one by value without
    // being the same object.
    auto same = *rig.read(hub).state().profile;
    hub.update(rig.app.app(), [&](Hub& h, gui::Context<Hub>& cx) { h.set_state(AccountState::signed_in(same), cx); });
    rig.app.run_until_idle();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(notified, 0);

    // The session still has a profile: an older one in the hub stays.
    auto older = same;
    older.name = "Old";
    // check_session asks whether the session still has a profile, not whether it matches: the
    // session holds "Ada", and the hub keeps "Old".
    hub.update(rig.app.app(), [&](Hub& h, gui::Context<Hub>& cx) {
        h.set_state(AccountState::signed_in(older), cx);
        h.check_session(cx);
    });
    EXPECT_EQ(rig.read(hub).state().profile->name, "Old");

    // Signing out keeps the totals on screen and clears the saved sign-in.
    hub.update(rig.app.app(), [](Hub& h, gui::Context<Hub>& cx) { h.sign_out(cx); });
    rig.app.run_until_idle();
    EXPECT_EQ(rig.read(hub).state().kind, Kind::SignedOut);
    // The totals come from the local logs, so they do not depend on the sign-in.
    EXPECT_TRUE(rig.read(hub).history());
    EXPECT_FALSE(std::filesystem::exists(rig.dir() / "profile.json"));
    EXPECT_FALSE(rig.keyring->secret());
}

}
