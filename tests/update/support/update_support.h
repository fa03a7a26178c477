#pragma once
// A curl stand-in that serves fixed answers, and a signer that makes release
// keys, signatures and manifests the way a release build publishes them.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "update/stage.h"

namespace test_support {

std::filesystem::path temp_dir(std::string const& name);
// The file's content once it is there and not empty (waits up to ten seconds).
std::string wait_for_file(std::filesystem::path const& path);

class FakeCurl {
public:
    FakeCurl();
    std::string path() const { return (m_dir / "curl").string(); }
    // Every address gets this answer; the effective address is written unless none.
    void serve(std::string const& body, std::optional<std::string> effective, std::string const& err = "", int code = 0);
    // Each address its own body (reached as itself); any other address fails like a 404.
    void serve_map(std::map<std::string, std::string> const& bodies);
    // The arguments of the last run, each followed by a space, the last one without.
    std::string arguments() const;

private:
    void clear();
    std::filesystem::path m_dir;
};

class Signer {
public:
    Signer();
    update::Service service(std::string const& curl) const;
    update::Entry entry(std::string const& file, std::string const& version, bool prehashed = true) const;

private:
    unsigned char m_public[32];
    unsigned char m_secret[64];
    unsigned char m_key_id[8];
};

std::string manifest(std::string const& version, update::Entry const& entry);

}
