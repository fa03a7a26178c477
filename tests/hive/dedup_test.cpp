/*
 * Checks how a TraceDedup decides whether a trace reported by both a hook and a transcript is
 * shown, skipped or matched to an earlier hook event. The tests feed accept_hook and
 * accept_transcript with a trace and an event number and compare the verdicts. What one call
 * leaves behind decides the next, so the order of calls within a test matters, and cases that must
 * not touch each other get a fresh object. Traces pair by id, or else by path, tool and cli within
 * a time window.
 */
#include <gtest/gtest.h>

#include "hive/dedup.h"

using hive::DedupVerdict;
using hive::Trace;

namespace {

// The path is fixed, so two traces differ only in what the caller passes. Without an id, pairing
// has to go by the other fields.
Trace make(std::string tool, std::uint64_t at, std::optional<std::string> id = {}, std::optional<std::string> cli = {})
{
    Trace t;
    t.tool = std::move(tool);
    t.at = at;
    t.id = std::move(id);
    t.cli = std::move(cli);
    t.path = "/w/a.rs";
    return t;
}

}

TEST(TraceDedup, EqualIdsPairWhicheverComesSecond)
{
    hive::TraceDedup hook_first;
    EXPECT_EQ(hook_first.accept_hook(make("Edit", 1000, "X"), 1), DedupVerdict::show());
    EXPECT_EQ(hook_first.accept_transcript(make("Edit", 1000, "X"), 2), DedupVerdict::skip());
    // The id stays noted after it has paired once, so a third report is dropped too.
    EXPECT_EQ(hook_first.accept_hook(make("Edit", 1000, "X"), 3), DedupVerdict::skip());

    hive::TraceDedup transcript_first;
    EXPECT_EQ(transcript_first.accept_transcript(make("Edit", 1000, "X"), 1), DedupVerdict::show());
    EXPECT_EQ(transcript_first.accept_hook(make("Edit", 1000, "X"), 2), DedupVerdict::skip());
}

TEST(TraceDedup, KeysPairWithinTheWindow)
{
    struct Case {
        std::uint64_t hook_at;
        DedupVerdict want;
    };
    // A transcript trace at 1000000 shown first; then a hook trace of the same call.
    Case const cases[] = {
        { 1000000 + 200000, DedupVerdict::skip() },
        { 1000000 + 300000, DedupVerdict::skip() },
        { 1000000 + 300001, DedupVerdict::show() },
        { 1000000 + 400000, DedupVerdict::show() },
        { 1000000 - 300000, DedupVerdict::skip() },
        { 1000000 - 300001, DedupVerdict::show() },
    };
    // The window is inclusive on both sides: a distance of 300000 pairs, 300001 does not,
    // whichever trace is the earlier. Each row needs its own object, or keys left by one row could
    // pair in the next.
    for (auto const& c : cases) {
        hive::TraceDedup dedup;
        EXPECT_EQ(dedup.accept_transcript(make("Read", 1000000), 1), DedupVerdict::show());
        EXPECT_EQ(dedup.accept_hook(make("Read", c.hook_at), 2), c.want) << c.hook_at;
    }
}

TEST(TraceDedup, TargetToolAndCliMustAgree)
{
    // The times are all 0, so only the differing field can keep a pair apart. The three hook
    // traces that fail to match leave the transcript's key unused, which is why the last one can
    // still pair with it.
    hive::TraceDedup dedup;
    EXPECT_EQ(dedup.accept_transcript(make("Read", 0), 1), DedupVerdict::show());
    auto other_path = make("Read", 0);
    other_path.path = "/w/b.rs";
    EXPECT_EQ(dedup.accept_hook(other_path, 2), DedupVerdict::show());
    EXPECT_EQ(dedup.accept_hook(make("Edit", 0), 3), DedupVerdict::show());
    EXPECT_EQ(dedup.accept_hook(make("Read", 0, {}, "codex"), 4), DedupVerdict::show());
    // No cli reads as "claude".
    EXPECT_EQ(dedup.accept_hook(make("Read", 0, {}, "claude"), 5), DedupVerdict::skip());
}

TEST(TraceDedup, AHookEventIsMatchedOnceByItsTranscriptTrace)
{
    hive::TraceDedup dedup;
    Trace hook;
    hook.tool = "Bash";
    hook.command = "cargo test";
    hook.at = 50000;
    EXPECT_EQ(dedup.accept_hook(hook, 7), DedupVerdict::show());

    auto seen = hook;
    seen.at = 60000;
    seen.agent = "sub-1";
    seen.cli = "claude";
    // The verdict carries 7, the number given with the hook event. A later time and an agent on
    // the transcript side do not prevent the match. The match uses the key up, so the same trace
    // is shown the next time.
    EXPECT_EQ(dedup.accept_transcript(seen, 8), DedupVerdict::matched(7));
    EXPECT_EQ(dedup.accept_transcript(seen, 9), DedupVerdict::show());
}

TEST(TraceDedup, HookTracesWithAnAgentLeaveNoKey)
{
    hive::TraceDedup dedup;
    auto hook = make("Read", 100);
    // Here the agent is on the hook side, and the equal transcript trace that follows finds
    // nothing to pair with.
    hook.agent = "sub";
    EXPECT_EQ(dedup.accept_hook(hook, 1), DedupVerdict::show());
    EXPECT_EQ(dedup.accept_transcript(make("Read", 100), 2), DedupVerdict::show());
}

TEST(TraceDedup, EmptyToolsAreSkippedWithoutNotingTheirId)
{
    hive::TraceDedup dedup;
    EXPECT_EQ(dedup.accept_hook(make("", 1, "X"), 1), DedupVerdict::skip());
    EXPECT_EQ(dedup.accept_transcript(make("", 1, "X"), 1), DedupVerdict::skip());
    // Had either skipped trace noted "X", this one would be taken for a repeat.
    EXPECT_EQ(dedup.accept_hook(make("Read", 1, "X"), 2), DedupVerdict::show());
}

TEST(TraceDedup, IdsAndKeysAreBounded)
{
    hive::TraceDedup dedup;
    // This notes 8193 different ids, one more than are kept, so id-0 has been pushed out and
    // counts as new again while id-8192 is still known. A trace without an id has nothing to be
    // compared by and also counts as new.
    for (int i = 0; i <= 8192; ++i)
        ASSERT_TRUE(dedup.note_id(make("Read", 0, "id-" + std::to_string(i))));
    EXPECT_TRUE(dedup.note_id(make("Read", 0, "id-0")));
    EXPECT_FALSE(dedup.note_id(make("Read", 0, "id-8192")));
    EXPECT_TRUE(dedup.note_id(make("Read", 0)));

    // 513 hook keys: the oldest is gone, the second oldest still pairs.
    hive::TraceDedup keys;
    for (int i = 0; i <= 512; ++i) {
        auto t = make("Read", 0);
        t.path = "/f" + std::to_string(i);
        ASSERT_EQ(keys.accept_hook(t, static_cast<std::uint64_t>(i)), DedupVerdict::show());
    }
    auto first = make("Read", 0);
    first.path = "/f0";
    EXPECT_EQ(keys.accept_transcript(first, 600), DedupVerdict::show());
    auto second = make("Read", 0);
    second.path = "/f1";
    EXPECT_EQ(keys.accept_transcript(second, 601), DedupVerdict::matched(1));
}
