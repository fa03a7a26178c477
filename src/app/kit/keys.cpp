/*
 * Turns a dash-separated keystroke into a label: the last piece is the key, and the pieces before
 * it are modifiers, kept in their written order.
 */
#include "app/kit/keys.h"

#include <vector>

#include "base/utf8.h"

namespace ui {

namespace {

std::string_view key_name(std::string_view key)
{
    struct Name {
        std::string_view key, shown;
    };
    static constexpr Name names[] = {
        { "up", "↑" }, { "down", "↓" }, { "tab", "Tab" }, { "end", "End" }, { "home", "Home" },
        { "enter", "Return" }, { "space", "Space" }, { "escape", "Esc" }, { "pageup", "PgUp" },
        { "pagedown", "PgDn" }, { "delete", "Delete" }, { "backspace", "Backspace" },
    };
    for (auto const& n : names) {
        if (n.key == key)
            return n.shown;
    }
    // An empty result tells keystroke_label to show the key in upper case instead.
    return {};
}

std::string_view modifier_name(std::string_view word)
{
    if (word == "alt")
        return "Alt+";
    if (word == "ctrl" || word == "control" || word == "secondary")
        return "Ctrl+";
    if (word == "shift")
        return "Shift+";
    if (word == "platform" || word == "super" || word == "cmd")
        return "Super+";
    if (word == "fn" || word == "function")
        return "Fn+";
    // An unknown modifier adds nothing to the label, not even a plus sign.
    return {};
}

}

std::string keystroke_label(std::string_view keystroke)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t dash = keystroke.find('-', start);
        if (dash == std::string_view::npos) {
            pieces.push_back(keystroke.substr(start));
            break;
        }
        pieces.push_back(keystroke.substr(start, dash - start));
        start = dash + 1;
    }
    std::string_view key = pieces.back();
    pieces.pop_back();
    // A trailing dash means the dash key itself: "ctrl--" splits into "ctrl", "" and "", the last
    // becomes "-", the other empty piece is skipped, and the label is "Ctrl+-". An empty keystroke
    // also gives "-".
    if (key.empty())
        key = "-";
    std::string out;
    for (auto word : pieces) {
        if (!word.empty())
            out += modifier_name(word);
    }
    if (auto shown = key_name(key); !shown.empty())
        out += shown;
    else
        out += base::to_upper(key);
    return out;
}

}
