// OpenCode's observer plugin, as written by the wiring, run under real node
// with a stand-in hook command that keeps what it is sent.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/spawn.h"
#include "hive/cli/agent_cli.h"
#include "hive/cli/wiring.h"
#include "hive/paths.h"
#include "hive/cli_support.h"
#include "hive/session.h"
#include "hive/trace.h"

namespace {

using namespace cli_test;

// Runs the plugin that the wiring writes in two node processes, one without QUORBS_HIVE and one
// with it. The driver script loads the plugin and calls its hooks, the plugin starts a small shell
// script as its hook command, and that script saves its input as payload.json. The payload and the
// session log of the second run then go through the OpenCode adapter and TranscriptTail, so writer
// and reader are checked against each other.
char const* const DRIVER = R"JS(
import { pathToFileURL } from "node:url";
const { QuorbsHive } = await import(pathToFileURL(process.argv[2]).href);
const outside = await QuorbsHive({ directory: "/w" });
if (process.env.QUORBS_HIVE) {
  const hooks = outside;
  const info = (extra) => ({ type: "message.updated", properties: { info: extra } });
  await hooks.event({ event: { type: "session.created", properties: { info: { id: "ses_c", parentID: "ses_p", title: "Look (@explore subagent)" } } } });
  await hooks.event({ event: { type: "session.updated", properties: { info: { id: "ses_c", parentID: "ses_p", title: "Look (@explore subagent)" } } } });
  await hooks.event({ event: { type: "session.updated", properties: { info: { id: "ses_c", parentID: "ses_p", title: "Look closer (@explore subagent)" } } } });
  await hooks.event({ event: info({ id: "m1", sessionID: "ses_c", role: "assistant", time: { created: 1767607200000 } }) });
  await hooks.event({ event: info({ id: "m1", sessionID: "ses_c", role: "assistant", modelID: "big", time: { created: 1767607200000, completed: 1767607260000 }, tokens: { input: 3, output: 4, reasoning: 0, cache: { read: 5, write: 6 } } }) });
  await hooks.event({ event: info({ id: "m1", sessionID: "ses_c", role: "assistant", time: { created: 1, completed: 2 } }) });
  await hooks.event({ event: info({ id: "m2", sessionID: "ses_c", role: "user", time: { created: 1767607100000 } }) });
  await hooks.event({ event: { type: "session.idle", properties: {} } });
  await hooks["tool.execute.before"](
    { tool: "edit", sessionID: "ses_c", callID: "call_1" },
    { args: { filePath: "a.ts", oldString: "x", newString: "y", content: "z", replaceAll: true } });
  await new Promise((done) => setTimeout(done, 300));
  console.log("hooks");
} else {
  console.log(JSON.stringify(outside));
}
)JS";

TEST(CliPlugin, RunsUnderNode)
{
    auto node = base::find_program("node");
    if (!node)
        GTEST_SKIP() << "node is not installed";
    TempDir dir;
    // The stand-in hook: keeps its standard input where the test can find it.
    auto exe = dir / "bin dir/quorbs";
    // The input goes to a temporary name and is then renamed, so payload.json does not exist until
    // it is complete and the wait below can't pick up half of it.
    write(exe, "#!/bin/sh\ncat > \"$(dirname \"$0\")/payload.tmp\" && mv \"$(dirname \"$0\")/payload.tmp\" \"$(dirname \"$0\")/payload.json\"\n");
    fs::permissions(exe, fs::perms::owner_all);
    auto plugin = dir / "plugins/quorbs-hive.js";
    // The script's folder has a space in its name, so the command has to be quoted well enough to
    // survive the shell.
    ASSERT_TRUE(hive::cli::wire_opencode_plugin(plugin, hive::cli::hook_command(exe, "opencode")).is_ok());
    // Makes node load the plugin's .js file as an ES module. The driver needs no such file because
    // of its .mjs ending.
    write(dir / "plugins/package.json", R"({"type":"module"})");
    write(dir / "driver.mjs", DRIVER);

    base::SpawnOptions options;
    options.argv = { node->string(), (dir / "driver.mjs").string(), plugin.string() };
    // An entry without a value takes the variable out of the child's environment, so one set
    // around the test run can't leak in.
    options.env.push_back({ "QUORBS_HIVE", std::nullopt });
    options.timeout = std::chrono::seconds(30);
    auto outside = base::run(options);
    ASSERT_TRUE(outside.is_ok());
    EXPECT_EQ(outside->exit_code, 0) << outside->err;
    // Outside a hive the plugin returns no hooks, and the driver prints that empty object.
    EXPECT_EQ(outside->out, "{}\n");

    auto hive_dir = dir / "hive";
    // The test makes just the hive folder; the "opencode" folder inside it is left to the plugin.
    fs::create_directories(hive_dir);
    options.env = { { "QUORBS_HIVE", hive_dir.string() } };
    auto inside = base::run(options);
    ASSERT_TRUE(inside.is_ok());
    ASSERT_EQ(inside->exit_code, 0) << inside->err;

    auto payload_file = dir / "bin dir/payload.json";
    // The hook is a process of its own and may finish after node does, so this waits up to 200
    // times 25 ms, which is 5 seconds.
    for (int i = 0; i < 200 && !fs::exists(payload_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(payload_file));
    auto payload = base::json::parse(read(payload_file)).value();
    auto log = hive_dir / "opencode/ses_c.jsonl";
    // Of the edit's arguments filePath and replaceAll are passed on, while the old, new and
    // content texts are left out. The title is the latest one the session events gave.
    EXPECT_EQ(base::json::compact(payload),
        base::json::compact(base::json::Value {
            { "tool", "edit" },
            { "args", { { "filePath", "a.ts" }, { "replaceAll", true } } },
            { "cwd", "/w" },
            { "session_id", "ses_c" },
            { "call_id", "call_1" },
            { "transcript", log.string() },
            { "parent_id", "ses_p" },
            { "title", "Look closer (@explore subagent)" },
        }));

    auto const& opencode = *hive::cli::adapter_by_id("opencode");
    auto trace = opencode.parse_hook(payload);
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->tool, "Edit");
    EXPECT_EQ(trace->path, fs::path("/w/a.ts"));
    EXPECT_EQ(trace->agent, "ses_c");
    EXPECT_EQ(trace->agent_kind, "explore");

    // The log holds each new title once and each message once, completed ones only.
    hive::session::TranscriptTail tail(log);
    tail.poll(opencode);
    EXPECT_EQ(tail.title, "Look closer (@explore subagent)");
    // Message m1 arrives three times: unfinished, finished, and finished again. It counts once,
    // with the model and tokens of the first finished event.
    EXPECT_EQ(tail.messages, 1u);
    EXPECT_EQ(tail.prompts, 1u);
    EXPECT_EQ(tail.model, "big");
    EXPECT_EQ(tail.cache_creation_tokens, 6u);
    std::string lines = read(log);
    // The four lines are the first title, the changed title, the finished m1 and the user's m2.
    // The update with an unchanged title and the idle event add none.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
}

}
