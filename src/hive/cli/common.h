#pragma once
// Helpers the five adapters share: tolerant JSON member reads (wrong types
// count as absent), bounded file reads, and the home directory fallback.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace hive::session {
class TranscriptTail;
}

namespace hive::cli::detail {

namespace fs = std::filesystem;
using base::json::Value;

// The user's home, "." when none is known.
fs::path home_or_dot();
// An environment variable that is set and not empty.
std::optional<std::string> env_value(char const* name);

// The member of an object, or nullptr (also when `value` is no object).
Value const* member(Value const& value, std::string_view key);
Value const* member(Value const* value, std::string_view key);
// A string member, also the empty string.
std::optional<std::string> string_member(Value const* value, std::string_view key);
// A string member with at least one character.
std::optional<std::string> text_member(Value const* value, std::string_view key);
// A JSON integer that is not negative.
std::optional<std::uint64_t> count_member(Value const* value, std::string_view key);
std::optional<std::uint64_t> as_count(Value const* value);

// At most 8192 bytes, cut on a character boundary.
std::string cut_command(std::string command);
// A relative path (also an empty one) joined to `base`; an absolute one as it is.
fs::path join_base(fs::path const& base, std::string const& path);

bool is_dir(fs::path const& path);
bool is_file(fs::path const& path);
// The whole file when it is valid UTF-8.
std::optional<std::string> read_utf8(fs::path const& path);
// Whether a text names the quorbs hook command, whatever quoting its path has.
bool mentions_quorbs_hook(std::string_view text);

// The tool name and input of a hook payload; nothing when the payload is no
// object or names no tool.
struct HookCall {
    std::string name;
    Value const* input { nullptr };
};
std::optional<HookCall> hook_call(Value const& payload, std::string_view name_key = "tool_name",
    std::string_view input_key = "tool_input");

// The file stem's bytes; nothing for "", "/", "." or "..".
std::optional<std::string> stem_bytes(fs::path const& path);
// The file stem as text with bad bytes replaced; "" for "", "/", "." or "..".
std::string stem_text(fs::path const& path);

// Notes an ISO 8601 time member on the tail.
void note_iso_time(session::TranscriptTail& tail, Value const* text);
// mark_seen that lets the empty key count once, as message ids may be absent.
bool mark_seen(session::TranscriptTail& tail, std::string const& key);

}
