#pragma once
// The history of the local branches and HEAD, and its layout in coloured lanes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "git/command.h"
#include "git/repo.h"

namespace git {

struct Commit {
    std::string hash;
    std::string short_hash;
    std::vector<std::string> parents; // first parent first; empty for a root
    std::string author;
    int64_t time { 0 }; // committer time, Unix seconds
    std::string subject;
    std::vector<std::string> refs; // decorations as git prints them

    bool operator==(Commit const&) const = default;
};

struct GraphEdge {
    size_t from { 0 };
    size_t to { 0 };
    size_t color { 0 };

    bool operator==(GraphEdge const&) const = default;
};

struct GraphRow {
    size_t column { 0 };
    size_t color { 0 };
    std::vector<GraphEdge> edges_up;   // from the row above into this row's node level
    std::vector<GraphEdge> edges_down; // from the node level into the row below
    size_t width { 1 };

    bool operator==(GraphRow const&) const = default;
};

// The next well-formed commit of git's NUL-separated log records.
std::optional<Commit> parse_commit(Records& records);

// One row per commit, in the same order. The commits must outlive the call only.
std::vector<GraphRow> layout_graph(std::vector<Commit> const& commits);

namespace graph {

// At most `limit` commits, topological and newest first; a repository without
// commits gives an empty list.
Result<std::vector<Commit>> log_graph(Repo const& repo, uint32_t limit);
// The same log in the order git's walk meets the commits (newest first by
// committer date, no topological sort). Without a commit-graph file a
// topological log reads the whole history before its first record; this one
// streams, so it answers at once and stands in until the sorted log arrives.
Result<std::vector<Commit>> log_walk(Repo const& repo, uint32_t limit);
// Whether the repository has a commit-graph file, which lets a topological log stream.
bool has_commit_graph(Repo const& repo);
std::vector<Commit> parse_log(std::string_view text);

}

}
