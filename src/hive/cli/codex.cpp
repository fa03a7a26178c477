/*
 * Reads what Codex leaves on disk and sends to its hook, and tells from command lines whether its
 * tools run in a shared server. A hook call goes through parse_hook, which may open the rollout to
 * find the subagent; transcript records go one at a time through read_transcript, which adds to
 * the caller's tail. Trust is found by matching handlers in hooks.json with keys in config.toml.
 * The command line functions build on each other: in_process_arguments settles what a TUI start
 * is, and tui_reaches_shared_server asks it. File contents are not cached, so a later call sees
 * later edits.
 */
#include "hive/cli/codex.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/proc.h"
#include "base/utf8.h"
#include "hive/cli/common.h"
#include "hive/cli/wiring.h"
#include "hive/lines.h"
#include "hive/paths.h"
#include "hive/session.h"
#include "hive/shell/words.h"
#include "hive/trace.h"

namespace hive::cli::codex {

namespace {

using base::json::Value;
using namespace detail;

// The first line of a rollout names the parent thread of a subagent's session.
void subagent_from_rollout(Trace& trace)
{
    // The transcript path has to be set before this is called, as parse_hook sees to. An
    // unreadable file or a first line that does not parse leaves the agent fields as they were.
    std::ifstream in(*trace.transcript, std::ios::binary);
    if (!in)
        return;
    std::string line;
    std::getline(in, line);
    if (in.bad() || !base::is_valid_utf8(line))
        return;
    auto parsed = base::json::parse(line);
    if (parsed.is_error())
        return;
    auto const* payload = member(*parsed, "payload");
    // An id alone does not make a subagent; it is taken only from a rollout that also names its
    // parent.
    if (!text_member(payload, "parent_thread_id"))
        return;
    trace.agent = text_member(payload, "id");
    if (!trace.agent)
        return;
    // The role is preferred, and the nickname is used only when the role is missing or empty.
    trace.agent_kind = text_member(payload, "agent_role");
    if (!trace.agent_kind)
        trace.agent_kind = text_member(payload, "agent_nickname");
}

// Namespaced tools arrive with the namespace glued to the name
// ("multi_agent_v1wait_agent"); the plain name is what the tool is called.
std::string_view plain_tool_name(std::string_view name)
{
    constexpr std::string_view NAMESPACE = "multi_agent_v";
    if (!name.starts_with(NAMESPACE))
        return name;
    // For "multi_agent_v1wait_agent" the rest is "1wait_agent", one digit is counted and
    // "wait_agent" is returned. The result is a view into the argument, so the caller's string
    // must outlive it.
    auto rest = name.substr(NAMESPACE.size());
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    // Without a version number, or with nothing after it, as in "multi_agent_v1", there is no
    // glued name to take out, so the name stays whole.
    if (digits == 0 || digits == rest.size())
        return name;
    return rest.substr(digits);
}

// The keys of a TOML key path ("a.\"b c\".d"): bare, "basic" (with its
// escapes) or 'literal' parts between dots; none when the text is no key path.
std::optional<std::vector<std::string>> toml_key_path(std::string_view text)
{
    std::vector<std::string> keys;
    size_t i = 0;
    auto blank = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    for (;;) {
        blank();
        // Reached for an empty text and after a trailing dot, as in "a.", so both give none.
        if (i >= text.size())
            return std::nullopt;
        std::string key;
        if (text[i] == '"' || text[i] == '\'') {
            char quote = text[i++];
            while (i < text.size() && text[i] != quote) {
                // In a basic key the backslash is dropped and the next character kept, so an
                // escaped quote does not end the key. A literal key keeps its backslashes.
                if (quote == '"' && text[i] == '\\' && i + 1 < text.size())
                    ++i;
                key.push_back(text[i++]);
            }
            // The closing quote never came, so this is no key path.
            if (i >= text.size())
                return std::nullopt;
            ++i;
        } else {
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '-'))
                key.push_back(text[i++]);
            // A bare part needs at least one character, which rejects "a..b" and any part that
            // starts with another sign. A quoted part may be empty.
            if (key.empty())
                return std::nullopt;
        }
        keys.push_back(std::move(key));
        blank();
        // Only the end of the text or a dot may follow a part and its blanks; "a b" gives none.
        if (i == text.size())
            return keys;
        if (text[i] != '.')
            return std::nullopt;
        ++i;
    }
}

// Codex keeps the user's trust of a hook in config.toml, under
// hooks.state."<hooks.json>:<event>:<entry>:<handler>".trusted_hash, written
// by its /hooks view; either as a table of its own or as an inline table.
bool trust_recorded(std::string_view config, std::string const& key)
{
    std::vector<std::string> const wanted { "hooks", "state", key };
    // The table named by the latest header. It applies to each key line until the next header, so
    // lines must be read in file order.
    std::vector<std::string> table;
    for (std::string_view line : split_lines(config)) {
        line = base::trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            auto close = line.rfind(']');
            bool array = line.starts_with("[[");
            // For "[[a.b]]" the last bracket closes the outer pair, so the cut leaves "a.b]" and
            // the suffix removal below gives "a.b". A plain "[a.b]" gives "a.b" at once.
            auto inner = close == std::string_view::npos ? std::string_view() : line.substr(array ? 2 : 1, close - (array ? 2 : 1));
            if (array && inner.ends_with(']'))
                inner.remove_suffix(1);
            table = toml_key_path(inner).value_or(std::vector<std::string> {});
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        auto path = toml_key_path(line.substr(0, eq));
        if (!path)
            continue;
        // The header's keys and the line's own keys are joined, so it does not matter how the path
        // is divided between them: trusted_hash under a table of three keys, or a dotted key under
        // [hooks], both come to four parts.
        std::vector<std::string> full = table;
        full.insert(full.end(), path->begin(), path->end());
        auto value = base::trim(line.substr(eq + 1));
        // The first trusted_hash found for the key settles the answer. A value of two characters
        // can only be an empty pair of quotes, so it does not count as trust.
        if (full.size() == 4 && std::equal(wanted.begin(), wanted.end(), full.begin()) && full[3] == "trusted_hash")
            return value.size() > 2 && value.front() == '"';
        // For an inline table the path stops at the hook's key, three parts in all, and the hash
        // is looked for inside the braces.
        if (full == wanted && value.starts_with('{') && value.find("trusted_hash") != std::string_view::npos)
            return true;
    }
    return false;
}

// Every handler of ours in hooks.json is trusted; none there is not trusted.
bool hook_trusted(fs::path const& codex_home, std::string const& command)
{
    // This path becomes part of the trust key below, so it has to be spelled as Codex spelled it
    // when the trust was written.
    auto hooks_file = codex_home / "hooks.json";
    auto text = read_utf8(hooks_file);
    if (!text)
        return false;
    auto doc = base::json::parse(*text);
    if (doc.is_error() || !doc->is_object() || !doc->contains("hooks") || !(*doc)["hooks"].is_object())
        return false;
    // A missing or unreadable config.toml counts as empty, so no handler is found trusted.
    auto config = read_utf8(codex_home / "config.toml").value_or("");
    // Codex names the event in snake case: PreToolUse is pre_tool_use.
    auto snake = [](std::string_view name) {
        std::string out;
        for (char c : name) {
            if (std::isupper(static_cast<unsigned char>(c))) {
                if (!out.empty())
                    out.push_back('_');
                out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
            } else {
                out.push_back(c);
            }
        }
        return out;
    };
    bool found = false;
    for (auto const& [event, entries] : (*doc)["hooks"].items()) {
        if (!entries.is_array())
            continue;
        for (size_t i = 0; i < entries.size(); ++i) {
            auto const* handlers = member(entries[i], "hooks");
            if (!handlers || !handlers->is_array())
                continue;
            for (size_t j = 0; j < handlers->size(); ++j) {
                // The whole command is compared, so handlers of other programs in the same entry
                // are passed over and need no trust here.
                if (string_member(&(*handlers)[j], "command") != command)
                    continue;
                found = true;
                // The first handler of the first PreToolUse entry gives
                // "<hooks.json>:pre_tool_use:0:0". Both positions count from zero and include
                // other programs' entries, so moving an entry changes its key.
                auto key = fmt::format("{}:{}:{}:{}", hooks_file.string(), snake(event), i, j);
                if (!trust_recorded(config, key))
                    return false;
            }
        }
    }
    // Still false when no handler carries our command, so an absent hook is not reported as
    // trusted.
    return found;
}

// Holds no state of its own, which is what lets adapter() hand out one constant instance to all
// callers.
class CodexCli final : public AgentCli {
public:
    std::string_view id() const override { return "codex"; }
    std::string_view display_name() const override { return "Codex CLI"; }

    // Our own `codex` (first on PATH in a program started from our terminal) is no install.
    bool detected() const override { return real_codex(env_value("PATH").value_or("")) || is_dir(config_dir()); }

    // The entry is compared with one made by the same json_hook that wire_hooks uses, so a change
    // to that entry makes an older hooks.json no longer current.
    bool hooks_wired() const override { return json_hooks_current(config_dir() / "hooks.json", json_hook(data_dir() / "bin" / "quorbs")); }

    bool picks_up_new_hooks() const override { return false; }

    // The command must come out exactly as json_hook writes it, so both build it with hook_command
    // and the same id.
    bool hooks_trusted() const override { return hook_trusted(config_dir(), hook_command(data_dir() / "bin" / "quorbs", id())); }

    base::Result<fs::path> wire_hooks(fs::path const& quorbs_exe) const override { return wire_json_hooks(config_dir() / "hooks.json", json_hook(quorbs_exe)); }

    std::optional<Trace> parse_hook(Value const& payload) const override
    {
        // A payload without a tool name is no tool call and gives none; a missing input only
        // leaves the command or path unset.
        auto call = hook_call(payload);
        if (!call)
            return std::nullopt;
        // This is a view into call->name, so call has to live until the last use of name below.
        std::string_view name = plain_tool_name(call->name);
        auto const* input = call->input;
        // Relative paths in the input are resolved against the call's directory, or against "."
        // when the payload has none.
        fs::path base = string_member(&payload, "cwd").value_or(".");
        Trace trace;
        if (name == "Bash") {
            trace.tool = "Bash";
            if (auto command = string_member(input, "command"))
                trace.command = cut_command(std::move(*command));
        } else if (name == "view_image") {
            trace.tool = "Read";
            if (auto path = string_member(input, "path"))
                trace.path = resolve_path(base, *path);
        } else if (name == "apply_patch") {
            // The patch text arrives under "command". Edit stands unless the patch names a file,
            // whose own tool then replaces it. Only the first file is taken, so a patch over
            // several files is traced by that one.
            trace.tool = "Edit";
            if (auto patch = string_member(input, "command")) {
                std::string_view rest = *patch;
                if (auto file = shell::apply_patch_files_next(rest)) {
                    trace.tool = file->tool;
                    trace.path = resolve_path(base, file->path);
                }
            }
        } else if (name == "spawn_agent") {
            trace.tool = "Task";
        } else if (name == "update_plan") {
            trace.tool = "TodoWrite";
        } else {
            // Tools without a mapping keep their plain name, so a new Codex tool still gives a
            // trace.
            trace.tool = std::string(name);
        }
        if (auto cwd = text_member(&payload, "cwd"))
            trace.cwd = fs::path(*cwd);
        if (auto transcript = text_member(&payload, "transcript_path"))
            trace.transcript = fs::path(*transcript);
        // A patch run through the shell is reported again, naming the shell call as its
        // parent: both are one call of the model, so they share the parent's id.
        trace.id = text_member(&payload, "parent_tool_use_id");
        if (!trace.id)
            trace.id = text_member(&payload, "tool_use_id");
        // An agent named by the payload wins; the rollout is opened only when there is none, which
        // spares a file read.
        trace.agent = text_member(&payload, "agent_id");
        if (trace.agent)
            trace.agent_kind = text_member(&payload, "agent_type");
        else if (trace.transcript)
            subagent_from_rollout(trace);
        return trace;
    }

    void read_transcript(Value const& record, session::TranscriptTail& tail) const override
    {
        // The time is noted before the type is looked at, so records that are skipped below still
        // move it.
        note_iso_time(tail, member(record, "timestamp"));
        auto type = string_member(&record, "type");
        if (!type)
            return;
        auto const* payload = member(record, "payload");
        if (*type == "turn_context") {
            // A later turn replaces the model, so the tail ends with the one used last.
            if (auto model = string_member(payload, "model"))
                tail.model = std::move(model);
            return;
        }
        auto kind = string_member(payload, "type");
        if (!kind)
            return;
        if (*type == "response_item" && *kind == "message" && string_member(payload, "role") == "user") {
            auto const* metadata = member(record, "metadata");
            // A user message without an input order is not counted as a prompt.
            auto const* order = member(metadata, "user_input_order");
            if (!order || order->is_null())
                return;
            if (auto const* inherited = member(metadata, "inherited_user_message");
                inherited && inherited->is_boolean() && inherited->get<bool>())
                return;
            // The id of the retained source comes first, so a message kept under a new id is still
            // counted once. Without any id it cannot be matched and is counted each time.
            auto id = string_member(member(member(metadata, "retained_source"), "id"), "message_id");
            if (!id)
                id = string_member(payload, "id");
            if (id && !id->empty() && !tail.mark_seen(*id))
                return;
            ++tail.prompts;
        } else if (*type == "event_msg") {
            if (*kind == "token_count") {
                auto const* usage = member(member(payload, "info"), "total_token_usage");
                auto count = [&](std::string_view key) { return count_member(usage, key).value_or(0); };
                // The same total reported twice counts as one message. The "total:" prefix keeps
                // these keys apart from the message ids in the same set.
                if (!tail.mark_seen("total:" + std::to_string(count("total_tokens"))))
                    return;
                ++tail.messages;
                auto input = count("input_tokens");
                auto cached = count("cached_input_tokens");
                // Usage is a running total, so the counts are assigned, not added. Input includes
                // the cached part: 1200 input with 1000 cached gives 200 and 1000. The comparison
                // keeps the unsigned subtraction from wrapping.
                tail.input_tokens = input > cached ? input - cached : 0;
                tail.cache_read_tokens = cached;
                tail.cache_creation_tokens = count("cache_write_input_tokens");
                tail.output_tokens = count("output_tokens");
                tail.estimated_tokens = count("reasoning_output_tokens");
            } else if (*kind == "user_message") {
                ++tail.prompts;
            } else if (*kind == "task_complete") {
                // The index is searched only while no title is known, and a name from
                // thread_name_updated is not overwritten.
                if (!tail.title)
                    tail.title = session_title(tail.path);
            } else if (*kind == "thread_name_updated") {
                tail.title = string_member(payload, "thread_name");
            }
        }
    }

private:
    // The one description of our hook, shared by the check and the writing so that the two cannot
    // drift apart.
    JsonHook json_hook(fs::path const& quorbs_exe) const
    {
        JsonHook hook;
        hook.command = hook_command(quorbs_exe, id());
        Value handler = command_handler(hook.command);
        handler["timeout"] = 5;
        hook.entry = handler_entry(std::move(handler), false);
        hook.events = { "PreToolUse" };
        hook.not_object_error = "Codex hooks.json must be a JSON object";
        return hook;
    }
};

}

std::optional<std::string> session_title(fs::path const& rollout)
{
    std::string stem = stem_bytes(rollout).value_or("");
    if (!base::is_valid_utf8(stem) || stem.size() < 36)
        return std::nullopt;
    // The session id is taken from the last 36 bytes of the stem, whatever comes before it.
    std::string_view session = std::string_view(stem).substr(stem.size() - 36);
    // The cut counts bytes and could fall inside a multibyte character; a continuation byte in
    // front shows that it did.
    if ((static_cast<unsigned char>(session.front()) & 0xC0) == 0x80)
        return std::nullopt;
    auto bytes = base::read_file(config_dir() / "session_index.jsonl");
    if (bytes.is_error())
        return std::nullopt;
    for (std::string_view line : split_lines(*bytes)) {
        // A plain search spares parsing most lines. The id is still compared after parsing, since
        // the text may occur in another field.
        if (line.find(session) == line.npos)
            continue;
        auto parsed = base::json::parse(line);
        if (parsed.is_error())
            continue;
        if (string_member(&*parsed, "id") != session)
            continue;
        // The first matching line with a name wins; a match without one lets the search go on.
        if (auto title = string_member(&*parsed, "thread_name"))
            return title;
    }
    return std::nullopt;
}

fs::path config_dir()
{
    if (auto dir = env_value("CODEX_HOME"))
        return fs::path(*dir);
    return home_or_dot() / ".codex";
}

AgentCli const& adapter()
{
    // Built on the first call and kept until the program ends, so the reference stays valid.
    static CodexCli const instance;
    return instance;
}

namespace {

// Options of `codex` itself that take their value as the next argument.
constexpr std::array<std::string_view, 21> VALUE_OPTIONS = {
    "-c", "--config", "--enable", "--disable", "--remote", "--remote-auth-token-env", "--env", "-i", "--image", "-m",
    "--model", "--local-provider", "-p", "--profile", "-s", "--sandbox", "-C", "--cd", "--add-dir", "-a",
    "--ask-for-approval",
};

// Subcommands that start the TUI and take `--no-daemon` of their own.
constexpr std::array<std::string_view, 3> TUI_COMMANDS = { "resume", "fork", "agents" };

// Every other subcommand of Codex 0.177, listed or hidden.
constexpr std::array<std::string_view, 25> OTHER_COMMANDS = {
    "exec", "e", "review", "login", "logout", "mcp", "plugin", "app-server", "remote-control", "completion",
    "update", "doctor", "sandbox", "debug", "queue", "archive", "delete", "migrate-rollouts", "migrate-nfs-db",
    "unarchive", "exec-server", "features", "help", "responses-api-proxy", "execpolicy",
};

template <size_t N>
bool listed(std::array<std::string_view, N> const& list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

// "codex" however it was started: the native binary, the npm script, or one
// run through an interpreter.
bool names_codex(std::string_view arg)
{
    // Only the last path component counts, so "/usr/bin/codex" matches and "codex-helper" does
    // not.
    auto name = fs::path(arg).filename().string();
    return name == "codex" || name == "codex.js";
}

}

std::vector<std::string> in_process_arguments(std::vector<std::string> args)
{
    // A remote server runs the tools elsewhere anyway, and refuses `--no-daemon`.
    for (auto const& arg : args)
        if (arg == "--no-daemon" || arg == "--remote" || arg.starts_with("--remote="))
            return args;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Words after "--" are no subcommands, so the flag goes to the front, before the
        // separator.
        if (arg == "--")
            break;
        if (listed(VALUE_OPTIONS, arg)) {
            // Steps over the option's value, so that in "-m resume" the word is not taken for a
            // subcommand. The form "--model=x" is not in the list and is skipped below as one
            // argument.
            ++i;
            continue;
        }
        if (arg.starts_with('-'))
            continue;
        if (listed(TUI_COMMANDS, arg)) {
            // The flag belongs to the subcommand and follows it: "-m x resume" becomes "-m x
            // resume --no-daemon". The insertion invalidates arg, so nothing may read it
            // afterwards.
            args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, "--no-daemon");
            return args;
        }
        if (listed(OTHER_COMMANDS, arg))
            return args;
        // The first word that is no subcommand is the TUI's prompt.
        break;
    }
    // Reached for a prompt, for options alone and for no arguments at all; the last case gives
    // just "--no-daemon".
    args.insert(args.begin(), "--no-daemon");
    return args;
}

bool tui_reaches_shared_server(std::vector<std::string> const& command_line)
{
    // Whatever stands before the program is dropped: "node /x/codex.js resume" leaves "resume",
    // which would gain the flag, so the answer is true.
    auto program = std::find_if(command_line.begin(), command_line.end(), [](std::string const& arg) { return names_codex(arg); });
    if (program == command_line.end())
        return false;
    std::vector<std::string> args(program + 1, command_line.end());
    // A TUI start gains `--no-daemon` here; one that has it, or any other command, does not.
    return in_process_arguments(args) != args;
}

bool shared_server_command(std::vector<std::string> const& argv)
{
    for (size_t i = 0; i + 1 < argv.size(); ++i) {
        // The subcommand has to follow the program directly; with options between them the pair is
        // not recognized.
        if (!names_codex(argv[i]) || argv[i + 1] != "app-server")
            continue;
        for (size_t j = i + 2; j < argv.size(); ++j) {
            std::string_view arg = argv[j];
            if (arg == "--managed-daemon")
                return true;
            std::optional<std::string_view> listen;
            if (arg == "--listen" && j + 1 < argv.size())
                listen = argv[j + 1];
            else if (arg.starts_with("--listen="))
                listen = arg.substr(9);
            // Over standard input it serves the one client that started it.
            if (listen && *listen != "stdio://")
                return true;
        }
        // The first such pair decides. A server with neither a managed daemon flag nor a listen
        // address other than standard input is not shared.
        return false;
    }
    return false;
}

bool run_by_shared_server(pid_t pid)
{
    // Deep enough for any real chain; a loop in a racing /proc ends here too.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        // The process itself is tested before its ancestors, and the walk ends before process 1.
        if (shared_server_command(base::process_arguments(pid, base::EmptyArguments::Keep)))
            return true;
        auto parent = base::process_parent(pid);
        if (!parent)
            return false;
        pid = *parent;
    }
    return false;
}

std::optional<fs::path> real_codex(std::string_view path_list)
{
    for (;;) {
        auto colon = path_list.find(':');
        auto piece = path_list.substr(0, colon);
        // An empty piece of PATH means the current directory, so the bare name is tried there.
        auto candidate = piece.empty() ? fs::path("codex") : fs::path(piece) / "codex";
        std::error_code ec;
        auto resolved = fs::canonical(candidate, ec);
        // Links are followed to judge the target's name, but the candidate is returned as PATH
        // spells it. A failed lookup only moves on to the next piece.
        if (!ec && fs::is_regular_file(resolved, ec) && resolved.filename() != "quorbs"
            && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        path_list.remove_prefix(colon + 1);
    }
}

}
