#include "update/minisign.h"

#include <cstring>
#include <string>
#include <vector>

#include <sodium.h>

#include "base/utf8.h"

namespace update {

namespace {

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool ensure_sodium()
{
    static bool ready = sodium_init() >= 0;
    return ready;
}

// The lines of a small key or signature file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

constexpr std::string_view UNTRUSTED = "untrusted comment:";
constexpr std::string_view TRUSTED = "trusted comment: ";

}

base::Result<std::string> decode_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return base::err("invalid Base64 length");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0 || (v[k] = base64_value(c)) < 0)
                return base::err("invalid Base64 symbol at offset {}", i + k);
        }
        std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        // Bits below the last whole byte must be zero in canonical Base64.
        if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0))
            return base::err("invalid trailing Base64 bits");
        out.push_back(static_cast<char>(n >> 16));
        if (pad < 2)
            out.push_back(static_cast<char>((n >> 8) & 0xFF));
        if (pad < 1)
            out.push_back(static_cast<char>(n & 0xFF));
    }
    return out;
}

base::Result<std::string> decode_base64_text(std::string_view text)
{
    auto bytes = decode_base64(base::trim(text));
    if (bytes.is_error())
        return bytes;
    if (!base::is_valid_utf8(*bytes))
        return base::err("decoded text is not UTF-8");
    return bytes;
}

base::Result<PublicKey> parse_public_key(std::string_view file)
{
    auto lines = lines_of(file);
    if (lines.size() < 2 || !lines[0].starts_with(UNTRUSTED))
        return base::err("incomplete public key file");
    auto raw = decode_base64(lines[1]);
    if (raw.is_error() || raw->size() != 42)
        return base::err("invalid public key");
    if (raw->compare(0, 2, "Ed") != 0)
        return base::err("unsupported key algorithm");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

base::Result<Signature> parse_signature(std::string_view file)
{
    auto lines = lines_of(file);
    if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED))
        return base::err("incomplete signature file");
    auto raw = decode_base64(lines[1]);
    if (raw.is_error() || raw->size() != 74)
        return base::err("invalid signature");
    Signature sig;
    if (raw->compare(0, 2, "ED") == 0)
        sig.prehashed = true;
    else if (raw->compare(0, 2, "Ed") != 0)
        return base::err("unsupported signature algorithm");
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    if (!lines[2].starts_with(TRUSTED))
        return base::err("missing trusted comment");
    sig.trusted_comment = std::string(lines[2].substr(TRUSTED.size()));
    auto global = decode_base64(lines[3]);
    if (global.is_error() || global->size() != 64)
        return base::err("invalid global signature");
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

base::Status check_streamable(PublicKey const& key, Signature const& signature)
{
    if (key.key_id != signature.key_id)
        return base::err("the signature was made with another key");
    if (!signature.prehashed)
        return base::err("legacy signatures cannot be verified as a stream");
    return {};
}

struct StreamVerifier::State {
    crypto_generichash_state hash;
};

StreamVerifier::StreamVerifier(PublicKey key, Signature signature)
    : m_key(key)
    , m_signature(std::move(signature))
    , m_state(std::make_unique<State>())
{
    ensure_sodium();
    crypto_generichash_init(&m_state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

StreamVerifier::~StreamVerifier() = default;

void StreamVerifier::update(std::string_view chunk)
{
    crypto_generichash_update(&m_state->hash, reinterpret_cast<unsigned char const*>(chunk.data()), chunk.size());
}

base::Status StreamVerifier::finish()
{
    if (auto s = check_streamable(m_key, m_signature); s.is_error())
        return s;
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&m_state->hash, digest, sizeof digest);
    if (crypto_sign_verify_detached(m_signature.signature.data(), digest, sizeof digest, m_key.key.data()) != 0)
        return base::err("the file's signature does not match");
    // The global signature covers the signature and its trusted comment.
    std::string signed_comment(reinterpret_cast<char const*>(m_signature.signature.data()), 64);
    signed_comment += m_signature.trusted_comment;
    if (crypto_sign_verify_detached(m_signature.global_signature.data(), reinterpret_cast<unsigned char const*>(signed_comment.data()),
            signed_comment.size(), m_key.key.data())
        != 0)
        return base::err("the trusted comment's signature does not match");
    return {};
}

}
