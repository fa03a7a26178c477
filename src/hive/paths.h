#pragma once
// Where the program keeps its files, and the small path and text helpers that
// the hive store and the agent adapters share. None of them fails.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hive {

namespace fs = std::filesystem;

// HOME when set and not empty, else the account database's home, else none.
std::optional<fs::path> home_dir();

// QUORBS_HOME taken literally when set, else ~/.tarvel-quorbs, else ./.tarvel-quorbs.
// Creates nothing.
fs::path data_dir();
fs::path state_path();
// keys/<id>.key in the data directory. The id is not checked here; see is_safe_file_id.
fs::path key_path(std::string_view id);

// An id usable as one file name: not empty, not "." or "..", no "/", "\\" or NUL.
bool is_safe_file_id(std::string_view id);

// True when some PATH entry holds a regular file of that name (links followed).
bool find_on_path(std::string_view name);

// Calls `visit` with each entry's path in directory order, skipping entries that
// cannot be read, until it answers false. False when `dir` cannot be read.
bool for_each_entry(fs::path const& dir, std::function<bool(fs::path const&)> const& visit);

// At most 256 entries of `dir` whose extension is exactly "jsonl", in directory order.
std::vector<fs::path> list_jsonl_files(fs::path const& dir);
// The `.jsonl` files of the subdirectories of `dir` whose names start with `prefix`.
std::vector<fs::path> walk_jsonl(fs::path const& dir, std::string_view prefix);

// A path text from a hook payload, relative texts taken against `base`.
fs::path resolve_path(fs::path const& base, std::string_view text);

// One line of at most `max` characters, ending in "…" when it was cut.
std::string truncate_chars(std::string_view text, size_t max);
// The first character upper-cased by its full mapping (ß gives SS).
std::string capitalize_first(std::string_view text);

}

namespace hive::cli {

// The command line that an agent tool's hook runs on every tool call.
std::string hook_command(fs::path const& exe, std::string_view id);

}
