#pragma once
// Reading a growing JSON-lines file from a saved offset, complete lines only.
// The trace file, the transcripts and the quorb logs differ only in what a
// file that became shorter means.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hive {

namespace fs = std::filesystem;

enum class OnShrink : std::uint8_t {
    Restart, // read again from byte 0, dropping the unfinished line
    Wait,    // read nothing until the file grows past the offset
};

// The most a read from offset 0 takes: a longer file is read from this far
// before its end, starting at the first whole line there.
inline constexpr std::uint64_t FIRST_READ_LIMIT = 2 * 1024 * 1024;
// A line longer than this is dropped (and logged) rather than kept whole.
inline constexpr size_t MAX_LINE_BYTES = 8u << 20;
// One call reads at most this much; the next call goes on from there.
inline constexpr size_t MAX_READ_BYTES = 16u << 20;

// Reads what was appended after `offset`, keeps the bytes after the last line
// feed in `partial` and returns the complete lines before it, decoded as UTF-8
// with U+FFFD for invalid sequences. Empty when nothing was completed; a
// failed read leaves `offset` and `partial` as they were.
std::string read_new_lines(fs::path const& path, std::uint64_t& offset, std::string& partial, OnShrink on_shrink);

// Lines end at a line feed, which takes one carriage return before it along;
// a last piece without a line feed counts when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

}
