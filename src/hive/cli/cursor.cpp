/*
 * Turns Cursor CLI hook payloads into Trace records, adds transcript records up into a session
 * tail, and wires the quorbs command into hooks.json. The adapter is one stateless object, so what
 * is learned about a session lives in the caller's TranscriptTail. A hook call goes through
 * parse_hook, which settles the working directory before it resolves the file path against it, and
 * searches the disk for a subagent's transcript only when the payload names neither agent nor
 * transcript. Transcript records take their time from prompt_time, which reads the stamp inside
 * the message text, and their title from a separate chat directory.
 */
#include "hive/cli/cursor.h"

#include <algorithm>
#include <charconv>

#include "base/utf8.h"
#include "hive/cli/common.h"
#include "hive/cli/wiring.h"
#include "hive/paths.h"
#include "hive/session.h"
#include "hive/trace.h"

namespace hive::cli::cursor {

namespace {

using base::json::Value;
using namespace detail;

// An unlisted name comes back as the caller's own view, so the result may live no longer than the
// argument.
std::string_view tool_name(std::string_view name)
{
    if (name == "LS" || name == "List")
        return "Glob";
    if (name == "Shell")
        return "Bash";
    if (name == "Fetch")
        return "WebFetch";
    if (name == "MultiEdit" || name == "StrReplace")
        return "Edit";
    if (name == "updateTodos")
        return "TodoWrite";
    return name;
}

// Only the first root is looked at, and it may be an empty string; parse_hook checks for that
// before using it as a directory.
std::optional<std::string> first_root(Value const& payload)
{
    auto const* roots = member(payload, "workspace_roots");
    if (!roots || !roots->is_array() || roots->empty() || !(*roots)[0].is_string())
        return std::nullopt;
    return (*roots)[0].get<std::string>();
}

// The transcript of a subagent whose call arrives without one: Cursor CLI keeps it
// under the project named after the workspace root.
std::optional<fs::path> find_subagent_transcript(std::string const& root, std::string const& conversation)
{
    // The root "/home/me/my.app" becomes "home-me-my-app": leading slashes go, then dots and
    // slashes turn into dashes. The min keeps substr in range when the root is empty or all
    // slashes.
    std::string name = root.substr(std::min(root.find_first_not_of('/'), root.size()));
    for (char& c : name)
        if (c == '.' || c == '/')
            c = '-';
    fs::path dir = home_or_dot() / ".cursor" / "projects" / name / "agent-transcripts";
    std::optional<fs::path> found;
    for_each_entry(dir, [&](fs::path const& entry) {
        fs::path candidate = entry / "subagents" / (conversation + ".jsonl");
        if (is_file(candidate))
            found = std::move(candidate);
        // False once a transcript is found, so a later entry cannot replace it.
        return !found;
    });
    return found;
}

// ASCII digits only. prompt_time needs this besides parse_int, which would let "+5" through as a
// day or an hour.
bool is_number(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the whole text or nothing: "7x", an empty text and a value too large for Int all give
// nullopt. A minus sign works only when Int is signed.
template<typename Int>
std::optional<Int> parse_int(std::string_view text)
{
    // from_chars takes no leading plus, yet zone offsets such as "+2" carry one.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    Int value {};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Splits at Unicode blanks, not just ASCII ones; a run of blanks yields no empty word. The words
// are views into the text, which must outlive them.
std::vector<std::string_view> blank_words(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        size_t cp_end = pos;
        char32_t cp = base::utf8_next(text, cp_end);
        if (base::is_unicode_whitespace(cp)) {
            pos = cp_end;
            continue;
        }
        // Stops in front of the blank without consuming it; the outer loop then skips it.
        while (pos < text.size()) {
            size_t next = pos;
            if (base::is_unicode_whitespace(base::utf8_next(text, next)))
                break;
            pos = next;
        }
        words.push_back(text.substr(start, pos - start));
    }
    return words;
}

class CursorCli final : public AgentCli {
public:
    std::string_view id() const override { return "cursor"; }
    std::string_view display_name() const override { return "Cursor CLI"; }

    bool detected() const override
    {
        return find_on_path("cursor-agent") || is_file(home_or_dot() / ".cursor" / "cli-config.json");
    }

    // Checks against the hook for the binary in the data directory, built by the same json_hook
    // that wiring uses, so both agree on command and events.
    bool hooks_wired() const override { return json_hooks_current(hooks_path(), json_hook(data_dir() / "bin" / "quorbs")); }

    base::Result<fs::path> wire_hooks(fs::path const& quorbs_exe) const override { return wire_json_hooks(hooks_path(), json_hook(quorbs_exe)); }

    std::optional<std::string_view> hook_reply() const override { return "{}"; }

    std::optional<Trace> parse_hook(Value const& payload) const override
    {
        auto call = hook_call(payload);
        if (!call)
            return std::nullopt;
        std::string const& name = call->name;
        auto const* input = call->input;
        Trace trace;
        trace.tool = tool_name(name);
        auto root = first_root(payload);
        auto work_text = text_member(&payload, "cwd");
        // The payload's directory wins over the tool input's, and the workspace root comes last.
        // With none of them paths resolve against ".", and trace.cwd stays unset.
        if (!work_text)
            work_text = text_member(input, "cwd");
        if (!work_text && root && !root->empty())
            work_text = root;
        std::string work = work_text.value_or(".");
        if (work != ".")
            trace.cwd = fs::path(work);
        // The first key holding a string wins, even an empty one, which join_base still joins to
        // the working directory.
        for (auto key : { "file_path", "path", "target_file" })
            if (auto file = string_member(input, key)) {
                trace.path = join_base(work, *file);
                break;
            }
        if (auto command = string_member(input, "command"))
            trace.command = cut_command(std::move(*command));
        if (auto transcript = text_member(&payload, "transcript_path"))
            trace.transcript = fs::path(*transcript);
        trace.id = text_member(&payload, "tool_use_id");
        trace.agent = text_member(&payload, "subagent_id");
        // Without a subagent id or a transcript, a file named after the conversation in a
        // "subagents" directory shows that the caller is a subagent; the conversation id then
        // serves as the agent id. If no file is found, both stay unset.
        if (!trace.agent && !trace.transcript) {
            auto conversation = text_member(&payload, "conversation_id");
            if (conversation && root)
                if (auto found = find_subagent_transcript(*root, *conversation)) {
                    trace.transcript = std::move(found);
                    trace.agent = std::move(conversation);
                }
        }
        if (trace.agent)
            trace.agent_kind = text_member(&payload, "subagent_type");
        return trace;
    }

    // Assistant records are only counted, one per record and with no check for repeats, so a
    // record must be passed in once.
    void read_transcript(Value const& record, session::TranscriptTail& tail) const override
    {
        auto role = string_member(&record, "role");
        if (role == "assistant") {
            ++tail.messages;
            return;
        }
        if (role != "user")
            return;
        std::string text;
        if (auto const* content = member(member(record, "message"), "content"); content && content->is_array())
            for (auto const& block : *content)
                if (auto part = string_member(&block, "text"))
                    text += *part;
        // Noted for user records without a query too; the prompt count below is stricter.
        if (auto at = prompt_time(text))
            tail.note_time(*at);
        if (text.find("<user_query>") != text.npos)
            ++tail.prompts;
        // The lookup scans the chats directory, so it stops once a title is known and is skipped
        // for a subagent's transcript. Until a title turns up, it runs again on each user record.
        if (!tail.title && !tail.agent)
            tail.title = chat_title(tail.path);
    }

    // Looks in the "subagents" directory beside the main transcript, the same layout
    // find_subagent_transcript searches. A bare file name has no parent and gives an empty list.
    std::vector<fs::path> subagent_transcripts(fs::path const& main_transcript) const override
    {
        auto parent = main_transcript.parent_path();
        if (parent.empty())
            return {};
        return list_jsonl_files(parent / "subagents");
    }

private:
    static std::optional<std::string> chat_title(fs::path const& transcript)
    {
        std::string stem = stem_text(transcript);
        if (stem.empty())
            return std::nullopt;
        std::optional<std::string> title;
        for_each_entry(home_or_dot() / ".cursor" / "chats", [&](fs::path const& entry) {
            // The chat's directory has the transcript's stem as its name. The raw stem is used
            // here because stem_text replaces bad bytes and could then name another directory. An
            // unreadable file, bad JSON or an empty title lets the search go on.
            if (auto text = read_utf8(entry / transcript.stem() / "meta.json"))
                if (auto parsed = base::json::parse(*text); parsed.is_ok())
                    title = text_member(&*parsed, "title");
            return !title;
        });
        return title;
    }

    JsonHook json_hook(fs::path const& quorbs_exe) const
    {
        JsonHook hook;
        hook.command = hook_command(quorbs_exe, id());
        hook.entry = Value::object();
        hook.entry["command"] = hook.command;
        // Both outcomes are registered, so failed tool calls reach parse_hook as well.
        hook.events = { "postToolUse", "postToolUseFailure" };
        hook.not_object_error = "Cursor hooks.json must be a JSON object";
        hook.add_version = true;
        return hook;
    }
};

}

// Expects weekday, month and day, year, and clock, parted by ", ". A clock of "9:05 PM (UTC+2)" is
// 21:05 local time and 19:05 UTC. Text that departs from this shape gives nullopt.
std::optional<std::uint64_t> prompt_time(std::string_view text)
{
    constexpr std::string_view open = "<timestamp>";
    auto start = text.find(open);
    if (start == text.npos)
        return std::nullopt;
    start += open.size();
    auto stop = text.find("</timestamp>", start);
    if (stop == text.npos)
        return std::nullopt;
    std::string_view inner = text.substr(start, stop - start);

    // Each search starts only if the one before it succeeded, since npos plus 2 would wrap round
    // to a small position.
    auto first = inner.find(", ");
    auto second = first == inner.npos ? inner.npos : inner.find(", ", first + 2);
    auto third = second == inner.npos ? inner.npos : inner.find(", ", second + 2);
    if (third == inner.npos)
        return std::nullopt;
    std::string_view month_day = inner.substr(first + 2, second - first - 2);
    std::string_view year = inner.substr(second + 2, third - second - 2);
    auto clock = blank_words(inner.substr(third + 2));
    if (clock.size() < 3)
        return std::nullopt;

    auto blank = month_day.find(' ');
    if (blank == month_day.npos)
        return std::nullopt;
    std::string_view month_name = month_day.substr(0, blank);
    std::string_view day_text = month_day.substr(blank + 1);
    static constexpr std::string_view months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
        "Oct", "Nov", "Dec" };
    auto month = std::find(std::begin(months), std::end(months), month_name);
    if (month == std::end(months))
        return std::nullopt;
    auto colon = clock[0].find(':');
    if (colon == clock[0].npos)
        return std::nullopt;
    std::string_view hour_text = clock[0].substr(0, colon);
    std::string_view minute_text = clock[0].substr(colon + 1);
    if (!is_number(day_text) || !is_number(hour_text) || !is_number(minute_text))
        return std::nullopt;
    auto day = parse_int<unsigned>(day_text);
    auto hour = parse_int<unsigned>(hour_text);
    auto minute = parse_int<unsigned>(minute_text);
    if (!day || !hour || !minute)
        return std::nullopt;
    // The remainder handles twelve o'clock: 12 AM gives 0 and 12 PM gives 12, while 9 PM gives 21.
    unsigned hour_of_day = *hour % 12 + (clock[1] == "PM" ? 12 : 0);

    std::string_view zone = clock[2];
    if (!zone.starts_with("(UTC") || !zone.ends_with(')') || zone.size() <= 4)
        return std::nullopt;
    // Drops "(UTC" and the closing bracket: "(UTC+2)" leaves "+2", and "(UTC)" leaves nothing,
    // which means offset zero.
    std::string_view offset = zone.substr(4, zone.size() - 5);
    std::int64_t offset_seconds = 0;
    if (!offset.empty()) {
        auto sep = offset.find(':');
        auto hours = parse_int<std::int64_t>(offset.substr(0, sep));
        if (!hours)
            return std::nullopt;
        std::int64_t minutes = 0;
        if (sep != offset.npos) {
            auto m = parse_int<std::int64_t>(offset.substr(sep + 1));
            if (!m)
                return std::nullopt;
            // Minutes take the sign of the hours: "-3:30" must give -3 hours and -30 minutes, or
            // -12600 seconds, not -9000.
            if (*hours != 0)
                minutes = *hours < 0 ? -*m : *m;
        }
        offset_seconds = 3600 * *hours + 60 * minutes;
    }

    // The local clock is written as if it were UTC so the ISO parser can do the calendar work; the
    // real offset comes off afterwards.
    auto stamp = fmt::format("{}-{:02}-{:02}T{:02}:{:02}:00Z", year, month - std::begin(months) + 1, *day, hour_of_day, *minute);
    auto local = session::parse_iso_seconds(stamp);
    if (!local)
        return std::nullopt;
    std::int64_t utc = static_cast<std::int64_t>(*local) - offset_seconds;
    // A time before the epoch would turn into a huge value in the unsigned cast.
    if (utc < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(utc);
}

fs::path hooks_path()
{
    return home_or_dot() / ".cursor" / "hooks.json";
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
AgentCli const& adapter()
{
    static CursorCli const instance;
    return instance;
}

}
