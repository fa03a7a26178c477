#pragma once
// Shared pieces of the fuzz targets: a private data folder and a reader that
// takes control values off the front of the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fuzz {

// A fresh folder for the run, set as the program's data folder and home.
inline std::filesystem::path const& scratch()
{
    static std::filesystem::path const dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-fuzz-XXXXXX").string();
        std::filesystem::path made = ::mkdtemp(pattern.data());
        ::setenv("QUORBS_HOME", made.c_str(), 1);
        ::setenv("HOME", made.c_str(), 1);
        return made;
    }();
    return dir;
}

class Input {
public:
    Input(std::uint8_t const* data, std::size_t size)
        : m_rest(reinterpret_cast<char const*>(data), size)
    {
    }
    std::uint8_t byte()
    {
        if (m_rest.empty())
            return 0;
        auto b = static_cast<std::uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return b;
    }
    std::string_view take(std::size_t n)
    {
        auto part = m_rest.substr(0, n);
        m_rest.remove_prefix(part.size());
        return part;
    }
    std::string_view rest() const { return m_rest; }
    bool empty() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

}
