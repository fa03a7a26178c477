#pragma once
// A command-line tool run to its end (xclip, xdotool), bounded in time.

#include <chrono>
#include <string>
#include <vector>

#include "base/spawn.h"

namespace support_tool {

inline base::Result<base::Output> tool(std::vector<std::string> argv, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    base::SpawnOptions options;
    options.argv = std::move(argv);
    options.timeout = timeout;
    return base::run(options);
}

}
