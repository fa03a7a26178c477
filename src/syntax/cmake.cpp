// CMake by hand: the grammar takes a tenth of a second for a long file, this a
// few milliseconds. The classes are those of the CMake highlights query.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/spans.h"

namespace syntax {

namespace {

// The size test comes first because std::equal reads as many characters from the second range as
// the first one has. The casts matter since tolower is undefined for negative char values.
bool equal_ci(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

template<std::size_t N>
bool one_of_ci(std::string_view word, std::array<std::string_view, N> const& words)
{
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return equal_ci(word, w); });
}

constexpr std::array<std::string_view, 17> CONTROL { "if", "elseif", "else", "endif", "foreach", "endforeach", "while",
    "endwhile", "function", "endfunction", "macro", "endmacro", "block", "endblock", "return", "break", "continue" };
constexpr std::array<std::string_view, 10> BOOLEANS { "on", "off", "yes", "no", "true", "false", "y", "n", "ignore",
    "notfound" };
// Compared with exact case, unlike the two lists above, so a lower-case "not" in a condition is no
// keyword.
constexpr std::array<std::string_view, 34> CONDITION_WORDS { "NOT", "AND", "OR", "COMMAND", "POLICY", "TARGET", "TEST",
    "DEFINED", "IN_LIST", "EXISTS", "IS_NEWER_THAN", "IS_DIRECTORY", "IS_SYMLINK", "IS_ABSOLUTE", "IS_READABLE",
    "IS_WRITABLE", "IS_EXECUTABLE", "MATCHES", "LESS", "GREATER", "EQUAL", "LESS_EQUAL", "GREATER_EQUAL", "STRLESS",
    "STRGREATER", "STREQUAL", "STRLESS_EQUAL", "STRGREATER_EQUAL", "VERSION_LESS", "VERSION_GREATER",
    "VERSION_EQUAL", "VERSION_LESS_EQUAL", "VERSION_GREATER_EQUAL", "PATH_EQUAL" };

// Accepts words such as "PUBLIC", "CXX_STANDARD" or "@ONLY". A single letter, a leading underscore
// or any lower-case letter rules a word out.
bool is_keyword_word(std::string_view w)
{
    if (w.size() < 2 || !(std::isupper(static_cast<unsigned char>(w[0])) || w[0] == '@'))
        return false;
    return std::all_of(w.begin() + 1, w.end(),
        [](char c) { return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'; });
}

bool is_boolean(std::string_view w)
{
    if (one_of_ci(w, BOOLEANS))
        return true;
    // Something must stand before the nine-character suffix: "Foo-NOTFOUND" counts, a bare
    // "-NOTFOUND" does not.
    return w.size() > 9 && equal_ci(w.substr(w.size() - 9), "-notfound");
}

// Walks the text once with the cursor m_at. run looks for comments and command names, command
// hands the parenthesised part to arguments, and that picks a reader for each argument by its
// first character. Each reader starts with the cursor on its first character and leaves it behind
// what it consumed, which is what keeps the loops moving.
class Lexer : HandLexer {
public:
    Lexer(std::string_view text, std::atomic<int> const* cancel)
        : HandLexer(text, cancel)
    {
    }

    std::optional<std::vector<LineSpans>> run()
    {
        while (m_at < m_text.size() && !stopping()) {
            char c = m_text[m_at];
            if (c == '#')
                comment();
            else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
                command();
            else
                ++m_at;
        }
        // A cancelled run returns nothing at all, so a half-coloured text is not mistaken for a
        // result.
        if (stopping())
            return std::nullopt;
        return m_sink.take();
    }

private:

    // The level of a bracket opening "[==[" at k, if one starts there.
    std::optional<std::size_t> bracket_open(std::size_t k) const
    {
        if (at(k) != '[')
            return std::nullopt;
        std::size_t j = k + 1;
        while (at(j) == '=')
            ++j;
        if (at(j) != '[')
            return std::nullopt;
        // For "[==[" at 0, j stops at 3 and the level is 2; "[[" has level 0.
        return j - k - 1;
    }

    // Past the bracket opened at k with `level` equals signs; the text's end when unclosed.
    std::size_t bracket_end(std::size_t k, std::size_t level) const
    {
        std::string close = "]" + std::string(level, '=') + "]";
        // The search starts behind the second opening bracket, and the closer needs the same
        // number of equals signs, so "]]" inside "[=[" is plain content.
        auto found = m_text.find(close, k + level + 2);
        return found == std::string_view::npos ? m_text.size() : found + close.size();
    }

    void comment()
    {
        auto start = m_at;
        // A bracket directly after the "#" makes a comment that can span lines. Otherwise the
        // comment stops before the line feed, which is left for the caller to skip.
        if (auto level = bracket_open(m_at + 1)) {
            m_at = bracket_end(m_at + 1, *level);
        } else {
            auto feed = m_text.find('\n', m_at);
            m_at = feed == std::string_view::npos ? m_text.size() : feed;
        }
        add(start, m_at, TokenClass::Comment);
    }

    // A reference ${name}, $ENV{name} or $CACHE{name} at k (names may nest
    // references); its end, or nothing when none starts there.
    std::optional<std::size_t> reference_end(std::size_t k) const
    {
        if (at(k) != '$')
            return std::nullopt;
        std::size_t open = k + 1;
        if (m_text.substr(open, 3) == "ENV" && at(open + 3) == '{')
            open += 3;
        else if (m_text.substr(open, 5) == "CACHE" && at(open + 5) == '{')
            open += 5;
        if (at(open) != '{')
            return std::nullopt;
        // Built at the first possible reference and then kept, so a text without references does
        // not pay for the pass.
        if (!m_braces)
            m_braces = match_braces();
        // Binary search works because match_braces adds the braces from left to right, already
        // ordered by position. In "${A${B}}" the brace at 1 closes at 7, so the outer reference
        // ends at 8.
        auto it = std::lower_bound(m_braces->begin(), m_braces->end(), open, [](Brace const& b, std::size_t k) { return b.open < k; });
        if (it == m_braces->end() || it->open != open || it->close == NO_CLOSE)
            return std::nullopt;
        return std::size_t(it->close) + 1;
    }

    static constexpr std::uint32_t NO_CLOSE = UINT32_MAX;
    struct Brace {
        std::uint32_t open;
        std::uint32_t close;
    };

    // Every "{" with the "}" that closes it, nesting counted, within its stretch of
    // text: a reference never runs over a line feed or a double quote. One pass, so
    // a line of unclosed references costs no scan to its end for each of them.
    std::vector<Brace> match_braces() const
    {
        std::vector<Brace> braces;
        std::vector<std::size_t> open;
        for (std::size_t j = 0; j < m_text.size(); ++j) {
            char c = m_text[j];
            if (c == '\n' || c == '"') {
                // Braces still open here keep NO_CLOSE, so reference_end finds no reference at
                // them.
                open.clear();
            } else if (c == '{') {
                // The stack holds indexes into the result, not text positions, so the closing
                // brace can be filled in directly.
                open.push_back(braces.size());
                braces.push_back({ static_cast<std::uint32_t>(j), NO_CLOSE });
            } else if (c == '}' && !open.empty()) {
                braces[open.back()].close = static_cast<std::uint32_t>(j);
                open.pop_back();
            }
        }
        return braces;
    }

    // Expects an end that reference_end returned for the same k, so a "{" is certain to follow.
    // "$ENV{X}" becomes the operator "$", the type "ENV" and the operator "{X}"; in "${X}" the
    // middle part is empty and left out. Nested references get no spans of their own.
    void reference(std::size_t k, std::size_t end)
    {
        std::size_t word = k + 1;
        std::size_t brace = m_text.find('{', word);
        add(k, word, TokenClass::Operator);
        if (brace > word)
            add(word, brace, TokenClass::Type);
        add(brace, end, TokenClass::Operator);
    }

    // Mutable because the const reference_end fills it on first use.
    mutable std::optional<std::vector<Brace>> m_braces;

    void command()
    {
        auto start = m_at;
        while (std::isalnum(static_cast<unsigned char>(at(m_at))) || at(m_at) == '_')
            ++m_at;
        auto name = m_text.substr(start, m_at - start);
        auto open = m_at;
        while (at(open) == ' ' || at(open) == '\t')
            ++open;
        // A name without a parenthesis gets no colour, and the cursor already stands behind it, so
        // run simply goes on from there.
        if (at(open) != '(')
            return;
        bool control = one_of_ci(name, CONTROL);
        add(start, m_at, control ? TokenClass::Keyword : TokenClass::Function);
        bool condition = equal_ci(name, "if") || equal_ci(name, "elseif") || equal_ci(name, "while");
        bool definition = equal_ci(name, "function") || equal_ci(name, "macro");
        // The cursor goes back to the parenthesis itself, because arguments counts its depth from
        // that character.
        m_at = open;
        arguments(condition, definition);
    }

    // Returns behind the parenthesis that matches the first one, or at the text's end when it is
    // unclosed. The index counts quoted, bracket and unquoted arguments but not parentheses or
    // comments, so a function or macro name is recognised in the first position alone.
    void arguments(bool condition, bool definition)
    {
        int depth = 0;
        std::size_t index = 0;
        while (m_at < m_text.size() && !stopping()) {
            char c = m_text[m_at];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_at;
            } else if (c == '(') {
                add(m_at, m_at + 1, TokenClass::Punctuation);
                ++m_at;
                ++depth;
            } else if (c == ')') {
                add(m_at, m_at + 1, TokenClass::Punctuation);
                ++m_at;
                if (--depth <= 0)
                    return;
            } else if (c == '#') {
                comment();
            } else if (c == '"') {
                quoted();
                ++index;
            } else if (auto level = bracket_open(m_at)) {
                auto start = m_at;
                m_at = bracket_end(m_at, *level);
                add(start, m_at, TokenClass::String);
                ++index;
            } else {
                unquoted(condition, definition && index == 0);
                ++index;
            }
        }
    }

    // Emits the string in pieces, with the quotes belonging to the outer ones: "a\nb" gives the
    // opening quote with a, then the escape, then b with the closing quote. Taking escapes as
    // pairs keeps an escaped quote from ending the string.
    void quoted()
    {
        auto piece = m_at;
        ++m_at;
        while (m_at < m_text.size() && m_text[m_at] != '"' && !stopping()) {
            if (m_text[m_at] == '\\' && m_at + 1 < m_text.size()) {
                add(piece, m_at, TokenClass::String);
                add(m_at, m_at + 2, TokenClass::StringSpecial);
                m_at += 2;
                piece = m_at;
            } else if (auto end = reference_end(m_at)) {
                add(piece, m_at, TokenClass::String);
                reference(m_at, *end);
                m_at = *end;
                piece = m_at;
            } else {
                ++m_at;
            }
        }
        // Steps over the closing quote; the limit covers a string that the text ends without
        // closing.
        m_at = std::min(m_at + 1, m_text.size());
        add(piece, m_at, TokenClass::String);
    }

    // Works in two passes: the first finds the end of the word and whether it holds a generator
    // expression, the second emits the spans. The class depends on the whole word, so nothing can
    // be coloured before its end is known.
    void unquoted(bool condition, bool defined_name)
    {
        auto start = m_at;
        bool generator = false;
        while (m_at < m_text.size() && !stopping()) {
            char c = m_text[m_at];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' || c == ')' || c == '"' || c == '#')
                break;
            if (c == '\\' && m_at + 1 < m_text.size()) {
                // An escaped space or parenthesis stays part of the word, and so does one inside a
                // reference, which is jumped over whole.
                m_at += 2;
            } else if (auto end = reference_end(m_at)) {
                m_at = *end;
            } else {
                generator = generator || (c == '$' && at(m_at + 1) == '<');
                ++m_at;
            }
        }
        // Separators are handled by arguments, so an empty word comes from a stop request; moving
        // on by one still guarantees progress.
        if (m_at == start) {
            ++m_at;
            return;
        }
        auto word = m_text.substr(start, m_at - start);
        // Plain words get no span. The order decides overlaps: "NOT" is a keyword in a condition
        // and a constant elsewhere, and an all-capitals function name is a constant too.
        TokenClass base = TokenClass::Plain;
        // In the query's order of precedence.
        if (generator)
            base = TokenClass::Operator;
        else if (condition && std::find(CONDITION_WORDS.begin(), CONDITION_WORDS.end(), word) != CONDITION_WORDS.end())
            base = TokenClass::Keyword;
        else if (is_keyword_word(word) || is_boolean(word))
            base = TokenClass::Constant;
        else if (defined_name)
            base = TokenClass::Function;
        // References and escapes inside keep their own colour.
        auto piece = start;
        // Cuts the word at escapes and references and gives the rest the base class. A generator
        // word "$<X:${A}>" yields "$<X:", the reference and ">", while in a plain "lib${X}" the
        // reference alone is coloured.
        for (auto k = start; k < m_at && !stopping();) {
            if (m_text[k] == '\\' && k + 1 < m_at) {
                if (base != TokenClass::Plain)
                    add(piece, k, base);
                add(k, k + 2, TokenClass::StringSpecial);
                k += 2;
                piece = k;
            } else if (auto end = reference_end(k); end && *end <= m_at) {
                if (base != TokenClass::Plain)
                    add(piece, k, base);
                reference(k, *end);
                k = *end;
                piece = k;
            } else {
                ++k;
            }
        }
        if (base != TokenClass::Plain)
            add(piece, m_at, base);
    }

};

}

// Each call uses a fresh lexer, so the cached brace table cannot outlive the text it was built
// from.
std::optional<std::vector<LineSpans>> highlight_cmake(std::string_view text, std::atomic<int> const* cancel)
{
    return Lexer(text, cancel).run();
}

}
