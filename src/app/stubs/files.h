#pragma once
// Stand-ins for a project's file tree and reader until the files views exist:
// the state and events the project model reads and answers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/app.h"

namespace file_tree {

struct FileTreeEvent {
    enum class Kind : std::uint8_t { OpenFile, Renamed, Removed };
    Kind kind { Kind::OpenFile };
    std::filesystem::path path;     // the file opened, renamed (old path) or removed
    std::filesystem::path new_path; // Renamed
};

class FileTree {
public:
    explicit FileTree(std::filesystem::path root);

    std::filesystem::path const& root() const { return m_root; }
    std::optional<std::filesystem::path> const& current_file() const { return m_current; }
    void set_current_file(std::filesystem::path path, gui::Context<FileTree>& cx);
    // Lists the root again.
    void rebuild_rows();
    std::uint64_t listings() const { return m_listings; }

private:
    std::filesystem::path m_root;
    std::optional<std::filesystem::path> m_current;
    std::uint64_t m_listings { 0 };
};

}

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
