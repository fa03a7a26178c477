/*
 * Turns a command line into the id of a known agent and follows a terminal's foreground process
 * group across repeated detection steps. Each step reads the group's image and command line
 * through the callbacks passed in, names the program and agent from the arguments, and decides
 * whether the reading has settled. The state between steps lives in the caller's ForegroundInfo,
 * so successive steps for one terminal must pass the same object and a clock that moves forward.
 */
#include "app/terminal/foreground.h"

#include <chrono>

#include "hive/cli/agent_cli.h"

namespace terminal {

namespace {

struct AgentName {
    std::string_view program;
    std::string_view id;
};

// Several program names may share one id. The ids handed out view these constants, so they stay
// valid after the command line they came from is gone.
constexpr AgentName AGENT_NAMES[] = {
    { "claude", "claude" },
    { "claude-code", "claude" },
    { "codex", "codex" },
    { "gemini", "gemini" },
    { "gemini-cli", "gemini" },
    { "opencode", "opencode" },
    { "opencode-ai", "opencode" },
    { "cursor-agent", "cursor" },
};

constexpr std::string_view WRAPPERS[] = { "node", "bun", "deno", "nodejs", "python", "python3", "ruby", "sh", "bash", "zsh" };

// Accepts a listed name, a listed name followed by '@' as in "node@20", and versioned names such
// as "python3.12". The size test keeps the index of the '@' in range.
bool is_wrapper(std::string_view name)
{
    for (auto w : WRAPPERS) {
        if (name == w)
            return true;
        if (name.size() > w.size() && name.starts_with(w) && name[w.size()] == '@')
            return true;
    }
    return name.starts_with("python3.");
}

std::string_view last_part(std::string_view path)
{
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}

// Removes one extension at most, so "a.py.js" becomes "a.py". The result views the argument's
// storage.
std::string_view strip_script_extension(std::string_view name)
{
    for (std::string_view ext : { ".js", ".ts", ".py", ".sh" })
        if (name.size() >= 3 && name.ends_with(ext))
            return name.substr(0, name.size() - 3);
    for (std::string_view ext : { ".mjs", ".cjs" })
        if (name.size() >= 4 && name.ends_with(ext))
            return name.substr(0, name.size() - 4);
    return name;
}

std::optional<std::string_view> agent_for_program(std::string_view name)
{
    for (auto const& a : AGENT_NAMES)
        if (a.program == name)
            return a.id;
    return std::nullopt;
}

// A login shell's "-zsh" becomes "zsh"; an empty command line gives an empty name.
std::string program_name(std::vector<std::string> const& args)
{
    if (args.empty())
        return {};
    auto name = last_part(args.front());
    while (name.starts_with('-'))
        name.remove_prefix(1);
    return std::string(name);
}

std::optional<std::string_view> agent_for_command_line(std::vector<std::string> const& args)
{
    auto program = program_name(args);
    if (program.empty())
        return std::nullopt;
    if (auto id = agent_for_program(strip_script_extension(program)))
        return id;
    // Arguments count only behind a wrapper, so `vim claude` names no agent.
    if (!is_wrapper(program))
        return std::nullopt;
    // The first argument without a leading dash decides; later ones are not looked at.
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view script = args[i];
        if (script.starts_with('-'))
            continue;
        if (auto id = agent_for_program(strip_script_extension(last_part(script))))
            return id;
        // The other parts right to left: a script inside a package's directory.
        auto end = script.rfind('/');
        // For "/lib/claude-code/cli.js", "cli" matches nothing, then the part "claude-code" gives
        // "claude". The walk ends at a leading slash or at the first part of a relative path.
        while (end != std::string_view::npos && end > 0) {
            auto head = script.substr(0, end);
            auto start = head.rfind('/');
            auto part = start == std::string_view::npos ? head : head.substr(start + 1);
            if (auto id = agent_for_program(part))
                return id;
            if (start == std::string_view::npos)
                break;
            end = start;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

void name_from(ForegroundInfo& info, std::vector<std::string> const& args)
{
    info.program = program_name(args);
    // Cleared first, so that an agent from the previous command line does not outlive it.
    info.agent = nullptr;
    if (auto id = agent_for_command_line(args))
        info.agent = hive::cli::adapter_by_id(*id);
}

}

bool detect_foreground(std::optional<ForegroundInfo>& info, pid_t group, base::Instant now, CmdlineReader const& read_cmdline,
    ImageReader const& read_image)
{
    using Shown = std::pair<std::string, hive::cli::AgentCli const*>;
    // Copies program and agent, so the value taken before the step survives the reset or
    // replacement of `info` and can be compared at the end.
    auto shown = [&]() -> std::optional<Shown> {
        if (!info)
            return std::nullopt;
        return Shown { info->program, info->agent };
    };
    auto before = shown();
    if (group <= 0) {
        info.reset();
        return before.has_value();
    }
    // A settled group with an agent costs no further reads, and without an image reader settling
    // is final. An empty image tells nothing and leaves the state alone.
    if (info && info->process_group == group && info->settled) {
        if (info->agent || !read_image)
            return false;
        auto image = read_image(group);
        if (image.empty())
            return false;
        if (image != info->image) {
            // It exec'd: read its command line as that of a new start.
            info->settled = false;
            // The group gets a new give-up period, counted from the exec.
            info->since = now;
        } else if (read_cmdline(group) != info->args) {
            // The same image under another command line: a forked shell that settled
            // before its exec became `sh script` (through `env`, say). Read once more,
            // keeping the group's age, so a title rewritten over and over is let be.
            info->settled = false;
        } else {
            return false;
        }
    }
    // Read before the command line: an exec between the two reads is seen on the next step.
    auto image = read_image ? read_image(group) : std::string();
    auto args = read_cmdline(group);
    if (!info || info->process_group != group) {
        info = ForegroundInfo {};
        info->since = now;
        info->process_group = group;
        // `args` is moved from here, so the name below is taken from the stored copy.
        info->args = std::move(args);
        info->args_since = now;
        name_from(*info, info->args);
    } else if (args.empty()) {
        // Between fork and exec, and while a process execs again, the command
        // line reads empty: that says nothing about the program that follows.
        info->args_since = now;
    } else if (args != info->args) {
        info->args = std::move(args);
        info->args_since = now;
        name_from(*info, info->args);
    }
    // With arguments last changed at 0 ms, a step at 1000 ms settles the group. A command line
    // that changes every 400 ms settles only through the give-up limit, 10000 ms after `since`.
    bool stable = !info->args.empty() && now - info->args_since >= FOREGROUND_STABLE;
    info->settled = stable || now - info->since >= FOREGROUND_GIVE_UP;
    info->image = std::move(image);
    // Timing or argument changes that leave program and agent the same report false.
    return shown() != before;
}

bool foreground_unsettled(std::optional<ForegroundInfo> const& info) { return info && !info->settled; }

}
