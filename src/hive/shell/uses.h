#pragma once
// Building tool uses during one classification: the working state, the detail
// texts and the resolution of path words.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hive/shell/lex.h"
#include "hive/tool_use.h"

namespace hive::shell {

struct ShellContext {
    std::vector<ToolUse> uses;
    // Relative paths resolve against this; "cd" and "pushd" move it.
    std::optional<std::string> cwd;
};

// The user's home as text, when one is known.
std::optional<std::string> home_directory();

// One line, single blanks, at most 120 characters.
std::string compact_detail(std::string_view text);
// "first · second", or whichever is not empty; compacted.
std::string join_detail(std::string_view first, std::string_view second);
// The words as typed, a word with white space in single quotes, then " <<EOF".
std::string command_detail(std::span<std::string const> words, lex::Redirect const* heredoc);

// An absolute, lexically normalised path, or nothing when the word is no
// literal path (an option, a glob, a variable) or cannot be resolved.
std::optional<std::string> target_path(ShellContext const& context, std::string_view text);

void push_use(ShellContext& context, std::string_view tool, std::string detail);
void push_path_use(ShellContext& context, std::string_view tool, std::string_view path);

}
