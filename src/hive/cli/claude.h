#pragma once
// Claude Code: settings in its configuration directory, transcripts with a
// `subagents` directory beside each one.

#include <filesystem>

#include "hive/cli/agent_cli.h"

namespace hive::cli::claude {

// CLAUDE_CONFIG_DIR when set and not empty, else ~/.claude.
std::filesystem::path config_dir();

AgentCli const& adapter();

}
