/*
 * Converts traces between JSON and memory, and reads them back from a log with one record per
 * line. Reading a single record reports what is wrong with it, while parse_traces() drops a bad
 * line and carries on. tail_traces() feeds newly read lines through that same parser and keeps its
 * position in the caller's TraceTail.
 */
#include "hive/trace.h"

#include <array>

#include "hive/lines.h"

namespace hive {

namespace {

// The position in this list is the index in the array form, so reordering or inserting a name
// changes how arrays are read.
constexpr std::array<std::string_view, 10> FIELD_NAMES {
    "at", "cli", "tool", "path", "command", "cwd", "transcript", "id", "agent", "agent_kind",
};

// An absent field gives an empty optional, while a field that cannot be read as text is passed on
// as an error.
base::Result<std::optional<fs::path>> optional_path(base::json::Fields const& fields, std::string_view name)
{
    auto text = TRY(fields.optional<std::string>(name));
    if (!text)
        return std::optional<fs::path> {};
    return std::optional<fs::path> { fs::path(*text) };
}

}

base::Result<Trace> trace_from_json(base::json::Value const& value)
{
    auto fields = TRY(base::json::Fields::object_or_array(value, "trace", FIELD_NAMES));
    // The array form needs at least `at`, `cli` and `tool`.
    if (value.is_array() && value.size() < 3)
        return base::err("trace: expected at least 3 elements, found {}", value.size());
    Trace trace;
    // TRY leaves at the first failing field, so a partly filled trace is never returned.
    trace.at = TRY(fields.required<std::uint64_t>("at"));
    trace.cli = TRY(fields.optional<std::string>("cli"));
    trace.tool = TRY(fields.required<std::string>("tool"));
    trace.path = TRY(optional_path(fields, "path"));
    trace.command = TRY(fields.optional<std::string>("command"));
    trace.cwd = TRY(optional_path(fields, "cwd"));
    trace.transcript = TRY(optional_path(fields, "transcript"));
    trace.id = TRY(fields.optional<std::string>("id"));
    trace.agent = TRY(fields.optional<std::string>("agent"));
    trace.agent_kind = TRY(fields.optional<std::string>("agent_kind"));
    // Only by name: the array form keeps its ten places.
    trace.call_key = TRY(fields.optional<std::string>("call_key"));
    return trace;
}

base::json::Value trace_to_json(Trace const& trace)
{
    base::json::Value out = base::json::Value::object();
    // Tests presence, not content: an empty string that is set is still written, so it reads back
    // as set rather than absent.
    auto put = [&](std::string_view key, auto const& field) {
        if (field)
            out[std::string(key)] = *field;
    };
    auto put_path = [&](std::string_view key, std::optional<fs::path> const& field) {
        if (field)
            out[std::string(key)] = field->native();
    };
    out["at"] = trace.at;
    put("cli", trace.cli);
    out["tool"] = trace.tool;
    put_path("path", trace.path);
    put("command", trace.command);
    put_path("cwd", trace.cwd);
    put_path("transcript", trace.transcript);
    put("id", trace.id);
    put("agent", trace.agent);
    put("agent_kind", trace.agent_kind);
    put("call_key", trace.call_key);
    return out;
}

// JSON escapes line feeds inside strings, so a command of several lines still takes up one line
// here and the final line feed alone ends the record.
std::string trace_line(Trace const& trace) { return base::json::compact(trace_to_json(trace)) + "\n"; }

namespace trace {

std::vector<Trace> parse_traces(std::string_view text)
{
    std::vector<Trace> traces;
    for (auto line : split_lines(text)) {
        auto value = base::json::parse(line);
        if (value.is_error())
            continue;
        // A line can be valid JSON and still be no trace, for example when "tool" is missing, so
        // both steps are checked.
        auto record = trace_from_json(*value);
        if (record.is_ok())
            traces.push_back(std::move(record).value());
    }
    return traces;
}

std::vector<Trace> tail_traces(TraceTail& tail)
{
    // The offset and the partial line are handed over to be updated, so each log needs one
    // TraceTail kept between calls; a fresh one would deliver old records again.
    auto lines = read_new_lines(tail.path, tail.offset, tail.partial, OnShrink::Restart);
    if (lines.empty())
        return {};
    return parse_traces(lines);
}

}

}
