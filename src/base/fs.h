#pragma once
// Files of the program: atomic writes, whole-file reads, keeping a copy of a
// file that failed to load.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

namespace fs = std::filesystem;

// Writes through a temporary file in the same directory, fsync, then rename, so a
// cut-short write leaves the previous file whole. A new file gets `mode` (the
// umask can only narrow it); a file already there keeps its mode exactly, so a
// user's own file or chmod survives every save.
Status write_file_atomic(fs::path const& path, std::string_view contents, unsigned mode = 0600);

// The temporaries are named ".<name>.tmp-<pid>-<hex>" next to the file.
inline constexpr char const* TEMPORARY_MARK = ".tmp-";
// Removes the temporaries in `dir` of processes that no longer run (killed
// mid-save); those of a process still running are left to it.
void remove_stale_temporaries(fs::path const& dir);

Result<std::string> read_file(fs::path const& path);

// Copies a file that could not be loaded to "<name>.corrupt-<unix time>" so that a
// later save cannot destroy it; returns the new path.
Result<fs::path> keep_corrupt_copy(fs::path const& path);

// A directory only this user can reach: created 0700 when missing; one that is
// a link, not a directory, or owned by someone else is refused, never changed.
Status make_private_dir(fs::path const& path);
// Every missing folder of `path` made 0700; folders already there stay as they are.
Status make_private_dirs(fs::path const& path);
// Takes group and other access away from `dir` and everything below it that
// this user owns (folders become 0700, files keep only their owner's bits).
// Links are never followed and what others own is left alone; `dir` itself
// must be a real folder of this user.
Status tighten_tree(fs::path const& dir);

// The user's home directory from HOME, or nothing when unset or empty.
std::optional<fs::path> home_dir();

}
