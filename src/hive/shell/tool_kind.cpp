/*
 * Holds the fixed table of tool kinds and the word lists that sort subcommands and script names
 * into build, test, lint, install or run. Lookups are exact, case-sensitive linear searches.
 * script_kind builds on subcommand_kind, and tool_group on tool_kind_by_name. Nothing here changes
 * at run time, so returned pointers and views stay valid for the whole program.
 */
#include "hive/shell/tool_kind.h"

#include <algorithm>

namespace hive::shell {

// The row count is part of the type, here and in the header. An extra row fails to compile, but a
// missing one leaves an entry with an empty name and group 0.
std::array<ToolKind, 23> const TOOL_KINDS { {
    { "Read", 255, 1 },
    { "Edit", 255, 2 },
    { "MultiEdit", 255, 2 },
    { "NotebookEdit", 255, 2 },
    { "Write", 255, 2 },
    { "Grep", 3, 0 },
    { "Glob", 3, 0 },
    { "LS", 3, 0 },
    { "Task", 4, 0 },
    { "Agent", 4, 0 },
    { "WebFetch", 5, 0 },
    { "WebSearch", 5, 0 },
    { "TodoWrite", 255, 0 },
    { "Bash", 6, 0 },
    { "Git", 2, 0 },
    { "GitHub", 2, 0 },
    { "Build", 0, 0 },
    { "Install", 0, 0 },
    { "Test", 1, 0 },
    { "Lint", 1, 0 },
    { "Run", 6, 0 },
    { "Delete", 6, 0 },
    { "Move", 6, 0 },
} };

ToolKind const* tool_kind_by_name(std::string_view name)
{
    auto it = std::find_if(TOOL_KINDS.begin(), TOOL_KINDS.end(), [&](ToolKind const& k) { return k.name == name; });
    return it == TOOL_KINDS.end() ? nullptr : &*it;
}

ToolGroup tool_group(std::string_view name)
{
    auto const* kind = tool_kind_by_name(name);
    // An unknown name falls into the shell group, 6, and not into GROUP_NONE.
    return kind ? kind->group : GROUP_SHELL;
}

namespace {

constexpr std::string_view BUILD_WORDS[] = { "b", "doc", "dist", "build", "rustc", "bundle", "export", "compile",
    "archive", "package", "release", "assemble" };
constexpr std::string_view TEST_WORDS[] = { "t", "e2e", "test", "spec", "bench", "nextest", "coverage" };
constexpr std::string_view LINT_WORDS[] = { "c", "fmt", "vet", "tsc", "lint", "check", "audit", "clippy", "format",
    "analyze", "typecheck" };
constexpr std::string_view INSTALL_WORDS[] = { "i", "ci", "rm", "up", "add", "get", "mod", "sync", "tidy", "lock",
    "fetch", "remove", "update", "install", "upgrade", "restore", "uninstall" };
constexpr std::string_view RUN_WORDS[] = { "r", "run", "dev", "exec", "task", "start", "serve", "watch", "xtask",
    "preview" };

// N is deduced from the array, so a list can grow without a count to update.
template<size_t N>
bool among(std::string_view const (&words)[N], std::string_view word)
{
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

}

// No word is in two lists, so the order of the tests has no effect now; a word added to a second
// list would take the kind tested first.
std::optional<std::string_view> subcommand_kind(std::string_view word)
{
    if (among(BUILD_WORDS, word))
        return "Build";
    if (among(TEST_WORDS, word))
        return "Test";
    if (among(LINT_WORDS, word))
        return "Lint";
    if (among(INSTALL_WORDS, word))
        return "Install";
    if (among(RUN_WORDS, word))
        return "Run";
    return std::nullopt;
}

std::optional<std::string_view> script_kind(std::string_view name)
{
    if (auto kind = subcommand_kind(name))
        return kind;
    // "test:unit" is cut to "test" and gives Test. Only the first part counts, so "my-build" is
    // looked up as "my" and gives nothing.
    auto cut = name.find_first_of("-.:_");
    if (cut == name.npos)
        return std::nullopt;
    return subcommand_kind(name.substr(0, cut));
}

}
