/*
 * Checks the helpers that find the data directory, accept ids as file names, search PATH, list
 * transcript files, tidy text and build the hook command line. The tests are independent of each
 * other and compare results with literal values, mostly through tables of cases. Those that depend
 * on the surroundings set environment variables through ScopedEnv and create their files in a
 * TempDir. Environment and working directory belong to the whole process, so such a test must
 * finish with them before the next one begins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

#include "hive/paths.h"
#include "hive/support/hive_env.h"

using hive_test::ScopedEnv;
using hive_test::TempDir;
namespace fs = std::filesystem;

TEST(DataDir, FollowsQuorbsHomeThenHome)
{
    {
        ScopedEnv q("QUORBS_HOME", "/tmp/x");
        EXPECT_EQ(hive::data_dir(), fs::path("/tmp/x"));
        EXPECT_EQ(hive::state_path(), fs::path("/tmp/x/state.json"));
        EXPECT_EQ(hive::key_path("deepseek"), fs::path("/tmp/x/keys/deepseek.key"));
    }
    {
        // Taken literally: empty stays empty, so files land in the working directory.
        ScopedEnv q("QUORBS_HOME", "");
        EXPECT_EQ(hive::data_dir(), fs::path());
        EXPECT_EQ(hive::state_path(), fs::path("state.json"));
    }
    {
        // A tilde is not expanded; the path stays relative with "~" as its first part.
        ScopedEnv q("QUORBS_HOME", "~/q");
        EXPECT_EQ(hive::data_dir(), fs::path("~/q"));
    }
    {
        // Only an unset QUORBS_HOME lets HOME decide, and only then is the directory name
        // appended.
        ScopedEnv q("QUORBS_HOME", std::nullopt);
        ScopedEnv h("HOME", "/home/someone");
        EXPECT_EQ(hive::data_dir(), fs::path("/home/someone/.tarvel-quorbs"));
    }
}

TEST(DataDir, EmptyHomeFallsBackToTheAccountEntry)
{
    ScopedEnv q("QUORBS_HOME", std::nullopt);
    // An empty HOME counts as missing, unlike an empty QUORBS_HOME, which is used as it is.
    ScopedEnv h("HOME", "");
    struct passwd* pw = ::getpwuid(::getuid());
    // A process may run under a user id that has no account entry, for instance in a container,
    // and then there is nothing to compare with.
    if (!pw || !pw->pw_dir || !*pw->pw_dir)
        GTEST_SKIP() << "no account entry";
    EXPECT_EQ(hive::home_dir(), fs::path(pw->pw_dir));
    EXPECT_EQ(hive::data_dir(), fs::path(pw->pw_dir) / ".tarvel-quorbs");
}

TEST(SafeFileId, RejectsWhatCouldLeaveTheKeysDirectory)
{
    // Leading dots alone are no reason to refuse: "..x" names an ordinary file, while "." and ".."
    // as a whole name directories.
    for (std::string_view id : { "deepseek", "my.provider", "a-b_c", "..x" })
        EXPECT_TRUE(hive::is_safe_file_id(id)) << id;
    // The list type is spelled out because literals and a string_view do not deduce to one type.
    // The last id needs its length of 3, since a plain literal would end at the null byte and test
    // only "a".
    for (std::string_view id : std::initializer_list<std::string_view> { "", ".", "..", "../x", "a/b", "/etc/passwd", "a\\b", std::string_view("a\0b", 3) })
        EXPECT_FALSE(hive::is_safe_file_id(id)) << id;
}

TEST(FindOnPath, ChecksEveryPieceAsRegularFile)
{
    TempDir dir;
    hive_test::write_file(dir / "bin/tool", "#!/bin/sh\n");
    fs::create_directories(dir / "bin/folder");
    fs::create_symlink(dir / "bin/tool", dir / "bin/linked");
    hive_test::write_file(dir / "cwdtool", "");

    // The first piece does not exist, so finding the tool shows that the search goes on to the
    // next one. The file cwdtool lies in neither piece. A link to a file counts as a file, a
    // directory does not.
    ScopedEnv path("PATH", (dir / "nothing").string() + ":" + (dir / "bin").string());
    EXPECT_TRUE(hive::find_on_path("tool"));
    EXPECT_TRUE(hive::find_on_path("linked"));
    EXPECT_FALSE(hive::find_on_path("folder"));
    EXPECT_FALSE(hive::find_on_path("cwdtool"));

    // A trailing colon adds the working directory.
    auto old = fs::current_path();
    // The change holds for the whole process, so the old directory is restored at the end for the
    // tests that follow.
    fs::current_path(dir.path());
    {
        ScopedEnv trailing("PATH", (dir / "bin").string() + ":");
        EXPECT_TRUE(hive::find_on_path("cwdtool"));
    }
    {
        // The working directory still holds cwdtool here, so an unset PATH is not treated like an
        // empty piece.
        ScopedEnv unset("PATH", std::nullopt);
        EXPECT_FALSE(hive::find_on_path("cwdtool"));
    }
    fs::current_path(old);
}

TEST(ListJsonl, ExtensionIsExactAndTheListIsCapped)
{
    TempDir dir;
    for (auto name : { "a.jsonl", "a.b.jsonl", "a.JSONL", "a.jsonl.bak", ".jsonl", "plain" })
        hive_test::write_file(dir / name, "");
    // A directory is listed as well, since the name alone decides. The name ".jsonl" is left out
    // because std::filesystem sees a leading dot as part of the stem, not as the start of an
    // extension.
    fs::create_directories(dir / "d.jsonl");

    // Directory entries come in no fixed order, so the names are sorted before they are compared.
    auto names = [](std::vector<fs::path> const& paths) {
        std::vector<std::string> out;
        for (auto const& p : paths)
            out.push_back(p.filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(hive::list_jsonl_files(dir.path())), (std::vector<std::string> { "a.b.jsonl", "a.jsonl", "d.jsonl" }));
    EXPECT_TRUE(hive::list_jsonl_files(dir / "missing").empty());

    TempDir many;
    // Which 256 of the 300 files are returned depends on the directory order, so only the count is
    // checked.
    for (int i = 0; i < 300; ++i)
        hive_test::write_file(many / ("f" + std::to_string(i) + ".jsonl"), "");
    EXPECT_EQ(hive::list_jsonl_files(many.path()).size(), 256u);
}

TEST(WalkJsonl, ListsPrefixedSubdirectories)
{
    TempDir dir;
    hive_test::write_file(dir / "abc12345-x/one.jsonl", "");
    hive_test::write_file(dir / "abc12345-x/skip.txt", "");
    hive_test::write_file(dir / "abc12345-y/two.jsonl", "");
    hive_test::write_file(dir / "other/three.jsonl", "");
    // The name has the prefix, but this is a file at the top level; only files inside matching
    // directories are collected.
    hive_test::write_file(dir / "abc12345-file.jsonl", "");

    std::vector<std::string> found;
    for (auto const& p : hive::walk_jsonl(dir.path(), "abc12345"))
        found.push_back(p.filename().string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string> { "one.jsonl", "two.jsonl" }));
    EXPECT_TRUE(hive::walk_jsonl(dir / "missing", "").empty());
}

TEST(ResolvePath, TrimsAndJoinsRelativeTexts)
{
    EXPECT_EQ(hive::resolve_path("/w", "  src/a.rs \n"), fs::path("/w/src/a.rs"));
    EXPECT_EQ(hive::resolve_path("/w", "/etc/x"), fs::path("/etc/x"));
    // The ideographic space and the no-break space are trimmed too, so trimming goes beyond the
    // ASCII blanks.
    EXPECT_EQ(hive::resolve_path("/w", "\u3000/etc/x\u00a0"), fs::path("/etc/x"));
    // Blank text trims to nothing, and joining an empty path adds a trailing separator. As paths,
    // "/w/" and "/w" are not equal.
    EXPECT_EQ(hive::resolve_path("/w", "  "), fs::path("/w/"));
}

TEST(TruncateChars, CountsCharactersAndFlattensLines)
{
    struct Case {
        std::string_view text;
        size_t max;
        std::string_view want;
    };
    // The limit counts characters, not bytes, and includes the ellipsis: "abcdef" at 4 keeps three
    // letters and adds "…". Text of exactly the limit stays whole. A limit of 0 still gives "…"
    // for text that is not empty. A line feed becomes a blank, while a carriage return stays.
    Case const cases[] = {
        { "abcdef", 4, "abc…" },
        { "a\nb", 10, "a b" },
        { "a\r\nb", 10, "a\r b" },
        { "abcd", 4, "abcd" },
        { "ab\ncd", 5, "ab cd" },
        { "日本語です", 3, "日本…" },
        { "日本語", 3, "日本語" },
        { "abc", 1, "…" },
        { "abc", 0, "…" },
        { "", 0, "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(hive::truncate_chars(c.text, c.max), c.want) << c.text << " / " << c.max;
}

TEST(CapitalizeFirst, UsesTheFullUpperCaseMapping)
{
    EXPECT_EQ(hive::capitalize_first("read"), "Read");
    EXPECT_EQ(hive::capitalize_first("1abc"), "1abc");
    // One character may become two, so the first character cannot simply be overwritten in place.
    EXPECT_EQ(hive::capitalize_first("ßtraße"), "SStraße");
    EXPECT_EQ(hive::capitalize_first("élan"), "Élan");
}

TEST(HookCommand, PlainAndBlankDirectoriesKeepTheirForm)
{
    struct Case {
        std::string_view exe;
        std::string_view want;
    };
    // There are three forms: a plain path stays bare, a directory with blanks goes into double
    // quotes with the file name outside them, and everything else is single-quoted whole. A blank
    // in the file name itself already calls for the third form. Inside single quotes a quote is
    // written as '\'', which closes the string, adds an escaped quote and opens it again.
    Case const cases[] = {
        { "/home/u/.tarvel-quorbs/bin/quorbs", "/home/u/.tarvel-quorbs/bin/quorbs hook --cli codex" },
        { "/home/my user/.tarvel-quorbs/bin/quorbs", "\"/home/my user/.tarvel-quorbs/bin/\"quorbs hook --cli codex" },
        { "quorbs", "quorbs hook --cli codex" },
        // Anything else a shell would read specially is single-quoted whole.
        { "/home/o'neil/bin/quorbs", "'/home/o'\\''neil/bin/quorbs' hook --cli codex" },
        { "/home/a b/it's/quorbs", "'/home/a b/it'\\''s/quorbs' hook --cli codex" },
        { "/home/u/bin/my quorbs", "'/home/u/bin/my quorbs' hook --cli codex" },
        { "/home/$USER/bin/quorbs", "'/home/$USER/bin/quorbs' hook --cli codex" },
        { "/home/a b/$(x)/quorbs", "'/home/a b/$(x)/quorbs' hook --cli codex" },
        { "/home/tab\there/quorbs", "'/home/tab\there/quorbs' hook --cli codex" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(hive::cli::hook_command(fs::path(std::string(c.exe)), "codex"), c.want) << c.exe;

    // The byte 0xff is not valid UTF-8 and comes out as U+FFFD, which does not by itself cause
    // quoting.
    EXPECT_EQ(hive::cli::hook_command(fs::path(std::string("/x/\xff/quorbs")), "claude"), "/x/\uFFFD/quorbs hook --cli claude");
}
