/*
 * Puts a release archive on disk in a single streaming pass: each chunk goes to the stage file,
 * the signature verifier and a SHA-256 state at once, so the archive is not read back for
 * checking. The public entry point prepares the directory and owns the descriptor, while the
 * helper below it does the checks. Key, signature and signed version are tested before the
 * transfer starts, and signature and digest once it has ended. A path is returned after both hold
 * and the data has been flushed; otherwise the stage file is removed.
 */
#include "update/stage.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include "update/fetch.h"
#include "update/minisign.h"

namespace fs = std::filesystem;

namespace update {

namespace {

std::string to_hex(unsigned char const* bytes, size_t n)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(DIGITS[bytes[i] >> 4]);
        out.push_back(DIGITS[bytes[i] & 15]);
    }
    return out;
}

// write may take fewer bytes than offered, so the view shrinks by what was accepted until it is
// empty. A return of 0 counts as failure, because retrying it could loop forever.
base::Status write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        auto n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::err("{}", std::strerror(errno));
        if (n == 0)
            return base::err("failed to write whole buffer");
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

bool has_version_field(std::string_view comment, std::string const& version)
{
    // Whole tab-separated fields are compared, so "version:1.2.3" does not match a field
    // "version:1.2.30".
    auto want = "version:" + version;
    while (true) {
        auto tab = comment.find('\t');
        if (comment.substr(0, tab) == want)
            return true;
        if (tab == std::string_view::npos)
            return false;
        comment.remove_prefix(tab + 1);
    }
}

base::Status verify_into(int fd, std::string const& version, Entry const& entry, Service const& service)
{
    auto key_text = decode_base64_text(service.public_key);
    if (key_text.is_error())
        return key_text.error_record();
    auto key = parse_public_key(*key_text);
    if (key.is_error())
        return base::err("public key: {}", key.error());
    auto sig_text = decode_base64_text(entry.signature);
    if (sig_text.is_error())
        return sig_text.error_record();
    auto sig = parse_signature(*sig_text);
    if (sig.is_error())
        return base::err("signature: {}", sig.error());
    if (!has_version_field(sig->trusted_comment, version))
        return base::err("signature is not for version {}", version);
    if (auto s = check_streamable(*key, *sig); s.is_error())
        return base::err("signature: {}", s.error());

    StreamVerifier verifier(*key, *sig);
    crypto_hash_sha256_state sha;
    crypto_hash_sha256_init(&sha);
    auto fetched = fetch_with_curl(
        entry.archive, DOWNLOAD_LIMIT,
        [&](std::string_view chunk) -> base::Status {
            // A failed write leaves the callback here, before the verifier or the digest has
            // counted the chunk.
            TRY_VOID(write_all(fd, chunk));
            verifier.update(chunk);
            crypto_hash_sha256_update(&sha, reinterpret_cast<unsigned char const*>(chunk.data()), chunk.size());
            return {};
        },
        service.host, service.curl);
    if (fetched.is_error())
        return fetched;
    if (auto s = verifier.finish(); s.is_error())
        return base::err("minisign verification failed: {}", s.error());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&sha, digest);
    // to_hex emits lowercase digits, so a manifest digest written as "AB12" is folded to "ab12"
    // first.
    std::string want = entry.sha256;
    for (auto& c : want)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (to_hex(digest, sizeof digest) != want)
        return base::err("SHA-256 mismatch");
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return base::err("{}", std::strerror(errno));
    }
    return {};
}

}

base::Result<fs::path> download_and_verify(fs::path const& stage, std::string const& version, Entry const& entry, Service const& service)
{
    // sodium_init returns 1 when the library is already initialised, so just a negative result is
    // an error.
    if (sodium_init() < 0)
        return base::err("cannot start the signature checks");
    auto dir = stage.parent_path();
    if (dir.empty())
        return base::err("stage dir");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return base::err("cannot write to {}: {}", dir.string(), ec.message());
    // The result is not checked: a leftover file that could not be removed is emptied by O_TRUNC
    // below.
    fs::remove(stage, ec);
    int fd = ::open(stage.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return base::err("cannot write {}: {}", stage.string(), std::strerror(errno));
    // Errors come back as a value, so the descriptor is closed on success and failure alike.
    auto status = verify_into(fd, version, entry, service);
    ::close(fd);
    if (status.is_error()) {
        // No unverified byte stays at the stage path.
        fs::remove(stage, ec);
        return status.error_record();
    }
    return stage;
}

}
