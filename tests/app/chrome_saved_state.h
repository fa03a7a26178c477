#pragma once
// A saved state with one project of `terminals` terminals at `root` (none when 0),
// on `tab` when given, written where the workspace will read it.

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/shell/state.h"

namespace chrome_test {

inline void save_project(std::filesystem::path const& root, size_t terminals, std::optional<state::Tab> tab = std::nullopt)
{
    state::State s;
    if (tab)
        s.tab = *tab;
    if (terminals > 0) {
        std::filesystem::create_directories(root);
        state::ProjectState p;
        p.root = root;
        for (size_t i = 0; i < terminals; ++i)
            p.panes.push_back(root.filename().string() + "-1-" + std::to_string(i));
        p.next = std::uint32_t(terminals);
        s.projects.push_back(p);
    }
    EXPECT_TRUE(state::save(s).is_ok());
}

}
