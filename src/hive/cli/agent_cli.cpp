/*
 * Supplies the fallbacks an adapter inherits unless it overrides them, and the fixed table of
 * adapters that lookup by id walks in order.
 */
#include "hive/cli/agent_cli.h"

#include <array>

#include "hive/cli/claude.h"
#include "hive/cli/codex.h"
#include "hive/cli/common.h"
#include "hive/cli/cursor.h"
#include "hive/cli/gemini.h"
#include "hive/cli/opencode.h"

namespace hive::cli {

std::vector<fs::path> AgentCli::subagent_transcripts(fs::path const&) const
{
    return {};
}

AgentFromPath AgentCli::agent_from_path(fs::path const& transcript) const
{
    return default_agent_from_path(transcript);
}

AgentFromPath default_agent_from_path(fs::path const& transcript)
{
    return AgentFromPath { detail::stem_text(transcript), std::nullopt };
}

std::span<AgentCli const* const> adapters()
{
    // Holds addresses only, and being static it outlives the call, so the returned span stays
    // valid.
    static std::array<AgentCli const*, 5> const list {
        &claude::adapter(),
        &codex::adapter(),
        &gemini::adapter(),
        &opencode::adapter(),
        &cursor::adapter(),
    };
    return list;
}

AgentCli const* adapter_by_id(std::string_view id)
{
    for (auto const* adapter : adapters())
        if (adapter->id() == id)
            return adapter;
    // An unknown id gives null, so callers must check before use.
    return nullptr;
}

}
