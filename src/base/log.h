#pragma once
// One line on standard error, "tarvel-quorbs: " first.

#include <string_view>

#include <fmt/format.h>

namespace base {

// area is the lead-in such as "update check failed"; the line reads "tarvel-quorbs: <area>: <message>".
void log(std::string_view area, std::string_view message);
// A whole line after the program's name, for texts that have their own shape.
void log_line(std::string_view line);

template<typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args)
{
    log_line(fmt::format(format, std::forward<Args>(args)...));
}

}
