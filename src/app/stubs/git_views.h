#pragma once
// Stand-in for a project's git model until the git views exist: what the
// project model asks of it.

#include <cstdint>
#include <filesystem>

#include "gui/app.h"

namespace git_state {

class GitState {
public:
    explicit GitState(std::filesystem::path root);

    std::filesystem::path const& root() const { return m_root; }
    void refresh(bool metadata, bool files, gui::Context<GitState>& cx);
    std::uint64_t refreshes() const { return m_refreshes; }

private:
    std::filesystem::path m_root;
    std::uint64_t m_refreshes { 0 };
};

}
