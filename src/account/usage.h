#pragma once
// The usage ledger: per-day token totals computed incrementally from the
// agents' session logs, what was uploaded for whom, and the numbers the
// account views show. Nothing here reports an error: a damaged file reads as
// empty and a failed write is dropped.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "account/records.h"

namespace account {

// The first 8 bytes of SHA-256("<message id>:<request id>"), little-endian:
// one counted reply.
using SeenKey = std::uint64_t;
SeenKey seen_key(std::string_view message_id, std::string_view request_id);

// The loaded ledger. One per process; its holder keeps it behind one lock.
struct UsageStore {
    std::filesystem::path dir; // the account directory
    std::unordered_set<SeenKey> seen;
    Ledger ledger;
};

// ledger.json and seen.bin of the account directory. A ledger without its
// seen keys starts over, so that nothing is counted twice.
UsageStore load_ledger(std::filesystem::path const& dir);
// Appends `new_keys` to seen.bin, then rewrites ledger.json.
void save_ledger(UsageStore const& store, std::span<SeenKey const> new_keys);

// Where the agent's session logs live: "~/.claude/projects", then "projects"
// in each comma-separated directory of CLAUDE_CONFIG_DIR, each real
// directory once.
std::vector<std::filesystem::path> usage_log_roots();
// Every regular "*.jsonl" under `dir`, depth first; links are not followed.
void collect_log_files(std::filesystem::path const& dir, std::vector<std::filesystem::path>& out);
// Brings the ledger up to date with the logs; true when a reply was counted.
bool scan_usage_logs(UsageStore& store);
bool scan_usage_logs(UsageStore& store, std::span<std::filesystem::path const> roots);

// A set of paths that keeps each real directory once: true when the canonical
// form of `path` (or the path itself when it has none) was new.
using CanonicalPathSet = std::set<std::filesystem::path>;
bool insert_canonical(CanonicalPathSet& set, std::filesystem::path const& path);

struct UsageSummary {
    Day today;
    Day week; // from Monday of this week on
    Day all;
};

struct UsageHistory {
    std::int64_t today { 0 };        // day number
    std::map<std::int64_t, Day> days; // by day number
    std::uint64_t longest_secs { 0 };
};

// Days are UTC dates; today comes from the process clock.
UsageSummary usage_summary(UsageStore const& store);
UsageHistory usage_history(UsageStore const& store);
std::uint32_t current_streak(UsageHistory const& history);
std::uint32_t longest_streak(UsageHistory const& history);
// The day with the most tokens (the earliest among equals) and its total.
std::optional<std::pair<std::int64_t, std::uint64_t>> peak_day(UsageHistory const& history);

// The days whose totals differ from what was last sent for this user, newest
// first, at most 62, inside the upload window.
std::vector<DayItem> days_to_upload(UsageStore const& store, std::string_view user_id);
// Records the days as sent for the user and saves the ledger.
void mark_days_sent(UsageStore& store, std::string_view user_id, std::span<DayItem const> days);
// The device identifier of this account directory, made on first use.
std::string read_or_create_device_id(UsageStore const& store);

}
