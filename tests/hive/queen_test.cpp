/*
 * Checks the built-in skill text and its installation below the directory named by
 * CLAUDE_CONFIG_DIR. The first test pins down the layout of the text, so an edit that adds a line
 * or renames a heading has to be repeated here. The others call install_skill against a temporary
 * directory and look at the file it leaves, at its modification time and at the error when the
 * path is blocked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/utf8.h"
#include "hive/queen.h"
#include "hive/session.h"
#include "hive/support/hive_env.h"

namespace fs = std::filesystem;

namespace {

// A final line feed ends the last line and does not add an empty one, so "a\n\nb\n" gives "a", ""
// and "b". Text after the last line feed still counts as a line.
std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        out.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
}

// Whole nanoseconds are compared so that a rewrite within the same second is noticed as well.
long mtime_ns(fs::path const& path)
{
    struct stat st { };
    ::stat(path.c_str(), &st);
    return st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec;
}

}

TEST(SkillText, HasTheFixedStructure)
{
    std::string_view text = hive::queen::SKILL_TEXT;
    EXPECT_TRUE(base::is_valid_utf8(text));
    ASSERT_TRUE(text.ends_with("\n"));
    auto lines = lines_of(text);
    // This has to stop the test on failure, because the lines are read by index below.
    ASSERT_EQ(lines.size(), 39u);
    EXPECT_EQ(lines[0], "---");
    EXPECT_EQ(lines[1], "name: quorbs");
    EXPECT_TRUE(lines[2].starts_with("description: "));
    EXPECT_EQ(lines[3], "---");
    EXPECT_EQ(lines[4], "");

    std::vector<std::string> headings;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with("#")) {
            headings.push_back(lines[i]);
            EXPECT_EQ(lines[i - 1], "") << lines[i];
        }
    }
    EXPECT_EQ(headings, (std::vector<std::string> { "# The swarm method", "## 1. Split", "## 2. Brief", "## 3. Launch",
                            "## 4. Merge and verify", "## 5. House rules" }));
    // These commands and paths may stand anywhere in the text, but must be spelled exactly so,
    // backquotes included.
    for (auto needle : { "`claude -p`", "`.claude/worktrees/quorb-<name>`", "`quorb/<name>`", "`.quorbs/briefs/<wave>/<name>.md`",
             "`quorbs fly <name> <brief.md>`", "`quorbs swarm .quorbs/briefs/<wave>`", "`quorbs status`", "`quorbs merge <name>...`",
             "`--no-ff`", "`quorbs drop <name>...`", "`.quorbs/rules.md`", "TarvelCode" })
        EXPECT_NE(text.find(needle), std::string_view::npos) << needle;
}

TEST(InstallSkill, WritesOnlyWhenTheContentDiffers)
{
    hive_test::TempDir dir;
    // Neither "deep" nor "claude" exists yet, so the installation has to create the whole chain of
    // directories.
    hive_test::ScopedEnv claude("CLAUDE_CONFIG_DIR", (dir / "deep/claude").string());
    auto path = hive::queen::install_skill();
    ASSERT_TRUE(path.is_ok()) << path.error();
    EXPECT_EQ(*path, dir / "deep/claude/skills/quorbs/SKILL.md");
    EXPECT_EQ(*path, hive::queen::skill_path());
    EXPECT_EQ(hive_test::read_file(*path), hive::queen::SKILL_TEXT);

    // The time is set far into the past, so any rewrite would show as a changed time. Without
    // this, a rewrite right after the first one might get the same timestamp on a coarse clock.
    hive_test::set_mtime(*path, 1600000000);
    auto before = mtime_ns(*path);
    ASSERT_TRUE(hive::queen::install_skill().is_ok());
    EXPECT_EQ(mtime_ns(*path), before);

    // One extra line feed is a difference.
    hive_test::append_file(*path, "\n");
    ASSERT_TRUE(hive::queen::install_skill().is_ok());
    EXPECT_EQ(hive_test::read_file(*path), hive::queen::SKILL_TEXT);
}

TEST(InstallSkill, AFileInPlaceOfTheSkillsDirectoryFails)
{
    hive_test::TempDir dir;
    hive_test::ScopedEnv claude("CLAUDE_CONFIG_DIR", dir.path().string());
    // A regular file takes the place where a directory is needed. The error must name the path,
    // and the file must be left as it was.
    hive_test::write_file(dir / "skills", "not a directory");
    auto result = hive::queen::install_skill();
    ASSERT_TRUE(result.is_error());
    EXPECT_NE(result.error().find("skills"), std::string::npos) << result.error();
    EXPECT_EQ(hive_test::read_file(dir / "skills"), "not a directory");
}
