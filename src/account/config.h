#pragma once
// Where the account client reaches its services. These are deployment
// settings, not secrets built into the code: a build for another deployment,
// or a test against a loopback server, passes its own.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace account {

struct Config {
    // The account API; endpoint paths are appended ("/quorbs/leaderboard").
    std::string account_api_base { "https://api.tarvel.dev/api/v1" };
    // The hosted auth service ("/auth/v1/token", "/auth/v1/authorize").
    std::string auth_service_base { "https://auth.tarvel.dev" };
    // The auth service's publishable key, sent in the "apikey" header. It is
    // public by design, but still supplied by the deployment.
    std::string publishable_key;
    // The keyring entry of the refresh token: the application identifier with
    // ".auth", and the auth project's reference as the user name.
    std::string keyring_service { "dev.tarvel.TarvelCode.auth" };
    std::string keyring_user { "tarvel" };
    // The browser sign-in's loopback callback and how long it waits for it.
    std::uint16_t callback_port { 47823 };
    std::chrono::seconds sign_in_wait { 300 };
    // The program that opens the authorize page; the address is appended.
    std::vector<std::string> browser_command { "xdg-open" };
};

}
