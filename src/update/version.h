#pragma once
// Semantic versions (2.0.0) and their order, build metadata included.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace update {

struct Version {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<std::string> pre;
    std::vector<std::string> build;
};

base::Result<Version> parse_version(std::string_view text);

// Precedence first; on equal precedence a version with build metadata ranks
// above one without, and build identifiers compare one by one.
std::strong_ordering compare(Version const& a, Version const& b);

}
