/*
 * Turns OpenCode plugin payloads into traces, adds logged session and message events up into a
 * tail, and installs the plugin that produces them. A session counts as a subagent's when it has a
 * parent: parse_hook takes that from the payload or, failing that, from the start of the session
 * log. The kind of subagent is then read out of the session title. Running totals live in the
 * caller's tail, where message ids mark what was already counted.
 */
#include "hive/cli/opencode.h"

#include <fstream>

#include "base/utf8.h"
#include "hive/cli/common.h"
#include "hive/cli/wiring.h"
#include "hive/lines.h"
#include "hive/paths.h"
#include "hive/session.h"
#include "hive/trace.h"

namespace hive::cli::opencode {

namespace {

using base::json::Value;
using namespace detail;

// Bytes read from a session log when looking for its parent. This bounds the work per hook call; a
// parent recorded further in is not found.
constexpr size_t SESSION_LOG_HEAD = 262144;

struct ToolName {
    std::string_view from, to;
};

constexpr ToolName TOOL_NAMES[] = {
    { "read", "Read" }, { "edit", "Edit" }, { "write", "Write" }, { "bash", "Bash" }, { "grep", "Grep" },
    { "glob", "Glob" }, { "list", "LS" }, { "task", "Task" }, { "webfetch", "WebFetch" },
    { "websearch", "WebSearch" }, { "codesearch", "WebSearch" }, { "todowrite", "TodoWrite" },
};

// Having one marks a session as a subagent's. The title is that of the child session, not the
// parent's, since kind_from_title reads the subagent's kind from it.
struct Parent {
    std::string id;
    std::optional<std::string> title;
};

// The parent of a session as its log records it, from the log's head.
std::optional<Parent> parent_from_log(fs::path const& log)
{
    std::ifstream in(log, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string head(SESSION_LOG_HEAD, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A log shorter than the buffer sets the fail and eof bits, which is normal here, so only
    // bad() counts as an error and gcount gives the true length.
    if (in.bad())
        return std::nullopt;
    head.resize(static_cast<size_t>(in.gcount()));
    // The cut may fall inside a character, so the bytes are repaired first. The lines below are
    // taken from this string, so it has to stay alive through the loop.
    std::string text = base::utf8_lossy(head);
    for (std::string_view line : split_lines(text)) {
        // A cheap text test that spares most lines a JSON parse. A last line cut short by the
        // limit fails to parse and is skipped.
        if (line.find("parentID") == line.npos)
            continue;
        auto parsed = base::json::parse(line);
        if (parsed.is_error())
            continue;
        // Only a session names a parent session; a message's parentID is the user message it answers.
        auto type = string_member(&*parsed, "type");
        if (type != "session.created" && type != "session.updated")
            continue;
        auto const* info = member(member(*parsed, "properties"), "info");
        if (auto parent = text_member(info, "parentID"))
            return Parent { std::move(*parent), text_member(info, "title") };
    }
    return std::nullopt;
}

// "Find things (@explore subagent)" names the kind explore.
std::optional<std::string> kind_from_title(std::string_view title)
{
    constexpr std::string_view suffix = " subagent)";
    // Takes the last "(@", so an earlier one in the title does no harm.
    auto open = title.rfind("(@");
    if (open == title.npos || !title.ends_with(suffix) || title.size() - suffix.size() < open + 2)
        return std::nullopt;
    // For "Find things (@explore subagent)" the title has 31 characters, the suffix 10 and the
    // mark is at 12, which leaves 31 - 10 - 12 - 2 = 7: "explore".
    std::string_view kind = title.substr(open + 2, title.size() - suffix.size() - open - 2);
    if (kind.empty())
        return std::nullopt;
    return std::string(kind);
}

class OpenCodeCli final : public AgentCli {
public:
    std::string_view id() const override { return "opencode"; }
    std::string_view display_name() const override { return "OpenCode"; }

    bool detected() const override
    {
        return find_on_path("opencode") || is_file(home_or_dot() / ".opencode/bin/opencode")
            || is_dir(config_dir());
    }

    // Connected only when the plugin runs the command wiring would write now.
    bool hooks_wired() const override
    {
        // A plugin file that is missing or not valid UTF-8 counts as not wired.
        auto text = read_utf8(plugin_path());
        return text && opencode_plugin_command(*text) == hook_command(data_dir() / "bin" / "quorbs", id());
    }

    base::Result<fs::path> wire_hooks(fs::path const& quorbs_exe) const override
    {
        return wire_opencode_plugin(plugin_path(), hook_command(quorbs_exe, id()));
    }

    // OpenCode loads its plugins once, at start.
    bool picks_up_new_hooks() const override { return false; }

    std::optional<Trace> parse_hook(Value const& payload) const override
    {
        auto call = hook_call(payload, "tool", "args");
        if (!call)
            return std::nullopt;
        std::string const& name = call->name;
        auto const* args = call->input;
        Trace trace;
        // The original name stands unless the table has an entry for it; the branches below go on
        // testing the original name.
        trace.tool = name;
        for (auto const& pair : TOOL_NAMES)
            if (pair.from == name)
                trace.tool = pair.to;
        if (name == "read" || name == "edit" || name == "write") {
            // Relative paths resolve against the payload's cwd; the workdir argument only affects
            // trace.cwd.
            if (auto file = string_member(args, "filePath"))
                trace.path = join_base(string_member(&payload, "cwd").value_or("."), *file);
        } else if (name == "bash") {
            if (auto command = string_member(args, "command"))
                trace.command = cut_command(std::move(*command));
        }
        if (auto cwd = text_member(&payload, "cwd"))
            trace.cwd = fs::path(*cwd);
        // A relative workdir extends the cwd, an absolute one replaces it.
        if (auto workdir = text_member(args, "workdir"))
            trace.cwd = trace.cwd.value_or(fs::path()) / *workdir;
        if (auto transcript = string_member(&payload, "transcript"))
            trace.transcript = fs::path(*transcript);
        trace.id = text_member(&payload, "call_id");

        std::optional<Parent> parent;
        // The payload's parent saves reading the log, which is opened only when the payload names
        // none. An empty transcript path fails to open and gives no parent.
        if (auto id = text_member(&payload, "parent_id"))
            parent = Parent { std::move(*id), text_member(&payload, "title") };
        else if (trace.transcript)
            parent = parent_from_log(*trace.transcript);
        if (parent) {
            // A session with a parent reports its own id as the agent; a main session leaves the
            // agent unset.
            trace.agent = text_member(&payload, "session_id");
            if (trace.agent && parent->title)
                trace.agent_kind = kind_from_title(*parent->title);
        }
        return trace;
    }

    void read_transcript(Value const& record, session::TranscriptTail& tail) const override
    {
        auto const* info = member(member(record, "properties"), "info");
        auto type = string_member(&record, "type");
        // Both types handled below are 15 characters long, so this drops other lengths early.
        // Handling a type of another length means changing this test too.
        if (!type || type->size() != 15)
            return;
        if (*type == "session.updated") {
            // The latest update decides: one without a title clears the title held so far.
            tail.title = string_member(info, "title");
            return;
        }
        if (*type != "message.updated")
            return;
        auto const* time = member(info, "time");
        // Event times are in milliseconds and the tail takes seconds, so 1500 becomes 1. Times are
        // noted before the seen check, so a repeated message can still report when it completed.
        if (auto created = count_member(time, "created"))
            tail.note_time(*created / 1000);
        if (auto completed = count_member(time, "completed"))
            tail.note_time(*completed / 1000);
        // From here on a message counts once per id; messages without an id share the empty key
        // and count as one.
        if (!detail::mark_seen(tail, string_member(info, "id").value_or("")))
            return;
        auto role = string_member(info, "role");
        if (role == "assistant") {
            ++tail.messages;
            if (auto model = string_member(info, "modelID"))
                tail.model = std::move(model);
            auto const* tokens = member(info, "tokens");
            // Absent levels read as nullptr, so a message without tokens or cache figures adds
            // zeros.
            auto const* cache = member(tokens, "cache");
            tail.input_tokens += count_member(tokens, "input").value_or(0);
            tail.output_tokens += count_member(tokens, "output").value_or(0);
            tail.cache_read_tokens += count_member(cache, "read").value_or(0);
            tail.cache_creation_tokens += count_member(cache, "write").value_or(0);
            tail.estimated_tokens += count_member(tokens, "reasoning").value_or(0);
        } else if (role == "user") {
            ++tail.prompts;
        }
    }
};

}

// XDG_CONFIG_HOME takes the place of ~/.config, so "/srv/c" leads to "/srv/c/opencode".
fs::path config_dir()
{
    if (auto xdg = env_value("XDG_CONFIG_HOME"))
        return fs::path(*xdg) / "opencode";
    return home_or_dot() / ".config" / "opencode";
}

// Wiring writes this file and hooks_wired reads it back, so both must go through here.
fs::path plugin_path()
{
    return config_dir() / "plugins" / "quorbs-hive.js";
}

// Created on first use and shared from then on; it holds no session data.
AgentCli const& adapter()
{
    static OpenCodeCli const instance;
    return instance;
}

}
