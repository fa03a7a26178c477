#pragma once
// Regular-expression search over the grid (PCRE2). Matches are found per
// soft-wrapped line, so a match may run across rows; points are inclusive.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "term/grid.h"

namespace term {

class Term;

struct Match {
    Point start;
    Point end; // inclusive
    bool operator==(Match const&) const = default;
};

enum class Direction : uint8_t { Left, Right };

class RegexSearch {
public:
    // Case-insensitive unless the pattern holds an upper-case letter.
    static base::Result<RegexSearch> compile(std::string_view pattern);

    // Matches of one text as byte ranges [start, end).
    void find_all(std::string_view text, std::vector<std::pair<size_t, size_t>>& out) const;

private:
    struct Code;
    std::shared_ptr<Code const> m_code;
};

// Walks the matches from `origin` towards `limit` in `direction`: to the
// right every match starting in [origin, limit], in grid order; to the left
// every match starting in [limit, origin], newest first. `max_lines` bounds
// how many rows are read.
class RegexIter {
public:
    RegexIter(Term const& term, RegexSearch const& regex, Point origin, Point limit, Direction direction, std::optional<size_t> max_lines = std::nullopt);
    std::optional<Match> next();

private:
    bool load_next_line();

    Term const& m_term;
    RegexSearch const& m_regex;
    Point m_origin;
    Point m_limit;
    Direction m_direction;
    std::optional<size_t> m_rows_left;
    int m_next_line; // first row of the next logical line to read
    bool m_done { false };
    std::vector<Match> m_matches;
    size_t m_index { 0 };
};

// The first match after (or before) `origin`, reading at most `max_lines`
// rows. With Side::Left a match starting at the origin itself counts when
// searching to the right.
std::optional<Match> search_next(Term const& term, RegexSearch const& regex, Point origin, Direction direction, Side side, std::optional<size_t> max_lines = std::nullopt);

}
