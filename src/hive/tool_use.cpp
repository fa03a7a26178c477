/*
 * Turns a trace into tool uses, and into a key that is later compared with other traces. Building
 * and comparing a key go through the same two helpers, so defaults and precedence agree on both
 * sides.
 */
#include "hive/tool_use.h"

#include "base/utf8.h"
#include "hive/shell/tool_kind.h"

namespace hive {

namespace {

std::string_view cli_of(Trace const& trace) { return trace.cli ? std::string_view(*trace.cli) : std::string_view("claude"); }

// The first field present wins, in this order. The "call:" prefix keeps a digest apart from a path
// or command with the same text.
std::string target_of(Trace const& trace)
{
    if (trace.call_key)
        return "call:" + *trace.call_key;
    if (trace.path)
        return base::utf8_lossy(trace.path->native());
    if (trace.command)
        return *trace.command;
    return {};
}

}

ToolUse ToolUse::make(std::string tool, std::string detail, std::optional<std::string> target)
{
    // Looked up before `tool` is moved from, as the name may be empty afterwards.
    auto group = shell::tool_group(tool);
    return ToolUse { std::move(tool), std::move(detail), std::move(target), group };
}

std::vector<ToolUse> tool_uses_from_trace(Trace const& trace)
{
    if (trace.tool == "Bash" && trace.command) {
        std::optional<std::string> cwd;
        if (trace.cwd)
            cwd = trace.cwd->native();
        auto uses = shell::classify_command_line(*trace.command, cwd);
        // A command line that yields no uses falls through and is reported as one plain use.
        if (!uses.empty())
            return uses;
    }
    auto const* kind = shell::tool_kind_by_name(trace.tool);
    std::optional<std::string> target;
    if (trace.path)
        target = base::utf8_lossy(trace.path->native());
    // A name outside the table gets no group here, unlike in make().
    return { ToolUse { trace.tool, trace.command.value_or(""), std::move(target), kind ? kind->group : shell::GROUP_NONE } };
}

ActivityKey ActivityKey::from_trace(Trace const& trace, std::uint64_t tag)
{
    return ActivityKey { std::string(cli_of(trace)), trace.tool, target_of(trace), trace.at, tag };
}

bool ActivityKey::matches(Trace const& trace) const
{
    // Subtracts the smaller time from the larger, since an unsigned difference would wrap when the
    // trace is the later one.
    auto gap = at > trace.at ? at - trace.at : trace.at - at;
    return gap <= WINDOW_MS && cli == cli_of(trace) && tool == trace.tool && target == target_of(trace);
}

}
