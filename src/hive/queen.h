#pragma once
// The skill file that makes the agent in a terminal the queen of its hive:
// how to split a task, brief worker quorbs, fly them and merge their branches.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace hive::queen {

// The built-in text, written as it stands.
extern std::string_view const SKILL_TEXT;

// skills/quorbs/SKILL.md in Claude Code's configuration directory.
std::filesystem::path skill_path();

// Writes the skill unless the file already holds exactly the built-in text.
base::Result<std::filesystem::path> install_skill();

}
