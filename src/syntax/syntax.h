#pragma once
// Languages the reader can highlight, how a file or a fence name picks one, and the
// per-line coloured spans the highlighter gives back.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace syntax {

// The stored value indexes the configuration table; keep the order.
enum class Language : std::uint8_t {
    Rust,
    TypeScript,
    Tsx,
    JavaScript,
    Python,
    Go,
    Swift,
    Kotlin,
    Java,
    C,
    Cpp,
    CSharp,
    Json,
    Toml,
    Yaml,
    Markdown,
    MarkdownInline,
    Html,
    Css,
    Bash,
    Sql,
    Lua,
    Ruby,
    Php,
    Dockerfile,
    Make,
    Regex,
    Diff,
    Xml,
    Ini,
    Zig,
    Nix,
    CMake,
    Dart,
    Elixir,
};

inline constexpr std::size_t LANGUAGE_COUNT = 35;
// Where a language is stored in a byte, this byte means "no language".
inline constexpr std::uint8_t NO_LANGUAGE_BYTE = 255;

// The value name ("Rust", "CSharp", "MarkdownInline").
std::string_view language_name(Language language);
// The lower-cased value name, which names the language's configuration ("markdowninline").
std::string config_name(Language language);

// The language of the file at `path` whose loaded content is `text`: its exact name, a
// name prefix, its extension, or else the interpreter on a "#!" first line.
std::optional<Language> language_for_path(std::filesystem::path const& path, std::string_view text);
// The language a code-fence info string or an injection names ("rust,ignore", "{.python}").
std::optional<Language> language_for_name(std::string_view name);

enum class TokenClass : std::uint8_t {
    Plain,
    Keyword,
    Function,
    Type,
    String,
    StringSpecial,
    Constant,
    Comment,
    Property,
    Tag,
    Attribute,
    Operator,
    Punctuation,
    VariableBuiltin,
    Heading,
    Raw,
    Link,
    Emphasis,
    Strong,
    DiffPlus,
    DiffMinus,
};

inline constexpr std::size_t TOKEN_CLASS_COUNT = 21;

struct CaptureClass {
    std::string_view name;
    TokenClass token_class;
};

// The recognised highlight names, sorted by name in byte order; a query capture maps to
// the longest of these whose dot-separated parts all occur in it.
extern std::array<CaptureClass, 58> const CAPTURE_CLASSES;

// Byte offsets from the start of the span's line; never covers the line's "\r" or "\n".
struct HighlightSpan {
    std::uint32_t start { 0 };
    std::uint32_t end { 0 };
    TokenClass token_class { TokenClass::Plain };

    bool operator==(HighlightSpan const&) const = default;
};

using LineSpans = std::vector<HighlightSpan>;

// One span list per line of `text` (lines cut after each "\n"; no extra line after a
// trailing "\n"; an empty text has none). Nothing when the language has no configuration
// or when `cancel` becomes non-zero before the run ends, and none for Markdown or YAML
// nested deeper than its parser is built for. Safe to call from any thread.
std::optional<std::vector<LineSpans>> highlight(
    std::string_view text, Language language, std::atomic<int> const* cancel = nullptr);

// The built configuration of a language, or null when it has none (no grammar, or its
// queries did not compile). Built once per process on first use.
class HighlightConfig;
HighlightConfig const* config_for(Language language);

// The texts joined with one line feed between each pair.
std::string join_queries(std::string_view a, std::string_view b);
std::string join_queries(std::string_view a, std::string_view b, std::string_view c);

}
