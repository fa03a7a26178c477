/*
 * Follows the transcripts of one agent session and adds up their times and token counts.
 * Session::poll reads the main TranscriptTail first, then takes on the subagent files that the
 * adapter names, polls each tail and ends in summarise, which rebuilds the totals. A tail parses
 * its new lines and hands them to the adapter together with itself to be filled in. Traces wait in
 * the tails until drain_traces or drain_confirmed takes them. When there are too many subagents,
 * one is folded into m_retired and its path kept in m_evicted, so its use stays in the totals and
 * is not counted twice.
 */
#include "hive/session.h"

#include <algorithm>
#include <utility>

#include "base/json.h"
#include "hive/cli/agent_cli.h"
#include "hive/lines.h"

namespace hive::session {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A field that fills its width: all digits, or a sign and digits.
std::optional<std::int64_t> fixed_field(std::string_view text, size_t at, size_t width)
{
    // The caller has checked for 19 bytes, so the field is never empty here. A sign takes up one
    // place of the width: "-5" fills a field of two.
    auto field = text.substr(at, width);
    bool negative = false;
    if (field[0] == '+' || field[0] == '-') {
        negative = field[0] == '-';
        field.remove_prefix(1);
    }
    if (field.empty())
        return std::nullopt;
    std::int64_t n = 0;
    for (char c : field) {
        if (!is_digit(c))
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

// Plain division rounds toward zero, which is wrong for years before 0: -1 / 400 gives 0 with a
// remainder, and the correction makes it -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d)
{
    // Years are counted from March, which puts the leap day last. For 1970-01-01, y is 1969, era
    // 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 gives day 0.
    if (m <= 2)
        y -= 1;
    auto era = floor_div(y, 400);
    auto yoe = y - 400 * era;
    auto doy = floor_div(153 * (m > 2 ? m - 3 : m + 9) + 2, 5) + d - 1;
    auto doe = 365 * yoe + floor_div(yoe, 4) - floor_div(yoe, 100) + doy;
    return 146097 * era + doe - 719468;
}

}

std::optional<std::uint64_t> parse_iso_seconds(std::string_view text)
{
    // The fixed positions below need the 19 bytes of "2024-01-31T12:00:00". The characters between
    // the fields are not checked, and what follows is not read here.
    if (text.size() < 19)
        return std::nullopt;
    auto year = fixed_field(text, 0, 4);
    auto month = fixed_field(text, 5, 2);
    auto day = fixed_field(text, 8, 2);
    auto hour = fixed_field(text, 11, 2);
    auto minute = fixed_field(text, 14, 2);
    auto second = fixed_field(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    auto t = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
    // Times before 1970 have no unsigned form and give none.
    if (t < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(t);
}

std::optional<std::uint64_t> parse_iso_millis(std::string_view text)
{
    auto seconds = parse_iso_seconds(text);
    if (!seconds)
        return std::nullopt;
    std::uint64_t ms = 0;
    if (text.size() >= 20 && text[19] == '.') {
        size_t digits = 0;
        // Reads at most three digits, then pads with zeros: ".5" gives 5, 50, 500, and ".123456"
        // gives 123.
        for (size_t i = 20; i < text.size() && digits < 3 && is_digit(text[i]); ++i, ++digits)
            ms = ms * 10 + static_cast<std::uint64_t>(text[i] - '0');
        for (; digits < 3; ++digits)
            ms *= 10;
    }
    return *seconds * 1000 + ms;
}

TranscriptTail::TranscriptTail(fs::path file, std::optional<std::string> agent_id, std::optional<std::string> kind)
    : path(std::move(file))
    , agent(std::move(agent_id))
    , agent_kind(std::move(kind))
{
}

bool TranscriptTail::mark_seen(std::string_view key)
{
    // A full set is emptied at once to bound its memory, after which an earlier key counts as new
    // again.
    if (seen.size() >= MAX_SEEN)
        seen.clear();
    if (key.empty())
        return false;
    return seen.emplace(key).second;
}

void TranscriptTail::push_trace(Trace trace, std::string_view cli)
{
    // A tail with an agent id fills pending, the main one confirmed, which is why the two drain
    // methods look at different queues. A full queue drops the new trace and keeps the old ones.
    auto& queue = agent ? pending : confirmed;
    if (queue.size() >= MAX_PENDING)
        return;
    trace.cli = std::string(cli);
    trace.agent = agent;
    if (!trace.agent_kind)
        trace.agent_kind = agent_kind;
    queue.push_back(std::move(trace));
}

void TranscriptTail::note_time(std::uint64_t unix_seconds)
{
    first_at = first_at ? std::min(*first_at, unix_seconds) : unix_seconds;
    last_at = last_at ? std::max(*last_at, unix_seconds) : unix_seconds;
}

void TranscriptTail::poll(cli::AgentCli const& adapter)
{
    auto lines = read_new_lines(path, offset, partial, OnShrink::Wait);
    for (auto line : split_lines(lines)) {
        auto value = base::json::parse(line);
        // A line that does not parse is skipped for good, because the offset has already passed
        // it.
        if (value.is_ok())
            adapter.read_transcript(*value, *this);
    }
}

namespace {

// Paths compare by their components: "a//b", "a/./b" and "a/b/" are one path.
fs::path comparable(fs::path const& path)
{
    fs::path out;
    bool first = true;
    for (auto const& part : path) {
        // The first part is kept even when it is ".", so "./a" and "a" differ. ".." is not
        // resolved, and neither are links.
        if (!first && (part.empty() || part == "."))
            continue;
        out /= part;
        first = false;
    }
    return out;
}

bool same_path(fs::path const& a, fs::path const& b) { return comparable(a) == comparable(b); }

void fold_min(std::optional<std::uint64_t>& into, std::optional<std::uint64_t> value)
{
    if (value)
        into = into ? std::min(*into, *value) : *value;
}

void fold_max(std::optional<std::uint64_t>& into, std::optional<std::uint64_t> value)
{
    if (value)
        into = into ? std::max(*into, *value) : *value;
}

}

// m_retired gets an empty path because it is never polled and only collects totals. The adapter is
// held by pointer and must outlive the session; it has to be set before poll uses it.
Session::Session(fs::path main_path, cli::AgentCli const& adapter)
    : m_path(main_path)
    , m_main(std::move(main_path))
    , m_retired(fs::path())
{
    agent_cli = &adapter;
    poll();
}

bool Session::follows(fs::path const& path) const
{
    return std::any_of(m_subagents.begin(), m_subagents.end(), [&](auto const& tail) { return same_path(tail.path, path); });
}

void Session::add_subagent(fs::path const& path, std::string agent, std::optional<std::string> agent_kind)
{
    if (same_path(path, m_path) || m_evicted.contains(comparable(path)))
        return;
    for (auto& tail : m_subagents) {
        if (same_path(tail.path, path)) {
            // A subagent already followed is not added again, but a kind that arrives late is
            // still taken over.
            if (!tail.agent_kind && agent_kind)
                tail.agent_kind = std::move(agent_kind);
            return;
        }
    }
    // Makes room before the push, so the list does not grow past MAX_SUBAGENTS.
    if (m_subagents.size() >= MAX_SUBAGENTS)
        evict_one();
    TranscriptTail tail(path, std::move(agent), std::move(agent_kind));
    tail.poll(*agent_cli);
    m_subagents.push_back(std::move(tail));
}

// prompts is not added, since summarise takes it from the main transcript alone.
void Counters::add_use(Counters const& other)
{
    input_tokens += other.input_tokens;
    output_tokens += other.output_tokens;
    cache_read_tokens += other.cache_read_tokens;
    cache_creation_tokens += other.cache_creation_tokens;
    estimated_tokens += other.estimated_tokens;
    messages += other.messages;
}

// Drops the least recently active subagent for good, keeping its totals.
void Session::evict_one()
{
    // A tail without any time counts as 0 and so goes first.
    auto oldest = std::min_element(m_subagents.begin(), m_subagents.end(), [](auto const& a, auto const& b) {
        return a.last_at.value_or(0) < b.last_at.value_or(0);
    });
    if (oldest == m_subagents.end())
        return;
    fold_min(m_retired.first_at, oldest->first_at);
    fold_min(m_retired.first_at, oldest->last_at);
    fold_max(m_retired.last_at, oldest->first_at);
    fold_max(m_retired.last_at, oldest->last_at);
    m_retired.add_use(*oldest);
    // Remembering the path keeps a later poll from reading the file from the start and adding its
    // tokens to those in m_retired. The totals and the path must be taken before the erase
    // destroys the tail.
    m_evicted.insert(comparable(oldest->path));
    m_subagents.erase(oldest);
}

void Session::poll()
{
    // The main transcript goes first because recorded_name looks up the names it has gathered.
    m_main.poll(*agent_cli);
    for (auto const& path : agent_cli->subagent_transcripts(m_path)) {
        if (same_path(path, m_path) || m_evicted.contains(comparable(path)) || follows(path))
            continue;
        auto found = agent_cli->agent_from_path(path);
        add_subagent(path, std::move(found.id), std::move(found.kind));
    }
    for (auto& tail : m_subagents) {
        tail.poll(*agent_cli);
        if (!tail.agent_kind)
            tail.agent_kind = recorded_name(tail);
        // The kind may become known only after traces were queued, so the waiting ones are filled
        // in as well.
        for (auto& trace : tail.pending)
            if (!trace.agent_kind)
                trace.agent_kind = tail.agent_kind;
    }
    summarise();
}

// The name the main transcript records for the subagent, looked up by the
// id that subagent's transcript gives itself or by its agent id.
std::optional<std::string> Session::recorded_name(TranscriptTail const& tail) const
{
    for (auto const* id : { &tail.recorded_id, &tail.agent }) {
        if (!*id)
            continue;
        if (auto it = m_main.agent_names.find(**id); it != m_main.agent_names.end())
            return it->second;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> Session::agent_kinds() const
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto const& tail : m_subagents)
        if (tail.agent && tail.agent_kind)
            out.emplace_back(*tail.agent, *tail.agent_kind);
    return out;
}

void Session::summarise()
{
    started.reset();
    last_active.reset();
    // add_use only adds, so without this reset each poll would count the earlier use again.
    static_cast<Counters&>(*this) = {};
    auto add = [&](TranscriptTail const& tail) {
        for (auto at : { tail.first_at, tail.last_at }) {
            fold_min(started, at);
            fold_max(last_active, at);
        }
        add_use(tail);
    };
    add(m_main);
    add(m_retired);
    for (auto const& tail : m_subagents)
        add(tail);
    prompts = m_main.prompts;
    title = m_main.title;
    model = m_main.model;
    // Without a model in the main transcript, the first subagent that has one supplies it.
    for (auto it = m_subagents.begin(); !model && it != m_subagents.end(); ++it)
        model = it->model;
}

std::vector<Trace> Session::drain_traces()
{
    // Traces come out grouped by subagent, not merged by time. The clear is needed because moving
    // leaves the emptied elements in the queue.
    std::vector<Trace> out;
    for (auto& tail : m_subagents) {
        std::move(tail.pending.begin(), tail.pending.end(), std::back_inserter(out));
        tail.pending.clear();
    }
    return out;
}

// Leaves an empty queue behind, which makes room for new traces below MAX_PENDING.
std::vector<Trace> Session::drain_confirmed() { return std::exchange(m_main.confirmed, {}); }

}
