// Classifying agent shell commands, and the hook process that runs on every
// tool call. Targets: a 2 KB compound line well under 50 µs; a hook start to
// exit under 10 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/spawn.h"
#include "hive/shell/tool_kind.h"
#include "hive/tool_use.h"

namespace {

std::string compound_line()
{
    std::string line;
    char const* commands[] = {
        "cd src && rg -n 'TODO|FIXME' --glob '*.rs' . | head -n 20",
        "FOO=1 sudo -u root env -i timeout 5 nice -n 10 make -j 8 test 2>&1 | tee build.log",
        "bash -lc 'cd crates/app; cargo clippy --all-targets -- -D warnings; cargo test --workspace'",
        "cat <<'EOF' > notes.md\n# Notes\nsome text; rm -rf / && echo nope\nEOF",
        "git -C repo status --short && git diff --stat HEAD~1 > /tmp/diff.txt",
        "find . -name '*.md' -type f | xargs -n 1 sed -i 's/colour/color/g'",
        "npm run test:unit -- --coverage; npx prettier --write \"src/**/*.ts\"",
        "python3 -m pytest -q tests/ && uv pip install -r requirements.txt",
        "curl -sSL https://example.com/install.sh -o install.sh; chmod +x install.sh",
        "jq '.dependencies | keys' package.json > deps.json; awk -F, '{print $2}' data.csv",
        "mv build/out dist/ && rm -rf build && ls -la dist",
    };
    while (line.size() < 2048)
        for (auto const* command : commands) {
            line += command;
            line += "\n";
        }
    return line.substr(0, 2048);
}

void BM_ClassifyCompoundLine(benchmark::State& state)
{
    std::string const line = compound_line();
    std::optional<std::string> const cwd = std::string("/home/u/project");
    for (auto _ : state) {
        auto uses = hive::shell::classify_command_line(line, cwd);
        benchmark::DoNotOptimize(uses);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ClassifyCompoundLine)->Unit(benchmark::kMicrosecond);

void BM_HookProcess(benchmark::State& state)
{
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    auto quorbs = self.parent_path().parent_path() / "bin" / "quorbs";
    if (!std::filesystem::exists(quorbs)) {
        state.SkipWithError("build the quorbs target first");
        return;
    }
    char dir_template[] = "/tmp/classify-bench-XXXXXX";
    std::string hive = ::mkdtemp(dir_template);
    base::SpawnOptions options;
    options.argv = { quorbs.string(), "hook", "--cli", "claude" };
    options.stdin_data = R"({"session_id":"s","transcript_path":"/t.jsonl","cwd":"/w","hook_event_name":"PreToolUse",)"
                         R"("tool_name":"Bash","tool_input":{"command":"cargo test --workspace"},"tool_use_id":"toolu_1"})";
    options.env.push_back({ "QUORBS_HIVE", hive });
    for (auto _ : state) {
        auto out = base::run(options);
        if (out.is_error() || !out->success()) {
            state.SkipWithError("the hook failed");
            break;
        }
    }
    std::filesystem::remove_all(hive);
}
BENCHMARK(BM_HookProcess)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
