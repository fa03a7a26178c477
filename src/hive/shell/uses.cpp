/*
 * Builds the entries of the tool-use list: short display texts, resolved file paths, and the calls
 * that append both to the context. Display texts go through compact_detail, which puts them on one
 * line of at most 120 characters. Paths are worked out from the text and the context's current
 * directory without looking at the file system, so links are not followed and a file need not
 * exist.
 */
#include "hive/shell/uses.h"

#include "base/utf8.h"
#include "hive/paths.h"

namespace hive::shell {

std::optional<std::string> home_directory()
{
    auto home = hive::home_dir();
    if (!home)
        return std::nullopt;
    return home->string();
}

namespace {

// ASCII answers without a trip through the Unicode tables.
inline bool is_space(char32_t cp)
{
    // The range from tab to carriage return also covers newline, vertical tab and form feed.
    if (cp < 0x80)
        return cp == ' ' || (cp >= '\t' && cp <= '\r');
    return base::is_unicode_whitespace(cp);
}

bool has_whitespace(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size())
        if (is_space(base::utf8_next(text, pos)))
            return true;
    return false;
}

}

// Collapses each run of whitespace to one blank and drops it at both ends. A text of exactly 120
// characters is kept whole; from 121 on, it is cut to 119 plus an ellipsis, making 120 again.
std::string compact_detail(std::string_view text)
{
    std::string out;
    size_t chars = 0;
    size_t cut = std::string::npos; // byte length after 119 characters
    bool pending_blank = false;
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = base::utf8_next(text, pos);
        if (is_space(cp)) {
            // Stays false while nothing has been written, which drops leading blanks. A trailing
            // one is never written, as no character follows it.
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) {
            out += ' ';
            // The blank may itself be the 119th character, so the cut is noted here as well as
            // below. The count rises by one each time, so cut is set before the limit is passed.
            if (++chars == 119)
                cut = out.size();
            pending_blank = false;
        }
        if (cp < 0x80)
            out.push_back(static_cast<char>(cp));
        else
            base::utf8_append(out, cp);
        if (++chars == 119)
            cut = out.size();
        if (chars > 120)
            break;
    }
    if (chars > 120) {
        out.resize(cut);
        out += "\u2026";
    }
    return out;
}

std::string join_detail(std::string_view first, std::string_view second)
{
    // Compacted after joining, so the length limit covers both parts and the dot together.
    if (!first.empty() && !second.empty())
        return compact_detail(std::string(first) + " \u00b7 " + std::string(second));
    return compact_detail(first.empty() ? second : first);
}

std::string command_detail(std::span<std::string const> words, lex::Redirect const* heredoc)
{
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i)
            out += ' ';
        // The quotes mark where a word begins and ends for the reader; quotes inside the word are
        // not escaped.
        if (has_whitespace(words[i]))
            out += "'" + words[i] + "'";
        else
            out += words[i];
    }
    if (heredoc) {
        out += " <<";
        out += heredoc->target;
    }
    return compact_detail(out);
}

// With cwd "/w/app", "../lib/./a.c" gives "/w/lib/a.c". The result is empty when the path cannot
// be known from the text.
std::optional<std::string> target_path(ShellContext const& context, std::string_view text)
{
    if (text.empty() || text.front() == '-')
        return std::nullopt;
    // Variables, globs, braces and command substitutions are expanded by the shell at run time, so
    // the real name is unknown here.
    if (text.find_first_of("<>$*?[{|}`") != text.npos)
        return std::nullopt;
    std::string path;
    if (text == "~" || text.starts_with("~/")) {
        auto home = home_directory();
        if (!home)
            return std::nullopt;
        std::string_view rest = text.substr(text.size() > 1 ? 2 : 1);
        path = rest.starts_with('/') ? std::string(rest) : *home + "/" + std::string(rest);
    } else {
        path = text;
    }
    if (!path.starts_with('/')) {
        if (!context.cwd)
            return std::nullopt;
        path = *context.cwd + "/" + path;
    }

    bool absolute = path.starts_with('/');
    // The parts are views into path, which must not change until out has been built.
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == rest.npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // At the top there is nothing to remove, so "/../a" becomes "/a".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    // Reached when a relative cwd cancels out, as with cwd "a" and the text "..".
    if (out.empty())
        out = ".";
    return out;
}

void push_use(ShellContext& context, std::string_view tool, std::string detail)
{
    context.uses.push_back(ToolUse::make(std::string(tool), std::move(detail), std::nullopt));
}

// The detail shows the path as written, while the resolved one depends on cwd at this moment, so
// call it before the directory changes. An unresolvable path still gives a use, without a path.
void push_path_use(ShellContext& context, std::string_view tool, std::string_view path)
{
    context.uses.push_back(ToolUse::make(std::string(tool), compact_detail(path), target_path(context, path)));
}

}
