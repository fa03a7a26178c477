// Dockerfiles by hand, with the shell of RUN, CMD and ENTRYPOINT lexed on the
// way: the grammar and the shell grammar together take five times as long as
// a long file may. The classes are those the Dockerfile query, its injected
// shell and its injected heredoc languages give.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "syntax/spans.h"

namespace syntax {

namespace {

// Only `a` is raised to upper case, so `b` must be upper case already: "run" matches "RUN", but
// "RUN" does not match "run". The size test comes first because std::equal takes its length from
// `a` and would otherwise read past a shorter `b`.
bool equal_ci(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper(static_cast<unsigned char>(x)) == y; });
}

// Entries have to be upper case for equal_ci. The underscore in CROSS_BUILD is read as part of the
// word because is_name_char accepts it.
constexpr std::array<std::string_view, 19> INSTRUCTIONS { "FROM", "RUN", "CMD", "LABEL", "EXPOSE", "ENV", "ADD", "COPY",
    "ENTRYPOINT", "VOLUME", "USER", "WORKDIR", "ARG", "ONBUILD", "STOPSIGNAL", "HEALTHCHECK", "SHELL", "MAINTAINER",
    "CROSS_BUILD" };
// Compared exactly, case included, unlike the instructions.
constexpr std::array<std::string_view, 17> SHELL_KEYWORDS { "case", "do", "done", "elif", "else", "esac", "export", "fi",
    "for", "function", "if", "in", "select", "then", "unset", "until", "while" };

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
// The carriage return counts as a blank, so lines that end in "\r\n" need no special case in most
// loops.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// PATH and NODE_20 qualify; Path, _X and 1A do not, since the first character must be an
// upper-case letter.
bool is_constant_name(std::string_view name)
{
    return !name.empty() && std::isupper(static_cast<unsigned char>(name[0]))
        && std::all_of(name.begin(), name.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'; });
}

// A single cursor, m_at, moves through the text, and each method starts at the cursor and leaves
// it after what it has read. Spans are added in rising order. Text that gets no span stays plain.
// The one step backwards is in heredocs, which first finds the end of a shell script and then
// returns to lex it.
class Lexer : HandLexer {
public:
    Lexer(std::string_view text, std::atomic<int> const* cancel)
        : HandLexer(text, cancel)
    {
    }

    std::optional<std::vector<LineSpans>> run()
    {
        while (m_at < m_text.size() && !stopping())
            instruction_line();
        // The loop ends either at the end of the text or on cancellation. Asking again tells them
        // apart, so a half-lexed text is not handed out as a result.
        if (stopping())
            return std::nullopt;
        return m_sink.take();
    }

private:

    // The position of the line feed itself, or the text's size on a last line without one. Callers
    // that want the next line add 1.
    std::size_t line_end(std::size_t k) const
    {
        auto feed = next_of('\n', k);
        return feed == std::string_view::npos ? m_text.size() : feed;
    }

    // A backslash with only blanks after it up to the line feed.
    bool continuation_at(std::size_t k) const
    {
        if (at(k) != '\\')
            return false;
        ++k;
        while (is_blank(at(k)))
            ++k;
        return at(k) == '\n';
    }

    // Crosses to the next line only through a continuation; a bare line feed stops it, because
    // that ends the instruction. With "RUN \" followed by a line "  make", the cursor ends on the
    // "m".
    void skip_blanks()
    {
        while (m_at < m_text.size() && !stopping()) {
            if (is_blank(m_text[m_at]))
                ++m_at;
            else if (continuation_at(m_at))
                m_at = line_end(m_at) + 1;
            else
                break;
        }
    }

    // Cancellation counts as an end, so the loops built on this test stop without a check of their
    // own.
    bool at_end_of_instruction() { return m_at >= m_text.size() || m_text[m_at] == '\n' || stopping(); }

    void instruction_line()
    {
        while (m_at < m_text.size() && (is_blank(m_text[m_at]) || m_text[m_at] == '\n'))
            ++m_at;
        if (m_at >= m_text.size())
            return;
        // Tested at the first non-blank character of a line. A "#" further on belongs to the
        // instruction, and the shell lexer decides about it there.
        if (m_text[m_at] == '#') {
            auto end = line_end(m_at);
            add(m_at, end, TokenClass::Comment);
            m_at = end;
            return;
        }
        // The order matters: the instruction records the heredoc markers it meets and stops at its
        // line feed, and that is where heredocs expects the cursor.
        instruction();
        heredocs();
    }

    void instruction()
    {
        std::string_view name;
        // ONBUILD is followed by the instruction it defers (a loop: a line may repeat it at will).
        do {
            auto start = m_at;
            while (is_name_char(at(m_at)))
                ++m_at;
            auto word = m_text.substr(start, m_at - start);
            auto known = std::find_if(INSTRUCTIONS.begin(), INSTRUCTIONS.end(), [&](std::string_view i) { return equal_ci(word, i); });
            // Not a known instruction: no keyword, but strings and expansions on the line are
            // still coloured.
            if (word.empty() || known == INSTRUCTIONS.end()) {
                rest_of_instruction(false);
                return;
            }
            add(start, m_at, TokenClass::Keyword);
            // The table's spelling is kept, not the text's, so the comparisons below work for
            // "run" as well as "RUN". For "onbuild run make" the loop colours two keywords and
            // ends with RUN.
            name = *known;
            skip_blanks();
        } while (name == "ONBUILD" && !stopping());
        // A flag runs to the next blank, its value included: "--from=build" is one span. Flags are
        // taken off first so that the checks below see the instruction's real argument.
        while (at(m_at) == '-' && at(m_at + 1) == '-') {
            auto flag = m_at;
            while (m_at < m_text.size() && !is_blank(m_text[m_at]) && m_text[m_at] != '\n')
                ++m_at;
            add(flag, m_at, TokenClass::Attribute);
            skip_blanks();
        }
        // A "[" means the list form, whose strings are not shell text. Otherwise the rest is a
        // shell command, and only RUN may open heredocs in it.
        if (name == "RUN" || name == "CMD" || name == "ENTRYPOINT" || name == "SHELL") {
            if (at(m_at) == '[')
                json_array();
            else
                shell(name == "RUN");
        } else if (name == "FROM") {
            from();
        } else if (name == "ENV" || name == "ARG" || name == "LABEL") {
            pairs(name == "LABEL");
        } else {
            rest_of_instruction(name == "COPY" || name == "ADD");
        }
    }

    // $NAME or ${NAME...} at k; its end.
    std::optional<std::size_t> expansion(std::size_t k)
    {
        // The spans are added here but the cursor is not moved; the caller continues from the
        // returned end. Without a result nothing has been added, and callers step over the "$"
        // alone.
        if (at(k) != '$')
            return std::nullopt;
        if (at(k + 1) == '{') {
            auto close = next_of('}', k + 2);
            // The closing brace must be on the same line, or an unclosed "${" would pair with a
            // brace far below.
            if (close == std::string_view::npos || close > line_end(k))
                return std::nullopt;
            // For ${TAG:-latest} this gives "${" as operator, TAG as constant, nothing for
            // ":-latest", and "}" as operator. A lower-case name gets no span.
            add(k, k + 2, TokenClass::Operator);
            auto name_end = k + 2;
            while (is_name_char(at(name_end)))
                ++name_end;
            if (is_constant_name(m_text.substr(k + 2, name_end - k - 2)))
                add(k + 2, name_end, TokenClass::Constant);
            add(close, close + 1, TokenClass::Operator);
            return close + 1;
        }
        auto name_end = k + 1;
        while (is_name_char(at(name_end)))
            ++name_end;
        // A "$" with no name after it, such as "$ " or "$$", is not an expansion.
        if (name_end == k + 1)
            return std::nullopt;
        add(k, k + 1, TokenClass::Operator);
        if (is_constant_name(m_text.substr(k + 1, name_end - k - 1)))
            add(k + 1, name_end, TokenClass::Constant);
        return name_end;
    }

    // A quoted string at m_at, with expansions inside a double-quoted one.
    void quoted()
    {
        char quote = m_text[m_at];
        // `piece` marks where the part of the string without a span begins.
        auto piece = m_at++;
        // An unclosed quote ends with its line, unless a continuation carries it on.
        while (m_at < m_text.size() && m_text[m_at] != quote && m_text[m_at] != '\n' && !stopping()) {
            // An escaped character is stepped over together with its backslash, so \" does not
            // close the string. A backslash directly before the line feed is left to the next
            // branch.
            if (m_text[m_at] == '\\' && m_at + 1 < m_text.size() && m_text[m_at + 1] != '\n') {
                m_at += 2;
            } else if (continuation_at(m_at)) {
                m_at = line_end(m_at) + 1;
            } else if (quote == '"' && m_text[m_at] == '$') {
                // Spans go in in order: the string so far first.
                add(piece, m_at, TokenClass::String);
                // For "a$B" in double quotes the spans are: the opening quote and a as string, $
                // as operator, B as constant, the closing quote as string. When there is no
                // expansion, the "$" becomes the start of the next string piece.
                piece = m_at;
                if (auto end = expansion(m_at))
                    m_at = piece = *end;
                else
                    ++m_at;
            } else {
                ++m_at;
            }
        }
        if (at(m_at) == quote)
            ++m_at;
        add(piece, m_at, TokenClass::String);
    }

    // Words, strings and expansions up to the end of the instruction; "<<NAME"
    // opens a heredoc when `heredoc_paths` (COPY, ADD).
    void rest_of_instruction(bool heredoc_paths)
    {
        // Each branch moves the cursor by at least one character, which is what ends the loop.
        // Ordinary words get no span.
        while (!at_end_of_instruction()) {
            char c = m_text[m_at];
            if (is_blank(c) || continuation_at(m_at)) {
                skip_blanks();
            } else if (c == '"' || c == '\'') {
                quoted();
            } else if (c == '$') {
                auto end = expansion(m_at);
                m_at = end ? *end : m_at + 1;
            } else if (heredoc_paths && c == '<' && at(m_at + 1) == '<') {
                heredoc_marker(false);
            } else {
                ++m_at;
            }
        }
    }

    // Colours the marker and queues the heredoc; the body starts on a later line and is read by
    // heredocs. In here `shell` and `quoted` are values that hide the methods of the same names.
    void heredoc_marker(bool shell)
    {
        auto start = m_at;
        m_at += 2;
        if (at(m_at) == '-')
            ++m_at;
        auto name_start = m_at;
        bool quoted = at(m_at) == '"' || at(m_at) == '\'';
        if (quoted)
            ++name_start, ++m_at;
        while (is_name_char(at(m_at)))
            ++m_at;
        std::string name(m_text.substr(name_start, m_at - name_start));
        if (quoted && (at(m_at) == '"' || at(m_at) == '\''))
            ++m_at;
        // "<<" without a name opens nothing. The cursor is already past it, so the caller does not
        // see it again.
        if (name.empty())
            return;
        if (shell) {
            // An opening quote goes with the name, not with the operator. For <<-'EOF' at position
            // 10 the name starts at 14, so the operator covers 10 to 13 and the keyword 13 to 18,
            // ends excluded.
            add(start, name_start - (quoted ? 1 : 0), TokenClass::Operator);
            add(name_start - (quoted ? 1 : 0), m_at, TokenClass::Keyword);
        } else {
            add(start, m_at, TokenClass::Keyword);
        }
        m_heredocs.push_back({ std::move(name), shell, {} });
        if (!shell) {
            // The destination after the marker names the content's language.
            auto save = m_at;
            while (is_blank(at(m_at)))
                ++m_at;
            auto dest = m_at;
            while (m_at < m_text.size() && !is_blank(m_text[m_at]) && m_text[m_at] != '\n')
                ++m_at;
            // For "COPY <<EOF /app/config.json" this stores "/app/config.json", and copied picks
            // the language from its ending. The cursor moves past the path, which stays plain.
            m_heredocs.back().destination = std::string(m_text.substr(dest, m_at - dest));
            m_at = std::max(save, m_at);
        }
    }

    // The bodies of the heredocs opened on the line just read.
    void heredocs()
    {
        // Bodies follow one another in the order of their markers, so each round starts on the
        // line feed where the last one stopped. If the text has ended there is no body left to
        // read.
        for (auto const& doc : m_heredocs) {
            if (at(m_at) != '\n')
                break;
            auto block = m_at;
            ++m_at;
            // Stays at the text's size when no closing line turns up, and the body then runs to
            // the end of the text.
            std::size_t end_line = m_text.size();
            while (m_at < m_text.size() && !stopping()) {
                auto end = line_end(m_at);
                auto line = m_text.substr(m_at, end - m_at);
                // Drops the "\r" of a "\r\n" ending, so that "EOF\r" still closes EOF.
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                if (line == doc.name) {
                    end_line = m_at;
                    // Stops on the line feed instead of after it, because the next heredoc's check
                    // looks for it.
                    m_at = end;
                    break;
                }
                m_at = end == m_text.size() ? end : end + 1;
            }
            if (doc.shell) {
                // The end had to be known before lexing, as it is the limit for the shell words.
                // The cursor goes back to the line feed before the script and is then put back,
                // wherever the lexing stopped.
                auto saved = m_at;
                m_at = block;
                shell_words(std::min(saved, m_text.size()), true, false);
                m_at = saved;
            } else {
                copied(block + 1, std::min(end_line, m_text.size()), doc.destination);
                // Only a closing line that was found gets the keyword span.
                if (end_line < m_text.size())
                    add(end_line, m_at, TokenClass::Keyword);
            }
        }
        // Also drops markers whose bodies did not come, so they cannot claim lines after a later
        // instruction.
        m_heredocs.clear();
    }

    // A heredoc written by COPY: a string, or coloured as its destination's language.
    void copied(std::size_t start, std::size_t end, std::string_view destination)
    {
        // Lower-cased so that an ending like ".JSON" is recognised too.
        std::string lower(destination);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
        std::optional<Language> language;
        if (lower.ends_with(".json"))
            language = Language::Json;
        else if (lower.ends_with(".yml") || lower.ends_with(".yaml"))
            language = Language::Yaml;
        else if (lower.ends_with(".toml"))
            language = Language::Toml;
        else if (lower.ends_with(".xml"))
            language = Language::Xml;
        auto body = m_text.substr(start, end - start);
        std::optional<std::vector<LineSpans>> inner;
        // The cancel flag goes along, so a long embedded document can be stopped as well. Without
        // a language or a result, `inner` stays empty and the lines below become plain strings.
        if (language)
            inner = highlight(body, *language, m_cancel);
        std::size_t line_start = start;
        // Inner spans count from the start of their own line, so line_start is added, and the
        // stretches between them are filled in as string. For a line from 100 to 110 with an inner
        // span 2 to 5: string 100 to 102, the inner class 102 to 105, string 105 to 110. Line
        // feeds get no span.
        for (std::size_t line = 0; line_start < end; ++line) {
            auto line_stop = std::min(line_end(line_start), end);
            std::size_t gap = line_start;
            if (inner && line < inner->size()) {
                for (auto const& span : (*inner)[line]) {
                    add(gap, line_start + span.start, TokenClass::String);
                    add(line_start + span.start, line_start + span.end, span.token_class);
                    gap = line_start + span.end;
                }
            }
            add(gap, line_stop, TokenClass::String);
            line_start = line_stop + 1;
        }
    }

    // Only the double-quoted strings are coloured; brackets and commas are passed over. The loop
    // runs to the end of the instruction, not to the "]".
    void json_array()
    {
        while (!at_end_of_instruction()) {
            if (m_text[m_at] == '"')
                quoted();
            else if (continuation_at(m_at))
                skip_blanks();
            else
                ++m_at;
        }
    }

    void from()
    {
        while (!at_end_of_instruction()) {
            char c = m_text[m_at];
            if (is_blank(c) || continuation_at(m_at)) {
                skip_blanks();
            } else if (c == '$') {
                auto end = expansion(m_at);
                m_at = end ? *end : m_at + 1;
            } else if (c == ':' || c == '@') {
                add(m_at, m_at + 1, TokenClass::Operator);
                // Splits references such as image:tag or image@digest; the words around the sign
                // stay plain.
                ++m_at;
            } else if ((c == 'a' || c == 'A') && (at(m_at + 1) == 's' || at(m_at + 1) == 'S') && is_blank(at(m_at + 2))
                && m_at > 0 && is_blank(m_text[m_at - 1])) {
                // AS must have a blank on both sides, so the "as" within a longer image name is
                // not taken for the keyword.
                add(m_at, m_at + 2, TokenClass::Keyword);
                m_at += 2;
            } else {
                ++m_at;
            }
        }
    }

    // NAME=value pairs (or "ENV NAME value"): names are properties.
    void pairs(bool label)
    {
        while (!at_end_of_instruction()) {
            char c = m_text[m_at];
            if (is_blank(c) || continuation_at(m_at)) {
                skip_blanks();
                continue;
            }
            if (c == '"' || c == '\'') {
                quoted();
            } else {
                // Dots and hyphens are allowed because label names use them, as in
                // "com.example.my-app".
                auto start = m_at;
                while (m_at < m_text.size() && (is_name_char(m_text[m_at]) || m_text[m_at] == '.' || m_text[m_at] == '-'))
                    ++m_at;
                // A character that cannot begin a name is stepped over, or the loop would stand
                // still.
                if (m_at > start)
                    add(start, m_at, TokenClass::Property);
                else
                    ++m_at;
            }
            // Also reached after a quoted name. In "ENV A=1 B=2" the "=" branch reads the 1, and
            // the loop then takes up B as a new name instead of as text of the old form.
            if (at(m_at) == '=') {
                ++m_at;
                value();
            } else if (!label && is_blank(at(m_at))) {
                // The old form: one name, then the rest is its value.
                skip_blanks();
                rest_of_instruction(false);
            }
        }
    }

    void value()
    {
        // A value ends at the first blank outside quotes. Quoted and plain parts may touch, so x"a
        // b"y is read as one value.
        while (!at_end_of_instruction() && !is_blank(m_text[m_at]) && !continuation_at(m_at)) {
            char c = m_text[m_at];
            if (c == '"' || c == '\'') {
                quoted();
            } else if (c == '$') {
                auto end = expansion(m_at);
                m_at = end ? *end : m_at + 1;
            } else {
                ++m_at;
            }
        }
    }

    // ---- the shell ----

    void shell(bool run) { shell_words(m_text.size(), false, run); }

    // Shell words from m_at up to the end of the instruction (its continuation
    // lines included), or up to `limit` across lines when `across_lines` (a
    // heredoc script). Only RUN opens heredocs.
    void shell_words(std::size_t limit, bool across_lines, bool run)
    {
        // The old limit is put back here and not in the loop, because the loop can return early.
        // Taking the smaller of the two means an inner call can narrow the range but not widen it.
        auto outer = m_limit;
        m_limit = std::min(limit, outer);
        shell_words_to_limit(across_lines, run);
        m_limit = outer;
    }

    void shell_words_to_limit(bool across_lines, bool run)
    {
        auto limit = stop();
        // `command` says that the next word stands where a command name would, and `after_for`
        // that it is a loop variable; word reads and updates both. In "FOO=1 make -j4 && echo hi",
        // FOO is a property, make and echo are functions, -j4 is a constant and && is an operator.
        bool command = true;
        bool after_for = false;
        while (m_at < limit && !stopping()) {
            char c = m_text[m_at];
            if (c == '\n') {
                // The cursor stays on the line feed, where heredocs needs it.
                if (!across_lines)
                    return;
                // In a script each new line starts a new command. A continuation, handled below,
                // leaves `command` as it was.
                command = true;
                ++m_at;
            } else if (is_blank(c)) {
                ++m_at;
            } else if (continuation_at(m_at)) {
                // "#" starts a comment only at the beginning of a word; in a#b it is part of the
                // word.
                m_at = line_end(m_at) + 1;
            } else if (c == '#' && (m_at == 0 || is_blank(m_text[m_at - 1]) || m_text[m_at - 1] == '\n')) {
                auto end = std::min(line_end(m_at), limit);
                add(m_at, end, TokenClass::Comment);
                m_at = end;
            } else if (c == '&' && at(m_at + 1) == '&') {
                add(m_at, m_at + 2, TokenClass::Operator);
                m_at += 2;
                command = true;
            } else if (c == '|' && at(m_at + 1) == '|') {
                // Gets no span, but has to be tested before the single "|", which would otherwise
                // match twice and be coloured.
                m_at += 2;
                command = true;
            } else if (c == '|') {
                add(m_at, m_at + 1, TokenClass::Operator);
                ++m_at;
                command = true;
            } else if (c == ';' || c == '&' || c == '(' || c == ')') {
                // These are left plain too; their effect is that a command name may follow.
                ++m_at;
                command = true;
            } else if (c == '<' && at(m_at + 1) == '<' && run && !across_lines) {
                // Within a script "<<" falls to the next branch and is coloured as a redirection,
                // so a script does not queue further heredocs.
                heredoc_marker(true);
            } else if (c == '>' || c == '<') {
                // A doubled sign, as in ">>", is one operator of length 2.
                auto len = (at(m_at + 1) == c) ? 2 : 1;
                add(m_at, m_at + len, TokenClass::Operator);
                m_at += len;
            } else {
                word(command, after_for);
            }
        }
    }

    // Called with the cursor on the "$", and moves it past the expansion. Unlike `expansion`, it
    // colours any name, lower case included, and as a property.
    void shell_expansion()
    {
        if (at(m_at + 1) == '{') {
            auto close = next_of('}', m_at);
            // A brace beyond the limit counts as missing, so the cursor stops after the name and
            // cannot leave the script.
            if (close != std::string_view::npos && close >= stop())
                close = std::string_view::npos;
            auto name = m_at + 2;
            auto name_end = name;
            while (is_name_char(at(name_end)))
                ++name_end;
            add(name, name_end, TokenClass::Property);
            // For ${HOME:-/root} only HOME is coloured, and the cursor jumps behind the "}".
            m_at = close == std::string_view::npos ? name_end : close + 1;
        } else if (at(m_at + 1) == '(') {
            // Command substitution: left plain.
            int depth = 0;
            // The first "(" raises the depth to 1, so in $(a (b) c) the inner ")" brings it back
            // to 1 and the last one ends the loop. A line feed ends it too.
            for (; m_at < stop() && m_text[m_at] != '\n' && !stopping(); ++m_at) {
                if (m_text[m_at] == '(')
                    ++depth;
                else if (m_text[m_at] == ')' && --depth == 0) {
                    // The break skips the loop's own step, so the closing parenthesis is passed
                    // here.
                    ++m_at;
                    break;
                }
            }
        } else {
            auto name_end = m_at + 1;
            while (is_name_char(at(name_end)))
                ++name_end;
            // "$?" has no name characters, so its one special character is taken as the name.
            if (name_end == m_at + 1 && (at(name_end) == '?' || at(name_end) == '@' || at(name_end) == '#' || at(name_end) == '$'))
                ++name_end;
            add(m_at, m_at + 1, TokenClass::Operator);
            add(m_at + 1, name_end, TokenClass::Property);
            m_at = name_end;
        }
    }

    // Unlike `quoted`, this runs on over line feeds, as a shell string may; stop() is what bounds
    // an unclosed one.
    void shell_string()
    {
        char quote = m_text[m_at];
        auto piece = m_at++;
        while (m_at < stop() && m_text[m_at] != quote && !stopping()) {
            // Backslash and "$" have a meaning in double quotes only; between single quotes both
            // are ordinary text.
            if (quote == '"' && m_text[m_at] == '\\' && m_at + 1 < stop()) {
                m_at += 2;
            } else if (quote == '"' && m_text[m_at] == '$' && (is_name_char(at(m_at + 1)) || at(m_at + 1) == '{' || at(m_at + 1) == '(')) {
                // The string so far goes in before the expansion's spans, to keep them in order.
                add(piece, m_at, TokenClass::String);
                shell_expansion();
                piece = m_at;
            } else {
                ++m_at;
            }
        }
        if (m_at < stop() && m_text[m_at] == quote)
            ++m_at;
        add(piece, m_at, TokenClass::String);
    }

    // Reads one word up to a blank or shell sign and then decides its class from the two flags.
    // Strings and expansions inside add their spans while reading, so a class for the whole word
    // is given only if it had none (`plain_text`).
    void word(bool& command, bool& after_for)
    {
        auto start = m_at;
        bool flag = m_text[m_at] == '-';
        bool plain_text = true;
        auto piece = m_at;
        while (m_at < stop() && !stopping()) {
            char c = m_text[m_at];
            if (is_blank(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '<' || c == '>' || continuation_at(m_at))
                break;
            if (c == '"' || c == '\'') {
                // A flag's text so far is added before the string: in --name="x" the part --name=
                // is a constant, followed by the string.
                if (flag)
                    add(piece, m_at, TokenClass::Constant);
                shell_string();
                piece = m_at;
                plain_text = false;
            } else if (c == '$' && (is_name_char(at(m_at + 1)) || at(m_at + 1) == '{' || at(m_at + 1) == '(' || at(m_at + 1) == '?')) {
                if (flag)
                    add(piece, m_at, TokenClass::Constant);
                shell_expansion();
                piece = m_at;
                plain_text = false;
            } else if (c == '\\' && m_at + 1 < stop()) {
                // Keeps an escaped sign in the word, so that \; does not end the command. A
                // continuation has already left the loop above.
                m_at += 2;
            } else {
                ++m_at;
            }
        }
        auto text = m_text.substr(start, m_at - start);
        // Nothing was read, for instance on cancellation; one step forward guarantees progress for
        // the caller's loop.
        if (m_at == start) {
            ++m_at;
            return;
        }
        if (after_for) {
            // A quoted or expanded name already has its spans.
            if (plain_text)
                add(start, m_at, TokenClass::Property);
            after_for = false;
            return;
        }
        bool keyword = plain_text && std::find(SHELL_KEYWORDS.begin(), SHELL_KEYWORDS.end(), text) != SHELL_KEYWORDS.end();
        // Most keywords count only where a command could stand, so the "if" in "echo if" stays
        // plain. "in" must be accepted elsewhere, because it follows the loop variable.
        if (keyword && (command || text == "in" || text == "do" || text == "then")) {
            add(start, m_at, TokenClass::Keyword);
            after_for = text == "for";
            // After these five words comes an operand, after the others a command. In "for f in a
            // b; do echo hi; done" f is a property, a and b stay plain, the ";" allows a command
            // again, and echo after do is a function.
            command = text != "for" && text != "in" && text != "case" && text != "export" && text != "unset";
            return;
        }
        if (command) {
            auto eq = text.find('=');
            // An assignment before a command: the name is coloured and `command` stays true, so in
            // "A=1 make" make is still the command. A leading "=" has no name before it and does
            // not count.
            if (plain_text && eq != std::string_view::npos && eq > 0
                && std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(eq), is_name_char)) {
                add(start, start + eq, TokenClass::Property);
                return;
            }
            // A command given as a string or expansion already has its spans, but it still uses up
            // the command position.
            if (plain_text)
                add(start, m_at, TokenClass::Function);
            command = false;
            return;
        }
        // Covers what has no span yet: all of -j4, or the tail after a string inside the flag.
        if (flag)
            add(piece, m_at, TokenClass::Constant);
    }

    // A heredoc whose marker has been read but whose body has not. `name` is without quotes, and
    // `destination` stays empty for a shell script.
    struct Heredoc {
        std::string name;
        bool shell;
        std::string destination;
    };

    // Filled by heredoc_marker and emptied by heredocs after each instruction.
    std::vector<Heredoc> m_heredocs;
    // Where shell words stop: a heredoc script's end, so an open quote in it never runs
    // into the instructions after it (which are lexed again, once).
    std::size_t m_limit { std::string_view::npos };
    // The default limit is the largest possible value, so outside a script the text's size
    // decides.
    std::size_t stop() const { return std::min(m_text.size(), m_limit); }
};

}

// Each call has its own Lexer, so calls share no state apart from the cancel flag passed in. A
// cancelled run gives no value.
std::optional<std::vector<LineSpans>> highlight_dockerfile(std::string_view text, std::atomic<int> const* cancel)
{
    return Lexer(text, cancel).run();
}

}
