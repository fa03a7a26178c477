#pragma once
// SHA-256 of a byte string, for content addresses and digests.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}
