#pragma once
// Temporary directories and environment edits for the adapter tests, so no
// test ever reads or writes the machine's own home.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "hive/cli/agent_cli.h"
#include "hive/support/hive_env.h"

namespace cli_test {

namespace fs = std::filesystem;

using hive_test::TempDir;

inline hive::cli::AgentCli const& adapter(char const* id) { return *hive::cli::adapter_by_id(id); }

// Sets or unsets variables for one scope and puts the old values back.
class Env {
public:
    Env() = default;
    Env(Env const&) = delete;
    Env& operator=(Env const&) = delete;
    ~Env()
    {
        for (auto const& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    Env& set(std::string const& name, std::string const& value)
    {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
        return *this;
    }
    Env& unset(std::string const& name)
    {
        save(name);
        ::unsetenv(name.c_str());
        return *this;
    }

private:
    void save(std::string const& name)
    {
        if (m_saved.contains(name))
            return;
        char const* old = std::getenv(name.c_str());
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

// A home with nothing in it and no agent tool on PATH.
struct Home {
    TempDir dir;
    Env env;
    Home()
    {
        env.set("HOME", dir.path().string())
            .set("PATH", (dir / "no-bin").string())
            .unset("CLAUDE_CONFIG_DIR")
            .unset("CODEX_HOME")
            .unset("GEMINI_CLI_HOME")
            .unset("XDG_CONFIG_HOME");
    }
    fs::path operator/(fs::path const& rest) const { return dir.path() / rest; }
};

inline void write(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}
