#pragma once
// Temporary directories and environment overrides for the hive store's tests,
// so that no test touches the machine's own home.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hive_test {

namespace fs = std::filesystem;

class TempDir {
public:
    // Defined here, so suites of other folders that include this need not build its source.
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "hive-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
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
