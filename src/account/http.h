#pragma once
// The account client's blocking HTTP: `get_url` for the image client of the
// user interface, which honours the proxy variables, and the account agent
// that every request to the account and sign-in services goes through, which
// reads no proxy variable.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace account {

inline constexpr char const* USER_AGENT = "tarvel-quorbs/0.1.0";
inline constexpr std::size_t MAX_BODY = 8 * 1024 * 1024;

struct HttpResponse {
    std::uint16_t status { 0 };
    std::string body;
};

// The settings every account request shares.
struct Agent {
    std::string user_agent { USER_AGENT };
    std::chrono::seconds connect_timeout { 10 };
    // A connection that moves no byte for this long fails, reading or writing.
    std::chrono::seconds read_timeout { 30 };
    std::chrono::seconds write_timeout { 30 };
    // The whole request, however slowly the peer keeps it alive.
    std::chrono::seconds total_timeout { 30 };
};

// Blocks the calling thread; callers run it on a background thread. An HTTP
// error status is a response, not an error. The proxy comes from ALL_PROXY,
// HTTPS_PROXY or HTTP_PROXY (either case); bodies over MAX_BODY are refused.
// The agent's connect and total time-outs bound it; a raised `cancel` ends it
// within about a second.
base::Result<HttpResponse> get_url(std::string const& url, std::atomic<bool> const* cancel = nullptr, Agent const& agent = {});

// Built by the first caller; the others wait for it.
Agent const& account_agent();

struct Request {
    std::string method { "GET" };
    std::string url;
    std::vector<std::pair<std::string, std::string>> query; // appended form-encoded, in order
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

struct Answer {
    // The short name of the transport failure ("Dns Failed", "Connection
    // Failed", "Network Error", ...); nothing else is set then.
    std::optional<std::string> failure;
    std::uint16_t status { 0 };
    std::string body;
    // Set when the status arrived but the body could not be read whole.
    std::optional<std::string> body_error;
};

// One request through the account agent (or the one given). Blocks.
Answer send(Request const& request);
Answer send(Request const& request, Agent const& agent);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space
// becomes "+", every other byte a "%XX" escape.
std::string form_encode(std::string_view text);
// The other way: "+" is a space, escapes are decoded, invalid UTF-8 replaced.
std::string form_decode(std::string_view text);

}
