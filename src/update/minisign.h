#pragma once
// Verifies minisign signatures of release files: the public key and signature
// files, and a streaming check of prehashed (BLAKE2b-512) signatures.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace update {

// Standard Base64 of UTF-8 text, trimmed of white space; canonical padding, no stray bits.
base::Result<std::string> decode_base64_text(std::string_view text);
base::Result<std::string> decode_base64(std::string_view text);

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id {};
    std::array<std::uint8_t, 32> key {};
};

struct Signature {
    bool prehashed { false };
    KeyId key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature {};
};

// The text of a minisign public-key file: an untrusted comment line, then the key line.
base::Result<PublicKey> parse_public_key(std::string_view file);
// The text of a signature file: untrusted comment, signature, trusted comment, global signature.
base::Result<Signature> parse_signature(std::string_view file);

// Checks that the signature can be verified as a stream under the key.
base::Status check_streamable(PublicKey const& key, Signature const& signature);

// Feeds the file as it arrives; `finish` checks both signatures.
class StreamVerifier {
public:
    StreamVerifier(PublicKey key, Signature signature);
    ~StreamVerifier();
    StreamVerifier(StreamVerifier const&) = delete;
    StreamVerifier& operator=(StreamVerifier const&) = delete;

    void update(std::string_view chunk);
    base::Status finish();

private:
    struct State;
    PublicKey m_key;
    Signature m_signature;
    std::unique_ptr<State> m_state;
};

}
