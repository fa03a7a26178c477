#pragma once
// Temporary directories and environment overrides for the hive store's tests,
// so that no test touches the machine's own home.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hive_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    fs::path const& path() const { return m_path; }
    fs::path operator/(std::string_view name) const { return m_path / name; }

private:
    fs::path m_path;
};

// Sets (or, with nullopt, unsets) a variable and restores it when dropped.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

void write_file(fs::path const& path, std::string_view contents);
void append_file(fs::path const& path, std::string_view contents);
std::string read_file(fs::path const& path);
// Sets the modification time of a file to whole seconds plus nanoseconds.
void set_mtime(fs::path const& path, long seconds, long nanoseconds = 0);

}
