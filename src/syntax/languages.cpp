/*
 * Maps a file or a language label to a Language by searching constant tables. For a path, the
 * whole file name is tried first, then a few name prefixes, then the extension, and last a "#!"
 * line at the start of the text, so the more exact clue wins. For a label, the first piece between
 * separators is looked up among short names. The way back, from a Language to its text, goes
 * through an array indexed by the enum value. A table miss comes back as an empty optional, and
 * nothing here changes shared state.
 */
#include "syntax/syntax.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace syntax {

namespace {

using enum Language;

// One row of a lookup table. The key is compared byte for byte, so its spelling has to match what
// the caller passes after any folding or trimming.
struct Entry {
    std::string_view key;
    Language language;
};

// Indexed by the enum's numeric value in language_name, so the order must follow the Language
// enumerators. A name in the wrong place still compiles and gives a wrong name, and a missing one
// leaves an empty string at the end of the array.
constexpr std::array<std::string_view, LANGUAGE_COUNT> NAMES {
    "Rust", "TypeScript", "Tsx", "JavaScript", "Python", "Go", "Swift", "Kotlin", "Java", "C", "Cpp",
    "CSharp", "Json", "Toml", "Yaml", "Markdown", "MarkdownInline", "Html", "Css", "Bash", "Sql", "Lua",
    "Ruby", "Php", "Dockerfile", "Make", "Regex", "Diff", "Xml", "Ini", "Zig", "Nix", "CMake", "Dart",
    "Elixir",
};

// Whole file names, matched with their case, which is why both "Makefile" and "makefile" are
// listed. Lock files belong here because the extension does not settle the format: "Cargo.lock" is
// Toml but "flake.lock" is Json.
constexpr Entry FILE_NAMES[] {
    { ".env", Bash }, { ".envrc", Bash }, { ".zshrc", Bash }, { ".bashrc", Bash }, { ".zshenv", Bash },
    { ".zlogin", Bash }, { ".profile", Bash }, { ".zlogout", Bash }, { ".zprofile", Bash },
    { "PKGBUILD", Bash }, { "APKBUILD", Bash }, { ".bash_logout", Bash }, { ".bash_profile", Bash },
    { ".bash_aliases", Bash },
    { "Gemfile", Ruby }, { "Podfile", Ruby }, { "Appfile", Ruby }, { "Rakefile", Ruby },
    { "Fastfile", Ruby }, { "Brewfile", Ruby }, { "Guardfile", Ruby }, { "Steepfile", Ruby },
    { "Dangerfile", Ruby }, { "Vagrantfile", Ruby },
    { "Makefile", Make }, { "makefile", Make }, { "GNUmakefile", Make },
    { "Dockerfile", Dockerfile }, { "dockerfile", Dockerfile }, { "Containerfile", Dockerfile },
    { "Pipfile", Toml }, { "uv.lock", Toml }, { "Cargo.lock", Toml }, { "poetry.lock", Toml },
    { ".swcrc", Json }, { ".babelrc", Json }, { ".eslintrc", Json }, { ".jshintrc", Json },
    { ".prettierrc", Json }, { "flake.lock", Json },
    { ".npmrc", Ini }, { ".pypirc", Ini }, { ".gitconfig", Ini }, { ".gitmodules", Ini },
    { ".editorconfig", Ini },
    { "CMakeLists.txt", CMake },
};

// Keys are lower case and carry no dot, because language_for_path cuts the extension after the
// last dot and lowers it before the search. A key with a capital letter would never be found.
constexpr Entry EXTENSIONS[] {
    { "rs", Rust },
    { "ts", TypeScript }, { "mts", TypeScript }, { "cts", TypeScript },
    { "tsx", Tsx },
    { "js", JavaScript }, { "mjs", JavaScript }, { "cjs", JavaScript }, { "jsx", JavaScript },
    { "py", Python }, { "pyi", Python }, { "pyw", Python },
    { "go", Go },
    { "swift", Swift },
    { "kt", Kotlin }, { "kts", Kotlin },
    { "java", Java },
    { "c", C }, { "h", C },
    { "cc", Cpp }, { "hh", Cpp }, { "cu", Cpp }, { "mm", Cpp }, { "cpp", Cpp }, { "cxx", Cpp },
    { "c++", Cpp }, { "hpp", Cpp }, { "hxx", Cpp }, { "h++", Cpp }, { "ipp", Cpp }, { "inl", Cpp },
    { "tpp", Cpp }, { "cuh", Cpp },
    { "cs", CSharp }, { "csx", CSharp },
    { "json", Json }, { "jsonc", Json }, { "json5", Json }, { "jsonl", Json }, { "ndjson", Json },
    { "geojson", Json }, { "webmanifest", Json },
    { "toml", Toml },
    { "yml", Yaml }, { "yaml", Yaml },
    { "md", Markdown }, { "mkd", Markdown }, { "mdown", Markdown }, { "markdown", Markdown },
    { "htm", Html }, { "html", Html }, { "xhtml", Html },
    { "css", Css },
    { "sh", Bash }, { "zsh", Bash }, { "ksh", Bash }, { "ash", Bash }, { "bash", Bash },
    { "dash", Bash }, { "command", Bash },
    { "sql", Sql }, { "psql", Sql }, { "pgsql", Sql },
    { "lua", Lua },
    { "rb", Ruby }, { "ru", Ruby }, { "rake", Ruby }, { "gemspec", Ruby }, { "podspec", Ruby },
    { "php", Php }, { "phtml", Php },
    { "dockerfile", Dockerfile }, { "containerfile", Dockerfile },
    { "mk", Make }, { "mak", Make }, { "make", Make },
    { "rej", Diff }, { "diff", Diff }, { "patch", Diff },
    { "xml", Xml }, { "svg", Xml }, { "xsd", Xml }, { "xsl", Xml }, { "xib", Xml }, { "xslt", Xml },
    { "resx", Xml }, { "plist", Xml }, { "props", Xml }, { "csproj", Xml }, { "fsproj", Xml },
    { "vbproj", Xml }, { "targets", Xml }, { "xcscheme", Xml }, { "storyboard", Xml },
    { "entitlements", Xml },
    { "ini", Ini }, { "cfg", Ini }, { "conf", Ini }, { "properties", Ini },
    { "zig", Zig }, { "zon", Zig },
    { "nix", Nix },
    { "cmake", CMake },
    { "dart", Dart },
    { "ex", Elixir }, { "exs", Elixir }, { "heex", Elixir },
};

// Program names from a "#!" line, matched with their case. Version digits and dots are stripped
// from the end before the search, so "python" also covers "python3.11", and a key ending in a
// digit could not match. "tsx" is a program that runs TypeScript here, while in the other tables
// it means Tsx.
constexpr Entry INTERPRETERS[] {
    { "sh", Bash }, { "bash", Bash }, { "dash", Bash }, { "zsh", Bash }, { "ksh", Bash }, { "ash", Bash },
    { "bun", TypeScript }, { "tsx", TypeScript }, { "deno", TypeScript }, { "ts-node", TypeScript },
    { "node", JavaScript }, { "nodejs", JavaScript },
    { "python", Python }, { "pypy", Python },
    { "ruby", Ruby },
    { "lua", Lua }, { "luajit", Lua },
    { "php", Php },
    { "make", Make },
    { "swift", Swift },
    { "elixir", Elixir },
};

// Labels for language_for_name, in lower case. Digits are not stripped on this path, so "python3"
// and "py3" need rows of their own. A key containing a space, comma, dot or brace could never
// match, since those characters end a piece.
constexpr Entry SHORT_NAMES[] {
    { "rs", Rust }, { "rust", Rust },
    { "ts", TypeScript }, { "mts", TypeScript }, { "cts", TypeScript }, { "typescript", TypeScript },
    { "tsx", Tsx },
    { "js", JavaScript }, { "jsx", JavaScript }, { "mjs", JavaScript }, { "cjs", JavaScript },
    { "node", JavaScript }, { "ecma", JavaScript }, { "javascript", JavaScript },
    { "py", Python }, { "py3", Python }, { "python", Python }, { "python3", Python },
    { "go", Go }, { "golang", Go },
    { "swift", Swift },
    { "kt", Kotlin }, { "kts", Kotlin }, { "kotlin", Kotlin },
    { "java", Java },
    { "c", C }, { "h", C },
    { "cc", Cpp }, { "cpp", Cpp }, { "c++", Cpp }, { "cxx", Cpp }, { "hpp", Cpp },
    { "cs", CSharp }, { "c#", CSharp }, { "csharp", CSharp }, { "c_sharp", CSharp },
    { "json", Json }, { "jsonc", Json }, { "json5", Json },
    { "toml", Toml },
    { "yml", Yaml }, { "yaml", Yaml },
    { "md", Markdown }, { "markdown", Markdown },
    { "markdown_inline", MarkdownInline },
    { "htm", Html }, { "html", Html }, { "xhtml", Html },
    { "css", Css },
    { "sh", Bash }, { "zsh", Bash }, { "bash", Bash }, { "shell", Bash }, { "console", Bash },
    { "shellscript", Bash }, { "shellsession", Bash },
    { "sql", Sql }, { "psql", Sql }, { "mysql", Sql }, { "plsql", Sql }, { "pgsql", Sql },
    { "sqlite", Sql }, { "postgres", Sql }, { "postgresql", Sql },
    { "lua", Lua },
    { "rb", Ruby }, { "ruby", Ruby },
    { "php", Php },
    { "docker", Dockerfile }, { "dockerfile", Dockerfile }, { "containerfile", Dockerfile },
    { "mk", Make }, { "make", Make }, { "makefile", Make },
    { "regex", Regex },
    { "diff", Diff }, { "patch", Diff },
    { "xml", Xml }, { "svg", Xml }, { "plist", Xml },
    { "ini", Ini }, { "cfg", Ini }, { "dosini", Ini }, { "gitconfig", Ini }, { "editorconfig", Ini },
    { "zig", Zig },
    { "nix", Nix },
    { "cmake", CMake },
    { "dart", Dart },
    { "ex", Elixir }, { "exs", Elixir }, { "elixir", Elixir },
};

// A linear search in which the first equal key wins, so a later duplicate would have no effect.
// The table is taken by reference to keep its length in the type.
template<std::size_t N>
std::optional<Language> lookup(Entry const (&table)[N], std::string_view key)
{
    for (auto const& entry : table) {
        if (entry.key == key)
            return entry.language;
    }
    return std::nullopt;
}

// Changes only the bytes A to Z, whatever the locale. The bytes of a multi-byte UTF-8 character
// fall outside that range, so such characters pass through whole.
std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_valid_utf8(std::string_view text)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past what it read and sets c to a negative value for an ill-formed
        // sequence. Empty text never enters the loop and counts as valid.
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The words of a line split at ASCII white space.
std::vector<std::string_view> words_of(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        auto start = i;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        // Blanks at the end of the line leave start at line.size(); without this test they would
        // add an empty word. The words are views into the line and must not outlive its text.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Reads only the first line of the text. The steps are to cut the program out of its path, look
// past "env", strip a version from the end and search INTERPRETERS.
std::optional<Language> language_for_interpreter_line(std::string_view text)
{
    // Without a newline, find returns npos and substr takes the whole text as the line.
    auto line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.size() < 2 || !line.starts_with("#!"))
        return std::nullopt;

    // Blanks after "#!" are allowed, so "#! /bin/sh" gives the word "/bin/sh". A line with nothing
    // after "#!" gives no words and no language.
    auto words = words_of(line.substr(2));
    if (words.empty())
        return std::nullopt;
    auto program = words[0];
    if (auto slash = program.rfind('/'); slash != std::string_view::npos)
        program = program.substr(slash + 1);

    // Compared after the directory is gone, so "/usr/bin/env" and "/bin/env" both get here.
    if (program == "env") {
        // env's options and VAR=value assignments come before the program; the program
        // word itself is taken as it stands.
        std::optional<std::string_view> found;
        for (std::size_t i = 1; i < words.size(); ++i) {
            // For "#!/usr/bin/env -S A=1 node", "-S" and "A=1" are passed over and "node" is
            // taken, which gives JavaScript.
            if (words[i].starts_with('-') || words[i].find('=') != std::string_view::npos)
                continue;
            found = words[i];
            break;
        }
        if (!found)
            return std::nullopt;
        program = *found;
    }

    // Takes a version off the end: "python3.11" loses "11", then ".", then "3", and becomes
    // "python". A name made only of digits and dots ends up empty and is given no language.
    while (!program.empty() && (program.back() == '.' || (program.back() >= '0' && program.back() <= '9')))
        program.remove_suffix(1);
    if (program.empty())
        return std::nullopt;
    return lookup(INTERPRETERS, program);
}

// Trims Unicode white space from both ends; invalid bytes are kept as they are.
std::string_view trim_unicode(std::string_view text)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        // The read position is a copy, so start moves only once the character is known to be white
        // space. A multi-byte space such as U+00A0 is thus skipped as a whole.
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    std::int32_t end = length;
    // Walks back from the end but not below start, so text that is all white space, where start
    // has already reached the end, gives an empty view.
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}

// A value beyond the array gives an empty view instead of reading past the end.
std::string_view language_name(Language language)
{
    auto index = static_cast<std::size_t>(language);
    return index < NAMES.size() ? NAMES[index] : std::string_view {};
}

// The lowered name has no separators: CSharp becomes "csharp" and MarkdownInline becomes
// "markdowninline", which is not the "markdown_inline" key in SHORT_NAMES.
std::string config_name(Language language) { return ascii_lower(language_name(language)); }

// The text is used only when the name decides nothing. The file itself is not opened, so the
// caller supplies at least the first line for "#!" detection to work.
std::optional<Language> language_for_path(std::filesystem::path const& path, std::string_view text)
{
    std::string_view whole = path.native();
    // A trailing "/" does not start a new component.
    while (whole.size() > 1 && whole.back() == '/')
        whole.remove_suffix(1);
    auto slash = whole.rfind('/');
    auto name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
    // The path "/" keeps its slash and leaves an empty name. In each of these cases the answer is
    // empty at once, without a look at the text.
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return std::nullopt;

    if (auto found = lookup(FILE_NAMES, name))
        return found;

    // Must come before the extension step: "Dockerfile.sh" would otherwise be Bash and ".env.json"
    // would be Json.
    if (name.starts_with("Dockerfile.") || name.starts_with("Containerfile."))
        return Dockerfile;
    if (name.starts_with(".env."))
        return Bash;

    // Only the part after the last dot counts, so "a.test.TS" is looked up as "ts". A name ending
    // in a dot has no extension. An extension that is not in the table falls through to the "#!"
    // line, so "run.in" starting with "#!/bin/sh" is still Bash.
    if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot + 1 < name.size()) {
        if (auto found = lookup(EXTENSIONS, ascii_lower(name.substr(dot + 1))))
            return found;
    }

    return language_for_interpreter_line(text);
}

std::optional<Language> language_for_name(std::string_view name)
{
    // Only the space is a separator below, so tabs, newlines and other white space around the
    // label have to go first, or they would become part of the key.
    auto trimmed = trim_unicode(name);
    std::size_t i = 0;
    while (i < trimmed.size()) {
        // "}" ends a piece too, so an attribute-style "{.python}" names python.
        auto end = trimmed.find_first_of(" ,.{}", i);
        if (end == std::string_view::npos)
            end = trimmed.size();
        // The first non-empty piece decides, even when it is unknown: "rust,ignore" gives Rust,
        // but "foo python" gives nothing. "c++" and "c#" stay whole because "+" and "#" are not
        // separators.
        if (end > i)
            return lookup(SHORT_NAMES, ascii_lower(trimmed.substr(i, end - i)));
        i = end + 1;
    }
    return std::nullopt;
}

}
