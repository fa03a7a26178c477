// History, refs, commit detail, people and worktrees of real repositories.

#include <gtest/gtest.h>

#include <algorithm>

#include "git/branch.h"
#include "git/detail.h"
#include "git/graph.h"
#include "git/people.h"
#include "git/support/git_fixture.h"
#include "git/worktree.h"

using git_test::repo_of;
using git_test::TempRepo;
namespace fs = std::filesystem;

TEST(LogGraph, EmptyRepositoryAndFailingLog)
{
    TempRepo t;
    auto empty = git::graph::log_graph(repo_of(t), 1000);
    ASSERT_TRUE(empty.is_ok()) << empty.error().message;
    EXPECT_TRUE(empty->empty());

    t.write("a", "a\n");
    t.commit("first");
    // A branch pointing at a missing object breaks the log while HEAD exists.
    git_test::write(t.root / ".git/refs/heads/broken", std::string(40, 'e') + "\n");
    auto broken = git::graph::log_graph(repo_of(t), 1000);
    ASSERT_TRUE(broken.is_error());
    EXPECT_EQ(broken.error().message.rfind("git log --topo-order", 0), 0u) << broken.error().message;
}

TEST(LogGraph, MergesLanesAndDecorations)
{
    TempRepo t;
    auto root = t.commit("root");
    t.git({ "switch", "-q", "-c", "feature" });
    auto side = t.commit("side work");
    t.git({ "switch", "-q", "main" });
    auto mainline = t.commit("main work");
    t.git({ "merge", "-q", "--no-ff", "-m", "merge feature", "feature" });
    auto merge = t.head();
    t.git({ "switch", "-q", "-c", "tip", root });
    auto tip = t.commit("only on a branch");
    t.git({ "switch", "-q", "main" });
    t.git({ "tag", "v1" });

    auto commits = git::graph::log_graph(repo_of(t), 1000);
    ASSERT_TRUE(commits.is_ok()) << commits.error().message;
    ASSERT_EQ(commits->size(), 5u);
    auto rows = git::layout_graph(*commits);
    std::map<std::string, size_t> at;
    for (size_t i = 0; i < commits->size(); ++i)
        at[(*commits)[i].hash] = i;
    ASSERT_EQ(at.count(tip), 1u);
    auto const& m = (*commits)[at[merge]];
    EXPECT_EQ(m.parents, (std::vector<std::string> { mainline, side }));
    EXPECT_EQ(m.subject, "merge feature");
    EXPECT_EQ(m.author, "Ann");
    EXPECT_EQ(m.refs, (std::vector<std::string> { "HEAD -> main", "tag: v1" }));
    EXPECT_EQ(m.short_hash, merge.substr(0, m.short_hash.size()));
    EXPECT_EQ((*commits)[at[root]].parents, std::vector<std::string> {});
    EXPECT_GT(m.time, 1700000000);
    // The merge's second parent leaves the merge's lane for a lane of its own.
    auto const& mr = rows[at[merge]];
    EXPECT_EQ(mr.edges_down.front().from, mr.column);
    EXPECT_EQ(rows[at[side]].column, mr.edges_down.front().to);
    EXPECT_NE(rows[at[side]].column, rows[at[mainline]].column);
    EXPECT_EQ(rows[at[root]].edges_down.size(), 0u);

    auto limited = git::graph::log_graph(repo_of(t), 2);
    ASSERT_TRUE(limited.is_ok());
    EXPECT_EQ(limited->size(), 2u);
}

// The log is git's topological order whatever shape the history has, a single line read as the
// walk meets it included.
TEST(LogGraph, EveryShapeComesInGitsTopologicalOrder)
{
    auto hashes = [](std::vector<git::Commit> const& commits) {
        std::string out;
        for (auto const& c : commits)
            out += c.hash + "\n";
        return out;
    };
    auto expect_topological = [&](TempRepo& t, uint32_t limit, char const* shape) {
        auto commits = git::graph::log_graph(repo_of(t), limit);
        ASSERT_TRUE(commits.is_ok()) << shape << ": " << commits.error().message;
        EXPECT_EQ(hashes(*commits), t.git({ "log", "--topo-order", "--format=%H", "-n" + std::to_string(limit), "--branches", "HEAD", "--" })) << shape;
    };

    TempRepo t;
    for (int i = 0; i < 4; ++i)
        t.commit("line " + std::to_string(i));
    t.git({ "branch", "older", "HEAD~2" });
    expect_topological(t, 1000, "a line with a branch inside it");
    expect_topological(t, 2, "a line cut short");

    // A branch off the line whose tip is dated before the line began: the walk meets it last, past
    // the limit, while the sorted log shows it before its parent.
    t.git({ "switch", "-q", "-c", "side", "HEAD~1" });
    auto now = t.clock;
    t.clock = 1600000000;
    t.commit("old side tip");
    t.clock = now;
    t.git({ "switch", "-q", "main" });
    t.commit("after the side");
    expect_topological(t, 3, "an old tip off the line");
    expect_topological(t, 1000, "an old tip off the line, whole");
    t.git({ "switch", "-q", "--detach", "side" });
    expect_topological(t, 3, "HEAD on the side");
}

TEST(Refs, BranchesUpstreamsAndRemoteAliases)
{
    TempRepo origin("origin");
    origin.commit("one");
    origin.git({ "switch", "-q", "-c", "feature/x" });
    origin.commit("feature");
    origin.git({ "switch", "-q", "main" });
    auto clone_dir = git_test::temp_dir("clone");
    git_test::git(clone_dir, { "clone", "-q", origin.root.string(), "." });
    TempRepo clone("unused", false);
    clone.root = fs::canonical(clone_dir);
    clone.git({ "switch", "-q", "-c", "local-only" });
    auto repo = repo_of(clone);

    auto list = git::branches(repo);
    ASSERT_TRUE(list.is_ok()) << list.error().message;
    std::map<std::string, git::Branch> by_name;
    for (auto const& b : *list)
        by_name[b.name] = b;
    EXPECT_EQ(by_name.size(), 4u);
    EXPECT_EQ(by_name.count("origin/HEAD"), 0u);
    EXPECT_TRUE(by_name["local-only"].is_head);
    EXPECT_FALSE(by_name["local-only"].upstream);
    EXPECT_EQ(by_name["main"].upstream, "origin/main");
    EXPECT_FALSE(by_name["main"].is_head);
    EXPECT_TRUE(by_name["origin/feature/x"].remote);
    EXPECT_EQ(by_name["origin/feature/x"].subject, "feature");
    EXPECT_EQ(by_name["origin/feature/x"].author, "Ann");
    EXPECT_EQ(list->front().name, "origin/feature/x"); // newest first
    EXPECT_GT(list->front().date, 1700000000);
    // The cheap name list agrees with the full one and leaves origin/HEAD out too.
    std::vector<std::string> remote;
    for (auto const& b : *list)
        if (b.remote)
            remote.push_back(b.name);
    auto names = git::remote_branch_names(repo);
    ASSERT_TRUE(names.is_ok()) << names.error().message;
    std::sort(remote.begin(), remote.end());
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, remote);

    // A remote branch without a local one becomes a tracking branch.
    ASSERT_TRUE(git::switch_branch(repo, "origin/feature/x", true).is_ok());
    EXPECT_EQ(clone.git({ "rev-parse", "--abbrev-ref", "HEAD" }), "feature/x\n");
    EXPECT_EQ(clone.git({ "rev-parse", "--abbrev-ref", "feature/x@{upstream}" }), "origin/feature/x\n");
    // With a local one, that one is checked out.
    ASSERT_TRUE(git::switch_branch(repo, "origin/main", true).is_ok());
    EXPECT_EQ(clone.git({ "rev-parse", "--abbrev-ref", "HEAD" }), "main\n");
    ASSERT_TRUE(git::switch_branch(repo, "local-only", false).is_ok());
    // A remote named like an option is still only a name.
    clone.git({ "remote", "add", "--", "-cevil", origin.root.string() });
    clone.git({ "update-ref", "refs/remotes/-cevil/topic", "HEAD" });
    ASSERT_TRUE(git::switch_branch(repo, "-cevil/topic", true).is_ok());
    EXPECT_EQ(clone.git({ "rev-parse", "--abbrev-ref", "HEAD" }), "topic\n");
    EXPECT_EQ(clone.git({ "branch", "--list", "evil/topic" }), "");
    ASSERT_TRUE(git::switch_branch(repo, "local-only", false).is_ok());
    auto missing = git::switch_branch(repo, "no-such-branch", false);
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message.rfind("git switch -- no-such-branch: ", 0), 0u) << missing.error().message;
}

TEST(Refs, StashesNewestFirst)
{
    TempRepo t;
    t.write("f", "1\n");
    t.commit("base");
    auto repo = repo_of(t);
    auto none = git::stashes(repo);
    ASSERT_TRUE(none.is_ok());
    EXPECT_TRUE(none->empty());
    t.write("f", "2\n");
    t.git({ "stash", "push", "-q", "-m", "first" });
    t.write("f", "3\n");
    t.git({ "stash", "push", "-q", "-m", "second" });
    auto list = git::stashes(repo);
    ASSERT_TRUE(list.is_ok());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].selector, "stash@{0}");
    EXPECT_EQ((*list)[0].subject, "On main: second");
    EXPECT_EQ((*list)[1].selector, "stash@{1}");
    EXPECT_GT((*list)[1].time, 0);
    EXPECT_TRUE(git::stashes(git::Repo { git_test::temp_dir("plain"), {}, {} }).is_error());
}

TEST(CommitDetail, RootMergeMessageAndErrors)
{
    TempRepo t;
    t.write("a.txt", "1\n2\n");
    t.write("b.txt", "x\n");
    t.git({ "add", "-A" });
    t.git({ "commit", "-q", "-m", "  indented subject\n\nbody line\n\n  \n" });
    auto root = t.head();
    auto repo = repo_of(t);
    auto d = git::commit_detail(repo, root);
    ASSERT_TRUE(d.is_ok()) << d.error().message;
    EXPECT_EQ(d->hash, root);
    EXPECT_EQ(d->author, "Ann");
    EXPECT_EQ(d->email, "ann@example.com");
    EXPECT_GT(d->time, 0);
    EXPECT_EQ(d->date.size(), 25u);
    EXPECT_TRUE(d->parents.empty());
    EXPECT_EQ(d->message, "  indented subject\n\nbody line");
    EXPECT_EQ(d->files, (std::vector<git::DiffStat> { { "a.txt", {}, 2, 0 }, { "b.txt", {}, 1, 0 } }));

    t.git({ "switch", "-q", "-c", "side" });
    t.write("side.txt", "s\n");
    t.commit("side");
    t.git({ "switch", "-q", "main" });
    t.git({ "mv", "b.txt", "c.txt" });
    t.write("a.txt", "1\n");
    auto first_parent = t.commit("rename and trim");
    t.git({ "merge", "-q", "--no-ff", "-m", "merge", "side" });
    auto merge = git::commit_detail(repo, t.head());
    ASSERT_TRUE(merge.is_ok());
    EXPECT_EQ(merge->parents.front(), first_parent);
    EXPECT_EQ(merge->files, (std::vector<git::DiffStat> { { "side.txt", {}, 1, 0 } }));
    auto renamed = git::commit_detail(repo, first_parent);
    ASSERT_TRUE(renamed.is_ok());
    EXPECT_EQ(renamed->files, (std::vector<git::DiffStat> { { "a.txt", {}, 0, 1 }, { "c.txt", "b.txt", 0, 0 } }));

    EXPECT_TRUE(git::commit_detail(repo, "0123456789abcdef").is_error());
    auto written = t.root.parent_path() / "written";
    EXPECT_TRUE(git::commit_detail(repo, "--output=" + written.string()).is_error());
    EXPECT_FALSE(fs::exists(written));
}

TEST(OriginUrl, AbsentTrimmedAndWithoutCredentials)
{
    TempRepo t;
    auto repo = repo_of(t);
    EXPECT_FALSE(git::origin_url(repo));
    t.git({ "remote", "add", "origin", "https://someone:s3cret-token@example.com/team/project.git" });
    EXPECT_EQ(git::origin_url(repo), "https://example.com/team/project.git");
    t.git({ "remote", "set-url", "origin", "git@example.com:team/project.git" });
    EXPECT_EQ(git::origin_url(repo), "git@example.com:team/project.git");
}

TEST(People, MailmapMergesAliases)
{
    TempRepo t;
    EXPECT_TRUE(git::people::people(repo_of(t)).people.empty());
    t.commit("a1", "Ann <ann@work.example>");
    t.commit("a2", "ann <ANN@Work.Example>");
    t.commit("a3", "Annie <annie@home.example>");
    t.commit("b1", "Bob <12345+BobDev@users.noreply.github.com>");
    t.write(".mailmap", "Ann Smith <ann@work.example> <annie@home.example>\n");
    auto last = t.commit("add mailmap", "Bob <12345+BobDev@users.noreply.github.com>");
    auto result = git::people::people(repo_of(t));
    EXPECT_EQ(result.total_commits, 5u);
    ASSERT_EQ(result.people.size(), 2u);
    EXPECT_EQ(result.people[0].name, "Ann Smith");
    EXPECT_EQ(result.people[0].commits, 3u);
    EXPECT_EQ(result.people[0].email, "ann@work.example");
    EXPECT_FALSE(result.people[0].login);
    EXPECT_EQ(result.people[1].commits, 2u);
    EXPECT_EQ(result.people[1].login, "bobdev");
    EXPECT_EQ(result.people[1].latest_hash, last);
    EXPECT_TRUE(result.complete);

    // The newest commits only: Bob's two, and a full page says there may be more.
    struct Case {
        uint32_t limit;
        uint64_t total;
        size_t persons;
        bool complete;
    };
    for (auto c : { Case { 2, 2, 1, false }, Case { 4, 4, 2, false }, Case { 6, 5, 2, true } }) {
        auto page = git::people::people(repo_of(t), c.limit);
        EXPECT_EQ(page.total_commits, c.total) << c.limit;
        EXPECT_EQ(page.people.size(), c.persons) << c.limit;
        EXPECT_EQ(page.complete, c.complete) << c.limit;
    }
}

TEST(Worktrees, LinkedDetachedLockedPrunableAndCounts)
{
    TempRepo t;
    t.write("a.txt", "a\n");
    t.commit("base");
    auto base_dir = t.root.parent_path();
    t.git({ "worktree", "add", "-q", "-b", "wt-branch", (base_dir / "wt1").string() });
    t.git({ "worktree", "add", "-q", "--detach", (base_dir / "wt2").string() });
    t.git({ "worktree", "add", "-q", "--lock", "--reason", "busy", "-b", "locked", (base_dir / "wt3").string() });
    t.git({ "worktree", "add", "-q", "-b", "gone", (base_dir / "wt4").string() });
    fs::remove_all(base_dir / "wt4");
    // One staged rename and an untracked directory: two changes.
    git_test::git(base_dir / "wt1", { "mv", "a.txt", "b.txt" });
    git_test::write(base_dir / "wt1/new/one.txt", "1\n");
    git_test::write(base_dir / "wt1/new/two.txt", "2\n");
    t.write("dirty.txt", "x\n");

    auto list = git::list_worktrees(repo_of(t));
    ASSERT_TRUE(list.is_ok()) << list.error().message;
    ASSERT_EQ(list->size(), 5u);
    auto const& main = (*list)[0];
    EXPECT_TRUE(main.main);
    EXPECT_EQ(main.path, t.root.string());
    EXPECT_EQ(main.branch, "main");
    EXPECT_EQ(main.changes, 1u);
    EXPECT_EQ(main.head, t.head());
    EXPECT_EQ((*list)[1].branch, "wt-branch");
    EXPECT_EQ((*list)[1].changes, 2u);
    EXPECT_FALSE((*list)[1].main);
    EXPECT_TRUE((*list)[2].detached);
    EXPECT_FALSE((*list)[2].branch);
    EXPECT_EQ((*list)[2].head, t.head());
    EXPECT_TRUE((*list)[3].locked);
    EXPECT_TRUE((*list)[4].prunable);
    EXPECT_EQ((*list)[4].changes, 0u);
}

TEST(Worktrees, BareMainRepository)
{
    TempRepo seed("seed");
    seed.commit("one");
    auto bare = git_test::temp_dir("bare.git");
    git_test::git(bare, { "clone", "-q", "--bare", seed.root.string(), "." });
    auto linked = bare.parent_path() / "linked";
    git_test::git(bare, { "worktree", "add", "-q", linked.string(), "main" });
    auto list = git::list_worktrees(git::Repo { fs::canonical(bare), fs::canonical(bare), fs::canonical(bare) });
    ASSERT_TRUE(list.is_ok()) << list.error().message;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_TRUE((*list)[0].bare);
    EXPECT_TRUE((*list)[0].main);
    EXPECT_FALSE((*list)[0].branch);
    EXPECT_EQ((*list)[0].changes, 0u);
    EXPECT_EQ((*list)[1].branch, "main");
    EXPECT_EQ((*list)[1].changes, 0u);
}
