#pragma once
// A loopback stand-in for the account API and the auth service's token
// endpoint, with a session wired to it through an in-memory keyring.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/http_server.h"
#include "account/session.h"
#include "account/support/account_env.h"

namespace account_test {

class Services {
public:
    Services();

    // What the token endpoint and the API answer; each gets the request text.
    std::function<std::string(std::string const&)> on_token;
    std::function<std::string(std::string const&)> on_api;

    std::vector<std::string> token_requests();
    std::vector<std::string> api_requests();

    account::Config config() const { return loopback_config(m_server->url("")); }

    // A session in a fresh account directory with the keyring below.
    std::shared_ptr<account::Session> session();
    // A session restored as after a restart: profile.json and the keyring
    // entry hold a sign-in with the refresh token `refresh`.
    std::shared_ptr<account::Session> restored_session(std::string const& refresh = "R0");

    TempDir dir;
    std::shared_ptr<account::MemoryKeyring> keyring { std::make_shared<account::MemoryKeyring>() };

private:
    std::string route(std::string const& request);

    std::mutex m_mutex;
    std::vector<std::string> m_token_requests;
    std::vector<std::string> m_api_requests;
    std::unique_ptr<test_http::LoopbackServer> m_server;
};

}
