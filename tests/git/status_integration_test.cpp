// Working-tree status and file diffs of real repositories.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/spawn.h"
#include "git/diff.h"
#include "git/status.h"
#include "git/support/git_fixture.h"

using git_test::repo_of;
using git_test::TempRepo;
using K = git::ChangeKind;
namespace fs = std::filesystem;

namespace {

git::StatusEntry const* find(git::Status const& s, std::string const& path, bool staged)
{
    for (auto const& e : s.entries) {
        if (e.path == path && e.staged == staged)
            return &e;
    }
    return nullptr;
}

}

TEST(Status, RenamesSpacesCountsAndSorting)
{
    TempRepo t;
    t.write("old name.txt", "1\n2\n3\n");
    t.write("image.bin", std::string("\0\1\2", 3));
    t.write("keep.txt", "a\n");
    t.write("gone.txt", "bye\n");
    t.commit("base");
    t.git({ "mv", "old name.txt", "new name.txt" });
    t.write("new name.txt", "1\n2\n3\n4\n5\n");
    t.write("image.bin", std::string("\0\3", 2));
    t.git({ "add", "image.bin" });
    t.write("keep.txt", "a\nb\nc\n");
    t.git({ "rm", "-q", "gone.txt" });
    t.write("dir with space/two lines.txt", "x\ny");
    t.write("dir with space/empty", "");
    t.write("only-newline", "\n");
    t.write("with-nul", std::string("a\0b\n", 4));
    t.write("naïve.txt", "ü\n");

    auto status = git::read_status(repo_of(t));
    ASSERT_TRUE(status.is_ok()) << status.error().message;
    auto const& s = status.value();
    EXPECT_EQ(s.branch, "main");
    EXPECT_FALSE(s.upstream);
    EXPECT_EQ(s.ahead, 0u);

    std::vector<git::StatusEntry> expected = {
        { "dir with space/empty", {}, 0, 0, false, K::Untracked },
        { "dir with space/two lines.txt", {}, 2, 0, false, K::Untracked },
        { "gone.txt", {}, 0, 1, true, K::Deleted },
        { "image.bin", {}, 0, 0, true, K::Modified },
        { "keep.txt", {}, 2, 0, false, K::Modified },
        { "naïve.txt", {}, 1, 0, false, K::Untracked },
        { "new name.txt", "old name.txt", 0, 0, true, K::Renamed },
        { "new name.txt", {}, 2, 0, false, K::Modified },
        { "only-newline", {}, 1, 0, false, K::Untracked },
        { "with-nul", {}, 0, 0, false, K::Untracked },
    };
    EXPECT_EQ(s.entries, expected);
}

TEST(Status, NonUtf8NamesAreReadWithReplacementCharacters)
{
    TempRepo t;
    t.write("caf\xe9 menu.txt", "x\n");
    t.write("z.txt", "1\n");
    t.commit("base");
    t.write("caf\xe9 menu.txt", "x\ny\n");
    t.write("new \xff.txt", "n\n");
    auto status = git::read_status(repo_of(t));
    ASSERT_TRUE(status.is_ok());
    ASSERT_EQ(status->entries.size(), 2u);
    EXPECT_EQ(status->entries[0].path, "caf\xEF\xBF\xBD menu.txt");
    EXPECT_EQ(status->entries[0].kind, K::Modified);
    EXPECT_EQ(status->entries[1].path, "new \xEF\xBF\xBD.txt");
    EXPECT_EQ(status->entries[1].kind, K::Untracked);
}

TEST(Status, UpstreamDetachedUnbornAndConflicts)
{
    TempRepo unborn;
    unborn.write("a.txt", "a\n");
    auto fresh = git::read_status(repo_of(unborn));
    ASSERT_TRUE(fresh.is_ok());
    EXPECT_EQ(fresh->branch, "main");
    ASSERT_EQ(fresh->entries.size(), 1u);

    TempRepo origin("origin");
    origin.write("f.txt", "1\n");
    origin.commit("one");
    auto clone_dir = git_test::temp_dir("clone");
    git_test::git(clone_dir, { "clone", "-q", origin.root.string(), "." });
    TempRepo clone("unused", false);
    clone.root = fs::canonical(clone_dir);
    clone.git({ "config", "user.name", "Ann" });
    clone.git({ "config", "user.email", "ann@example.com" });
    origin.write("f.txt", "1\n2\n");
    origin.commit("two");
    clone.git({ "fetch", "-q" });
    clone.write("g.txt", "x\n");
    clone.commit("local 1");
    clone.write("g.txt", "x\ny\n");
    clone.commit("local 2");
    auto diverged = git::read_status(repo_of(clone));
    ASSERT_TRUE(diverged.is_ok());
    EXPECT_EQ(diverged->upstream, "origin/main");
    EXPECT_EQ(diverged->ahead, 2u);
    EXPECT_EQ(diverged->behind, 1u);

    clone.git({ "switch", "-q", "--detach", "HEAD~1" });
    auto detached = git::read_status(repo_of(clone));
    ASSERT_TRUE(detached.is_ok());
    EXPECT_FALSE(detached->branch);

    clone.git({ "switch", "-q", "main" });
    base::SpawnOptions merge;
    merge.argv = { "git", "-C", clone.root.string(), "merge", "-q", "origin/main" };
    clone.write("f.txt", "1\nlocal\n");
    clone.commit("conflicting");
    ASSERT_TRUE(base::run(merge).is_ok());
    auto conflicted = git::read_status(repo_of(clone));
    ASSERT_TRUE(conflicted.is_ok());
    auto const* e = find(*conflicted, "f.txt", false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, K::Conflicted);
    EXPECT_EQ(conflicted->entries.size(), 1u);

    EXPECT_TRUE(git::read_status(git::Repo { git_test::temp_dir("plain"), {}, {} }).is_error());
}

TEST(Status, UntrackedCountingIsBounded)
{
    TempRepo t;
    for (int i = 0; i < 1500; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "u/%04d.txt", i);
        t.write(name, "one\n");
    }
    t.write("v/exact", std::string(1048575, 'x') + "\n");
    t.write("v/over", std::string(1048577, 'x'));
    ::mkfifo((t.root / "v/fifo").c_str(), 0644);
    auto status = git::read_status(repo_of(t));
    ASSERT_TRUE(status.is_ok());
    auto const& entries = status->entries;
    ASSERT_GE(entries.size(), 1502u);
    EXPECT_EQ(entries[999].path, "u/0999.txt");
    EXPECT_EQ(entries[999].added, 1u);
    EXPECT_EQ(entries[1000].added, 0u);
    // The first thousand in path order are counted; the two large files come after.
    TempRepo small("small");
    small.write("exact", std::string(1048575, 'x') + "\n");
    small.write("over", std::string(1048577, 'x'));
    ::mkfifo((small.root / "fifo").c_str(), 0644);
    auto s = git::read_status(repo_of(small));
    ASSERT_TRUE(s.is_ok());
    EXPECT_EQ(find(*s, "exact", false)->added, 1u);
    EXPECT_EQ(find(*s, "over", false)->added, 0u);
}

TEST(Status, UntrackedLinksAreCountedOnlyInsideTheRepository)
{
    TempRepo t;
    t.write("notes.txt", "one\ntwo\n");
    auto outside = git_test::temp_dir("outside") / "secret.txt";
    git_test::write(outside, "a\nb\nc\n");
    fs::create_symlink(outside, t.root / "escape");
    fs::create_symlink("notes.txt", t.root / "inner-link");
    auto s = git::read_status(repo_of(t));
    ASSERT_TRUE(s.is_ok());
    EXPECT_EQ(find(*s, "escape", false)->added, 0u);
    EXPECT_EQ(find(*s, "inner-link", false)->added, 2u);
    EXPECT_EQ(find(*s, "notes.txt", false)->added, 2u);
}

TEST(FileDiff, TrackedSidesRenamesAndBinary)
{
    TempRepo t;
    t.write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    t.write("old.txt", "x\ny\nz\n");
    t.write("bin", std::string("\0\1", 2));
    t.commit("base");
    t.write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\nnine\n10\n");
    t.git({ "mv", "old.txt", "new.txt" });
    t.write("new.txt", "x\nY\nz\n");
    t.git({ "add", "new.txt" });
    t.write("bin", std::string("\0\2", 2));
    auto repo = repo_of(t);

    auto unstaged = git::diff::file_diff(repo, { "a.txt", {}, 0, 0, false, K::Modified });
    ASSERT_TRUE(unstaged.is_ok());
    using L = git::DiffLineKind;
    std::vector<git::DiffLine> expected = {
        { "", {}, {}, L::Hunk },
        { "6", 6, 6, L::Context },
        { "7", 7, 7, L::Context },
        { "8", 8, 8, L::Context },
        { "9", 9, {}, L::Deleted },
        { "nine", {}, 9, L::Added },
        { "10", 10, 10, L::Context },
    };
    EXPECT_EQ(unstaged->lines, expected);

    auto renamed = git::diff::file_diff(repo, { "new.txt", "old.txt", 0, 0, true, K::Renamed });
    ASSERT_TRUE(renamed.is_ok());
    ASSERT_EQ(renamed->lines.size(), 5u);
    EXPECT_EQ(renamed->lines[2], (git::DiffLine { "y", 2, {}, L::Deleted }));
    EXPECT_EQ(renamed->lines[3], (git::DiffLine { "Y", {}, 2, L::Added }));

    auto binary = git::diff::file_diff(repo, { "bin", {}, 0, 0, false, K::Modified });
    ASSERT_TRUE(binary.is_ok());
    EXPECT_TRUE(binary->binary);
    EXPECT_TRUE(binary->lines.empty());
    auto status = git::read_status(repo);
    EXPECT_EQ(find(*status, "bin", false)->added, 0u);

    auto failed = git::diff::file_diff(git::Repo { git_test::temp_dir("plain"), {}, {} }, { "a", {}, 0, 0, false, K::Modified });
    EXPECT_TRUE(failed.is_error());
}

TEST(FileDiff, UntrackedFilesShownOnlyWhenSafe)
{
    TempRepo t;
    t.write("notes.txt", "one\ntwo\n");
    t.write("big.txt", std::string(5 * 1024 * 1024, 'x'));
    auto outside = git_test::temp_dir("outside") / "secret.txt";
    git_test::write(outside, "private\n");
    fs::create_symlink(outside, t.root / "escape");
    fs::create_symlink("notes.txt", t.root / "inner-link");
    ::mkfifo((t.root / "pipe").c_str(), 0644);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    auto sock_path = (t.root / "sock").string();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    fs::create_symlink("/dev/zero", t.root / "device");
    auto repo = repo_of(t);
    auto diff_of = [&](std::string const& path) { return git::diff::file_diff(repo, { path, {}, 0, 0, false, K::Untracked }).value(); };

    auto notes = diff_of("notes.txt");
    EXPECT_FALSE(notes.binary);
    EXPECT_EQ(notes.lines, (std::vector<git::DiffLine> { { "one", {}, 1, git::DiffLineKind::Added }, { "two", {}, 2, git::DiffLineKind::Added } }));
    EXPECT_EQ(diff_of("inner-link").lines.size(), 2u);
    auto big = diff_of("big.txt");
    EXPECT_TRUE(big.clipped);
    ASSERT_EQ(big.lines.size(), 1u);
    EXPECT_EQ(big.lines[0].text.size(), 4194304u);
    for (auto name : { "escape", "pipe", "sock", "device", "vanished" }) {
        auto d = diff_of(name);
        EXPECT_TRUE(d.binary) << name;
        EXPECT_TRUE(d.lines.empty()) << name;
    }
    ::close(sock);
}
