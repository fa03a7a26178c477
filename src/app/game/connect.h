#pragma once
// Wiring the hook of the agent tool that runs in the followed terminal, so
// its tool calls reach the games; the outcome of each attempt is a toast.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app.h"
#include "app/terminal/foreground.h"
#include "hive/cli/agent_cli.h"

namespace game::connect {

struct CliStatus {
    hive::cli::AgentCli const* adapter { nullptr };
    std::shared_ptr<std::string const> error;
    bool needs_trust { false };
};

// The display name up to its first blank.
std::string_view short_name(std::string_view display_name);
// "cli-{adapter}-{terminal}": a newer toast for the same terminal and agent replaces the older one.
std::string toast_key(std::string_view adapter_id, gui::EntityId terminal);
CliStatus const* find_status(std::vector<CliStatus> const& statuses, std::string_view adapter_id);

// A tool caught within this time of its start has not read its configuration
// yet when it is wired (wiring follows detection by a few milliseconds), so
// even one that reads its hooks only at start runs the new hook.
inline constexpr std::chrono::milliseconds CAUGHT_AT_START { 500 };

// A Codex TUI in the terminal whose tools run in Codex's shared server: its
// calls are counted nowhere. Judged once its command line has settled, past
// the moment our `codex` execs the real one with `--no-daemon`.
bool codex_not_counted(terminal::ForegroundInfo const& foreground);

// What the wired-now toast says will happen: `at_start` when the tool was
// caught as it started, else it already runs with the configuration it read.
std::string wired_detail(hive::cli::AgentCli const& adapter, bool at_start);

// Wires the adapter's hook to the `quorbs` tool of the data directory and toasts the outcome.
void connect_agent(std::vector<CliStatus>& statuses, hive::cli::AgentCli const& adapter, gui::EntityId terminal, gui::App& app, bool at_start);

// What the terminal now reports, acted on once per detected tool: toasts that
// it is tracked, or wires it. True when the view should re-render.
bool agent_detected(std::optional<std::string>& remembered, std::vector<CliStatus>& statuses, hive::cli::AgentCli const* detected,
    gui::EntityId terminal, gui::App& app, bool at_start);

}
