/*
 * Redirects a test's environment and disk writes into a throwaway tree, then undoes both. TempHome
 * creates the root and its home folder, and sets the variables through the ScopedEnv it owns; the
 * data folder is not made until a write or the code under test makes it. The environment belongs
 * to the whole process, so no other thread may read it while a TempHome is built or destroyed.
 */
#pragma once
// A temporary data directory and home for one test: QUORBS_HOME and HOME point
// into a fresh directory and are put back afterwards.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

#include "base/fs.h"

namespace test_env {

// Writes `text` to `path`, making its folders.
inline void touch(std::filesystem::path const& path, std::string const& text = "x")
{
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

class ScopedEnv {
public:
    void set(std::string const& name, std::optional<std::string> const& value)
    {
        // Only a name's first change records its old value, so after two calls the destructor
        // still restores the original; nullopt means the variable was unset.
        if (!m_saved.contains(name)) {
            char const* old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~ScopedEnv()
    {
        for (auto const& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

class TempHome {
public:
    TempHome()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-test-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(home());
        m_env.set("HOME", home().string());
        m_env.set("QUORBS_HOME", data().string());
    }
    ~TempHome()
    {
        // The error_code overload reports failure without throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::filesystem::path const& root() const { return m_root; }
    std::filesystem::path home() const { return m_root / "home"; }
    std::filesystem::path data() const { return m_root / "data"; }
    ScopedEnv& env() { return m_env; }

    void write(std::filesystem::path const& path, std::string const& text)
    {
        std::filesystem::create_directories(path.parent_path());
        (void)base::write_file_atomic(path, text);
    }
    std::string read(std::filesystem::path const& path) const
    {
        auto r = base::read_file(path);
        return r.is_ok() ? *r : std::string("(missing)");
    }

private:
    std::filesystem::path m_root;
    ScopedEnv m_env;
};

}
