#pragma once
// Which program runs in the foreground of a terminal's PTY, and whether it is
// one of the agent tools the program knows. Read from the PTY's foreground
// process group and that process's command line.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "base/clock.h"

namespace hive::cli {
class AgentCli;
}

namespace terminal {

struct ForegroundInfo {
    base::Instant since {};
    std::string program;
    hive::cli::AgentCli const* agent { nullptr };
    pid_t process_group { 0 };
    // The command line as last read, and since when it has read so.
    std::vector<std::string> args;
    base::Instant args_since {};
    // The command line held still long enough: while no agent is named, only its
    // image and command line are watched for an exec (an exec keeps the group).
    bool settled { false };
    std::string image;
};

// One of ".js", ".ts", ".py", ".sh", ".mjs", ".cjs" removed from the end.
std::string_view strip_script_extension(std::string_view name);
// The adapter id of an agent program name, exact and case-sensitive.
std::optional<std::string_view> agent_for_program(std::string_view name);
// The base name of the first argument without leading dashes.
std::string program_name(std::vector<std::string> const& args);
// The agent a command line runs: the program itself, or the script an
// interpreter or shell runs.
std::optional<std::string_view> agent_for_command_line(std::vector<std::string> const& args);

using CmdlineReader = std::function<std::vector<std::string>(pid_t)>;
// The leader's image (executable and name), compared between ticks.
using ImageReader = std::function<std::string(pid_t)>;

// A new group's command line is read until it has stayed the same this long:
// a program started through a shell or `env` passes through their names first.
inline constexpr std::chrono::milliseconds FOREGROUND_STABLE { 1000 };
// A group whose command line never settles (or stays unreadable) is left alone after this.
inline constexpr std::chrono::milliseconds FOREGROUND_GIVE_UP { 10000 };

// One detection step, after a batch of output or on the terminal's timer:
// `group` is the PTY's foreground process group (<= 0 when unknown). True
// when the program or agent shown for the terminal changed. A settled group
// that names no agent is read again once its image or command line changes: a launcher that
// execs the agent late (`sh -c 'sleep 2; exec gemini'`, a wrapper script).
bool detect_foreground(std::optional<ForegroundInfo>& info, pid_t group, base::Instant now, CmdlineReader const& read_cmdline,
    ImageReader const& read_image = {});

// True while the foreground group is new enough that its command line is still read.
bool foreground_unsettled(std::optional<ForegroundInfo> const& info);

}
