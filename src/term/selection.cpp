#include "term/selection.h"

#include <algorithm>
#include <utility>

#include "term/term.h"

namespace term {

namespace {

bool anchor_less(Point a, Side as, Point b, Side bs)
{
    if (a != b)
        return a < b;
    return as == Side::Left && bs == Side::Right;
}

}

bool Selection::rotate(int n, int topmost)
{
    m_start.point.line -= n;
    m_end.point.line -= n;
    if (m_start.point.line < topmost && m_end.point.line < topmost)
        return false;
    for (Anchor* a : { &m_start, &m_end })
        if (a->point.line < topmost)
            *a = { { topmost, 0 }, Side::Left };
    return true;
}

bool Selection::is_empty() const
{
    Anchor s = m_start;
    Anchor e = m_end;
    if (anchor_less(e.point, e.side, s.point, s.side))
        std::swap(s, e);
    switch (m_type) {
    case SelectionType::Simple:
        if (s.point == e.point && s.side == e.side)
            return true;
        return s.side == Side::Right && e.side == Side::Left && s.point.line == e.point.line && s.point.column + 1 == e.point.column;
    case SelectionType::Block: {
        int left = std::min(s.point.column, e.point.column);
        int right = std::max(s.point.column, e.point.column);
        Side left_side = s.point.column <= e.point.column ? s.side : e.side;
        Side right_side = s.point.column <= e.point.column ? e.side : s.side;
        if (left == right)
            return left_side == right_side;
        return left + 1 == right && left_side == Side::Right && right_side == Side::Left;
    }
    case SelectionType::Semantic:
    case SelectionType::Lines:
        return false;
    }
    return false;
}

std::optional<SelectionRange> Selection::to_range(Term const& term) const
{
    Anchor s = m_start;
    Anchor e = m_end;
    if (anchor_less(e.point, e.side, s.point, s.side))
        std::swap(s, e);
    int top = term.topmost_line();
    int bottom = term.bottommost_line();
    int last = term.columns() - 1;
    if (e.point.line < top || s.point.line > bottom)
        return std::nullopt;
    auto clamp = [&](Point p) {
        if (p.line < top)
            return Point { top, 0 };
        if (p.line > bottom)
            return Point { bottom, last };
        return Point { p.line, std::clamp(p.column, 0, last) };
    };

    switch (m_type) {
    case SelectionType::Semantic:
        return SelectionRange { term.semantic_search_left(clamp(s.point)), term.semantic_search_right(clamp(e.point)), false };
    case SelectionType::Lines:
        return SelectionRange { term.line_search_left(clamp(s.point)), term.line_search_right(clamp(e.point)), false };
    case SelectionType::Simple: {
        if (is_empty())
            return std::nullopt;
        Point start = clamp(s.point);
        Point end = clamp(e.point);
        if (s.point != e.point) {
            if (e.side == Side::Left) {
                if (end.column == 0) {
                    if (end.line == top)
                        return std::nullopt;
                    end = { end.line - 1, last };
                } else {
                    --end.column;
                }
            }
            if (s.side == Side::Right) {
                if (start.column == last) {
                    if (start.line == bottom)
                        return std::nullopt;
                    start = { start.line + 1, 0 };
                } else {
                    ++start.column;
                }
            }
        }
        if (end < start)
            return std::nullopt;
        return SelectionRange { start, end, false };
    }
    case SelectionType::Block: {
        if (is_empty())
            return std::nullopt;
        Point a = clamp(s.point);
        Point b = clamp(e.point);
        bool a_left = a.column <= b.column;
        int left = std::min(a.column, b.column);
        int right = std::max(a.column, b.column);
        Side left_side = a_left ? s.side : e.side;
        Side right_side = a_left ? e.side : s.side;
        if (left != right || left_side != right_side) {
            if (left_side == Side::Right && left < right)
                ++left;
            if (right_side == Side::Left && right > left)
                --right;
        }
        return SelectionRange { { a.line, left }, { b.line, right }, true };
    }
    }
    return std::nullopt;
}

}
