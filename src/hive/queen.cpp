/*
 * Keeps the instructions that teach an agent to delegate work to quorbs, and installs them as a
 * skill file. install_skill asks skill_path for the place, compares the file there with SKILL_TEXT
 * and writes only when they differ, so it can be called repeatedly at the cost of one read. Errors
 * come back as a Result; nothing is remembered between calls.
 */
#include "hive/queen.h"

#include <fmt/format.h>

#include "base/fs.h"
#include "hive/cli/claude.h"
#include "hive/cli/common.h"

namespace hive::queen {

// The literal opens right at the dashes so that the front matter starts at the first byte of the
// file. The text must not contain a closing parenthesis followed by a double quote, which would
// end the raw string. An edit here makes the next install_skill replace the installed copy.
std::string_view const SKILL_TEXT =
    R"(---
name: quorbs
description: Fan a task out to cheap DeepSeek worker quorbs, each in its own git worktree, and merge their branches afterwards. Reach for it when the work splits into slices over disjoint files, such as many screens, many modules, a port across files or bulk mechanical edits. You plan, write the briefs, merge and verify; the quorbs write the code.
---

# The swarm method

You are the queen. You never write a slice yourself: you split the task, brief the slices, launch them, merge them and verify.
Each quorb is `claude -p` on DeepSeek in a worktree of its own, `.claude/worktrees/quorb-<name>`, on the branch `quorb/<name>`.
Every quorb you launch flies live in the TarvelCode panel beside this terminal.

## 1. Split
- Cut along modules and their contracts; no two slices may touch the same file.
- Put both ends of a contract into one slice.
- Order the slices into waves; a wave may depend only on waves that are already merged.

## 2. Brief
A quorb knows nothing but its brief. Write one Markdown file per slice at `.quorbs/briefs/<wave>/<name>.md` holding:
- the goal, in one paragraph;
- the exact files to create or change;
- the pattern to copy: the existing files to read first;
- the acceptance check: the command the quorb runs before it commits;
- what not to do.
The first line of a brief is its title and shows on the quorb's card.

## 3. Launch
- `quorbs fly <name> <brief.md>` launches one quorb.
- `quorbs swarm .quorbs/briefs/<wave>` flies every brief of a wave in parallel, flies once more every quorb that did not commit, and prints a table.
- Run long swarms in the background and do not poll them; `quorbs status` prints the hive when you need it.
- Quorbs branch from the current HEAD, so commit the plan and every prerequisite of the briefs first.

## 4. Merge and verify
- `quorbs merge <name>...` merges each branch with `--no-ff`, then deletes its worktree and branch, and stops at the first conflict.
- Run the project's own build, typecheck and lint after every wave; quorbs run no heavy builds.
- On a red gate write a fix brief that pastes the errors, fly one fix quorb, merge and run the gate again; after three red gates, fix it yourself.
- `quorbs drop <name>...` throws a quorb's work away.

## 5. House rules
`.quorbs/rules.md` in the repository is appended to every quorb's system prompt: the self-check command and the project's conventions belong there.
)";

std::filesystem::path skill_path() { return cli::claude::config_dir() / "skills" / "quorbs" / "SKILL.md"; }

base::Result<std::filesystem::path> install_skill()
{
    auto path = skill_path();
    // A file that is missing or unreadable compares unequal and is written like an outdated one.
    // Changes a user made to the file are therefore overwritten.
    if (cli::detail::read_utf8(path) == SKILL_TEXT)
        return path;
    std::error_code ec;
    auto dir = path.parent_path();
    // Creates every missing parent and reports no error for directories that already exist, so a
    // first install works too.
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return base::err("cannot create {}: {}", dir.string(), ec.message());
    // A failed write returns here, so a caller that gets a path knows that the file was either
    // current or just written.
    TRY_VOID(base::write_file_atomic(path, SKILL_TEXT, 0666));
    return path;
}

}
