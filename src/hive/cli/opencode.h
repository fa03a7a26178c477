#pragma once
// OpenCode: an observer plugin that reports tool calls to the hook and logs
// session and message events into the hive.

#include <filesystem>

#include "hive/cli/agent_cli.h"

namespace hive::cli::opencode {

// $XDG_CONFIG_HOME/opencode when set and not empty, else ~/.config/opencode.
std::filesystem::path config_dir();
// config_dir()/plugins/quorbs-hive.js
std::filesystem::path plugin_path();

AgentCli const& adapter();

}
