/*
 * Sorts commands of compilers, linters, test runners, package managers and language toolchains
 * into kinds such as Build, Test, Lint, Install and Run, and records each as a use in the
 * ShellContext. `classify_build_tool` picks a handler by comparing the bare command name with the
 * tables. Some tables fix the kind by name alone, while other handlers read the subcommand, target
 * or script name. Wrappers such as `npx`, `uv run` and `pnpm exec` strip themselves off and pass
 * the inner command back to `classify_command`, so that command decides the result. Commands with
 * no recognised subcommand mostly end in `fallback_use`.
 */
#include <algorithm>

#include "hive/shell/classify.h"
#include "hive/shell/tool_kind.h"
#include "hive/shell/uses.h"
#include "hive/shell/words.h"

namespace hive::shell {

namespace {

// The tools in this table and the next two get their kind without a look at their arguments.
// Formatters and type checkers count as Lint too, so `prettier --write a.ts` and `tsc` are both
// Lint.
constexpr std::string_view LINT_TOOLS[] = { "tsc", "ruff", "mypy", "biome", "isort", "black", "eslint", "pylint",
    "ktlint", "oxlint", "flake8", "pyright", "rustfmt", "prettier", "swiftlint", "stylelint", "cargo-fmt",
    "shellcheck", "swiftformat", "cargo-clippy", "golangci-lint", "clippy-driver" };
constexpr std::string_view TEST_TOOLS[] = { "jest", "ctest", "mocha", "pytest", "vitest", "cypress", "playwright",
    "cargo-nextest" };
constexpr std::string_view BUILD_TOOLS[] = { "cc", "gcc", "g++", "c++", "tsup", "cmake", "rustc", "javac", "clang",
    "swiftc", "rollup", "clang++", "kotlinc", "esbuild", "webpack" };

constexpr std::string_view MAKE_LIKE[] = { "make", "just", "rake", "gmake", "ninja" };
constexpr std::string_view GRADLE_LIKE[] = { "ant", "sbt", "mvn", "mvnw", "gradle", "gradlew", "hvigor", "hvigorw" };
constexpr std::string_view TOOLCHAINS[] = { "go", "mix", "dart", "cargo", "swift", "bazel", "bazelisk", "dotnet",
    "flutter" };
constexpr std::string_view NODE_TOOLS[] = { "npm", "bun", "pnpm", "yarn", "deno" };
// Kept apart from NODE_TOOLS because the wrapped command follows these directly, with no `exec` or
// `run` word in between.
constexpr std::string_view RUNNERS[] = { "npx", "bunx", "pnpx" };
constexpr std::string_view PYTHON_TOOLS[] = { "uv", "uvx", "pdm", "pipx", "hatch", "poetry" };
constexpr std::string_view SYSTEM_PACKAGERS[] = { "apt", "apt-get", "pip", "pip3", "pod", "gem", "brew", "port",
    "conda", "mamba", "bundle", "rustup" };

// Options whose value is the next word; `collect_operands` skips both, so `make -C out test`
// leaves `test` as the target. Attached values such as `-j8` need no entry, since a word starting
// with a dash is dropped anyway.
OptionList const MAKE_OPTIONS = { "-C", "-f", "--file", "-j", "-l", "-o", "-W", "--directory", "--justfile" };
// `-x` has to be here: in `gradle build -x test` the excluded task is skipped as a value, and only
// `build` is left to judge.
OptionList const GRADLE_OPTIONS = { "-p", "-b", "-x", "--exclude-task", "-D", "-P" };

void kind_use(ShellContext& context, std::string_view kind, Words words, lex::Redirect const* heredoc)
{
    push_use(context, kind, command_detail(words, heredoc));
}

// Copies the views from `collect_operands` into strings, the form in which the callers hand them
// to `first_operand` and `has_lint_word`.
std::vector<std::string> owned(std::span<std::string_view const> views)
{
    return { views.begin(), views.end() };
}

// The prefix test takes in versioned names such as `python3` and `python3.12`.
bool is_python(std::string_view name)
{
    return name == "py" || (name.size() >= 6 && name.starts_with("python"));
}

// The command after uvx options or "uv run": its words, or none.
Words after_uv_options(Words args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // These take the next word as their value, so in `uv run --with rich pytest` both `--with`
        // and `rich` are passed over and `pytest` starts the command. The form `--with=rich` is
        // one word and falls under the dash test below.
        if (arg == "-p" || arg == "--with" || arg == "--from" || arg == "--python" || arg == "--package" || arg == "--env-file") {
            ++i;
            continue;
        }
        if (arg == "--")
            return args.subspan(std::min(i + 1, args.size()));
        if (arg.size() > 1 && arg.starts_with('-'))
            continue;
        return args.subspan(i);
    }
    return {};
}

// The first target decides through `script_kind`; a call without a target, or with one it doesn't
// know, counts as Build.
void classify_make_like(ShellContext& context, Words words, lex::Redirect const* heredoc)
{
    auto operands = owned(collect_operands(words.subspan(1), MAKE_OPTIONS));
    Args rest(operands);
    std::optional<std::string_view> kind;
    if (auto target = first_operand(rest))
        kind = script_kind(*target);
    kind_use(context, kind.value_or("Build"), words, heredoc);
}

void classify_gradle_like(ShellContext& context, Words words, lex::Redirect const* heredoc)
{
    auto operands = owned(collect_operands(words.subspan(1), GRADLE_OPTIONS));
    std::string_view kind = "Build";
    // A case-sensitive substring match over all tasks, so `:app:testDebug` counts as Test. Test is
    // tried before Lint and wins when a call names both.
    if (std::any_of(operands.begin(), operands.end(), [](std::string const& o) { return o.find("test") != o.npos; }))
        kind = "Test";
    else if (has_lint_word(operands))
        kind = "Lint";
    kind_use(context, kind, words, heredoc);
}

// Finds the first word that isn't an option and classifies from there: `npx -p typescript tsc
// --noEmit` is handled as `tsc --noEmit` and becomes Lint. With no command after the options,
// nothing is recorded.
void classify_runner(ShellContext& context, Words words, lex::Redirect const* heredoc, bool piped)
{
    Words args = words.subspan(1);
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "-p" || arg == "--package") {
            ++i;
            continue;
        }
        if (arg == "--") {
            if (i + 1 < args.size())
                classify_command(context, args.subspan(i + 1), heredoc, piped);
            return;
        }
        if (arg.size() > 1 && arg.starts_with('-'))
            continue;
        classify_command(context, args.subspan(i), heredoc, piped);
        return;
    }
}

void classify_system_packager(ShellContext& context, Words words, lex::Redirect const* heredoc)
{
    auto operands = collect_operands(words.subspan(1), {});
    // An unknown subcommand gives an empty optional, which compares unequal to "Install" and so
    // takes the fallback.
    if (!operands.empty() && subcommand_kind(operands.front()) == "Install")
        kind_use(context, "Install", words, heredoc);
    else
        fallback_use(context, words, heredoc);
}

}

void classify_toolchain(ShellContext& context, Words words, lex::Redirect const* heredoc)
{
    for (std::string_view arg : words.subspan(1)) {
        // The `+` test passes over a toolchain selector, so `cargo +nightly build` is judged by
        // `build`.
        if (arg.starts_with('-') || arg.starts_with('+'))
            continue;
        if (auto kind = subcommand_kind(arg)) {
            kind_use(context, *kind, words, heredoc);
            return;
        }
        // Only the first plain word can be the subcommand; later words are its arguments and
        // mustn't decide the kind.
        break;
    }
    fallback_use(context, words, heredoc);
}

void classify_node_tool(ShellContext& context, Words words, lex::Redirect const* heredoc, bool piped)
{
    std::string_view name = base_name(words.front());
    Words args = words.subspan(1);
    size_t i = 0;
    while (i < args.size() && !args[i].empty() && args[i].starts_with('-'))
        ++i;
    if (i == args.size()) {
        // A bare `yarn` installs the dependencies, unlike the other tools here.
        if (name == "yarn")
            kind_use(context, "Install", words, heredoc);
        else
            fallback_use(context, words, heredoc);
        return;
    }
    std::string_view sub = args[i];
    Words after = args.subspan(i + 1);
    // `pnpm exec -- jest` and `pnpm dlx jest` both continue as `jest`. When no command follows,
    // the call is taken as handled and leaves no use.
    if (sub == "x" || sub == "dlx" || sub == "exec") {
        for (size_t j = 0; j < after.size(); ++j) {
            std::string_view word = after[j];
            if (word == "--") {
                if (j + 1 < after.size())
                    classify_command(context, after.subspan(j + 1), heredoc, piped);
                return;
            }
            if (word.size() > 1 && word.starts_with('-'))
                continue;
            classify_command(context, after.subspan(j), heredoc, piped);
            return;
        }
        return;
    }
    if (sub == "run" || sub == "task" || sub == "run-script") {
        std::optional<std::string_view> kind;
        for (std::string_view word : after)
            if (word.empty() || !word.starts_with('-')) {
                // Just the script's name is looked up, not its arguments; a name without a known
                // kind, or a missing one, ends as Run.
                kind = script_kind(word);
                break;
            }
        kind_use(context, kind.value_or("Run"), words, heredoc);
        return;
    }
    // Must come before the prefix lookup at the end, which would cut `build.ts` at the dot and
    // look up `build` instead of seeing a file to run.
    for (std::string_view ext : { ".ts", ".tsx", ".js", ".jsx", ".mjs", ".cjs" })
        if (sub.ends_with(ext)) {
            kind_use(context, "Run", words, heredoc);
            return;
        }
    if (auto kind = subcommand_kind(sub)) {
        kind_use(context, *kind, words, heredoc);
        return;
    }
    // `npm` needs `run` for a custom script, whereas `yarn` and `pnpm` accept the script's name
    // directly, so only the others go on to the guess below.
    if (name == "npm") {
        fallback_use(context, words, heredoc);
        return;
    }
    std::optional<std::string_view> kind;
    // Tries the part before the first separator: `yarn test:unit` is looked up as `test`.
    if (auto cut = sub.find_first_of("-.:_"); cut != sub.npos)
        kind = subcommand_kind(sub.substr(0, cut));
    kind_use(context, kind.value_or("Run"), words, heredoc);
}

// Scripts, inline code and modules not named here stay under Python; `python3 -m unittest` becomes
// Test.
void classify_python(ShellContext& context, Words words, lex::Redirect const* heredoc)
{
    Words args = words.subspan(1);
    std::string_view kind = "Python";
    auto m = std::find(args.begin(), args.end(), "-m");
    // A trailing `-m` has no module after it, and reading one would go past the end.
    if (m != args.end() && m + 1 != args.end()) {
        std::string_view module = *(m + 1);
        if (module == "mypy" || module == "ruff" || module == "black" || module == "isort" || module == "flake8"
            || module == "pylint" || module == "pyright")
            kind = "Lint";
        else if (module == "nose2" || module == "pytest" || module == "unittest")
            kind = "Test";
        else if (module == "build")
            kind = "Build";
        else if (module == "pip" && has_install_word(args))
            kind = "Install";
    }
    kind_use(context, kind, words, heredoc);
}

// `uv run python -m pytest` passes through here, returns to `classify_command` with `python -m
// pytest` and ends as Test in `classify_python`.
void classify_python_tool(ShellContext& context, Words words, lex::Redirect const* heredoc, bool piped)
{
    std::string_view name = base_name(words.front());
    Words args = words.subspan(1);
    if (name == "uvx") {
        if (Words command = after_uv_options(args); !command.empty())
            classify_command(context, command, heredoc, piped);
        return;
    }
    size_t i = 0;
    while (i < args.size() && args[i].starts_with('-'))
        ++i;
    if (i == args.size()) {
        fallback_use(context, words, heredoc);
        return;
    }
    std::string_view sub = args[i];
    if (sub == "run") {
        if (Words command = after_uv_options(args.subspan(i + 1)); !command.empty())
            classify_command(context, command, heredoc, piped);
        return;
    }
    // `uv pip install` nests the real subcommand one word deeper, so the word after `pip` is
    // looked up.
    if (sub == "pip" && i + 1 < args.size() && subcommand_kind(args[i + 1]) == "Install") {
        kind_use(context, "Install", words, heredoc);
        return;
    }
    if (auto kind = subcommand_kind(sub))
        kind_use(context, *kind, words, heredoc);
    else
        fallback_use(context, words, heredoc);
}

// Expects the name without its directory. True means the name belongs to this group, even if
// nothing was recorded, as for a bare `npx`; false leaves the command to the caller's fallback.
bool classify_build_tool(ShellContext& context, std::string_view name, Words words, lex::Redirect const* heredoc, bool piped)
{
    if (contains(LINT_TOOLS, name))
        kind_use(context, "Lint", words, heredoc);
    else if (contains(TEST_TOOLS, name))
        kind_use(context, "Test", words, heredoc);
    else if (contains(BUILD_TOOLS, name))
        kind_use(context, "Build", words, heredoc);
    else if (contains(MAKE_LIKE, name))
        classify_make_like(context, words, heredoc);
    else if (contains(GRADLE_LIKE, name))
        classify_gradle_like(context, words, heredoc);
    else if (name == "xcodebuild")
        kind_use(context, has_test_word(words.subspan(1)) ? "Test" : "Build", words, heredoc);
    else if (contains(TOOLCHAINS, name))
        classify_toolchain(context, words, heredoc);
    else if (contains(NODE_TOOLS, name))
        classify_node_tool(context, words, heredoc, piped);
    else if (contains(RUNNERS, name))
        classify_runner(context, words, heredoc, piped);
    else if (contains(PYTHON_TOOLS, name))
        classify_python_tool(context, words, heredoc, piped);
    else if (contains(SYSTEM_PACKAGERS, name))
        classify_system_packager(context, words, heredoc);
    else if (is_python(name))
        classify_python(context, words, heredoc);
    else
        return false;
    return true;
}

}
