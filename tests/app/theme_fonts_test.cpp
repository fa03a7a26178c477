#include <gtest/gtest.h>

#include "app/kit/fonts.h"
#include "app/shell/settings.h"
#include "texts/i18n.h"

namespace {

class ThemeFonts : public ::testing::Test {
protected:
    void TearDown() override
    {
        i18n::set_language("en");
        settings::publish(settings::Settings {});
    }
};

TEST_F(ThemeFonts, FallbacksFollowTheLanguage)
{
    i18n::set_language("en");
    EXPECT_EQ(theme::font_fallbacks(), (std::vector<std::string> { "Menlo", "PingFang SC", "Noto Sans Mono CJK SC", "DejaVu Sans Mono" }));
    i18n::set_language("ja");
    EXPECT_EQ(theme::font_fallbacks(),
        (std::vector<std::string> { "Menlo", "Hiragino Sans", "PingFang SC", "Noto Sans Mono CJK SC", "DejaVu Sans Mono" }));
    i18n::set_language("zh-Hans");
    EXPECT_EQ(theme::font_fallbacks().size(), 4u);
}

TEST_F(ThemeFonts, DefaultsAndBold)
{
    settings::publish(settings::Settings {});
    gui::Font ui = theme::ui_font();
    EXPECT_EQ(ui.family, "Maple Mono CN");
    EXPECT_EQ(ui.weight, 600);
    ASSERT_EQ(ui.features.size(), 1u);
    EXPECT_EQ(std::string(ui.features[0].tag, 4), "calt");
    EXPECT_EQ(ui.features[0].value, 0u);
    EXPECT_EQ(theme::mono_font(false).weight, 400);
    EXPECT_EQ(theme::mono_font(true).weight, 700);
    EXPECT_EQ(theme::small_text(), 0.875f * 17);
    EXPECT_EQ(theme::emphasised_weight(), 700);
}

TEST_F(ThemeFonts, ConfiguredWeightsAndStyle)
{
    settings::Settings s;
    s.terminal_font.family = "Iosevka";
    s.terminal_font.weight = 300;
    s.ui_font.weight = 850;
    settings::publish(s);
    EXPECT_EQ(theme::mono_font(true).weight, 700);
    gui::Font italic = theme::mono_font(false, gui::FontStyle::Italic);
    EXPECT_EQ(italic.family, "Iosevka");
    EXPECT_EQ(italic.weight, 300);
    EXPECT_EQ(italic.style, gui::FontStyle::Italic);
    EXPECT_EQ(theme::emphasised_weight(), 900);
}

}
