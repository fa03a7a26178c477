/*
 * Holds the state that update_minds builds up and the views read. The lists refer to each other by
 * index: edges and last_file point into files, last_tool points into tools, and two maps lead from
 * a path or a tool name to its index. Those two vectors therefore must not be reordered or have
 * elements erased, whereas events, transitions, recent keys and named agents are capped and lose
 * old entries.
 */
#pragma once
// What the agents did, in shapes the views draw without re-reading any file:
// recent tool events, tool statistics, touched files on a disc, transitions
// between files and one record per agent with a stable creature identity.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hive/trace.h"

namespace world::mind {

struct Event {
    std::string tool;
    // A path relative to the root with forward slashes, else the use's detail or raw target; it
    // may be empty.
    std::string key;
    std::optional<std::string> agent;
    std::uint64_t at { 0 };
    // Equal for the events of one trace and rising from trace to trace.
    std::uint64_t seq { 0 };
    bool write { false };
    std::uint8_t group { 255 };
};

struct FileNode {
    std::string path;
    std::uint64_t last_at { 0 };
    // Position on the disc, at most about 0.96 from the centre, set once when the node is created.
    float x { 0 };
    float y { 0 };
    std::uint32_t reads { 0 };
    std::uint32_t writes { 0 };
    bool is_dir { false };
};

struct Edge {
    size_t from { 0 };
    size_t to { 0 };
    std::uint64_t at { 0 };
    // True for a move from one touched file to the next, false for a link from a directory to its
    // child, whose time stays 0.
    bool transition { false };
};

struct ToolStat {
    std::string name;
    std::deque<std::string> recent; // newest first
    std::uint64_t first_at { 0 };
    std::uint64_t last_at { 0 };
    std::uint32_t count { 0 };
    std::uint8_t group { 255 };
};

struct Mind {
    std::string last_tool;
    std::optional<std::string> agent;
    std::optional<std::string> kind;
    // 0 for the main agent; subagents are numbered from 1 in the order in which their records are
    // created.
    std::uint64_t ordinal { 0 };
    std::uint64_t first_at { 0 };
    std::uint64_t last_at { 0 };
    // Counts traces, not the single uses within them.
    std::uint32_t count { 0 };
};

struct Identity {
    std::string name;
    std::uint64_t variant { 0 };
    friend bool operator==(Identity const&, Identity const&) = default;
};

inline constexpr size_t MAX_EVENTS = 400;
inline constexpr size_t MAX_TRANSITIONS = 480;
inline constexpr size_t MAX_RECENT = 16;
inline constexpr size_t MAX_NAMED_AGENTS = 32;

// The members are public, but files and files_by_path must change together, as must tools and
// tools_by_name.
class Minds {
public:
    std::optional<size_t> last_file;
    std::optional<size_t> last_tool;
    std::deque<Event> events;
    std::vector<FileNode> files;
    std::vector<Edge> tree;
    std::deque<Edge> edges;
    std::vector<ToolStat> tools;
    std::vector<Mind> agents;
    std::unordered_map<std::string, size_t> files_by_path;
    std::unordered_map<std::string, size_t> tools_by_name;
    std::uint64_t seq { 0 };
    std::uint64_t tool_uses { 0 };
    std::uint64_t subagents_seen { 0 };

    size_t intern_path(std::string_view path, bool is_dir);
    void note_agent(std::optional<std::string> const& agent, std::optional<std::string> const& kind, std::string_view tool, std::uint64_t at);
    void reattribute(std::uint64_t seq, std::string const& agent, std::optional<std::string> const& kind);
    // Gives a known subagent without a kind the name its session records; true when it changed.
    bool name_agent(std::string const& agent, std::string const& kind);
};

// A trace without a tool name gives false and 0, and leaves Minds untouched.
struct Applied {
    bool applied { false };
    std::uint64_t seq { 0 };
};

Applied update_minds(Minds& minds, hive::Trace const& trace, std::filesystem::path const& root);

Identity identity_for(Minds const& minds, std::optional<std::string> const& agent);
std::string display_name(std::optional<std::string> const& agent, std::optional<std::string> const& kind);

}
