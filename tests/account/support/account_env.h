#pragma once
// Shared pieces of the account tests: a temporary directory, scoped
// environment variables, and a session pointed at a loopback server.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "account/config.h"
#include "account/keyring.h"
#include "account/session.h"

namespace account_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

// Sets (or with nullopt unsets) one variable and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

void write_text(fs::path const& path, std::string const& text);
std::string read_text(fs::path const& path);

// Both services at `base` ("http://127.0.0.1:port"): the API under "/api/v1".
account::Config loopback_config(std::string const& base);

// A grant answer of the token endpoint for user "u1".
std::string grant_json(std::string const& access, std::string const& refresh, unsigned expires_in = 3600);

// An account API envelope.
std::string envelope(int code, std::string const& data_json, std::string const& message = "");

}
