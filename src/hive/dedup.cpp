#include "hive/dedup.h"

#include <algorithm>

namespace hive {

namespace {

std::optional<ActivityKey> take(std::deque<ActivityKey>& keys, std::deque<ActivityKey>::iterator it)
{
    if (it == keys.end())
        return std::nullopt;
    auto key = std::move(*it);
    keys.erase(it);
    return key;
}

// Takes out the oldest key that pairs with the trace.
std::optional<ActivityKey> take_match(std::deque<ActivityKey>& keys, Trace const& trace)
{
    return take(keys, std::find_if(keys.begin(), keys.end(), [&](auto const& key) { return key.matches(trace); }));
}

// Takes out the hook key a transcript's call pairs with. A hook runs before
// the call's result is recorded, so the latest hook at or before the record's
// time is that call's.
std::optional<ActivityKey> take_hook_before(std::deque<ActivityKey>& keys, Trace const& trace)
{
    auto best = keys.end();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (it->at <= trace.at && it->matches(trace) && (best == keys.end() || it->at >= best->at))
            best = it;
    return take(keys, best);
}

void remember(std::deque<ActivityKey>& keys, ActivityKey key)
{
    keys.push_back(std::move(key));
    if (keys.size() > TraceDedup::MAX_KEYS)
        keys.pop_front();
}

}

bool TraceDedup::note_id(Trace const& trace)
{
    if (!trace.id)
        return true;
    if (!m_id_set.insert(*trace.id).second)
        return false;
    m_ids.push_back(*trace.id);
    if (m_ids.size() > MAX_IDS) {
        m_id_set.erase(m_ids.front());
        m_ids.pop_front();
    }
    return true;
}

DedupVerdict TraceDedup::accept_hook(Trace const& trace, std::uint64_t event)
{
    if (trace.tool.empty() || !note_id(trace))
        return DedupVerdict::skip();
    if (trace.id || trace.agent)
        return DedupVerdict::show();
    if (take_match(m_transcript_keys, trace))
        return DedupVerdict::skip();
    remember(m_hook_keys, ActivityKey::from_trace(trace, event));
    return DedupVerdict::show();
}

DedupVerdict TraceDedup::accept_transcript(Trace const& trace, std::uint64_t event)
{
    if (trace.tool.empty() || !note_id(trace))
        return DedupVerdict::skip();
    // With no hook before the record (clocks apart), the oldest pairing hook.
    auto key = take_hook_before(m_hook_keys, trace);
    if (!key)
        key = take_match(m_hook_keys, trace);
    if (key)
        return DedupVerdict::matched(key->tag);
    remember(m_transcript_keys, ActivityKey::from_trace(trace, event));
    return DedupVerdict::show();
}

void TraceDedup::confirm_main(Trace const& trace)
{
    if (!trace.tool.empty())
        (void)take_hook_before(m_hook_keys, trace);
}

}
