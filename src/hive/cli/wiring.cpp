/*
 * Merges a hook command into a JSON configuration file, or writes a JavaScript plugin that runs
 * it. For JSON, read_config loads the document, collapse_entries reduces each event array to one
 * hook of ours, and an existing file is backed up before the changed document goes out through
 * write_config. json_hooks_current runs the same collapse on copies, so the check and the writer
 * agree on what counts as wired. The plugin text carries a marker and a command line that are read
 * back later to tell whether the installed file is current. A current file is returned untouched
 * in both cases.
 */
#include "hive/cli/wiring.h"

#include <system_error>

#include "base/fs.h"
#include "base/utf8.h"
#include "hive/cli/common.h"
#include "hive/lines.h"

namespace hive::cli {

namespace {

using base::json::Value;

// Through a temporary file, so a cut-short write never leaves half a configuration.
// A linked file is written at its target so the link stays, with the mode it had.
base::Status write_config(fs::path const& file, std::string text)
{
    if (!text.ends_with('\n'))
        text += '\n';
    std::error_code ec;
    fs::path target = file;
    // symlink_status looks at the link itself, where status would follow it and never report one.
    // If the target cannot be resolved, as with a dangling link, the write goes to the link's own
    // path.
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        auto resolved = fs::canonical(file, ec);
        if (!ec)
            target = resolved;
    }
    return base::write_file_atomic(target, text, 0644);
}

base::Status back_up(fs::path const& file)
{
    auto backup = backup_path(file);
    std::error_code ec;
    auto status = fs::status(file, ec);
    if (ec)
        return base::err("cannot back up {}: {}", file.string(), ec.message());
    // Without overwrite_existing a second wiring would fail on the backup of the first. The backup
    // therefore holds the file as it was before the latest change, not the earliest one.
    fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::permissions(backup, status.permissions(), ec);
    if (ec)
        return base::err("cannot back up {} to {}: {}", file.string(), backup.string(), ec.message());
    return base::ok();
}

// Follows links, so a link whose target is gone counts as missing and gets no backup.
bool file_exists(fs::path const& file)
{
    std::error_code ec;
    return fs::exists(fs::status(file, ec));
}

base::Status make_parent(fs::path const& file, std::string_view no_parent_error)
{
    auto parent = file.parent_path();
    // A bare file name such as `a.json` has an empty parent, and the caller words that error. A
    // directory that already exists is no error for create_directories.
    if (parent.empty())
        return base::err(std::string(no_parent_error));
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
        return base::err("cannot create {}: {}", parent.string(), ec.message());
    return base::ok();
}

// The configuration as a document: missing or blank files are an empty object.
// Text that is not UTF-8 or not JSON is refused, so the user's file is never replaced by ours.
base::Result<Value> read_config(fs::path const& file)
{
    std::error_code ec;
    auto status = fs::status(file, ec);
    if (!fs::exists(status))
        return Value::object();
    auto bytes = base::read_file(file);
    if (bytes.is_error())
        return base::err("cannot read {}: {}", file.string(), bytes.error());
    if (!base::is_valid_utf8(*bytes))
        return base::err("{} is not valid UTF-8 text", file.string());
    if (base::trim(*bytes).empty())
        return Value::object();
    auto parsed = base::json::parse(*bytes);
    if (parsed.is_error())
        return base::err("{} is not valid JSON: {}", file.string(), parsed.error());
    return std::move(parsed).value();
}

// Leaves one quorbs hook in the array, the first, running the current command:
// a second one (an older install beside the current one) would run every call
// twice. Returns whether the array already held just that one.
struct Collapsed {
    bool found { false };
    bool changed { false };
};

// Works in place and in one pass. With an old hook followed by a current one, the old one, being
// first, is rewritten to `command` and the second is removed, so `found` and `changed` are both
// true. With no hook of ours the array stays as it was and both are false.
Collapsed collapse_entries(Value& array, std::string const& command)
{
    Collapsed out;
    // Whether `holder` is ours and goes: every one after the first.
    auto drop = [&](Value& holder) {
        auto it = holder.find("command");
        if (it == holder.end() || !it->is_string())
            return false;
        auto const& text = it->get_ref<std::string const&>();
        if (text != command && !detail::mentions_quorbs_hook(text))
            return false;
        if (out.found) {
            out.changed = true;
            return true;
        }
        out.found = true;
        if (text != command) {
            *it = command;
            out.changed = true;
        }
        return false;
    };
    // The index moves on only when nothing was erased, because erasing brings the next element to
    // the same position.
    for (size_t i = 0; i < array.size();) {
        Value& entry = array[i];
        bool gone = false;
        if (entry.is_object()) {
            // A command may sit on the entry itself or in its `hooks` list, and `drop` keeps its
            // state across both, so one hook survives in the whole array and not one per entry.
            gone = drop(entry);
            auto hooks = entry.find("hooks");
            if (!gone && hooks != entry.end() && hooks->is_array()) {
                bool emptied = false;
                for (size_t j = 0; j < hooks->size();) {
                    if ((*hooks)[j].is_object() && drop((*hooks)[j])) {
                        hooks->erase(j);
                        // True only when removing a hook of ours took the last one; a list that
                        // was empty from the start leaves its entry in place.
                        emptied = hooks->empty();
                    } else {
                        ++j;
                    }
                }
                // An entry that held nothing but a hook of ours goes with it.
                gone = emptied;
            }
        }
        if (gone)
            array.erase(i);
        else
            ++i;
    }
    return out;
}

// Two parts of this text are read back by wire_opencode_plugin: the words `quorbs hook v2` and the
// COMMAND line, which must start its line and end in a semicolon. An installed file with the same
// marker and command is not rewritten, so an edit elsewhere in the template reaches it only if the
// marker changes too, here and in that check.
constexpr std::string_view PLUGIN_TEMPLATE = R"JS(// quorbs hook v2: TarvelCode's observer plugin for OpenCode, written by `quorbs wire`; deleting this file removes it.
// It acts only in TarvelCode's terminals (QUORBS_HIVE set) and only watches: tool arguments stay untouched, the hook child is never awaited, nothing throws.
import { spawn } from "node:child_process";
import { appendFile, mkdirSync } from "node:fs";
import { join } from "node:path";

const COMMAND = __QUORBS_COMMAND__;

export const QuorbsHive = async ({ directory }) => {
  const hive = process.env.QUORBS_HIVE;
  if (!hive) return {};
  const logDir = join(hive, "opencode");
  const logPath = (session) => join(logDir, `${session}.jsonl`);
  const titles = new Map();
  const parents = new Map();
  const logged = new Set();
  const log = (session, event) => {
    try {
      mkdirSync(logDir, { recursive: true, mode: 0o700 });
      appendFile(logPath(session), JSON.stringify(event) + "\n", { mode: 0o600 }, () => {});
    } catch {}
  };
  return {
    "tool.execute.before": async (input, output) => {
      try {
        const { content, oldString, newString, ...args } = output?.args ?? {};
        const child = spawn(COMMAND, { shell: true, detached: true, stdio: ["pipe", "ignore", "ignore"] });
        child.on("error", () => {});
        child.stdin.on("error", () => {});
        const payload = { tool: input.tool, args, cwd: directory, session_id: input.sessionID, call_id: input.callID };
        payload.transcript = logPath(input.sessionID);
        if (parents.has(input.sessionID)) payload.parent_id = parents.get(input.sessionID);
        if (titles.has(input.sessionID)) payload.title = titles.get(input.sessionID);
        child.stdin.end(JSON.stringify(payload));
        child.unref();
      } catch {}
    },
    event: async ({ event }) => {
      try {
        const info = event?.properties?.info;
        if (!info || !info.id) return;
        if (event.type === "session.created" || event.type === "session.updated") {
          if (info.parentID) parents.set(info.id, info.parentID);
          if (titles.get(info.id) === info.title) return;
          titles.set(info.id, info.title);
          log(info.id, event);
        } else if (event.type === "message.updated") {
          if (info.role === "assistant" && !info.time?.completed) return;
          if (logged.has(info.id)) return;
          logged.add(info.id);
          log(info.sessionID, event);
        }
      } catch {}
    },
  };
};
)JS";

}

fs::path backup_path(fs::path const& file)
{
    fs::path backup = file;
    backup += ".quorbs-backup";
    return backup;
}

base::Result<fs::path> wire_json_hooks(fs::path const& file, JsonHook const& hook)
{
    // All edits are made on this in-memory document, so an error before the backup leaves the disk
    // untouched.
    Value doc = TRY(read_config(file));
    if (!doc.is_object())
        return base::err(std::string(hook.not_object_error));

    // Check every shape before changing anything.
    auto hooks_it = doc.find("hooks");
    if (hooks_it != doc.end() && !hooks_it->is_object())
        return base::err("`hooks` must be an object");
    if (hooks_it != doc.end())
        for (auto event : hook.events) {
            auto it = hooks_it->find(event);
            if (it != hooks_it->end() && !it->is_array())
                return base::err("`hooks.{}` must be an array", event);
        }

    // Members the program adds go at the end of their object, "version" before "hooks".
    if (hook.add_version && !doc.contains("version"))
        doc["version"] = 1;
    if (!doc.contains("hooks"))
        doc["hooks"] = Value::object();
    Value& hooks = doc["hooks"];
    bool changed = false;
    for (auto event : hook.events) {
        if (!hooks.contains(event))
            hooks[std::string(event)] = Value::array();
        Value& array = hooks[std::string(event)];
        auto collapsed = collapse_entries(array, hook.command);
        // The prepared entry is appended only when the array had no hook of ours; a hook found
        // there keeps its place and its surrounding entry, with just the command updated.
        if (!collapsed.found)
            array.push_back(hook.entry);
        // Only the event arrays count: a `version` added above is written along with a hook
        // change, never by itself.
        changed = changed || !collapsed.found || collapsed.changed;
    }
    // Already wired at the current path: the file and its backup stay as they are.
    if (!changed)
        return file;

    if (file_exists(file))
        TRY_VOID(back_up(file));
    TRY_VOID(make_parent(file, "config path has no parent"));
    TRY_VOID(write_config(file, base::json::pretty(doc)));
    return file;
}

bool json_hooks_current(fs::path const& file, JsonHook const& hook)
{
    auto doc = read_config(file);
    if (doc.is_error() || !doc->is_object())
        return false;
    auto hooks = doc->find("hooks");
    if (hooks == doc->end() || !hooks->is_object())
        return false;
    for (auto event : hook.events) {
        auto array = hooks->find(event);
        if (array == hooks->end() || !array->is_array())
            return false;
        // Counted on a copy: a check changes nothing.
        Value copy = *array;
        auto collapsed = collapse_entries(copy, hook.command);
        if (!collapsed.found || collapsed.changed)
            return false;
    }
    return true;
}

Value command_handler(std::string const& command)
{
    Value handler = Value::object();
    handler["type"] = "command";
    handler["command"] = command;
    return handler;
}

Value handler_entry(Value handler, bool with_matcher)
{
    Value entry = Value::object();
    if (with_matcher)
        entry["matcher"] = "*";
    entry["hooks"] = Value::array({ std::move(handler) });
    return entry;
}

std::string opencode_plugin_text(std::string const& hook_command)
{
    // JSON quoting yields a JavaScript string literal on one line: `"/a b/q" x` becomes `"\"/a
    // b/q\" x"`. opencode_plugin_command parses it back the same way.
    std::string quoted = base::json::compact(Value(hook_command));
    std::string text(PLUGIN_TEMPLATE);
    constexpr std::string_view placeholder = "__QUORBS_COMMAND__";
    // The search resumes behind the inserted text, so a command that contains the placeholder
    // itself is not expanded again without end.
    for (auto at = text.find(placeholder); at != text.npos; at = text.find(placeholder, at + quoted.size()))
        text.replace(at, placeholder.size(), quoted);
    return text;
}

std::optional<std::string> opencode_plugin_command(std::string_view text)
{
    constexpr std::string_view prefix = "const COMMAND = ";
    for (std::string_view line : split_lines(text)) {
        if (!line.starts_with(prefix) || !line.ends_with(';'))
            continue;
        // For `const COMMAND = "q";` the line has 20 characters and the prefix 16, so 20 - 16 - 1
        // leaves the 3 of `"q"`. The subtraction cannot wrap: the prefix ends in a space, so a
        // line that also ends in a semicolon is longer than it.
        auto value = base::json::parse(line.substr(prefix.size(), line.size() - prefix.size() - 1));
        if (value.is_ok() && value->is_string())
            return value->get<std::string>();
        return std::nullopt;
    }
    return std::nullopt;
}

base::Result<fs::path> wire_opencode_plugin(fs::path const& file, std::string const& hook_command)
{
    if (file_exists(file)) {
        auto text = detail::read_utf8(file);
        // A text without a readable COMMAND line gives nullopt, which never equals the command, so
        // the plugin is written anew.
        if (text && text->find("quorbs hook v2") != text->npos && opencode_plugin_command(*text) == hook_command)
            return file;
        // A file this program did not write is kept; a plugin of ours is simply replaced.
        if (!text || !detail::mentions_quorbs_hook(*text))
            TRY_VOID(back_up(file));
    }
    TRY_VOID(make_parent(file, "plugin path has no parent"));
    TRY_VOID(write_config(file, opencode_plugin_text(hook_command)));
    return file;
}

}
