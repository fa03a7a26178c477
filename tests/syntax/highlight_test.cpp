#include "syntax/config.h"
#include "syntax/syntax.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
        for (auto const& span : (*result)[line]) {
            EXPECT_LE(span.end, content.size());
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
    }
    // These have no grammar package with queries and read as plain text.
    for (auto language : { Language::Kotlin, Language::Dockerfile, Language::Diff, Language::Ini, Language::CMake }) {
        EXPECT_EQ(syntax::config_for(language), nullptr) << syntax::language_name(language);
        EXPECT_EQ(syntax::highlight("x = 1\n", language), std::nullopt);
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
