// The runner and repository discovery against the real git.

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/spawn.h"
#include "git/command.h"
#include "git/repo.h"
#include "git/support/git_fixture.h"

using git_test::TempRepo;
namespace fs = std::filesystem;

TEST(GitCommand, ErrorsCarryTheArgumentsAndGitsWords)
{
    // A folder with no repository, so git itself starts, then fails with a message of its own.
    auto plain = git_test::temp_dir("plain");
    auto failed = git::git_command(plain, { "status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all" });
    ASSERT_TRUE(failed.is_error());
    auto const& msg = failed.error().message;
    // rfind with start 0 can match only at the start, so this is a prefix test that leaves the
    // rest of git's wording open.
    EXPECT_EQ(msg.rfind("git status --porcelain=v2 --branch -z --untracked-files=all: fatal: not a git repository", 0), 0u) << msg;
    EXPECT_NE(msg.back(), '\n');
    // A cause is set when git could not be started, as the next test shows; here git ran and
    // exited with an error.
    EXPECT_FALSE(failed.error().cause);

    // No commit yet, so HEAD names a branch that does not exist and cannot be verified.
    TempRepo repo;
    // Nothing on standard error: the message ends in ": ".
    auto quiet = git::git_command(repo.root, { "rev-parse", "--verify", "-q", "HEAD" });
    ASSERT_TRUE(quiet.is_error());
    EXPECT_EQ(quiet.error().message, "git rev-parse --verify -q HEAD: ");
    // The arguments are joined with single spaces and no quotes, so the one argument `no such ref`
    // reads as three words in the message.
    auto spaced = git::git_command(repo.root, { "rev-parse", "--verify", "no such ref" });
    ASSERT_TRUE(spaced.is_error());
    EXPECT_EQ(spaced.error().message.rfind("git rev-parse --verify no such ref: fatal:", 0), 0u) << spaced.error().message;
    // The context goes on a copy. It shows up in full() but not in display().
    auto with_context = git::GitError(spaced.error()).with_context("refresh");
    EXPECT_EQ(with_context.full(), spaced.error().message + ": refresh");
    EXPECT_EQ(with_context.display(), spaced.error().message);
}

TEST(GitCommand, MissingGitIsASpawnFailure)
{
    // Copied into a string because the pointer from getenv may not survive the setenv below.
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    auto empty = git_test::temp_dir("nobin");
    // Created while git can still be found through PATH.
    TempRepo repo("repo");
    ::setenv("PATH", empty.c_str(), 1);
    auto failed = git::git_command(repo.root, { "status", "-z" });
    ::setenv("PATH", saved.c_str(), 1);
    // PATH is already restored here: a failed ASSERT leaves the test at once and would otherwise
    // pass the empty PATH on to later tests.
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message, "spawn git status -z");
    EXPECT_TRUE(failed.error().cause);
}

TEST(GitCommand, InheritedRepositoryVariablesDoNotRedirect)
{
    TempRepo repo("mine");
    TempRepo other("other");
    // Only the other repository has a commit, so a leaked GIT_DIR or GIT_WORK_TREE would show up
    // as its root or as `theirs.txt` in the list.
    other.write("theirs.txt", "x\n");
    other.commit("theirs");
    ::setenv("GIT_DIR", (other.root / ".git").c_str(), 1);
    ::setenv("GIT_WORK_TREE", other.root.c_str(), 1);
    auto found = git::discover(repo.root);
    auto files = git::tracked_files(*found);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->root, repo.root);
    ASSERT_TRUE(files.is_ok());
    EXPECT_TRUE(files.value().empty());
}

TEST(Discovery, FilesMissingPathsWorktreesAndPlainFolders)
{
    TempRepo repo;
    repo.write("src/main.c", "int main;\n");
    repo.commit("first");
    auto from_dir = git::discover(repo.root / "src");
    ASSERT_TRUE(from_dir);
    EXPECT_EQ(from_dir->root, repo.root);
    EXPECT_EQ(from_dir->git_dir, repo.root / ".git");
    EXPECT_EQ(from_dir->common_dir, repo.root / ".git");
    // A file, or a path that does not exist, leads to the same repository as the folder it would
    // be in.
    EXPECT_EQ(git::discover(repo.root / "src/main.c"), from_dir);
    EXPECT_EQ(git::discover(repo.root / "src/gone.c"), from_dir);
    EXPECT_FALSE(git::discover(git_test::temp_dir("plain")));
    EXPECT_FALSE(git::discover(""));

    // A linked worktree has its own HEAD and index under .git/worktrees/linked but shares the
    // refs, so git_dir and common_dir differ here while they are equal in the main worktree.
    auto linked = repo.root.parent_path() / "linked";
    repo.git({ "worktree", "add", "-q", "-b", "side", linked.string() });
    auto wt = git::discover(linked);
    ASSERT_TRUE(wt);
    EXPECT_EQ(wt->root, linked);
    EXPECT_EQ(wt->git_dir, repo.root / ".git/worktrees/linked");
    EXPECT_EQ(wt->common_dir, repo.root / ".git");
    auto watched = git::watched_paths(*wt);
    std::vector<fs::path> expected = { wt->git_dir / "HEAD", wt->git_dir / "index", repo.root / ".git/refs", repo.root / ".git/worktrees" };
    EXPECT_EQ(watched, expected);
    // Packing creates .git/packed-refs, the fifth path next to HEAD, index, refs and worktrees.
    repo.git({ "pack-refs", "--all" });
    EXPECT_EQ(git::watched_paths(*from_dir).size(), 5u);
}

TEST(Discovery, FreshRepositoryWatchesOnlyWhatExists)
{
    TempRepo repo;
    auto found = git::discover(repo.root);
    ASSERT_TRUE(found);
    // Nothing has been staged, packed or linked, so index, packed-refs and worktrees do not exist
    // yet.
    EXPECT_EQ(git::watched_paths(*found), (std::vector<fs::path> { repo.root / ".git/HEAD", repo.root / ".git/refs" }));
}

TEST(TrackedFiles, UntrackedIncludedIgnoredExcludedConflictsOnce)
{
    TempRepo repo;
    repo.write(".gitignore", "*.log\n");
    repo.write("both.txt", "base\n");
    repo.commit("base");
    // Both branches rewrite the only line of both.txt from the same base, which makes the later
    // merge conflict.
    repo.git({ "switch", "-q", "-c", "other" });
    repo.write("both.txt", "other\n");
    repo.commit("other");
    repo.git({ "switch", "-q", "main" });
    repo.write("both.txt", "main\n");
    repo.commit("main");
    git_test::git(repo.root, { "config", "merge.conflictstyle", "merge" });
    // The merge fails on purpose, leaving three stages of both.txt.
    base::SpawnOptions o;
    o.argv = { "git", "-C", repo.root.string(), "merge", "-q", "other" };
    // is_ok() says only that git was run; the exit code of the conflicting merge is not part of
    // it.
    ASSERT_TRUE(base::run(o).is_ok());
    repo.write("naïve file.txt", "x\n");
    repo.write("debug.log", "x\n");
    auto files = git::tracked_files(*git::discover(repo.root));
    ASSERT_TRUE(files.is_ok());
    // Git's own order; the conflicted path comes once although it has three stages.
    auto sorted = files.value();
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected = { ".gitignore", "both.txt", "naïve file.txt" };
    EXPECT_EQ(sorted, expected);
    // A hand-made Repo for a plain folder must give an error, not an empty list.
    EXPECT_TRUE(git::tracked_files(git::Repo { git_test::temp_dir("none"), {}, {} }).is_error());
}

TEST(GitCommand, NonUtf8NamesBecomeReplacementCharacters)
{
    TempRepo repo;
    // In Latin-1 0xE9 is é, but in UTF-8 it opens a three-byte sequence that the dot cuts short.
    // The listed name therefore holds U+FFFD and no longer opens the file on disk.
    repo.write("caf\xe9.txt", "latin-1 name\n");
    auto files = git::tracked_files(*git::discover(repo.root));
    ASSERT_TRUE(files.is_ok());
    EXPECT_EQ(files.value(), (std::vector<std::string> { "caf\xEF\xBF\xBD.txt" }));
}
