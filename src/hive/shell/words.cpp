/*
 * Recognises words in a command's arguments and cuts a command line into words. The argument tests
 * leave their span alone, while the finders shorten the caller's span or text as they go, so a
 * repeated call continues where the last one stopped. read_word() does the cutting: ends_word()
 * tells it where an unquoted word stops, and it moves the caller's position past what it read.
 */
#include "hive/shell/words.h"

#include "base/utf8.h"
#include "hive/shell/tool_kind.h"

namespace hive::shell {

namespace {

template<typename Pred>
bool any_arg(Args args, Pred pred)
{
    for (auto const& a : args)
        if (pred(std::string_view(a)))
            return true;
    return false;
}

// Drops every argument it looks at from the caller's span, the match included. The view returned
// points into the caller's strings, so it must not outlive them.
template<typename Pred>
std::optional<std::string_view> take_first(Args& args, Pred pred)
{
    while (!args.empty()) {
        std::string_view a = args.front();
        args = args.subspan(1);
        if (pred(a))
            return a;
    }
    return std::nullopt;
}

}

bool has_append_flag(Args args)
{
    return any_arg(args, [](std::string_view a) { return a == "--append" || a == "-a"; });
}

bool has_test_word(Args args)
{
    return any_arg(args, [](std::string_view a) {
        // Compares whole words or the "test-" prefix, so "test-unit" counts but "latest" does not.
        return a == "test" || (a.size() > 4 && a.starts_with("test-")) || a == "build-for-testing";
    });
}

bool has_lint_word(Args args)
{
    return any_arg(args, [](std::string_view a) {
        return a.find("lint") != a.npos || a.find("detekt") != a.npos || a.find("check") != a.npos
            || a.find("spotless") != a.npos;
    });
}

bool has_install_word(Args args)
{
    return any_arg(args, [](std::string_view a) { return subcommand_kind(a) == "Install"; });
}

std::optional<std::string_view> first_operand(Args& args)
{
    return take_first(args, [](std::string_view a) {
        // Skips assignments such as "CC=gcc", numbers such as "10" and also an empty word, in
        // which the loop finds no non-digit. An option such as "-n" is accepted like any other
        // word.
        if (a.find('=') != a.npos)
            return false;
        for (char c : a)
            if (c < '0' || c > '9')
                return true;
        return false;
    });
}

std::optional<std::string_view> find_url_arg(Args& args)
{
    return take_first(args, [](std::string_view a) { return a.find("://") != a.npos; });
}

std::optional<PatchFile> apply_patch_files_next(std::string_view& rest)
{
    constexpr std::string_view add = "*** Add File: ";
    constexpr std::string_view update = "*** Update File: ";
    constexpr std::string_view remove = "*** Delete File: ";
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // Moves on before the line is tested, so a return leaves `rest` at the following line.
        // Without a line feed, npos + 1 would wrap to 0 and the same line would be read forever;
        // the empty view ends the loop instead.
        rest = nl == rest.npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with(add))
            return PatchFile { "Write", std::string(base::trim(line.substr(add.size()))) };
        // Both prefixes are 17 characters long, so the size of one cuts either; keep them equal or
        // split the cases. A deletion is reported as an edit.
        if (line.starts_with(update) || line.starts_with(remove))
            return PatchFile { "Edit", std::string(base::trim(line.substr(update.size()))) };
    }
    return std::nullopt;
}

namespace lex {

namespace {

// Most command lines are ASCII; skip the encoder for those characters.
inline void put(std::string& word, char32_t c)
{
    if (c < 0x80)
        word.push_back(static_cast<char>(c));
    else
        base::utf8_append(word, c);
}

}

bool ends_word(char32_t c)
{
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '&':
    case '(':
    case ')':
    case ';':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        return false;
    }
}

// Joins quoted and bare pieces into one word: a"b c"d gives "ab cd". An empty result with `pos`
// unmoved means there was no word, while input such as '' also gives "" but moves `pos`.
std::string read_word(std::u32string_view line, size_t& pos)
{
    std::string word;
    size_t const n = line.size();
    while (pos < n) {
        char32_t c = line[pos];
        if (ends_word(c))
            break;
        if (c == '"') {
            ++pos;
            while (pos < n && line[pos] != '"') {
                char32_t q = line[pos];
                if (q == '\\' && pos + 1 < n) {
                    char32_t next = line[pos + 1];
                    // In double quotes a backslash escapes only these characters and a line feed;
                    // "\d" keeps both its characters.
                    if (next == '"' || next == '$' || next == '\\' || next == '`') {
                        put(word, next);
                        pos += 2;
                        continue;
                    }
                    if (next == '\n') {
                        pos += 2;
                        continue;
                    }
                }
                put(word, q);
                ++pos;
            }
            // An unclosed quote runs to the end of the line, where there is nothing left to skip.
            if (pos < n)
                ++pos; // closing quote
        } else if (c == '\'') {
            ++pos;
            while (pos < n && line[pos] != '\'')
                put(word, line[pos++]);
            if (pos < n)
                ++pos;
        } else if (c == '\\') {
            ++pos;
            if (pos < n) {
                // An escaped line feed continues the line and adds nothing to the word.
                if (line[pos] != '\n')
                    put(word, line[pos]);
                ++pos;
            }
        } else if (c == '$' && pos + 1 < n && (line[pos + 1] == '(' || line[pos + 1] == '{')) {
            // Only brackets of the opening kind are counted: $(a $(b) c) takes the depth through
            // 1, 2, 1 and 0, so the blanks inside do not split it.
            char32_t open = line[pos + 1];
            char32_t close = open == '(' ? U')' : U'}';
            put(word, c);
            put(word, open);
            pos += 2;
            int depth = 1;
            while (pos < n) {
                char32_t b = line[pos++];
                put(word, b);
                if (b == open)
                    ++depth;
                else if (b == close && --depth == 0)
                    break;
            }
        } else if (c == '`') {
            put(word, c);
            ++pos;
            while (pos < n) {
                char32_t b = line[pos++];
                put(word, b);
                if (b == '`')
                    break;
            }
        } else {
            put(word, c);
            ++pos;
        }
    }
    return word;
}

}

}
