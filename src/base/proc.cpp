#include "base/proc.h"

#include <cstdlib>
#include <string_view>

#include "base/fs.h"
#include "base/utf8.h"

namespace base {

namespace {

fs::path proc_entry(pid_t pid, char const* name) { return fs::path("/proc") / std::to_string(pid) / name; }

}

std::vector<std::string> process_arguments(pid_t pid, EmptyArguments empties)
{
    std::vector<std::string> out;
    auto bytes = read_file(proc_entry(pid, "cmdline"));
    if (!bytes)
        return out;
    // Every argument ends in a NUL; a process that rewrote its title may leave the last one open.
    std::string_view rest(*bytes);
    while (!rest.empty()) {
        size_t nul = rest.find('\0');
        std::string_view piece = rest.substr(0, nul);
        if (!piece.empty() || empties == EmptyArguments::Keep)
            out.push_back(utf8_lossy(piece));
        if (nul == std::string_view::npos)
            break;
        rest.remove_prefix(nul + 1);
    }
    return out;
}

std::optional<pid_t> process_parent(pid_t pid)
{
    // The fourth field of stat, counted after the name in parentheses (which
    // may itself hold spaces and parentheses): ") S <ppid> ...".
    auto stat = read_file(proc_entry(pid, "stat"));
    if (!stat)
        return std::nullopt;
    auto close = stat->rfind(')');
    if (close == std::string::npos || close + 4 > stat->size())
        return std::nullopt;
    char const* at = stat->c_str() + close + 4;
    char* end = nullptr;
    long parent = std::strtol(at, &end, 10);
    if (end == at || parent < 0)
        return std::nullopt;
    return static_cast<pid_t>(parent);
}

std::optional<fs::path> process_cwd(pid_t pid)
{
    std::error_code ec;
    auto target = fs::read_symlink(proc_entry(pid, "cwd"), ec);
    if (ec)
        return std::nullopt;
    return target;
}

std::string process_image(pid_t pid)
{
    std::error_code ec;
    auto exe = fs::read_symlink(proc_entry(pid, "exe"), ec);
    auto comm = read_file(proc_entry(pid, "comm"));
    if (ec && !comm)
        return {};
    return (ec ? std::string() : exe.string()) + "\n" + (comm ? *comm : std::string());
}

}
