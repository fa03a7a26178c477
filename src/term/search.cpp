#include "term/search.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>

#include "base/utf8.h"
#include "term/term.h"

namespace term {

struct RegexSearch::Code {
    pcre2_code* code { nullptr };
    ~Code() { pcre2_code_free(code); }
};

base::Result<RegexSearch> RegexSearch::compile(std::string_view pattern)
{
    bool has_upper = false;
    size_t pos = 0;
    while (pos < pattern.size()) {
        char32_t c = base::utf8_next(pattern, pos);
        if (u_isupper(UChar32(c)))
            has_upper = true;
    }
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (has_upper ? 0 : PCRE2_CASELESS);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        return base::err("invalid regular expression at {}: {}", offset, reinterpret_cast<char const*>(message));
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    RegexSearch search;
    auto holder = std::make_shared<Code>();
    holder->code = code;
    search.m_code = std::move(holder);
    return search;
}

void RegexSearch::find_all(std::string_view text, std::vector<std::pair<size_t, size_t>>& out) const
{
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_code->code, nullptr);
    size_t start = 0;
    while (start <= text.size()) {
        int rc = pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, data, nullptr);
        if (rc < 0)
            break;
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        size_t s = ov[0];
        size_t e = ov[1];
        if (e > s) {
            out.emplace_back(s, e);
            start = e;
        } else {
            // Empty matches are skipped, one character at a time.
            size_t next = s + 1;
            while (next < text.size() && (uint8_t(text[next]) & 0xc0) == 0x80)
                ++next;
            start = next;
        }
    }
    pcre2_match_data_free(data);
}

namespace {

struct LogicalLine {
    std::string text;
    std::vector<Point> points; // cell of each byte
};

// The soft-wrapped line starting at row `first`; returns the row after it.
int build_line(Term const& term, int first, LogicalLine& out, size_t& rows)
{
    Grid const& grid = term.grid();
    out.text.clear();
    out.points.clear();
    int line = first;
    int cols = term.columns();
    while (true) {
        Row const& row = grid[line];
        bool wrapped = row.is_wrapped() && line < term.bottommost_line();
        int end = std::min(row.occupied(), cols);
        if (wrapped)
            end = cols;
        else
            while (end > 0 && row[end - 1].c == U' ' && row[end - 1].extra == 0)
                --end;
        for (int c = 0; c < end; ++c) {
            Cell const& cell = row[c];
            if (cell.has(flags::wide_char_spacer) || cell.has(flags::leading_wide_char_spacer))
                continue;
            size_t before = out.text.size();
            base::utf8_append(out.text, cell.c);
            for (char32_t z : row.zerowidth(c))
                base::utf8_append(out.text, z);
            out.points.resize(out.text.size(), Point { line, c });
            (void)before;
        }
        ++rows;
        ++line;
        if (!wrapped || line > term.bottommost_line())
            return line;
    }
}

int logical_start(Term const& term, int line)
{
    while (line > term.topmost_line() && term.grid()[line - 1].is_wrapped())
        --line;
    return line;
}

}

RegexIter::RegexIter(Term const& term, RegexSearch const& regex, Point origin, Point limit, Direction direction, std::optional<size_t> max_lines)
    : m_term(term)
    , m_regex(regex)
    , m_origin(origin)
    , m_limit(limit)
    , m_direction(direction)
    , m_rows_left(max_lines)
{
    int top = term.topmost_line();
    int bottom = term.bottommost_line();
    m_origin.line = std::clamp(m_origin.line, top, bottom);
    m_limit.line = std::clamp(m_limit.line, top, bottom);
    m_next_line = logical_start(term, m_origin.line);
}

bool RegexIter::load_next_line()
{
    if (m_done)
        return false;
    if (m_rows_left && *m_rows_left == 0) {
        m_done = true;
        return false;
    }
    bool right = m_direction == Direction::Right;
    if (right ? m_next_line > m_term.bottommost_line() : m_next_line < m_term.topmost_line()) {
        m_done = true;
        return false;
    }
    LogicalLine line;
    size_t rows = 0;
    int first = m_next_line;
    int after = build_line(m_term, first, line, rows);
    if (m_rows_left)
        *m_rows_left = rows >= *m_rows_left ? 0 : *m_rows_left - rows;
    m_next_line = right ? after : (first - 1 >= m_term.topmost_line() ? logical_start(m_term, first - 1) : first - 1);

    std::vector<std::pair<size_t, size_t>> found;
    m_regex.find_all(line.text, found);
    m_matches.clear();
    m_index = 0;
    for (auto [s, e] : found) {
        Match m { line.points[s], line.points[e - 1] };
        bool inside = right ? (m.start >= m_origin && m.start <= m_limit) : (m.start <= m_origin && m.start >= m_limit);
        if (inside)
            m_matches.push_back(m);
    }
    if (!right)
        std::reverse(m_matches.begin(), m_matches.end());
    // Stop once the lines are past the limit.
    if (right ? first > m_limit.line : after - 1 < m_limit.line)
        m_done = true;
    return true;
}

std::optional<Match> RegexIter::next()
{
    while (m_index >= m_matches.size()) {
        if (!load_next_line())
            return std::nullopt;
    }
    return m_matches[m_index++];
}

std::optional<Match> search_next(Term const& term, RegexSearch const& regex, Point origin, Direction direction, Side side, std::optional<size_t> max_lines)
{
    if (direction == Direction::Right) {
        Point limit { term.bottommost_line(), term.columns() - 1 };
        RegexIter it(term, regex, origin, limit, direction, max_lines);
        while (auto m = it.next())
            if (m->start > origin || (side == Side::Left && m->start == origin))
                return m;
        return std::nullopt;
    }
    Point limit { term.topmost_line(), 0 };
    RegexIter it(term, regex, origin, limit, direction, max_lines);
    while (auto m = it.next())
        if (m->start < origin || (side == Side::Right && m->start == origin))
            return m;
    return std::nullopt;
}

}
