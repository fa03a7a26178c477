#pragma once
// The commit detail beside the history list: subject, author, dates and short
// hash, the refs that point at the commit, the rest of the message, its
// parents (a click on a listed one selects it in the history) and the files it
// changed. It keeps no state: everything comes from the history pane.

#include <string>
#include <string_view>
#include <vector>

#include "gui/app.h"
#include "gui/element.h"

namespace git_history {
class HistoryView;
}

namespace git_detail {

// The first n characters (whole UTF-8 characters), or the whole text when shorter.
std::string take_chars(std::string_view text, size_t n);

struct Message {
    std::string_view subject;
    std::string_view body;
};
// The subject up to the first line feed, untrimmed; the rest trimmed of white space.
Message split_message(std::string_view message);
// One line per line feed, a carriage return before it dropped, no empty last line.
std::vector<std::string_view> body_lines(std::string_view body);

gui::AnyElement render_commit_detail(git_history::HistoryView& history, gui::Window& window, gui::Context<git_history::HistoryView>& cx);

}
