#pragma once
// Paths compared by their components: repeated and trailing separators do not count.

#include <filesystem>
#include <optional>

namespace workspace {

bool path_eq(std::filesystem::path const& a, std::filesystem::path const& b);
// The part of `path` below `base` (empty when they are equal); none when `path` is not at or under it.
std::optional<std::filesystem::path> path_below(std::filesystem::path const& path, std::filesystem::path const& base);

}
