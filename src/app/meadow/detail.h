#pragma once
// The floating card over the meadow that shows one worker quorb: name and
// state, the title of its brief, an estimated progress bar, the brief, its
// latest activity, its result and counters of tools, turns and tokens.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/feed/feed.h"
#include "gui/div.h"
#include "gui/element.h"
#include "hive/quorb.h"

namespace meadow {

class Meadow;

// None when no card has that name; `e` is the page's eased progress.
std::optional<gui::AnyElement> render_quorb_card_detail(std::vector<hive::QuorbCard> const& cards, feed::Feed const& feed, gui::Context<Meadow>& cx, std::string const& name, float e);

// "[" twenty cells of "#" or "." "] " and the percentage in three columns.
std::string progress_bar(float progress);
// At most 640 characters of the brief, each line break counting as one, and a
// final "…" when lines were left out.
std::vector<std::string> brief_lines(std::string_view brief);
// The last four activity lines, newest first, or the status line alone.
std::vector<std::string> activity_lines(hive::QuorbCard const& card);
// The state's label in the language in force and its palette token.
std::string_view state_label(hive::QuorbState state);
unsigned state_token(hive::QuorbState state);

// The monospace font from the settings.
gui::Div& with_mono_font(gui::Div& element);

}
