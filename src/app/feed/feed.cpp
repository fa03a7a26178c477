/*
 * Turns new data in the hive, the trace file and the transcripts into the state a terminal's views
 * draw. The steps run in order: read_feed moves the cursors in a FeedSource and collects a
 * FeedRead, apply_feed_read folds that into the Feed, and Feed::advance then raises launches and
 * cues and eases the progress. The first step works on the source alone, so it can run on another
 * thread while the model stays usable.
 */
#include "app/feed/feed.h"

#include <cmath>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "base/hash.h"
#include "base/utf8.h"

namespace feed {

namespace fs = std::filesystem;

namespace {

// Compares component by component without touching the disk, so doubled slashes don't matter,
// while a symlink or a `..` does.
bool same_path(fs::path const& a, fs::path const& b)
{
    auto ia = a.begin(), ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
        if (*ia != *ib)
            return false;
    }
    return ia == a.end() && ib == b.end();
}

hive::cli::AgentCli const* adapter_for(std::optional<std::string> const& cli)
{
    auto const* adapter = hive::cli::adapter_by_id(cli.value_or("claude"));
    return adapter ? adapter : hive::cli::adapter_by_id("claude");
}

}

std::uint32_t terrain_seed(fs::path const& root) { return base::fnv1a32(base::utf8_lossy(root.string())); }

// `terrain` is seeded from the member `root`, which works because the class declares `root` first;
// swapping the two declarations would hash a path not yet constructed.
Feed::Feed(fs::path hive_dir, fs::path project_root, bool read)
    : source(std::make_shared<FeedSource>())
    , root(std::move(project_root))
    , terrain(std::make_shared<world::terrain::Terrain const>(world::terrain::Terrain::create(terrain_seed(root))))
    , minds(std::make_shared<world::mind::Minds>())
{
    source->hive = hive::Hive(hive_dir);
    source->tail = hive::trace::TraceTail(hive_dir / "trace.jsonl");
    if (read)
        apply_feed_read(*this, read_feed(*source));
}

hive::cli::AgentCli const* Feed::agent_tool() const { return session ? &session->adapter() : agent; }

// Twelve seconds weigh as much as one tool use, and u = 24 is the halfway point: 120 s and 14 uses
// give u = 10 + 14 = 24, so 24 / 48 * 0.94 = 0.47.
float progress_target(hive::QuorbCard const& card, std::uint64_t now_secs)
{
    if (card.state == hive::QuorbState::Home)
        return 1.0f;
    // A finished card stops ageing at its finish time, and a start later than the end counts as 0
    // instead of wrapping round.
    std::uint64_t end = card.meta.finished_at.value_or(now_secs);
    std::uint64_t elapsed = end > card.meta.started_at ? end - card.meta.started_at : 0;
    float u = static_cast<float>(elapsed) * (1.0f / 12.0f) + static_cast<float>(card.tool_uses);
    return u / (u + 24.0f) * 0.94f;
}

bool Feed::is_live(std::uint64_t now_secs) const
{
    if (!cues)
        return false;
    for (auto const& card : cards) {
        if (card.state == hive::QuorbState::Flying)
            return true;
    }
    // With nothing flying, progress may still be easing. The 0.002 matches the distance at which
    // advance snaps to the target, so a settled card no longer counts as live.
    for (auto const& card : cards) {
        auto it = progress.find(card.meta.name);
        float shown = it == progress.end() ? 0.0f : it->second;
        if (std::fabs(progress_target(card, now_secs) - shown) > 0.002f)
            return true;
    }
    return false;
}

void Feed::update(bool refresh, std::uint64_t now_secs, FeedEffects const& effects)
{
    if (refresh && source)
        apply_feed_read(*this, read_feed(*source));
    advance(now_secs, effects);
}

bool Feed::advance(std::uint64_t now_secs, FeedEffects const& effects)
{
    bool changed = false;
    for (auto const& card : cards) {
        auto const& name = card.meta.name;
        // A name missing from `progress` is new, so this test must come before the try_emplace
        // below adds it. On the first pass `primed` is still false, and quorbs already flying are
        // taken in silently.
        if (primed && card.state == hive::QuorbState::Flying && !progress.count(name)) {
            changed = true;
            if (effects.launched)
                effects.launched(QuorbLaunched { name });
            if (cues && effects.play_cue)
                effects.play_cue(CUE_TOOK_OFF);
        }
        auto seen = states.find(name);
        if (seen == states.end() || seen->second != card.state) {
            bool was_flying = seen != states.end() && seen->second == hive::QuorbState::Flying;
            states[name] = card.state;
            changed = true;
            if (was_flying && primed && cues && effects.play_cue) {
                if (card.state == hive::QuorbState::Home)
                    effects.play_cue(CUE_CAME_HOME);
                else if (card.state == hive::QuorbState::Lost)
                    effects.play_cue(CUE_LOST);
            }
        }
        float target = progress_target(card, now_secs);
        auto [it, added] = progress.try_emplace(name, 0.0f);
        float& shown = it->second;
        // Each pass covers 12% of the remaining gap: from 0 towards 0.47 it shows 0.0564, then
        // about 0.106. Without the snap the approach would creep on and keep reporting changes.
        float next = shown + (target - shown) * 0.12f;
        next = std::fabs(target - next) < 0.002f ? target : next;
        changed = changed || added || next != shown;
        shown = next;
    }
    primed = true;
    return changed;
}

FeedRead read_feed(FeedSource& source)
{
    FeedRead read;
    if (hive::refresh_hive(source.hive))
        read.cards = source.hive.cards;
    read.hooks = hive::trace::tail_traces(source.tail);

    std::optional<fs::path> current;
    if (source.session)
        current = source.session->path();
    std::optional<std::pair<fs::path, hive::cli::AgentCli const*>> request;
    std::vector<WaitingSubagent> pending;
    auto add_pending = [&](WaitingSubagent entry) {
        for (auto const& p : pending) {
            if (same_path(p.transcript, entry.transcript))
                return;
        }
        pending.push_back(std::move(entry));
    };
    for (auto const& trace : read.hooks) {
        if (!trace.transcript)
            continue;
        if (trace.agent) {
            add_pending({ *trace.transcript, *trace.agent, trace.agent_kind });
        } else if (!current || !same_path(*current, *trace.transcript)) {
            // A switch of transcript drops the subagents this batch named before it; only those
            // named after the last switch reach the new session.
            pending.clear();
            current = *trace.transcript;
            request = { *trace.transcript, adapter_for(trace.cli) };
        }
    }

    // Only the last transcript switched to gets a session, however many switches the batch held.
    // Subagents kept from reads without a session are handed over here.
    if (request) {
        auto session = std::make_unique<hive::session::Session>(request->first, *request->second);
        for (auto& waiting : source.waiting_subagents)
            session->add_subagent(waiting.transcript, std::move(waiting.agent), std::move(waiting.agent_kind));
        source.waiting_subagents.clear();
        source.session = std::move(session);
    }
    if (!source.session) {
        for (auto& p : pending) {
            bool known = false;
            for (auto const& w : source.waiting_subagents)
                known = known || same_path(w.transcript, p.transcript);
            // Subagents can be named before any main transcript; up to 16 distinct ones are kept
            // for later reads and further ones are dropped.
            if (!known && source.waiting_subagents.size() < MAX_WAITING_SUBAGENTS)
                source.waiting_subagents.push_back(std::move(p));
        }
        return read;
    }
    for (auto& p : pending)
        source.session->add_subagent(p.transcript, std::move(p.agent), std::move(p.agent_kind));
    source.session->poll();
    read.sightings = source.session->drain_traces();
    read.confirmed = source.session->drain_confirmed();
    read.agent_kinds = source.session->agent_kinds();
    read.session = source.session->summary();
    return read;
}

bool apply_feed_read(Feed& feed, FeedRead read)
{
    bool changed = false;
    if (read.cards) {
        feed.cards = std::move(*read.cards);
        changed = true;
    }
    for (auto const& trace : read.hooks) {
        auto const* agent = adapter_for(trace.cli);
        changed = changed || feed.agent != agent;
        feed.agent = agent;
        feed.first_trace_at = feed.first_trace_at ? std::min(*feed.first_trace_at, trace.at) : trace.at;
        // seq + 1 is the number the next event would get; handing it to the dedup lets a later
        // match name the event to reattribute.
        auto verdict = feed.dedup.accept_hook(trace, feed.minds->seq + 1);
        if (verdict.kind == hive::DedupVerdict::Kind::Skip)
            continue;
        world::mind::update_minds(*feed.minds, trace, feed.root);
        changed = true;
    }
    if (!read.session)
        return changed;
    if (!feed.session) {
        feed.session = std::make_unique<hive::session::Summary>(std::move(*read.session));
        changed = true;
    } else if (*feed.session != *read.session) {
        *feed.session = std::move(*read.session);
        changed = true;
    }
    for (auto const& trace : read.confirmed)
        feed.dedup.confirm_main(trace);
    // name_agent stands left of the || so that it runs for each pair even once `changed` is true.
    for (auto const& [agent, kind] : read.agent_kinds)
        changed = feed.minds->name_agent(agent, kind) || changed;
    // Sightings more than 10000 older than the earliest hook are left out: a hook at 25000 sets
    // the cutoff to 15000, one at 8000 sets it to 0. Without a hook nothing is dropped.
    std::uint64_t cutoff = 0;
    if (feed.first_trace_at)
        cutoff = *feed.first_trace_at > 10000 ? *feed.first_trace_at - 10000 : 0;
    for (auto& trace : read.sightings) {
        if (trace.at < cutoff)
            continue;
        auto verdict = feed.dedup.accept_transcript(trace, feed.minds->seq + 1);
        switch (verdict.kind) {
        case hive::DedupVerdict::Kind::Show:
            world::mind::update_minds(*feed.minds, trace, feed.root);
            changed = true;
            break;
        case hive::DedupVerdict::Kind::Matched:
            if (trace.agent)
                feed.minds->reattribute(verdict.event, *trace.agent, trace.agent_kind);
            changed = true;
            break;
        case hive::DedupVerdict::Kind::Skip:
            break;
        }
    }
    return changed;
}

std::optional<std::string> const& local_user_name()
{
    static std::optional<std::string> const name = []() -> std::optional<std::string> {
        if (auto const* pw = ::getpwuid(::getuid()); pw && pw->pw_gecos) {
            std::string_view gecos = pw->pw_gecos;
            auto full = base::trim(gecos.substr(0, gecos.find(',')));
            if (!full.empty())
                return std::string(full);
        }
        // The outer optional says whether the variable settles the question: unset or invalid
        // UTF-8 moves on to the next one, while a blank value ends the search with no name, so a
        // blank USER hides USERNAME.
        auto from_env = [](char const* var) -> std::optional<std::optional<std::string>> {
            char const* value = std::getenv(var);
            if (!value || !base::is_valid_utf8(value))
                return std::nullopt;
            if (base::trim(value).empty())
                return std::optional<std::string> {};
            return std::optional<std::string>(value);
        };
        if (auto user = from_env("USER"))
            return *user;
        if (auto user = from_env("USERNAME"))
            return *user;
        return std::nullopt;
    }();
    return name;
}

}
