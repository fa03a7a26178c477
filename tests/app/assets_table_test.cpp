#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "gui/raster.h"

namespace {

std::string text(std::span<unsigned char const> bytes) { return { bytes.begin(), bytes.end() }; }

TEST(Assets, ExactPathsOnly)
{
    auto folder = assets::load("icons/folder.svg");
    ASSERT_TRUE(folder);
    EXPECT_NE(text(*folder).find("<svg"), std::string::npos);
    for (char const* miss : { "icons/Folder.svg", "icons/folder", "/icons/folder.svg", "icons/./folder.svg", "icons\\folder.svg", "" })
        EXPECT_FALSE(assets::load(miss)) << miss;
}

TEST(Assets, SharedBrandBytes)
{
    auto cn = assets::load("brands/minimax-cn.color.svg");
    auto plain = assets::load("brands/minimax.color.svg");
    ASSERT_TRUE(cn && plain);
    EXPECT_EQ(cn->data(), plain->data());
    EXPECT_EQ(assets::load("brands/qwen-cn.color.svg")->data(), assets::load("brands/qwen.color.svg")->data());
    EXPECT_EQ(assets::load("brands/moonshot-cn.svg")->data(), assets::load("brands/moonshot.svg")->data());
    EXPECT_NE(assets::load("brands/openai.svg")->data(), assets::load("brands/opencode.svg")->data());
}

TEST(Assets, ListsInTableOrder)
{
    auto all = assets::list("");
    ASSERT_EQ(all.size(), 303u);
    EXPECT_EQ(all.front(), "icons/activity.svg");
    EXPECT_EQ(all[33], "icons/brand-tarvel.svg");
    EXPECT_EQ(all[286], "icons/zoom-out.svg");
    EXPECT_EQ(all[287], "brands/claude.color.svg");
    std::vector<std::string_view> brands = assets::list("brands/");
    std::vector<std::string_view> expected = { "brands/claude.color.svg", "brands/codex.color.svg", "brands/cursor.svg",
        "brands/deepseek.color.svg", "brands/gemini.color.svg", "brands/minimax-cn.color.svg", "brands/minimax.color.svg",
        "brands/moonshot-cn.svg", "brands/moonshot.svg", "brands/openai.svg", "brands/opencode.svg",
        "brands/openrouter.color.svg", "brands/qwen-cn.color.svg", "brands/qwen.color.svg", "brands/zai.svg", "brands/zhipu.color.svg" };
    EXPECT_EQ(brands, expected);
    EXPECT_TRUE(assets::list("fonts/").empty());
    EXPECT_TRUE(assets::list("nothing").empty());
    EXPECT_EQ(assets::list("icons/chevron-").size(), 7u);
    for (auto path : all)
        EXPECT_TRUE(assets::load(path)) << path;
}

// Every table of a face as FreeType reads it, the checksum adjustment of head aside: it
// sums the file, which differs between a WOFF2 and the plain font inside it.
std::map<FT_ULong, std::string> sfnt_tables(FT_Face face)
{
    std::map<FT_ULong, std::string> out;
    FT_ULong count = 0;
    FT_Sfnt_Table_Info(face, 0, nullptr, &count);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_ULong tag = 0, length = 0;
        if (FT_Sfnt_Table_Info(face, i, &tag, &length) != 0)
            continue;
        std::string bytes(length, '\0');
        FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte*>(bytes.data()), &length);
        if (tag == TTAG_head && bytes.size() >= 12)
            bytes.replace(8, 4, 4, '\0');
        out.emplace(tag, std::move(bytes));
    }
    return out;
}

// The mono faces are embedded as the plain fonts inside their WOFF2 files, which the start
// opens without decoding: the same tables, so the same glyphs, metrics and shaping.
TEST(Assets, MonoFontFacesAreThePlainFontsOfTheirSources)
{
    std::map<std::string, std::string> sources;
    std::ifstream map(TARVEL_SOURCE_DIR "/assets/asset-map.tsv");
    for (std::string line; std::getline(map, line);) {
        if (auto tab = line.find('\t'); line.starts_with("fonts/") && tab != std::string::npos)
            sources[line.substr(6, tab - 6)] = TARVEL_SOURCE_DIR "/deps/node_modules/" + line.substr(tab + 1);
    }
    if (!std::filesystem::exists(TARVEL_SOURCE_DIR "/deps/node_modules"))
        GTEST_SKIP() << "deps not installed";
    auto fonts = assets::font_files();
    ASSERT_FALSE(fonts.empty());
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (auto const& f : fonts) {
        ASSERT_GE(f.bytes.size(), 4u);
        EXPECT_EQ(text(f.bytes.first(4)), std::string("\0\1\0\0", 4)) << f.name;
        auto source = sources.find(std::string(f.name));
        ASSERT_NE(source, sources.end()) << f.name;
        FT_Face embedded = nullptr, woff2 = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(library, f.bytes.data(), FT_Long(f.bytes.size()), 0, &embedded), 0) << f.name;
        ASSERT_EQ(FT_New_Face(library, source->second.c_str(), 0, &woff2), 0) << source->second;
        auto tables = sfnt_tables(embedded);
        EXPECT_GE(tables.size(), 10u) << f.name;
        EXPECT_TRUE(tables == sfnt_tables(woff2)) << f.name;
        FT_Done_Face(embedded);
        FT_Done_Face(woff2);
    }
    FT_Done_FreeType(library);
}

}

// Start-up draws its icons from the coverage made at build time: it must be what the
// rasteriser draws at run time, for every icon, and only for the square sizes it holds.
TEST(Assets, CoverageDrawnAheadMatchesTheRasteriser)
{
    for (auto path : assets::list("icons/")) {
        auto bytes = assets::load(path);
        ASSERT_TRUE(bytes);
        for (int size : { 11, 14, 16, 20, 24 }) {
            auto ahead = assets::coverage(path, size, size);
            ASSERT_TRUE(ahead) << path << " at " << size;
            auto drawn = gui::rasterize_svg(*bytes, size, size, true);
            ASSERT_TRUE(drawn.is_ok()) << path;
            ASSERT_TRUE(std::equal(ahead->begin(), ahead->end(), (*drawn)->pixels.begin(), (*drawn)->pixels.end())) << path << " at " << size;
        }
    }
    EXPECT_FALSE(assets::coverage("icons/folder.svg", 16, 14));
    EXPECT_FALSE(assets::coverage("icons/folder.svg", 15, 15));
    EXPECT_FALSE(assets::coverage("brands/openai.svg", 16, 16));
    EXPECT_FALSE(assets::coverage("icons/nothing.svg", 16, 16));
}
