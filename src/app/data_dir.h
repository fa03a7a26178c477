#pragma once
// Where the program keeps its own files, until the hive store serves it.

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace app {

// HOME when set and not empty, else the account database's home.
inline std::optional<std::filesystem::path> home_dir()
{
    if (char const* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home);
    if (passwd const* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

// QUORBS_HOME taken literally (even empty), else ~/.tarvel-quorbs, else ./.tarvel-quorbs.
inline std::filesystem::path data_dir()
{
    if (char const* home = std::getenv("QUORBS_HOME"))
        return home;
    if (auto home = home_dir())
        return *home / ".tarvel-quorbs";
    return std::filesystem::path(".") / ".tarvel-quorbs";
}

}
