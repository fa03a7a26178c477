#include <gtest/gtest.h>

#include "base/spawn.h"
#include "hive/paths.h"
#include "hive/support/hive_env.h"

namespace fs = std::filesystem;

// The hook line as a real shell reads it, with a quorbs stand-in that reports
// the arguments it was given.
TEST(HookCommand, RunsUnderARealShell)
{
    hive_test::TempDir dir;
    for (std::string_view sub : { "plain", "with blank", "it's odd", "blank and 'quote'", "$HOME `x` \"y\"" }) {
        auto exe = dir.path() / std::string(sub) / "bin" / "quorbs";
        hive_test::write_file(exe, "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\"\n");
        fs::permissions(exe, fs::perms::owner_all);

        auto line = hive::cli::hook_command(exe, "gemini");
        base::SpawnOptions options;
        options.argv = { "/bin/sh", "-c", line };
        auto out = base::run(options);
        ASSERT_TRUE(out.is_ok()) << out.error();
        EXPECT_EQ(out->exit_code, 0) << line << "\n" << out->err;
        EXPECT_EQ(out->out, exe.string() + "|hook|--cli|gemini|") << line;
    }
}
