#pragma once
// Two list orderings other views apply: the file tree's listing order
// (folders first, then by lower-cased name) and the ranks demo board's fixed
// pseudo-random order.

#include <cstdint>
#include <string_view>
#include <vector>

namespace file_tree {

// Strict less-than for a stable sort: folders first, then the lower-cased names' bytes.
bool entry_order(std::string_view a_name, bool a_is_dir, std::string_view b_name, bool b_is_dir);

template<typename Entry>
bool entry_order(Entry const& a, Entry const& b)
{
    return entry_order(a.name, a.is_dir, b.name, b.is_dir);
}

}

namespace ranks::demo {

std::uint64_t seeded_key(std::string_view period, std::uint64_t n);
// The demo entry numbers 0..179 in the period's fixed order.
std::vector<std::uint64_t> seeded_order(std::string_view period);

}
