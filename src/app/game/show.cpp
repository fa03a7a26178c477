#include "app/game/show.h"

#include <algorithm>
#include <chrono>

namespace game {

float stage_seconds(GameEvent const& event, std::optional<std::uint64_t> staged_key, size_t queued)
{
    float base = 0.9f;
    float floor = queued >= 9 ? 0.182f : 0.32f;
    if (event.is_tokens()) {
        base = 0.3f;
        floor = 0.14f;
    } else if (staged_key && *staged_key == event.tool_key) {
        base = 0.55f;
        floor = 0.14f;
    }
    return std::max(base / (1 + 0.22f * static_cast<float>(queued)), floor);
}

std::uint8_t tool_voice(std::string_view tool, std::uint8_t group)
{
    struct Named {
        std::string_view name;
        std::uint8_t voice;
    };
    static constexpr Named NAMED[] = {
        { "Read", 0 }, { "Edit", 1 }, { "MultiEdit", 1 }, { "NotebookEdit", 1 }, { "Write", 2 }, { "Bash", 3 }, { "Grep", 4 },
        { "LS", 5 }, { "Glob", 5 }, { "Task", 6 }, { "Agent", 6 }, { "WebFetch", 7 }, { "WebSearch", 8 }, { "TodoWrite", 9 },
    };
    for (auto const& named : NAMED) {
        if (named.name == tool)
            return named.voice;
    }
    if (tool.size() >= 5 && tool.starts_with("mcp__"))
        return 15;
    static constexpr std::uint8_t BY_GROUP[7] = { 10, 11, 12, 13, 6, 7, 14 };
    return group < 7 ? BY_GROUP[group] : 16;
}

sound::Cue event_cue(GameEvent const& event)
{
    if (event.is_tokens())
        return sound::plain_cue(1);
    return sound::tool_cue(static_cast<std::uint32_t>(std::min<std::uint64_t>(event.variant, 255)), tool_voice(event.tool(), event.group), event.repeats);
}

void push_game_event(std::deque<GameEvent>& queue, GameEvent event)
{
    if (!queue.empty()) {
        auto& last = queue.back();
        if (last.is_tokens() && event.is_tokens()) {
            auto& into = std::get<TokenDelta>(last.kind);
            auto const& add = std::get<TokenDelta>(event.kind);
            into.thinking += add.thinking;
            into.output += add.output;
            return;
        }
        if (!last.is_tokens() && !event.is_tokens() && last.tool_key == event.tool_key && last.detail == event.detail && last.variant == event.variant
            && last.creature == event.creature) {
            last.repeats += 1;
            return;
        }
    }
    if (!event.is_tokens() && queue.size() >= 17) {
        // A long queue folds calls per tool so a burst stays a short show.
        size_t window = queue.size() >= 65 ? queue.size() : 8;
        for (size_t i = 0; i < window; ++i) {
            auto& candidate = queue[queue.size() - 1 - i];
            if (candidate.is_tokens() || candidate.tool_key != event.tool_key)
                continue;
            candidate.repeats += 1;
            if (candidate.detail != event.detail) {
                candidate.distinct_details += 1;
                candidate.detail = std::move(event.detail);
            }
            candidate.flags |= event.flags;
            return;
        }
    }
    event.repeats = 1;
    queue.push_back(std::move(event));
}

std::optional<GameEvent> game_event_of(world::mind::Minds const& minds, world::mind::Event const& event)
{
    auto tally = minds.tools_by_name.find(event.tool);
    if (tally == minds.tools_by_name.end())
        return std::nullopt;
    auto who = world::mind::identity_for(minds, event.agent);
    GameEvent out;
    out.kind = ToolCall { event.tool };
    out.detail = event.key;
    out.creature = std::move(who.name);
    out.variant = who.variant;
    out.tool_key = tally->second;
    out.flags = event.write ? 1 : 0;
    out.group = event.group;
    out.seq = event.seq;
    return out;
}

std::uint64_t active_agents(world::mind::Minds const& minds, std::uint64_t now_ms)
{
    return static_cast<std::uint64_t>(std::count_if(minds.agents.begin(), minds.agents.end(), [&](world::mind::Mind const& mind) {
        std::uint64_t age = now_ms > mind.last_at ? now_ms - mind.last_at : 0;
        return age <= 60'000;
    }));
}

bool Show::follow_credits(world::mind::Minds const& minds)
{
    bool changed = false;
    auto follow = [&](GameEvent& shown) {
        if (shown.is_tokens())
            return;
        auto it = std::lower_bound(minds.events.begin(), minds.events.end(), shown.seq,
            [](world::mind::Event const& e, std::uint64_t seq) { return e.seq < seq; });
        if (it == minds.events.end() || it->seq != shown.seq)
            return;
        auto who = world::mind::identity_for(minds, it->agent);
        if (who.name == shown.creature && who.variant == shown.variant)
            return;
        shown.creature = std::move(who.name);
        shown.variant = who.variant;
        changed = true;
    };
    for (auto& shown : m_queue)
        follow(shown);
    if (m_current)
        follow(m_current->event);
    return changed;
}

bool Show::pull(world::mind::Minds const& minds, std::uint64_t output_tokens, std::uint64_t thinking_tokens)
{
    Totals now { minds.tool_uses, output_tokens, thinking_tokens };
    if (!m_synced) {
        // History from before the view existed is not replayed.
        if (minds.last_tool)
            m_staged_key = *minds.last_tool;
        m_totals = now;
        m_synced = true;
        return true;
    }
    bool renamed = follow_credits(minds);
    if (now.events == m_totals.events && now.output == m_totals.output && now.thinking == m_totals.thinking)
        return renamed;
    if (now.events > m_totals.events && !minds.events.empty()) {
        std::uint64_t fresh = now.events - m_totals.events;
        size_t held = minds.events.size();
        size_t available = static_cast<size_t>(std::min<std::uint64_t>(fresh, held));
        // Calls that fell out of the ring replay the oldest one left, so the count stays right.
        if (fresh > held) {
            if (auto oldest = game_event_of(minds, minds.events.front())) {
                for (std::uint64_t i = 0; i < fresh - held; ++i)
                    push(*oldest);
            }
        }
        for (size_t i = held - available; i < held; ++i) {
            if (auto event = game_event_of(minds, minds.events[i]))
                push(std::move(*event));
        }
    }
    std::uint64_t out = now.output > m_totals.output ? now.output - m_totals.output : 0;
    std::uint64_t thought = now.thinking > m_totals.thinking ? now.thinking - m_totals.thinking : 0;
    if (out > 0 || thought > 0)
        push(GameEvent { .kind = TokenDelta { thought, out } });
    m_totals = now;
    return true;
}

void Show::stage(base::Instant now)
{
    if (m_queue.empty())
        return;
    if (m_current && now - m_current->start < std::chrono::duration<double>(m_current->seconds))
        return;
    GameEvent next = std::move(m_queue.front());
    m_queue.pop_front();
    float seconds = stage_seconds(next, m_staged_key, m_queue.size());
    if (!next.is_tokens())
        m_staged_key = next.tool_key;
    m_counter += 1;
    m_current = Current { std::move(next), now, seconds, m_counter };
}

std::optional<sound::Cue> Show::take_cue()
{
    if (!m_current || m_current->serial == m_last_cued)
        return std::nullopt;
    m_last_cued = m_current->serial;
    m_heat = std::min(m_heat + 0.18f, 1.0f);
    return event_cue(m_current->event);
}

float Show::cool(float dt)
{
    m_heat = std::max(m_heat - 0.4f * dt, 0.0f);
    return m_heat * 1.2f + static_cast<float>(m_queue.size()) / 12.0f;
}

GameContext Show::context(base::Instant now) const
{
    GameContext cx;
    cx.staged_tool_key = m_staged_key;
    cx.queued = m_queue.size();
    cx.thinking_tokens = m_totals.thinking;
    cx.output_tokens = m_totals.output;
    cx.heat = m_heat;
    if (m_current) {
        if (!m_current->event.is_tokens())
            cx.current_agent = world::mind::Identity { m_current->event.creature, m_current->event.variant };
        cx.current = StagedEvent { m_current->serial, m_current->event };
        float age = now > m_current->start ? std::chrono::duration<float>(now - m_current->start).count() : 0.0f;
        cx.event_age = age;
        cx.event_progress = std::min(age / std::max(m_current->seconds, 0.001f), 1.0f);
    }
    return cx;
}

bool Show::animating(base::Instant now) const
{
    return !m_queue.empty() || context(now).event_progress < 1 || m_heat > 0;
}

}
