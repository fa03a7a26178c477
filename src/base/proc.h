#pragma once
// What /proc tells about another process: its command line, its parent and its
// working directory. Each reader answers "unknown" when the process is gone or
// hidden from us.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace base {

enum class EmptyArguments : bool { Keep, Drop };

// The NUL-separated pieces of the command line, decoded as UTF-8 with
// replacement; empty when unreadable.
std::vector<std::string> process_arguments(pid_t pid, EmptyArguments empties);
// The parent process id.
std::optional<pid_t> process_parent(pid_t pid);
// The working directory.
std::optional<std::filesystem::path> process_cwd(pid_t pid);
// What the process runs, cheap to read: its executable and its name (comm),
// which an exec changes while the pid, group and session stay; empty when unreadable.
std::string process_image(pid_t pid);

}
