#pragma once
// Paths compared by their components: repeated and trailing separators do not count.

#include <filesystem>
#include <optional>
#include <string_view>

namespace workspace {

bool path_eq(std::filesystem::path const& a, std::filesystem::path const& b);
// The part of `path` below `base` (empty when they are equal); none when `path` is not at or under it.
std::optional<std::filesystem::path> path_below(std::filesystem::path const& path, std::filesystem::path const& base);

// Only these schemes (http, https, mailto, file) are handed to the desktop's
// opener from a click: a terminal's output or a document must not launch
// arbitrary handlers.
bool is_openable_url(std::string_view url);

}
