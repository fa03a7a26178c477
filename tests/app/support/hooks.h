#pragma once
// Real hook traffic for window tests: the agent CLIs' own PreToolUse payloads
// (tests/fixtures/agents), aimed at a project folder and sent through the
// program's `quorbs hook` into a terminal's hive, as the agents send them.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/spawn.h"

namespace hooks {

namespace fs = std::filesystem;

inline fs::path const QUORBS = fs::path(TARVEL_BIN_DIR) / "quorbs";

struct Payload {
    std::string cli;
    std::string text;
    std::string cwd; // the folder the recording was made in
};

// Claude Code's Bash and Read, Codex's shell, patch and a subagent's shell, Gemini CLI's shell and read.
inline std::vector<Payload> const& payloads()
{
    static std::vector<Payload> const all = [] {
        fs::path dir = fs::path(TARVEL_FIXTURES) / "agents";
        std::vector<Payload> out;
        auto add = [&](char const* cli, char const* file, char const* cwd) {
            auto text = base::read_file(dir / file);
            EXPECT_TRUE(text.is_ok()) << file;
            out.push_back({ cli, text.is_ok() ? *text : std::string(), cwd });
        };
        add("claude", "claude/pre-tool-use-2.json", "/home/user/work/claude");
        add("claude", "claude/pre-tool-use-1.json", "/home/user/work/claude");
        add("codex", "codex/pre-tool-use-1.json", "/home/user/work/codex");
        add("gemini", "gemini/hook-2.json", "/home/user/work/gemini");
        add("codex", "codex/pre-tool-use-3.json", "/home/user/work/codex");
        add("codex", "codex/subagent-pre-tool-use-3.json", "/home/user/work/codex");
        add("gemini", "gemini/hook-1.json", "/home/user/work/gemini");
        return out;
    }();
    return all;
}

inline void replace_all(std::string& text, std::string const& from, std::string const& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Call `n` of the round: its payload moved into `project`, with a call id and a file name of its own.
inline std::string payload_for(size_t n, fs::path const& project, Payload const& p)
{
    std::string text = p.text;
    replace_all(text, p.cwd, project.string());
    replace_all(text, "hello.txt", "file-" + std::to_string(n % 9) + ".txt");
    replace_all(text, "\"tool_use_id\":\"", "\"tool_use_id\":\"n" + std::to_string(n) + "-");
    return text;
}

// Sends calls `first` .. `first + count - 1` of the round into the hive, one hook run each.
inline void send(fs::path const& hive, fs::path const& project, size_t count, size_t first = 0)
{
    using namespace std::chrono_literals;
    ASSERT_TRUE(fs::exists(QUORBS)) << QUORBS;
    auto const& all = payloads();
    for (size_t n = first; n < first + count; ++n) {
        auto const& p = all[n % all.size()];
        base::SpawnOptions options;
        options.argv = { QUORBS.string(), "hook", "--cli", p.cli };
        options.env = { { "QUORBS_HIVE", hive.string() } };
        options.stdin_data = payload_for(n, project, p);
        options.timeout = 10s;
        auto r = base::run(options);
        ASSERT_TRUE(r.is_ok() && r->success()) << "hook " << n;
    }
}

}
