#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "account/auth.h"
#include "account/http.h"
#include "account/session.h"
#include "account/support/services.h"
#include "base/sha256.h"

using namespace account;
using account_test::read_file;
using account_test::Services;
using test_http::browse;
using test_http::free_port;
using test_http::request_body;
using test_http::response;

namespace {

std::string get(std::string const& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

struct SignInRun {
    Services services;
    std::uint16_t port { free_port() };
    account_test::TempDir scratch;
    std::shared_ptr<Session> session;
    std::atomic<bool> cancel { false };

    explicit SignInRun(std::chrono::seconds wait = std::chrono::seconds(30))
    {
        auto config = services.config();
        config.callback_port = port;
        config.sign_in_wait = wait;
        // The "browser" writes down the address it was asked to open.
        config.browser_command = { "/bin/sh", "-c", "printf %s \"$1\" > \"$0\"", (scratch.path() / "opened").string() };
        session = std::make_shared<Session>(services.dir.path() / "account", config, services.keyring);
    }

    std::future<Outcome<Profile>> start(bool x = true)
    {
        return std::async(std::launch::async, [this, x] { return sign_in(*session, x, cancel); });
    }
    std::string opened()
    {
        for (int i = 0; i < 200 && read_file(scratch.path() / "opened").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return read_file(scratch.path() / "opened");
    }
    // The state the browser was sent with, inside its return address.
    std::string state()
    {
        auto address = opened();
        auto redirect = query_param(address.substr(address.find('?') + 1), "redirect_to").value_or("");
        return query_param(redirect.substr(redirect.find('?') + 1), "state").value_or("");
    }
    // The browser coming back with `query` after this sign-in's state.
    std::string callback(std::string const& query = "")
    {
        return browse(port, get("/auth/callback?state=" + state() + (query.empty() ? "" : "&" + query)));
    }
};

}

TEST(Pkce, VerifierAndChallenge)
{
    std::array<std::uint8_t, 32> bytes {};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 250);
    auto verifier = code_verifier(bytes);
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos) << verifier;
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, AuthorizeAddress)
{
    Config config;
    config.auth_service_base = "https://auth.example";
    EXPECT_EQ(callback_url(config, "s-1"), "http://127.0.0.1:47823/auth/callback?state=s-1");
    EXPECT_EQ(authorize_url(config, true, "ch-_", "s-1"),
        "https://auth.example/auth/v1/authorize?provider=x&redirect_to=http%3A%2F%2F127.0.0.1%3A47823%2Fauth%2Fcallback%3Fstate%3Ds-1"
        "&code_challenge=ch-_&code_challenge_method=s256");
    EXPECT_TRUE(authorize_url(config, false, "c", "s").find("?provider=google&") != std::string::npos);
}

TEST(Pkce, FormEncodingAndQueryParam)
{
    EXPECT_EQ(form_encode("a b*-._~/é"), "a+b*-._%7E%2F%C3%A9");
    std::tuple<char const*, char const*, std::optional<std::string>> const cases[] = {
        { "code=abc&code=def", "code", "abc" },
        { "&&x=1&&code=a%2Bb+c", "code", "a+b c" },
        { "error_description=Access+denied%21", "error_description", "Access denied!" },
        { "c%6Fde=k", "code", "k" },
        { "code", "code", "" },
        { "code=a=b", "code", "a=b" },
        { "codes=1", "code", std::nullopt },
        { "code=%FF", "code", "\xEF\xBF\xBD" },
        { "code=%zz", "code", "%zz" },
        { "", "code", std::nullopt },
    };
    for (auto const& [query, key, value] : cases)
        EXPECT_EQ(query_param(query, key), value) << query;
}

TEST(GrantExchange, AnswersAndRequest)
{
    struct Case {
        int status;
        std::string body;
        std::optional<AccountError> error;
    };
    Case const cases[] = {
        { 200, account_test::grant_json("A", "R"), std::nullopt },
        { 200, R"({"access_token":"a","refresh_token":"r","expires_in":5,"user":{"id":"u"}})", std::nullopt },
        { 400, "{}", AccountError::signed_out() },
        { 401, "{}", AccountError::signed_out() },
        { 403, "{}", AccountError::network("HTTP 403") },
        { 500, "{}", AccountError::network("HTTP 500") },
        { 200, R"({"access_token":"a","refresh_token":"r","user":{"id":"u"}})", AccountError::network("bad token response") },
        { 200, "not json", AccountError::network("bad token response") },
    };
    for (auto const& c : cases) {
        Services services;
        services.on_token = [&](std::string const&) { return response(c.status, c.body); };
        Value body = Value::object();
        body["auth_code"] = "k";
        body["code_verifier"] = "v";
        auto grant = exchange_grant(services.config(), "pkce", body);
        EXPECT_EQ(grant.is_ok(), !c.error) << c.body;
        if (c.error && grant.is_error()) {
            EXPECT_EQ(grant.error(), *c.error) << c.body;
        }
        auto request = services.token_requests().at(0);
        EXPECT_TRUE(request.starts_with("POST /auth/v1/token?grant_type=pkce HTTP/1.1\r\n")) << request;
        EXPECT_EQ(request_body(request), R"({"auth_code":"k","code_verifier":"v"})");
        EXPECT_EQ(test_http::request_header(request, "Content-Type"), "application/json");
        EXPECT_EQ(test_http::request_header(request, "User-Agent"), "tarvel-quorbs/0.1.0");
    }
}

TEST(BrowserSignIn, CallbackAfterAnIconRequest)
{
    SignInRun run;
    auto result = run.start(true);
    auto icon = browse(run.port, get("/favicon.ico"));
    EXPECT_EQ(icon, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto page = run.callback("code=the-code&error=ignored");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ")) << page;
    EXPECT_NE(page.find("<title>Signed in</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<p>You are signed in to TarvelCode. You can close this tab.</p>"), std::string::npos) << page;
    auto body = page.substr(page.find("\r\n\r\n") + 4);
    EXPECT_TRUE(body.starts_with("<!doctype html><html><head><meta charset=\"utf-8\">")) << body;
    EXPECT_NE(page.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);

    auto profile = result.get();
    ASSERT_TRUE(profile.is_ok()) << status_text(profile.error());
    EXPECT_EQ(profile->user_id, "u1");
    EXPECT_EQ(run.session->profile(), *profile);
    EXPECT_EQ(run.services.keyring->secret(), "R1");
    EXPECT_TRUE(std::filesystem::exists(run.services.dir.path() / "account" / "profile.json"));

    // The code went back with the verifier whose challenge the browser got.
    auto exchange = run.services.token_requests().at(0);
    EXPECT_TRUE(exchange.starts_with("POST /auth/v1/token?grant_type=pkce ")) << exchange;
    auto sent = base::json::parse(request_body(exchange));
    ASSERT_TRUE(sent.is_ok());
    EXPECT_EQ(sent->begin().key(), "auth_code");
    EXPECT_EQ((*sent)["auth_code"], "the-code");
    auto verifier = (*sent)["code_verifier"].get<std::string>();
    auto opened = run.opened();
    EXPECT_TRUE(opened.starts_with(run.services.config().auth_service_base + "/auth/v1/authorize?provider=x&redirect_to=http%3A%2F%2F127.0.0.1%3A"
        + std::to_string(run.port) + "%2Fauth%2Fcallback%3Fstate%3D")) << opened;
    EXPECT_EQ(run.state().size(), 22u);
    EXPECT_EQ(query_param(opened.substr(opened.find('?') + 1), "code_challenge"), code_challenge(verifier));
    // The listener is closed once the callback is answered.
    EXPECT_EQ(browse(run.port, get("/auth/callback?code=again"), 1), "no listener");
}

TEST(BrowserSignIn, CallbackFailures)
{
    std::pair<char const*, char const*> const cases[] = {
        { "error_description=Access+was+denied&error=access_denied", "Access was denied" },
        { "error=access_denied", "access_denied" },
        { "", "the callback carried no code" },
    };
    for (auto const& [query, text] : cases) {
        SignInRun run;
        auto result = run.start(false);
        auto page = run.callback(query);
        EXPECT_NE(page.find("<title>Sign-in failed</title>"), std::string::npos) << page;
        EXPECT_NE(page.find("TarvelCode could not sign you in. Close this tab and try again from the app."), std::string::npos);
        EXPECT_EQ(page.find("denied"), std::string::npos) << "nothing of the request is echoed";
        auto outcome = result.get();
        ASSERT_TRUE(outcome.is_error());
        EXPECT_EQ(outcome.error(), AccountError::sign_in(text));
        EXPECT_TRUE(run.services.token_requests().empty());
        EXPECT_FALSE(run.session->profile());
    }
}

TEST(BrowserSignIn, DroppedRequestsAndCancel)
{
    SignInRun run;
    auto result = run.start();
    EXPECT_EQ(browse(run.port, "JUNK\r\n\r\n"), "") << "a one-word request gets no answer";
    auto state = run.state();
    // Another path, or a callback that is not from our browser: the wait goes on.
    for (auto const& target : { "/auth/callbackx?state=" + state + "&code=1", std::string("/auth/callback?code=forged"),
             "/auth/callback?state=" + state + "x&code=forged" })
        EXPECT_EQ(browse(run.port, get(target)).substr(0, 22), "HTTP/1.1 404 Not Found") << target;
    run.cancel = true;
    auto outcome = result.get();
    ASSERT_TRUE(outcome.is_error());
    EXPECT_EQ(outcome.error(), AccountError::sign_in("cancelled"));
}

TEST(BrowserSignIn, RejectedCodeAndUnreachableExchange)
{
    {
        SignInRun run;
        run.services.on_token = [](std::string const&) { return response(400, R"({"error":"invalid_grant"})"); };
        auto result = run.start();
        run.callback("code=stale");
        auto outcome = result.get();
        ASSERT_TRUE(outcome.is_error());
        EXPECT_EQ(status_text(outcome.error()), "sign-in: the sign-in code was rejected");
        EXPECT_FALSE(run.session->profile());
        EXPECT_FALSE(run.services.keyring->secret());
    }
    SignInRun run;
    run.services.on_token = [](std::string const&) { return response(502, ""); };
    auto result = run.start();
    run.callback("code=c");
    EXPECT_EQ(result.get().error(), AccountError::network("HTTP 502"));
}

TEST(BrowserSignIn, BusyPortBrowserMissingAndTimeOut)
{
    {
        SignInRun first;
        auto waiting = first.start();
        browse(first.port, "X\r\n\r\n"); // the first one is listening now
        std::atomic<bool> cancel { false };
        auto busy = sign_in(*first.session, true, cancel);
        ASSERT_TRUE(busy.is_error());
        EXPECT_TRUE(busy.error().text.starts_with("port " + std::to_string(first.port) + " is busy: ")) << busy.error().text;
        EXPECT_EQ(sign_in_notice(busy.error()), SignInNotice::Busy);
        first.cancel = true;
        EXPECT_EQ(waiting.get().error(), AccountError::sign_in("cancelled"));
    }
    {
        SignInRun run;
        auto config = run.session->config();
        config.browser_command = { "/nonexistent/browser" };
        Session session(run.services.dir.path() / "account", config, run.services.keyring);
        auto outcome = sign_in(session, true, run.cancel);
        ASSERT_TRUE(outcome.is_error());
        EXPECT_TRUE(outcome.error().text.starts_with("cannot open the browser: ")) << outcome.error().text;
    }
    SignInRun run(std::chrono::seconds(1));
    auto outcome = run.start().get();
    ASSERT_TRUE(outcome.is_error());
    EXPECT_EQ(outcome.error(), AccountError::sign_in("timed out waiting for the browser"));
    EXPECT_EQ(sign_in_notice(outcome.error()), SignInNotice::TimedOut);
}
