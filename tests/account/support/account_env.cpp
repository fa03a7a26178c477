/*
 * Builds the account settings and the JSON replies that the account tests use, with the caller's
 * strings pasted in unescaped.
 */
#include "account/support/account_env.h"

namespace account_test {

account::Config loopback_config(std::string const& base)
{
    account::Config config;
    config.account_api_base = base + "/api/v1";
    config.auth_service_base = base;
    config.publishable_key = "test-publishable-key";
    return config;
}

// The one identity has provider x, which is where the session tests get the handle ada from.
std::string grant_json(std::string const& access, std::string const& refresh, unsigned expires_in)
{
    return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"(","expires_in":)" + std::to_string(expires_in)
        + R"(,"token_type":"bearer","user":{"id":"u1","email":"ada@example.com","identities":[{"provider":"x","identity_data":{"user_name":"@ada","name":"Ada L"},"last_sign_in_at":"2025-06-01T10:00:00Z"}]}})";
}

// data_json goes in as raw JSON, so a string value needs its own quotes.
std::string envelope(int code, std::string const& data_json, std::string const& message)
{
    return R"({"code":)" + std::to_string(code) + R"(,"message":")" + message + R"(","data":)" + data_json + "}";
}

}
