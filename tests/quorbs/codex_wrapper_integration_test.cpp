// The quorbs tool started as `codex` from a terminal's PATH: it runs the real
// Codex further on the PATH, with every argument as it came.

#include <gtest/gtest.h>

#include "base/spawn.h"
#include "hive/cli_support.h"
#include "quorbs/quorbs_bin.h"

namespace {

using namespace cli_test;

struct Wrapper {
    Wrapper()
    {
        fs::create_directories(dir / "ours");
        fs::create_symlink(QUORBS, dir / "ours" / "codex");
        fs::create_directories(dir / "real");
        // Prints each argument on a line of its own, argv[0] first.
        std::ofstream(dir / "real" / "codex") << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\"\n";
        fs::permissions(dir / "real" / "codex", fs::perms(0755));
    }
    base::Output run(std::vector<std::string> args, std::string const& path)
    {
        base::SpawnOptions options;
        options.argv = { (dir / "ours" / "codex").string() };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env = { { "PATH", path } };
        options.timeout = std::chrono::seconds(20);
        auto result = base::run(options);
        EXPECT_TRUE(result.is_ok());
        return result.is_ok() ? *result : base::Output {};
    }
    TempDir dir;
};

TEST(CodexWrapper, RunsTheRealCodexWithTheArgumentsAsTheyCame)
{
    Wrapper w;
    auto path = (w.dir / "ours").string() + ":" + (w.dir / "real").string();
    auto real = (w.dir / "real" / "codex").string();
    auto tui = w.run({ "fix the \"tests\"", "", "-m", "o3" }, path);
    EXPECT_EQ(tui.exit_code, 0);
    EXPECT_EQ(tui.out, real + "\n--no-daemon\nfix the \"tests\"\n\n-m\no3\n");
    auto exec = w.run({ "exec", "--json", "fix it" }, path);
    EXPECT_EQ(exec.out, real + "\nexec\n--json\nfix it\n");
}

TEST(CodexWrapper, WithoutARealCodexSaysSo)
{
    Wrapper w;
    auto out = w.run({ "hello" }, (w.dir / "ours").string() + ":" + (w.dir / "missing").string());
    EXPECT_EQ(out.exit_code, 127);
    EXPECT_EQ(out.err, "codex: command not found\n");
    EXPECT_EQ(out.out, "");
}

}
