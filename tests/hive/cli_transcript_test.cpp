// Transcripts of the agent tools into the counters, titles and subagent traces
// of a transcript tail, read through the tail's own polling.

#include <algorithm>

#include <gtest/gtest.h>

#include "base/json.h"
#include "hive/cli/agent_cli.h"
#include "hive/cli/codex.h"
#include "hive/cli/cursor.h"
#include "hive/cli/gemini.h"
#include "hive/cli_support.h"
#include "hive/session.h"
#include "hive/trace.h"

namespace {

using namespace cli_test;
using hive::session::TranscriptTail;

fs::path const FIXTURES = fs::path(TARVEL_FIXTURES) / "cli";

std::uint64_t at(char const* iso)
{
    return hive::session::parse_iso_seconds(iso).value();
}

// The counters as one line, so a table row shows every effect at once.
std::string counters(TranscriptTail const& tail)
{
    return fmt::format("prompts={} turns={} in={} out={} read={} write={} thinking={}", tail.prompts, tail.messages,
        tail.input_tokens, tail.output_tokens, tail.cache_read_tokens, tail.cache_creation_tokens, tail.estimated_tokens);
}

void feed(char const* id, TranscriptTail& tail, std::initializer_list<char const*> lines)
{
    for (auto const* line : lines)
        adapter(id).read_transcript(base::json::parse(line).value(), tail);
}

std::vector<fs::path> sorted(std::vector<fs::path> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(CliTranscript, ClaudeMainTranscript)
{
    TranscriptTail tail(FIXTURES / "claude/session.jsonl");
    tail.poll(adapter("claude"));
    EXPECT_EQ(counters(tail), "prompts=2 turns=2 in=10 out=5 read=100 write=7 thinking=4");
    EXPECT_EQ(tail.title, "Fix the parser");
    EXPECT_EQ(tail.model, "claude-x");
    EXPECT_EQ(tail.first_at, at("2026-01-05T09:59:00Z"));
    EXPECT_EQ(tail.last_at, at("2026-01-05T10:05:00Z"));
    EXPECT_TRUE(tail.pending.empty());

    feed("claude", tail, { R"({"type":"ai-title","aiTitle":null})" });
    EXPECT_FALSE(tail.title);
    feed("claude", tail, { R"({"type":"ai-title","aiTitle":""})" });
    EXPECT_EQ(tail.title, "");
}

TEST(CliTranscript, ClaudeSubagents)
{
    auto const& claude = adapter("claude");
    auto main = FIXTURES / "claude/session.jsonl";
    auto subagents = FIXTURES / "claude/session/subagents";
    EXPECT_EQ(sorted(claude.subagent_transcripts(main)),
        sorted({ subagents / "agent-a1.jsonl", subagents / "x/agent-a2.jsonl" }));
    EXPECT_TRUE(claude.subagent_transcripts(FIXTURES / "claude/missing.jsonl").empty());

    auto who = claude.agent_from_path(subagents / "agent-a1.jsonl");
    EXPECT_EQ(who.id, "a1");
    EXPECT_EQ(who.kind, "Explore");
    auto nested = claude.agent_from_path(subagents / "x/agent-a2.jsonl");
    EXPECT_EQ(nested.id, "a2");
    EXPECT_FALSE(nested.kind);
    EXPECT_EQ(claude.agent_from_path("/p/agent-.jsonl").id, "");
    EXPECT_EQ(claude.agent_from_path("/p/other.jsonl").id, "other");

    TranscriptTail tail(subagents / "agent-a1.jsonl", std::string("a1"), std::string("Explore"));
    tail.poll(claude);
    ASSERT_EQ(tail.pending.size(), 3u);
    auto const& read = tail.pending[0];
    EXPECT_EQ(read.tool, "Read");
    EXPECT_EQ(read.path, fs::path("/p/b.txt"));
    EXPECT_EQ(read.cwd, fs::path("/p"));
    EXPECT_EQ(read.id, "tu1");
    EXPECT_EQ(read.cli, "claude");
    EXPECT_EQ(read.agent, "a1");
    EXPECT_EQ(read.agent_kind, "Explore");
    EXPECT_EQ(read.at, at("2026-01-05T10:01:02Z") * 1000 + 345);
    EXPECT_EQ(tail.pending[1].command, "ls");
    EXPECT_EQ(tail.pending[2].tool, "Grep");
    EXPECT_EQ(tail.pending[2].at, 0u);
    EXPECT_EQ(tail.messages, 2u);
}

TEST(CliTranscript, DefaultAgentFromPath)
{
    auto const& codex = adapter("codex");
    EXPECT_EQ(codex.agent_from_path("/x/agent-1.jsonl").id, "agent-1");
    EXPECT_FALSE(codex.agent_from_path("/x/agent-1.jsonl").kind);
    EXPECT_EQ(codex.agent_from_path("/x/.hidden").id, ".hidden");
    EXPECT_EQ(codex.agent_from_path("/x/a.b.jsonl").id, "a.b");
    EXPECT_EQ(codex.agent_from_path("/x/..").id, "");
    EXPECT_EQ(codex.agent_from_path("/").id, "");
    EXPECT_EQ(codex.agent_from_path("/x/\xff.jsonl").id, "\uFFFD");
    EXPECT_TRUE(codex.subagent_transcripts("/x/a.jsonl").empty());
    EXPECT_TRUE(adapter("opencode").subagent_transcripts("/x/a.jsonl").empty());
}

TEST(CliTranscript, CodexRollout)
{
    TempDir codex_home;
    Env env;
    env.set("CODEX_HOME", codex_home.path().string());
    fs::copy_file(FIXTURES / "codex/session_index.jsonl", codex_home / "session_index.jsonl");

    auto rollout = FIXTURES / "codex/rollout-2026-01-05T10-00-00-0199a213-81c0-7800-8aa1-bbab2a035a53.jsonl";
    TranscriptTail tail(rollout);
    tail.poll(adapter("codex"));
    EXPECT_EQ(counters(tail), "prompts=3 turns=3 in=200 out=60 read=100 write=0 thinking=9");
    EXPECT_EQ(tail.model, "gpt-5-codex");
    EXPECT_EQ(tail.title, "Fix the lexer");
    EXPECT_EQ(tail.first_at, at("2026-01-05T10:00:00Z"));
    EXPECT_EQ(tail.last_at, at("2026-01-05T10:00:10Z"));

    // A name set by the thread itself wins; the index is not consulted.
    TranscriptTail named(rollout);
    feed("codex", named, {
        R"({"type":"event_msg","payload":{"type":"thread_name_updated","thread_name":"Own name"}})",
        R"({"type":"event_msg","payload":{"type":"task_complete"}})",
    });
    EXPECT_EQ(named.title, "Own name");
    feed("codex", named, { R"({"type":"event_msg","payload":{"type":"thread_name_updated"}})" });
    EXPECT_FALSE(named.title);

    TranscriptTail early(rollout);
    feed("codex", early, {
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":10,"input_tokens":100,"cached_input_tokens":130}}}})",
    });
    EXPECT_EQ(counters(early), "prompts=0 turns=1 in=0 out=0 read=130 write=0 thinking=0");

    EXPECT_EQ(hive::cli::codex::session_title(rollout), "Fix the lexer");
    EXPECT_FALSE(hive::cli::codex::session_title("/x/short.jsonl"));
    EXPECT_FALSE(hive::cli::codex::session_title("/x/rollout-0199a213-81c0-7800-8aa1-000000000000.jsonl"));
}

TEST(CliTranscript, GeminiChat)
{
    auto main = FIXTURES / "gemini/session-2025-01-01T10-00-abcdef12.jsonl";
    TranscriptTail tail(main);
    tail.poll(adapter("gemini"));
    EXPECT_EQ(counters(tail), "prompts=2 turns=1 in=65 out=10 read=40 write=0 thinking=3");
    EXPECT_EQ(tail.title, "Better title");
    EXPECT_EQ(tail.model, "gemini-2.5-flash");
    EXPECT_EQ(tail.first_at, at("2025-01-01T10:00:00Z"));
    EXPECT_EQ(tail.last_at, at("2025-01-01T10:03:30Z"));

    // The same header read again counts nothing more.
    auto header = base::json::parse(cli_test::read(main).substr(0, cli_test::read(main).find('\n'))).value();
    hive::cli::gemini::read_chat_header(header, tail);
    EXPECT_EQ(counters(tail), "prompts=2 turns=1 in=65 out=10 read=40 write=0 thinking=3");
    EXPECT_EQ(tail.title, "Gemini title");

    EXPECT_EQ(adapter("gemini").subagent_transcripts(main),
        std::vector<fs::path> { FIXTURES / "gemini/abcdef12-sub/chat.jsonl" });
    EXPECT_TRUE(adapter("gemini").subagent_transcripts(FIXTURES / "gemini/session-abcdef1.jsonl").empty());
}

TEST(CliTranscript, GeminiSubagentToolCalls)
{
    char const* message = R"({"id":"g7","type":"gemini","timestamp":"2025-01-01T10:00:00.250Z","toolCalls":[)"
                          R"({"id":"c1","name":"read_file","args":{"file_path":"/a.txt"},"timestamp":"2025-01-01T10:00:01Z"},)"
                          R"({"id":"c2","name":"run_shell_command","args":{"command":"ls"}},)"
                          R"({"name":"glob"}]})";
    TranscriptTail main_tail("/chat.jsonl");
    feed("gemini", main_tail, { message });
    EXPECT_TRUE(main_tail.pending.empty());

    TranscriptTail sub("/sub.jsonl", std::string("abcdef12"));
    feed("gemini", sub, { message, message });
    ASSERT_EQ(sub.pending.size(), 2u);
    EXPECT_EQ(sub.pending[0].tool, "Read");
    EXPECT_EQ(sub.pending[0].path, fs::path("/a.txt"));
    EXPECT_EQ(sub.pending[0].id, "c1");
    EXPECT_EQ(sub.pending[0].cli, "gemini");
    EXPECT_EQ(sub.pending[0].agent, "abcdef12");
    EXPECT_EQ(sub.pending[0].at, at("2025-01-01T10:00:01Z") * 1000);
    EXPECT_EQ(sub.pending[1].tool, "Bash");
    EXPECT_EQ(sub.pending[1].at, at("2025-01-01T10:00:00Z") * 1000 + 250);
    EXPECT_EQ(sub.messages, 1u);
}

TEST(CliTranscript, CursorPromptTimes)
{
    using hive::cli::cursor::prompt_time;
    auto stamp = [](std::string const& inner) { return prompt_time("x <timestamp>" + inner + "</timestamp> y"); };
    EXPECT_EQ(stamp("Monday, Jan 5, 2026, 3:07 PM (UTC+8)"), at("2026-01-05T07:07:00Z"));
    EXPECT_EQ(stamp("Monday, Jan 5, 2026, 12:30 AM (UTC)"), at("2026-01-05T00:30:00Z"));
    EXPECT_EQ(stamp("Monday, Jan 5, 2026, 12:30 PM (UTC)"), at("2026-01-05T12:30:00Z"));
    EXPECT_EQ(stamp("Monday, Jan 5, 2026, 11:00 AM (UTC+5:30)"), at("2026-01-05T05:30:00Z"));
    EXPECT_EQ(stamp("Monday, Jan 5, 2026, 11:00 AM (UTC-3)"), at("2026-01-05T14:00:00Z"));
    EXPECT_EQ(stamp("Monday, Jan 5, 2026, 11:00 AM (UTC-3:30)"), at("2026-01-05T14:30:00Z"));
    EXPECT_EQ(stamp("Monday, Jan 5, 2026, 11:00 AM (UTC0:45)"), at("2026-01-05T11:00:00Z"));
    EXPECT_EQ(stamp("Monday,  Dec 31, 2025,   9:05   PM   (UTC+1)"), std::nullopt); // the month part has a leading blank
    EXPECT_EQ(stamp("Wed, Dec 31, 2025,   9:05   PM   (UTC+1)"), at("2025-12-31T20:05:00Z"));
    for (char const* bad : { "Monday, January 5, 2026, 3:07 PM (UTC)", "Monday, Sept 5, 2026, 3:07 PM (UTC)",
             "Monday, Jan 5, 2026, 3:07 PM UTC", "Monday, Jan 5, 2026, 3:07 PM (UTC+x)", "Monday, Jan x, 2026, 3:07 PM (UTC)",
             "Monday, Jan 5, 2026, 3 PM (UTC)", "Monday, Jan 5 2026, 3:07 PM (UTC)", "Thu, Jan 1, 1970, 12:30 AM (UTC+1)" })
        EXPECT_EQ(stamp(bad), std::nullopt) << bad;
    EXPECT_EQ(prompt_time("<timestamp>Monday, Jan 5, 2026, 3:07 PM (UTC)"), std::nullopt);
}

TEST(CliTranscript, CursorTranscript)
{
    Home home;
    auto transcript = home / ".cursor/projects/p/agent-transcripts/c0ffee.jsonl";
    write(home / ".cursor/chats/aaa/other/meta.json", R"({"title":"Wrong"})");
    write(home / ".cursor/chats/bbb/c0ffee/meta.json", "{broken");
    write(transcript,
        R"({"role":"user","message":{"content":[{"type":"text","text":"<timestamp>Monday, Jan 5, 2026, 3:07 PM (UTC+8)</timestamp>"},{"type":"text","text":"<user_query>go</user_query>"}]}})"
        "\n"
        R"({"role":"assistant","message":{"content":[]}})"
        "\n"
        R"({"role":"assistant"})"
        "\n"
        R"({"role":"user","message":{"content":[{"type":"text","text":"<timestamp>Sept 5</timestamp> no query"}]}})"
        "\n");
    TranscriptTail tail(transcript);
    tail.poll(adapter("cursor"));
    EXPECT_EQ(counters(tail), "prompts=1 turns=2 in=0 out=0 read=0 write=0 thinking=0");
    EXPECT_EQ(tail.first_at, at("2026-01-05T07:07:00Z"));
    EXPECT_FALSE(tail.title);

    // The title appears later; the next user message finds it.
    write(home / ".cursor/chats/ccc/c0ffee/meta.json", R"({"title":"Cursor title"})");
    feed("cursor", tail, { R"({"role":"user","message":{"content":[{"text":"<user_query>more</user_query>"}]}})" });
    EXPECT_EQ(tail.title, "Cursor title");
    EXPECT_EQ(tail.prompts, 2u);

    TranscriptTail sub(home / ".cursor/projects/p/agent-transcripts/subagents/c0ffee.jsonl", std::string("s"));
    feed("cursor", sub, { R"({"role":"user","message":{"content":[{"text":"<user_query>x</user_query>"}]}})" });
    EXPECT_FALSE(sub.title);

    write(home / ".cursor/projects/p/agent-transcripts/subagents/s1.jsonl", "");
    write(home / ".cursor/projects/p/agent-transcripts/subagents/notes.txt", "");
    EXPECT_EQ(adapter("cursor").subagent_transcripts(transcript),
        std::vector<fs::path> { home / ".cursor/projects/p/agent-transcripts/subagents/s1.jsonl" });
    EXPECT_TRUE(adapter("cursor").subagent_transcripts("c0ffee.jsonl").empty());
}

TEST(CliTranscript, OpenCodeSessionLog)
{
    TranscriptTail tail("/hive/opencode/ses_1.jsonl");
    feed("opencode", tail, {
        R"({"type":"session.created","properties":{"info":{"id":"ses_1","title":"Created title"}}})",
    });
    EXPECT_FALSE(tail.title);
    EXPECT_FALSE(tail.first_at);
    feed("opencode", tail, {
        R"({"type":"session.updated","properties":{"info":{"id":"ses_1","title":"Fix tests"}}})",
        R"({"type":"message.updated","properties":{"info":{"id":"m1","role":"user","time":{"created":1767607200999}}}})",
        R"({"type":"message.updated","properties":{"info":{"id":"m1","role":"user","time":{"created":1767607300000}}}})",
        R"({"type":"message.updated","properties":{"info":{"id":"m2","role":"assistant","modelID":"big-model",)"
        R"("time":{"created":1767607201000,"completed":1767607260500},"tokens":{"input":11,"output":22,"reasoning":3,"cache":{"read":44,"write":5}}}}})",
        R"({"type":"message.updated","properties":{"info":{"id":"m3","role":"assistant","tokens":{"input":1,"output":2,"reasoning":-1}}}})",
        R"({"type":"message.updated","properties":{"info":{"role":"assistant"}}})",
        R"({"type":"message.updated","properties":{"info":{"role":"assistant","tokens":{"input":100}}}})",
        R"({"type":"other.event","properties":{"info":{"id":"m9","role":"user"}}})",
    });
    EXPECT_EQ(counters(tail), "prompts=1 turns=3 in=12 out=24 read=44 write=5 thinking=3");
    EXPECT_EQ(tail.title, "Fix tests");
    EXPECT_EQ(tail.model, "big-model");
    EXPECT_EQ(tail.first_at, 1767607200u);
    EXPECT_EQ(tail.last_at, 1767607300u);
    feed("opencode", tail, { R"({"type":"session.updated","properties":{"info":{"title":null}}})" });
    EXPECT_FALSE(tail.title);
}

TEST(CliRegistry, IdsNamesAndDetection)
{
    std::vector<std::string> ids, names;
    for (auto const* a : hive::cli::adapters()) {
        ids.emplace_back(a->id());
        names.emplace_back(a->display_name());
        EXPECT_EQ(hive::cli::adapter_by_id(a->id()), a);
    }
    EXPECT_EQ(ids, (std::vector<std::string> { "claude", "codex", "gemini", "opencode", "cursor" }));
    EXPECT_EQ(names, (std::vector<std::string> { "Claude Code", "Codex CLI", "Gemini CLI", "OpenCode", "Cursor CLI" }));
    for (char const* unknown : { "Claude", "", "claude ", "cursor-agent" })
        EXPECT_EQ(hive::cli::adapter_by_id(unknown), nullptr) << unknown;

    Home home;
    for (auto const* a : hive::cli::adapters())
        EXPECT_FALSE(a->detected()) << a->id();
    fs::create_directories(home / ".cursor");
    EXPECT_FALSE(adapter("cursor").detected());
    write(home / ".cursor/cli-config.json", "{}");
    EXPECT_TRUE(adapter("cursor").detected());
    write(home / ".opencode/bin/opencode", "");
    EXPECT_TRUE(adapter("opencode").detected());
    fs::create_directories(home / ".claude");
    EXPECT_TRUE(adapter("claude").detected());
    write(home / ".gemini", "a file, not a directory");
    EXPECT_FALSE(adapter("gemini").detected());
    // The program's own `codex` (its quorbs tool under that name) is no install.
    write(home / "ours/quorbs", "");
    fs::permissions(home / "ours/quorbs", fs::perms(0755));
    fs::create_symlink("quorbs", home / "ours/codex");
    home.env.set("PATH", (home / "ours").string());
    EXPECT_FALSE(adapter("codex").detected());
    write(home / "bin/codex", "");
    fs::permissions(home / "bin/codex", fs::perms(0755));
    home.env.set("PATH", (home / "ours").string() + ":" + (home / "bin").string());
    EXPECT_TRUE(adapter("codex").detected());
}

}
