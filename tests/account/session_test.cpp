/*
 * Takes a session through restore, token refresh, sign-out and usage upload, with Services
 * supplying the replies, the keyring and a temporary data directory. load_session needs a saved
 * profile and a refresh token; access_token then exchanges that token for a grant, which replaces
 * both, and sync_usage sends pending days for the signed-in user. The tests count the recorded
 * requests to tell a network call from an answer given locally. Handlers can be replaced in the
 * middle of a test, so an expectation holds for the handler set last.
 */
#include <gtest/gtest.h>

#include "account/api.h"
#include "account/session.h"
#include "account/support/services.h"
#include "account/usage.h"
#include "base/clock.h"

using namespace account;
using account_test::envelope;
using account_test::read_file;
using account_test::Services;
using account_test::write_file;
using test_http::request_body;
using test_http::response;

namespace account {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to be in the namespace of
// Profile; a failed comparison then shows these fields.
void PrintTo(Profile const& p, std::ostream* os)
{
    *os << "{" << p.user_id << ", " << p.name << ", " << p.handle.value_or("none") << ", " << p.avatar_url.value_or("none") << "}";
}
}

namespace {

// Installs a test clock for one test.
class ClockScope {
public:
    // set_clock receives a pointer, so the clock must outlive its installation: the member is
    // built before this body runs, and the destructor body takes it out before the member goes.
    ClockScope() { base::set_clock(&clock); }
    ~ClockScope() { base::set_clock(nullptr); }
    base::TestClock clock;
};

}

// Each attempt uses a new session, so that nothing kept in memory by an earlier one can help a
// later one.
TEST(Session, RestoreNeedsProfileAndKeyring)
{
    Services services;
    auto profile = services.dir.path() / "account" / "profile.json";
    {
        auto s = services.session();
        EXPECT_FALSE(load_session(*s)) << "nothing saved";
    }
    write_file(profile, R"({"user_id":"u1","name":"Ada","handle":null,"avatar_url":null})");
    {
        auto s = services.session();
        EXPECT_FALSE(load_session(*s)) << "no keyring entry";
        EXPECT_TRUE(std::filesystem::exists(profile)) << "nothing is deleted";
    }
    (void)services.keyring->set("");
    {
        auto s = services.session();
        EXPECT_FALSE(load_session(*s)) << "an empty secret is no entry";
    }
    services.keyring->set_broken(true);
    {
        auto s = services.session();
        EXPECT_FALSE(load_session(*s)) << "no keyring daemon";
    }
    services.keyring->set_broken(false);
    (void)services.keyring->set("R0");
    // The keyring now works and holds R0, so only the profile, with user_id given twice, can cause
    // the refusal.
    write_file(profile, R"({"user_id":"u1","name":"Ada","user_id":"u2"})");
    {
        auto s = services.session();
        EXPECT_FALSE(load_session(*s)) << "a broken profile.json";
    }
    write_file(profile, R"({"user_id":"u1","name":"Ada","handle":null,"avatar_url":null})");
    auto s = services.session();
    auto restored = load_session(*s);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->name, "Ada");
    EXPECT_EQ(s->profile(), restored);

    // The first token comes from the stored refresh token.
    auto token = access_token(*s);
    ASSERT_TRUE(token.is_ok()) << status_text(token.error());
    EXPECT_EQ(*token, "A1");
    auto requests = services.token_requests();
    // One request in all, so load_session itself sent none.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(test_http::request_target(requests[0]), "/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(request_body(requests[0]), R"({"refresh_token":"R0"})");
    EXPECT_EQ(test_http::request_header(requests[0], "apikey"), "test-publishable-key");
    EXPECT_EQ(test_http::request_header(requests[0], "Authorization"), "");
    // The new grant replaced the stored token and the profile.
    EXPECT_EQ(services.keyring->secret(), "R1");
    // The saved profile had a null handle, so this one comes from the user in the grant.
    EXPECT_EQ(s->profile()->handle, "ada");
    EXPECT_EQ(read_file(profile), write_profile(*s->profile()));
}

TEST(Session, AccessTokenKeepsSixtySecondsMargin)
{
    ClockScope time;
    struct Case {
        unsigned expires_in;
        int wait_seconds;
        bool refreshes;
    };
    // A token is used while more than 60 s remain. For 3600 s that ends at 3600 - 60 = 3540: a
    // wait of 3539 keeps the token and one of 3540 fetches another. With 120 s, a wait of 59
    // leaves 61, which is still enough.
    Case const cases[] = {
        { 3600, 3539, false },
        { 3600, 3540, true },
        { 30, 0, true }, // a short grant counts as 60 s, already inside the margin
        { 120, 59, false },
    };
    for (auto const& c : cases) {
        Services services;
        services.on_token = [&](std::string const&) { return response(200, account_test::grant_json("A", "R", c.expires_in)); };
        auto s = services.restored_session();
        ASSERT_TRUE(access_token(*s).is_ok());
        time.clock.advance(std::chrono::seconds(c.wait_seconds));
        ASSERT_TRUE(access_token(*s).is_ok());
        // The first access_token has to refresh, as a restored session starts with only the
        // refresh token, so the count is 1 without a second refresh and 2 with one.
        EXPECT_EQ(services.token_requests().size(), c.refreshes ? 2u : 1u) << c.expires_in << " after " << c.wait_seconds;
    }
}

TEST(Session, InvalidatedTokenRefreshes)
{
    Services services;
    auto s = services.restored_session();
    ASSERT_TRUE(access_token(*s).is_ok());
    invalidate_access_token(*s);
    ASSERT_TRUE(access_token(*s).is_ok());
    EXPECT_EQ(services.token_requests().size(), 2u);
    // Invalidation drops just the access token; the second refresh sends R1, which the first grant
    // brought.
    EXPECT_EQ(request_body(services.token_requests()[1]), R"({"refresh_token":"R1"})");
}

TEST(Session, RefusedRefreshSignsOutEverywhere)
{
    // Both statuses mean that the refresh token is refused, in contrast to the 500 in
    // FailedRefreshKeepsEverything, which leaves the session signed in.
    for (int status : { 400, 401 }) {
        Services services;
        services.on_token = [&](std::string const&) { return response(status, "{}"); };
        auto s = services.restored_session();
        auto token = access_token(*s);
        ASSERT_TRUE(token.is_error());
        EXPECT_EQ(token.error(), AccountError::signed_out());
        // profile.json and the keyring entry are what load_session restores from, so both have to
        // go along with the profile in memory.
        EXPECT_FALSE(s->profile());
        EXPECT_FALSE(services.keyring->secret());
        EXPECT_FALSE(std::filesystem::exists(services.dir.path() / "account" / "profile.json"));
        // Signed out now: no more requests.
        EXPECT_TRUE(access_token(*s).is_error());
        EXPECT_EQ(services.token_requests().size(), 1u);
    }
}

TEST(Session, FailedRefreshKeepsEverything)
{
    Services services;
    services.on_token = [](std::string const&) { return response(500, ""); };
    auto s = services.restored_session();
    auto token = access_token(*s);
    ASSERT_TRUE(token.is_error());
    // A server error says nothing about the refresh token, so R0 stays and the same session can
    // try again.
    EXPECT_EQ(token.error(), AccountError::network("HTTP 500"));
    EXPECT_TRUE(s->profile());
    EXPECT_EQ(services.keyring->secret(), "R0");
    // The status is 200 but expires_in is missing, so the body is no usable grant. This too is a
    // network error rather than a sign-out, and the next good reply gives A9.
    services.on_token = [](std::string const&) { return response(200, R"({"access_token":"a","refresh_token":"r","user":{"id":"u"}})"); };
    token = access_token(*s);
    ASSERT_TRUE(token.is_error());
    EXPECT_EQ(token.error(), AccountError::network("bad token response"));
    services.on_token = [](std::string const&) { return response(200, account_test::grant_json("A9", "R9")); };
    token = access_token(*s);
    ASSERT_TRUE(token.is_ok());
    EXPECT_EQ(*token, "A9");
}

TEST(Session, SignOutForgetsLocally)
{
    Services services;
    auto s = services.restored_session();
    // Fetches a token first, so the later signed_out error shows that the cached access token was
    // dropped as well.
    ASSERT_TRUE(access_token(*s).is_ok());
    sign_out(*s);
    EXPECT_FALSE(s->profile());
    EXPECT_FALSE(services.keyring->secret());
    EXPECT_FALSE(std::filesystem::exists(services.dir.path() / "account" / "profile.json"));
    EXPECT_EQ(access_token(*s).error(), AccountError::signed_out());
    EXPECT_EQ(services.token_requests().size(), 1u) << "no revocation request";
    // Keyring failures do not fail a sign-out.
    auto again = services.restored_session();
    // Breaks the keyring only after the restore, which needs it.
    services.keyring->set_broken(true);
    sign_out(*again);
    EXPECT_FALSE(again->profile());
}

// The name is taken from the latest identity where it has one; other sources seen here are the
// handle, user_metadata and the part of an e-mail address before the at sign, with "Signed in"
// when nothing is left. The handle comes from provider x alone, so a case can have a name and no
// handle.
TEST(Session, ProfileOfGrantUser)
{
    struct Case {
        char const* user;
        Profile profile;
    };
    // Short times such as 1, 2 and 2020 still order the identities, although they are not full
    // timestamps. Where user_name is @@, that key is chosen over preferred_username, loses its at
    // signs and leaves no handle; the latest identity is empty, so the name ends as "Signed in".
    Case const cases[] = {
        // The latest identity by sign-in time, wherever it stands.
        { R"({"id":"u","identities":[
            {"provider":"google","identity_data":{"name":"June"},"last_sign_in_at":"2025-06-01T00:00:00Z"},
            {"provider":"github","identity_data":{"name":"May"},"last_sign_in_at":"2025-05-01T00:00:00Z"}]})",
            { "u", "June", std::nullopt, std::nullopt } },
        // Without any time, the last one in the list.
        { R"({"id":"u","identities":[{"provider":"a","identity_data":{"name":"First"}},{"provider":"b","identity_data":{"name":"Last"}}]})",
            { "u", "Last", std::nullopt, std::nullopt } },
        // An identity without a time loses to one with a time.
        { R"({"id":"u","identities":[{"provider":"a","identity_data":{"name":"Timed"},"last_sign_in_at":"2020"},{"provider":"b","identity_data":{"name":"Untimed"}}]})",
            { "u", "Timed", std::nullopt, std::nullopt } },
        // Handle from the X identity, at signs removed; the name keys see the raw text.
        { R"({"id":"u","identities":[{"provider":"x","identity_data":{"user_name":"@@ada"}}]})", { "u", "@@ada", "ada", std::nullopt } },
        // The name falls back to the handle when the latest identity has no name keys.
        { R"({"id":"u","identities":[{"provider":"x","identity_data":{"user_name":"@@ada"},"last_sign_in_at":"1"},{"provider":"g","identity_data":{},"last_sign_in_at":"2"}]})",
            { "u", "ada", "ada", std::nullopt } },
        // The first non-blank key is taken before the at signs go.
        { R"({"id":"u","identities":[{"provider":"x","identity_data":{"user_name":"@@","preferred_username":"bob"},"last_sign_in_at":"1"},{"provider":"g","identity_data":{},"last_sign_in_at":"2"}]})",
            { "u", "Signed in", std::nullopt, std::nullopt } },
        // Metadata after the identity; picture from it.
        { R"({"id":"u","identities":[{"provider":"google","identity_data":{}}],"user_metadata":{"full_name":" Meta ","picture":"https://p"}})",
            { "u", "Meta", std::nullopt, "https://p" } },
        // E-mail local part, blanks trimmed.
        { R"({"id":"u","email":" ada@example.com"})", { "u", "ada", std::nullopt, std::nullopt } },
        { R"({"id":"u","identities":[{"provider":"g","identity_data":{"email":"id@x.org"}}],"email":"user@x.org"})", { "u", "id", std::nullopt, std::nullopt } },
        { R"({"id":"u"})", { "u", "Signed in", std::nullopt, std::nullopt } },
        { R"({"id":"u","email":"@example.com"})", { "u", "Signed in", std::nullopt, std::nullopt } },
        // "X" is not "x".
        { R"({"id":"u","identities":[{"provider":"X","identity_data":{"user_name":"ada"}}]})", { "u", "ada", std::nullopt, std::nullopt } },
    };
    for (auto const& c : cases) {
        auto grant = read_grant(std::string(R"({"access_token":"a","refresh_token":"r","expires_in":1,"user":)") + c.user + "}");
        ASSERT_TRUE(grant.is_ok()) << c.user << ": " << grant.error();
        EXPECT_EQ(profile_of(grant->user), c.profile) << c.user;
    }
}

TEST(Session, SyncUsage)
{
    ClockScope time;
    // 1740787200 is midnight UTC at the start of the stored day, which makes that day today and
    // puts it inside the upload window.
    time.clock.set_wall(base::WallTime(std::chrono::seconds(1'740'787'200))); // 2025-03-01
    Services services;
    services.on_api = [](std::string const&) { return response(200, envelope(200, R"({"accepted":1})")); };
    auto dir = services.dir.path() / "account";

    // Signed out: nothing is touched.
    auto store = load_ledger(dir);
    store.ledger.days["2025-03-01"] = Day { 5, 5, 0, 0, 1 };
    auto signed_out = services.session();
    EXPECT_EQ(sync_usage(*signed_out, store).error(), AccountError::signed_out());
    EXPECT_TRUE(services.api_requests().empty());

    auto s = services.restored_session();
    auto sent = sync_usage(*s, store);
    ASSERT_TRUE(sent.is_ok()) << status_text(sent.error());
    EXPECT_EQ(*sent, 1u);
    EXPECT_EQ(store.ledger.sent.at("u1").at("2025-03-01"), (Day { 5, 5, 0, 0, 1 }));
    auto device = read_file(dir / "device_id");
    EXPECT_EQ(device.size(), 36u);
    EXPECT_NE(request_body(services.api_requests().back()).find("\"device_id\":\"" + device + "\""), std::string::npos);
    // Reading the file back shows that the marks were saved, not just set in memory.
    EXPECT_EQ(read_ledger(read_file(dir / "ledger.json"))->sent, store.ledger.sent);

    // Nothing pending: no request.
    EXPECT_EQ(*sync_usage(*s, store), 0u);
    EXPECT_EQ(services.api_requests().size(), 1u);

    // A failed upload marks nothing.
    store.ledger.days["2025-03-01"].output += 1;
    services.on_api = [](std::string const&) { return response(503, ""); };
    EXPECT_EQ(sync_usage(*s, store).error(), AccountError::network("HTTP 503"));
    // The day now has output 6 against 5 marked as sent, so it is still pending for a later try.
    EXPECT_EQ(store.ledger.sent.at("u1").at("2025-03-01").output, 5u);
}

TEST(Session, NoPendingDaysReadsNoDeviceId)
{
    Services services;
    auto s = services.restored_session();
    auto store = load_ledger(services.dir.path() / "account");
    EXPECT_EQ(*sync_usage(*s, store), 0u);
    // With no days to send, sync_usage stops before it needs the device id, so no file is made.
    EXPECT_FALSE(std::filesystem::exists(services.dir.path() / "account" / "device_id"));
    EXPECT_TRUE(services.api_requests().empty());
}
