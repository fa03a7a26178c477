// The stand-in `quorbs` run as a real process, as an agent tool's hook runs it.

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "base/spawn.h"
#include "hive/cli/agent_cli.h"
#include "hive/cli_support.h"
#include "quorbs/quorbs_bin.h"
#include "hive/trace.h"

namespace {

using namespace cli_test;

base::Output run_quorbs(std::vector<std::string> args, std::string const& input, std::optional<fs::path> hive)
{
    base::SpawnOptions options;
    options.argv = { QUORBS };
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdin_data = input;
    options.env.push_back({ "QUORBS_HIVE", hive ? std::optional(hive->string()) : std::nullopt });
    options.timeout = std::chrono::seconds(20);
    auto result = base::run(options);
    EXPECT_TRUE(result.is_ok());
    return std::move(result).value();
}

std::string payload(std::string const& id, std::string const& command = "ls")
{
    base::json::Value value = {
        { "session_id", "s1" },
        { "transcript_path", "/home/u/.claude/projects/p/s1.jsonl" },
        { "cwd", "/work/p" },
        { "hook_event_name", "PreToolUse" },
        { "tool_name", "Bash" },
        { "tool_input", { { "command", command }, { "description", "list" } } },
        { "tool_use_id", id },
    };
    return base::json::compact(value);
}

std::vector<std::string> lines_of(fs::path const& file)
{
    std::vector<std::string> lines;
    std::string text = read(file);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "the file ends inside a line";
    return lines;
}

TEST(QuorbsHook, ClaudeCodeCallAppendsOneTraceLine)
{
    TempDir hive;
    auto before = static_cast<std::uint64_t>(base::unix_millis());
    auto out = run_quorbs({ "hook", "--cli", "claude" }, payload("toolu_1", "cargo test"), hive.path());
    auto after = static_cast<std::uint64_t>(base::unix_millis());
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.out, "");

    auto lines = lines_of(hive / "trace.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    auto trace = hive::trace_from_json(base::json::parse(lines[0]).value()).value();
    EXPECT_EQ(trace.cli, "claude");
    EXPECT_EQ(trace.tool, "Bash");
    EXPECT_EQ(trace.command, "cargo test");
    EXPECT_EQ(trace.cwd, fs::path("/work/p"));
    EXPECT_EQ(trace.transcript, fs::path("/home/u/.claude/projects/p/s1.jsonl"));
    EXPECT_EQ(trace.id, "toolu_1");
    EXPECT_GE(trace.at, before);
    EXPECT_LE(trace.at, after);

    run_quorbs({ "hook", "--cli", "claude" }, payload("toolu_2"), hive.path());
    EXPECT_EQ(lines_of(hive / "trace.jsonl").size(), 2u);
}

TEST(QuorbsHook, AlwaysAnswers)
{
    TempDir hive;
    // Cursor CLI waits for a JSON answer, also when the payload is unreadable.
    for (std::string input : { payload("c1"), std::string("not json"), std::string() }) {
        auto out = run_quorbs({ "hook", "--cli", "cursor" }, input, hive.path());
        EXPECT_EQ(out.exit_code, 0);
        EXPECT_EQ(out.out, "{}\n");
    }
    EXPECT_EQ(lines_of(hive / "trace.jsonl").size(), 1u);

    auto unknown = run_quorbs({ "hook", "--cli", "nobody" }, payload("x"), hive.path());
    EXPECT_EQ(unknown.exit_code, 0);
    EXPECT_EQ(lines_of(hive / "trace.jsonl").size(), 1u);

    // Outside a hive nothing is written, and the answer is the same.
    TempDir elsewhere;
    auto outside = run_quorbs({ "hook", "--cli", "cursor" }, payload("c2"), std::nullopt);
    EXPECT_EQ(outside.exit_code, 0);
    EXPECT_EQ(outside.out, "{}\n");
    auto missing = run_quorbs({ "hook", "--cli", "claude" }, payload("c3"), elsewhere / "gone");
    EXPECT_EQ(missing.exit_code, 0);
    EXPECT_FALSE(fs::exists(elsewhere / "gone"));
}

TEST(QuorbsHook, ConcurrentHooksLeaveWholeLines)
{
    TempDir hive;
    constexpr int count = 20;
    // Lines longer than a pipe buffer, so a torn write would show.
    std::string long_command = "echo " + std::string(6000, 'x');
    std::vector<base::Child> children;
    for (int i = 0; i < count; ++i) {
        base::SpawnOptions options;
        options.argv = { QUORBS, "hook", "--cli", "claude" };
        options.stdin_data = "";
        options.env.push_back({ "QUORBS_HIVE", hive.path().string() });
        auto child = base::spawn(options);
        ASSERT_TRUE(child.is_ok()) << child.error();
        children.push_back(std::move(child).value());
    }
    for (int i = 0; i < count; ++i) {
        std::string input = payload("call-" + std::to_string(i), long_command);
        ASSERT_EQ(::write(children[i].stdin_fd(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    for (auto& child : children)
        child.close_stdin();
    for (auto& child : children)
        EXPECT_EQ(child.wait(), 0);

    auto lines = lines_of(hive / "trace.jsonl");
    ASSERT_EQ(lines.size(), static_cast<size_t>(count));
    std::set<std::string> ids;
    for (auto const& line : lines) {
        auto trace = hive::trace_from_json(base::json::parse(line).value()).value();
        EXPECT_EQ(trace.command, long_command);
        ids.insert(trace.id.value_or(""));
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(count));
}

// What the program wires is what the agent tool runs: the command from each
// configuration file, through a shell, leaves one trace line of that tool.
TEST(QuorbsHook, WiredCommandsWriteTraces)
{
    Home home;
    auto exe = home / "data dir/bin/quorbs";
    fs::create_directories(exe.parent_path());
    fs::copy_file(QUORBS, exe);
    TempDir hive;

    struct Case {
        char const* id;
        char const* config;
        char const* pointer;
        char const* payload;
        char const* tool;
    };
    Case const cases[] = {
        { "claude", ".claude/settings.json", "/hooks/PreToolUse/0/hooks/0/command",
            R"({"tool_name":"Read","tool_input":{"file_path":"a.rs"},"cwd":"/w"})", "Read" },
        { "codex", ".codex/hooks.json", "/hooks/PreToolUse/0/hooks/0/command",
            R"({"tool_name":"apply_patch","tool_input":{"command":"*** Add File: n.txt\n"},"cwd":"/w"})", "Write" },
        { "gemini", ".gemini/settings.json", "/hooks/BeforeTool/0/hooks/0/command",
            R"({"tool_name":"run_shell_command","tool_input":{"command":"ls"},"cwd":"/w"})", "Bash" },
        { "cursor", ".cursor/hooks.json", "/hooks/postToolUse/0/command",
            R"({"tool_name":"Shell","tool_input":{"command":"ls"},"cwd":"/w"})", "Bash" },
    };
    size_t expected = 0;
    for (auto const& c : cases) {
        ASSERT_TRUE(hive::cli::adapter_by_id(c.id)->wire_hooks(exe).is_ok()) << c.id;
        auto config = base::json::parse(read(home / c.config)).value();
        std::string command = config.at(base::json::Value::json_pointer(c.pointer)).get<std::string>();

        base::SpawnOptions options;
        options.argv = { "/bin/sh", "-c", command };
        options.stdin_data = c.payload;
        options.env.push_back({ "QUORBS_HIVE", hive.path().string() });
        auto out = base::run(options);
        ASSERT_TRUE(out.is_ok());
        EXPECT_EQ(out->exit_code, 0) << command << "\n" << out->err;

        auto lines = lines_of(hive / "trace.jsonl");
        ASSERT_EQ(lines.size(), ++expected) << command;
        auto trace = hive::trace_from_json(base::json::parse(lines.back()).value()).value();
        EXPECT_EQ(trace.cli, c.id);
        EXPECT_EQ(trace.tool, c.tool);
    }
}

// OpenCode runs the hook from its plugin rather than from a settings file.
TEST(QuorbsHook, OpenCodePluginWritesTraces)
{
    auto node = base::find_program("node");
    if (!node)
        GTEST_SKIP() << "node is not installed";
    Home home;
    auto exe = home / "data dir/bin/quorbs";
    fs::create_directories(exe.parent_path());
    fs::copy_file(QUORBS, exe);
    auto plugin = hive::cli::adapter_by_id("opencode")->wire_hooks(exe);
    ASSERT_TRUE(plugin.is_ok()) << plugin.error();
    write(plugin->parent_path() / "package.json", R"({"type":"module"})");
    write(home / "driver.mjs", R"JS(
import { pathToFileURL } from "node:url";
const { QuorbsHive } = await import(pathToFileURL(process.argv[2]).href);
const hooks = await QuorbsHive({ directory: "/w" });
await hooks["tool.execute.before"]({ tool: "bash", sessionID: "ses_1", callID: "call_1" }, { args: { command: "make test" } });
)JS");
    TempDir hive;
    base::SpawnOptions options;
    options.argv = { node->string(), (home / "driver.mjs").string(), plugin->string() };
    options.env.push_back({ "QUORBS_HIVE", hive.path().string() });
    options.timeout = std::chrono::seconds(30);
    auto out = base::run(options);
    ASSERT_TRUE(out.is_ok());
    ASSERT_EQ(out->exit_code, 0) << out->err;

    // The hook runs on after node has gone.
    auto traces = hive / "trace.jsonl";
    for (int i = 0; i < 200 && (!fs::exists(traces) || read(traces).find('\n') == std::string::npos); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    auto lines = lines_of(traces);
    ASSERT_EQ(lines.size(), 1u);
    auto trace = hive::trace_from_json(base::json::parse(lines[0]).value()).value();
    EXPECT_EQ(trace.cli, "opencode");
    EXPECT_EQ(trace.tool, "Bash");
    EXPECT_EQ(trace.command, "make test");
    EXPECT_EQ(trace.cwd, fs::path("/w"));
    EXPECT_EQ(trace.id, "call_1");
    EXPECT_EQ(trace.transcript, hive.path() / "opencode/ses_1.jsonl");
}

// Whatever the hive file is or whoever holds it, the hook answers and exits.
TEST(QuorbsHook, NeverWaitsWithoutEnd)
{
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> prepare;
    };
    TempDir elsewhere;
    Case const cases[] = {
        { "a fifo", [](fs::path const& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); } },
        { "a symlink", [&](fs::path const& file) { fs::create_symlink(elsewhere / "target", file); } },
    };
    for (auto const& c : cases) {
        TempDir hive;
        auto file = hive / "trace.jsonl";
        c.prepare(file);
        auto out = run_quorbs({ "hook", "--cli", "cursor" }, payload("f1"), hive.path());
        EXPECT_FALSE(out.timed_out) << c.name;
        EXPECT_EQ(out.exit_code, 0) << c.name;
        EXPECT_EQ(out.out, "{}\n") << c.name;
    }
    EXPECT_FALSE(fs::exists(elsewhere / "target"));

    // Another process holds the lock and never lets go.
    TempDir hive;
    auto file = hive / "trace.jsonl";
    write(file, "");
    int held = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto locked = run_quorbs({ "hook", "--cli", "cursor" }, payload("l1"), hive.path());
    ::close(held);
    EXPECT_FALSE(locked.timed_out);
    EXPECT_EQ(locked.exit_code, 0);
    EXPECT_EQ(locked.out, "{}\n");
    EXPECT_EQ(read(file), "");

    // Standard input that is never closed, after a whole payload.
    base::SpawnOptions options;
    options.argv = { QUORBS, "hook", "--cli", "cursor" };
    options.stdin_data = "";
    options.env.push_back({ "QUORBS_HIVE", hive.path().string() });
    auto child = base::spawn(options);
    ASSERT_TRUE(child.is_ok()) << child.error();
    std::string input = payload("s1");
    ASSERT_EQ(::write(child->stdin_fd(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
    std::optional<int> code;
    for (int i = 0; i < 400 && !code; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        code = child->try_wait();
    }
    if (!code)
        child->kill(SIGKILL);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read(file), "");
}

TEST(QuorbsHook, AShortWriteLeavesNoPartialLine)
{
    TempDir hive;
    auto file = hive / "trace.jsonl";
    std::string before = std::string(1000, 'x') + "\n";
    write(file, before);
    // bash counts the file size limit in KiB: the line runs past it.
    base::SpawnOptions options;
    options.argv = { "/bin/bash", "-c", "ulimit -f 1; exec \"$0\" hook --cli claude", QUORBS };
    options.stdin_data = payload("w1");
    options.env.push_back({ "QUORBS_HIVE", hive.path().string() });
    auto out = base::run(options);
    ASSERT_TRUE(out.is_ok());
    EXPECT_EQ(out->exit_code, 0) << out->err;
    EXPECT_EQ(read(file), before);
}

TEST(QuorbsHook, OverlongPathsAreLeftOut)
{
    TempDir hive;
    base::json::Value value = {
        { "session_id", "s1" },
        { "transcript_path", "/t/" + std::string(9000, 't') },
        { "cwd", "/work/p" },
        { "hook_event_name", "PreToolUse" },
        { "tool_name", "Read" },
        { "tool_input", { { "file_path", "/p/" + std::string(9000, 'p') } } },
        { "tool_use_id", "r1" },
    };
    run_quorbs({ "hook", "--cli", "claude" }, base::json::compact(value), hive.path());
    auto lines = lines_of(hive / "trace.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    auto trace = hive::trace_from_json(base::json::parse(lines[0]).value()).value();
    EXPECT_EQ(trace.tool, "Read");
    EXPECT_FALSE(trace.path);
    EXPECT_FALSE(trace.transcript);
    EXPECT_EQ(trace.cwd, fs::path("/work/p"));
}

TEST(QuorbsHook, OtherSubcommandsBelongToTheFullTool)
{
    for (char const* sub : { "fly", "swarm", "status", "merge", "drop", "wire" }) {
        auto out = run_quorbs({ sub }, "", std::nullopt);
        EXPECT_EQ(out.exit_code, 2) << sub;
        EXPECT_NE(out.err.find("full quorbs tool"), std::string::npos) << sub;
        EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << sub;
    }
}

}

// Cursor may close its end before the reply: the hook still ends well, not by SIGPIPE.
TEST(QuorbsHook, AClosedReplyPipeIsNoFailure)
{
    TempDir hive;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // As an agent starts it: SIGPIPE at its default, whatever this test process does.
        std::signal(SIGPIPE, SIG_DFL);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::setenv("QUORBS_HIVE", hive.path().c_str(), 1);
        ::execl(QUORBS.c_str(), QUORBS.c_str(), "hook", "--cli", "cursor", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}
