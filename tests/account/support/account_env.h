#pragma once
// Shared pieces of the account tests: temporary directories and scoped
// environment variables (the hive tests' own), and loopback service texts.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "account/config.h"
#include "account/keyring.h"
#include "account/session.h"
#include "hive/support/hive_env.h"

namespace account_test {

namespace fs = std::filesystem;

using hive_test::ScopedEnv;
using hive_test::TempDir;

using hive_test::append_file;
using hive_test::read_file;
using hive_test::write_file;

// Both services at `base` ("http://127.0.0.1:port"): the API under "/api/v1".
account::Config loopback_config(std::string const& base);

// A grant answer of the token endpoint for user "u1".
std::string grant_json(std::string const& access, std::string const& refresh, unsigned expires_in = 3600);

// An account API envelope.
std::string envelope(int code, std::string const& data_json, std::string const& message = "");

}
