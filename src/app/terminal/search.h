#pragma once
// Find in a terminal: the find bar's state, the literal pattern built from
// the query, the background walk over scrollback and screen, stepping
// through the matches and centring one in the view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app.h"
#include "term/fair_mutex.h"
#include "term/search.h"

namespace term {
class Term;
}

namespace terminal {

struct TerminalSearchState {
    enum class Mode : std::uint8_t { Open = 0, OnMatch = 1, Closed = 2 };
    Mode mode { Mode::Closed };
    size_t current { 0 };
    std::string query;
    // An input method's unfinished text in the find field.
    std::string composing;
    gui::FocusHandle field_focus;
    std::vector<term::Match> matches;
    gui::Task<void> pending;
    bool rerun { false };
    bool jump_to_last { false };

    bool is_open() const { return mode != Mode::Closed; }
};

inline constexpr size_t MAX_MATCHES = 10000;
// Rows read per hold of the terminal lock.
inline constexpr int SEARCH_SLICE_ROWS = 2000;

// The query as a regular expression that matches it literally.
std::string escape_query(std::string_view query);

// Every match from the oldest line to the bottom, at most MAX_MATCHES. The
// lock is taken per slice of rows, so output and the UI get their turn
// during a long walk; lines that new output scrolls into the history between
// two slices are accounted for.
std::vector<term::Match> search_terminal(term::FairLocked<term::Term>& shared, std::string const& pattern,
    int slice_rows = SEARCH_SLICE_ROWS);

// The index a step moves to: with a current match one back (earlier) or on,
// wrapping; without one the last match.
size_t step_index(bool on_match, size_t index, size_t count, bool earlier);

// The scroll (lines, positive towards older output) that puts a match line in
// the middle row; none when it is already visible.
std::optional<int> centre_scroll(int match_line, int screen_lines, int display_offset, int history);

}
