#include <gtest/gtest.h>

#include "app/feed/stream.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace feed_stream_test {

using namespace feed;

namespace {

ToolEntry tool(size_t index, std::string target, std::string who = "main")
{
    ToolEntry e;
    e.event.tool = "Read";
    e.event.tool_index = index;
    e.event.target = std::move(target);
    e.event.who = { std::move(who), 0 };
    return e;
}

ToolEntry const& tool_at(StreamState const& s, size_t i) { return std::get<ToolEntry>(s.stream[i]); }

// Minds with `uses` Read events on the given targets, as update_minds would leave them.
void add_uses(world::mind::Minds& m, std::vector<std::string> const& targets)
{
    if (!m.tools_by_name.count("Read")) {
        m.tools.push_back({ "Read", {}, 0, 0, 0, 3 });
        m.tools_by_name["Read"] = 0;
    }
    for (auto const& t : targets) {
        m.seq += 1;
        m.tool_uses += 1;
        m.events.push_back({ "Read", t, std::nullopt, 0, m.seq, false, 3 });
        if (m.events.size() > world::mind::MAX_EVENTS)
            m.events.pop_front();
    }
    m.last_tool = 0;
}

}

TEST(FeedStream, RepeatsFoldIntoOneLine)
{
    StreamState s;
    for (int i = 0; i < 3; ++i)
        push_stream_entry(s, tool(0, "a.rs"));
    ASSERT_EQ(s.stream.size(), 1u);
    EXPECT_EQ(tool_at(s, 0).count, 3u);
    // Another creature is another line.
    push_stream_entry(s, tool(0, "a.rs", "sub"));
    EXPECT_EQ(s.stream.size(), 2u);
}

TEST(FeedStream, SameToolOtherTargetFoldsOnlyInALongStream)
{
    StreamState short_stream;
    for (size_t i = 0; i < 10; ++i)
        push_stream_entry(short_stream, tool(i + 1, "x" + std::to_string(i)));
    push_stream_entry(short_stream, tool(0, "a.rs"));
    push_stream_entry(short_stream, tool(0, "b.rs"));
    EXPECT_EQ(short_stream.stream.size(), 12u);

    StreamState long_stream;
    for (size_t i = 0; i < 19; ++i)
        push_stream_entry(long_stream, tool(i + 1, "x"));
    push_stream_entry(long_stream, tool(0, "a.rs"));
    ASSERT_EQ(long_stream.stream.size(), 20u);
    push_stream_entry(long_stream, TokenEntry { 1, 1 });
    push_stream_entry(long_stream, tool(0, "b.rs"));
    ASSERT_EQ(long_stream.stream.size(), 21u);
    auto const& folded = tool_at(long_stream, 19);
    EXPECT_EQ(folded.count, 2u);
    EXPECT_EQ(folded.changes, 1u);
    EXPECT_EQ(folded.event.target, "b.rs");
}

TEST(FeedStream, TokensMergeAfterTokens)
{
    StreamState s;
    push_stream_entry(s, TokenEntry { 0, 5 });
    push_stream_entry(s, TokenEntry { 120, 0 });
    ASSERT_EQ(s.stream.size(), 1u);
    EXPECT_EQ(std::get<TokenEntry>(s.stream[0]), (TokenEntry { 120, 5 }));
}

TEST(FeedStream, PullPrimesThenStreamsOnlyNewUses)
{
    world::mind::Minds m;
    add_uses(m, { "old.rs" });
    StreamState s;
    EXPECT_TRUE(pull_tool_events(s, m, 10, 0));
    EXPECT_TRUE(s.stream.empty());
    EXPECT_EQ(s.focus_tool, std::optional<size_t>(0));
    EXPECT_FALSE(pull_tool_events(s, m, 10, 0));
    add_uses(m, { "new.rs" });
    EXPECT_TRUE(pull_tool_events(s, m, 10, 120));
    ASSERT_EQ(s.stream.size(), 2u);
    EXPECT_EQ(tool_at(s, 0).event.target, "new.rs");
    EXPECT_EQ(std::get<TokenEntry>(s.stream[1]), (TokenEntry { 120, 0 }));
}

TEST(FeedStream, OverflowRepeatsTheOldestHeldEvent)
{
    world::mind::Minds m;
    StreamState s;
    pull_tool_events(s, m, 0, 0);
    std::vector<std::string> targets;
    for (int i = 0; i < 450; ++i)
        targets.push_back("f" + std::to_string(i));
    add_uses(m, targets);
    pull_tool_events(s, m, 0, 0);
    size_t total = 0;
    for (auto const& e : s.stream)
        total += std::get<ToolEntry>(e).count;
    EXPECT_EQ(total, 450u);
    EXPECT_EQ(tool_at(s, 0).event.target, "f50");
    EXPECT_EQ(tool_at(s, 0).count, 51u);
}

}
