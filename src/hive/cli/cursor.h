#pragma once
// Cursor CLI: ~/.cursor/hooks.json, role-tagged transcripts under
// ~/.cursor/projects, chat titles under ~/.cursor/chats.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "hive/cli/agent_cli.h"

namespace hive::cli::cursor {

// ~/.cursor/hooks.json
std::filesystem::path hooks_path();

// Unix seconds of the "<timestamp>…</timestamp>" a user message carries.
std::optional<std::uint64_t> prompt_time(std::string_view message_text);

AgentCli const& adapter();

}
