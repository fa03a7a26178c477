#pragma once
// The activity model of one terminal: its hive's quorb cards, the tail of its
// `trace.jsonl`, the agent's transcript session, the pairing of hook and
// transcript sightings, the creature minds, and per-quorb progress and state.
// The entity and its pacing task sit on top of this model; the model lives on
// the UI thread, its source goes wherever a read runs.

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

// What the passes read and where the reading of each file stands: the hive's
// cards with their cursors, the tail of `trace.jsonl`, the transcript session
// and the subagents waiting for it. A pass reads through it on any thread.
struct FeedSource {
    hive::Hive hive;
    hive::trace::TraceTail tail;
    std::unique_ptr<hive::session::Session> session;
    std::vector<WaitingSubagent> waiting_subagents;
};

// What one read brought, for the model to apply.
struct FeedRead {
    std::optional<std::vector<hive::QuorbCard>> cards; // when the hive changed
    std::vector<hive::Trace> hooks;                    // the new lines of `trace.jsonl`
    std::vector<hive::Trace> sightings;                // from the subagent transcripts
    std::vector<hive::Trace> confirmed;                // the main transcript's own calls
    std::vector<std::pair<std::string, std::string>> agent_kinds; // subagent id, its recorded name
    std::optional<hive::session::Summary> session;
};

// Reads what is new in the hive, the trace tail and the transcripts, and
// follows the transcript the hook traces name. Touches nothing but `source`.
FeedRead read_feed(FeedSource& source);

class Feed {
public:
    // With `read`, reads the hive and the traces already there once; no watcher.
    Feed(std::filesystem::path hive_dir, std::filesystem::path root, bool read = true);

    // One pass; `refresh` reads the files first, here and now. `now_secs` is
    // wall-clock Unix seconds.
    void update(bool refresh, std::uint64_t now_secs, FeedEffects const& effects);
    // The part of a pass that reads nothing: cues, launches and the progress
    // eased. True when it changed what the views show.
    bool advance(std::uint64_t now_secs, FeedEffects const& effects);
    bool is_live(std::uint64_t now_secs) const;

    // The agent tool of the terminal: the session's when there is one.
    hive::cli::AgentCli const* agent_tool() const;

    std::optional<std::uint64_t> first_trace_at;
    // Lent to a read in flight, and null until it is back.
    std::shared_ptr<FeedSource> source;
    std::unique_ptr<base::FileWatcher> watcher;
    std::filesystem::path root;
    std::vector<hive::QuorbCard> cards; // by start time, then name
    std::unique_ptr<hive::session::Summary> session;
    hive::TraceDedup dedup;
    std::shared_ptr<world::terrain::Terrain const> terrain;
    std::shared_ptr<world::mind::Minds> minds;
    std::map<std::string, float> progress;
    std::map<std::string, hive::QuorbState> states;
    hive::cli::AgentCli const* agent { nullptr };
    bool primed { false };
    bool cues { false };
};

// Both roads meet here: hook traces and transcript sightings, paired and fed
// to the creature minds, and the cards and the session's summary taken over.
// True when it changed what the views show.
bool apply_feed_read(Feed& feed, FeedRead read);

// The progress a card is heading for: 1 when home, else approaching 0.94.
float progress_target(hive::QuorbCard const& card, std::uint64_t now_secs);

// The seed of a project's terrain: FNV-1a of the root's text.
std::uint32_t terrain_seed(std::filesystem::path const& root);

// The local user's display name, computed once per process.
std::optional<std::string> const& local_user_name();

}
