#pragma once
// Every updater transfer runs the system's curl with a fixed argument list;
// the body streams through a sink under a byte limit, and both the asked-for
// and the finally reached address must be https on the one download host.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace update {

inline constexpr std::uint64_t MANIFEST_LIMIT = 1048576;
inline constexpr std::uint64_t DOWNLOAD_LIMIT = 536870912;

base::Status check_download_url(std::string_view url, std::string_view allowed_host);

using Sink = std::function<base::Status(std::string_view chunk)>;

// `curl` is the program to run ("curl" looked up on PATH in the program).
base::Status fetch_with_curl(std::string const& url, std::uint64_t limit, Sink const& sink, std::string_view allowed_host,
    std::string const& curl = "curl");

}
