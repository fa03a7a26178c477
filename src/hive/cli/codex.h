#pragma once
// Codex CLI: hooks.json in its home, rollout files, and the session index
// that names each conversation.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "hive/cli/agent_cli.h"

namespace hive::cli::codex {

// CODEX_HOME when set and not empty, else ~/.codex.
std::filesystem::path config_dir();

// The thread name of the rollout's session in session_index.jsonl.
std::optional<std::string> session_title(std::filesystem::path const& rollout);

AgentCli const& adapter();

// Codex's TUI runs its tools, and so the hook, in one background server shared
// by every TUI, whose environment is that of the terminal that started it first.
// Started from our terminals, the TUI is told to keep its tools in its own
// process: `--no-daemon` joins the arguments of a TUI start; any other command
// (`codex exec`, `codex login`, ...) keeps its arguments as they are.
std::vector<std::string> in_process_arguments(std::vector<std::string> args);

// Whether a running Codex's command line (the npm script under node, or the
// binary) is a TUI that was not told to keep its tools in its own process:
// started by its full path, past our `codex`, it reaches the shared server,
// whose calls no terminal can be told from.
bool tui_reaches_shared_server(std::vector<std::string> const& command_line);

// Whether a command line is a Codex app server that serves clients on a socket.
bool shared_server_command(std::vector<std::string> const& argv);

// Whether `pid` or one of its ancestors is such a shared server: what its
// environment names belongs to whichever terminal started it, not to the call.
bool run_by_shared_server(pid_t pid);

// The first executable `codex` on a PATH list that is not one of our own
// wrappers (they all resolve to a `quorbs` executable).
std::optional<std::filesystem::path> real_codex(std::string_view path_list);

}
