/*
 * Picks a terminal's label from its sources in order of priority, and decides what an inline
 * rename stores.
 */
#include "app/terminal/label.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace project {

std::string terminal_label(LabelSources const& s, size_t language)
{
    if (s.custom_name)
        return *s.custom_name;
    if (s.runs_claude && s.session_title)
        return *s.session_title;
    if (!s.title.empty())
        return s.title;
    // The index counts from zero, so the first terminal shows 1.
    size_t n = s.index + 1;
    switch (language) {
    case 1:
        return fmt::format("终端 {}", n);
    case 2:
        return fmt::format("ターミナル{}", n);
    default:
        return fmt::format("Terminal {}", n);
    }
}

std::optional<std::string> custom_name_from(std::string_view committed)
{
    auto trimmed = base::trim(base::utf8_prefix(committed, MAX_NAME_BYTES));
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

bool commit_renames(bool had_custom_name, std::string_view committed, std::string_view before)
{
    // Unchanged text over a computed label stores nothing, so the label keeps following its
    // sources.
    return had_custom_name || base::trim(committed) != base::trim(before);
}

}
