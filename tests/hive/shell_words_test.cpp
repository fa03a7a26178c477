// Shell words, argument predicates, apply_patch headers, details and paths.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "hive/cli_support.h"
#include "hive/shell/lex.h"
#include "hive/shell/tool_kind.h"
#include "hive/shell/uses.h"
#include "hive/shell/words.h"

namespace {

using namespace hive::shell;
using Strings = std::vector<std::string>;

std::u32string u32(std::string_view text)
{
    std::u32string out;
    size_t pos = 0;
    while (pos < text.size())
        out.push_back(base::utf8_next(text, pos));
    return out;
}

// The word read at the start of `line`, and what follows it.
std::pair<std::string, std::string> word_and_rest(std::string_view line)
{
    auto chars = u32(line);
    size_t pos = 0;
    std::string word = lex::read_word(chars, pos);
    std::string rest;
    for (size_t i = pos; i < chars.size(); ++i)
        base::utf8_append(rest, chars[i]);
    return { word, rest };
}

TEST(ShellWords, ReadWord)
{
    struct Case {
        char const* line;
        char const* word;
        char const* rest;
    };
    Case const cases[] = {
        { R"(a"b c"d x)", "ab cd", " x" },
        { R"('a\b'"c" x)", R"(a\bc)", " x" },
        { R"(a\ b c)", "a b", " c" },
        { R"("q\"\$\\\`\n")", R"(q"$\`\n)", "" },
        { "\"a\\\nb\"", "ab", "" },
        { "a\\\nb", "ab", "" },
        { "a\\", "a", "" },
        { "$(echo (x) y)z w", "$(echo (x) y)z", " w" },
        { "${a}b;c", "${a}b", ";c" },
        { "`ls | wc`x y", "`ls | wc`x", " y" },
        { "a>b", "a", ">b" },
        { "$x|y", "$x", "|y" },
        { "\"open quote", "open quote", "" },
        { "'open", "open", "" },
        { "$(open", "$(open", "" },
        { "''", "", "" },
        { "a#b=c", "a#b=c", "" },
        { ";x", "", ";x" },
    };
    for (auto const& c : cases) {
        auto [word, rest] = word_and_rest(c.line);
        EXPECT_EQ(word, c.word) << c.line;
        EXPECT_EQ(rest, c.rest) << c.line;
    }
}

TEST(ShellWords, Predicates)
{
    EXPECT_TRUE(has_test_word(Strings { "x", "test" }));
    EXPECT_TRUE(has_test_word(Strings { "test-unit" }));
    EXPECT_TRUE(has_test_word(Strings { "test-" }));
    EXPECT_TRUE(has_test_word(Strings { "build-for-testing" }));
    EXPECT_FALSE(has_test_word(Strings { "tests", "testing", "unittest", "Test" }));

    EXPECT_TRUE(has_lint_word(Strings { "eslint" }));
    EXPECT_TRUE(has_lint_word(Strings { "lint-staged" }));
    EXPECT_TRUE(has_lint_word(Strings { "typecheck" }));
    EXPECT_TRUE(has_lint_word(Strings { "spotlessApply" }));
    EXPECT_FALSE(has_lint_word(Strings { "fmt" }));

    EXPECT_TRUE(has_append_flag(Strings { "-a" }));
    EXPECT_TRUE(has_append_flag(Strings { "--append" }));
    EXPECT_FALSE(has_append_flag(Strings { "-A", "--append=1", "-ai" }));

    EXPECT_TRUE(has_install_word(Strings { "install" }));
    EXPECT_TRUE(has_install_word(Strings { "i" }));
    EXPECT_FALSE(has_install_word(Strings { "Install", "installs" }));
}

TEST(ShellWords, Finders)
{
    Strings args { "FOO=1", "2", "build", "x" };
    Args rest(args);
    EXPECT_EQ(first_operand(rest), "build");
    EXPECT_EQ(rest.size(), 1u);

    Strings numbers { "FOO=1", "42", "" };
    Args none(numbers);
    EXPECT_FALSE(first_operand(none));
    EXPECT_TRUE(none.empty());

    Strings urls { "-s", "https://a", "x", "ftp://b" };
    Args seq(urls);
    EXPECT_EQ(find_url_arg(seq), "https://a");
    EXPECT_EQ(find_url_arg(seq), "ftp://b");
    EXPECT_FALSE(find_url_arg(seq));
}

TEST(ShellWords, ApplyPatchHeaders)
{
    std::string_view text = "*** Begin Patch\r\n"
                            "*** Add File: new.txt  \r\n"
                            " *** Add File: indented\n"
                            "*** Move to: moved\n"
                            "*** Add\n"
                            "*** Update File: a/b.c\n"
                            "*** Delete File: gone\n"
                            "*** Add File:    ";
    std::vector<std::pair<std::string, std::string>> found;
    while (auto file = apply_patch_files_next(text))
        found.emplace_back(std::string(file->tool), file->path);
    std::vector<std::pair<std::string, std::string>> expected {
        { "Write", "new.txt" }, { "Edit", "a/b.c" }, { "Edit", "gone" }, { "Write", "" }
    };
    EXPECT_EQ(found, expected);
}

TEST(ToolKinds, TableAndLookup)
{
    EXPECT_EQ(TOOL_KINDS.size(), 23u);
    ASSERT_TRUE(tool_kind_by_name("Read"));
    EXPECT_EQ(tool_kind_by_name("Read")->access, 1);
    EXPECT_EQ(tool_kind_by_name("Write")->access, 2);
    EXPECT_EQ(tool_kind_by_name("Bash")->group, 6);
    EXPECT_EQ(tool_kind_by_name("Bash")->access, 0);
    EXPECT_EQ(tool_kind_by_name("TodoWrite")->group, 255);
    EXPECT_EQ(tool_kind_by_name("GitHub")->group, 2);
    for (char const* missing : { "read", "Reads", "Python", "" })
        EXPECT_FALSE(tool_kind_by_name(missing)) << missing;
    int writers = 0;
    for (auto const& kind : TOOL_KINDS)
        writers += kind.access == 2;
    EXPECT_EQ(writers, 4);
}

TEST(ToolUses, Details)
{
    EXPECT_EQ(compact_detail("  a\n\tb  "), "a b");
    EXPECT_EQ(compact_detail("a\u00a0\u3000b"), "a b");
    std::string exact(120, 'x');
    EXPECT_EQ(compact_detail(exact), exact);
    EXPECT_EQ(compact_detail(exact + "y"), std::string(119, 'x') + "\u2026");
    std::string han;
    for (int i = 0; i < 121; ++i)
        han += "\u6f22";
    std::string han_cut;
    for (int i = 0; i < 119; ++i)
        han_cut += "\u6f22";
    EXPECT_EQ(compact_detail(han), han_cut + "\u2026");

    EXPECT_EQ(join_detail("", "src"), "src");
    EXPECT_EQ(join_detail("fixme", ""), "fixme");
    EXPECT_EQ(join_detail("fixme", "src lib"), "fixme \u00b7 src lib");
    EXPECT_EQ(join_detail("", ""), "");

    Strings commit { "git", "commit", "-m", "fix the parser" };
    EXPECT_EQ(command_detail(commit, nullptr), "git commit -m 'fix the parser'");
    Strings broken { "echo", "a\nb" };
    EXPECT_EQ(command_detail(broken, nullptr), "echo 'a b'");
    lex::Redirect heredoc { lex::RedirectKind::HereDoc, "EOF", std::nullopt };
    EXPECT_EQ(command_detail(Strings { "cat" }, &heredoc), "cat <<EOF");
    EXPECT_EQ(command_detail(Strings {}, nullptr), "");
}

TEST(TargetPath, ResolvesLexically)
{
    cli_test::Env env;
    env.set("HOME", "/home/u");
    ShellContext context { {}, std::string("/home/u/proj") };
    struct Case {
        char const* text;
        std::optional<std::string> expected;
    };
    Case const cases[] = {
        { "src/notes.md", "/home/u/proj/src/notes.md" },
        { "../x/./y", "/home/u/x/y" },
        { "/etc/hosts", "/etc/hosts" },
        { "a//b/", "/home/u/proj/a/b" },
        { "~", "/home/u" },
        { "~/", "/home/u" },
        { "~/d/../e", "/home/u/e" },
        { "~user/x", "/home/u/proj/~user/x" },
        { "-n", std::nullopt },
        { "*.md", std::nullopt },
        { "$HOME/a", std::nullopt },
        { "a{b,c}", std::nullopt },
        { "`x`", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(target_path(context, c.text), c.expected) << c.text;

    ShellContext root { {}, std::string("/") };
    EXPECT_EQ(target_path(root, "a/b/../../.."), "/");
    EXPECT_EQ(target_path(root, "/.."), "/");

    ShellContext nowhere;
    EXPECT_EQ(target_path(nowhere, "notes.md"), std::nullopt);
    push_path_use(nowhere, "Read", "notes.md");
    ASSERT_EQ(nowhere.uses.size(), 1u);
    EXPECT_EQ(nowhere.uses[0].detail, "notes.md");
    EXPECT_FALSE(nowhere.uses[0].target);
    EXPECT_EQ(nowhere.uses[0].group, 255);
    push_use(nowhere, "Kubectl", "get pods");
    EXPECT_EQ(nowhere.uses[1].group, 6);
}

}
