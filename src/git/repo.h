#pragma once
// Finding the repository a project lives in, the metadata files whose change
// means the repository moved, and the files the quick search offers.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "git/command.h"

namespace git {

// One discovered repository; all paths absolute, as git prints them.
struct Repo {
    std::filesystem::path root;       // top of the working tree; every query runs here
    std::filesystem::path git_dir;    // this worktree's own metadata directory
    std::filesystem::path common_dir; // metadata shared by all worktrees

    bool operator==(Repo const&) const = default;
};

// The repository holding `path` (a directory or a file); nothing when there is none.
std::optional<Repo> discover(std::filesystem::path const& path);

// HEAD and index of git_dir, then refs, packed-refs and worktrees of common_dir,
// those that exist now.
std::vector<std::filesystem::path> watched_paths(Repo const& repo);

// Tracked files and untracked files that are not ignored, relative to root.
Result<std::vector<std::string>> tracked_files(Repo const& repo);

}
