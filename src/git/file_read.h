#pragma once
// Reading a working-tree file without ever blocking on it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace git {

struct FileRead {
    std::string bytes;  // at most the asked-for number of bytes
    uint64_t size { 0 }; // the whole file's size
};

// Reads the start of a regular file (symbolic links followed). A FIFO, socket or
// device is never read, so a background query cannot hang on one; those, missing
// files and read errors give nothing. With `confine_to`, a path that resolves
// outside that directory gives nothing too.
std::optional<FileRead> read_regular_file(std::filesystem::path const& path, uint64_t max_bytes,
    std::filesystem::path const* confine_to = nullptr);

}
