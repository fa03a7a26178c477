#include <gtest/gtest.h>

#include <cstdlib>

#include "account/http_server.h"
#include "app/shell/image_client.h"

namespace {

// Images are fetched directly from the loopback server in these tests.
struct NoProxy {
    NoProxy()
    {
        for (auto const* name : { "ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy" })
            ::unsetenv(name);
    }
};

}

TEST(ImageClient, GetGoesThroughTheAccountClient)
{
    NoProxy no_proxy;
    test_http::LoopbackServer server([](std::string const& request) {
        if (request.starts_with("GET /missing "))
            return test_http::response(404, "not found");
        return test_http::response(200, "png bytes");
    });
    app::ImageClient client;
    auto ok = client.get(server.url("/a.png"), nullptr);
    ASSERT_TRUE(ok.is_ok()) << ok.error();
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "png bytes");

    // An error status is an answer, not a failure.
    auto missing = client.send({ "GET", server.url("/missing") }).wait();
    ASSERT_TRUE(missing.is_ok()) << missing.error();
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "not found");
}

TEST(ImageClient, OnlyGetIsSupported)
{
    test_http::LoopbackServer server([](std::string const&) { return test_http::response(200, "x"); });
    app::ImageClient client;
    for (auto const* method : { "POST", "PUT", "get", "" }) {
        auto pending = client.send({ method, server.url() });
        // Settled at once: no worker was started.
        auto r = pending.poll();
        ASSERT_TRUE(r.has_value()) << method;
        ASSERT_TRUE(r->is_error());
        EXPECT_EQ(r->error(), "only GET is supported");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(ImageClient, TransportErrorsPassThrough)
{
    NoProxy no_proxy;
    std::string closed;
    {
        test_http::LoopbackServer server([](std::string const&) { return std::string(); });
        closed = server.url();
    }
    app::ImageClient client;
    auto pending = client.send({ "GET", closed });
    auto r = pending.wait();
    ASSERT_TRUE(r.is_error());
    EXPECT_NE(r.error().find(closed), std::string::npos) << r.error();
}

TEST(ImageClient, StatusRange)
{
    struct Case {
        std::uint16_t status;
        bool ok;
    };
    for (auto c : { Case { 99, false }, Case { 100, true }, Case { 404, true }, Case { 999, true }, Case { 1000, false }, Case { 0, false } }) {
        auto r = app::image_response({ c.status, "body" });
        EXPECT_EQ(r.is_ok(), c.ok) << c.status;
        if (r.is_error()) {
            EXPECT_EQ(r.error(), "invalid status code");
        } else {
            EXPECT_EQ(r->status, c.status);
            EXPECT_EQ(r->body, "body");
        }
    }
}

TEST(ImageClient, WorkerWithoutAnAnswerIsCancelled)
{
    std::future<base::Result<account::HttpResponse>> answer;
    {
        std::promise<base::Result<account::HttpResponse>> dropped;
        answer = dropped.get_future();
    }
    app::PendingImage pending(std::move(answer), true);
    auto r = pending.wait();
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error(), "oneshot canceled");
}
