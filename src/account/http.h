#pragma once
// The account client's blocking HTTP GET, shared by the image client of the
// user interface.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"

namespace account {

inline constexpr char const* USER_AGENT = "tarvel-quorbs/0.1.0";
inline constexpr std::size_t MAX_BODY = 8 * 1024 * 1024;

struct HttpResponse {
    std::uint16_t status { 0 };
    std::string body;
};

// Blocks the calling thread; callers run it on a thread of their own. An HTTP
// error status is a response, not an error. The proxy comes from ALL_PROXY,
// HTTPS_PROXY or HTTP_PROXY (either case); bodies over MAX_BODY are refused.
base::Result<HttpResponse> get_url(std::string const& url);

}
