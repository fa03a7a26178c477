#pragma once
// One agent session followed through its transcripts: the main transcript and
// the subagent transcripts its adapter finds, each read on from a saved offset.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "hive/trace.h"

namespace hive::cli {
class AgentCli;
}

namespace hive::session {

namespace fs = std::filesystem;

// Unix seconds of an ISO 8601 date-time read at fixed positions, taken as UTC
// whatever zone follows; nothing when malformed or before 1970.
std::optional<std::uint64_t> parse_iso_seconds(std::string_view text);
// The same in milliseconds, with up to three fraction digits after a ".".
std::optional<std::uint64_t> parse_iso_millis(std::string_view text);

// What a transcript's records count up to. Prompts are the main transcript's
// own; the rest adds up over a session's transcripts.
struct Counters {
    std::uint64_t input_tokens { 0 };
    std::uint64_t output_tokens { 0 };
    std::uint64_t cache_read_tokens { 0 };
    std::uint64_t cache_creation_tokens { 0 };
    std::uint64_t estimated_tokens { 0 };
    std::uint32_t prompts { 0 };
    std::uint32_t messages { 0 };

    // Adds the other's tokens and messages.
    void add_use(Counters const& other);

    bool operator==(Counters const&) const = default;
};

// The reading state and counters of one transcript file. The adapters'
// transcript readers fill the counters, title, model and seen keys.
class TranscriptTail : public Counters {
public:
    static constexpr size_t MAX_PENDING = 4096;
    static constexpr size_t MAX_SEEN = 65536;

    explicit TranscriptTail(fs::path path, std::optional<std::string> agent = {}, std::optional<std::string> agent_kind = {});

    // True when the key is new (and now noted); false for a known or empty key.
    bool mark_seen(std::string_view key);
    // Queues a trace built from a transcript's tool call: on a subagent tail as
    // a sighting, on a main tail as a confirmation; dropped on a full queue.
    void push_trace(Trace trace, std::string_view cli);
    // Lowers `first_at` and raises `last_at` to a timestamp in Unix seconds.
    void note_time(std::uint64_t unix_seconds);
    // Hands each new complete line, parsed as JSON, to the adapter's reader.
    void poll(cli::AgentCli const& adapter);

    fs::path path;
    std::uint64_t offset { 0 };
    std::string partial;
    std::vector<Trace> pending;
    // The main agent's own calls as its transcript records them: they pair with
    // its hook calls and are never shown themselves.
    std::vector<Trace> confirmed;
    // The id the transcript gives itself, and the subagents it started with the
    // names it records for them.
    std::optional<std::string> recorded_id;
    std::map<std::string, std::string> agent_names;
    std::optional<std::string> agent;
    std::optional<std::string> agent_kind;
    std::optional<std::string> title;
    std::optional<std::string> model;
    std::unordered_set<std::string> seen;
    std::optional<std::uint64_t> first_at;
    std::optional<std::uint64_t> last_at;
};

// What a session shows: its totals over all tails, recomputed by every poll.
struct Summary : Counters {
    cli::AgentCli const& adapter() const { return *agent_cli; }

    cli::AgentCli const* agent_cli { nullptr };
    std::optional<std::uint64_t> started;
    std::optional<std::uint64_t> last_active;
    std::optional<std::string> title;
    std::optional<std::string> model;

    bool operator==(Summary const&) const = default;
};

class Session : public Summary {
public:
    static constexpr size_t MAX_SUBAGENTS = 64;

    // Polls once before returning.
    Session(fs::path path, cli::AgentCli const& adapter);

    void add_subagent(fs::path const& path, std::string agent, std::optional<std::string> agent_kind);
    // Reads everything new, picks up new subagent transcripts, recomputes the summary.
    void poll();
    // The traces queued on the subagent tails, in tail order; the queues are emptied.
    std::vector<Trace> drain_traces();
    // The main transcript's own calls queued since the last call.
    std::vector<Trace> drain_confirmed();
    // Each followed subagent's agent id and the kind or name it is known by.
    std::vector<std::pair<std::string, std::string>> agent_kinds() const;

    fs::path const& path() const { return m_path; }
    Summary const& summary() const { return *this; }
    TranscriptTail const& main() const { return m_main; }
    std::vector<TranscriptTail> const& subagents() const { return m_subagents; }
    TranscriptTail const& retired() const { return m_retired; }

private:
    bool follows(fs::path const& path) const;
    std::optional<std::string> recorded_name(TranscriptTail const& tail) const;
    void evict_one();
    void summarise();

    fs::path m_path;
    TranscriptTail m_main;
    std::vector<TranscriptTail> m_subagents;
    TranscriptTail m_retired;
    std::set<fs::path> m_evicted;
};

}
