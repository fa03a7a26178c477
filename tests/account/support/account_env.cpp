#include "account/support/account_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace account_test {

TempDir::TempDir()
{
    auto pattern = (fs::temp_directory_path() / "tarvel-account-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : m_name(std::move(name))
{
    if (char const* v = std::getenv(m_name.c_str()))
        m_saved = v;
    if (value)
        ::setenv(m_name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (m_saved)
        ::setenv(m_name.c_str(), m_saved->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

void write_text(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_text(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

account::Config loopback_config(std::string const& base)
{
    account::Config config;
    config.account_api_base = base + "/api/v1";
    config.auth_service_base = base;
    config.publishable_key = "test-publishable-key";
    return config;
}

std::string grant_json(std::string const& access, std::string const& refresh, unsigned expires_in)
{
    return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"(","expires_in":)" + std::to_string(expires_in)
        + R"(,"token_type":"bearer","user":{"id":"u1","email":"ada@example.com","identities":[{"provider":"x","identity_data":{"user_name":"@ada","name":"Ada L"},"last_sign_in_at":"2025-06-01T10:00:00Z"}]}})";
}

std::string envelope(int code, std::string const& data_json, std::string const& message)
{
    return R"({"code":)" + std::to_string(code) + R"(,"message":")" + message + R"(","data":)" + data_json + "}";
}

}
