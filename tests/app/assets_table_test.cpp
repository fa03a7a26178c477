#include <algorithm>
#include <string>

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

TEST(Assets, MonoFontFacesAreEmbedded)
{
    auto fonts = assets::font_files();
    ASSERT_FALSE(fonts.empty());
    for (auto const& f : fonts) {
        ASSERT_GE(f.bytes.size(), 4u);
        EXPECT_EQ(text(f.bytes.first(4)), "wOF2") << f.name;
    }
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
