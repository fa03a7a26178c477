// Readers of git's output, fed with the exact bytes git prints.

#include <gtest/gtest.h>

#include "git/branch.h"
#include "git/detail.h"
#include "git/diff.h"
#include "git/graph.h"
#include "git/people.h"
#include "git/status.h"
#include "git/worktree.h"

using namespace std::string_literals;
using namespace std::string_view_literals;

TEST(TextRules, SplittingLinesAndNumbers)
{
    EXPECT_EQ(git::split("a\0\0b\0"sv, '\0'), (std::vector<std::string_view> { "a", "", "b", "" }));
    EXPECT_EQ(git::splitn("1 2 3 4", ' ', 2), (std::vector<std::string_view> { "1", "2 3 4" }));
    EXPECT_EQ(git::splitn("nosep", ' ', 3), (std::vector<std::string_view> { "nosep" }));
    EXPECT_EQ(git::lines("a\r\nb\n\nc"), (std::vector<std::string_view> { "a", "b", "", "c" }));
    EXPECT_EQ(git::lines("a\n"), (std::vector<std::string_view> { "a" }));
    EXPECT_EQ(git::split_whitespace(" a\u00a0 b\t"), (std::vector<std::string_view> { "a", "b" }));
    auto [before, after] = git::split_once("key", ' ');
    EXPECT_EQ(before, "key");
    EXPECT_FALSE(after);

    EXPECT_EQ(git::parse_u32("+42"), 42u);
    EXPECT_EQ(git::parse_u32("4294967295"), 4294967295u);
    for (auto bad : { "", "-", "4294967296", "1a", "+", " 1" })
        EXPECT_FALSE(git::parse_u32(bad)) << bad;
    EXPECT_EQ(git::parse_i64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(git::parse_i64("+9223372036854775807"), INT64_MAX);
    EXPECT_FALSE(git::parse_i64("9223372036854775808"));
    EXPECT_FALSE(git::parse_i64("12x"));
    EXPECT_EQ(git::stdout_text("a\xff" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(StatusReader, RecordsHeadersAndSorting)
{
    auto text = "# branch.oid 0123\0"
                "# branch.head main\0"
                "# branch.upstream origin/main\0"
                "# branch.ab +3 -0\0"
                "1 .M N... 100644 100644 100644 aaaa bbbb src/with space.txt\0"
                "2 RM N... 100644 100644 100644 aaaa bbbb R100 new name.txt\0old name.txt\0"
                "2 C. N... 100644 100644 100644 aaaa bbbb C75 copy.txt\0orig.txt\0"
                "u UU N... 100644 100644 100644 100644 aaaa bbbb cccc both.txt\0"
                "? untracked dir/f.txt\0"
                "1 T. N... 100644 120000 120000 aaaa bbbb link\0"
                "1 D. short\0"
                "x junk\0"
                "1 A. N... 000000 100644 100644 0000 bbbb a\0"s;
    auto s = git::parse_status(text);
    EXPECT_EQ(s.branch, "main");
    EXPECT_EQ(s.upstream, "origin/main");
    EXPECT_EQ(s.ahead, 3u);
    EXPECT_EQ(s.behind, 0u);
    using K = git::ChangeKind;
    std::vector<git::StatusEntry> expected = {
        { "a", {}, 0, 0, true, K::Added },
        { "both.txt", {}, 0, 0, false, K::Conflicted },
        { "copy.txt", "orig.txt", 0, 0, true, K::Added },
        { "link", {}, 0, 0, true, K::TypeChanged },
        { "new name.txt", "old name.txt", 0, 0, true, K::Renamed },
        { "new name.txt", {}, 0, 0, false, K::Modified },
        { "src/with space.txt", {}, 0, 0, false, K::Modified },
        { "untracked dir/f.txt", {}, 0, 0, false, K::Untracked },
    };
    EXPECT_EQ(s.entries, expected);

    auto detached = git::parse_status("# branch.oid abc\0# branch.head (detached)\0# branch.ab +x -2\0"s);
    EXPECT_FALSE(detached.branch);
    EXPECT_EQ(detached.ahead, 0u);
    EXPECT_EQ(detached.behind, 2u);
    // A rename as the last record without its old path still counts.
    auto cut = git::parse_status("2 R. N... 100644 100644 100644 a b R100 n"s);
    ASSERT_EQ(cut.entries.size(), 1u);
    EXPECT_FALSE(cut.entries[0].old_path);
}

TEST(StatusReader, LineCountsOfBytes)
{
    struct Case {
        std::string bytes;
        uint32_t lines;
    } cases[] = {
        { "", 0 }, { "\n", 1 }, { "a\nb", 2 }, { "a\nb\n", 2 }, { "a\0b\n"s, 0 }, { "\n\n\n", 3 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(git::count_lines(c.bytes), c.lines) << c.bytes;
}

TEST(NumstatReader, OrdinaryRenamedAndBinary)
{
    auto text = "3\t1\tsrc/a b.txt\0"
                "\n0\t0\t\0old.txt\0new.txt\0"
                "-\t-\timage.png\0"
                "1\t2\0"
                "5\t0\t\0only-old\0"s;
    std::vector<git::DiffStat> expected = {
        { "src/a b.txt", {}, 3, 1 },
        { "new.txt", "old.txt", 0, 0 },
        { "image.png", {}, 0, 0 },
        { "", "only-old", 5, 0 },
    };
    EXPECT_EQ(git::parse_numstat(text), expected);
}

TEST(DiffReader, HunksCountersAndRemarks)
{
    auto text = "diff --git a/f b/f\n"
                "index 1..2 100644\n"
                "--- a/f\n"
                "+++ b/f\n"
                "@@ -10,3 +10,4 @@ fn main() {  \n"
                " keep\n"
                "-old\n"
                "+new\n"
                "+more\n"
                "\n"
                "\\ No newline at end of file\n"
                "@@ -1 +1 @@\n"
                " x\n"
                "diff --git a/g b/g\n"
                "Binary files a/g and b/g differ\n";
    auto d = git::diff::parse_unified(text);
    using K = git::DiffLineKind;
    std::vector<git::DiffLine> expected = {
        { "fn main() {", {}, {}, K::Hunk },
        { "keep", 10, 10, K::Context },
        { "old", 11, {}, K::Deleted },
        { "new", {}, 11, K::Added },
        { "more", {}, 12, K::Added },
        { "", 12, 13, K::Context },
        { "", {}, {}, K::Hunk },
        { "x", 1, 1, K::Context },
    };
    EXPECT_EQ(d.lines, expected);
    EXPECT_TRUE(d.binary);
    EXPECT_FALSE(d.clipped);

    auto added = git::diff::parse_unified("@@ -0,0 +1,3 @@\n+a\n+b\n+c\n");
    ASSERT_EQ(added.lines.size(), 4u);
    EXPECT_EQ(added.lines[3].new_line, 3u);
    // A combined diff of a conflict has no two-at-sign headings.
    auto combined = git::diff::parse_unified("diff --cc f\n@@@ -1,1 -1,1 +1,5 @@@\n++<<<<<<< HEAD\n");
    EXPECT_TRUE(combined.lines.empty());
    EXPECT_FALSE(combined.binary);
}

TEST(DiffReader, RowLimitOfTrackedAndUntracked)
{
    std::string big = "@@ -1,0 +1,20001 @@\n";
    for (int i = 0; i < 20001; ++i)
        big += "+l\n";
    auto tracked = git::diff::parse_unified(big);
    EXPECT_EQ(tracked.lines.size(), 20000u);
    EXPECT_TRUE(tracked.clipped);

    struct Case {
        int lines;
        bool clipped;
    } cases[] = { { 20000, false }, { 30000, true } };
    for (auto c : cases) {
        std::string bytes;
        for (int i = 0; i < c.lines; ++i)
            bytes += "x\n";
        auto rows = git::diff::untracked_rows(bytes, bytes.size());
        EXPECT_EQ(rows.lines.size(), 20000u);
        EXPECT_EQ(rows.clipped, c.clipped);
        EXPECT_EQ(rows.lines.back().new_line, 20000u);
    }
    std::string nul_late(9000, 'a');
    nul_late += '\0';
    EXPECT_FALSE(git::diff::untracked_rows(nul_late, nul_late.size()).binary);
    std::string nul_early(100, 'a');
    nul_early += '\0';
    EXPECT_TRUE(git::diff::untracked_rows(nul_early, nul_early.size()).binary);
    auto crlf = git::diff::untracked_rows("a\r\nb", 4);
    EXPECT_EQ(crlf.lines.size(), 2u);
    EXPECT_EQ(crlf.lines[0].text, "a");
    EXPECT_TRUE(git::diff::untracked_rows("a", git::diff::max_file_bytes + 1).clipped);
}

TEST(WorktreeReader, AttributesAndCounts)
{
    auto text = "worktree /r\0HEAD abc\0branch refs/heads/main\0\0"
                "worktree /r/wt\0HEAD def\0detached\0locked because\0\0"
                "worktree /gone\0HEAD 123\0branch refs/tags/x\0prunable gitdir file points to non-existent location\0\0"
                "HEAD stray\0"
                "worktree /short\0branch refs/head\0"s;
    auto list = git::parse_worktrees(text);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(list[0].main);
    EXPECT_EQ(list[0].branch, "main");
    EXPECT_EQ(list[0].head, "abc");
    EXPECT_FALSE(list[1].main);
    EXPECT_TRUE(list[1].detached);
    EXPECT_TRUE(list[1].locked);
    EXPECT_FALSE(list[1].branch);
    EXPECT_EQ(list[2].branch, "refs/tags/x");
    EXPECT_TRUE(list[2].prunable);
    EXPECT_EQ(list[3].branch, "refs/head");
    EXPECT_EQ(list[3].head, "");

    auto bare = git::parse_worktrees("worktree /b.git\0bare\0\0"s);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_TRUE(bare[0].bare);
    EXPECT_TRUE(bare[0].main);

    EXPECT_EQ(git::worktree::count_status_records("R  new\0old\0?? dir/\0 M a\0"s), 3u);
    EXPECT_EQ(git::worktree::count_status_records(""), 0u);
}

TEST(LogReader, RecordsFieldsAndDecorations)
{
    auto text = "\n\nh1\x1fs1\x1fp1 p2\x1f" "Ann\x1f" "100\x1fsub one\x1fHEAD -> main, origin/main, tag: v1\0"
                "h2\x1f\x1f\x1f\x1f" "12x\x1f\x1f\0"
                "h3\x1fs3\x1f\x1f" "Bob\x1f" "99999999999999999999\x1fno refs\0"
                "h4\x1fs4\x1f\x1f" "Bob\x1f" "5\0"
                "\x1fs5\x1f\x1f" "Bob\x1f" "5\x1fx\x1f\0"
                "h6\x1fs6\x1f\x1f" "A\x1f-7\x1fsub\x1fsep\x1finside\0"s;
    auto commits = git::graph::parse_log(text);
    ASSERT_EQ(commits.size(), 4u);
    EXPECT_EQ(commits[0], (git::Commit { "h1", "s1", { "p1", "p2" }, "Ann", 100, "sub one", { "HEAD -> main", "origin/main", "tag: v1" } }));
    EXPECT_EQ(commits[1], (git::Commit { "h2", "", {}, "", 0, "", {} }));
    EXPECT_EQ(commits[2].time, 0);
    EXPECT_TRUE(commits[2].refs.empty());
    EXPECT_EQ(commits[3].time, -7);
    EXPECT_EQ(commits[3].refs, (std::vector<std::string> { "sep\x1finside" }));
}

TEST(RefReader, BranchesAndStashes)
{
    auto text = "refs/heads/main\x1f*\x1forigin/main\x1f" "Ann\x1f" "200\x1fTip\x1f\0"
                "\nrefs/remotes/origin/HEAD\x1f \x1f\x1f" "Ann\x1f" "200\x1fTip\x1frefs/remotes/origin/main\0"
                "\nrefs/remotes/origin/main\x1f \x1f\x1f" "Ann\x1f" "200\x1fTip\x1f\0"
                "\nrefs/heads/x\x1f \x1f\x1f" "Bob\x1fsoon\x1fWip\x1f\0"
                "\nrefs/tags/v1.0.0\x1f \x1f\x1f" "Bob\x1f" "1\x1fTag\x1f\0"
                "\nrefs/h\x1f \x1f\x1f" "Bob\x1f" "1\x1fshort\x1f\0"
                "\n"s;
    git::Records records(text);
    std::vector<git::Branch> list;
    while (auto b = git::parse_branch(records))
        list.push_back(*b);
    std::vector<git::Branch> expected = {
        { "main", true, "origin/main", "Ann", 200, "Tip", false },
        { "origin/main", false, {}, "Ann", 200, "Tip", true },
        { "x", false, {}, "Bob", 0, "Wip", false },
    };
    EXPECT_EQ(list, expected);

    auto stash_text = "stash@{0}\x1f" "300\x1fWIP on main: a\x1f" "b\0\nstash@{1}\x1f" "2\0\x1f" "1\x1fx\0stash@{2}\x1f" "bad\x1fOn main: c\0"s;
    git::Records stash_records(stash_text);
    std::vector<git::Stash> stashes;
    while (auto s = git::parse_stash(stash_records))
        stashes.push_back(*s);
    std::vector<git::Stash> expected_stashes = {
        { "stash@{0}", 300, "WIP on main: a\x1f" "b" },
        { "stash@{2}", 0, "On main: c" },
    };
    EXPECT_EQ(stashes, expected_stashes);
}

TEST(DetailReader, HeaderFieldsAndMessage)
{
    auto d = git::parse_commit_detail("  abc \x1f" "Ann\x1f" "ann@x\x1f" "123\x1f" "2023-01-01 00:00:00 +0100\x1fp1 p2\x1f  Subject\x1f" "x\n\nBody  \n\n \n");
    EXPECT_EQ(d.hash, "abc");
    EXPECT_EQ(d.author, "Ann");
    EXPECT_EQ(d.email, "ann@x");
    EXPECT_EQ(d.time, 123);
    EXPECT_EQ(d.date, "2023-01-01 00:00:00 +0100");
    EXPECT_EQ(d.parents, (std::vector<std::string> { "p1", "p2" }));
    EXPECT_EQ(d.message, "  Subject\x1f" "x\n\nBody");
    auto short_record = git::parse_commit_detail("abc\x1f" "Ann");
    EXPECT_EQ(short_record.hash, "abc");
    EXPECT_EQ(short_record.time, 0);
    EXPECT_TRUE(short_record.parents.empty());
    EXPECT_EQ(short_record.message, "");
}

TEST(OriginUrl, UserInfoIsRemoved)
{
    struct Case {
        char const* url;
        char const* shown;
    } cases[] = {
        { "https://user:ghp_secret@github.com/o/r.git", "https://github.com/o/r.git" },
        { "https://token@github.com/o/r", "https://github.com/o/r" },
        { "ssh://git@github.com/o/r.git", "ssh://github.com/o/r.git" },
        { "https://github.com/o/r@v2", "https://github.com/o/r@v2" },
        { "git@github.com:o/r.git", "git@github.com:o/r.git" },
        { "/srv/repo.git", "/srv/repo.git" },
        { "https://a:b@c@host", "https://host" },
    };
    for (auto c : cases)
        EXPECT_EQ(git::without_user_info(c.url), c.shown) << c.url;
}

TEST(PeopleFold, IdentitiesChainAcrossNamesAndAddresses)
{
    auto text = "Ann\x1f" "ann@one.org\x1f" "40\x1fh1\n"
                "Ann\x1f" "ann@two.org\x1f" "30\x1fh2\n"
                "Bob\x1f" "ANN@two.org \x1f" "20\x1fh3\n"
                "Bob\x1f" "bob@three.org\x1f" "10\x1fh4\n"
                "Cy\x1f" "12345+CyDev@users.noreply.github.com\x1fnope\x1fh5\r\n"
                "short\x1fline\n"
                "\x1f\x1f" "7\x1fh6\x1f" "extra\n";
    auto p = git::people::fold_log(text);
    EXPECT_EQ(p.total_commits, 6u);
    ASSERT_EQ(p.people.size(), 3u);
    EXPECT_EQ(p.people[0].name, "Ann");
    EXPECT_EQ(p.people[0].commits, 4u);
    EXPECT_EQ(p.people[0].latest, 40);
    EXPECT_EQ(p.people[0].latest_hash, "h1");
    EXPECT_EQ(p.people[0].email, "ann@two.org");
    // Equal counts: the later latest first; equal again: the first met.
    EXPECT_EQ(p.people[1].name, "");
    EXPECT_EQ(p.people[1].latest, 7);
    EXPECT_EQ(p.people[2].name, "Cy");
    EXPECT_EQ(p.people[2].latest, 0);
    EXPECT_EQ(p.people[2].latest_hash, "h5");
    EXPECT_EQ(p.people[2].login, "cydev");

    struct Case {
        char const* address;
        std::optional<std::string> login;
    } cases[] = {
        { "123+octo@users.noreply.github.com", "octo" },
        { "octo@users.noreply.github.com", "octo" },
        { "@users.noreply.github.com", std::nullopt },
        { "123+@users.noreply.github.com", std::nullopt },
        { "octo@example.com", std::nullopt },
    };
    for (auto c : cases)
        EXPECT_EQ(git::people::login_from(c.address), c.login) << c.address;

    auto tie = git::people::fold_log("Dee\x1f" "b@x\x1f" "1\x1fh1\nDee\x1f" "a@x\x1f" "1\x1fh2\nDee\x1f" "a@x\x1f" "1\x1fh3\nDee\x1f" "b@x\x1f" "1\x1fh4\n");
    ASSERT_EQ(tie.people.size(), 1u);
    EXPECT_EQ(tie.people[0].email, "a@x");
    EXPECT_EQ(tie.people[0].latest_hash, "h1");
}
