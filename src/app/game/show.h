#pragma once
// The paced show of one terminal's tool calls: the queue that new calls join
// (merging repeats), the stage that holds one event at a time for a time that
// shrinks as the queue grows, the cue of each staged event and the heat that
// drives the game music. No window here: the game view runs it every frame.

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "app/game/game.h"
#include "base/clock.h"
#include "sound/ring.h"
#include "world/mind.h"

namespace game {

// Seconds the event stands on stage, with `queued` events still waiting behind it.
float stage_seconds(GameEvent const& event, std::optional<std::uint64_t> staged_key, size_t queued);
// The voice of a tool's cue: by exact name, else by group.
std::uint8_t tool_voice(std::string_view tool, std::uint8_t group);
// Kind 1 for tokens; kind 0 with the agent, the voice and the repeats for a tool call.
sound::Cue event_cue(GameEvent const& event);
// Joins the queue: merges tokens into tokens, an identical call into its twin,
// and under a long queue a call into the latest call of the same tool.
void push_game_event(std::deque<GameEvent>& queue, GameEvent event);
// A ring event as a game event; none when its tool has no tally.
std::optional<GameEvent> game_event_of(world::mind::Minds const& minds, world::mind::Event const& event);
// Agents whose latest call is at most a minute old.
std::uint64_t active_agents(world::mind::Minds const& minds, std::uint64_t now_ms);

struct Totals {
    std::uint64_t events { 0 };
    std::uint64_t output { 0 };
    std::uint64_t thinking { 0 };
};

class Show {
public:
    struct Current {
        GameEvent event;
        base::Instant start {};
        float seconds { 0 };
        std::uint64_t serial { 0 };
    };

    // Takes what the feed added since the last pull; the first pull only
    // records where the feed stands. True when anything changed.
    bool pull(world::mind::Minds const& minds, std::uint64_t output_tokens, std::uint64_t thinking_tokens);
    void push(GameEvent event) { push_game_event(m_queue, std::move(event)); }
    // Puts the next event on stage when the current one has had its time.
    void stage(base::Instant now);
    // The cue of a newly staged event (once per event); raises the heat.
    std::optional<sound::Cue> take_cue();
    // Cools the heat; the music's activity level for this frame.
    float cool(float dt);
    GameContext context(base::Instant now) const;
    bool animating(base::Instant now) const;

    std::deque<GameEvent> const& queue() const { return m_queue; }
    std::optional<Current> const& current() const { return m_current; }
    std::optional<std::uint64_t> staged_tool_key() const { return m_staged_key; }
    float heat() const { return m_heat; }
    bool synced() const { return m_synced; }
    Totals const& totals() const { return m_totals; }

private:
    // A call credited to another agent after it joined the show (its chat read
    // after its hook) goes by the agent it ends up with. True when any changed.
    bool follow_credits(world::mind::Minds const& minds);

    std::deque<GameEvent> m_queue;
    std::optional<Current> m_current;
    std::optional<std::uint64_t> m_staged_key;
    std::uint64_t m_counter { 0 };
    std::uint64_t m_last_cued { 0 };
    Totals m_totals;
    bool m_synced { false };
    float m_heat { 0 };
};

}
