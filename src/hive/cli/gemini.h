#pragma once
// Gemini CLI: settings.json under .gemini, chat files of header, message and
// update records, subagent chats in sibling directories.

#include <filesystem>

#include "base/json.h"
#include "hive/cli/agent_cli.h"

namespace hive::cli::gemini {

// (GEMINI_CLI_HOME when set and not empty, else home)/.gemini.
std::filesystem::path config_dir();

void read_chat_header(base::json::Value const& header, session::TranscriptTail& tail);
// The tool calls of a "gemini" message, queued once each: a subagent chat's
// as sightings, the main chat's as confirmations of its hook calls.
void chat_tool_calls(base::json::Value const& message, session::TranscriptTail& tail);

AgentCli const& adapter();

}
