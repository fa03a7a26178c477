#pragma once
// The diff of one changed path on one side, as numbered rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/command.h"
#include "git/repo.h"
#include "git/status.h"

namespace git {

enum class DiffLineKind : uint8_t {
    Hunk = 0,
    Context = 1,
    Added = 2,
    Deleted = 3,
};

struct DiffLine {
    std::string text; // without the marker; for a hunk, the trimmed section text
    std::optional<uint32_t> old_line;
    std::optional<uint32_t> new_line;
    DiffLineKind kind { DiffLineKind::Context };

    bool operator==(DiffLine const&) const = default;
};

struct FileDiff {
    std::vector<DiffLine> lines; // at most max_rows
    bool binary { false };       // binary, or an untracked file that is not shown
    bool clipped { false };      // more rows existed, or the untracked file is larger than max_file_bytes
};

namespace diff {

constexpr size_t max_rows = 20000;
constexpr uint64_t max_file_bytes = 4194304;

// Tracked entries are diffed by git; an untracked file is read and shown whole as
// added lines. Untracked entries never fail.
Result<FileDiff> file_diff(Repo const& repo, StatusEntry const& entry);

// Parses git's unified diff into rows.
FileDiff parse_unified(std::string_view text);
// The rows of an untracked file's bytes (read_size is the file's whole size).
FileDiff untracked_rows(std::string_view bytes, uint64_t file_size);

}

}
