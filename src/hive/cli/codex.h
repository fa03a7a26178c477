#pragma once
// Codex CLI: hooks.json in its home, rollout files, and the session index
// that names each conversation.

#include <filesystem>
#include <optional>
#include <string>

#include "hive/cli/agent_cli.h"

namespace hive::cli::codex {

// CODEX_HOME when set and not empty, else ~/.codex.
std::filesystem::path config_dir();

// The thread name of the rollout's session in session_index.jsonl.
std::optional<std::string> session_title(std::filesystem::path const& rollout);

AgentCli const& adapter();

}
