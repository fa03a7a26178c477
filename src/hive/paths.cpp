/*
 * Finds the data directory and its files from the environment, lists directories, and prepares
 * short texts and shell words. state_path and key_path build on data_dir, which falls back on
 * home_dir; nothing is cached, so a changed variable shows in the next call. walk_jsonl runs
 * list_jsonl_files on matching subdirectories, and both go through for_each_entry, which reports
 * filesystem errors by its result or an early end instead of throwing them. For hooks,
 * hook_command lets quoted_exe choose the lightest quoting that keeps the program path one shell
 * word.
 */
#include "hive/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/utf8.h"
#include "hive/cli/common.h"

namespace hive {

std::optional<fs::path> home_dir()
{
    if (char const* home = std::getenv("HOME"); home && *home)
        return fs::path(home);
    // sysconf answers -1 when the system names no limit, and the buffer then gets 16384 bytes.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    struct passwd entry { };
    struct passwd* found = nullptr;
    // A user without an account entry makes the call return 0 with found still null, so both are
    // checked.
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found)
        return std::nullopt;
    if (!found->pw_dir || !*found->pw_dir)
        return std::nullopt;
    // The entry's strings lie in buf, so the path has to copy them before buf goes.
    return fs::path(found->pw_dir);
}

fs::path data_dir()
{
    // Unlike HOME, an empty value counts as set: state_path then gives the relative "state.json".
    if (char const* home = std::getenv("QUORBS_HOME"))
        return fs::path(home);
    if (auto home = home_dir())
        return *home / ".tarvel-quorbs";
    return fs::path(".") / ".tarvel-quorbs";
}

fs::path state_path() { return data_dir() / "state.json"; }

fs::path key_path(std::string_view id) { return data_dir() / "keys" / fmt::format("{}.key", id); }

bool is_safe_file_id(std::string_view id)
{
    if (id.empty() || id == "." || id == "..")
        return false;
    // The length 3 is spelled out because a view made from the literal alone would end before its
    // NUL.
    return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace {

// The part after the last dot; a name whose only dot leads it has none.
bool has_jsonl_extension(std::string_view name)
{
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "jsonl";
}

}

bool find_on_path(std::string_view name)
{
    char const* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string_view rest(path);
    for (;;) {
        auto colon = rest.find(':');
        auto piece = rest.substr(0, colon);
        // An empty piece, as in "/bin::/usr/bin", stands for the current directory.
        auto candidate = piece.empty() ? fs::path(name) : fs::path(piece) / name;
        if (cli::detail::is_file(candidate))
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

bool for_each_entry(fs::path const& dir, std::function<bool(fs::path const&)> const& visit)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec || !visit(it->path()))
            break;
    }
    // A walk that visit stopped early still counts as read; only a directory that cannot be opened
    // gives false.
    return true;
}

std::vector<fs::path> list_jsonl_files(fs::path const& dir)
{
    constexpr size_t limit = 256;
    std::vector<fs::path> found;
    for_each_entry(dir, [&](fs::path const& entry) {
        auto name = entry.filename();
        if (has_jsonl_extension(name.native()))
            found.push_back(dir / name);
        // The test follows the push, so the 256th file is kept and ends the scan.
        return found.size() < limit;
    });
    return found;
}

std::vector<fs::path> walk_jsonl(fs::path const& dir, std::string_view prefix)
{
    std::vector<fs::path> found;
    for_each_entry(dir, [&](fs::path const& sub) {
        // The limit of 256 files holds for each subdirectory, not for the whole walk.
        if (cli::detail::is_dir(sub) && base::utf8_lossy(sub.filename().native()).starts_with(prefix)) {
            auto files = list_jsonl_files(sub);
            found.insert(found.end(), files.begin(), files.end());
        }
        return true;
    });
    return found;
}

fs::path resolve_path(fs::path const& base, std::string_view text)
{
    auto trimmed = base::trim(text);
    if (trimmed.starts_with('/'))
        return fs::path(trimmed);
    return base / fs::path(trimmed);
}

std::string truncate_chars(std::string_view text, size_t max)
{
    std::string line(text);
    for (auto& c : line) {
        if (c == '\n')
            c = ' ';
    }
    size_t count = 0;
    size_t cut = 0; // byte offset after the first max - 1 characters
    for (size_t pos = 0; pos < line.size();) {
        // With max 4, "abcdef" sets cut to 3 and gives "abc…", while "abcd" has count 4 and stays
        // whole.
        if (count + 1 == max)
            cut = pos;
        base::utf8_next(line, pos);
        ++count;
    }
    if (count <= max)
        return line;
    if (max <= 1)
        return "…";
    line.resize(cut);
    return line + "…";
}

std::string capitalize_first(std::string_view text)
{
    if (text.empty())
        return {};
    size_t pos = 0;
    base::utf8_next(text, pos);
    return base::to_upper(text.substr(0, pos)) + std::string(text.substr(pos));
}

}

namespace hive::cli {

namespace {

// Characters that a POSIX shell reads literally in an unquoted word.
bool is_shell_safe(unsigned char c)
{
    if (c >= 0x80)
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("_./+-,:@%").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string single_quoted(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string quoted_exe(std::string_view text)
{
    auto slash = text.rfind('/');
    auto unsafe = [](std::string_view part, bool allow_blank) {
        for (unsigned char c : part) {
            if (!is_shell_safe(c) && !(allow_blank && c == ' '))
                return true;
        }
        return false;
    };
    // "/usr/bin/x" stays bare, "/My Apps/x" has only its directory put in double quotes, and
    // "/a$b/x" is single-quoted as a whole, since double quotes would still expand the dollar
    // sign.
    if (!unsafe(text, false))
        return std::string(text);
    // A directory with blanks and nothing else unusual keeps the familiar form.
    if (slash != std::string_view::npos && !unsafe(text.substr(0, slash), true) && !unsafe(text.substr(slash + 1), false))
        return fmt::format("\"{}/\"{}", text.substr(0, slash), text.substr(slash + 1));
    return single_quoted(text);
}

}

std::string hook_command(fs::path const& exe, std::string_view id)
{
    auto text = base::utf8_lossy(exe.native());
    return fmt::format("{} hook --cli {}", quoted_exe(text), id);
}

}
