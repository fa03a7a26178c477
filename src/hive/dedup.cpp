#include "hive/dedup.h"

#include <algorithm>

namespace hive {

namespace {

// Takes out the oldest key that pairs with the trace.
std::optional<ActivityKey> take_match(std::deque<ActivityKey>& keys, Trace const& trace)
{
    auto it = std::find_if(keys.begin(), keys.end(), [&](auto const& key) { return key.matches(trace); });
    if (it == keys.end())
        return std::nullopt;
    auto key = std::move(*it);
    keys.erase(it);
    return key;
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
    if (auto key = take_match(m_hook_keys, trace))
        return DedupVerdict::matched(key->tag);
    remember(m_transcript_keys, ActivityKey::from_trace(trace, event));
    return DedupVerdict::show();
}

}
