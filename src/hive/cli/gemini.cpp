/*
 * Turns Gemini CLI hook payloads and chat files into traces and session totals, and wires the hook
 * into settings.json. A chat record is a header, a header update or a message; read_transcript
 * sorts them out and read_chat_header hands embedded messages back to it, so the two call each
 * other. Messages can turn up more than once, so counts rest on the seen keys kept in the tail.
 * Tool calls found in a chat are rebuilt as hook payloads and go through parse_hook, which gives
 * them the same call key as the live hook call.
 */
#include "hive/cli/gemini.h"

#include <nlohmann/json.hpp>

#include "base/hash.h"
#include "base/utf8.h"
#include "hive/cli/common.h"
#include "hive/cli/wiring.h"
#include "hive/paths.h"
#include "hive/session.h"
#include "hive/trace.h"

namespace hive::cli::gemini {

namespace {

using base::json::Value;
using namespace detail;

// Two search tools share the name Grep, so the mapping cannot be reversed; call_key therefore
// works on the original name. An unlisted name is returned as the caller's own view.
std::string_view tool_name(std::string_view name)
{
    struct Pair {
        std::string_view from, to;
    };
    static constexpr Pair names[] = {
        { "glob", "Glob" }, { "replace", "Edit" }, { "read_file", "Read" }, { "web_fetch", "WebFetch" },
        { "write_file", "Write" }, { "grep_search", "Grep" }, { "search_file_content", "Grep" },
        { "write_todos", "TodoWrite" }, { "invoke_agent", "Task" }, { "list_directory", "LS" },
        { "run_shell_command", "Bash" }, { "google_web_search", "WebSearch" },
    };
    for (auto const& pair : names)
        if (pair.from == name)
            return pair.to;
    return name;
}

// The tool's name and its arguments with members sorted, as a digest: the hook and
// the chat's record of one call give the same key.
std::string call_key(std::string_view name, Value const* input)
{
    // The line break parts the name from the arguments, so the end of one cannot run into the
    // start of the other.
    std::string text(name);
    text += '\n';
    // Parsing again with plain nlohmann::json does the sorting, as its objects keep their keys in
    // order: {"b":1,"a":2} and {"a":2,"b":1} both dump as the latter.
    if (input)
        text += nlohmann::json::parse(base::json::compact(*input)).dump();
    return fmt::format("{:016x}", base::fnv1a64(text));
}

// Gemini CLI records each tool response, and the context it sends ahead of the
// first prompt, as a "user" message; only text the user typed makes a prompt.
bool is_prompt(Value const& record)
{
    auto is_context = [](std::string_view text) { return text.starts_with("<session_context>"); };
    auto const* content = member(record, "content");
    if (!content)
        return true;
    // Missing content and an empty array count as a prompt; a string does unless it opens with the
    // context tag.
    if (content->is_string())
        return !is_context(content->get_ref<std::string const&>());
    if (!content->is_array() || content->empty())
        return true;
    // One part that is neither a tool response nor context is enough, and a part without text
    // counts as such. A message made up only of responses and context ends in false.
    for (auto const& part : *content) {
        if (member(part, "functionResponse"))
            continue;
        auto text = string_member(&part, "text");
        if (!text || !is_context(*text))
            return true;
    }
    return false;
}

class GeminiCli final : public AgentCli {
public:
    std::string_view id() const override { return "gemini"; }
    std::string_view display_name() const override { return "Gemini CLI"; }

    bool detected() const override { return find_on_path("gemini") || is_dir(config_dir()); }

    bool hooks_wired() const override { return json_hooks_current(config_dir() / "settings.json", json_hook(data_dir() / "bin" / "quorbs")); }

    bool picks_up_new_hooks() const override { return false; }

    base::Result<fs::path> wire_hooks(fs::path const& quorbs_exe) const override { return wire_json_hooks(config_dir() / "settings.json", json_hook(quorbs_exe)); }

    // Sets no call id. The call key stands in for it when the chat later records the same call, so
    // name and input must enter the digest unchanged.
    std::optional<Trace> parse_hook(Value const& payload) const override
    {
        auto call = hook_call(payload);
        if (!call)
            return std::nullopt;
        std::string const& name = call->name;
        auto const* input = call->input;
        Trace trace;
        trace.tool = tool_name(name);
        auto cwd = text_member(&payload, "cwd");
        fs::path base = cwd.value_or(".");
        if (auto file = string_member(input, "file_path"))
            trace.path = join_base(base, *file);
        if (auto command = string_member(input, "command"))
            trace.command = cut_command(std::move(*command));
        if (cwd)
            trace.cwd = fs::path(*cwd);
        // An absolute dir_path replaces the working directory, a relative one extends it. The file
        // path above is resolved against the payload's cwd alone.
        if (auto dir = text_member(input, "dir_path"))
            trace.cwd = trace.cwd.value_or(fs::path()) / *dir;
        if (auto transcript = text_member(&payload, "transcript_path"))
            trace.transcript = fs::path(*transcript);
        trace.call_key = call_key(name, input);
        return trace;
    }

    void read_transcript(Value const& record, session::TranscriptTail& tail) const override
    {
        // Must come before the id check: an update wraps its header fields in "$set", and those
        // are read like a header of their own.
        if (auto const* set = member(record, "$set")) {
            read_chat_header(*set, tail);
            return;
        }
        if (member(record, "$patch") || member(record, "$rewindTo"))
            return;
        // A record without an id is taken for the chat header.
        auto id = string_member(&record, "id");
        if (!id) {
            read_chat_header(record, tail);
            return;
        }
        note_iso_time(tail, member(record, "timestamp"));
        auto type = string_member(&record, "type");
        if (type == "gemini") {
            // Runs for repeated messages too, since a later copy may carry calls or results the
            // earlier one lacked; each call has its own seen key.
            chat_tool_calls(record, tail);
            if (tail.mark_seen("g" + *id))
                ++tail.messages;
            if (auto model = string_member(&record, "model"))
                tail.model = std::move(model);
            auto const* tokens = member(record, "tokens");
            // The "t" key is apart from the "g" key, so a message first recorded without tokens
            // still has them counted when a later copy brings them.
            if (tokens && tokens->is_object() && tail.mark_seen("t" + *id)) {
                auto count = [&](std::string_view key) { return count_member(tokens, key).value_or(0); };
                auto input = count("input");
                auto cached = count("cached");
                // The input figure is taken to include cached tokens. Input 1000, cached 800 and
                // tool 50 add 250 to input and 800 to cache reads; the comparison keeps the
                // unsigned difference from wrapping.
                tail.input_tokens += (input > cached ? input - cached : 0) + count("tool");
                tail.cache_read_tokens += cached;
                tail.output_tokens += count("output") + count("thoughts");
                // Thoughts are already part of the output sum; here they are also tallied as
                // estimated.
                tail.estimated_tokens += count("thoughts");
            }
        } else if (type == "user" && is_prompt(record)) {
            if (tail.mark_seen("u" + *id))
                ++tail.prompts;
        }
    }

    // The text after the last dash in the file stem must be 8 bytes long: "session-x-ab12cd34"
    // gives "ab12cd34". A stem without a dash is used whole, and other lengths or invalid UTF-8
    // give no transcripts.
    std::vector<fs::path> subagent_transcripts(fs::path const& main_transcript) const override
    {
        std::string stem = stem_bytes(main_transcript).value_or("");
        if (!base::is_valid_utf8(stem))
            return {};
        auto dash = stem.rfind('-');
        std::string short_id = dash == stem.npos ? stem : stem.substr(dash + 1);
        if (short_id.size() != 8)
            return {};
        return walk_jsonl(main_transcript.parent_path(), short_id);
    }

private:
    // Used both for wiring and for the check in hooks_wired, so a change to the command here makes
    // the two move together.
    JsonHook json_hook(fs::path const& quorbs_exe) const
    {
        JsonHook hook;
        // Gemini CLI reads the hook's output, so the command stays silent and never fails.
        hook.command = fmt::format("{} 2>/dev/null || :", hook_command(quorbs_exe, id()));
        Value handler = Value::object();
        handler["type"] = "command";
        handler["name"] = "tarvel-quorbs";
        handler["command"] = hook.command;
        handler["timeout"] = 5000;
        hook.entry = handler_entry(std::move(handler), true);
        hook.events = { "BeforeTool" };
        hook.not_object_error = "Gemini settings must be a JSON object";
        return hook;
    }
};

}

// The first session id stays, while each later summary replaces the title, even with an empty one.
// Embedded messages go through read_transcript, where seen keys stop a repeated list from counting
// twice.
void read_chat_header(Value const& header, session::TranscriptTail& tail)
{
    if (auto id = text_member(&header, "sessionId"); id && !tail.recorded_id)
        tail.recorded_id = std::move(id);
    note_iso_time(tail, member(header, "startTime"));
    note_iso_time(tail, member(header, "lastUpdated"));
    if (auto summary = string_member(&header, "summary"))
        tail.title = std::move(summary);
    if (auto const* messages = member(header, "messages"); messages && messages->is_array())
        for (auto const& message : *messages)
            adapter().read_transcript(message, tail);
}

void chat_tool_calls(Value const& message, session::TranscriptTail& tail)
{
    std::optional<std::uint64_t> message_at;
    if (auto stamp = string_member(&message, "timestamp"))
        message_at = session::parse_iso_millis(*stamp);
    auto const* calls = member(message, "toolCalls");
    if (!calls || !calls->is_array())
        return;
    for (auto const& call : *calls) {
        auto call_id = string_member(&call, "id");
        // A subagent's call, once it ends, names the subagent's chat and what the subagent is called.
        auto agent = text_member(&call, "agentId");
        auto name = text_member(member(call, "resultDisplay"), "agentName");
        // Done before the seen check, because the agent's name may appear only in a later copy of
        // a call that was already queued. The limit bounds what one tail holds.
        if (agent && name && tail.agent_names.size() < session::TranscriptTail::MAX_PENDING)
            tail.agent_names.emplace(std::move(*agent), std::move(*name));
        if (!call_id || !tail.mark_seen("call:" + *call_id))
            continue;
        // A missing name or args becomes JSON null, leaving it to parse_hook to turn a nameless
        // call down.
        auto copy = [](Value const* v) { return v ? *v : Value(); };
        Value payload = Value::object();
        payload["tool_name"] = copy(member(call, "name"));
        payload["tool_input"] = copy(member(call, "args"));
        // The payload carries no cwd, so relative file paths resolve against "." here.
        auto trace = adapter().parse_hook(payload);
        if (!trace)
            continue;
        trace->id = *call_id;
        std::optional<std::uint64_t> at;
        if (auto stamp = string_member(&call, "timestamp"))
            at = session::parse_iso_millis(*stamp);
        // The call's own time comes first, then the message's, then 0; a stamp that does not parse
        // counts as absent.
        trace->at = at.value_or(message_at.value_or(0));
        tail.push_trace(std::move(*trace), "gemini");
    }
}

// The variable replaces the home directory, not the settings directory: "/srv/g" leads to
// "/srv/g/.gemini".
fs::path config_dir()
{
    auto dir = env_value("GEMINI_CLI_HOME");
    return (dir ? fs::path(*dir) : home_or_dot()) / ".gemini";
}

// The free functions above come back through this instance, so it must stay free of per-session
// state.
AgentCli const& adapter()
{
    static GeminiCli const instance;
    return instance;
}

}
