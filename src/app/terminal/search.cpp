#include "app/terminal/search.h"

#include <algorithm>

#include "term/term.h"

namespace terminal {

std::string escape_query(std::string_view query)
{
    constexpr std::string_view special = "\\.+*?()|[]{}^$#&-~";
    std::string out;
    out.reserve(query.size() * 2);
    for (char c : query) {
        if (special.find(c) != std::string_view::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::vector<term::Match> search_terminal(term::FairLocked<term::Term>& shared, std::string const& pattern, int slice_rows)
{
    std::vector<term::Match> out;
    auto regex = term::RegexSearch::compile(pattern);
    if (!regex)
        return out;
    slice_rows = std::max(slice_rows, 1);
    int next = 0;
    std::uint64_t scrolled = 0;
    bool started = false;
    while (out.size() < MAX_MATCHES) {
        auto t = shared.lock();
        if (!started) {
            next = t->topmost_line();
            scrolled = t->scrolled_total();
            started = true;
        } else if (auto moved = t->scrolled_total() - scrolled; moved != 0) {
            // Output moved every line up by `moved` since the last slice,
            // also once the full scrollback drops its oldest lines.
            int grown = int(std::min<std::uint64_t>(moved, 1u << 30));
            for (auto& m : out) {
                m.start.line -= grown;
                m.end.line -= grown;
            }
            next -= grown;
            scrolled = t->scrolled_total();
            std::erase_if(out, [&](term::Match const& m) { return m.start.line < t->topmost_line(); });
        }
        next = std::max(next, t->topmost_line());
        if (next > t->bottommost_line())
            break;
        // Scrollback never changes once written, but any write can change the
        // screen: it is read whole, in the slice that ends the walk.
        bool reaches_screen = next + slice_rows - 1 >= 0;
        int last = reaches_screen ? t->bottommost_line() : next + slice_rows - 1;
        term::RegexIter it(*t, *regex, { next, 0 }, { last, t->columns() - 1 }, term::Direction::Right);
        while (auto m = it.next()) {
            out.push_back(*m);
            if (out.size() >= MAX_MATCHES)
                break;
        }
        if (reaches_screen)
            break;
        next = last + 1;
    }
    return out;
}

size_t step_index(bool on_match, size_t index, size_t count, bool earlier)
{
    if (count == 0)
        return 0;
    if (!on_match)
        return count - 1;
    index = std::min(index, count - 1);
    if (earlier)
        return index == 0 ? count - 1 : index - 1;
    return index + 1 == count ? 0 : index + 1;
}

std::optional<int> centre_scroll(int match_line, int screen_lines, int display_offset, int history)
{
    if (match_line >= -display_offset && match_line < -display_offset + screen_lines)
        return std::nullopt;
    int target = std::clamp(screen_lines / 2 - match_line, 0, std::max(history, 0));
    return target - display_offset;
}

}
