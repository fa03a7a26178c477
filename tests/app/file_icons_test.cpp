#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/files/file_icons.h"

namespace {

std::string icon_name_at(std::uint64_t offset)
{
    for (auto const& [name, at] : file_icons::load_icon_theme().icons)
        if (at == offset)
            return name;
    return "?";
}

TEST(FileIcons, EmbeddedRecordsTileTheBlobInNameOrder)
{
    auto const& theme = file_icons::load_icon_theme();
    auto blob = file_icons::pixel_blob();
    EXPECT_EQ(theme.size, 16u);
    for (auto const* name : { &theme.file, &theme.folder, &theme.folder_open })
        EXPECT_TRUE(file_icons::icon_offset(*name).has_value()) << *name;

    std::vector<std::pair<std::string, std::uint64_t>> icons(theme.icons.begin(), theme.icons.end());
    std::sort(icons.begin(), icons.end());
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons.front().first, "3d");
    EXPECT_EQ(icons.front().second, 0u);
    std::uint64_t at = 0;
    for (auto const& [name, offset] : icons) {
        ASSERT_EQ(offset, at) << name;
        unsigned n = blob[offset];
        ASSERT_GE(n, 1u) << name;
        at += 1 + 3 * n + 16 * 16;
    }
    EXPECT_EQ(at, blob.size());

    // The first record: one colour, so it is 260 bytes long.
    EXPECT_EQ(blob[0], 1);
    EXPECT_EQ(blob[1], 0x29);
    EXPECT_EQ(blob[2], 0xb6);
    EXPECT_EQ(blob[3], 0xf6);
    EXPECT_EQ(icons[1].second, 260u);

    for (auto const* map : { &theme.extensions, &theme.names, &theme.folders, &theme.folders_open })
        for (auto const& [key, icon] : *map) {
            EXPECT_TRUE(theme.icons.count(icon)) << key << " → " << icon;
            EXPECT_EQ(key, [&] { std::string k = key; for (char& c : k) c = char(std::tolower(static_cast<unsigned char>(c))); return k; }());
        }
}

TEST(FileIcons, FileNamesFindTheirIcons)
{
    struct Case {
        char const* file;
        char const* icon;
    };
    Case const cases[] = {
        { "main.rs", "rust" },
        { "Component.Routing.TS", "routing" }, // lower-cased, and the compound extension wins over "ts"
        { "index.d.ts", "typescript-def" },
        { "app.spec.ts", "test-ts" },
        { "justfile", "just" },
        { "package.json", "nodejs" }, // the whole name wins over "json"
        { "README.md", "readme" },
        { ".gitignore", "git" },
        { "Makefile", "makefile" },
        { "photo.JPEG", "image" },
        { "notes", "file" },        // no dot, no name entry
        { "draft.", "file" },        // only the empty suffix after the last dot
        { "data.unknownext", "file" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(icon_name_at(file_icons::icon_for_name(c.file)), c.icon) << c.file;
}

TEST(FileIcons, FoldersByNameAndState)
{
    struct Case {
        char const* folder;
        bool open;
        char const* icon;
    };
    Case const cases[] = {
        { "src", false, "folder-src" },
        { "src", true, "folder-src-open" },
        { "SRC", false, "folder-src" },
        { "__tests__", false, "folder-test" },
        { ".github", true, "folder-github-open" },
        { "node_modules", false, "folder-node" },
        { "zz-nothing", false, "folder" },
        { "zz-nothing", true, "folder-open" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(icon_name_at(file_icons::folder_icon(c.folder, c.open)), c.icon) << c.folder << " " << c.open;
}

TEST(FileIcons, IndexNeedsEveryMemberOnce)
{
    std::string const whole = R"({"size":16,"icons":{"file":0},"file":"file","folder":"file","folderOpen":"file",)"
                              R"("extensions":{},"names":{},"folders":{},"foldersOpen":{}})";
    auto theme = file_icons::parse_icon_theme(whole);
    ASSERT_FALSE(theme.is_error()) << theme.error();
    EXPECT_EQ(theme.value().icons.at("file"), 0u);

    std::string missing = whole;
    missing.replace(missing.find(R"("names":{},)"), 11, "");
    EXPECT_TRUE(file_icons::parse_icon_theme(missing).is_error());
    std::string twice = whole;
    twice.insert(1, R"("size":16,)");
    EXPECT_TRUE(file_icons::parse_icon_theme(twice).is_error());
}

TEST(FileIcons, RunsMergeEqualCellsOfARow)
{
    // Two colours; row 0 empty, row 1 one colour across, row 2 two runs and a gap.
    std::vector<unsigned char> blob { 2, 0x11, 0x22, 0x33, 0xaa, 0xbb, 0xcc };
    std::vector<unsigned char> cells(256, 0);
    std::fill(cells.begin() + 16, cells.begin() + 32, 1);
    cells[32 + 0] = 2;
    cells[32 + 1] = 2;
    cells[32 + 5] = 1;
    blob.insert(blob.end(), cells.begin(), cells.end());

    auto runs = file_icons::icon_runs(blob, 0, 16);
    std::vector<file_icons::Run> expected {
        { 0, 1, 16, 0x112233 },
        { 0, 2, 2, 0xaabbcc },
        { 5, 2, 1, 0x112233 },
    };
    EXPECT_EQ(runs, expected);
    // A record cut short draws nothing rather than reading past the blob.
    blob.resize(100);
    EXPECT_TRUE(file_icons::icon_runs(blob, 0, 16).empty());
}

}
