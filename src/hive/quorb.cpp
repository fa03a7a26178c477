/*
 * Keeps the cards of a hive current from the meta.json, brief.md and log.jsonl in each quorb's
 * directory. refresh_hive passes each directory entry to refresh_entry, which adds a card or takes
 * over changed metadata, lets tail_log feed new log lines to apply_log_line, and calls check_alive
 * last. The order matters: a result line that was just read settles the state before a missing
 * process can count as a loss. A changed started_at means a new run, for which the card and its
 * LogCursor are reset together. Cards and cursors are matched by directory name, not by the name
 * in the metadata.
 */
#include "hive/quorb.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/stat.h>

#include "base/clock.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/utf8.h"
#include "hive/cli/common.h"
#include "hive/lines.h"
#include "hive/paths.h"

namespace hive::quorb {

namespace {

using base::json::Value;

// An absent field gives the fallback, but a present one of the wrong type is an error, and through
// TRY one such field rejects the whole record.
template<typename T>
base::Result<T> field_or(base::json::Fields const& fields, std::string_view name, T fallback)
{
    // Null is a wrong type here: only the optional fields take it.
    auto const* v = fields.find(name);
    if (!v)
        return fallback;
    return base::json::convert<T>(*v, name);
}

base::Result<Meta> meta_from_json(Value const& value)
{
    auto f = TRY(base::json::Fields::object(value, "meta"));
    Meta meta;
    meta.name = TRY(field_or<std::string>(f, "name", ""));
    meta.repo = TRY(field_or<std::string>(f, "repo", ""));
    meta.worktree = TRY(field_or<std::string>(f, "worktree", ""));
    meta.branch = TRY(field_or<std::string>(f, "branch", ""));
    meta.base = TRY(field_or<std::string>(f, "base", ""));
    meta.model = TRY(field_or<std::string>(f, "model", ""));
    meta.max_turns = TRY(field_or<std::uint32_t>(f, "max_turns", 0));
    meta.started_at = TRY(field_or<std::uint64_t>(f, "started_at", 0));
    meta.finished_at = TRY(f.optional<std::uint64_t>("finished_at"));
    meta.exit_code = TRY(f.optional<std::int32_t>("exit_code"));
    meta.pid = TRY(f.optional<std::uint32_t>("pid"));
    return meta;
}

using cli::detail::member;

std::optional<std::uint64_t> non_negative(Value const* value) { return cli::detail::as_count(value); }

std::optional<std::string> string_member(Value const& value, std::string_view key)
{
    return cli::detail::string_member(&value, key);
}

// The result from the log outweighs the metadata. A recorded end without a result means lost, so a
// finished quorb turns from Lost to Home once its success line is read.
void derive_state(QuorbCard& card)
{
    if (card.result)
        card.state = *card.result ? QuorbState::Home : QuorbState::Lost;
    else
        card.state = card.meta.finished_at ? QuorbState::Lost : QuorbState::Flying;
}

void apply_result(QuorbCard& card, Value const& event)
{
    auto const* is_error = member(event, "is_error");
    bool errored = is_error && is_error->is_boolean() && is_error->get<bool>();
    // Success needs both signs: a missing subtype counts as a failure, and so does "success"
    // together with a true is_error.
    card.result = string_member(event, "subtype") == "success" && !errored;
    // Keeps the low 32 bits, so 4294967296 would show as 0.
    card.turns = static_cast<std::uint32_t>(non_negative(member(event, "num_turns")).value_or(0) & 0xffffffffu);
    auto duration = non_negative(member(event, "duration_ms"));
    // Whole seconds, rounded down: 1999 ms gives 1.
    card.duration_secs = duration ? std::optional<std::uint64_t>(*duration / 1000) : std::nullopt;
    Value const* usage = member(event, "usage");
    auto count = [&](std::string_view key) { return usage ? non_negative(member(*usage, key)).value_or(0) : 0; };
    // Tokens read from the cache count as input: 100 new and 900 cached ones give 1000.
    card.tokens_in = count("input_tokens") + count("cache_read_input_tokens");
    card.tokens_out = count("output_tokens");
    card.result_text = string_member(event, "result");
    push_activity(card, *card.result ? "returned to the hive" : "lost: run ended with an error");
}

// A path-like detail keeps its last two components.
std::string shorten_detail(std::string detail)
{
    // "src/hive/cli/common.h" becomes "cli/common.h". A detail with a blank is taken for a command
    // or prose and is only cut to length.
    if (detail.find('/') != std::string::npos && detail.find(' ') == std::string::npos) {
        auto last = detail.rfind('/');
        // A slash at position 0 has nothing before it, and last - 1 would wrap around and search
        // the whole text.
        if (last > 0) {
            auto second = detail.rfind('/', last - 1);
            if (second != std::string::npos)
                detail.erase(0, second + 1);
        }
    }
    return truncate_chars(detail, 72);
}

void apply_tool_use(QuorbCard& card, Value const& item)
{
    card.tool_uses += 1;
    auto name = string_member(item, "name");
    if (!name)
        name = string_member(item, "tool");
    auto label = name.value_or("");
    std::optional<std::string> detail;
    if (auto const* input = member(item, "input")) {
        // The first key present wins, so a call with both a command and a description shows the
        // command.
        for (auto key : { "file_path", "notebook_path", "command", "pattern", "path", "url", "description", "prompt" }) {
            if ((detail = string_member(*input, key)))
                break;
        }
    }
    if (!detail) {
        push_activity(card, label);
        return;
    }
    push_activity(card, label + " " + shorten_detail(std::move(*detail)));
}

void apply_assistant(QuorbCard& card, Value const& event)
{
    auto const* message = member(event, "message");
    auto const* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array())
        return;
    for (auto const& item : *content) {
        auto type = string_member(item, "type");
        if (type == "text") {
            auto text = string_member(item, "text").value_or("");
            for (auto line : split_lines(text)) {
                auto trimmed = base::trim(line);
                // Only the first non-empty line of a text block is shown; the break leaves the
                // line loop, and the next block is still handled.
                if (!trimmed.empty()) {
                    push_activity(card, truncate_chars(trimmed, 72));
                    break;
                }
            }
        } else if (type == "tool_use") {
            apply_tool_use(card, item);
        }
    }
}

// Clears whatever the log had filled in, because a new run's log is read from the start and
// tool_uses would go on from the old count. dir_name stays, as the card is found by it.
void reset_run(QuorbCard& card, Meta meta, std::string brief)
{
    card.meta = std::move(meta);
    card.brief = std::move(brief);
    card.status = "taking off";
    card.activity.clear();
    card.tool_uses = card.turns = 0;
    card.tokens_in = card.tokens_out = 0;
    card.duration_secs.reset();
    card.result_text.reset();
    card.result.reset();
    card.state = card.meta.finished_at ? QuorbState::Lost : QuorbState::Flying;
}

std::string read_brief(fs::path const& dir) { return cli::detail::read_utf8(dir / "brief.md").value_or(""); }

// The nanoseconds are kept so that two writes within one second can still be told apart.
std::optional<std::pair<std::int64_t, std::int64_t>> mtime_of(fs::path const& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t> { st.st_mtim.tv_sec, st.st_mtim.tv_nsec };
}

// The probe POSIX offers: signal 0 reaches any process that exists.
bool process_exists(std::uint32_t pid)
{
    // 0 and negative values would address process groups, not a process.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
        return false;
    // EPERM means that the process exists but may not be signalled by this user, so it counts as
    // alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}

std::optional<Meta> read_meta(fs::path const& path)
{
    auto bytes = base::read_file(path);
    if (bytes.is_error())
        return std::nullopt;
    auto value = base::json::parse(*bytes);
    if (value.is_error())
        return std::nullopt;
    return meta_from_json(*value).ok();
}

void push_activity(QuorbCard& card, std::string_view text)
{
    // The status repeats the newest activity. A sixth entry pushes out the oldest, so the list
    // stays at five.
    card.status = std::string(text);
    card.activity.emplace_back(text);
    if (card.activity.size() > QuorbCard::MAX_ACTIVITY)
        card.activity.erase(card.activity.begin());
}

// A line that is not valid JSON is passed over without an effect, and event types other than these
// two change no counts.
void apply_log_line(QuorbCard& card, std::string_view line)
{
    auto value = base::json::parse(line);
    if (value.is_error())
        return;
    auto type = string_member(*value, "type");
    if (type == "result")
        apply_result(card, *value);
    else if (type == "assistant")
        apply_assistant(card, *value);
    derive_state(card);
}

bool check_alive(QuorbCard& card)
{
    if (card.state != QuorbState::Flying || !card.meta.pid)
        return false;
    if (process_exists(*card.meta.pid))
        return false;
    push_activity(card, "lost: worker process vanished");
    // derive_state needs an end time to turn a card without a result into Lost. The state is then
    // no longer Flying, so the next call returns early and the message is not repeated. The clock
    // is clamped at 0 because the field is unsigned.
    card.meta.finished_at = static_cast<std::uint64_t>(std::max<std::int64_t>(base::unix_seconds(), 0));
    derive_state(card);
    return true;
}

// The view points into brief and is good only while the card and its brief stay unchanged. "## Fix
// login" gives "Fix login"; a line of number signs alone is skipped.
std::string_view QuorbCard::title() const
{
    for (auto line : split_lines(brief)) {
        auto text = base::trim(line);
        while (text.starts_with('#'))
            text.remove_prefix(1);
        text = base::trim(text);
        if (!text.empty())
            return text;
    }
    return {};
}

}

namespace hive {

namespace {

using namespace quorb;

// Reads the lines appended to the quorb's log since the last refresh.
bool tail_log(QuorbCard& card, LogCursor& cursor, fs::path const& dir)
{
    // The cursor moves on with the read, so a line is not applied twice, which the running count
    // of tool uses relies on. A long backlog is spread over several refreshes, as one read is
    // limited.
    auto lines = read_new_lines(dir / "log.jsonl", cursor.offset, cursor.pending, OnShrink::Wait);
    if (lines.empty())
        return false;
    for (auto line : split_lines(lines))
        apply_log_line(card, line);
    return true;
}

bool refresh_entry(Hive& hive, std::string const& name)
{
    auto dir = hive.dir / name;
    if (!cli::detail::is_dir(dir) || !base::is_valid_utf8(name))
        return false;
    auto meta_path = dir / "meta.json";
    // Taken before the file is read: if it is rewritten in between, the stored time is the older
    // one and the next refresh reads it again.
    auto mtime = mtime_of(meta_path);
    if (!mtime)
        return false;

    bool changed = false;
    auto card = std::find_if(hive.cards.begin(), hive.cards.end(), [&](auto const& c) { return c.dir_name == name; });
    if (card == hive.cards.end()) {
        // Without a valid record no card is made, and the next refresh tries again.
        auto meta = read_meta(meta_path);
        if (!meta)
            return false;
        QuorbCard fresh;
        fresh.dir_name = name;
        reset_run(fresh, std::move(*meta), read_brief(dir));
        hive.cards.push_back(std::move(fresh));
        // push_back may move the vector's storage, so the iterator has to be taken anew.
        card = hive.cards.end() - 1;
        hive.cursors[name] = LogCursor { {}, mtime, 0 };
        changed = true;
    } else {
        auto& cursor = hive.cursors[name];
        if (cursor.meta_mtime != mtime) {
            if (auto meta = read_meta(meta_path)) {
                if (meta->started_at == card->meta.started_at) {
                    card->meta = std::move(*meta);
                    derive_state(*card);
                } else {
                    reset_run(*card, std::move(*meta), read_brief(dir));
                    cursor = LogCursor {};
                }
                // Must follow the cursor reset, which clears this time. It is stored only after a
                // successful read, so a half-written record is tried again at the next refresh.
                cursor.meta_mtime = mtime;
                changed = true;
            }
        }
    }

    changed |= tail_log(*card, hive.cursors[name], dir);
    changed |= check_alive(*card);
    return changed;
}

}

bool refresh_hive(Hive& hive)
{
    bool changed = false;
    bool listed = for_each_entry(hive.dir, [&](fs::path const& entry) {
        changed |= refresh_entry(hive, entry.filename().native());
        return true;
    });
    // Without a change the cards are still in order from the last sort.
    if (!listed || !changed)
        return false;
    // Sorting moves the cards but leaves the cursors valid, since those are looked up by directory
    // name.
    std::stable_sort(hive.cards.begin(), hive.cards.end(), [](auto const& a, auto const& b) {
        if (a.meta.started_at != b.meta.started_at)
            return a.meta.started_at < b.meta.started_at;
        return a.meta.name < b.meta.name;
    });
    return true;
}

}
