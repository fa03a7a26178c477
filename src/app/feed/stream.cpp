/*
 * Keeps a game view's stream in step with the creature minds by comparing running totals with the
 * marks of the previous pull. pull_tool_events works out how many events are new, map_tool_events
 * turns them into entries, and push_stream_entry folds each into an existing line or appends it.
 * The marks move only after the new events and tokens are in.
 */
#include "app/feed/stream.h"

namespace feed {

std::optional<ToolEvent> map_tool_events(std::deque<world::mind::Event>::const_iterator& cursor, std::deque<world::mind::Event>::const_iterator end,
    world::mind::Minds const& minds)
{
    while (cursor != end) {
        auto const& event = *cursor++;
        auto found = minds.tools_by_name.find(event.tool);
        if (found == minds.tools_by_name.end())
            continue;
        return ToolEvent { event.tool, event.key, world::mind::identity_for(minds, event.agent), found->second, event.write, event.group };
    }
    return std::nullopt;
}

void push_stream_entry(StreamState& state, StreamEntry entry)
{
    auto& stream = state.stream;
    size_t length = stream.size();
    if (length == 0) {
        stream.push_back(std::move(entry));
        return;
    }
    auto& last = stream.back();
    if (auto* tokens = std::get_if<TokenEntry>(&entry)) {
        if (auto* last_tokens = std::get_if<TokenEntry>(&last)) {
            last_tokens->thinking += tokens->thinking;
            last_tokens->output += tokens->output;
        } else {
            stream.push_back(std::move(entry));
        }
        return;
    }
    auto& tool = std::get<ToolEntry>(entry);
    if (auto* last_tool = std::get_if<ToolEntry>(&last)) {
        if (last_tool->event.tool_index == tool.event.tool_index && last_tool->event.target == tool.event.target && last_tool->event.who == tool.event.who) {
            last_tool->count += 1;
            return;
        }
    }
    // From 17 entries on, a tool call also folds into the newest line of the same tool, whoever
    // made it: among the last 8 entries up to a length of 64, in the whole stream beyond that. A
    // line with count 2 on target a that takes a call on b becomes count 3, changes 1, target b.
    if (length >= 17) {
        size_t window = length <= 64 ? 8 : length;
        size_t looked = 0;
        for (auto it = stream.rbegin(); it != stream.rend() && looked < window; ++it, ++looked) {
            auto* earlier = std::get_if<ToolEntry>(&*it);
            if (!earlier || earlier->event.tool_index != tool.event.tool_index)
                continue;
            earlier->count += 1;
            if (earlier->event.target != tool.event.target) {
                earlier->changes += 1;
                earlier->event.target = tool.event.target;
            }
            earlier->event.write = earlier->event.write || tool.event.write;
            return;
        }
    }
    tool.count = 1;
    tool.changes = 0;
    stream.push_back(std::move(entry));
}

bool pull_tool_events(StreamState& state, world::mind::Minds const& minds, std::uint64_t output, std::uint64_t thinking)
{
    std::uint64_t count = minds.tool_uses;
    // The first pull only sets the marks, so tool calls and tokens from before the view existed
    // are not replayed.
    if (!state.primed) {
        state.focus_tool = minds.last_tool;
        state.primed = true;
        state.seen = count;
        state.output_mark = output;
        state.thinking_mark = thinking;
        return true;
    }
    if (count == state.seen && output == state.output_mark && thinking == state.thinking_mark)
        return false;
    std::uint64_t fresh = count > state.seen ? count - state.seen : 0;
    std::uint64_t held = minds.events.size();
    // Events may have left the deque since the last pull: with 5 fresh and 3 held, 2 are lost and
    // reading starts at 0; with 3 fresh and 10 held it starts at 7.
    std::uint64_t lost = fresh > held ? fresh - held : 0;
    std::uint64_t start = held > fresh ? held - fresh : 0;
    auto cursor = minds.events.begin() + static_cast<std::ptrdiff_t>(start);
    bool first = true;
    while (auto event = map_tool_events(cursor, minds.events.end(), minds)) {
        if (first) {
            // The oldest fresh event with an indexed tool stands in for the lost ones, which keeps
            // the counts whole.
            for (std::uint64_t i = 0; i < lost; ++i)
                push_stream_entry(state, ToolEntry { *event });
            first = false;
        }
        push_stream_entry(state, ToolEntry { std::move(*event) });
    }
    // A total that fell counts as no growth, and the mark follows it down: thinking going 100, 40,
    // 60 adds 0 and then 20.
    std::uint64_t thinking_delta = thinking > state.thinking_mark ? thinking - state.thinking_mark : 0;
    std::uint64_t output_delta = output > state.output_mark ? output - state.output_mark : 0;
    if (thinking_delta + output_delta > 0)
        push_stream_entry(state, TokenEntry { thinking_delta, output_delta });
    state.seen = count;
    state.output_mark = output;
    state.thinking_mark = thinking;
    return true;
}

}
