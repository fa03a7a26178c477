#include <gtest/gtest.h>

#include "app/git/branch_picker.h"
#include "texts/i18n.h"

using branch_picker::BranchEntry;
using branch_picker::BranchRow;
using branch_picker::PickerTab;

namespace {

git::Branch branch(std::string name, bool remote, bool head = false, std::string author = "Ann")
{
    git::Branch b;
    b.name = std::move(name);
    b.remote = remote;
    b.is_head = head;
    b.author = std::move(author);
    b.subject = "tip";
    b.date = 1000;
    return b;
}

// Headers as "# title", items by name.
std::vector<std::string> shape(std::vector<BranchRow> const& rows)
{
    std::vector<std::string> out;
    for (auto const& r : rows)
        out.push_back(r.is_header ? "# " + r.title : *r.name);
    return out;
}

std::vector<BranchEntry> sample()
{
    std::vector<git::Branch> branches = { branch("origin/main", true), branch("main", false, true), branch("feature", false) };
    return branch_picker::branch_entries(PickerTab::Branches, branches, {}, 1000 + 2 * 86400);
}

}

TEST(BranchPicker, ListsLocalThenRemoteUnderTheirTitles)
{
    i18n::set_language("en");
    auto entries = sample();
    EXPECT_EQ(shape(branch_picker::filter_rows(entries, "")), (std::vector<std::string> { "# Local Branches", "main", "feature", "# Remote Branches", "origin/main" }));
    EXPECT_EQ(shape(branch_picker::filter_rows(entries, "   ")), shape(branch_picker::filter_rows(entries, "")));
    EXPECT_TRUE(branch_picker::filter_rows(entries, "   ")[1].highlights.empty());
    // Only a remote matches: no local title.
    EXPECT_EQ(shape(branch_picker::filter_rows(entries, "orig")), (std::vector<std::string> { "# Remote Branches", "origin/main" }));
    // The remote branch matches "main" as well as the local one, yet stays below it.
    EXPECT_EQ(shape(branch_picker::filter_rows(entries, "main")), (std::vector<std::string> { "# Local Branches", "main", "# Remote Branches", "origin/main" }));
    EXPECT_TRUE(branch_picker::filter_rows(entries, "zzz").empty());
    std::vector<git::Branch> loose = { branch("origin/main", true), branch("my-app-in-notes", false) };
    auto loose_entries = branch_picker::branch_entries(PickerTab::Branches, loose, {}, 0);
    EXPECT_EQ(shape(branch_picker::filter_rows(loose_entries, "main")), (std::vector<std::string> { "# Local Branches", "my-app-in-notes", "# Remote Branches", "origin/main" }));

    auto rows = branch_picker::filter_rows(entries, "");
    EXPECT_TRUE(rows[1].is_head);
    EXPECT_FALSE(rows[4].is_head);
    EXPECT_TRUE(rows[4].is_remote);
    EXPECT_EQ(*rows[1].detail, "Ann • 2 days ago • tip");
}

TEST(BranchPicker, DetailsAndHighlights)
{
    i18n::set_language("en");
    EXPECT_EQ(branch_picker::branch_detail_text("", 0, "subject", 30), "now • subject");
    EXPECT_EQ(branch_picker::branch_detail_text("Bo", 0, "s", 7200), "Bo • 2 hours ago • s");

    // Each matched character gets its own byte range, also past multi-byte ones.
    std::vector<git::Branch> branches = { branch("fé-ab", false) };
    auto rows = branch_picker::filter_rows(branch_picker::branch_entries(PickerTab::Branches, branches, {}, 0), "éa");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].highlights, (std::vector<std::pair<size_t, size_t>> { { 1, 3 }, { 4, 5 } }));

    std::vector<git::Stash> stashes = { { "stash@{0}", 0, "WIP on main" } };
    auto stash_rows = branch_picker::filter_rows(branch_picker::branch_entries(PickerTab::Stashes, {}, stashes, 0), "");
    EXPECT_EQ(shape(stash_rows), (std::vector<std::string> { "# Stashes", "stash@{0}" }));
    EXPECT_EQ(*stash_rows[1].detail, "now • WIP on main");
    EXPECT_FALSE(stash_rows[1].is_head);
}

TEST(BranchPicker, SwitchErrorShowsGitsOwnMessage)
{
    struct Case {
        std::string message;
        std::vector<std::string> context;
        std::string shown;
    };
    Case const cases[] = {
        { "git switch -- feature: error: Your local changes would be overwritten\n", {}, "Your local changes would be overwritten" },
        { "git switch: error: one error: two", {}, "one error: two" },
        { "  something else  ", {}, "something else" },
        { "git switch", { "error: from context " }, "from context" },
    };
    for (auto const& c : cases) {
        git::GitError e { c.message, std::nullopt, c.context };
        EXPECT_EQ(branch_picker::switch_error_text(e), c.shown) << c.message;
    }
}
