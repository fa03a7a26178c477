#include <gtest/gtest.h>

#include "hive/tool_use.h"

using hive::ActivityKey;
using hive::ToolUse;
using hive::Trace;

namespace {

Trace make(std::string tool)
{
    Trace t;
    t.tool = std::move(tool);
    return t;
}

}

TEST(ToolUse, GroupComesFromTheKindTable)
{
    EXPECT_EQ(ToolUse::make("Grep", "x").group, 3);
    EXPECT_EQ(ToolUse::make("Read", "x").group, 255);
    EXPECT_EQ(ToolUse::make("make", "x").group, 6) << "unknown names are shell commands";
}

TEST(ToolUsesFromTrace, OneUsePerNonShellTrace)
{
    auto read = make("Read");
    read.path = "/w/src/a\xff.rs";
    read.command = "ignored?";
    auto uses = hive::tool_uses_from_trace(read);
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0], (ToolUse { "Read", "ignored?", "/w/src/a\uFFFD.rs", 255 }));

    auto web = hive::tool_uses_from_trace(make("WebFetch"));
    ASSERT_EQ(web.size(), 1u);
    EXPECT_EQ(web[0], (ToolUse { "WebFetch", "", std::nullopt, 5 }));

    auto odd = hive::tool_uses_from_trace(make("mcp__thing"));
    EXPECT_EQ(odd[0].group, 255);
}

TEST(ToolUsesFromTrace, BashCommandsGoThroughTheClassifier)
{
    auto bash = make("Bash");
    bash.command = "cat a.txt && cargo test";
    bash.cwd = "/w";
    auto uses = hive::tool_uses_from_trace(bash);
    ASSERT_GE(uses.size(), 2u);
    EXPECT_NE(uses[0].tool, "Bash");

    // A command the classifier makes nothing of stays one Bash use.
    bash.command = "";
    uses = hive::tool_uses_from_trace(bash);
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0], (ToolUse { "Bash", "", std::nullopt, 6 }));

    // Only the exact name "Bash" is a shell trace.
    auto lower = make("bash");
    lower.command = "cargo test";
    uses = hive::tool_uses_from_trace(lower);
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0].detail, "cargo test");
}

TEST(ActivityKey, TargetIsThePathElseTheCommand)
{
    auto t = make("Edit");
    t.cli = "codex";
    t.path = "/w/a.rs";
    t.command = "x";
    t.at = 42;
    auto key = ActivityKey::from_trace(t, 9);
    EXPECT_EQ(key.cli, "codex");
    EXPECT_EQ(key.target, "/w/a.rs");
    EXPECT_EQ(key.at, 42u);
    EXPECT_EQ(key.tag, 9u);

    auto c = make("Bash");
    c.command = "ls";
    EXPECT_EQ(ActivityKey::from_trace(c, 0).target, "ls");
    EXPECT_EQ(ActivityKey::from_trace(c, 0).cli, "claude");
    EXPECT_EQ(ActivityKey::from_trace(make("Read"), 0).target, "");

    auto later = c;
    later.at = 300000;
    EXPECT_TRUE(ActivityKey::from_trace(c, 0).matches(later));
    later.at = 300001;
    EXPECT_FALSE(ActivityKey::from_trace(c, 0).matches(later));
    EXPECT_FALSE(ActivityKey::from_trace(later, 0).matches(c)) << "the window holds in both directions";
}
