#pragma once
// The repository's worktrees with their branches and change counts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/command.h"
#include "git/repo.h"

namespace git {

struct Worktree {
    std::string path;
    std::string head; // empty when git printed none
    std::optional<std::string> branch; // without "refs/heads/"; absent when detached or bare
    uint64_t changes { 0 };
    bool detached { false };
    bool bare { false };
    bool locked { false };
    bool prunable { false };
    bool main { false }; // the first one listed

    bool operator==(Worktree const&) const = default;
};

// Every worktree in git's order, each counted on a thread of its own.
Result<std::vector<Worktree>> list_worktrees(Repo const& repo);
// Reads git's porcelain worktree list, without counting.
std::vector<Worktree> parse_worktrees(std::string_view text);

namespace worktree {

// Sets `changes` from a status of the worktree; 0 when that fails.
void change_count(Worktree& worktree);
uint64_t count_status_records(std::string_view text);

}

}
