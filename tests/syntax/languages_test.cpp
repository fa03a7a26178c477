/*
 * Runs tables of inputs through the language lookups and compares each result with an expected
 * value, where std::nullopt means that no language is recognised. The first table is about the
 * file name, the second gives names that decide nothing so that the first line of the text has to,
 * and the third covers the free-form names found on code fences. The last test pins names and
 * numeric values that a change to the enum could shift. The lookups take all their input as
 * arguments, so rows are independent and can be added in any order.
 */
#include "syntax/syntax.h"

#include <gtest/gtest.h>

using syntax::Language;
using syntax::language_for_name;
using syntax::language_for_path;

namespace {

// One call of language_for_path: text stands for the file's content and matters only when the path
// settles nothing.
struct PathCase {
    char const* path;
    char const* text;
    std::optional<Language> expected;
};

TEST(LanguageForPath, NamesPrefixesAndExtensions)
{
    // Whole names are matched with their case, so Makefile and makefile count but MAKEFILE does
    // not, while extensions ignore it, as main.RS shows. A name prefix goes before the extension:
    // .env.json is Bash, not Json. The prefix needs its dot, which is why .environment gives
    // nothing. A trailing slash is dropped before the name is taken, so src/lib.rs/ still ends in
    // rs. The two archive.tar.gz rows differ only in text and show the fall back to the
    // interpreter line.
    PathCase const cases[] {
        { "src/main.rs", "", Language::Rust },
        { "src/main.RS", "", Language::Rust },
        { "a/b/view.tsx", "", Language::Tsx },
        { "index.mjs", "", Language::JavaScript },
        { "x.c++", "", Language::Cpp },
        { "kernel.cu", "", Language::Cpp },
        { "lib.h", "", Language::C },
        { "data.ndjson", "", Language::Json },
        { "notes.mdown", "", Language::Markdown },
        { "icon.svg", "", Language::Xml },
        { "mix.heex", "", Language::Elixir },
        { "build.zon", "", Language::Zig },
        { "makefile", "", Language::Make },
        { "Makefile", "", Language::Make },
        { "MAKEFILE", "", std::nullopt },
        { "Dockerfile.prod", "", Language::Dockerfile },
        { "Containerfile.dev", "", Language::Dockerfile },
        { "Cargo.lock", "", Language::Toml },
        { "proj/CMakeLists.txt", "", Language::CMake },
        { "CMakeLists.TXT", "", std::nullopt },
        { ".env", "", Language::Bash },
        { ".env.production", "", Language::Bash },
        { ".env.json", "", Language::Bash },
        { ".environment", "", std::nullopt },
        { ".editorconfig", "", Language::Ini },
        { "flake.lock", "", Language::Json },
        { "Vagrantfile", "", Language::Ruby },
        { ".gitignore", "", std::nullopt },
        { "archive.tar.gz", "", std::nullopt },
        { "archive.tar.gz", "#!/bin/sh\n", Language::Bash },
        { "trailing.", "", std::nullopt },
        // A known extension wins over the interpreter line.
        { "tool.py", "#!/bin/bash\n", Language::Python },
        { "dir/sub/", "", std::nullopt },
        { "src/lib.rs/", "", Language::Rust },
    };
    for (auto const& c : cases)
        EXPECT_EQ(language_for_path(c.path, c.text), c.expected) << c.path << " / " << c.text;
}

TEST(LanguageForPath, InterpreterLine)
{
    // For the first row the lookup passes over env, -S and VAR=1, takes python3.11 and drops the
    // version to get python. By the same step 3.11 is left with nothing. A path given to env is
    // not cut to its last part, unlike one directly after the #!, and case counts. The #! has to
    // be the very first two bytes. The last rows have a valid line but a path without a usable
    // file name, or one that is not UTF-8, and that alone gives std::nullopt.
    PathCase const cases[] {
        { "run", "#!/usr/bin/env -S VAR=1 python3.11 -u\nprint(1)\n", Language::Python },
        { "run", "#!/usr/bin/env node\n", Language::JavaScript },
        { "run", "#! /bin/sh\n", Language::Bash },
        { "run", "#!/bin/bash\r\necho\r\n", Language::Bash },
        { "run", "#!/usr/bin/env /usr/local/bin/python3\n", std::nullopt },
        { "run", "#!/usr/local/bin/lua5.4", Language::Lua },
        { "run", "#!/usr/bin/env deno run\n", Language::TypeScript },
        { "run", "#!/usr/bin/env -i\n", std::nullopt },
        { "run", "#!/usr/bin/ruby -w\n", Language::Ruby },
        { "run", "#!/usr/bin/Python\n", std::nullopt },
        { "run", "#!/usr/bin/3.11\n", std::nullopt },
        { "run", "#!\n", std::nullopt },
        { "run", "#!", std::nullopt },
        { "run", "", std::nullopt },
        { "run", "\n#!/bin/sh\n", std::nullopt },
        { "run", " #!/bin/sh\n", std::nullopt },
        { "..", "#!/bin/sh\n", std::nullopt },
        { "a/..", "#!/bin/sh\n", std::nullopt },
        { "a/.", "#!/bin/sh\n", std::nullopt },
        { "/", "#!/bin/sh\n", std::nullopt },
        { "", "#!/bin/sh\n", std::nullopt },
        { "name\xff", "#!/bin/sh\n", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(language_for_path(c.path, c.text), c.expected) << c.path << " / " << c.text;
}

TEST(LanguageForName, FenceAndInjectionNames)
{
    struct Case {
        char const* name;
        std::optional<Language> expected;
    };
    // The name is the first word once blanks, Unicode ones included, and the punctuation around it
    // are gone: "{.python}" gives python and "rust,ignore" gives rust. Input made only of
    // separators leaves an empty word and so no language.
    Case const cases[] {
        { "rust", Language::Rust },
        { "  Rust \t", Language::Rust },
        { "\u3000rust\u00a0", Language::Rust },
        { "rust,ignore", Language::Rust },
        { "{.python}", Language::Python },
        { "js {highlight}", Language::JavaScript },
        { "C#", Language::CSharp },
        { "c++", Language::Cpp },
        { "golang", Language::Go },
        { "shell", Language::Bash },
        { "console", Language::Bash },
        { "postgres", Language::Sql },
        { "docker", Language::Dockerfile },
        { "markdown_inline", Language::MarkdownInline },
        { "regex", Language::Regex },
        { "python3", Language::Python },
        // Extensions that are not names.
        { "jsonl", std::nullopt },
        { "hh", std::nullopt },
        { "heex", std::nullopt },
        { "objective-c", std::nullopt },
        { "latex", std::nullopt },
        { "comment", std::nullopt },
        { "", std::nullopt },
        { "...", std::nullopt },
        { " , {.", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(language_for_name(c.name), c.expected) << c.name;
}

TEST(LanguageNames, ValueNamesAndConfigNames)
{
    EXPECT_EQ(syntax::language_name(Language::Rust), "Rust");
    EXPECT_EQ(syntax::language_name(Language::Elixir), "Elixir");
    // The config name has no underscore, unlike the markdown_inline that language_for_name
    // accepts.
    EXPECT_EQ(syntax::config_name(Language::MarkdownInline), "markdowninline");
    EXPECT_EQ(syntax::config_name(Language::CSharp), "csharp");
    // These numbers fail as soon as an enumerator is moved or inserted in a way that shifts the
    // values.
    EXPECT_EQ(static_cast<int>(Language::Elixir), 34);
    EXPECT_EQ(static_cast<int>(syntax::TokenClass::DiffMinus), 20);
}

}
