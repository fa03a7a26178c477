#pragma once
// Streams a release file into its stage and keeps it only when the signature,
// its version and the SHA-256 digest all match the manifest.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace update {

// One platform's release in the manifest.
struct Entry {
    std::string installer; // the page a user downloads from by hand
    std::string archive;   // the file the updater downloads
    std::string signature; // Base64 of a minisign signature file
    std::string sha256;
};

// Where the transfers go and who signs the releases.
struct Service {
    std::string base_url;   // https://<host>/<path>, no final "/"
    std::string host;       // the one host transfers may reach
    std::string public_key; // Base64 of a minisign public-key file
    std::string curl { "curl" };
};

base::Result<std::filesystem::path> download_and_verify(std::filesystem::path const& stage, std::string const& version, Entry const& entry,
    Service const& service);

}
