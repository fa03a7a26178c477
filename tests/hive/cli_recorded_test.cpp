// What the four agent tools really sent and wrote, recorded from runs of the
// tools themselves, through the adapters and the de-duplication the feed uses.

#include <gtest/gtest.h>

#include "base/json.h"
#include "hive/cli/agent_cli.h"
#include "hive/cli_support.h"
#include "hive/dedup.h"
#include "hive/session.h"
#include "hive/tool_use.h"
#include "hive/trace.h"

namespace {

using namespace cli_test;
using hive::session::TranscriptTail;

// Puts recorded hook payloads and session logs through the adapters and checks the traces, token
// counts and pairings that result. Payloads are loaded from below this folder and parsed by the
// adapter of their tool; line_of() turns one into its written line, while hook_traces() and
// shown_uses() take a series of them through TraceDedup. Logs take another way, through
// TranscriptTail, which counts messages and collects pending traces. The last test brings both
// ways together in one TraceDedup, where order and times matter.
fs::path const RECORDED = fs::path(TARVEL_FIXTURES) / "agents";

base::json::Value payload(fs::path const& file)
{
    return base::json::parse(read(RECORDED / file)).value();
}

std::optional<hive::Trace> parse(char const* cli, base::json::Value const& value)
{
    return hive::cli::adapter_by_id(cli)->parse_hook(value);
}

// The adapter sets no time, so the line has "at":0 and can be compared as fixed text.
std::string line_of(char const* cli, fs::path const& file)
{
    auto trace = parse(cli, payload(file));
    return trace ? hive::trace_line(*trace) : "none";
}

// The traces the hook writes, with `cli` and `at` as the hook sets them.
std::vector<hive::Trace> hook_traces(char const* cli, std::initializer_list<char const*> files)
{
    std::vector<hive::Trace> traces;
    std::uint64_t at = 1797338347000;
    for (auto const* file : files) {
        auto trace = parse(cli, payload(file));
        EXPECT_TRUE(trace) << file;
        trace->cli = cli;
        // Steps the clock by 50 before using it, so the traces have rising, distinct times, the
        // first being 1797338347050.
        trace->at = at += 50;
        traces.push_back(std::move(*trace));
    }
    return traces;
}

// What the feed shows of hook traces: one line per tool use of each trace it keeps.
std::vector<std::string> shown_uses(std::vector<hive::Trace> const& traces)
{
    // A new one for each call, so nothing seen in one series can hide a trace of the next.
    hive::TraceDedup dedup;
    std::vector<std::string> shown;
    std::uint64_t event = 0;
    for (auto const& trace : traces) {
        // The event number goes up for skipped traces as well, so it gives the place in the
        // series, counted from 1.
        if (dedup.accept_hook(trace, ++event).kind == hive::DedupVerdict::Kind::Skip)
            continue;
        // One trace can yield several uses. A use without a target shows its detail, and when that
        // is empty too the line ends in a space, as in "Task ".
        for (auto const& use : hive::tool_uses_from_trace(trace))
            shown.push_back(use.tool + " " + use.target.value_or(use.detail) + (trace.agent ? " by " + *trace.agent : ""));
    }
    return shown;
}

TEST(CliRecorded, PayloadsGiveTheirTraceLines)
{
    std::string const codex_rollout = "/home/user/.codex/sessions/2026/12/15/rollout-2026-12-15T12-39-03-01a279b6-a722-7992-bd6b-c0c4dbf7c638.jsonl";
    std::string const codex_child = "/home/user/.codex/sessions/2026/12/15/rollout-2026-12-15T12-37-40-01a279b5-6376-7bb3-84d4-b78be2a5c74b.jsonl";
    std::string const codex_parent = "/home/user/.codex/sessions/2026/12/15/rollout-2026-12-15T12-37-40-01a279b5-6300-78e3-80b1-9578c511e167.jsonl";
    // The same id ends the child's rollout file name above and is expected as the agent of its
    // traces.
    std::string const child = "01a279b5-6376-7bb3-84d4-b78be2a5c74b";
    std::string const gemini_chat = "/home/user/.gemini/tmp/gemini/chats/session-2026-12-15T12-39-19c65455.jsonl";
    std::string const gemini_g = "/home/user/.gemini/tmp/g/chats/session-2026-12-15T12-38-efc6362e.jsonl";
    std::string const opencode_log = "/home/user/.tarvel-quorbs/hives/ev-opencode/opencode/ses_d864947f8ffeDPC30bVcyy76bW.jsonl";
    struct Case {
        char const* cli;
        char const* file;
        std::string line;
    };
    // Absent fields are left out of a line. The Gemini lines have a call_key where the others have
    // an id, and both of their `ls` calls have the same key although directory and chat differ, so
    // neither of those is part of it.
    Case const cases[] = {
        { "claude", "claude/pre-tool-use-1.json",
            R"({"at":0,"tool":"Bash","command":"ls","cwd":"/home/user/work/claude","transcript":"/home/user/.claude/projects/-tmp-cli-work-claude/9cf122a4-1122-4dcd-964f-6b70c3b075d8.jsonl","id":"toolu_mock_09aa27_0012_1"})" },
        { "claude", "claude/pre-tool-use-2.json",
            R"({"at":0,"tool":"Read","path":"/home/user/work/claude/hello.txt","cwd":"/home/user/work/claude","transcript":"/home/user/.claude/projects/-tmp-cli-work-claude/9cf122a4-1122-4dcd-964f-6b70c3b075d8.jsonl","id":"toolu_mock_09aa27_0013_0"})" },
        { "codex", "codex/pre-tool-use-1.json",
            R"({"at":0,"tool":"Bash","command":"ls","cwd":"/home/user/work/codex","transcript":")" + codex_rollout
                + R"(","id":"call_mock_09aa27_0015_0"})" },
        { "codex", "codex/pre-tool-use-2.json",
            R"({"at":0,"tool":"Bash","command":"apply_patch <<'PATCH'\n*** Begin Patch\n*** Add File: notes.txt\n+written by the mock\n*** End Patch\nPATCH\n","cwd":"/home/user/work/codex","transcript":")"
                + codex_rollout + R"(","id":"call_mock_09aa27_0016_1"})" },
        // The patch itself bears the id of the shell call it was run by.
        { "codex", "codex/pre-tool-use-3.json",
            R"({"at":0,"tool":"Write","path":"/home/user/work/codex/notes.txt","cwd":"/home/user/work/codex","transcript":")"
                + codex_rollout + R"(","id":"call_mock_09aa27_0016_1"})" },
        { "codex", "codex/subagent-pre-tool-use-1.json",
            R"({"at":0,"tool":"Task","cwd":"/home/user/work/codex","transcript":")" + codex_parent
                + R"(","id":"call_mock_09aa27_0001_s"})" },
        { "codex", "codex/subagent-pre-tool-use-2.json",
            R"({"at":0,"tool":"wait_agent","cwd":"/home/user/work/codex","transcript":")" + codex_parent
                + R"(","id":"call_mock_09aa27_0002_w"})" },
        { "codex", "codex/subagent-pre-tool-use-3.json",
            R"({"at":0,"tool":"Bash","command":"ls","cwd":"/home/user/work/codex","transcript":")" + codex_child
                + R"(","id":"call_mock_09aa27_0003_0","agent":")" + child + R"(","agent_kind":"default"})" },
        { "codex", "codex/subagent-pre-tool-use-5.json",
            R"({"at":0,"tool":"Write","path":"/home/user/work/codex/notes.txt","cwd":"/home/user/work/codex","transcript":")"
                + codex_child + R"(","id":"call_mock_09aa27_0004_1","agent":")" + child + R"(","agent_kind":"default"})" },
        { "gemini", "gemini/hook-1.json",
            R"({"at":0,"tool":"Bash","command":"ls","cwd":"/home/user/work/gemini","transcript":")" + gemini_chat
                + R"(","call_key":"0a9932d71feb84f2"})" },
        { "gemini", "gemini/hook-2.json",
            R"({"at":0,"tool":"Read","path":"/home/user/work/gemini/hello.txt","cwd":"/home/user/work/gemini","transcript":")"
                + gemini_chat + R"(","call_key":"04edc7ab7f0f4223"})" },
        { "gemini", "gemini/subagent-hook-1.json",
            R"({"at":0,"tool":"Bash","command":"ls","cwd":"/home/user/work/untrusted/g","transcript":")" + gemini_g
                + R"(","call_key":"0a9932d71feb84f2"})" },
        { "opencode", "opencode/hook-1.json",
            R"({"at":0,"tool":"Bash","command":"ls","cwd":"/home/user/work/opencode","transcript":")" + opencode_log
                + R"(","id":"toolu_mock_09aa27_0023_1"})" },
        { "opencode", "opencode/hook-2.json",
            R"({"at":0,"tool":"Read","path":"/home/user/work/opencode/hello.txt","cwd":"/home/user/work/opencode","transcript":")"
                + opencode_log + R"(","id":"toolu_mock_09aa27_0024_0"})" },
    };
    // The table leaves out the newline that ends a trace line, so it is added here.
    for (auto const& c : cases)
        EXPECT_EQ(line_of(c.cli, c.file), c.line + "\n") << c.file;
}

TEST(CliRecorded, OpenCodeMainAgentStaysMainThroughItsOwnLog)
{
    Home home;
    auto log = home / "hive/opencode/ses_d864947f8ffeDPC30bVcyy76bW.jsonl";
    std::string recorded = read(RECORDED / "opencode/plugin-log.jsonl");
    write(log, recorded);
    for (auto const* file : { "opencode/hook-1.json", "opencode/hook-2.json" }) {
        auto value = payload(file);
        // The recorded path belongs to the machine of the recording, so the payload is pointed at
        // the copy in this home.
        value["transcript"] = log.string();
        auto trace = parse("opencode", value);
        ASSERT_TRUE(trace) << file;
        // Having a log and a session id is not enough to be an agent; without a parent both fields
        // stay empty.
        EXPECT_FALSE(trace->agent) << file;
        EXPECT_FALSE(trace->agent_kind) << file;
    }

    // A child session's log names its parent in its session events, after message lines that name messages.
    auto child = home / "hive/opencode/ses_child.jsonl";
    // Takes the main session's log without its first line, so the event naming the parent, added
    // next, comes after all the other lines.
    std::string lines = recorded.substr(recorded.find('\n') + 1);
    write(child, lines
            + R"J({"type":"session.updated","properties":{"info":{"id":"ses_child","parentID":"ses_d864947f8ffeDPC30bVcyy76bW","title":"Look (@explore subagent)"}}})J"
            + "\n");
    auto value = payload("opencode/hook-2.json");
    // The payload was recorded for the main session. It needs the child's id, which is the one
    // expected as the agent.
    value["session_id"] = "ses_child";
    value["transcript"] = child.string();
    auto trace = parse("opencode", value);
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->agent, "ses_child");
    EXPECT_EQ(trace->agent_kind, "explore");
}

TEST(CliRecorded, CodexPatchThroughTheShellIsOneCall)
{
    // The second and third payloads share one call id, the shell call and the patch it ran, so
    // three payloads give two uses. The plain `ls` is shown as a listing of ".".
    EXPECT_EQ(shown_uses(hook_traces("codex", { "codex/pre-tool-use-1.json", "codex/pre-tool-use-2.json", "codex/pre-tool-use-3.json" })),
        (std::vector<std::string> { "LS .", "Write /home/user/work/codex/notes.txt" }));

    std::string const by = " by 01a279b5-6376-7bb3-84d4-b78be2a5c74b";
    // The first two calls are the parent's and have no agent. The last two payloads come out as
    // one Write, again a shell call and its patch.
    EXPECT_EQ(shown_uses(hook_traces("codex", { "codex/subagent-pre-tool-use-1.json", "codex/subagent-pre-tool-use-2.json",
                  "codex/subagent-pre-tool-use-3.json", "codex/subagent-pre-tool-use-4.json", "codex/subagent-pre-tool-use-5.json" })),
        (std::vector<std::string> { "Task ", "wait_agent ", "LS ." + by, "Write /home/user/work/codex/notes.txt" + by }));

    // A patch whose shell call never reached the hook still counts once, as the patch.
    EXPECT_EQ(shown_uses(hook_traces("codex", { "codex/pre-tool-use-3.json" })),
        (std::vector<std::string> { "Write /home/user/work/codex/notes.txt" }));
}

TEST(CliRecorded, CodexNamespacedToolNames)
{
    // Changes nothing but the name in a recorded payload, so any difference in the result comes
    // from the name.
    auto tool_of = [](std::string const& name) {
        auto value = payload("codex/subagent-pre-tool-use-2.json");
        value["tool_name"] = name;
        return parse("codex", value)->tool;
    };
    EXPECT_EQ(tool_of("multi_agent_v1wait_agent"), "wait_agent");
    // The digits after "multi_agent_v" are part of the prefix however many there are, so "12" goes
    // as a whole.
    EXPECT_EQ(tool_of("multi_agent_v12close_agent"), "close_agent");
    // The prefix is taken off before names are mapped; otherwise spawn_agent would not be
    // recognised as Task.
    EXPECT_EQ(tool_of("multi_agent_v1spawn_agent"), "Task");
    // Nothing would be left after the prefix here, and in the next case no digit follows the "v",
    // so both names are kept whole.
    EXPECT_EQ(tool_of("multi_agent_v1"), "multi_agent_v1");
    EXPECT_EQ(tool_of("multi_agent_vx"), "multi_agent_vx");
    EXPECT_EQ(tool_of("other_v1wait_agent"), "other_v1wait_agent");
}

TEST(CliRecorded, GeminiChatCountsOneTypedPrompt)
{
    TranscriptTail tail(RECORDED / "gemini/chat-session.jsonl");
    tail.poll(*hive::cli::adapter_by_id("gemini"));
    // Three answers: input less cached, cached, output plus thoughts, thoughts.
    EXPECT_EQ(tail.prompts, 1u);
    EXPECT_EQ(tail.messages, 3u);
    // Adding the cached part gives what was sent in full: 808 + 203 = 1011 for the first answer,
    // then 2011 and 3011. The two counters are kept apart so cached tokens are not counted twice.
    EXPECT_EQ(tail.input_tokens, 808u + 1608u + 2408u);
    EXPECT_EQ(tail.cache_read_tokens, 203u + 403u + 603u);
    // The sum is 84, and the 9 thought tokens checked in the next line are already part of it.
    EXPECT_EQ(tail.output_tokens, 17u + 28u + 39u);
    EXPECT_EQ(tail.estimated_tokens, 9u);
    EXPECT_EQ(tail.model, "gemini-3.1-pro-preview");

    struct Case {
        char const* content;
        std::uint32_t prompts;
    };
    // Two kinds of user record are not prompts: those made up entirely of function responses, and
    // those whose text opens with the session context. A response with typed text beside it
    // counts, and so do an empty list and null, so a form that is not recognised is counted and
    // not lost.
    Case const cases[] = {
        { R"([{"functionResponse":{"id":"x"}}])", 0 },
        { R"([{"functionResponse":{"id":"x"}},{"functionResponse":{"id":"y"}}])", 0 },
        { R"([{"text":"<session_context>\nabout the machine"}])", 0 },
        { R"([{"functionResponse":{"id":"x"}},{"text":"and also this"}])", 1 },
        { R"([{"text":"fix it"}])", 1 },
        { R"("typed as one string")", 1 },
        { R"([])", 1 },
        { "null", 1 },
    };
    for (auto const& c : cases) {
        // A new tail for each case, so its count starts at zero. The record is handed to the
        // adapter directly, so no file has to exist at this path.
        TranscriptTail one("/chat.jsonl");
        auto record = base::json::parse(std::string(R"({"id":"u1","type":"user","content":)") + c.content + "}").value();
        hive::cli::adapter_by_id("gemini")->read_transcript(record, one);
        EXPECT_EQ(one.prompts, c.prompts) << c.content;
    }
}

TEST(CliRecorded, GeminiHookAndChatPairByNameArgumentsAndOrder)
{
    // The chat as a subagent's, so its tool calls become traces.
    TranscriptTail tail(RECORDED / "gemini/chat-session.jsonl", std::string("efc6362e"));
    tail.poll(*hive::cli::adapter_by_id("gemini"));
    ASSERT_EQ(tail.pending.size(), 2u);
    // Refers into the tail's own list, so the tail must not be polled again while this is in use.
    auto const& listed = tail.pending[0];
    EXPECT_EQ(listed.tool, "Bash");
    // The chat gives its calls an id but the Gemini hook traces have none, so the two sides can be
    // matched by call_key and not by id.
    EXPECT_EQ(listed.id, "run_shell_command__run_shell_command_1797337198408_0");

    // The first payload is used twice on purpose, giving two traces with the same key and times 50
    // apart.
    auto hooks = hook_traces("gemini", { "gemini/subagent-hook-1.json", "gemini/subagent-hook-1.json", "gemini/subagent-hook-2.json" });
    EXPECT_EQ(hooks[0].call_key, listed.call_key);
    // The key survives the trace file the hook writes and the feed reads.
    EXPECT_EQ(hive::trace::parse_traces(hive::trace_line(hooks[0])), std::vector<hive::Trace> { hooks[0] });
    // The hook read a different file than the chat did, so the arguments and with them the keys
    // differ.
    EXPECT_NE(hooks[2].call_key, tail.pending[1].call_key);

    // Two `ls` calls by the hook: the chat's one `ls` pairs with the first, the read of another file with neither.
    hive::TraceDedup dedup;
    EXPECT_EQ(dedup.accept_hook(hooks[0], 1), hive::DedupVerdict::show());
    // An equal key does not make a second hook call a repeat: the same command run twice is two
    // calls, and both are shown.
    EXPECT_EQ(dedup.accept_hook(hooks[1], 2), hive::DedupVerdict::show());
    EXPECT_EQ(dedup.accept_hook(hooks[2], 3), hive::DedupVerdict::show());
    auto chat_ls = listed;
    // Hook and chat come from different recordings, so the chat's copy takes the hook's time; the
    // check is then about key and order and not about the gap between them.
    chat_ls.at = hooks[0].at;
    // The 1 is the event number given with the first hook trace. Both `ls` calls have this key,
    // and the earlier one is taken.
    EXPECT_EQ(dedup.accept_transcript(chat_ls, 4), hive::DedupVerdict::matched(1));
    auto chat_read = tail.pending[1];
    // With the time made equal as well, the different key is all that keeps this read from pairing
    // with the third hook call.
    chat_read.at = hooks[2].at;
    EXPECT_EQ(dedup.accept_transcript(chat_read, 5), hive::DedupVerdict::show());

    // The same call given relative to the chat's working directory still pairs: the key is made of the tool's own arguments.
    auto relative = payload("gemini/subagent-hook-2.json");
    relative["tool_input"]["file_path"] = "hello.txt";
    // A chat's call as the adapter sees it, with a name and arguments but no cwd.
    base::json::Value from_chat = { { "tool_name", "read_file" }, { "tool_input", { { "file_path", "hello.txt" } } } };
    EXPECT_EQ(parse("gemini", relative)->call_key, parse("gemini", from_chat)->call_key);
    // The paths do differ, because the hook's is joined to its cwd while the chat's has none to
    // join. A key made from the resolved path would therefore fail to pair them.
    EXPECT_NE(parse("gemini", relative)->path, parse("gemini", from_chat)->path);
    // Member order does not matter.
    auto described = payload("gemini/hook-1.json");
    // Has the description before the command, and no cwd or transcript, and must still give the
    // recorded call's key.
    base::json::Value reordered = { { "tool_name", "run_shell_command" },
        { "tool_input", { { "description", "List files" }, { "command", "ls" } } } };
    EXPECT_EQ(parse("gemini", described)->call_key, parse("gemini", reordered)->call_key);
}

}
