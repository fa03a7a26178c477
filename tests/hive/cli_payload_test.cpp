// Hook payloads of the five agent tools into traces.

#include <gtest/gtest.h>

#include "base/json.h"
#include "hive/cli/agent_cli.h"
#include "hive/cli_support.h"
#include "hive/trace.h"

namespace {

using namespace cli_test;

// The present fields as "key=value", in the record's order; "none" for no trace.
std::string describe(std::optional<hive::Trace> const& trace)
{
    if (!trace)
        return "none";
    std::string out = "tool=" + trace->tool;
    // The parameter is generic because the fields differ in type, a path or a string. A field that
    // is set but empty still prints as "key=", which keeps it apart from one that is absent.
    auto put = [&](char const* key, auto const& field) {
        if (field)
            out += std::string(" ") + key + "=" + std::string(*field);
    };
    put("path", trace->path);
    put("command", trace->command);
    put("cwd", trace->cwd);
    put("transcript", trace->transcript);
    put("id", trace->id);
    put("agent", trace->agent);
    put("agent_kind", trace->agent_kind);
    // Adapters leave these two for the caller to fill in. The marker would spoil any expected
    // string if parse_hook set one of them.
    if (trace->cli || trace->at)
        out += " cli-or-at-set";
    return out;
}

// Goes from JSON text through the named adapter to the one-line form of describe(). The id has to
// be one that adapter_by_id knows.
std::string parse(char const* id, std::string const& payload)
{
    auto value = base::json::parse(payload);
    EXPECT_TRUE(value.is_ok()) << payload;
    return describe(hive::cli::adapter_by_id(id)->parse_hook(*value));
}

// Neither pointer owns its text. An expected string may come from a temporary, as in the Cursor
// table, because that lives until the whole call to check() has ended.
struct Case {
    char const* payload;
    char const* expected;
};

void check(char const* id, std::initializer_list<Case> cases)
{
    // The cases of a table share this one line, so the message carries the adapter and the payload
    // to tell which of them failed.
    for (auto const& c : cases)
        EXPECT_EQ(parse(id, c.payload), c.expected) << id << ": " << c.payload;
}

// A relative path is joined to cwd, and without a cwd it gets "./" in front, while an absolute one
// stays as it is. A cursor_version other than null makes the adapter drop the payload, and null
// counts as absent.
TEST(CliPayload, Claude)
{
    // Emptiness is treated field by field: an empty command or transcript is kept, but an empty
    // cwd or tool_use_id is left out. An agent_type without an agent_id gives no agent_kind. A
    // tool_name that is missing or not a string gives no trace, and neither does a payload that is
    // not an object.
    check("claude", {
        { R"J({"tool_name":"Read","tool_input":{"file_path":"src/a.rs"},"cwd":"/p","cursor_version":null})J",
            "tool=Read path=/p/src/a.rs cwd=/p" },
        { R"J({"tool_name":"Read","tool_input":{"file_path":"src/a.rs"},"cursor_version":"1.2"})J", "none" },
        { R"J({"tool_name":"Read","tool_input":{"file_path":"src/a.rs"}})J", "tool=Read path=./src/a.rs" },
        { R"J({"tool_name":"NotebookEdit","tool_input":{"notebook_path":"/n.ipynb","command":"x"},"cwd":""})J",
            "tool=NotebookEdit path=/n.ipynb command=x" },
        { R"J({"tool_name":"Bash","tool_input":{"command":""},"transcript_path":"","tool_use_id":"",)J"
          R"J("agent_id":"a1","agent_type":"Explore"})J",
            "tool=Bash command= transcript= agent=a1 agent_kind=Explore" },
        { R"J({"tool_name":"Task","agent_type":"Explore","tool_use_id":"t9","transcript_path":"/t.jsonl"})J",
            "tool=Task transcript=/t.jsonl id=t9" },
        { R"J({"tool_name":7})J", "none" },
        { R"J([1])J", "none" },
        { R"J({"tool_input":{}})J", "none" },
    });
}

TEST(CliPayload, CommandsAreCutOnCharacterBoundaries)
{
    // Builds the payload as a value and not as text, so the length given is exactly the length the
    // adapter sees.
    auto command_of = [](std::string const& command) {
        base::json::Value payload = { { "tool_name", "Bash" }, { "tool_input", { { "command", command } } } };
        return hive::cli::adapter_by_id("claude")->parse_hook(payload)->command.value();
    };
    // The limit is 8192 bytes and inclusive: one byte more is cut off, and a command of just that
    // size is kept whole.
    EXPECT_EQ(command_of(std::string(8193, 'a')).size(), 8192u);
    EXPECT_EQ(command_of(std::string(8192, 'a')).size(), 8192u);
    // A three-byte character over the 8192nd byte is left out whole.
    std::string wide = std::string(8190, 'a') + "\u6f22" + "b";
    // The character fills bytes 8191 to 8193, so the cut falls back to 8190. The "b" after it goes
    // too, since what is kept is a prefix of the command.
    EXPECT_EQ(command_of(wide), std::string(8190, 'a'));
}

TEST(CliPayload, Codex)
{
    Home home;
    // The second line is not JSON, and the record on the first one must still be used.
    write(home / "sub.jsonl", R"J({"payload":{"id":"child","parent_thread_id":"root","agent_nickname":"Ada"}})J" "\nrest");
    // With no parent_thread_id the thread is the main one, so its id must not turn up as an agent.
    write(home / "main.jsonl", R"J({"payload":{"id":"root"}})J");
    write(home / "bad.jsonl", "not json\n");
    // Both a role and a nickname are given here, and the role is the one expected as agent_kind.
    // In sub.jsonl the nickname stands alone and is used.
    write(home / "role.jsonl", R"J({"payload":{"id":"c2","parent_thread_id":"r","agent_role":"reviewer","agent_nickname":"B"}})J");
    std::string const sub = (home / "sub.jsonl").string();
    std::string const root = (home / "main.jsonl").string();
    std::string const bad = (home / "bad.jsonl").string();
    std::string const role = (home / "role.jsonl").string();
    // For apply_patch the first file header decides: adding "b" before updating "a" gives a Write
    // of /w/b, while a deletion gives an Edit. A patch without a header is an Edit with no path.
    // The path of view_image is trimmed, and an empty cwd leaves it bare where a missing one puts
    // "./" before it. For spawn_agent and for names the adapter doesn't map, command and path are
    // dropped.
    check("codex", {
        { R"J({"tool_name":"Bash","tool_input":{"command":"ls"},"cwd":"/w","tool_use_id":"c1"})J",
            "tool=Bash command=ls cwd=/w id=c1" },
        { R"J({"tool_name":"view_image","tool_input":{"path":"  img.png "},"cwd":""})J", "tool=Read path=img.png" },
        { R"J({"tool_name":"view_image","tool_input":{"path":"img.png"}})J", "tool=Read path=./img.png" },
        { R"J({"tool_name":"apply_patch","tool_input":{"command":"*** Begin Patch\n*** Add File: b\n*** Update File: a\n"},"cwd":"/w"})J",
            "tool=Write path=/w/b cwd=/w" },
        { R"J({"tool_name":"apply_patch","tool_input":{"command":"*** Delete File: /abs/x\n"}})J", "tool=Edit path=/abs/x" },
        { R"J({"tool_name":"apply_patch","tool_input":{"command":"nothing"}})J", "tool=Edit" },
        { R"J({"tool_name":"apply_patch","tool_input":{}})J", "tool=Edit" },
        { R"J({"tool_name":"spawn_agent","tool_input":{"command":"x","path":"y"}})J", "tool=Task" },
        { R"J({"tool_name":"update_plan"})J", "tool=TodoWrite" },
        { R"J({"tool_name":"mcp__x","tool_input":{"command":"x"}})J", "tool=mcp__x" },
        { R"J({"tool_name":"Bash","agent_id":"a","agent_type":"t"})J", "tool=Bash agent=a agent_kind=t" },
    });
    // The path goes into the JSON text unescaped, so it must contain no quote or backslash.
    auto with_transcript = [](std::string const& path) {
        return parse("codex", R"J({"tool_name":"Bash","transcript_path":")J" + path + "\"}");
    };
    // The payload names no agent here, so the id and the kind come from the transcript's first
    // line, where the parent id marks a child thread.
    EXPECT_EQ(with_transcript(sub), "tool=Bash transcript=" + sub + " agent=child agent_kind=Ada");
    EXPECT_EQ(with_transcript(role), "tool=Bash transcript=" + role + " agent=c2 agent_kind=reviewer");
    EXPECT_EQ(with_transcript(root), "tool=Bash transcript=" + root);
    // A transcript that can't be parsed, like the missing one below, costs only the agent fields.
    // The trace keeps the path as it was given.
    EXPECT_EQ(with_transcript(bad), "tool=Bash transcript=" + bad);
    EXPECT_EQ(with_transcript("/missing.jsonl"), "tool=Bash transcript=/missing.jsonl");
}

TEST(CliPayload, Gemini)
{
    // A dir_path takes the place of cwd: "sub" under "/p" gives /p/sub, "/abs" stands as it is,
    // and with no cwd "sub" is kept bare. The tool_use_id and agent_id of the "replace" payload
    // are not taken over.
    check("gemini", {
        { R"J({"tool_name":"run_shell_command","tool_input":{"command":"ls","dir_path":"sub"},"cwd":"/p"})J",
            "tool=Bash command=ls cwd=/p/sub" },
        { R"J({"tool_name":"run_shell_command","tool_input":{"dir_path":"/abs"},"cwd":"/p"})J", "tool=Bash cwd=/abs" },
        { R"J({"tool_name":"list_directory","tool_input":{"dir_path":"sub"}})J", "tool=LS cwd=sub" },
        { R"J({"tool_name":"read_file","tool_input":{"file_path":"a.txt"},"transcript_path":"/c.json"})J",
            "tool=Read path=./a.txt transcript=/c.json" },
        { R"J({"tool_name":"replace","tool_input":{"file_path":"a"},"cwd":"/p","tool_use_id":"x","agent_id":"y"})J",
            "tool=Edit path=/p/a cwd=/p" },
        { R"J({"tool_name":"search_file_content"})J", "tool=Grep" },
        { R"J({"tool_name":"grep_search"})J", "tool=Grep" },
        { R"J({"tool_name":"google_web_search"})J", "tool=WebSearch" },
        { R"J({"tool_name":"web_fetch"})J", "tool=WebFetch" },
        { R"J({"tool_name":"write_file"})J", "tool=Write" },
        { R"J({"tool_name":"write_todos"})J", "tool=TodoWrite" },
        { R"J({"tool_name":"invoke_agent"})J", "tool=Task" },
        { R"J({"tool_name":"glob"})J", "tool=Glob" },
        { R"J({"tool_name":"custom"})J", "tool=custom" },
    });
}

TEST(CliPayload, Cursor)
{
    Home home;
    // The folder name is derived from the workspace root: /home/u/my.app loses its leading slash,
    // and its other slashes and its dot become hyphens.
    auto transcripts = home / ".cursor/projects/home-u-my-app/agent-transcripts";
    // The file can be empty because the conversation id is matched against its name.
    write(transcripts / "main-1/subagents/conv-9.jsonl", "");
    // A session folder without subagents, which the search has to get past to reach main-1.
    fs::create_directories(transcripts / "main-0");
    std::string const found = (transcripts / "main-1/subagents/conv-9.jsonl").string();
    // A cwd in the tool input or the first workspace root serves when the payload has no cwd of
    // its own, and "." counts as none. A path is preferred to a target_file. A conversation
    // becomes an agent when its file is found among the subagents, so conv-8 stays without one,
    // and a given transcript_path keeps conv-9 from being one too. A subagent_type with no agent
    // id is dropped.
    check("cursor", {
        { R"J({"tool_name":"Shell","tool_input":{"command":"ls"},"cwd":"/w"})J", "tool=Bash command=ls cwd=/w" },
        { R"J({"tool_name":"Read","tool_input":{"path":"a","target_file":"b"}})J", "tool=Read path=./a" },
        { R"J({"tool_name":"Edit","tool_input":{"target_file":"b","cwd":"/t"}})J", "tool=Edit path=/t/b cwd=/t" },
        { R"J({"tool_name":"LS","workspace_roots":["/r"],"tool_input":{"file_path":"x"}})J", "tool=Glob path=/r/x cwd=/r" },
        { R"J({"tool_name":"List","cwd":".","tool_input":{"path":"y"}})J", "tool=Glob path=./y" },
        { R"J({"tool_name":"StrReplace"})J", "tool=Edit" },
        { R"J({"tool_name":"MultiEdit"})J", "tool=Edit" },
        { R"J({"tool_name":"Fetch"})J", "tool=WebFetch" },
        { R"J({"tool_name":"updateTodos"})J", "tool=TodoWrite" },
        { R"J({"tool_name":""})J", "tool=" },
        { R"J({"tool_name":"Task","subagent_id":"s1","subagent_type":"explore","tool_use_id":"u","transcript_path":"/t"})J",
            "tool=Task transcript=/t id=u agent=s1 agent_kind=explore" },
        { R"J({"tool_name":"Read","subagent_type":"explore"})J", "tool=Read" },
        { R"J({"tool_name":"Read","conversation_id":"conv-9","workspace_roots":["/home/u/my.app"],"subagent_type":"k"})J",
            ("tool=Read cwd=/home/u/my.app transcript=" + found + " agent=conv-9 agent_kind=k").c_str() },
        { R"J({"tool_name":"Read","conversation_id":"conv-8","workspace_roots":["/home/u/my.app"]})J",
            "tool=Read cwd=/home/u/my.app" },
        { R"J({"tool_name":"Read","conversation_id":"conv-9","workspace_roots":["/home/u/my.app"],"transcript_path":"/m"})J",
            "tool=Read cwd=/home/u/my.app transcript=/m" },
    });
    EXPECT_EQ(hive::cli::adapter_by_id("cursor")->hook_reply(), "{}");
    // The other four have no reply at all, which is not the same as an empty one.
    for (char const* id : { "claude", "codex", "gemini", "opencode" })
        EXPECT_FALSE(hive::cli::adapter_by_id(id)->hook_reply()) << id;
}

TEST(CliPayload, OpenCode)
{
    Home home;
    auto log = home / "hive/opencode/ses_child.jsonl";
    // The parent stands in the third line. The reader has to get past an event for the same
    // session without a parentID, and past a broken line that contains that word.
    write(log, std::string(R"J({"type":"session.created","properties":{"info":{"id":"ses_child","title":"x"}}})J") + "\n"
            + "{broken parentID\n"
            + R"J({"type":"session.updated","properties":{"info":{"id":"ses_child","parentID":"ses_root","title":"Look around (@explore subagent)"}}})J"
            + "\n");
    std::string const log_path = log.string();
    // A session_id alone does not make an agent; it takes a parent_id as well. The kind is read
    // from a title ending in "(@name subagent)", so "(@general helper)" and the nameless "(@
    // subagent)" leave it out. For bash a workdir becomes the cwd, "sub" under "/w" giving /w/sub,
    // and a filePath is ignored. An empty cwd leaves the path bare.
    check("opencode", {
        { R"J({"tool":"read","args":{"filePath":"a.ts"},"cwd":"/w","session_id":"s","call_id":"c"})J",
            "tool=Read path=/w/a.ts cwd=/w id=c" },
        { R"J({"tool":"write","args":{"filePath":"a.ts"},"cwd":""})J", "tool=Write path=a.ts" },
        { R"J({"tool":"edit","args":{"filePath":"a.ts"}})J", "tool=Edit path=./a.ts" },
        { R"J({"tool":"bash","args":{"command":"ls","workdir":"sub","filePath":"x"},"cwd":"/w"})J",
            "tool=Bash command=ls cwd=/w/sub" },
        { R"J({"tool":"todowrite","args":{"filePath":"x"}})J", "tool=TodoWrite" },
        { R"J({"tool":"codesearch"})J", "tool=WebSearch" },
        { R"J({"tool":"list"})J", "tool=LS" },
        { R"J({"tool":"mcp_thing","args":{"filePath":"x","command":"y"}})J", "tool=mcp_thing" },
        { R"J({"tool":"read","transcript":""})J", "tool=Read transcript=" },
        { R"J({"tool":"task","session_id":"s2","parent_id":"p","title":"Dig (@general subagent)"})J",
            "tool=Task agent=s2 agent_kind=general" },
        { R"J({"tool":"task","session_id":"s2","parent_id":"p","title":"Dig (@general helper)"})J", "tool=Task agent=s2" },
        { R"J({"tool":"task","session_id":"s2","parent_id":"p","title":"Dig (@ subagent)"})J", "tool=Task agent=s2" },
        { R"J({"tool":"task","session_id":"s2"})J", "tool=Task" },
    });
    // The payload has neither parent_id nor title, so the agent and its kind can only come from
    // the log written above.
    EXPECT_EQ(parse("opencode", R"J({"tool":"grep","session_id":"ses_child","transcript":")J" + log_path + "\"}"),
        "tool=Grep transcript=" + log_path + " agent=ses_child agent_kind=explore");
}

}
