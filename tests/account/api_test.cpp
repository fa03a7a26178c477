#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "account/api.h"
#include "account/session.h"
#include "account/support/services.h"

using namespace account;
using account_test::envelope;
using account_test::Services;
using test_http::request_body;
using test_http::request_header;
using test_http::request_target;
using test_http::response;

namespace {

struct AnswerCase {
    int status;
    std::string body;
    std::optional<AccountError> error; // nothing: a board
    std::string text_start {};         // for Network errors checked by prefix
};

}

TEST(AccountApi, AnswersJudgedByEnvelopeCode)
{
    AnswerCase const cases[] = {
        { 200, envelope(200, R"({"entries":[{"rank":1,"display_name":"Ada"}]})"), std::nullopt },
        { 200, R"({"code":200,"data":{},"extra":[1,2]})", std::nullopt },
        { 200, envelope(200, "null"), AccountError::server(200, "missing data") },
        { 200, R"({"code":200})", AccountError::server(200, "missing data") },
        { 200, R"({"code":10003})", AccountError::signed_out() },
        { 200, R"({"code":10004,"message":"link X"})", AccountError::x_required() },
        { 200, envelope(500, "null", "overloaded"), AccountError::server(500, "overloaded") },
        { 200, R"({"code":-1,"data":null})", AccountError::server(-1, "") },
        { 401, envelope(200, "{}"), AccountError::network("HTTP 401") },
        { 500, "oops", AccountError::network("HTTP 500") },
        { 200, R"({"code":200,"data":{}} {"code":200})", AccountError::network(""), "bad body: " },
        { 200, R"({"message":"no code"})", AccountError::network(""), "bad body: " },
        { 200, R"({"code":200,"code":200})", AccountError::network(""), "bad body: " },
        { 200, R"({"code":200,"data":{"entries":[{"x_url":null}]}})", AccountError::network(""), "bad body: " },
    };
    for (auto const& c : cases) {
        test_http::LoopbackServer server([&](std::string const&) { return response(c.status, c.body); });
        auto board = api_get(server.url("/board"), LeaderboardWindow::Day, "1", "T");
        if (!c.error) {
            EXPECT_TRUE(board.is_ok()) << c.body << " -> " << status_text(board.error());
            continue;
        }
        ASSERT_TRUE(board.is_error()) << c.body;
        if (c.text_start.empty()) {
            EXPECT_EQ(board.error(), *c.error) << c.body << " -> " << status_text(board.error());
        } else {
            EXPECT_EQ(board.error().kind, AccountError::Kind::Network) << c.body;
            EXPECT_TRUE(board.error().text.starts_with(c.text_start)) << c.body << " -> " << board.error().text;
        }
    }
}

TEST(AccountApi, MissingCodeIsNamedInTheText)
{
    test_http::LoopbackServer server([](std::string const&) { return response(200, R"({"data":{}})"); });
    auto board = api_get(server.url("/"), LeaderboardWindow::Day, "1", "T");
    ASSERT_TRUE(board.is_error());
    EXPECT_NE(board.error().text.find("code"), std::string::npos) << board.error().text;
}

TEST(AccountApi, TransportFailures)
{
    std::string closed;
    {
        test_http::LoopbackServer server([](std::string const&) { return std::string(); });
        closed = server.url("/");
    }
    auto refused = api_get(closed, LeaderboardWindow::Day, "1", "T");
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error(), AccountError::network("Connection Failed"));
    auto scheme = api_get("ftp://127.0.0.1/x", LeaderboardWindow::Day, "1", "T");
    ASSERT_TRUE(scheme.is_error());
    EXPECT_EQ(scheme.error(), AccountError::network("Unknown Scheme"));
    // A cut-off body is an unreadable envelope.
    test_http::LoopbackServer cut([](std::string const&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"code\":200"); });
    auto partial = api_get(cut.url("/"), LeaderboardWindow::Day, "1", "T");
    ASSERT_TRUE(partial.is_error());
    EXPECT_TRUE(partial.error().text.starts_with("bad body: ")) << partial.error().text;
}

TEST(AccountApi, LeaderboardRequestShapeAndLimits)
{
    Services services;
    auto session = services.restored_session();
    std::pair<std::uint32_t, char const*> const limits[] = { { 50, "50" }, { 0, "1" }, { 200, "200" }, { 5000, "200" } };
    for (auto [limit, text] : limits) {
        auto board = fetch_leaderboard(*session, LeaderboardWindow::Week, limit);
        ASSERT_TRUE(board.is_ok()) << status_text(board.error());
        auto request = services.api_requests().back();
        EXPECT_EQ(request_target(request), std::string("/api/v1/quorbs/leaderboard?window=week&limit=") + text);
        EXPECT_TRUE(request.starts_with("GET ")) << request;
        EXPECT_EQ(request_header(request, "Authorization"), "Bearer A1");
        EXPECT_EQ(request_header(request, "User-Agent"), "tarvel-quorbs/0.1.0");
    }
    // One refresh served all four calls.
    EXPECT_EQ(services.token_requests().size(), 1u);
}

TEST(AccountApi, UploadBodyAndAcceptedCount)
{
    Services services;
    services.on_api = [](std::string const&) { return response(200, envelope(200, R"({"accepted":3})")); };
    auto session = services.restored_session();
    std::vector<DayItem> days { { "2025-03-02", Day { 1, 2, 3, 4, 5 } }, { "2025-03-01", Day {} } };
    auto accepted = upload_usage(*session, "dev-1", days);
    ASSERT_TRUE(accepted.is_ok()) << status_text(accepted.error());
    EXPECT_EQ(*accepted, 3u);
    auto request = services.api_requests().back();
    EXPECT_TRUE(request.starts_with("POST /api/v1/quorbs/usage HTTP/1.1\r\n")) << request;
    EXPECT_EQ(request_header(request, "Content-Type"), "application/json");
    EXPECT_EQ(request_body(request),
        R"({"device_id":"dev-1","client":"tarvel-quorbs/0.1.0","days":[{"day":"2025-03-02","input":1,"output":2,"cache_creation":3,"cache_read":4,"messages":5},)"
        R"({"day":"2025-03-01","input":0,"output":0,"cache_creation":0,"cache_read":0,"messages":0}]})");
}

TEST(AccountApi, RefusedTokenRefreshesAndAsksOnce)
{
    struct Case {
        std::vector<std::string> answers;
        size_t api_calls;
        size_t token_calls;
        bool ok;
        AccountError error {};
    };
    Case const cases[] = {
        { { R"({"code":10003})", envelope(200, "{}") }, 2, 2, true },
        { { R"({"code":10003})", R"({"code":10003})" }, 2, 2, false, AccountError::signed_out() },
        { { R"({"code":10004})" }, 1, 1, false, AccountError::x_required() },
        { { envelope(500, "null", "down") }, 1, 1, false, AccountError::server(500, "down") },
    };
    for (auto const& c : cases) {
        Services services;
        std::atomic<size_t> n { 0 };
        services.on_api = [&](std::string const&) { return response(200, c.answers[std::min(n++, c.answers.size() - 1)]); };
        std::atomic<int> refresh { 0 };
        services.on_token = [&](std::string const&) {
            ++refresh;
            return response(200, account_test::grant_json("A" + std::to_string(refresh.load()), "R" + std::to_string(refresh.load())));
        };
        auto session = services.restored_session();
        auto board = fetch_leaderboard(*session, LeaderboardWindow::All, 10);
        EXPECT_EQ(board.is_ok(), c.ok) << c.answers[0];
        if (!c.ok && board.is_error()) {
            EXPECT_EQ(board.error(), c.error) << c.answers[0];
        }
        auto api = services.api_requests();
        EXPECT_EQ(api.size(), c.api_calls) << c.answers[0];
        EXPECT_EQ(services.token_requests().size(), c.token_calls) << c.answers[0];
        if (api.size() == 2) {
            EXPECT_EQ(request_header(api[1], "Authorization"), "Bearer A2");
        }
    }
}

TEST(AccountApi, HttpUnauthorizedIsNotRetried)
{
    Services services;
    services.on_api = [](std::string const&) { return response(401, ""); };
    auto session = services.restored_session();
    auto board = fetch_leaderboard(*session, LeaderboardWindow::Day, 10);
    ASSERT_TRUE(board.is_error());
    EXPECT_EQ(board.error(), AccountError::network("HTTP 401"));
    EXPECT_EQ(services.api_requests().size(), 1u);
    EXPECT_TRUE(session->profile()) << "an HTTP status is not a sign-out";
}

TEST(AccountApi, SignedOutSendsNothing)
{
    Services services;
    auto session = services.session();
    auto board = fetch_leaderboard(*session, LeaderboardWindow::Day, 10);
    ASSERT_TRUE(board.is_error());
    EXPECT_EQ(board.error(), AccountError::signed_out());
    EXPECT_TRUE(services.api_requests().empty());
    EXPECT_TRUE(services.token_requests().empty());
}

TEST(AccountApi, ConcurrentCallersShareOneRefresh)
{
    Services services;
    services.on_token = [](std::string const&) {
        // Slow enough that every caller arrives while the refresh runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return response(200, account_test::grant_json("A1", "R1"));
    };
    auto session = services.restored_session();
    std::vector<std::thread> threads;
    std::atomic<int> ok { 0 };
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            if (fetch_leaderboard(*session, LeaderboardWindow::Day, 5).is_ok())
                ++ok;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 6);
    EXPECT_EQ(services.token_requests().size(), 1u);
    for (auto const& request : services.api_requests())
        EXPECT_EQ(request_header(request, "Authorization"), "Bearer A1");
}

TEST(AccountApi, ProxyVariablesAreNotRead)
{
    test_http::LoopbackServer proxy([](std::string const&) { return response(200, envelope(200, R"({"entries":[{"rank":99}]})")); });
    test_http::LoopbackServer direct([](std::string const&) { return response(200, envelope(200, R"({"entries":[]})")); });
    std::vector<std::unique_ptr<account_test::ScopedEnv>> env;
    for (auto const* name : { "ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy" })
        env.push_back(std::make_unique<account_test::ScopedEnv>(name, proxy.url("")));
    env.push_back(std::make_unique<account_test::ScopedEnv>("NO_PROXY", std::nullopt));
    env.push_back(std::make_unique<account_test::ScopedEnv>("no_proxy", std::nullopt));
    auto board = api_get(direct.url("/b"), LeaderboardWindow::Day, "1", "T");
    ASSERT_TRUE(board.is_ok()) << status_text(board.error());
    EXPECT_TRUE(board->entries.empty());
    EXPECT_TRUE(proxy.requests().empty());
}

TEST(AccountApi, StatusTexts)
{
    std::pair<AccountError, char const*> const cases[] = {
        { AccountError::signed_out(), "not signed in" },
        { AccountError::x_required(), "an X account is required" },
        { AccountError::network("HTTP 502"), "network: HTTP 502" },
        { AccountError::server(500, "overloaded"), "server 500: overloaded" },
        { AccountError::server(-1, ""), "server -1: " },
        { AccountError::sign_in("the sign-in code was rejected"), "sign-in: the sign-in code was rejected" },
    };
    for (auto const& [error, text] : cases)
        EXPECT_EQ(status_text(error), text);

    std::pair<AccountError, SignInNotice> const notices[] = {
        { AccountError::network("Dns Failed"), SignInNotice::Unreachable },
        { AccountError::sign_in("port 47823 is busy: Address already in use"), SignInNotice::Busy },
        { AccountError::sign_in("timed out waiting for the browser"), SignInNotice::TimedOut },
        { AccountError::sign_in("the sign-in code was rejected"), SignInNotice::Failed },
        { AccountError::sign_in("cancelled"), SignInNotice::Failed },
        { AccountError::server(500, "busy"), SignInNotice::Failed },
        { AccountError::signed_out(), SignInNotice::Failed },
    };
    for (auto const& [error, notice] : notices)
        EXPECT_EQ(sign_in_notice(error), notice) << status_text(error);
}

// The service is trusted with numbers, not with how much or what is drawn.
TEST(AccountApi, BoardsKeepTheRowsAskedForAndNamesSafeToDraw)
{
    Board board;
    for (int i = 0; i < 300; ++i)
        board.entries.push_back({ .rank = std::uint32_t(i + 1), .display_name = "p" + std::to_string(i) });
    board.entries[0].display_name = "\x1b[31mEve\u202Egnp.exe\u2066x\u2069\r\n" + std::string(7 << 20, 'a');
    board.entries[1].display_name = "Zoë 山田";
    board.entries[2].x_handle = std::string("h\0\x7f\xc2\x85i", 6);
    keep_displayable(board, 200);
    ASSERT_EQ(board.entries.size(), 200u);
    EXPECT_EQ(board.entries[0].display_name, "[31mEvegnp.exex" + std::string(MAX_NAME_CHARS - 15, 'a'));
    EXPECT_EQ(board.entries[1].display_name, "Zoë 山田");
    EXPECT_EQ(board.entries[2].x_handle, "hi");
    EXPECT_EQ(board.entries[199].display_name, "p199");
}
