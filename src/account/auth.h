#pragma once
// Sign-in with the hosted auth service: the token endpoint's grant exchange,
// and the browser sign-in with PKCE over a loopback callback.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/config.h"
#include "account/error.h"
#include "account/records.h"

namespace account {

class Session;

// Trades a sign-in code ("pkce") or a refresh token ("refresh_token") for a
// grant. A refused code or token (HTTP 400 or 401) is SignedOut.
Outcome<Grant> exchange_grant(Config const& config, std::string_view grant_type, Value body);

// The code verifier (base64url of 32 random bytes, no padding) and its
// challenge (base64url of the verifier's SHA-256, no padding).
std::string code_verifier(std::array<std::uint8_t, 32> const& random);
std::string code_challenge(std::string_view verifier);

// The loopback address the browser comes back to. It carries the random
// `state` of this sign-in, so that only the browser we sent can finish it.
std::string callback_url(Config const& config, std::string_view state);
// The authorize page address for the provider (X or Google), the challenge
// and the state.
std::string authorize_url(Config const& config, bool x, std::string_view challenge, std::string_view state);

// The value of the first pair of `query` (the text after "?") whose key is
// `key`, both form-decoded; nothing when no pair has it.
std::optional<std::string> query_param(std::string_view query, std::string_view key);

// Signs in through the browser: opens the authorize page, waits on the
// loopback callback (127.0.0.1 only) for the code, exchanges it and installs
// the grant in the session. `cancel` may be set at any time by the caller.
Outcome<Profile> sign_in(Session& session, bool x, std::atomic<bool> const& cancel);

}
