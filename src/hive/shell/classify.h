#pragma once
// One simple command, after its prefixes are gone, into tool uses: what it does
// to files, what it searches or fetches, and whether it builds, tests or runs.

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hive/shell/lex.h"

namespace hive::shell {

struct ShellContext;

using Words = std::span<std::string const>;
using OptionList = std::initializer_list<std::string_view>;

void classify_command(ShellContext& context, Words words, lex::Redirect const* heredoc, bool piped);

// The part after the last "/".
std::string_view base_name(std::string_view word);

// Operands in order; listed options are skipped with their value.
std::vector<std::string_view> collect_operands(Words args, OptionList value_options);
// Values given to the listed options, as "-o value" or "-o=value".
std::vector<std::string_view> option_values(Words args, OptionList options);

// One use named after a command that has no rule.
void fallback_use(ShellContext& context, Words words, lex::Redirect const* heredoc);

// (tool, path) of every file an apply_patch text names.
std::vector<std::pair<std::string, std::string>> apply_patch_files(std::string_view text);

void classify_grep(ShellContext& context, std::string_view name, Words args, bool piped);
void classify_find(ShellContext& context, Words args);
void classify_git(ShellContext& context, Words args);
void classify_sed(ShellContext& context, Words words, lex::Redirect const* heredoc);
void classify_awk(ShellContext& context, Words args);
void classify_perl(ShellContext& context, Words words, lex::Redirect const* heredoc);
void classify_jq(ShellContext& context, Words args);

// Build tools, package managers and language runners.
bool classify_build_tool(ShellContext& context, std::string_view name, Words words, lex::Redirect const* heredoc, bool piped);
void classify_toolchain(ShellContext& context, Words words, lex::Redirect const* heredoc);
void classify_node_tool(ShellContext& context, Words words, lex::Redirect const* heredoc, bool piped);
void classify_python(ShellContext& context, Words words, lex::Redirect const* heredoc);
void classify_python_tool(ShellContext& context, Words words, lex::Redirect const* heredoc, bool piped);

}
