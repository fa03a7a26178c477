#pragma once
// Stand-in for a project's file tree until the files views exist: the state
// and events the project model reads and answers.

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
