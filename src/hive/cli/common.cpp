/*
 * Small helpers the CLI adapters share: lookups in JSON values, reads of the environment and of
 * files, and path and text handling. The lookups build on member, which gives a null pointer for
 * anything absent, so calls can be nested without checks between them. Failures come back as an
 * empty optional, null or false.
 */
#include "hive/cli/common.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/utf8.h"
#include "hive/paths.h"
#include "hive/session.h"

namespace hive::cli::detail {

fs::path home_or_dot()
{
    // Without a known home the current directory stands in, so callers always get a path.
    return hive::home_dir().value_or(fs::path("."));
}

std::optional<std::string> env_value(char const* name)
{
    char const* value = std::getenv(name);
    // A variable set to nothing counts as unset.
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

Value const* member(Value const& value, std::string_view key)
{
    // The pointer leads into the given value and lasts no longer than it does.
    if (!value.is_object())
        return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

Value const* member(Value const* value, std::string_view key)
{
    return value ? member(*value, key) : nullptr;
}

std::optional<std::string> string_member(Value const* value, std::string_view key)
{
    auto const* m = member(value, key);
    if (!m || !m->is_string())
        return std::nullopt;
    return m->get<std::string>();
}

std::optional<std::string> text_member(Value const* value, std::string_view key)
{
    auto text = string_member(value, key);
    // Unlike string_member, this treats an empty string as absent.
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

std::optional<std::uint64_t> as_count(Value const* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>();
    // Signed integers count when not negative; fractions and negative numbers give none.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::uint64_t> count_member(Value const* value, std::string_view key)
{
    return as_count(member(value, key));
}

std::string cut_command(std::string command)
{
    constexpr size_t limit = 8192;
    if (command.size() <= limit)
        return command;
    // Moves back to the start of a character: with a three byte one at 8191, byte 8192 is a
    // continuation, so the cut falls at 8191.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(command[end]) & 0xC0) == 0x80)
        --end;
    command.resize(end);
    return command;
}

fs::path join_base(fs::path const& base, std::string const& path)
{
    if (path.starts_with('/'))
        return fs::path(path);
    return base / path;
}

bool is_dir(fs::path const& path)
{
    // The error code form does not throw, so a path that cannot be examined is simply false.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_file(fs::path const& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::optional<std::string> read_utf8(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    std::string text = std::move(buffer).str();
    // Text that is not valid UTF-8 is refused whole, while an empty file gives an empty string.
    if (!base::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

bool mentions_quorbs_hook(std::string_view text)
{
    return text.find("quorbs hook") != text.npos || text.find("quorbs' hook") != text.npos;
}

std::optional<HookCall> hook_call(Value const& payload, std::string_view name_key, std::string_view input_key)
{
    auto name = string_member(&payload, name_key);
    if (!name)
        return std::nullopt;
    // The input is a pointer into the payload, null when absent, so the payload must outlive the
    // result.
    return HookCall { std::move(*name), member(payload, input_key) };
}

std::optional<std::string> stem_bytes(fs::path const& path)
{
    auto name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    // The bytes are kept as they are and may not be UTF-8; stem_text is the form for display.
    return name.stem().native();
}

std::string stem_text(fs::path const& path)
{
    return base::utf8_lossy(stem_bytes(path).value_or(""));
}

void note_iso_time(session::TranscriptTail& tail, Value const* text)
{
    if (!text || !text->is_string())
        return;
    if (auto seconds = session::parse_iso_seconds(text->get_ref<std::string const&>()))
        tail.note_time(*seconds);
}

bool mark_seen(session::TranscriptTail& tail, std::string const& key)
{
    // An empty key goes into the set directly, so it is new once and seen from then on.
    if (key.empty())
        return tail.seen.insert(std::string()).second;
    return tail.mark_seen(key);
}

}
