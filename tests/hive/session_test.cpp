/*
 * Checks how a Session adds up a main transcript and those of its subagents, and how a single
 * TranscriptTail reads a growing file. The Session finds subagent files through the AgentCli,
 * polls a tail for each and combines their times, tokens and messages, while tool traces wait in
 * the tails until drain_traces takes them. The AgentCli's read_transcript turns one record into
 * changes of the tail. FakeCli does this for a small format, so the expected sums can be worked
 * out by hand from the records.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "hive/cli/agent_cli.h"
#include "hive/paths.h"
#include "hive/session.h"
#include "hive/support/hive_env.h"

using hive::Trace;
using hive::session::Session;
using hive::session::TranscriptTail;
using base::json::Value;
namespace fs = std::filesystem;

namespace {

// An agent tool with a transcript format of its own, so the session's rules
// are seen apart from any real tool's reader.
class FakeCli final : public hive::cli::AgentCli {
public:
    std::string_view id() const override { return "fake"; }
    std::string_view display_name() const override { return "Fake"; }
    bool detected() const override { return true; }
    bool hooks_wired() const override { return false; }
    base::Result<fs::path> wire_hooks(fs::path const&) const override { return base::err("not here"); }
    std::optional<Trace> parse_hook(Value const&) const override { return std::nullopt; }

    // Applies one record to the tail. Time, title and model are taken from any record that has
    // them, but tokens, messages and prompts only the first time its "msg" is seen, so a repeated
    // message is not counted twice. A record without "msg" passes an empty key, which mark_seen
    // refuses, and so adds nothing to the counters. A tool trace is handled outside that check and
    // is queued for a repeated message too.
    void read_transcript(Value const& record, TranscriptTail& tail) const override
    {
        auto text = [&](char const* key) -> std::optional<std::string> {
            if (record.contains(key) && record[key].is_string())
                return record[key].get<std::string>();
            return std::nullopt;
        };
        auto number = [&](char const* key) -> std::uint64_t { return record.value(key, std::uint64_t { 0 }); };
        auto ts = text("ts").value_or("");
        if (auto at = hive::session::parse_iso_seconds(ts))
            tail.note_time(*at);
        if (auto title = text("title"))
            tail.title = title;
        if (auto model = text("model"))
            tail.model = model;
        if (tail.mark_seen(text("msg").value_or(""))) {
            tail.input_tokens += number("in");
            tail.output_tokens += number("out");
            tail.cache_read_tokens += number("cache_read");
            tail.cache_creation_tokens += number("cache_creation");
            tail.estimated_tokens += number("estimated");
            tail.messages += 1;
            tail.prompts += record.value("prompt", false) ? 1 : 0;
        }
        if (auto tool = text("tool")) {
            Trace trace;
            trace.tool = *tool;
            trace.id = text("tool_id");
            if (auto path = text("path"))
                trace.path = *path;
            trace.agent_kind = text("kind");
            // A missing or unreadable time becomes 0 instead of dropping the trace.
            trace.at = hive::session::parse_iso_millis(ts).value_or(0);
            tail.push_trace(std::move(trace), "fake");
        }
    }

    // Looks in "subs" beside the main transcript. The result is sorted because tests pick
    // subagents by index, and directory order is not fixed.
    std::vector<fs::path> subagent_transcripts(fs::path const& main) const override
    {
        auto found = hive::list_jsonl_files(main.parent_path() / "subs");
        std::sort(found.begin(), found.end());
        if (also_main)
            found.push_back(main);
        return found;
    }

    // Makes the list of subagents include the main transcript, which a Session has to filter out.
    bool also_main { false };
};

constexpr std::uint64_t at_0900 = 1741942800; // 2025-03-14T09:00:00Z

// Copies the fixture for each test, so transcripts can be extended or removed. The path of the
// main transcript is built from the directory and has to be declared after it.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(fs::path(TARVEL_FIXTURES) / "hive/session", dir.path(), fs::copy_options::recursive);
    }

    hive_test::TempDir dir;
    fs::path main_path { dir / "main.jsonl" };
    FakeCli fake;
};

}

TEST_F(SessionTest, SummarisesTheMainAndSubagentTranscripts)
{
    Session session(main_path, fake);
    ASSERT_EQ(session.subagents().size(), 2u);
    EXPECT_EQ(session.subagents()[0].agent, "agent-a");
    // The start is the earliest time and the last activity the latest; the counters below are sums
    // over all three transcripts.
    EXPECT_EQ(session.started, at_0900 - 60);
    EXPECT_EQ(session.last_active, at_0900 + 600);
    EXPECT_EQ(session.input_tokens, 175u);
    EXPECT_EQ(session.output_tokens, 23u);
    EXPECT_EQ(session.cache_read_tokens, 7u);
    EXPECT_EQ(session.cache_creation_tokens, 3u);
    EXPECT_EQ(session.estimated_tokens, 9u);
    EXPECT_EQ(session.messages, 7u);
    EXPECT_EQ(session.prompts, 2u) << "prompts are the main transcript's alone";
    EXPECT_EQ(session.title, "Fix the lexer");
    EXPECT_EQ(session.model, "main-model");

    auto traces = session.drain_traces();
    ASSERT_EQ(traces.size(), 2u) << "the main transcript queues no traces";
    EXPECT_EQ(traces[0].tool, "Grep");
    EXPECT_EQ(traces[0].cli, "fake");
    EXPECT_EQ(traces[0].agent, "agent-a");
    EXPECT_FALSE(traces[0].agent_kind);
    // Trace times are in milliseconds, here 60.5 seconds after nine, while the session's own times
    // are in seconds.
    EXPECT_EQ(traces[0].at, (at_0900 + 60) * 1000 + 500);
    EXPECT_EQ(traces[1].tool, "Edit");
    EXPECT_EQ(traces[1].at, 0u);
    EXPECT_EQ(traces[1].agent_kind, "own-kind");
    // Draining hands the traces over and leaves the queues empty, so none is delivered twice.
    EXPECT_TRUE(session.drain_traces().empty());
}

TEST_F(SessionTest, FollowsGrowthAndNewSubagents)
{
    Session session(main_path, fake);
    // Takes out the traces found at construction, so the later checks see only new ones.
    session.drain_traces();

    auto c = dir / "subs/agent-c.jsonl";
    hive_test::write_file(c, R"({"ts":"2025-03-14T10:00:00Z","msg":"c1","in":1000,"tool":"Bash","tool_id":"c-1"})");
    session.poll();
    // The new file is followed as soon as it exists, before it holds one complete line.
    ASSERT_EQ(session.subagents().size(), 3u);
    EXPECT_TRUE(session.drain_traces().empty()) << "the line has no line feed yet";
    EXPECT_EQ(session.input_tokens, 175u);

    hive_test::append_file(c, "\n");
    hive_test::append_file(dir / "subs/agent-b.jsonl", R"({"ts":"2025-03-14T11:00:00Z","msg":"b2","model":"late"})" "\n");
    session.poll();
    // The finished line adds its 1000 to the earlier 175. The last activity comes from the other
    // file, whose new record is at 11:00, two hours after nine.
    EXPECT_EQ(session.input_tokens, 1175u);
    EXPECT_EQ(session.last_active, at_0900 + 7200);
    auto traces = session.drain_traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].agent, "agent-c");
}

TEST_F(SessionTest, WithoutAMainModelTheFirstSubagentModelCounts)
{
    // This file lies beside the same "subs" directory, so the fixture's subagents are found for it
    // as well. It has no model of its own.
    auto bare = dir / "bare.jsonl";
    hive_test::write_file(bare, R"({"ts":"2025-03-14T09:00:00Z","msg":"x"})" "\n");
    Session session(bare, fake);
    EXPECT_EQ(session.model, "sub-model");
    EXPECT_FALSE(session.title);
}

TEST_F(SessionTest, TheMainTranscriptIsNeverItsOwnSubagent)
{
    // This has to be set before the Session is built, because construction already looks for
    // subagents.
    fake.also_main = true;
    Session session(main_path, fake);
    EXPECT_EQ(session.subagents().size(), 2u);
    session.add_subagent(main_path, "self", std::nullopt);
    // The extra "." spells the same file differently, so comparing the paths as plain text would
    // not be enough.
    session.add_subagent(dir / "." / "main.jsonl", "self", std::nullopt);
    EXPECT_EQ(session.subagents().size(), 2u);
}

TEST_F(SessionTest, AddingAKnownSubagentOnlyFillsItsKind)
{
    Session session(main_path, fake);
    auto a = dir / "subs/agent-a.jsonl";
    auto before = session.subagents()[0].offset;
    // The path identifies the subagent. Adding it again keeps its name and offset, since starting
    // over would count its tokens twice, and only fills a kind that is still empty; "Other"
    // therefore cannot replace "Explore".
    session.add_subagent(a, "renamed", "Explore");
    EXPECT_EQ(session.subagents().size(), 2u);
    EXPECT_EQ(session.subagents()[0].agent, "agent-a");
    EXPECT_EQ(session.subagents()[0].agent_kind, "Explore");
    EXPECT_EQ(session.subagents()[0].offset, before);
    session.add_subagent(a, "again", "Other");
    EXPECT_EQ(session.subagents()[0].agent_kind, "Explore");
}

TEST_F(SessionTest, TheSixtyFifthSubagentEvictsTheLeastRecentlyActive)
{
    // Without the fixture's subagents, exactly the ones added below count towards the limit.
    fs::remove_all(dir / "subs");
    auto main = dir / "solo.jsonl";
    hive_test::write_file(main, R"({"ts":"2025-03-14T09:00:00Z","msg":"m","prompt":true})" "\n");
    Session session(main, fake);

    // The first has no time at all; the others grow later by the index.
    auto sub = [&](int i) { return dir / "agents" / ("s" + std::to_string(i) + ".jsonl"); };
    hive_test::write_file(sub(0), R"({"msg":"s0","in":1000,"out":100,"prompt":true})" "\n");
    session.add_subagent(sub(0), "s0", std::nullopt);
    // The times run from 09:00:01 to 09:01:03. All these files use the same "msg", yet each adds
    // its token, because seen messages are remembered per transcript. That gives 1000 + 63 = 1063.
    for (int i = 1; i < 64; ++i) {
        hive_test::write_file(sub(i), fmt::format("{{\"ts\":\"2025-03-14T09:{:02}:{:02}Z\",", i / 60, i % 60) + "\"msg\":\"s\",\"in\":1}\n");
        session.add_subagent(sub(i), "s" + std::to_string(i), std::nullopt);
    }
    session.poll();
    ASSERT_EQ(session.subagents().size(), 64u);
    auto tokens = session.input_tokens;
    EXPECT_EQ(tokens, 1063u);

    hive_test::write_file(sub(64), R"({"ts":"2025-03-14T12:00:00Z","msg":"s64","in":5})" "\n");
    // This one exceeds the limit of 64. Having no time ranks as the longest inactive, so s0 has to
    // go.
    session.add_subagent(sub(64), "s64", std::nullopt);
    session.poll();
    ASSERT_EQ(session.subagents().size(), 64u);
    EXPECT_EQ(session.subagents().front().agent, "s1");
    EXPECT_EQ(session.subagents().back().agent, "s64");
    // The totals of an evicted subagent move here, so the session's sums do not drop: 1063 + 5
    // includes the 1000 of s0. Its prompt is not counted, as before; the single prompt is the main
    // transcript's.
    EXPECT_EQ(session.retired().input_tokens, 1000u);
    EXPECT_EQ(session.retired().output_tokens, 100u);
    EXPECT_EQ(session.input_tokens, tokens + 5);
    EXPECT_EQ(session.output_tokens, 100u);
    EXPECT_EQ(session.prompts, 1u);

    // Evicted for good: the path is never followed again.
    session.add_subagent(sub(0), "s0", std::nullopt);
    EXPECT_EQ(session.subagents().front().agent, "s1");

    // Next goes the oldest timestamp (s1, then the earliest of the rest).
    hive_test::write_file(sub(65), R"({"msg":"s65"})" "\n");
    session.add_subagent(sub(65), "s65", std::nullopt);
    EXPECT_EQ(session.subagents().front().agent, "s2");
    // Both times are those of s1, at 09:00:01. The earlier eviction of s0 left none behind, as it
    // had no time.
    EXPECT_EQ(session.retired().first_at, at_0900 + 1);
    EXPECT_EQ(session.retired().last_at, at_0900 + 1);
}

TEST(TranscriptTail, QueueAndSeenLimits)
{
    TranscriptTail main("/t/main.jsonl");
    Trace trace;
    trace.tool = "Read";
    // A tail without an agent name is a main transcript and queues nothing.
    main.push_trace(trace, "claude");
    EXPECT_TRUE(main.pending.empty());

    TranscriptTail sub("/t/sub.jsonl", "sub-1", "Explore");
    auto own = trace;
    own.agent_kind = "mine";
    own.cli = "other";
    own.agent = "other";
    // The tail's agent and the given cli replace what the trace says, but a kind set by the trace
    // itself is kept. The tail's kind only fills a gap, as the next push shows.
    sub.push_trace(own, "gemini");
    ASSERT_EQ(sub.pending.size(), 1u);
    EXPECT_EQ(sub.pending[0].cli, "gemini");
    EXPECT_EQ(sub.pending[0].agent, "sub-1");
    EXPECT_EQ(sub.pending[0].agent_kind, "mine");
    sub.push_trace(trace, "gemini");
    EXPECT_EQ(sub.pending[1].agent_kind, "Explore");
    while (sub.pending.size() < TranscriptTail::MAX_PENDING)
        sub.push_trace(trace, "gemini");
    // The queue is already full here and must not grow any further.
    sub.push_trace(trace, "gemini");
    EXPECT_EQ(sub.pending.size(), 4096u);

    TranscriptTail seen("/t/x.jsonl");
    EXPECT_FALSE(seen.mark_seen(""));
    EXPECT_TRUE(seen.mark_seen("k0"));
    EXPECT_FALSE(seen.mark_seen("k0"));
    // Together with "k0" this makes 65536 keys and fills the set. The next call empties it before
    // looking the key up, so even a known key counts as new and is then the only one left.
    for (int i = 1; i < 65536; ++i)
        seen.mark_seen("k" + std::to_string(i));
    EXPECT_EQ(seen.seen.size(), 65536u);
    EXPECT_TRUE(seen.mark_seen("k0")) << "the full set is emptied first";
    EXPECT_EQ(seen.seen.size(), 1u);
}

TEST(TranscriptTail, AShorterTranscriptWaitsUntilItGrowsPastTheOffset)
{
    hive_test::TempDir dir;
    FakeCli fake;
    auto path = dir / "t.jsonl";
    hive_test::write_file(path, R"({"msg":"one","in":1})" "\n" R"({"msg":"two","in":2})" "\n");
    TranscriptTail tail(path);
    tail.poll(fake);
    EXPECT_EQ(tail.input_tokens, 3u);
    auto offset = tail.offset;

    // The file now ends before the old offset. Nothing is read, and the offset is not moved back
    // to the start.
    hive_test::write_file(path, R"({"msg":"new","in":10})" "\n");
    tail.poll(fake);
    EXPECT_EQ(tail.input_tokens, 3u);
    EXPECT_EQ(tail.offset, offset);

    // Once longer, reading goes on from the old offset.
    hive_test::write_file(path, std::string(offset, ' ') + R"({"msg":"later","in":100})" "\n");
    tail.poll(fake);
    EXPECT_EQ(tail.input_tokens, 103u);

    // A transcript that does not exist is no error; the tail just stays at the beginning.
    TranscriptTail missing(dir / "none.jsonl");
    missing.poll(fake);
    EXPECT_EQ(missing.offset, 0u);
}
