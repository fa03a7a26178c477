#include "account/support/services.h"

namespace account_test {

Services::Services()
{
    on_token = [](std::string const&) { return test_http::response(200, grant_json("A1", "R1")); };
    on_api = [](std::string const&) { return test_http::response(200, envelope(200, R"({"entries":[]})")); };
    m_server = std::make_unique<test_http::LoopbackServer>([this](std::string const& request) { return route(request); });
}

std::string Services::route(std::string const& request)
{
    bool token = test_http::request_target(request).starts_with("/auth/v1/token");
    {
        std::lock_guard lock(m_mutex);
        (token ? m_token_requests : m_api_requests).push_back(request);
    }
    return token ? on_token(request) : on_api(request);
}

std::vector<std::string> Services::token_requests()
{
    std::lock_guard lock(m_mutex);
    return m_token_requests;
}

std::vector<std::string> Services::api_requests()
{
    std::lock_guard lock(m_mutex);
    return m_api_requests;
}

std::shared_ptr<account::Session> Services::session()
{
    return std::make_shared<account::Session>(dir.path() / "account", config(), keyring);
}

std::shared_ptr<account::Session> Services::restored_session(std::string const& refresh)
{
    write_file(dir.path() / "account" / "profile.json", R"({"user_id":"u1","name":"Ada","handle":"ada","avatar_url":null})");
    (void)keyring->set(refresh);
    auto s = session();
    account::load_session(*s);
    return s;
}

}
