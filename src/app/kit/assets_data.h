#pragma once
// The embedded files, generated at build time from assets/asset-map.tsv.

#include <cstdint>
#include <span>
#include <string_view>

namespace assets::data {

struct Record {
    std::string_view path;
    std::span<unsigned char const> bytes;
};

// Icons and brands in table order; fonts are not served by the asset source.
std::span<Record const> icons();
std::span<Record const> brands();
std::span<Record const> fonts();

// Icons drawn ahead of time as coverage, square at `size` pixels (drawn by a build tool).
struct Coverage {
    std::string_view path;
    int size;
    std::span<unsigned char const> alpha;
};
std::span<Coverage const> coverage();

}
