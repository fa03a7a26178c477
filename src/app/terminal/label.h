#pragma once
// How a terminal is named wherever it is listed, and what an inline rename
// stores. The label is computed on demand; only the custom name is kept.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace project {

struct LabelSources {
    std::optional<std::string> custom_name;
    bool runs_claude { false };                 // the detected agent is Claude Code
    std::optional<std::string> session_title;   // of the feed's current session
    std::string title;                          // set by the program in the terminal
    size_t index { 0 };                         // position in the project's list
};

// Custom name, else Claude Code's session title, else the terminal title, else "Terminal n".
std::string terminal_label(LabelSources const& sources, size_t language);

// A custom name is cut to this many bytes (whole characters): room for any name a person gives.
inline constexpr size_t MAX_NAME_BYTES = 256;

// The custom name a committed text leaves: cut to the cap, trimmed, none when blank.
std::optional<std::string> custom_name_from(std::string_view committed);

// Whether committing `committed` over the label `before` renames at all.
bool commit_renames(bool had_custom_name, std::string_view committed, std::string_view before);

}
