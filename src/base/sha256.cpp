/*
 * Hashes a byte string with libsodium's one-shot SHA-256 and turns the 32 digest bytes into
 * hexadecimal text.
 */
#include "base/sha256.h"

#include <sodium.h>

namespace base {

std::array<std::uint8_t, 32> sha256(std::string_view bytes)
{
    static_assert(crypto_hash_sha256_BYTES == 32);
    std::array<std::uint8_t, 32> digest {};
    crypto_hash_sha256(digest.data(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    return digest;
}

std::string sha256_hex(std::string_view bytes)
{
    auto digest = sha256(bytes);
    // Room for 64 digits and the NUL that sodium_bin2hex also writes; pop_back takes it off.
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

}
