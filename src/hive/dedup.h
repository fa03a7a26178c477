#pragma once
// Decides, for every trace of one terminal, whether it is shown, dropped as a
// second sighting, or matched to the hook event already shown for that call.

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>

#include "hive/tool_use.h"
#include "hive/trace.h"

namespace hive {

struct DedupVerdict {
    enum class Kind : std::uint8_t { Show, Skip, Matched };
    Kind kind { Kind::Show };
    std::uint64_t event { 0 }; // the matched event's number, for Matched

    static DedupVerdict show() { return { Kind::Show, 0 }; }
    static DedupVerdict skip() { return { Kind::Skip, 0 }; }
    static DedupVerdict matched(std::uint64_t event) { return { Kind::Matched, event }; }
    bool operator==(DedupVerdict const&) const = default;
};

class TraceDedup {
public:
    static constexpr size_t MAX_IDS = 8192;
    static constexpr size_t MAX_KEYS = 512;

    // `event` is the number the caller's next event will bear.
    DedupVerdict accept_hook(Trace const& trace, std::uint64_t event);
    DedupVerdict accept_transcript(Trace const& trace, std::uint64_t event);
    // A call the main agent's transcript records: uses up the hook key it
    // pairs with, so no subagent's sighting takes it; shows nothing.
    void confirm_main(Trace const& trace);
    // False when the trace's id was noted before.
    bool note_id(Trace const& trace);

private:
    std::deque<std::string> m_ids;
    std::unordered_set<std::string> m_id_set;
    std::deque<ActivityKey> m_hook_keys;
    std::deque<ActivityKey> m_transcript_keys;
};

}
