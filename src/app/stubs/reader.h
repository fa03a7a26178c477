#pragma once
// Stand-in for a project's reader until the files views exist: the state and
// events the project model reads and answers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/app.h"

namespace reader {

struct ReaderEvent {
    enum class Kind : std::uint8_t { OpenFile, Mention };
    Kind kind { Kind::OpenFile };
    std::filesystem::path path;
    std::string text; // Mention
};

class FileReader {
public:
    explicit FileReader(std::filesystem::path root);

    std::optional<std::filesystem::path> const& current() const { return m_current; }
    // Another path drops the previous file's view state; the same path loads again.
    void open(std::filesystem::path path, gui::Context<FileReader>& cx);
    void load(gui::Context<FileReader>& cx);
    std::uint64_t loads() const { return m_loads; }

private:
    std::filesystem::path m_root;
    std::optional<std::filesystem::path> m_current;
    std::uint64_t m_loads { 0 };
};

}
