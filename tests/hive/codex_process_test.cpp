// Where Codex runs its tools: the arguments that keep a TUI's tools in its own
// process, the command lines of a shared server, and the real `codex` behind ours.

#include <gtest/gtest.h>

#include "hive/cli/codex.h"
#include "hive/cli_support.h"

namespace {

using namespace cli_test;
using Argv = std::vector<std::string>;
namespace codex = hive::cli::codex;

std::string shown(Argv const& args)
{
    std::string out;
    for (auto const& a : args)
        out += "[" + a + "]";
    return out;
}

TEST(CodexInProcess, OnlyTuiStartsGetNoDaemon)
{
    struct Case {
        Argv given;
        Argv expected;
    };
    Case const cases[] = {
        { {}, { "--no-daemon" } },
        { { "fix the tests" }, { "--no-daemon", "fix the tests" } },
        // A single word that is no subcommand is the prompt.
        { { "hello" }, { "--no-daemon", "hello" } },
        // Values of options are no subcommands, with the value apart or joined.
        { { "-m", "exec", "go" }, { "--no-daemon", "-m", "exec", "go" } },
        { { "-c", "model=o3", "--cd", "/w", "-i", "a.png" }, { "--no-daemon", "-c", "model=o3", "--cd", "/w", "-i", "a.png" } },
        { { "--model=o3", "-mo3", "--search", "hi" }, { "--no-daemon", "--model=o3", "-mo3", "--search", "hi" } },
        { { "--", "exec" }, { "--no-daemon", "--", "exec" } },
        // The TUI's own subcommands take the flag after their name.
        { { "resume", "--last" }, { "resume", "--no-daemon", "--last" } },
        { { "-p", "work", "fork", "0199" }, { "-p", "work", "fork", "--no-daemon", "0199" } },
        { { "agents" }, { "agents", "--no-daemon" } },
        // Everything else goes through untouched.
        { { "exec", "fix it" }, { "exec", "fix it" } },
        { { "e", "fix it" }, { "e", "fix it" } },
        { { "-m", "o3", "exec", "--json", "x" }, { "-m", "o3", "exec", "--json", "x" } },
        { { "login", "status" }, { "login", "status" } },
        { { "app-server", "--listen", "unix://" }, { "app-server", "--listen", "unix://" } },
        { { "mcp", "list" }, { "mcp", "list" } },
        { { "help" }, { "help" } },
        // Asked already, or running against a remote server (which refuses the flag).
        { { "--no-daemon", "hi" }, { "--no-daemon", "hi" } },
        { { "resume", "--no-daemon" }, { "resume", "--no-daemon" } },
        { { "--remote", "ws://h:1" }, { "--remote", "ws://h:1" } },
        { { "--remote=unix://", "resume" }, { "--remote=unix://", "resume" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(codex::in_process_arguments(c.given), c.expected) << shown(c.given);
}

TEST(CodexInProcess, SharedServerCommandLines)
{
    struct Case {
        Argv argv;
        bool shared;
    };
    Case const cases[] = {
        // As Codex 0.177.3 starts its daemon.
        { { "/home/u/.codex/packages/app-server-daemon/releases/0.177.3-x86_64-unknown-linux-musl/bin/codex", "app-server", "--listen",
              "unix://", "--analytics-default-enabled", "--managed-daemon" },
            true },
        { { "codex", "app-server", "--managed-daemon" }, true },
        { { "codex", "app-server", "--listen=ws://127.0.0.1:4500" }, true },
        { { "node", "/usr/lib/node_modules/@openai/codex/bin/codex.js", "app-server", "--listen", "unix:///run/c.sock" }, true },
        { { "/bin/sh", "/tmp/x/codex", "app-server", "--managed-daemon" }, true },
        // One client over standard input, and the TUI itself.
        { { "codex", "app-server" }, false },
        { { "codex", "app-server", "--listen", "stdio://" }, false },
        { { "codex", "--no-daemon" }, false },
        { { "codex", "exec", "app-server --managed-daemon" }, false },
        { { "/usr/bin/app-server", "--managed-daemon" }, false },
        { { "codex", "app-server", "--listen" }, false },
        { {}, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(codex::shared_server_command(c.argv), c.shared) << shown(c.argv);
}

// A running Codex as the terminal's foreground reads it: through our `codex`
// the real one runs with `--no-daemon`; by its full path a TUI reaches the
// shared server and its calls are counted nowhere; other commands never do.
TEST(CodexInProcess, TuisThatReachTheSharedServer)
{
    struct Case {
        Argv command_line;
        bool reaches;
    };
    Case const cases[] = {
        { { "node", "/w/deps/agents/node_modules/.bin/codex" }, true },
        { { "/usr/lib/node_modules/@openai/codex/vendor/x86_64-unknown-linux-musl/bin/codex", "fix it" }, true },
        { { "node", "/usr/lib/node_modules/@openai/codex/bin/codex.js", "resume", "--last" }, true },
        { { "node", "/w/deps/agents/node_modules/.bin/codex", "--no-daemon" }, false },
        { { "node", "/w/node_modules/.bin/codex", "resume", "--no-daemon", "--last" }, false },
        { { "codex", "exec", "fix it" }, false },
        { { "codex", "--remote", "ws://h:1" }, false },
        { { "node", "/tmp/app/cli.js" }, false },
        { {}, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(codex::tui_reaches_shared_server(c.command_line), c.reaches) << shown(c.command_line);
}

TEST(CodexInProcess, RealCodexIsTheFirstThatIsNotOurs)
{
    TempDir dir;
    auto make = [&](fs::path const& file, char const* text, fs::perms mode) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        fs::permissions(file, mode);
    };
    auto const exec = fs::perms(0755);
    // Ours: links to a `quorbs` executable, directly and through another link.
    make(dir / "prog" / "quorbs", "#!/bin/sh\n", exec);
    fs::create_directories(dir / "ours");
    fs::create_symlink("../prog/quorbs", dir / "ours" / "codex");
    fs::create_directories(dir / "ours2");
    fs::create_symlink(dir / "ours" / "codex", dir / "ours2" / "codex");
    make(dir / "plain" / "codex", "not runnable", fs::perms(0644));
    fs::create_directories(dir / "folder" / "codex");
    make(dir / "npm" / "lib" / "codex.js", "#!/usr/bin/env node\n", exec);
    fs::create_directories(dir / "npm" / "bin");
    fs::create_symlink("../lib/codex.js", dir / "npm" / "bin" / "codex");
    make(dir / "later" / "codex", "#!/bin/sh\n", exec);

    auto list = [&](std::initializer_list<char const*> parts) {
        std::string out;
        for (auto const* p : parts)
            out += (out.empty() ? "" : ":") + (dir / p).string();
        return out;
    };
    EXPECT_EQ(codex::real_codex(list({ "ours", "ours2", "plain", "folder", "missing", "npm/bin", "later" })), dir / "npm" / "bin" / "codex");
    EXPECT_EQ(codex::real_codex(list({ "ours", "later" })), dir / "later" / "codex");
    EXPECT_EQ(codex::real_codex(list({ "ours", "ours2", "plain" })), std::nullopt);
    EXPECT_EQ(codex::real_codex(""), std::nullopt);
}

}
