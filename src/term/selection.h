#pragma once
// Text selection over the grid: simple (character cells with the side of the
// cell the pointer was on), semantic (words, bounded by configurable
// separators), whole lines, and rectangular blocks.

#include <optional>

#include "term/grid.h"

namespace term {

class Term;

enum class SelectionType : uint8_t { Simple, Block, Semantic, Lines };

struct SelectionRange {
    Point start;
    Point end; // inclusive
    bool is_block { false };

    bool contains(Point p) const
    {
        if (is_block)
            return p.line >= start.line && p.line <= end.line && p.column >= start.column && p.column <= end.column;
        return p >= start && p <= end;
    }
    bool operator==(SelectionRange const&) const = default;
};

class Selection {
public:
    Selection(SelectionType type, Point point, Side side)
        : m_type(type)
        , m_start { point, side }
        , m_end { point, side }
    {
    }

    SelectionType type() const { return m_type; }
    // Moves the end that follows the pointer.
    void update(Point point, Side side) { m_end = { point, side }; }
    // Lines moved up by `n` (new output scrolled the grid); false when the
    // selection left the grid at the top (`topmost` is the oldest line).
    bool rotate(int n, int topmost);

    // A simple or block selection inside one cell's half selects nothing.
    bool is_empty() const;
    // The cells covered, ordered, with semantic and line kinds expanded.
    std::optional<SelectionRange> to_range(Term const& term) const;

private:
    struct Anchor {
        Point point;
        Side side;
    };
    SelectionType m_type;
    Anchor m_start;
    Anchor m_end;
};

}
