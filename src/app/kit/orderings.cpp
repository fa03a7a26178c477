/*
 * Compares directory entries for sorting and builds a repeatable shuffle of the numbers 0 to 179.
 * The shuffle sorts the numbers by a hash of the period text and the number, so one period gives
 * one order.
 */
#include "app/kit/orderings.h"

#include <algorithm>
#include <string>

#include "base/hash.h"
#include "base/utf8.h"

namespace file_tree {

bool entry_order(std::string_view a_name, bool a_is_dir, std::string_view b_name, bool b_is_dir)
{
    // When the kinds differ, the answer is true only if a is the folder, so swapping the arguments
    // flips it.
    if (a_is_dir != b_is_dir)
        return a_is_dir;
    // Full lower-case mapping (ICU handles final sigma and İ); then plain byte order.
    std::string a = base::to_lower(a_name);
    std::string b = base::to_lower(b_name);
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

}

namespace ranks::demo {

std::uint64_t seeded_key(std::string_view period, std::uint64_t n)
{
    std::string text = std::string(period) + "/" + std::to_string(n);
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char byte : text)
        h = (h ^ byte) * 0x100000001b3ull;
    return base::splitmix64_mix(h + 0x9e3779b97f4a7c15ull);
}

std::vector<std::uint64_t> seeded_order(std::string_view period)
{
    std::vector<std::uint64_t> order(180);
    for (std::uint64_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Numbers with equal keys would stay in ascending order.
    std::stable_sort(order.begin(), order.end(),
        [&](std::uint64_t a, std::uint64_t b) { return seeded_key(period, a) < seeded_key(period, b); });
    return order;
}

}
