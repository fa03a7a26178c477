#pragma once
// One tool call as a hook or a transcript reports it, its JSON line form, and
// the incremental reader of a hive's `trace.jsonl`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace hive {

namespace fs = std::filesystem;

// The field order is also the order of the array form, which ends at `agent_kind`.
struct Trace {
    std::uint64_t at { 0 };                 // Unix milliseconds, 0 when unknown
    std::optional<std::string> cli;         // adapter id; consumers read none as "claude"
    std::string tool;                       // as the agent tool names it; empty is never shown
    std::optional<fs::path> path;
    std::optional<std::string> command;
    std::optional<fs::path> cwd;
    std::optional<fs::path> transcript;
    std::optional<std::string> id;          // the tool's own call id; equal ids mean one call
    std::optional<std::string> agent;       // subagent id, none for the main agent
    std::optional<std::string> agent_kind;
    // For tools that give no call id: a digest of the tool's own name and arguments,
    // the same in the hook and in the transcript, so the two sightings pair.
    std::optional<std::string> call_key;

    bool operator==(Trace const&) const = default;
};

// Reads the object form or the array form (fields by position).
base::Result<Trace> trace_from_json(base::json::Value const& value);
// The object form, absent fields left out.
base::json::Value trace_to_json(Trace const& trace);
// One line of `trace.jsonl`: the compact object form and a line feed.
std::string trace_line(Trace const& trace);

namespace trace {

// The reading state of one `trace.jsonl`; one owner, no lock.
struct TraceTail {
    fs::path path;
    std::string partial;        // bytes after the last line feed seen
    std::uint64_t offset { 0 }; // first byte not yet read

    TraceTail() = default;
    explicit TraceTail(fs::path file)
        : path(std::move(file))
    {
    }
};

// The records of the valid lines, in order; other lines are dropped silently.
std::vector<Trace> parse_traces(std::string_view text);

// The records of the lines completed since the last call. A file shorter than
// the offset is read again from the start. Never fails.
std::vector<Trace> tail_traces(TraceTail& tail);

}

}
