#pragma once
// One classified agent action, and the key that pairs a hook trace with the
// transcript trace of the same call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hive/trace.h"

namespace hive {

struct ToolUse {
    std::string tool;                  // a tool-kind name
    std::string detail;
    std::optional<std::string> target; // a path, pattern or address
    std::uint8_t group { 255 };        // the kind's group, 255 for none

    // The group comes from the tool-kind table; a name outside it counts as a shell command.
    static ToolUse make(std::string tool, std::string detail, std::optional<std::string> target = {});

    bool operator==(ToolUse const&) const = default;
};

// The uses of one trace: a Bash command line through the classifier, else one use.
std::vector<ToolUse> tool_uses_from_trace(Trace const& trace);

struct ActivityKey {
    static constexpr std::uint64_t WINDOW_MS = 300000;

    std::string cli;
    std::string tool;
    std::string target;
    std::uint64_t at { 0 };
    std::uint64_t tag { 0 };

    static ActivityKey from_trace(Trace const& trace, std::uint64_t tag);
    // Same cli, tool and target, and times at most WINDOW_MS apart.
    bool matches(Trace const& trace) const;
};

}
