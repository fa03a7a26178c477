#pragma once
// Worker quorbs as cards: the record, brief and event log that the `quorbs`
// tool keeps in each quorb's directory of a hive, read on from saved offsets.
// The program never writes these files.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hive::quorb {

namespace fs = std::filesystem;

// The content of `meta.json`; times in Unix seconds.
struct Meta {
    std::string name;
    fs::path repo;
    fs::path worktree;
    std::string branch;
    std::string base;
    std::string model;
    std::uint32_t max_turns { 0 };
    std::uint64_t started_at { 0 }; // also the identity of a run
    std::optional<std::uint64_t> finished_at;
    std::optional<std::int32_t> exit_code;
    std::optional<std::uint32_t> pid;

    bool operator==(Meta const&) const = default;
};

enum class QuorbState : std::uint8_t {
    Flying = 0,
    Home = 1,
    Lost = 2,
};

struct QuorbCard {
    static constexpr size_t MAX_ACTIVITY = 5;

    Meta meta;
    std::string brief;
    std::string status { "taking off" };
    std::vector<std::string> activity; // oldest first
    std::uint32_t tool_uses { 0 };
    std::uint32_t turns { 0 };
    std::optional<std::uint64_t> duration_secs;
    std::uint64_t tokens_in { 0 };
    std::uint64_t tokens_out { 0 };
    std::optional<std::string> result_text;
    std::optional<bool> result;
    QuorbState state { QuorbState::Flying };
    // The name of the card's directory in the hive; cards are found by it.
    std::string dir_name;

    // The brief's first non-empty line without leading number signs.
    std::string_view title() const;
};

// Where the reading of one quorb's files stands.
struct LogCursor {
    std::string pending;
    std::optional<std::pair<std::int64_t, std::int64_t>> meta_mtime; // seconds, nanoseconds
    std::uint64_t offset { 0 };
};

// None when the file cannot be read or is not one valid record.
std::optional<Meta> read_meta(fs::path const& path);

void apply_log_line(QuorbCard& card, std::string_view line);
void push_activity(QuorbCard& card, std::string_view text);
// True when it marked the quorb lost because its process is gone.
bool check_alive(QuorbCard& card);

}

namespace hive {

using quorb::Meta;
using quorb::QuorbCard;
using quorb::QuorbState;

// One terminal's quorbs as its feed holds them.
struct Hive {
    std::filesystem::path dir;
    std::vector<QuorbCard> cards;                   // by start time, then name
    std::map<std::string, quorb::LogCursor> cursors; // by directory name

    Hive() = default;
    explicit Hive(std::filesystem::path hive_dir)
        : dir(std::move(hive_dir))
    {
    }
};

// Rescans the hive directory; true when any card or the list changed. Cards
// are never removed.
bool refresh_hive(Hive& hive);

}
