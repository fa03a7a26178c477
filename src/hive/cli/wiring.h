#pragma once
// Merging the quorbs hook into an agent tool's configuration file, with a
// backup of the file, and writing OpenCode's observer plugin.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace hive::cli {

namespace fs = std::filesystem;

struct JsonHook {
    // The command the entry runs.
    std::string command;
    // The entry appended to each event array.
    base::json::Value entry;
    // Arrays inside "hooks" that receive the entry, in order.
    std::vector<std::string_view> events;
    // "Claude settings must be a JSON object" and the like.
    std::string_view not_object_error;
    // Cursor CLI's file also carries "version": 1.
    bool add_version { false };
};

base::Result<fs::path> wire_json_hooks(fs::path const& file, JsonHook const& hook);
// Every event array of the file runs the hook's own command, once; a quorbs hook
// at another path (an older install, a moved data directory) is not current.
bool json_hooks_current(fs::path const& file, JsonHook const& hook);

// {"type": "command", "command": command}
base::json::Value command_handler(std::string const& command);
// {"matcher": "*", "hooks": [handler]}, without the matcher when not asked for.
base::json::Value handler_entry(base::json::Value handler, bool with_matcher);

// The plugin with the hook command in place.
std::string opencode_plugin_text(std::string const& hook_command);
// The command a plugin text runs, from its `const COMMAND = "…";` line.
std::optional<std::string> opencode_plugin_command(std::string_view text);
// Leaves a current plugin that runs `hook_command` as it is.
base::Result<fs::path> wire_opencode_plugin(fs::path const& file, std::string const& hook_command);

// The path with ".quorbs-backup" appended.
fs::path backup_path(fs::path const& file);

}
