/*
 * Folds a stream of tool traces into the bounded records that the views draw. Each trace with a
 * tool name advances the sequence number once and is split into uses; a use updates its tool's
 * statistics, the event list and, when it reads or writes a path below the root, the file disc and
 * the transitions. The agent record is updated once per trace, after its uses. A trace can later
 * be moved from the main agent to a subagent by its sequence number. Positions derive from hashes
 * of the path, so the same path lands on the same spot in each run.
 */
#include "world/mind.h"

#include <cmath>
#include <numbers>

#include "base/hash.h"
#include "base/utf8.h"
#include "hive/shell/tool_kind.h"
#include "hive/tool_use.h"

namespace world::mind {

namespace fs = std::filesystem;

namespace {

// k selects separate draws from one path hash, so angle and radius do not follow each other. The
// result lies between 0 and 1, and the largest inputs round up to exactly 1.
float hash_unit(std::uint32_t h, std::uint64_t k)
{
    std::uint64_t z = base::splitmix64_mix((k << 32) | h);
    return static_cast<float>(static_cast<std::uint32_t>(z)) * 0x1p-32f;
}

// The part of `target` below `root`, compared component by component.
std::optional<fs::path> relative_to(fs::path const& target, fs::path const& root)
{
    auto t = target.begin(), r = root.begin();
    for (; r != root.end(); ++r, ++t) {
        if (r->empty())
            continue;
        // Whole components must match: "/work/app2/a.c" is not below "/work/app", although the
        // text begins the same way.
        if (t == target.end() || *t != *r)
            return std::nullopt;
    }
    fs::path rest;
    for (; t != target.end(); ++t) {
        if (!t->empty())
            rest /= *t;
    }
    return rest;
}

}

// Returns the index of the path's node, creating it and its missing parents on first sight.
// "src/a/b.c" adds "src", then "src/a", then the file, so a parent has a lower index than its
// children. A node that exists is returned unchanged, whatever is_dir says.
size_t Minds::intern_path(std::string_view path, bool is_dir)
{
    std::string key(path);
    if (auto it = files_by_path.find(key); it != files_by_path.end())
        return it->second;
    std::optional<size_t> parent;
    if (auto slash = path.rfind('/'); slash != std::string_view::npos)
        parent = intern_path(path.substr(0, slash), true);
    std::uint32_t h = base::fnv1a32(path);
    float angle = hash_unit(h, 1) * 2 * std::numbers::pi_v<float>;
    float x, y;
    if (parent) {
        // A child sits 0.12 to 0.54 away from a point at 72% of its parent's position, which keeps
        // a directory's content clustered. Paths without a parent get a radius of 0.55 to 0.90
        // around the centre instead.
        float radius = hash_unit(h, 3) * 0.42f + 0.12f;
        x = std::cos(angle) * radius + 0.72f * files[*parent].x;
        y = std::sin(angle) * radius + 0.72f * files[*parent].y;
    } else {
        float radius = hash_unit(h, 2) * 0.35f + 0.55f;
        x = std::cos(angle) * radius;
        y = std::sin(angle) * radius;
    }
    float length = std::sqrt(x * x + y * y);
    // A child can land as far out as 0.72 * 0.96 + 0.54, about 1.23, so it is pulled back along
    // its direction to a radius of 0.96.
    if (length > 0.96f) {
        x *= 0.96f / length;
        y *= 0.96f / length;
    }
    // The index must be taken after the recursive call above, which may have appended parents.
    size_t index = files.size();
    files.push_back({ key, 0, x, y, 0, 0, is_dir });
    files_by_path.emplace(std::move(key), index);
    if (parent)
        tree.push_back({ *parent, index, 0, false });
    return index;
}

// Counts one call for an agent; no agent id means the main agent, which has a record of its own. A
// kind that is already known is kept.
void Minds::note_agent(std::optional<std::string> const& agent, std::optional<std::string> const& kind, std::string_view tool, std::uint64_t at)
{
    Mind* record = nullptr;
    for (auto& m : agents) {
        if (m.agent == agent) {
            record = &m;
            break;
        }
    }
    if (!record) {
        Mind fresh;
        fresh.agent = agent;
        fresh.first_at = fresh.last_at = at;
        if (agent) {
            size_t named = 0;
            for (auto const& m : agents)
                named += m.agent.has_value();
            // At 32 named agents the one idle for longest makes room, and the main record is
            // passed over. An evicted agent that returns is a new record with a new ordinal,
            // because subagents_seen does not go back.
            if (named >= MAX_NAMED_AGENTS) {
                auto oldest = agents.end();
                for (auto it = agents.begin(); it != agents.end(); ++it) {
                    if (it->agent && (oldest == agents.end() || it->last_at < oldest->last_at))
                        oldest = it;
                }
                agents.erase(oldest);
            }
            fresh.ordinal = ++subagents_seen;
        }
        agents.push_back(std::move(fresh));
        record = &agents.back();
    }
    if (!record->kind && kind)
        record->kind = kind;
    record->count += 1;
    record->first_at = std::min(record->first_at, at);
    // A trace that arrives late may lower first_at but must not replace the newer last_tool. On
    // equal times the later call wins.
    if (at >= record->last_at) {
        record->last_at = at;
        record->last_tool = std::string(tool);
    }
}

// Hands a trace first credited to the main agent over to a subagent. Events are appended in rising
// seq, so the backward scan skips newer ones and stops at the first older one. Nothing changes if
// the events have left the window or already have an agent.
void Minds::reattribute(std::uint64_t target_seq, std::string const& agent, std::optional<std::string> const& kind)
{
    Event* newest_changed = nullptr;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->seq > target_seq)
            continue;
        if (it->seq != target_seq)
            break;
        if (it->agent)
            return;
        it->agent = agent;
        if (!newest_changed)
            newest_changed = &*it;
    }
    if (!newest_changed)
        return;
    for (auto& m : agents) {
        if (!m.agent) {
            // One is taken off however many events changed, because note_agent counted the trace
            // once.
            if (m.count > 0)
                m.count -= 1;
            break;
        }
    }
    note_agent(agent, kind, newest_changed->tool, newest_changed->at);
}

bool Minds::name_agent(std::string const& agent, std::string const& kind)
{
    for (auto& m : agents) {
        if (m.agent == agent) {
            if (m.kind)
                return false;
            m.kind = kind;
            return true;
        }
    }
    return false;
}

Applied update_minds(Minds& minds, hive::Trace const& trace, fs::path const& root)
{
    if (trace.tool.empty())
        return {};
    auto uses = hive::tool_uses_from_trace(trace);
    // The uses of one trace share this number, which lets reattribute find them together.
    minds.seq += 1;
    for (auto const& use : uses) {
        std::string key;
        bool is_path = false;
        if (use.target) {
            if (auto rest = relative_to(fs::path(*use.target), root)) {
                std::string text = base::utf8_lossy(rest->generic_string());
                for (auto& c : text) {
                    if (c == '\\')
                        c = '/';
                }
                // The root itself and anything under .git are not drawn as files; their key falls
                // back to the detail or the raw target. The slash in the test keeps ".github/x" a
                // path.
                if (!text.empty() && !(text.starts_with(".git/"))) {
                    key = std::move(text);
                    is_path = true;
                }
            }
        }
        if (!is_path) {
            if (!use.detail.empty())
                key = use.detail;
            else if (use.target)
                key = *use.target;
        }
        auto const* kind = hive::shell::tool_kind_by_name(use.tool);
        // Unknown tools get 0, which touches no file. Below, 2 counts as a write and any other
        // nonzero value as a read.
        std::uint8_t access = kind ? kind->access : 0;

        auto found = minds.tools_by_name.find(use.tool);
        size_t tool_index;
        if (found == minds.tools_by_name.end()) {
            tool_index = minds.tools.size();
            minds.tools.push_back({ use.tool, {}, trace.at, trace.at, 0, use.group });
            minds.tools_by_name.emplace(use.tool, tool_index);
        } else {
            tool_index = found->second;
        }
        auto& stat = minds.tools[tool_index];
        stat.count += 1;
        stat.last_at = trace.at;
        if (!key.empty()) {
            stat.recent.push_front(key);
            if (stat.recent.size() > MAX_RECENT)
                stat.recent.pop_back();
        }
        minds.last_tool = tool_index;
        minds.tool_uses += 1;
        minds.events.push_back({ use.tool, key, trace.agent, trace.at, minds.seq, access == 2, use.group });
        if (minds.events.size() > MAX_EVENTS)
            minds.events.pop_front();
        if (is_path && access != 0) {
            size_t node = minds.intern_path(key, false);
            auto& file = minds.files[node];
            file.last_at = trace.at;
            if (access == 2)
                file.writes += 1;
            else
                file.reads += 1;
            // Touching a, a and then b adds the single edge a to b. last_file is shared by all
            // agents and carries over from one trace to the next.
            if (minds.last_file && *minds.last_file != node) {
                minds.edges.push_back({ *minds.last_file, node, trace.at, true });
                if (minds.edges.size() > MAX_TRANSITIONS)
                    minds.edges.pop_front();
            }
            minds.last_file = node;
        }
    }
    minds.note_agent(trace.agent, trace.agent_kind, trace.tool, trace.at);
    return { true, minds.seq };
}

std::string display_name(std::optional<std::string> const& agent, std::optional<std::string> const& kind)
{
    if (!agent)
        return "main";
    if (kind)
        return *kind;
    // Without a kind the name is the first seven characters of the id. Stepping with utf8_next
    // keeps a multi-byte character whole.
    std::string out;
    size_t pos = 0;
    for (int i = 0; i < 7 && pos < agent->size(); ++i) {
        size_t start = pos;
        base::utf8_next(*agent, pos);
        out.append(*agent, start, pos - start);
    }
    return out;
}

Identity identity_for(Minds const& minds, std::optional<std::string> const& agent)
{
    if (!agent)
        return { "main", 0 };
    for (auto const& m : minds.agents) {
        if (m.agent == agent)
            return { display_name(agent, m.kind), m.ordinal };
    }
    // An agent without a record, for example an evicted one, gets a variant from 1 to 64 out of
    // its id's hash, so it stays the same between calls. 0 is left to the main agent.
    std::uint64_t variant = agent->empty() ? 6 : (base::fnv1a32(*agent) & 63u) + 1;
    return { display_name(agent, std::nullopt), variant };
}

}
