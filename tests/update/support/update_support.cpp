#include "update/support/update_support.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sodium.h>

#include "base/fs.h"
#include "base/json.h"
#include "base/sha256.h"

namespace fs = std::filesystem;

namespace test_support {

namespace {

std::string b64(std::string_view bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

std::string bytes(unsigned char const* p, size_t n) { return std::string(reinterpret_cast<char const*>(p), n); }

std::string key_of(std::string const& url) { return base::sha256_hex(url).substr(0, 16); }

}

fs::path temp_dir(std::string const& name)
{
    std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
    return fs::path(::mkdtemp(pattern.data()));
}

std::string wait_for_file(fs::path const& path)
{
    for (int i = 0; i < 1000; ++i) {
        if (auto text = base::read_file(path); text.is_ok() && !text->empty())
            return *text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

FakeCurl::FakeCurl()
    : m_dir(temp_dir("fake-curl"))
{
    auto d = m_dir.string();
    std::string script = "#!/bin/sh\n"
                         "dir='"
        + d
        + "'\n"
          "printf '%s ' \"$@\" > \"$dir/args\"\n"
          "for url; do :; done\n"
          "key=$(printf '%s' \"$url\" | sha256sum | cut -c1-16)\n"
          "[ -f \"$dir/$key.body\" ] || key=default\n"
          "if [ ! -f \"$dir/$key.body\" ]; then echo 'curl: (22) The requested URL returned error: 404' >&2; exit 22; fi\n"
          "cat \"$dir/$key.body\"\n"
          "[ -f \"$dir/$key.err\" ] && cat \"$dir/$key.err\" >&2\n"
          "[ -f \"$dir/$key.url\" ] && printf '\\nquorbs-effective-url:%s\\n' \"$(cat \"$dir/$key.url\")\" >&2\n"
          "exit $(cat \"$dir/$key.exit\" 2>/dev/null || echo 0)\n";
    (void)base::write_file_atomic(m_dir / "curl", script);
    fs::permissions(m_dir / "curl", fs::perms(0755));
}

void FakeCurl::clear()
{
    for (auto const& entry : fs::directory_iterator(m_dir))
        if (entry.path().filename() != "curl")
            fs::remove(entry.path());
}

void FakeCurl::serve(std::string const& body, std::optional<std::string> effective, std::string const& err, int code)
{
    clear();
    (void)base::write_file_atomic(m_dir / "default.body", body);
    (void)base::write_file_atomic(m_dir / "default.err", err);
    (void)base::write_file_atomic(m_dir / "default.exit", std::to_string(code));
    if (effective)
        (void)base::write_file_atomic(m_dir / "default.url", *effective);
}

void FakeCurl::serve_map(std::map<std::string, std::string> const& bodies)
{
    clear();
    for (auto const& [url, body] : bodies) {
        auto key = key_of(url);
        (void)base::write_file_atomic(m_dir / (key + ".body"), body);
        (void)base::write_file_atomic(m_dir / (key + ".url"), url);
    }
}

std::string FakeCurl::arguments() const
{
    auto text = base::read_file(m_dir / "args").value_or("");
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

Signer::Signer()
{
    if (sodium_init() < 0)
        std::abort();
    crypto_sign_keypair(m_public, m_secret);
    randombytes_buf(m_key_id, sizeof m_key_id);
}

update::Service Signer::service(std::string const& curl) const
{
    auto key_file = "untrusted comment: minisign public key\n" + b64("Ed" + bytes(m_key_id, 8) + bytes(m_public, 32)) + "\n";
    return update::Service { "https://dl.example.org/releases", "dl.example.org", b64(key_file), curl };
}

update::Entry Signer::entry(std::string const& file, std::string const& version, bool prehashed) const
{
    std::string message = file;
    if (prehashed) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<unsigned char const*>(file.data()), file.size(), nullptr, 0);
        message = bytes(digest, sizeof digest);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<unsigned char const*>(message.data()), message.size(), m_secret);
    std::string comment = "timestamp:1765800000\tfile:TarvelCode.AppImage\tversion:" + version;
    auto global_message = bytes(sig, 64) + comment;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<unsigned char const*>(global_message.data()), global_message.size(), m_secret);
    auto sig_file = "untrusted comment: signature from minisign secret key\n" + b64((prehashed ? "ED" : "Ed") + bytes(m_key_id, 8) + bytes(sig, 64))
        + "\ntrusted comment: " + comment + "\n" + b64(bytes(global, 64)) + "\n";
    return update::Entry { "https://dl.example.org/releases/page", "https://dl.example.org/releases/files/TarvelCode-" + version + ".AppImage", b64(sig_file),
        base::sha256_hex(file) };
}

std::string manifest(std::string const& version, update::Entry const& entry)
{
    base::json::Value platform = { { "installer", entry.installer }, { "archive", entry.archive }, { "signature", entry.signature }, { "sha256", entry.sha256 } };
    base::json::Value m = { { "version", version }, { "notes", "" }, { "pub_date", "2026-12-15T00:00:00Z" }, { "platforms", { { "linux-x86_64", platform } } } };
    return base::json::compact(m);
}

}
