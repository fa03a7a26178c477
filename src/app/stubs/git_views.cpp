#include "app/stubs/git_views.h"

namespace git_state {

GitState::GitState(std::filesystem::path root)
    : m_root(std::move(root))
{
}

void GitState::refresh(bool metadata, bool files, gui::Context<GitState>& cx)
{
    if (metadata || files)
        ++m_refreshes;
    cx.notify();
}

}
