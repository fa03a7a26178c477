// The terminal core: output bytes in pieces, each piece followed by one
// action (a resize, scrolling, history changes, vi motions, a selection or a
// search) that a control byte picks.
#include "support.h"
#include "term/search.h"
#include "term/selection.h"
#include "term/term.h"

namespace {

term::Point point_in(term::Term const& t, std::uint8_t a, std::uint8_t b)
{
    int lines = t.total_lines();
    int line = t.topmost_line() + (lines > 0 ? a % lines : 0);
    return { line, b % std::max(1, t.columns()) };
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    fuzz::Input input(data, size);
    term::Config config;
    config.max_scroll_history_lines = 64;
    term::Term t(1 + input.byte() % 40, 1 + input.byte() % 120, config);
    static auto const regex = term::RegexSearch::compile("[a-z]+[0-9]*");
    while (!input.empty()) {
        t.advance(input.take(1 + input.byte() % 64));
        auto op = input.byte();
        auto a = input.byte();
        auto b = input.byte();
        switch (op % 10) {
        case 0:
            t.resize(1 + a % 40, 1 + b % 120);
            break;
        case 1:
            t.scroll_display(term::Scroll::lines(static_cast<std::int8_t>(a)));
            break;
        case 2:
            t.set_max_scroll_history_lines(a);
            break;
        case 3:
            if (a & 1)
                t.clear_history();
            else
                t.clear_keep_cursor_line();
            break;
        case 4:
            t.toggle_vi_mode();
            break;
        case 5:
            t.vi_motion(static_cast<term::ViMotion>(a % 13));
            break;
        case 6:
            t.set_vi_cursor(point_in(t, a, b));
            break;
        case 7: {
            term::Selection selection(static_cast<term::SelectionType>(a % 4), point_in(t, a, b), term::Side::Left);
            selection.update(point_in(t, b, a), term::Side::Right);
            (void)selection.to_range(t);
            break;
        }
        case 8:
            if (regex.is_ok())
                (void)term::search_next(t, *regex, point_in(t, a, b), (b & 1) ? term::Direction::Right : term::Direction::Left, term::Side::Left, 200);
            break;
        default:
            t.scroll_display(term::Scroll::top());
            break;
        }
    }
    return 0;
}
