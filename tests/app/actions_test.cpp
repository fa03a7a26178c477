#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/shell/actions.h"

namespace {

constexpr std::string_view ALL_ACTIONS[] = {
    "workspace::OpenSettings", "workspace::OpenProject", "workspace::NewTerminal", "workspace::CloseTerminal",
    "workspace::ToggleTerminal", "workspace::NextTerminal", "workspace::PrevTerminal", "workspace::CancelSwitcher",
    "workspace::ShowFiles", "workspace::ShowGame", "workspace::ShowQuorbs", "workspace::ShowGit", "workspace::ShowRanks",
    "workspace::FocusSearch", "workspace::OpenLogin", "workspace::OpenProfile",
    "terminal::Copy", "terminal::Paste", "terminal::SelectAll", "terminal::Clear", "terminal::Find", "terminal::FindNext",
    "terminal::FindPrev", "terminal::ScrollPageUp", "terminal::ScrollPageDown", "terminal::ScrollLineUp",
    "terminal::ScrollLineDown", "terminal::ScrollToTop", "terminal::ScrollToBottom",
    "reader::Copy", "reader::SelectAll",
    "file_tree::CopyPath", "file_tree::CopyRelativePath", "file_tree::RevealInFinder", "file_tree::Rename",
    "file_tree::Trash", "file_tree::Delete",
    "quorbs::Quit", "quorbs::DevToasts",
};

}

TEST(Actions, AllNamesAreRegisteredAndBuildFromAnyJson)
{
    static_assert(std::size(ALL_ACTIONS) == 39);
    auto const& registry = gui::ActionRegistry::get();
    for (auto name : ALL_ACTIONS) {
        for (auto const& json : { nlohmann::json(nullptr), nlohmann::json { { "field", 1 } }, nlohmann::json(3), nlohmann::json::array() }) {
            auto action = registry.build(name, json);
            ASSERT_TRUE(action) << name;
            EXPECT_EQ(action->name(), name);
        }
    }
    // Other programs' actions may be registered too; ours all are, with no alternative names.
    auto names = registry.names();
    for (auto name : ALL_ACTIONS)
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    EXPECT_FALSE(registry.build("workspace::Quit"));
    EXPECT_FALSE(registry.build("Copy"));
}

TEST(Actions, IdentityEqualityAndClones)
{
    terminal::Copy a, b;
    reader::Copy r;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == r);
    EXPECT_EQ(r.name(), "reader::Copy");
    auto clone = a.clone();
    EXPECT_TRUE(*clone == a);
    EXPECT_EQ(clone->name(), "terminal::Copy");
    EXPECT_EQ(clone->type(), a.type());
    EXPECT_EQ(file_tree::RevealInFinder {}.name(), "file_tree::RevealInFinder");
    EXPECT_EQ(gui::ActionRegistry::get().name_of(typeid(quorbs::DevToasts)), "quorbs::DevToasts");
}
