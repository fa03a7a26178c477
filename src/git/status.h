#pragma once
// The working tree's changes: branch, upstream and divergence, and one entry per
// changed path and side with its line counts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "git/command.h"
#include "git/repo.h"

namespace git {

enum class ChangeKind : uint8_t {
    Modified = 0,
    Added = 1,
    Deleted = 2,
    Renamed = 3,
    Untracked = 4,
    Conflicted = 5,
    TypeChanged = 6,
};

// One changed path on one side: the index (staged) or the working tree.
struct StatusEntry {
    std::string path;
    std::optional<std::string> old_path; // only on the side whose letter is R or C
    uint32_t added { 0 };
    uint32_t deleted { 0 };
    bool staged { false };
    ChangeKind kind { ChangeKind::Modified };

    bool operator==(StatusEntry const&) const = default;
};

struct Status {
    std::vector<StatusEntry> entries;
    std::optional<std::string> branch; // absent when HEAD is detached
    std::optional<std::string> upstream;
    uint32_t ahead { 0 };
    uint32_t behind { 0 };
    std::optional<std::string> head; // HEAD's commit; absent before the first commit
};

// One record of git's line-count diff.
struct DiffStat {
    std::string path;
    std::optional<std::string> old_path;
    uint32_t added { 0 };
    uint32_t deleted { 0 };

    bool operator==(DiffStat const&) const = default;
};

using LineCounts = std::unordered_map<std::string, std::pair<uint32_t, uint32_t>>;

Result<Status> read_status(Repo const& repo);
// Parses the porcelain-v2 status text into a Status without line counts, entries sorted.
Status parse_status(std::string_view text);

LineCounts staged_numstat(std::filesystem::path const& root);
LineCounts unstaged_numstat(std::filesystem::path const& root);
// Never fails: a failing command gives an empty map.
LineCounts run_numstat(std::filesystem::path const& root, std::vector<std::string> const& args);
std::vector<DiffStat> parse_numstat(std::string_view text);

ChangeKind change_kind(char letter);
// Lines of a file's bytes: 0 for empty or binary content.
uint32_t count_lines(std::string_view bytes);

}
