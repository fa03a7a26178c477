/*
 * Finds the link under a grid cell. A probe copies the cell's explicit hyperlink or its whole
 * wrapped line out of the terminal; a candidate is then cut from that text around the pointed
 * character, and a path candidate counts only if it resolves to an existing regular file. Only the
 * probe needs the terminal lock, and the later steps work on the copy. Separate helpers check file
 * URLs against the local disk and look up the home directory.
 */
#include "app/terminal/links.h"

#include <algorithm>
#include <charconv>

#include <pwd.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include "base/utf8.h"
#include "term/term.h"

namespace terminal {

namespace fs = std::filesystem;

// Brackets, commas and colons are not separators: they stay in the word, and link_candidate deals
// with them by position.
bool is_link_separator(char32_t c)
{
    if (u_isUWhiteSpace(UChar32(c)))
        return true;
    switch (c) {
    case U'"':
    case U'\'':
    case U'<':
    case U'>':
    case U'`':
    case U'|':
    case U'\u2500':
    case U'\u2502':
    case U'\u2503':
    case U'\u25cf':
    case U'\u23bf':
    case U'\u23fa':
        return true;
    default:
        return c >= U'\u256d' && c <= U'\u2570';
    }
}

// Reads the grid directly, so the caller must hold the terminal's lock. A point outside the grid
// gives an empty probe.
LinkProbe read_link_probe(term::Term const& term, term::Point p)
{
    LinkProbe probe;
    auto const& grid = term.grid();
    if (p.line < term.topmost_line() || p.line > term.bottommost_line() || p.column < 0 || p.column >= term.columns())
        return probe;
    auto const& row = grid[p.line];
    if (auto const* link = row.hyperlink(p.column)) {
        int left = p.column, right = p.column;
        // Both id and URI must match, so neighbouring links to one address but with different ids
        // stay apart. The span grows only within the row of `p`.
        auto same = [&](int c) {
            auto const* h = row.hyperlink(c);
            return h && h->id == link->id && h->uri == link->uri;
        };
        while (left > 0 && same(left - 1))
            --left;
        while (right + 1 < term.columns() && same(right + 1))
            ++right;
        probe.hyperlink = TerminalLink { TerminalLink::Kind::Url, link->uri, std::nullopt, { p.line, left }, { p.line, right } };
        return probe;
    }
    int first = p.line;
    // The wrap flag sits on the row that continues into the next, hence the look at the row above
    // here and at the current row in the loop below.
    while (first > term.topmost_line() && grid[first - 1].is_wrapped())
        --first;
    int last = p.line;
    while (last < term.bottommost_line() && grid[last].is_wrapped())
        ++last;
    for (int line = first; line <= last; ++line) {
        auto const& r = grid[line];
        for (int c = 0; c < term.columns(); ++c) {
            auto const& cell = r[c];
            // Spacers hold no character of their own. Leaving them out keeps text with wide
            // characters contiguous; when `p` is itself a spacer, the index stays unset and no
            // link is found.
            if (cell.has(term::flags::wide_char_spacer) || cell.has(term::flags::leading_wide_char_spacer))
                continue;
            if (line == p.line && c == p.column)
                probe.index = probe.chars.size();
            probe.chars.push_back({ cell.c, { line, c } });
        }
    }
    return probe;
}

namespace {

constexpr std::u32string_view SCHEMES[] = { U"https://", U"http://", U"file://", U"ftp://", U"git://", U"ssh://", U"mailto:" };

std::u32string text_of(std::vector<LineChar> const& chars, size_t first, size_t last)
{
    std::u32string s;
    for (size_t i = first; i <= last; ++i)
        s.push_back(chars[i].c);
    return s;
}

std::string utf8(std::u32string_view s)
{
    std::string out;
    for (char32_t c : s)
        base::utf8_append(out, c);
    return out;
}

// Trims the candidate [first, last] from the end; false when nothing is left.
bool trim_end(std::vector<LineChar> const& chars, size_t first, size_t& last)
{
    while (true) {
        char32_t c = chars[last].c;
        bool trim = false;
        switch (c) {
        case U'!':
        case U',':
        case U'.':
        case U':':
        case U';':
        case U'?':
            trim = true;
            break;
        case U')':
        case U']':
        case U'}': {
            char32_t open = c == U')' ? U'(' : c == U']' ? U'[' : U'{';
            int opens = 0, closes = 0;
            for (size_t i = first; i <= last; ++i) {
                opens += chars[i].c == open;
                closes += chars[i].c == c;
            }
            trim = closes > opens;
            break;
        }
        default:
            break;
        }
        if (!trim)
            return true;
        // Checked before the decrement, so `last` cannot pass below `first` or wrap around at
        // zero.
        if (last == first)
            return false;
        --last;
    }
}

bool is_path_start_delimiter(char32_t c) { return c == U'(' || c == U',' || c == U'=' || c == U'@' || c == U'[' || c == U'{'; }

std::optional<std::uint32_t> parse_line_number(std::u32string_view s)
{
    if (!s.empty() && s.front() == U'+')
        s.remove_prefix(1);
    // Ten digits cannot overflow the 64-bit sum; the test after the loop then refuses values above
    // 32 bits.
    if (s.empty() || s.size() > 10)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char32_t c : s) {
        if (c < U'0' || c > U'9')
            return std::nullopt;
        v = v * 10 + (c - U'0');
    }
    if (v > 0xffffffffull)
        return std::nullopt;
    return std::uint32_t(v);
}

// Cheap tests before the disk is asked. Numbers such as "1.2.3" are refused. With a slash, one
// letter or digit is enough; without one, an extension of one to eight ASCII letters or digits is
// needed, so "main.cpp" passes and ".bashrc" does not.
bool path_shape_ok(std::u32string_view path)
{
    if (path.empty() || path.find(U"://") != std::u32string_view::npos)
        return false;
    if (std::all_of(path.begin(), path.end(), [](char32_t c) { return c == U'.' || (c >= U'0' && c <= U'9'); }))
        return false;
    if (path.find(U'/') != std::u32string_view::npos)
        return std::any_of(path.begin(), path.end(), [](char32_t c) { return u_isalpha(UChar32(c)) || u_isdigit(UChar32(c)); });
    auto dot = path.rfind(U'.');
    if (dot == std::u32string_view::npos || dot == 0)
        return false;
    auto ext = path.substr(dot + 1);
    if (ext.empty() || ext.size() > 8)
        return false;
    return std::all_of(ext.begin(), ext.end(), [](char32_t c) { return c < 128 && (std::isalnum(int(c)) != 0); });
}

}

std::optional<LinkCandidate> link_candidate(std::vector<LineChar> const& chars, size_t index)
{
    if (index >= chars.size() || is_link_separator(chars[index].c))
        return std::nullopt;
    size_t ws = index, we = index;
    while (ws > 0 && !is_link_separator(chars[ws - 1].c))
        --ws;
    while (we + 1 < chars.size() && !is_link_separator(chars[we + 1].c))
        ++we;
    auto word = text_of(chars, ws, we);

    // The leftmost scheme in the word wins, whatever its place in the list, so a URL inside
    // another URL's query does not cut off the front.
    size_t url_at = std::u32string::npos;
    size_t scheme_len = 0;
    for (auto scheme : SCHEMES) {
        auto at = word.find(scheme);
        if (at != std::u32string::npos && at < url_at) {
            url_at = at;
            scheme_len = scheme.size();
        }
    }
    if (url_at != std::u32string::npos) {
        size_t first = ws + url_at, last = we;
        if (!trim_end(chars, first, last))
            return std::nullopt;
        if (index < first || index > last || last - first + 1 <= scheme_len)
            return std::nullopt;
        return LinkCandidate { TerminalLink::Kind::Url, utf8(text_of(chars, first, last)), std::nullopt, first, last };
    }

    size_t first = ws;
    // Starts after the last delimiter before the pointed character: in "file=src/a.cpp", pointing
    // into "src" gives "src/a.cpp", while pointing into "file" keeps the whole word.
    for (size_t i = ws; i < index; ++i)
        if (is_path_start_delimiter(chars[i].c))
            first = i + 1;
    size_t last = we;
    if (first > last || !trim_end(chars, first, last))
        return std::nullopt;
    if (index < first || index > last)
        return std::nullopt;
    auto candidate = text_of(chars, first, last);
    std::u32string path = candidate;
    std::optional<std::uint32_t> line;
    if (auto colon = candidate.find(U':'); colon != std::u32string::npos) {
        if (auto n = parse_line_number(std::u32string_view(candidate).substr(colon + 1))) {
            path = candidate.substr(0, colon);
            line = n;
        }
    }
    if (!path_shape_ok(path))
        return std::nullopt;
    return LinkCandidate { TerminalLink::Kind::Path, utf8(path), line, first, last };
}

// Only builds a path and does not touch the disk. "~/a.txt" needs a home and relative text needs a
// working directory; without them there is no result.
std::optional<fs::path> resolve_link_path(std::string_view text, std::optional<fs::path> const& home, std::optional<fs::path> const& cwd)
{
    if (text.starts_with("~/")) {
        if (!home)
            return std::nullopt;
        return *home / fs::path(text.substr(2));
    }
    if (text.starts_with("/"))
        return fs::path(text);
    if (!cwd || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    return *cwd / fs::path(text);
}

std::optional<TerminalLink> detect_terminal_links(term::FairLocked<term::Term>& shared, term::Point p,
    std::optional<fs::path> const& home, std::optional<fs::path> const& cwd)
{
    LinkProbe probe;
    {
        // The lock is held just for the copy. The file lookup below may be slow and must not hold
        // up other users of the terminal.
        auto t = shared.lock();
        probe = read_link_probe(*t, p);
    }
    if (probe.hyperlink)
        return probe.hyperlink;
    if (!probe.index)
        return std::nullopt;
    auto candidate = link_candidate(probe.chars, *probe.index);
    if (!candidate)
        return std::nullopt;
    TerminalLink link { candidate->kind, candidate->text, candidate->line, probe.chars[candidate->first].point, probe.chars[candidate->last].point };
    if (link.kind == TerminalLink::Kind::Path) {
        // The resolved path serves only for this test; the link keeps the text as it was shown. A
        // lookup error counts as no file.
        auto resolved = resolve_link_path(link.text, home, cwd);
        std::error_code ec;
        if (!resolved || !fs::is_regular_file(*resolved, ec))
            return std::nullopt;
    }
    return link;
}

namespace {

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_lower(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower((unsigned char)text[i]) != prefix[i])
            return false;
    return true;
}

bool ends_with_lower(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && starts_with_lower(text.substr(text.size() - suffix.size()), suffix);
}

std::optional<std::string> percent_decode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two more characters: "a%20b" decodes to "a b", while "a%2" is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = base::hex_digit(text[i + 1]), lo = base::hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Refused because file calls taking C strings would stop at the NUL and see a shorter name
    // than the one checked.
    if (out.find('\0') != std::string::npos)
        return std::nullopt;
    return out;
}

bool is_local_host(std::string_view host)
{
    if (host.empty() || (host.size() == 9 && starts_with_lower(host, "localhost")))
        return true;
    char name[256] {};
    return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}

}

bool is_file_url(std::string_view url) { return starts_with_lower(url, "file://"); }

// True for a URL on this host that leads to an existing directory, or to a regular file with no
// execute bit whose name does not end in ".desktop". Any failure on the way gives false.
bool is_safe_file_url(std::string_view url)
{
    if (!is_file_url(url))
        return false;
    auto rest = url.substr(7);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos || !is_local_host(rest.substr(0, slash)))
        return false;
    auto path = rest.substr(slash);
    // Query and fragment are cut before decoding, so an escaped "%3F" remains part of the file
    // name.
    path = path.substr(0, path.find_first_of("?#"));
    auto decoded = percent_decode(path);
    if (!decoded)
        return false;
    std::error_code ec;
    // The name as written and the file it leads to: a link may hide a launcher.
    fs::path target = fs::canonical(*decoded, ec);
    if (ec)
        return false;
    for (auto const& name : { fs::path(*decoded).filename().string(), target.filename().string() })
        if (ends_with_lower(name, ".desktop"))
            return false;
    auto status = fs::status(target, ec);
    if (ec)
        return false;
    // Directories are answered before the permission test, since their execute bits mean search
    // and are normally set.
    if (fs::is_directory(status))
        return true;
    if (!fs::is_regular_file(status))
        return false;
    using fs::perms;
    return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) == perms::none;
}

// A non-empty HOME wins over the user database. Both results are copied into a path, because
// getpwuid returns storage that later calls may overwrite.
std::optional<fs::path> home_directory()
{
    if (char const* home = std::getenv("HOME"); home && *home)
        return fs::path(home);
    if (auto* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return fs::path(pw->pw_dir);
    return std::nullopt;
}

}
