#pragma once
// Small deterministic hashes shared by the seeded layouts (terrain, file
// positions, demo orders): they must give the same values on every machine.

#include <cstdint>
#include <string_view>

namespace base {

// The SplitMix64 finalising mix, without the generator's increment.
constexpr std::uint64_t splitmix64_mix(std::uint64_t z)
{
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z;
}

// 32-bit FNV-1a.
constexpr std::uint32_t fnv1a32(std::string_view bytes)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// 64-bit FNV-1a.
constexpr std::uint64_t fnv1a64(std::string_view bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}
