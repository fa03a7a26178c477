#pragma once
// Where the program keeps its own files, until the hive store serves it.

#include <cstdlib>
#include <filesystem>

#include <pwd.h>
#include <unistd.h>

namespace app {

// QUORBS_HOME taken literally (even empty), else ~/.tarvel-quorbs, else ./.tarvel-quorbs.
inline std::filesystem::path data_dir()
{
    if (char const* home = std::getenv("QUORBS_HOME"))
        return home;
    if (char const* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".tarvel-quorbs";
    if (passwd const* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return std::filesystem::path(entry->pw_dir) / ".tarvel-quorbs";
    return std::filesystem::path(".") / ".tarvel-quorbs";
}

}
