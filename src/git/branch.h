#pragma once
// Local and remote-tracking branches, stashes, and switching the working tree to a branch.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "git/command.h"
#include "git/repo.h"

namespace git {

struct Branch {
    std::string name; // without "refs/heads/", or without "refs/remotes/" (so "origin/main")
    bool is_head { false };
    std::optional<std::string> upstream;
    std::string author;
    int64_t date { 0 }; // committer date of the tip, Unix seconds
    std::string subject;
    bool remote { false };

    bool operator==(Branch const&) const = default;
};

struct Stash {
    std::string selector; // "stash@{0}"
    int64_t time { 0 };
    std::string subject;

    bool operator==(Stash const&) const = default;
};

// Newest committer date first, local and remote mixed; symbolic refs left out.
Result<std::vector<Branch>> branches(Repo const& repo);
std::optional<Branch> parse_branch(Records& records);
// The names of the remote-tracking branches, as `branches` gives them, without
// reading a commit: cheap where the full list has to read every tip.
Result<std::vector<std::string>> remote_branch_names(Repo const& repo);

// Newest first; no stashes is an empty list.
Result<std::vector<Stash>> stashes(Repo const& repo);
std::optional<Stash> parse_stash(Records& records);

// Switches to a local branch, or to the local counterpart of a remote-tracking
// one, creating a tracking branch when there is none yet.
Result<Unit> switch_branch(Repo const& repo, std::string const& name, bool remote);

}
