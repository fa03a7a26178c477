#pragma once
// The activity model of one terminal: its hive's quorb cards, the tail of its
// `trace.jsonl`, the agent's transcript session, the pairing of hook and
// transcript sightings, the creature minds, and per-quorb progress and state.
// The entity and its pacing task sit on top of this model; everything here
// runs on the UI thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/watch.h"
#include "hive/cli/agent_cli.h"
#include "hive/dedup.h"
#include "hive/quorb.h"
#include "hive/session.h"
#include "hive/trace.h"
#include "world/mind.h"
#include "world/terrain.h"

namespace feed {

// Emitted with a quorb's name when it is first seen flying after the first pass.
struct QuorbLaunched {
    std::string name;
};

struct WaitingSubagent {
    std::filesystem::path transcript;
    std::string agent;
    std::optional<std::string> agent_kind;
};

// What a pass does to the world outside the model.
struct FeedEffects {
    std::function<void(QuorbLaunched const&)> launched;
    std::function<void(std::uint8_t cue)> play_cue;
};

inline constexpr std::uint8_t CUE_TOOK_OFF = 11;
inline constexpr std::uint8_t CUE_CAME_HOME = 12;
inline constexpr std::uint8_t CUE_LOST = 13;
inline constexpr size_t MAX_WAITING_SUBAGENTS = 16;

class Feed {
public:
    // Reads the hive and the traces already there once; no watcher.
    Feed(std::filesystem::path hive_dir, std::filesystem::path root);

    // One pass; `now_secs` is wall-clock Unix seconds.
    void update(bool refresh, std::uint64_t now_secs, FeedEffects const& effects);
    bool is_live(std::uint64_t now_secs) const;
    // Switching on refreshes at once.
    void set_cues(bool cues, std::uint64_t now_secs, FeedEffects const& effects);

    // The agent tool of the terminal: the session's when there is one.
    hive::cli::AgentCli const* agent_tool() const;

    std::optional<std::uint64_t> first_trace_at;
    std::unique_ptr<hive::session::Session> session;
    std::unique_ptr<base::FileWatcher> watcher;
    std::filesystem::path root;
    hive::Hive hive;
    hive::trace::TraceTail tail;
    hive::TraceDedup dedup;
    std::vector<WaitingSubagent> waiting_subagents;
    std::shared_ptr<world::terrain::Terrain const> terrain;
    std::shared_ptr<world::mind::Minds> minds;
    std::map<std::string, float> progress;
    std::map<std::string, hive::QuorbState> states;
    hive::cli::AgentCli const* agent { nullptr };
    bool primed { false };
    bool cues { false };
};

// Both roads meet here: hook traces from `trace.jsonl` and transcript sightings.
void feed_apply_traces(Feed& feed, std::vector<hive::Trace> traces);

// The progress a card is heading for: 1 when home, else approaching 0.94.
float progress_target(hive::QuorbCard const& card, std::uint64_t now_secs);

// The seed of a project's terrain: FNV-1a of the root's text.
std::uint32_t terrain_seed(std::filesystem::path const& root);

// The local user's display name, computed once per process.
std::optional<std::string> const& local_user_name();

}
