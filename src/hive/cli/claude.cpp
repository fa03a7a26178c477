/*
 * Adapts Claude Code to the common interface: it wires the settings file, turns hook payloads into
 * traces and folds transcript lines into a session's tail. A live hook payload goes straight to
 * parse_hook, while a tool call found in a subagent's transcript is first rebuilt as such a
 * payload, so both routes share one set of rules. The adapter holds no state; what must be
 * remembered between lines, such as calls already taken, lives in the tail passed in.
 */
#include "hive/cli/claude.h"

#include "base/utf8.h"
#include "hive/cli/common.h"
#include "hive/cli/wiring.h"
#include "hive/paths.h"
#include "hive/session.h"
#include "hive/trace.h"

namespace hive::cli::claude {

namespace {

using base::json::Value;
using namespace detail;

// Counts code points by skipping UTF-8 continuation bytes, whose top bits are 10. For C3 A9, one
// accented letter, C3 masks to C0 and counts, A9 masks to 80 and does not, giving 1.
size_t scalar_count(std::string_view text)
{
    size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

bool content_has_block(Value const& content, std::string_view type)
{
    for (auto const& block : content)
        if (string_member(&block, "type") == type)
            return true;
    return false;
}

class ClaudeCli final : public AgentCli {
public:
    std::string_view id() const override { return "claude"; }
    std::string_view display_name() const override { return "Claude Code"; }

    bool detected() const override { return find_on_path("claude") || is_dir(config_dir()); }

    // Expects the hook to name the executable under the data directory, while wire_hooks writes
    // whichever path it is given.
    bool hooks_wired() const override { return json_hooks_current(config_dir() / "settings.json", json_hook(data_dir() / "bin" / "quorbs")); }

    base::Result<fs::path> wire_hooks(fs::path const& quorbs_exe) const override { return wire_json_hooks(config_dir() / "settings.json", json_hook(quorbs_exe)); }

    std::optional<Trace> parse_hook(Value const& payload) const override
    {
        // Cursor CLI sends payloads of this shape too, marked by its version.
        if (auto const* cursor = member(payload, "cursor_version"); cursor && !cursor->is_null())
            return std::nullopt;
        auto call = hook_call(payload);
        if (!call)
            return std::nullopt;
        Trace trace;
        trace.tool = call->name;
        if (auto cwd = text_member(&payload, "cwd"))
            trace.cwd = fs::path(*cwd);
        // Gives join_base something to resolve against when the payload has no cwd; trace.cwd
        // itself stays empty then.
        fs::path base = trace.cwd.value_or(fs::path("."));
        auto const* input = call->input;
        auto file = string_member(input, "file_path");
        if (!file)
            file = string_member(input, "notebook_path");
        if (file)
            trace.path = join_base(base, *file);
        if (auto command = string_member(input, "command"))
            trace.command = cut_command(std::move(*command));
        if (auto transcript = string_member(&payload, "transcript_path"))
            trace.transcript = fs::path(*transcript);
        trace.id = text_member(&payload, "tool_use_id");
        trace.agent = text_member(&payload, "agent_id");
        // Read only beside an agent id, so a trace made here never has a kind without an agent.
        if (trace.agent)
            trace.agent_kind = text_member(&payload, "agent_type");
        return trace;
    }

    void read_transcript(Value const& record, session::TranscriptTail& tail) const override
    {
        // Comes before the type checks, so lines of a type not handled below still hand over their
        // timestamp.
        note_iso_time(tail, member(record, "timestamp"));
        auto type = string_member(&record, "type");
        if (!type)
            return;
        auto const* message = member(record, "message");
        auto const* content = member(message, "content");
        if (*type == "user") {
            if (auto const* meta = member(record, "isMeta"); meta && meta->is_boolean() && meta->get<bool>())
                return;
            if (content && content->is_array()) {
                // Tool results also arrive as user lines; one such block keeps the line from
                // counting as a prompt, even if text stands beside it.
                if (content_has_block(*content, "tool_result"))
                    return;
                // Counts the line, not its blocks: three text blocks are still one prompt.
                if (content_has_block(*content, "text"))
                    ++tail.prompts;
            } else if (content && content->is_string()) {
                // Text with one of these openings is not counted as something the user typed:
                // "<command-name>" adds nothing, "fix the test" adds one.
                auto const& text = content->get_ref<std::string const&>();
                if (!text.starts_with("<local-command") && !text.starts_with("<command-")
                    && !text.starts_with("<task-notification"))
                    ++tail.prompts;
            }
        } else if (*type == "assistant") {
            // Must run before the mark_seen check: several lines can share a message id while
            // carrying different blocks. Blocks are read from every line, but usage is added once
            // per accepted id, or repeated lines would inflate the totals.
            read_assistant(record, content, tail);
            std::string message_id = string_member(message, "id").value_or("");
            if (!detail::mark_seen(tail, message_id))
                return;
            ++tail.messages;
            // A line without a model leaves the last known one in place.
            if (auto model = string_member(message, "model"))
                tail.model = std::move(model);
            auto const* usage = member(message, "usage");
            tail.input_tokens += count_member(usage, "input_tokens").value_or(0);
            tail.output_tokens += count_member(usage, "output_tokens").value_or(0);
            tail.cache_read_tokens += count_member(usage, "cache_read_input_tokens").value_or(0);
            tail.cache_creation_tokens += count_member(usage, "cache_creation_input_tokens").value_or(0);
        } else if (*type == "ai-title") {
            // Each such line replaces the title, so the last one read stands.
            tail.title = string_member(&record, "aiTitle");
        }
    }

    std::vector<fs::path> subagent_transcripts(fs::path const& main_transcript) const override
    {
        // Subagents live in a directory named after the main transcript: p/abc.jsonl leads to
        // p/abc/subagents.
        fs::path dir = main_transcript;
        dir.replace_extension();
        dir /= "subagents";
        std::vector<fs::path> found = list_jsonl_files(dir);
        // Adds the transcripts found in direct subdirectories to those of the directory itself.
        for_each_entry(dir, [&](fs::path const& entry) {
            if (is_dir(entry))
                for (auto& path : list_jsonl_files(entry))
                    found.push_back(std::move(path));
            return true;
        });
        std::erase_if(found, [](fs::path const& path) {
            return !base::utf8_lossy(path.filename().native()).starts_with("agent-");
        });
        return found;
    }

    AgentFromPath agent_from_path(fs::path const& transcript) const override
    {
        AgentFromPath result;
        std::string stem = stem_text(transcript);
        // Drops the six characters of the prefix: "agent-a1b2" gives "a1b2"; other stems are kept
        // whole.
        result.id = stem.starts_with("agent-") ? stem.substr(6) : stem;
        fs::path meta = transcript;
        // For agent-a1b2.jsonl this is agent-a1b2.meta.json beside it. If it cannot be read or
        // parsed, the kind stays empty and the id still stands.
        meta.replace_extension("meta.json");
        if (auto text = read_utf8(meta))
            if (auto parsed = base::json::parse(*text); parsed.is_ok())
                result.kind = text_member(&*parsed, "agentType");
        return result;
    }

private:
    // Thinking on every line; on a subagent's tail one trace per new tool call.
    void read_assistant(Value const& record, Value const* content, session::TranscriptTail& tail) const
    {
        if (!content || !content->is_array())
            return;
        for (auto const& block : *content) {
            if (string_member(&block, "type") != "thinking")
                continue;
            // Estimates four characters to a token, rounded down per block: 10 characters add 2,
            // and 3 add none.
            if (auto thinking = string_member(&block, "thinking"))
                tail.estimated_tokens += scalar_count(*thinking) / 4;
        }
        if (!tail.agent)
            return;
        std::uint64_t at = 0;
        if (auto stamp = string_member(&record, "timestamp"))
            at = session::parse_iso_millis(*stamp).value_or(0);
        for (auto const& block : *content) {
            if (string_member(&block, "type") != "tool_use")
                continue;
            auto call = string_member(&block, "id");
            // A call without an id is skipped, as a repeat of it could not be recognised. The
            // prefix sets call ids apart from other keys marked in the tail.
            if (!call || !tail.mark_seen("call:" + *call))
                continue;
            auto copy = [](Value const* v) { return v ? *v : Value(); };
            Value payload = Value::object();
            payload["tool_name"] = copy(member(block, "name"));
            payload["tool_input"] = copy(member(block, "input"));
            // The working directory stands on the transcript line, not in the block.
            payload["cwd"] = copy(member(record, "cwd"));
            payload["tool_use_id"] = *call;
            if (auto trace = parse_hook(payload)) {
                // parse_hook sets no time, so the trace takes that of its line, or 0 when the
                // timestamp is missing or unreadable.
                trace->at = at;
                tail.push_trace(std::move(*trace), "claude");
            }
        }
    }

    JsonHook json_hook(fs::path const& quorbs_exe) const
    {
        JsonHook hook;
        hook.command = hook_command(quorbs_exe, id());
        hook.entry = handler_entry(command_handler(hook.command), true);
        // This event fires before a tool runs, so a trace tells of a call being made, not of its
        // outcome.
        hook.events = { "PreToolUse" };
        hook.not_object_error = "Claude settings must be a JSON object";
        return hook;
    }
};

}

fs::path config_dir()
{
    // The environment variable takes precedence over the home directory, for detection and wiring
    // alike.
    if (auto dir = env_value("CLAUDE_CONFIG_DIR"))
        return fs::path(*dir);
    return home_or_dot() / ".claude";
}

AgentCli const& adapter()
{
    // Callers keep this address, as the adapter table does, so the instance must last as long as
    // the program.
    static ClaudeCli const instance;
    return instance;
}

}
