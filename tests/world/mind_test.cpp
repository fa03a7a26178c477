/*
 * Feeds tool traces into a Minds and reads back the files, edges, events and agents that result.
 * Each test starts from its own empty Minds, passes traces to update_minds or calls note_agent and
 * reattribute directly, then checks the public containers. State builds up from call to call, so
 * the order of calls inside a test is part of what it checks. Paths are given in full but stored
 * relative to root.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "world/mind.h"

using namespace world::mind;

namespace {

std::filesystem::path const root = "/home/u/proj";

hive::Trace trace(std::string tool, std::optional<std::string> path = {}, std::uint64_t at = 1000, std::optional<std::string> agent = {})
{
    hive::Trace t;
    t.tool = std::move(tool);
    if (path)
        t.path = *path;
    t.at = at;
    t.agent = std::move(agent);
    return t;
}

float length(FileNode const& n) { return std::sqrt(n.x * n.x + n.y * n.y); }

}

TEST(Minds, EmptyToolChangesNothing)
{
    Minds m;
    auto r = update_minds(m, trace(""), root);
    EXPECT_FALSE(r.applied);
    EXPECT_EQ(m.seq, 0u);
    EXPECT_TRUE(m.agents.empty());
}

TEST(Minds, ReadCreatesDirectoryAndFileOnTheDisc)
{
    Minds m;
    auto r = update_minds(m, trace("Read", "/home/u/proj/src/main.rs"), root);
    EXPECT_TRUE(r.applied);
    EXPECT_EQ(r.seq, 1u);
    // Two nodes for one read: the parent directory src and the file itself. The root gets no node
    // of its own.
    ASSERT_EQ(m.files.size(), 2u);
    auto const& dir = m.files[m.files_by_path.at("src")];
    auto const& file = m.files[m.files_by_path.at("src/main.rs")];
    EXPECT_TRUE(dir.is_dir);
    EXPECT_GE(length(dir), 0.55f - 1e-5f);
    EXPECT_LE(length(dir), 0.90f + 1e-5f);
    // A file is placed around its directory's position scaled by 0.72, so the offset is measured
    // from that point and not from the directory.
    float dx = file.x - 0.72f * dir.x, dy = file.y - 0.72f * dir.y;
    float pull = std::sqrt(dx * dx + dy * dy);
    EXPECT_LE(length(file), 0.96f + 1e-5f);
    // The disc ends at 0.96, and a file out at that rim need not keep its full offset. A directory
    // at 0.90 gives a base of 0.648, and an offset of 0.54 could reach 1.188. The offset is
    // therefore checked only further in.
    if (length(file) < 0.959f) {
        EXPECT_GE(pull, 0.12f - 1e-5f);
        EXPECT_LE(pull, 0.54f + 1e-5f);
    }
    EXPECT_EQ(file.reads, 1u);
    EXPECT_EQ(m.tree.size(), 1u);
    EXPECT_TRUE(m.edges.empty());
    // The same path lands at the same place in any other session.
    Minds other;
    update_minds(other, trace("Read", "/home/u/proj/src/main.rs"), root);
    EXPECT_EQ(other.files[1].x, file.x);
    EXPECT_EQ(other.files[1].y, file.y);
}

TEST(Minds, TransitionsAndMetadataDirectory)
{
    Minds m;
    update_minds(m, trace("Read", "/home/u/proj/a.rs"), root);
    update_minds(m, trace("Read", "/home/u/proj/b.rs"), root);
    update_minds(m, trace("Read", "/home/u/proj/b.rs"), root);
    // Reading a, b, b gives one edge, as a repeat of the same file is no transition. The ASSERT
    // stops the test before edges[0] is read from an empty list.
    ASSERT_EQ(m.edges.size(), 1u);
    EXPECT_EQ(m.files[m.edges[0].from].path, "a.rs");
    EXPECT_EQ(m.files[m.edges[0].to].path, "b.rs");

    update_minds(m, trace("Read", "/home/u/proj/.git/HEAD"), root);
    EXPECT_EQ(m.files_by_path.count(".git/HEAD"), 0u);
    EXPECT_FALSE(m.events.back().key.empty());
    update_minds(m, trace("Read", "/elsewhere/x.rs"), root);
    // Still just a.rs and b.rs: neither the metadata path nor the one outside root became a node.
    EXPECT_EQ(m.files.size(), 2u);
}

TEST(Minds, ShellCommandYieldsSeveralEventsOneAgentCount)
{
    Minds m;
    auto t = trace("Bash");
    t.command = "cargo build && cargo test && git status";
    t.cwd = root;
    auto r = update_minds(m, t, root);
    ASSERT_GE(m.events.size(), 2u);
    for (auto const& e : m.events)
        EXPECT_EQ(e.seq, r.seq);
    // Tool uses are counted per event, but the agent's count rises once per trace, however many
    // commands the shell line holds.
    EXPECT_EQ(m.tool_uses, m.events.size());
    ASSERT_EQ(m.agents.size(), 1u);
    EXPECT_EQ(m.agents[0].count, 1u);
}

TEST(Minds, IdentitiesAndEviction)
{
    Minds m;
    EXPECT_EQ(identity_for(m, std::nullopt), (Identity { "main", 0 }));
    auto unknown = identity_for(m, std::string("abcdefghijkl"));
    EXPECT_EQ(unknown.name, "abcdefg");
    EXPECT_GE(unknown.variant, 1u);
    EXPECT_LE(unknown.variant, 64u);
    EXPECT_EQ(identity_for(m, std::string("")).variant, 6u);

    m.note_agent(std::string("sub-1"), std::string("Explore"), "Read", 10);
    EXPECT_EQ(identity_for(m, std::string("sub-1")), (Identity { "Explore", 1 }));
    for (int i = 2; i <= 32; ++i)
        m.note_agent("sub-" + std::to_string(i), std::nullopt, "Read", static_cast<std::uint64_t>(10 + i));
    // The list is full at 32 with times 10 to 42, so this one pushes out sub-1, the oldest.
    // Ordinals run on to 33 and a freed one is not used again.
    m.note_agent("sub-33", std::nullopt, "Read", 100);
    EXPECT_EQ(m.agents.size(), 32u);
    EXPECT_EQ(m.agents.back().ordinal, 33u);
    for (auto const& a : m.agents)
        EXPECT_NE(a.agent, std::optional<std::string>("sub-1"));
}

TEST(Minds, ReattributeMovesEventsToTheSubagent)
{
    Minds m;
    auto r = update_minds(m, trace("Read", "/home/u/proj/a.rs", 500), root);
    ASSERT_EQ(m.agents[0].count, 1u);
    m.reattribute(r.seq, "sub", std::string("Plan"));
    EXPECT_EQ(m.events.back().agent, std::optional<std::string>("sub"));
    // The count moves along with the events, and the first agent stays listed at zero.
    EXPECT_EQ(m.agents[0].count, 0u);
    ASSERT_EQ(m.agents.size(), 2u);
    EXPECT_EQ(m.agents[1].count, 1u);
    EXPECT_EQ(m.agents[1].kind, std::optional<std::string>("Plan"));
    // A second pairing of the same events changes nothing.
    m.reattribute(r.seq, "other", std::nullopt);
    EXPECT_EQ(m.agents.size(), 2u);
}

TEST(Minds, BoundedRings)
{
    Minds m;
    // Cycling through seven names makes each read differ from the one before, so every read after
    // the first is a transition and the edge ring fills too.
    for (int i = 0; i < 500; ++i)
        update_minds(m, trace("Read", "/home/u/proj/f" + std::to_string(i % 7) + ".rs", static_cast<std::uint64_t>(i)), root);
    EXPECT_EQ(m.events.size(), MAX_EVENTS);
    EXPECT_EQ(m.edges.size(), MAX_TRANSITIONS);
    EXPECT_EQ(m.tools[0].recent.size(), MAX_RECENT);
    // Sequence numbers run from 1 to 500, one event per read. A front of 101 means the oldest 100
    // were dropped and 400 kept.
    EXPECT_EQ(m.events.front().seq, 101u);
}
