#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "account/http.h"
#include "account/http_server.h"

using test_http::LoopbackServer;
using test_http::response;

namespace {

// Clears the proxy variables for one test and puts them back.
class ProxyEnv {
public:
    ProxyEnv()
    {
        for (auto const* name : NAMES) {
            if (char const* v = std::getenv(name))
                m_saved.emplace_back(name, v);
            ::unsetenv(name);
        }
    }
    ~ProxyEnv()
    {
        for (auto const* name : NAMES)
            ::unsetenv(name);
        for (auto const& [name, value] : m_saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    static constexpr char const* NAMES[] = { "ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy" };
    std::vector<std::pair<std::string, std::string>> m_saved;
};

}

TEST(GetUrl, StatusAndBodyWithOurUserAgent)
{
    ProxyEnv env;
    LoopbackServer server([](std::string const& request) {
        if (request.starts_with("GET /missing "))
            return response(404, "no such avatar");
        return response(200, std::string("\x89PNG\0\x01", 6));
    });
    auto ok = account::get_url(server.url("/avatar.png"));
    ASSERT_TRUE(ok.is_ok()) << ok.error();
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, std::string("\x89PNG\0\x01", 6));

    auto missing = account::get_url(server.url("/missing"));
    ASSERT_TRUE(missing.is_ok()) << missing.error();
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "no such avatar");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].starts_with("GET /avatar.png HTTP/1.1\r\n")) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: tarvel-quorbs/0.1.0\r\n"), std::string::npos) << requests[0];
}

TEST(GetUrl, BodyCap)
{
    ProxyEnv env;
    LoopbackServer server([](std::string const& request) {
        auto size = request.starts_with("GET /big ") ? account::MAX_BODY + 1 : account::MAX_BODY;
        return response(200, std::string(size, 'x'));
    });
    auto exact = account::get_url(server.url("/exact"));
    ASSERT_TRUE(exact.is_ok()) << exact.error();
    EXPECT_EQ(exact->body.size(), account::MAX_BODY);
    auto big = account::get_url(server.url("/big"));
    ASSERT_TRUE(big.is_error());
    EXPECT_NE(big.error().find("larger than 8 MiB"), std::string::npos) << big.error();
}

TEST(GetUrl, ProxyFromTheEnvironmentInEitherCase)
{
    for (char const* variable : { "ALL_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy" }) {
        ProxyEnv env;
        LoopbackServer proxy([](std::string const&) { return response(200, "via proxy"); });
        ::setenv(variable, proxy.url().c_str(), 1);
        auto r = account::get_url("http://avatars.example.invalid/u/1");
        ASSERT_TRUE(r.is_ok()) << variable << ": " << r.error();
        EXPECT_EQ(r->body, "via proxy");
        auto requests = proxy.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].starts_with("GET http://avatars.example.invalid/u/1 HTTP/1.1\r\n")) << requests[0];
    }
}

TEST(GetUrl, Failures)
{
    ProxyEnv env;
    // A port nobody listens on: bind one, then close it.
    std::string closed;
    {
        LoopbackServer server([](std::string const&) { return std::string(); });
        closed = server.url();
    }
    EXPECT_TRUE(account::get_url(closed).is_error());
    // Only the web's schemes are fetched.
    auto file = account::get_url("file:///etc/passwd");
    ASSERT_TRUE(file.is_error());
    EXPECT_TRUE(account::get_url("not a url").is_error());

    LoopbackServer redirect([](std::string const&) { return std::string("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"); });
    EXPECT_TRUE(account::get_url(redirect.url()).is_error());
}

namespace {

// A peer that answers one byte at a time, slowly enough to pass any per-byte
// limit and never finish: only a deadline for the whole request ends it.
class DrippingServer : public test_http::LoopbackListener {
public:
    DrippingServer()
    {
        m_thread = std::thread([this] {
            int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
            ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
            while (!m_stop && ::send(client, "x", 1, MSG_NOSIGNAL) == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            ::close(client);
        });
    }
    std::string url() const { return LoopbackListener::url("/board"); }
};

}

TEST(Agent, AWholeRequestEndsAtItsDeadlineHoweverSlowlyThePeerDrips)
{
    ProxyEnv env;
    account::Agent agent;
    agent.total_timeout = std::chrono::seconds(2);
    {
        DrippingServer server;
        auto answer = account::send({ .url = server.url() }, agent);
        EXPECT_TRUE(answer.failure || answer.body_error) << "a dripping answer cannot end well";
    }
    {
        DrippingServer server;
        auto got = account::get_url(server.url(), nullptr, agent);
        EXPECT_TRUE(got.is_error());
    }
    // A raised flag ends an image download before any deadline.
    {
        DrippingServer server;
        std::atomic<bool> cancel { true };
        auto got = account::get_url(server.url(), &cancel);
        ASSERT_TRUE(got.is_error());
        EXPECT_NE(got.error().find("cancelled"), std::string::npos) << got.error();
    }
}
