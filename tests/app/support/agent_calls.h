#pragma once
// An agent at work on five files of a project, as the hook hands its calls on: reads,
// greps, edits and shell commands, four tools in turn.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "hive/trace.h"

namespace agent_calls {

inline hive::Trace file_call(int n, std::filesystem::path const& root)
{
    static char const* const files[] = { "src/main.c", "src/parse.c", "src/parse.h", "docs/usage.md", "Makefile" };
    hive::Trace t;
    t.at = static_cast<std::uint64_t>(base::unix_millis());
    t.cwd = root;
    std::string file = files[n / 4 % 5];
    switch (n % 4) {
    case 0:
        t.tool = "Read", t.path = root / file;
        break;
    case 1:
        t.tool = "Grep", t.command = "compute";
        break;
    case 2:
        t.tool = "Edit", t.path = root / file;
        break;
    default:
        t.tool = "Bash", t.command = "wc -l " + file;
    }
    return t;
}

}
