// Command lines into tool uses, as the feed shows them.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hive/cli_support.h"
#include "hive/shell/tool_kind.h"
#include "hive/tool_use.h"

namespace {

// "Tool|detail|target" per use; the target part is empty when there is none.
std::vector<std::string> uses(std::string const& line, std::optional<std::string> cwd = std::string("/p"))
{
    std::vector<std::string> out;
    for (auto const& use : hive::shell::classify_command_line(line, cwd))
        out.push_back(use.tool + "|" + use.detail + "|" + use.target.value_or(""));
    return out;
}

using V = std::vector<std::string>;

struct LineCase {
    char const* line;
    V expected;
};

void check(std::vector<LineCase> const& cases)
{
    for (auto const& c : cases)
        EXPECT_EQ(uses(c.line), c.expected) << "line: " << c.line;
}

class ShellClassify : public ::testing::Test {
protected:
    void SetUp() override { m_env.set("HOME", "/home/u"); }
    cli_test::Env m_env;
};

TEST_F(ShellClassify, SequencesPipelinesAndDirectoryChanges)
{
    check({
        { "ls; cat a.txt", { "LS|.|", "Read|a.txt|/p/a.txt" } },
        { "cd src && cat main.txt", { "Read|main.txt|/p/src/main.txt" } },
        { "cd src | cat main.txt", { "Read|main.txt|/p/main.txt" } },
        { "cd; cat x", { "Read|x|/home/u/x" } },
        { "cd - && cat x", { "Read|x|/p/x" } },
        { "cd $X; cat x", { "Read|x|" } },
        { "cd a; bash -c 'cd b; cat x'; cat y", { "Read|x|/p/a/b/x", "Read|y|/p/a/b/y" } },
        { "(cd sub); cat x", { "Read|x|/p/sub/x" } },
        { "pushd ../q >/dev/null; cat ~/n.md", { "Read|~/n.md|/home/u/n.md" } },
        { "make | grep error", { "Build|make|" } },
        { "ps aux | grep node", { "Ps|ps aux|" } },
        { "", {} },
        { "# only a comment", {} },
        { "echo a#b", {} },
        { "cat a#b", { "Read|a#b|/p/a#b" } },
    });
}

TEST_F(ShellClassify, Redirects)
{
    check({
        { "echo hi > out.txt 2>&1", { "Write|out.txt|/p/out.txt" } },
        { "echo hi >> log.txt", { "Edit|log.txt|/p/log.txt" } },
        { "echo hi > /dev/null", {} },
        { "make &> all.log", { "Build|make|", "Write|all.log|/p/all.log" } },
        { "echo x >& all.log", { "Write|all.log|/p/all.log" } },
        { "echo x >&2", {} },
        { "echo x >| forced.txt", { "Write|forced.txt|/p/forced.txt" } },
        { "echo 2 > x", { "Write|x|/p/x" } },
        { "cat a >>& b", { "Read|a|/p/a", "Edit|b|/p/b" } },
        { "cat < in.txt", {} },
        { "wc 2 > x", { "Read|2|/p/2", "Write|x|/p/x" } },
        { "echo > $OUT", { "Write|$OUT|" } },
        { "echo >", {} },
    });
}

TEST_F(ShellClassify, PrefixesAndWrappers)
{
    check({
        { "FOO=1 BAR=2 sudo -u root env -i timeout 5 nice -n 10 make test", { "Test|make test|" } },
        { "command -v git", {} },
        { "command git status", { "Git|status|" } },
        { "exec -a name cat w", { "Name|name cat w|" } },
        { "sudo -- -x", { "-x|-x|" } },
        { "if true; then cat a; fi", { "Read|a|/p/a" } },
        { "! grep -q x f", { "Grep|x · f|" } },
        { "/usr/bin/env FOO=1 cat a", { "Read|a|/p/a" } },
        { "xargs -n 1 rm -f", { "Delete||" } },
        { "timeout --signal=KILL 10 cargo test", { "Test|cargo test|" } },
        { "2=x cat a", { "2=x|2=x cat a|" } },
        // A value option with no value and no command after it.
        { "sudo -u", {} },
        { "xargs -n", {} },
        { "nice -n", {} },
        { "env -u", {} },
        { "timeout -s", {} },
        { "time -o", {} },
        { "sudo -u; cat a", { "Read|a|/p/a" } },
    });
}

TEST_F(ShellClassify, NestedShells)
{
    check({
        { "bash -lc 'cat a; cat b'", { "Read|a|/p/a", "Read|b|/p/b" } },
        { "bash script.sh", { "script.sh|bash script.sh|" } },
        { "sh -o pipefail -c 'cat x' > log", { "Read|x|/p/x", "Write|log|/p/log" } },
        { "bash", { "Bash|bash|" } },
        // Four levels below the line itself are looked into, a fifth is not.
        { R"(bash -c "bash -c \"bash -c 'bash -c \\\"cat deep\\\"'\"")", { "Read|deep|/p/deep" } },
        { R"(sh -c "sh -c \"sh -c 'sh -c \\\"sh -c cat\\\" > out'\"")", { "Write|out|/p/out" } },
    });
}

TEST_F(ShellClassify, HereDocuments)
{
    check({
        { "cat <<'EOF' > notes.md\nrm -rf /\nEOF\ncat done", { "Write|notes.md|/p/notes.md", "Read|done|/p/done" } },
        { "cat <<-END\n\tls\n\tEND\ncat z", { "Read|z|/p/z" } },
        { "apply_patch <<'PATCH'\n*** Begin Patch\n*** Add File: b.txt\n*** Update File: a.txt\n*** End Patch\nPATCH",
            { "Write|b.txt|/p/b.txt", "Edit|a.txt|/p/a.txt" } },
        { "apply_patch <<EOF\nnothing here\nEOF", { "Edit|apply_patch <<EOF|" } },
        { "perl -pi -e 's/x/y/' <<X\nX", { "Edit|perl -pi -e s/x/y/ <<X|" } },
        { "cat <<A <<B\na\nA\nls\nB\ncat c", { "Read|c|/p/c" } },
        { "cat <<EOF\nunterminated", {} },
    });
}

TEST_F(ShellClassify, CapAtTwentyFour)
{
    std::string line;
    for (int i = 0; i < 30; ++i)
        line += "cat x; ";
    EXPECT_EQ(uses(line).size(), 24u);
    // One command may take the list past the cap; the result is still cut.
    std::string many = "cat";
    for (int i = 0; i < 30; ++i)
        many += " f" + std::to_string(i);
    auto cut = uses(many + "; ls");
    ASSERT_EQ(cut.size(), 24u);
    EXPECT_EQ(cut.back(), "Read|f23|/p/f23");
}

TEST_F(ShellClassify, FileCommands)
{
    check({
        { "echo hi", {} },
        { "/usr/bin/cat a.txt", { "Read|a.txt|/p/a.txt" } },
        { "cat", {} },
        { "cat -", { "Read|-|" } },
        { "head -n 5 a.txt", { "Read|a.txt|/p/a.txt" } },
        { "tail +3 a.txt", { "Read|a.txt|/p/a.txt" } },
        { "bat -l rust src/x.rs", { "Read|src/x.rs|/p/src/x.rs" } },
        { "sed -i 's/a/b/' x.txt y.txt", { "Edit|x.txt|/p/x.txt", "Edit|y.txt|/p/y.txt" } },
        { "sed -n 1,5p x.txt", { "Read|x.txt|/p/x.txt" } },
        { "sed -e s/a/b/ x.txt", { "Read|x.txt|/p/x.txt" } },
        { "sed --in-place=.bak s/a/b/ x", { "Edit|x|/p/x" } },
        { "sed -i s/a/b/", { "Edit|sed -i s/a/b/|" } },
        { "awk -F, '{print $1}' data.csv n=3", { "Read|data.csv|/p/data.csv" } },
        { "awk -f prog.awk in.txt", { "Read|in.txt|/p/in.txt" } },
        { "jq .name package.json", { "Read|package.json|/p/package.json" } },
        { "jq -f prog.jq a.json", { "Read|a.json|/p/a.json" } },
        { "jq --arg k v .x a.json", { "Read|a.json|/p/a.json" } },
        { "perl -pi -e 's/x/y/' a.txt", { "Edit|a.txt|/p/a.txt" } },
        { "perl script.pl", { "Perl|perl script.pl|" } },
        { "tee -a log.txt", { "Edit|log.txt|/p/log.txt" } },
        { "tee out", { "Write|out|/p/out" } },
        { "touch -t 202001010000 a b", { "Write|a|/p/a", "Write|b|/p/b" } },
        { "mkdir -p -m 755 build/out", { "Write|build/out|" } },
        { "mv a b dir/", { "Move|a b → dir/|" } },
        { "cp -t dest x", { "Move|x|" } },
        { "rm -rf build", { "Delete|build|" } },
        { "rm", { "Delete||" } },
        { "patch -p1 a.c", { "Edit|a.c|/p/a.c" } },
        { "patch -p1 < fix.diff", { "Edit|patch -p1|" } },
        { "cat '../x/./y' /etc/hosts *.md", { "Read|../x/./y|/x/y", "Read|/etc/hosts|/etc/hosts", "Read|*.md|" } },
        { "sort a | uniq", {} },
    });
}

TEST_F(ShellClassify, SearchListingWebAndGit)
{
    check({
        { "ls", { "LS|.|" } },
        { "tree -L 2 src", { "LS|src|" } },
        { "find . -name '*.md' -type f", { "Glob|*.md · .|" } },
        { "find -name=x", { "Glob|x|" } },
        { "fd -e md notes docs", { "Glob|notes · docs|" } },
        { "locate foo bar", { "Glob|foo bar|" } },
        { "grep -rn error src", { "Grep|error · src|" } },
        { "grep -e one -e two a b", { "Grep|one · a b|" } },
        { "grep --regexp=x -- -file", { "Grep|x · -file|" } },
        { "grep", { "Grep||" } },
        { "rg -e foo -g '*.md'", { "Grep|foo|" } },
        { "rg --files -g '*.md' docs", { "Glob|*.md · docs|" } },
        { "cat log | grep -v x out.txt", { "Read|log|/p/log", "Grep|x · out.txt|" } },
        { "curl -s https://example.com/a?b", { "WebFetch|https://example.com/a?b|" } },
        { "wget example.com", { "WebFetch|example.com|" } },
        { "git -C repo commit -m 'fix it'", { "Git|commit -m 'fix it'|" } },
        { "git ls-files", { "Glob|ls-files|" } },
        { "git grep foo src", { "Grep|foo · src|" } },
        { "ls | git grep foo", { "LS|.|", "Grep|foo|" } },
        { "git", { "Git||" } },
        { "gh pr view 12", { "GitHub|pr view 12|" } },
    });
}

TEST_F(ShellClassify, Fallbacks)
{
    check({
        { "./run.sh", { "run.sh|./run.sh|" } },
        { "docker ps", { "Docker|docker ps|" } },
        { "\"$EDITOR\" a", { "Bash|$EDITOR a|" } },
        { "task build", { "Task|task build|" } },
        { "ßtool x", { "SStool|ßtool x|" } },
    });
    auto docker = hive::shell::classify_command_line("docker ps", std::nullopt);
    ASSERT_EQ(docker.size(), 1u);
    EXPECT_EQ(docker[0].group, 6);
    auto task = hive::shell::classify_command_line("task build", std::nullopt);
    EXPECT_EQ(task[0].group, 4);
}

TEST_F(ShellClassify, BuildToolsAndPackageManagers)
{
    struct KindCase {
        char const* line;
        char const* tool;
    };
    KindCase const cases[] = {
        { "npm test", "Test" }, { "npm run build", "Build" }, { "npm run test:unit", "Test" },
        { "npm run lint -- --fix", "Lint" }, { "npm run", "Run" }, { "npm start", "Run" }, { "npm ci", "Install" },
        { "npm exec -- jest", "Test" }, { "npm --silent", "Npm" }, { "npm publish", "Npm" },
        { "yarn", "Install" }, { "yarn --frozen-lockfile", "Install" }, { "bun x tsc", "Lint" },
        { "bun index.ts", "Run" }, { "deno fmt", "Lint" }, { "yarn storybook", "Run" }, { "pnpm build:prod", "Build" },
        { "cargo build --release", "Build" }, { "cargo nextest run", "Test" }, { "cargo +nightly fmt", "Lint" },
        { "cargo", "Cargo" }, { "go mod tidy", "Install" }, { "go run .", "Run" }, { "cargo clippy", "Lint" },
        { "flutter pub get", "Flutter" },
        { "python -m pytest -q", "Test" }, { "python3 -m pip install x", "Install" }, { "python3 -m pip list", "Python" },
        { "python3 -m venv env", "Python" }, { "python3 -m compileall", "Python" },
        { "python manage.py migrate", "Python" }, { "python3.12 -m mypy .", "Lint" }, { "py -m build", "Build" },
        { "uv", "Uv" }, { "uvx ruff check .", "Lint" }, { "uvx --from black black .", "Lint" },
        { "uv run python x.py", "Python" }, { "poetry run pytest", "Test" }, { "uv pip install x", "Install" },
        { "uv sync", "Install" }, { "poetry add x", "Install" }, { "pipx install x", "Install" },
        { "hatch test", "Test" }, { "uv build", "Build" }, { "uv venv", "Uv" },
        { "make", "Build" }, { "make test", "Test" }, { "make lint-fix", "Lint" }, { "make -j 8 install", "Install" },
        { "make CC=gcc", "Build" }, { "make -C sub test", "Test" }, { "make VERBOSE=1", "Build" }, { "make 4", "Build" },
        { "./gradlew testDebugUnitTest", "Test" }, { "./gradlew connectedAndroidTest", "Build" },
        { "gradlew ktlintCheck", "Lint" }, { "mvn package", "Build" }, { "mvn -P ci verify", "Build" },
        { "xcodebuild -scheme App test", "Test" }, { "xcodebuild -scheme App", "Build" },
        { "pip install -r req.txt", "Install" }, { "brew upgrade", "Install" }, { "apt-get update", "Install" },
        { "gem list", "Gem" }, { "npx prettier --write .", "Lint" }, { "npx -p typescript tsc", "Lint" },
        { "eslint --fix src", "Lint" }, { "pytest -x", "Test" }, { "gcc -o a a.c", "Build" },
        { "npm Build", "Npm" }, { "make Build", "Build" }, { "cargo BUILD", "Cargo" },
    };
    for (auto const& c : cases) {
        auto result = hive::shell::classify_command_line(c.line, std::nullopt);
        ASSERT_EQ(result.size(), 1u) << c.line;
        EXPECT_EQ(result[0].tool, c.tool) << c.line;
        EXPECT_FALSE(result[0].target) << c.line;
    }
    check({
        { "eslint --fix src", { "Lint|eslint --fix src|" } },
        { "npx -p typescript tsc --noEmit", { "Lint|tsc --noEmit|" } },
        { "npx", {} },
        { "npm exec", {} },
    });
}

TEST(ShellSubcommands, WordsAreExactAndScriptNamesTolerant)
{
    using hive::shell::script_kind;
    using hive::shell::subcommand_kind;
    EXPECT_EQ(subcommand_kind("build"), "Build");
    EXPECT_EQ(subcommand_kind("nextest"), "Test");
    EXPECT_EQ(subcommand_kind("typecheck"), "Lint");
    EXPECT_EQ(subcommand_kind("uninstall"), "Install");
    EXPECT_EQ(subcommand_kind("xtask"), "Run");
    EXPECT_FALSE(subcommand_kind("Build"));
    EXPECT_FALSE(subcommand_kind("tests"));
    EXPECT_FALSE(subcommand_kind(""));
    EXPECT_EQ(script_kind("test:unit"), "Test");
    EXPECT_EQ(script_kind("test-e2e"), "Test");
    EXPECT_EQ(script_kind("build.prod"), "Build");
    EXPECT_EQ(script_kind("dev_server"), "Run");
    EXPECT_FALSE(script_kind("storybook"));
    EXPECT_FALSE(script_kind("story-book"));
}

}
