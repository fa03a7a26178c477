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

// FNV-1a over the bytes, for the width its offset basis and prime belong to.
template<typename Hash>
constexpr Hash fnv1a(std::string_view bytes, Hash basis, Hash prime)
{
    Hash h = basis;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= prime;
    }
    return h;
}

constexpr std::uint32_t fnv1a32(std::string_view bytes) { return fnv1a<std::uint32_t>(bytes, 2166136261u, 16777619u); }

constexpr std::uint64_t fnv1a64(std::string_view bytes)
{
    return fnv1a<std::uint64_t>(bytes, 14695981039346656037ull, 1099511628211ull);
}

}
