#pragma once
// The vocabulary of agent actions: 23 tool kinds with their group and access,
// and the entry point that turns a shell command line into tool uses.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hive {
struct ToolUse;
}

namespace hive::shell {

// 0 build and install, 1 test and lint, 2 git, 3 search and listing,
// 4 delegation, 5 web, 6 shell/run/delete/move, 255 none (file tools, to-dos).
using ToolGroup = std::uint8_t;
// 0 none, 1 reads a file, 2 writes a file.
using ToolAccess = std::uint8_t;

inline constexpr ToolGroup GROUP_NONE = 255;
inline constexpr ToolGroup GROUP_SHELL = 6;

struct ToolKind {
    std::string_view name;
    ToolGroup group;
    ToolAccess access;
};

extern std::array<ToolKind, 23> const TOOL_KINDS;

// Exact, case-sensitive.
ToolKind const* tool_kind_by_name(std::string_view name);

// The group of a tool name; names outside the table are shell commands.
ToolGroup tool_group(std::string_view name);

// "Build", "Test", "Lint", "Install" or "Run" for a subcommand word.
std::optional<std::string_view> subcommand_kind(std::string_view word);
// As subcommand_kind, else of the part before the first "-", ".", ":" or "_".
std::optional<std::string_view> script_kind(std::string_view name);

// At most 24 uses, in the order the command line performs them.
std::vector<ToolUse> classify_command_line(std::string_view command, std::optional<std::string> const& cwd);

}
