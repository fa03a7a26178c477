#include "syntax/config.h"
#include "syntax/syntax.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <tree_sitter/api.h>

extern "C" TSLanguage const* tree_sitter_markdown();

using syntax::HighlightSpan;
using syntax::Language;
using syntax::TokenClass;
using testing::Contains;
using testing::IsSupersetOf;
using testing::Not;

namespace {

char const* class_name(TokenClass c)
{
    static char const* const names[] { "Plain", "Keyword", "Function", "Type", "String", "StringSpecial",
        "Constant", "Comment", "Property", "Tag", "Attribute", "Operator", "Punctuation", "VariableBuiltin",
        "Heading", "Raw", "Link", "Emphasis", "Strong", "DiffPlus", "DiffMinus" };
    return names[static_cast<int>(c)];
}

// Every span as "line:text=Class", the text cut from its own line.
std::vector<std::string> tokens(std::string_view text, Language language)
{
    auto result = syntax::highlight(text, language);
    if (!result)
        return { "<nothing>" };
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t line = 0; line < result->size(); ++line) {
        auto end = text.find('\n', start);
        auto content = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::uint32_t previous = 0;
        for (auto const& span : (*result)[line]) {
            EXPECT_LE(span.end, content.size());
            // In increasing position, without overlaps.
            EXPECT_LE(previous, span.start) << "line " << line;
            EXPECT_LT(span.start, span.end) << "line " << line;
            previous = span.end;
            out.push_back(std::to_string(line) + ":" + std::string(content.substr(span.start, span.end - span.start))
                + "=" + class_name(span.token_class));
        }
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    return out;
}

TEST(HighlightConfigs, EveryLanguageWithAGrammarCompiles)
{
    for (std::size_t i = 0; i < syntax::LANGUAGE_COUNT; ++i) {
        auto language = static_cast<Language>(i);
        bool has_grammar = syntax::query_texts(language).has_value();
        EXPECT_EQ(syntax::config_for(language) != nullptr, has_grammar) << syntax::language_name(language);
        if (auto const* config = syntax::config_for(language)) {
            EXPECT_EQ(config->name(), syntax::config_name(language));
        }
        EXPECT_NE(syntax::config_for(language), nullptr) << syntax::language_name(language);
    }
}

TEST(HighlightConfigs, SameConfigurationFromEveryThread)
{
    std::vector<syntax::HighlightConfig const*> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = syntax::config_for(Language::Ruby); });
    for (auto& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (auto const* config : seen)
        EXPECT_EQ(config, seen[0]);
}

TEST(HighlightConfigs, LuaPredicatesAreRewrittenOnlyWhereUsed)
{
    EXPECT_EQ(syntax::rewrite_lua_predicates(R"(((identifier) @c (#lua-match? @c "^[%u%d_]+$")))"),
        R"(((identifier) @c (#match? @c "^[A-Z0-9_]+$")))");
    EXPECT_EQ(syntax::rewrite_lua_predicates(R"((#lua-match? @x "%a%w%l"))"), R"((#match? @x "a-zA-Za-zA-Z0-9a-z"))");
    // Without a Lua predicate the text is used as it stands.
    std::string ruby_like = R"("%w(" @punctuation.special (#match? @n "^[-+]?%d+$"))";
    EXPECT_EQ(syntax::rewrite_lua_predicates(ruby_like), ruby_like);

    auto zig = syntax::query_texts(Language::Zig);
    ASSERT_TRUE(zig);
    EXPECT_EQ(zig->highlights.find("#lua-match?"), std::string::npos);
    EXPECT_NE(syntax::config_for(Language::Zig), nullptr);
}

TEST(HighlightConfigs, CaptureNamesMapToTheLongestFittingName)
{
    struct Case {
        char const* capture;
        char const* recognised;
    };
    Case const cases[] {
        { "keyword", "keyword" },
        { "keyword.return", "keyword" },
        { "keyword.function", "function" },
        { "constant.character", "character" },
        { "string.special.regex", "string.regex" },
        { "punctuation.special", "punctuation.special" },
        { "punctuation.bracket", "punctuation" },
        { "function.method.call", "function" },
        { "method.call", "method" },
        { "number.float", "float" },
        { "type.definition", "type" },
        { "variable", nullptr },
        { "variable.parameter", nullptr },
        { "_name", nullptr },
        { "spell", nullptr },
    };
    for (auto const& c : cases) {
        auto found = syntax::recognised_highlight(c.capture);
        auto name = found ? syntax::CAPTURE_CLASSES[*found].name : std::string_view("<none>");
        EXPECT_EQ(name, c.recognised ? c.recognised : "<none>") << c.capture;
    }
    EXPECT_TRUE(std::is_sorted(syntax::CAPTURE_CLASSES.begin(), syntax::CAPTURE_CLASSES.end(),
        [](auto const& a, auto const& b) { return a.name < b.name; }));
}

TEST(Highlight, LinesAndEmptyText)
{
    auto empty = syntax::highlight("", Language::Rust);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    auto one_feed = syntax::highlight("\n", Language::Rust);
    ASSERT_TRUE(one_feed);
    ASSERT_EQ(one_feed->size(), 1u);
    EXPECT_TRUE((*one_feed)[0].empty());

    auto no_final_feed = syntax::highlight("fn a() {}\nfn b() {}", Language::Rust);
    ASSERT_TRUE(no_final_feed);
    EXPECT_EQ(no_final_feed->size(), 2u);
}

TEST(Highlight, RustBlockCommentIsCutPerLineAndCarriageReturnsStayOut)
{
    std::string text = "/* one\r\n   two\r\n   three */\r\nfn main() {}\r\n";
    auto result = syntax::highlight(text, Language::Rust);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 4u);
    EXPECT_EQ((*result)[0], (syntax::LineSpans { { 0, 6, TokenClass::Comment } }));
    EXPECT_EQ((*result)[1], (syntax::LineSpans { { 0, 6, TokenClass::Comment } }));
    EXPECT_EQ((*result)[2], (syntax::LineSpans { { 0, 11, TokenClass::Comment } }));
    for (auto const& line : *result) {
        for (auto const& span : line) {
            EXPECT_LT(span.start, span.end);
            EXPECT_LE(span.end, 12u);
        }
    }
    EXPECT_THAT(tokens("fn main() {}\r\n", Language::Rust), IsSupersetOf({ "0:fn=Keyword", "0:main=Function" }));
}

TEST(Highlight, SpansAreByteOffsetsInsideUtf8Lines)
{
    std::string text = "let s = \"héllo 世界\"; // ünï\n";
    auto result = syntax::highlight(text, Language::Rust);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 1u);
    auto const& line = (*result)[0];
    auto string_span = std::find_if(line.begin(), line.end(), [](auto const& s) { return s.token_class == TokenClass::String; });
    ASSERT_NE(string_span, line.end());
    EXPECT_EQ(text.substr(string_span->start, string_span->end - string_span->start), "\"héllo 世界\"");
    EXPECT_EQ(line.back(), (HighlightSpan { static_cast<std::uint32_t>(text.find("//")),
                               static_cast<std::uint32_t>(text.size() - 1), TokenClass::Comment }));
    for (std::size_t i = 1; i < line.size(); ++i)
        EXPECT_LE(line[i - 1].end, line[i].start);
}

TEST(Highlight, NeighbouringTokensOfOneClassJoin)
{
    // "pub" and "fn" are two keyword captures with a blank between them; "()" joins.
    EXPECT_THAT(tokens("pub fn f() -> u8 { return 1; }\n", Language::Rust),
        IsSupersetOf({ "0:pub=Keyword", "0:fn=Keyword", "0:()=Punctuation", "0:return=Keyword", "0:1=Constant" }));
    EXPECT_THAT(tokens("x(a)[0];\n", Language::JavaScript), Contains("0:)[=Punctuation"));
}

TEST(Highlight, TypeScriptTemplateSubstitutionShieldsItsInside)
{
    auto found = tokens("const s: string = `a ${name} b`;\n", Language::TypeScript);
    EXPECT_THAT(found, IsSupersetOf({ "0:const=Keyword", "0:string=Type", "0:`a =String", "0:${=Operator",
                           "0:}=Operator", "0: b`=String" }));
    EXPECT_THAT(found, Not(Contains(testing::HasSubstr("name"))));
}

TEST(Highlight, LaterPatternsDecideAndJsxIsHighlighted)
{
    // The JSX brackets come from the JSX highlights in the middle of the text; names that
    // a later pattern captures again take the later capture.
    EXPECT_THAT(tokens("const a = <div className=\"x\">hi</div>;\n", Language::Tsx),
        IsSupersetOf({ "0:const=Keyword", "0:className=Property", "0:\"x\"=String", "0:</=Punctuation" }));
    EXPECT_THAT(tokens("{\"key\": 1}\n", Language::Json), Contains("0:\"key\"=String"));
    EXPECT_THAT(tokens("function f(a) { return a; }\n", Language::JavaScript),
        IsSupersetOf({ "0:function=Keyword", "0:f=Function", "0:return=Keyword" }));
}

TEST(Highlight, FamilySnippets)
{
    struct Case {
        Language language;
        char const* text;
        std::vector<std::string> expected;
    };
    Case const cases[] {
        { Language::Python, "class Foo(Base):\n    def run(self) -> None:\n        return \"x\"  # c\n",
            { "0:class=Keyword", "0:Foo=Type", "1:def=Keyword", "1:run=Function", "1:None=Constant",
                "2:\"x\"=String", "2:# c=Comment" } },
        { Language::Cpp, "#include <vector>\ntemplate <typename T> class Box { T v; };\nint main() { return 0; }\n",
            { "0:#include=Keyword", "0:<vector>=String", "1:template=Keyword", "1:Box=Type", "2:main=Function",
                "2:0=Constant" } },
        { Language::Bash, "#!/bin/bash\nfor f in *.txt; do echo \"$f\"; done\n",
            { "0:#!/bin/bash=Comment", "1:for=Keyword", "1:echo=Function", "1:done=Keyword" } },
        { Language::Json, "{\"a\": [1, true, null], \"b\": \"s\\n\"}\n",
            { "0:\"a\"=String", "0:1=Constant", "0:true=Constant", "0:null=Constant", "0:\\n=StringSpecial" } },
        { Language::Go, "package main\nfunc main() { fmt.Println(\"hi\") }\n",
            { "0:package=Keyword", "1:func=Keyword", "1:Println=Property", "1:\"hi\"=String" } },
        { Language::Html, "<p class=\"a\">x</p>\n", { "0:p=Tag", "0:class=Attribute" } },
        { Language::Css, "a { color: red; }\n", { "0:color=Property" } },
        { Language::Ruby, "def greet(name)\n  puts name\nend\n", { "0:def=Keyword", "0:greet=Function", "2:end=Keyword" } },
    };
    for (auto const& c : cases)
        EXPECT_THAT(tokens(c.text, c.language), IsSupersetOf(c.expected)) << syntax::language_name(c.language);
}

TEST(Highlight, ReferencesToLocalsTakeTheirDefinitionsHighlight)
{
    // A bare Ruby identifier reads as a method call unless it names a local variable.
    auto found = tokens("x = 1\nputs x\nputs y\n", Language::Ruby);
    EXPECT_THAT(found, IsSupersetOf({ "1:puts=Function", "2:y=Function" }));
    EXPECT_THAT(found, Not(Contains("1:x=Function")));
    EXPECT_THAT(found, Not(Contains("0:x=Function")));
}

TEST(Highlight, ThreadsHighlightAtOnce)
{
    std::string text = "<p>x</p>\n```js\nconst a = `t ${b}`;\n```\n# T\n";
    auto expected = syntax::highlight(text, Language::Markdown);
    ASSERT_TRUE(expected);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                if (syntax::highlight(text, Language::Markdown) != expected)
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(Highlight, EveryConfiguredLanguageColoursASnippet)
{
    struct Case {
        Language language;
        char const* text;
        char const* expected;
    };
    Case const cases[] {
        { Language::Swift, "let s = \"x\" // c\n", "0:let=Keyword" },
        { Language::Java, "class A { int f() { return 1; } }\n", "0:class=Keyword" },
        { Language::C, "int main(void) { return 0; }\n", "0:return=Keyword" },
        { Language::CSharp, "class A { void F() { return; } }\n", "0:class=Keyword" },
        { Language::Toml, "[a]\nkey = \"v\"\n", "1:\"v\"=String" },
        { Language::Yaml, "key: \"v\" # c\n", "0:# c=Comment" },
        { Language::MarkdownInline, "some **bold** text", "0:bold=Strong" },
        { Language::Sql, "SELECT a FROM t WHERE b = 1;\n", "0:SELECT=Keyword" },
        { Language::Lua, "local x = 1 -- c\n", "0:local=Keyword" },
        { Language::Php, "<?php function f() { return 1; }\n", "0:function=Keyword" },
        { Language::Make, "all: x\n\techo hi\n# c\n", "2:# c=Comment" },
        { Language::Regex, "a+[0-9]", "0:+=Operator" },
        { Language::Xml, "<a b=\"c\">d</a>\n", "0:a=Tag" },
        { Language::Zig, "const x: u8 = 1; // c\n", "0:const=Keyword" },
        { Language::Nix, "{ a = \"x\"; } # c\n", "0:# c=Comment" },
        { Language::Dart, "void main() { return; } // c\n", "0:// c=Comment" },
        { Language::Elixir, "defmodule A do\n  def f, do: :ok\nend\n", "0:defmodule=Keyword" },
    };
    for (auto const& c : cases)
        EXPECT_THAT(tokens(c.text, c.language), Contains(c.expected)) << syntax::language_name(c.language);
}

TEST(Highlight, MarkdownFencesInjectTheirLanguage)
{
    std::string text = "# Title\n\nSome *emph* and `code`.\n\n```rust\nfn main() {}\n```\n\n```latex\n\\frac{a}{b}\n```\n";
    auto found = tokens(text, Language::Markdown);
    EXPECT_THAT(found, IsSupersetOf({ "0:Title=Heading", "2:emph=Emphasis", "2:code=Raw", "4:```=Punctuation",
                           "4:rust=Raw", "5:fn=Keyword", "5:main=Function", "6:```=Punctuation",
                           "8:latex=Raw" }));
    // No language named latex: the fence's content stays plain.
    for (auto const& token : found)
        EXPECT_FALSE(token.starts_with("9:")) << token;
}

TEST(Highlight, HtmlInjectsScriptAndStyle)
{
    auto found = tokens("<script>let x = 1;</script>\n<style>a { color: red; }</style>\n", Language::Html);
    EXPECT_THAT(found, IsSupersetOf({ "0:script=Tag", "0:let=Keyword", "0:1=Constant", "1:color=Property" }));
}

TEST(Highlight, SyntaxErrorsStillHighlight)
{
    EXPECT_THAT(tokens("fn main( {\n  let = \"x\n", Language::Rust), IsSupersetOf({ "0:fn=Keyword" }));
}

TEST(Highlight, RaisedFlagGivesNothing)
{
    std::atomic<int> flag { 1 };
    EXPECT_EQ(syntax::highlight("fn main() {}\n", Language::Rust, &flag), std::nullopt);
    EXPECT_EQ(syntax::highlight("project(demo)\n", Language::CMake, &flag), std::nullopt);

    // Raised while a large file is under way.
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "fn f" + std::to_string(i) + "(a: u32) -> u32 { let s = \"x\"; a + 1 } // c\n";
    std::atomic<int> later { 0 };
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        later = 1;
    });
    auto result = syntax::highlight(big, Language::Rust, &later);
    raiser.join();
    EXPECT_EQ(result, std::nullopt);

    std::atomic<int> lowered { 0 };
    auto whole = syntax::highlight("fn main() {}\n", Language::Rust, &lowered);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 1u);
}

}

// Deep nesting: the block scanners' saved state has a fixed size. Past the
// bound nothing is highlighted; below it, and in the parser itself at any
// depth, nothing breaks.
TEST(Highlight, DeeplyNestedBlocksStayWithinTheScanners)
{
    auto repeat = [](std::string_view unit, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += unit;
        return out;
    };
    struct Case {
        Language language;
        std::string text;
    };
    Case const deep[] = {
        { Language::Markdown, repeat(">", 1100) + " quoted\n" },
        { Language::Markdown, repeat(">", 255) + " quoted\n" },
        { Language::Yaml, [&] {
             std::string out;
             for (int i = 0; i < 300; ++i)
                 out += std::string(2 * static_cast<std::size_t>(i), ' ') + "k" + std::to_string(i) + ":\n";
             return out;
         }() },
    };
    for (auto const& c : deep)
        EXPECT_FALSE(syntax::highlight(c.text, c.language)) << c.text.size();
    EXPECT_TRUE(syntax::highlight(repeat(">", 100) + " # title\n", Language::Markdown));

    // The parser alone, past the bound, runs through the patched scanner.
    auto text = repeat("> ", 1100) + "x\n" + repeat("- ", 600) + "y\n";
    TSParser* parser = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(parser, tree_sitter_markdown()));
    TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
    ASSERT_NE(tree, nullptr);
    ts_tree_delete(tree);
    ts_parser_delete(parser);
}

namespace {

struct FileCase {
    Language language;
    char const* fence;
    std::string text;
    std::vector<std::string> expected;
    // Lines that must stay entirely plain.
    std::vector<int> plain_lines;
};

std::vector<FileCase> const& file_cases()
{
    static std::vector<FileCase> const cases {
        { Language::Kotlin, "kotlin",
            "package com.example\n"
            "\n"
            "import kotlinx.coroutines.launch\n"
            "\n"
            "/* Users, kept\n"
            "   in memory. */\n"
            "@Suppress(\"unused\")\n"
            "data class User(val name: String, var age: Int = 0) {\n"
            "    companion object { const val MAX_AGE = 130 }\n"
            "    override fun toString(): String = \"User(${age + 1})\\n\"\n"
            "    fun adult(): Boolean {\n"
            "        if (age >= 18 && name != null) return true // grown\n"
            "        return this.name.isEmpty()\n"
            "    }\n"
            "}\n",
            { "0:package=Keyword", "0:com=Type", "2:import=Keyword", "4:/* Users, kept=Comment",
                "5:   in memory. */=Comment", "6:@=Attribute", "6:\"unused\"=String", "7:data=Keyword",
                "7:class=Keyword", "7:User=Type", "7:val=Keyword", "7:String=Type", "7:0=Constant",
                "8:MAX_AGE=Constant", "9:override=Keyword", "9:toString=Function", "9:\"User(=String",
                "9:${=Operator", "9:+=Operator", "9:\\n=StringSpecial", "11:if=Keyword", "11:&&=Operator",
                "11:null=Constant", "11:true=Constant", "11:// grown=Comment", "12:return=Keyword",
                "12:this=Keyword", "12:isEmpty=Property" },
            {} },
        { Language::Dockerfile, "dockerfile",
            "# syntax=docker/dockerfile:1\n"
            "ARG BASE=debian:12\n"
            "FROM ${BASE} AS build\n"
            "ENV PATH=\"/opt/bin:$PATH\" \\\n"
            "    LANG=C.UTF-8\n"
            "COPY --from=build --chown=app:app src/ /app/\n"
            "RUN --mount=type=cache,target=/var/cache/apt \\\n"
            "    apt-get update \\\n"
            " && apt-get install -y \"git\" \\\n"
            " && rm -rf /var/lib/apt/lists/*\n"
            "LABEL org.opencontainers.image.title=\"app\"\n"
            "CMD [\"/app/run\", \"--port\", \"8080\"]\n"
            "RUN <<EOT\n"
            "if true; then echo \"$HOME\"; fi\n"
            "EOT\n"
            "COPY <<EOF /etc/app/config.json\n"
            "{\"port\": 8080}\n"
            "EOF\n",
            { "0:# syntax=docker/dockerfile:1=Comment", "1:ARG=Keyword", "1:BASE=Property", "2:FROM=Keyword",
                "2:${=Operator", "2:BASE=Constant", "2:}=Operator", "2:AS=Keyword", "3:ENV=Keyword",
                "3:PATH=Property", "3:\"/opt/bin:=String", "3:$=Operator", "3:PATH=Constant", "4:LANG=Property",
                "5:COPY=Keyword", "5:--from=build=Attribute", "5:--chown=app:app=Attribute", "6:RUN=Keyword",
                "6:--mount=type=cache,target=/var/cache/apt=Attribute",
                // The shell after RUN is coloured across its continuation lines.
                "7:apt-get=Function", "8:&&=Operator", "8:apt-get=Function", "8:-y=Constant", "8:\"git\"=String",
                "9:rm=Function", "10:LABEL=Keyword", "10:org.opencontainers.image.title=Property",
                "10:\"app\"=String", "11:CMD=Keyword", "11:\"/app/run\"=String", "11:\"8080\"=String",
                // A RUN heredoc is a shell script; a heredoc written to a .json file is JSON.
                "12:RUN=Keyword", "12:EOT=Keyword", "13:if=Keyword", "13:echo=Function", "13:$=Operator",
                "13:fi=Keyword", "15:COPY=Keyword", "16:8080=Constant", "17:EOF=Keyword" },
            {} },
        { Language::Diff, "diff",
            "diff --git a/src/main.c b/src/main.c\n"
            "index 83db48f..bf269f4 100644\n"
            "--- a/src/main.c\n"
            "+++ b/src/main.c\n"
            "@@ -1,4 +1,5 @@ int main(void)\n"
            " #include <stdio.h>\n"
            "-int x = 1;\n"
            "+int x = 2;\n"
            "+int y = 3;\n"
            " \n"
            " int main(void) {\n",
            { "0:diff --git a/src/main.c b/src/main.c=Keyword", "1:83db48f=Constant", "1:bf269f4=Constant",
                "2:--- a/src/main.c=DiffMinus", "3:+++ b/src/main.c=DiffPlus",
                "4:@@ -1,4 +1,5 @@ int main(void)=Attribute", "6:-int x = 1;=DiffMinus", "7:+int x = 2;=DiffPlus",
                "8:+int y = 3;=DiffPlus" },
            { 5, 9, 10 } },
        { Language::Ini, "ini",
            "; user settings\n"
            "[core]\n"
            "\teditor = vim\n"
            "# remotes\n"
            "[remote \"origin\"]\n"
            "url = https://example.com/x.git\n",
            { "0:; user settings=Comment", "1:[=Punctuation", "1:core=Type", "1:]=Punctuation",
                "2:editor=Property", "2:==Operator", "2: vim=String", "3:# remotes=Comment",
                "4:remote \"origin\"=Type", "5:url=Property", "5: https://example.com/x.git=String" },
            {} },
        { Language::CMake, "cmake",
            "cmake_minimum_required(VERSION 3.20)\n"
            "#[[ A bracket comment\n"
            "    over two lines ]]\n"
            "option(DEMO_TESTS \"Build the tests\" ON)\n"
            "add_executable(demo ${SOURCES})\n"
            "target_compile_options(demo PRIVATE $<$<CONFIG:Debug>:-O0>)\n"
            "if(NOT DEFINED ENV{HOME} AND DEMO_TESTS)\n"
            "  message(STATUS \"home: $ENV{HOME}\\n\")\n"
            "endif()\n"
            "function(add_demo name)\n"
            "  foreach(f IN LISTS ARGN)\n"
            "  endforeach()\n"
            "endfunction()\n"
            "file(WRITE out.txt [=[\n"
            "raw ${not_a_var}\n"
            "]=])\n"
            "custom_thing(a b) # trailing\n",
            { "0:cmake_minimum_required=Function", "0:(=Punctuation", "0:VERSION=Constant",
                "1:#[[ A bracket comment=Comment", "2:    over two lines ]]=Comment", "3:option=Function",
                "3:DEMO_TESTS=Constant", "3:\"Build the tests\"=String", "3:ON=Constant", "4:${SOURCES}=Operator", "5:PRIVATE=Constant",
                "5:$<$<CONFIG:Debug>:-O0>=Operator", "6:if=Keyword", "6:NOT=Keyword", "6:DEFINED=Keyword",
                "6:AND=Keyword", "7:\"home: =String", "7:ENV=Type", "7:{HOME}=Operator",
                "7:\\n=StringSpecial", "8:endif=Keyword", "9:function=Keyword", "9:add_demo=Function",
                "10:foreach=Keyword", "12:endfunction=Keyword", "13:[=[=String", "14:raw ${not_a_var}=String",
                "15:]=]=String", "16:custom_thing=Function", "16:# trailing=Comment" },
            {} },
    };
    return cases;
}

std::string with_crlf(std::string const& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

}

TEST(Highlight, KotlinDockerfileDiffIniAndCMakeFiles)
{
    for (auto const& c : file_cases()) {
        SCOPED_TRACE(syntax::language_name(c.language));
        auto found = tokens(c.text, c.language);
        EXPECT_THAT(found, IsSupersetOf(c.expected));
        for (int line : c.plain_lines) {
            for (auto const& token : found)
                EXPECT_FALSE(token.starts_with(std::to_string(line) + ":")) << token;
        }
        // Carriage returns change no span and are never covered.
        EXPECT_EQ(tokens(with_crlf(c.text), c.language), found);
    }
}

TEST(Highlight, KotlinDockerfileDiffIniAndCMakeInMarkdownFences)
{
    for (auto const& c : file_cases()) {
        SCOPED_TRACE(syntax::language_name(c.language));
        auto text = std::string("Intro\n\n```") + c.fence + "\n" + c.text + "```\n";
        auto fence_lines = static_cast<int>(std::count(c.text.begin(), c.text.end(), '\n'));
        // Inside the fence each line sits three lines further down and is coloured
        // as the file is (CMake files are lexed by hand, fences by the grammar).
        std::vector<std::string> inside;
        for (auto const& token : tokens(text, Language::Markdown)) {
            auto line = std::stoi(token.substr(0, token.find(':')));
            if (line >= 3 && line < 3 + fence_lines)
                inside.push_back(token);
        }
        std::vector<std::string> shifted;
        for (auto const& token : tokens(c.text, c.language)) {
            auto colon = token.find(':');
            shifted.push_back(std::to_string(std::stoi(token.substr(0, colon)) + 3) + token.substr(colon));
        }
        EXPECT_EQ(inside, shifted);
    }
}

TEST(Highlight, UnclosedCMakeConstructsRunToTheEnd)
{
    EXPECT_THAT(tokens("set(A \"open\nstring", Language::CMake), IsSupersetOf({ "0:\"open=String", "1:string=String" }));
    EXPECT_THAT(tokens("set(A [==[raw\n]=] still", Language::CMake),
        IsSupersetOf({ "0:[==[raw=String", "1:]=] still=String" }));
    EXPECT_THAT(tokens("#[[ never\nclosed", Language::CMake), IsSupersetOf({ "0:#[[ never=Comment", "1:closed=Comment" }));
    EXPECT_THAT(tokens("message(${unclosed", Language::CMake), Not(Contains("0:${unclosed=Operator")));
    EXPECT_EQ(tokens("word without parens\n", Language::CMake), std::vector<std::string> {});
}

TEST(Highlight, OddShellInARunHeredocKeepsEverySpanInOrder)
{
    // A quote and a ${ that never close inside the script, a loop variable with quotes in
    // its name: the instruction after the marker is still its own, coloured once, and
    // every span is in order (tokens() checks the order).
    for (std::string_view script : { "echo \"$f\" > /dev/null_at\"; done\n", "echo ${HOME\n", "for f\"x\"y in a; do :; done\n" }) {
        std::string text = "RUN <<EOT\n" + std::string(script) + "EOT\nCMD [\"/app/run\", \"8080\"]\n";
        SCOPED_TRACE(script);
        auto found = tokens(text, Language::Dockerfile);
        EXPECT_THAT(found, IsSupersetOf({ "0:RUN=Keyword", "3:CMD=Keyword", "3:\"/app/run\"=String", "3:\"8080\"=String" }));
        EXPECT_EQ(std::count_if(found.begin(), found.end(), [](std::string const& t) { return t.starts_with("3:CMD="); }), 1);
    }
}

TEST(Highlight, CMakeReferencesMatchTheirOwnBraceOnly)
{
    EXPECT_THAT(tokens("set(A ${x${y}z} b)", Language::CMake), Contains("0:${x${y}z}=Operator"));
    // An unclosed outer one leaves the closed inner one its colour.
    auto open_outer = tokens("message(${a ${b} c)", Language::CMake);
    EXPECT_THAT(open_outer, Contains("0:${b}=Operator"));
    EXPECT_THAT(open_outer, Not(Contains("0:${a=Operator")));
    // A line feed or a quote ends the search for the closing brace.
    EXPECT_THAT(tokens("set(A ${a\n} \"${b}\")", Language::CMake), Not(Contains("0:${a=Operator")));
    EXPECT_THAT(tokens("set(A \"${b}\")", Language::CMake), Contains("0:${b}=Operator"));
}

// Hostile lines: one command or instruction holding megabytes of unclosed
// references. A raised flag must end the work soon, not after a scan per reference.
TEST(Highlight, HandLexersSeeTheFlagWithinOneLongLine)
{
    struct Case {
        Language language;
        std::string text;
    };
    Case cases[] = {
        { Language::CMake, "set(A " + [] { std::string s; for (int i = 0; i < 400000; ++i) s += "${a"; return s; }() },
        { Language::Dockerfile, "RUN echo " + [] { std::string s; for (int i = 0; i < 400000; ++i) s += "${a"; return s; }() },
        { Language::Dockerfile, "ENV A=" + [] { std::string s; for (int i = 0; i < 400000; ++i) s += "${a"; return s; }() },
    };
    for (auto& c : cases) {
        // Raised from the start: a lexer that looks only between commands or lines sees it too late.
        auto flag = std::make_shared<std::atomic<int>>(1);
        auto text = std::make_shared<std::string>(c.text);
        auto done = std::make_shared<std::promise<bool>>();
        auto result = done->get_future();
        std::thread([flag, text, done, language = c.language] { done->set_value(!syntax::highlight(*text, language, flag.get()).has_value()); }).detach();
        // A condition with room to spare: a scan per reference takes hours here.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << static_cast<int>(c.language);
        EXPECT_TRUE(result.get());
    }
    // Unflagged, the same lines highlight whole.
    for (auto& c : cases) {
        auto spans = syntax::highlight(c.text, c.language, nullptr);
        ASSERT_TRUE(spans);
        EXPECT_EQ(spans->size(), 1u);
    }
}
