#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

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


// The face files go where no other user can swap them.
TEST(ThemeFontDir, PrivateAndNeverAnotherUsersOrALink)
{
    auto saved_runtime = std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR")) : std::nullopt;
    auto saved_tmp = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    auto scratch = std::filesystem::temp_directory_path() / ("font-dir-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch / "runtime");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", scratch.c_str(), 1);
    auto usual = scratch / ("tarvel-quorbs-fonts-" + std::to_string(::getuid()));
    auto mode = [](std::filesystem::path const& p) {
        struct stat st { };
        ::lstat(p.c_str(), &st);
        return st.st_mode & 0777;
    };
    enum class Before { Nothing, OpenDir, Link, File, ForeignDir };
    struct Case {
        Before before;
        bool usual_name;
    };
    Case const cases[] = { { Before::Nothing, true }, { Before::OpenDir, true }, { Before::Link, false }, { Before::File, false },
        { Before::ForeignDir, false } };
    // Look-alikes of a taken name's folder that the next start must not take: a link to a
    // private folder, and a folder others can write to.
    auto const lookalike_link = scratch / ("tarvel-quorbs-fonts-" + std::to_string(::getuid()) + "-aaaaaa");
    auto const lookalike_open = scratch / ("tarvel-quorbs-fonts-" + std::to_string(::getuid()) + "-bbbbbb");
    std::filesystem::create_directories(scratch / "private");
    ::chmod((scratch / "private").c_str(), 0700);
    std::filesystem::create_directory_symlink(scratch / "private", lookalike_link);
    std::filesystem::create_directory(lookalike_open);
    ::chmod(lookalike_open.c_str(), 0755);
    for (auto const& c : cases) {
        std::filesystem::remove_all(usual);
        auto elsewhere = scratch / "elsewhere";
        std::filesystem::create_directories(elsewhere);
        if (c.before == Before::OpenDir) {
            std::filesystem::create_directory(usual);
            ::chmod(usual.c_str(), 0777);
        } else if (c.before == Before::Link) {
            std::filesystem::create_directory_symlink(elsewhere, usual);
        } else if (c.before == Before::File) {
            std::ofstream(usual) << "x";
        } else if (c.before == Before::ForeignDir) {
            // Only root can give a folder to another user; File and Link take the same way.
            if (::geteuid() != 0)
                continue;
            std::filesystem::create_directory(usual);
            ASSERT_EQ(::chown(usual.c_str(), 65534, 65534), 0);
        }
        testing::internal::CaptureStderr();
        auto dir = theme::embedded_font_dir();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(dir.is_ok()) << dir.error();
        EXPECT_EQ(*dir == usual, c.usual_name) << static_cast<int>(c.before) << " " << dir->string();
        EXPECT_EQ(dir->parent_path(), scratch);
        EXPECT_NE(*dir, lookalike_link);
        EXPECT_NE(*dir, lookalike_open);
        EXPECT_TRUE(std::filesystem::is_directory(*dir) && !std::filesystem::is_symlink(*dir));
        EXPECT_EQ(mode(*dir), 0700u) << static_cast<int>(c.before);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)); // a link's target is left alone
        // The next start takes the same folder again instead of leaving one more behind.
        testing::internal::CaptureStderr();
        EXPECT_EQ(theme::embedded_font_dir().value_or({}), *dir) << static_cast<int>(c.before);
        testing::internal::GetCapturedStderr();
        if (*dir != usual)
            std::filesystem::remove_all(*dir);
    }
    // The runtime directory comes first.
    ::setenv("XDG_RUNTIME_DIR", (scratch / "runtime").c_str(), 1);
    EXPECT_EQ(theme::embedded_font_dir().value(), scratch / "runtime" / "tarvel-quorbs-fonts");
    EXPECT_EQ(mode(scratch / "runtime" / "tarvel-quorbs-fonts"), 0700u);

    std::filesystem::remove_all(scratch);
    if (saved_runtime)
        ::setenv("XDG_RUNTIME_DIR", saved_runtime->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    if (saved_tmp)
        ::setenv("TMPDIR", saved_tmp->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}
