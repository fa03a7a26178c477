#pragma once
// One agent command-line tool behind one interface. The rest of the program
// holds an `AgentCli const*` and never names a tool itself. Adapters are
// stateless constants: every call reads the environment and the files afresh.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "hive/trace.h"

namespace hive::session {
class TranscriptTail;
}

namespace hive::cli {

namespace fs = std::filesystem;

struct AgentFromPath {
    std::string id;
    std::optional<std::string> kind;
};

class AgentCli {
public:
    virtual ~AgentCli() = default;

    // The tool's id as it stands after `--cli` and in a trace's `cli`.
    virtual std::string_view id() const = 0;
    virtual std::string_view display_name() const = 0;
    // The tool's program is on PATH, or a file of it exists.
    virtual bool detected() const = 0;
    // The tool's configuration runs the hook of the `quorbs` in the data directory.
    virtual bool hooks_wired() const = 0;
    // Merges the hook into the tool's configuration; the configuration file's path.
    virtual base::Result<fs::path> wire_hooks(fs::path const& quorbs_exe) const = 0;
    // Whether a session that already runs starts calling a hook wired meanwhile;
    // a tool that reads its hooks only at start needs a restart first.
    virtual bool picks_up_new_hooks() const { return true; }
    // Whether the tool runs the wired hook: Codex runs one only once the user
    // has trusted it in its `/hooks` view.
    virtual bool hooks_trusted() const { return true; }
    virtual std::optional<Trace> parse_hook(base::json::Value const& payload) const = 0;
    // What the hook process prints back to the tool, if anything.
    virtual std::optional<std::string_view> hook_reply() const { return std::nullopt; }
    // Folds one parsed transcript line into the tail.
    virtual void read_transcript(base::json::Value const& record, session::TranscriptTail& tail) const = 0;
    virtual std::vector<fs::path> subagent_transcripts(fs::path const& main_transcript) const;
    virtual AgentFromPath agent_from_path(fs::path const& transcript) const;
};

// The five adapters in the order the program lists them.
std::span<AgentCli const* const> adapters();

// Exact, case-sensitive lookup: "claude", "codex", "gemini", "opencode", "cursor".
AgentCli const* adapter_by_id(std::string_view id);

// The default `agent_from_path`: the file stem as lossy text, no kind.
AgentFromPath default_agent_from_path(fs::path const& transcript);

}
