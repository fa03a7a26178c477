#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "texts/i18n.h"
#include "texts/messages.h"

namespace {

char const* const LOCALE_VARIABLES[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };

// Sets the four locale variables for one case and puts them back afterwards.
class LocaleEnv {
public:
    explicit LocaleEnv(std::map<std::string, std::string> const& values)
    {
        for (char const* name : LOCALE_VARIABLES) {
            if (char const* old = std::getenv(name))
                m_saved[name] = old;
            auto it = values.find(name);
            if (it == values.end())
                ::unsetenv(name);
            else
                ::setenv(name, it->second.c_str(), 1);
        }
    }
    ~LocaleEnv()
    {
        for (char const* name : LOCALE_VARIABLES) {
            auto it = m_saved.find(name);
            if (it == m_saved.end())
                ::unsetenv(name);
            else
                ::setenv(name, it->second.c_str(), 1);
        }
        i18n::ui_language = 0;
    }

private:
    std::map<std::string, std::string> m_saved;
};

}

TEST(Locale, NamesAreNormalisedAndListedOnce)
{
    LocaleEnv env({ { "LANGUAGE", "fr:ja_JP.UTF-8:fr" }, { "LC_ALL", "de_DE@euro" }, { "LC_MESSAGES", "ja_JP" }, { "LANG", "zh_CN.UTF-8" } });
    EXPECT_EQ(i18n::locale_names(), (std::vector<std::string> { "fr", "ja-JP", "de-DE", "zh-CN" }));
}

TEST(Locale, EmptyAndInvalidVariablesAreSkipped)
{
    LocaleEnv env({ { "LANGUAGE", "" }, { "LC_ALL", "\xff\xfe" }, { "LANG", "en_GB" } });
    EXPECT_EQ(i18n::locale_names(), (std::vector<std::string> { "en-GB" }));
}

TEST(Locale, LanguageFromNames)
{
    using i18n::Language;
    struct Case {
        std::vector<std::string> names;
        Language expected;
    };
    Case const cases[] = {
        { { "fr", "ja-JP" }, Language::Japanese },
        { { "C", "zh-TW" }, Language::Chinese },
        { { "EN-us", "ja" }, Language::English },
        { { "ZH" }, Language::Chinese },
        { { "de", "j" }, Language::English },
        { {}, Language::English },
    };
    for (auto const& c : cases)
        EXPECT_EQ(i18n::locale_language(c.names), c.expected) << ::testing::PrintToString(c.names);
}

TEST(Language, SavedCodeOrSystemLocale)
{
    struct Case {
        std::optional<std::string> code;
        std::map<std::string, std::string> env;
        std::uint8_t expected;
    };
    Case const cases[] = {
        { "zh-Hans", { { "LANG", "ja_JP.UTF-8" } }, 1 },
        { "ja", {}, 2 },
        { "en", { { "LANG", "ja_JP.UTF-8" } }, 0 },
        // Not a code: the locale decides.
        { "zh-hans", { { "LANG", "ja_JP.UTF-8" } }, 2 },
        { "zh", { { "LANG", "ja_JP.UTF-8" } }, 2 },
        { "EN", { { "LANG", "zh_CN.UTF-8" } }, 1 },
        { "", { { "LANGUAGE", "fr:ja_JP" } }, 2 },
        { std::nullopt, { { "LC_ALL", "C" }, { "LANG", "zh_TW.UTF-8" } }, 1 },
        { std::nullopt, {}, 0 },
    };
    for (auto const& c : cases) {
        LocaleEnv env(c.env);
        i18n::ui_language = 7;
        if (c.code)
            i18n::set_language(std::string_view(*c.code));
        else
            i18n::set_language(std::nullopt);
        EXPECT_EQ(i18n::ui_language.load(), c.expected) << c.code.value_or("(none)");
    }
}

TEST(Language, PickFollowsTheByte)
{
    LocaleEnv env({});
    struct Case {
        std::uint8_t byte;
        std::string_view file_menu;
        std::string years;
    };
    Case const cases[] = {
        { 0, "File", "1 year ago" },
        { 1, "文件", "1 年前" },
        { 2, "ファイル", "1年前" },
        { 3, "File", "1 year ago" },
        { 255, "File", "1 year ago" },
    };
    for (auto const& c : cases) {
        i18n::ui_language = c.byte;
        EXPECT_EQ(i18n::menu_file(), c.file_menu) << int(c.byte);
        EXPECT_EQ(i18n::years_ago(1), c.years) << int(c.byte);
    }
}

TEST(Plural, TemplateAndDigits)
{
    EXPECT_EQ(i18n::plural(0, 1, "# year ago", "# years ago"), "1 year ago");
    EXPECT_EQ(i18n::plural(0, 0, "# year ago", "# years ago"), "0 years ago");
    EXPECT_EQ(i18n::plural(0, 2, "# year ago", "# years ago"), "2 years ago");
    EXPECT_EQ(i18n::plural(1, 1, "one", "many #"), "many 1");
    EXPECT_EQ(i18n::plural(0, 1234567, "#", "# and #"), "1234567 and 1234567");
    EXPECT_EQ(i18n::plural(0, 5, "", "no count"), "no count");
    EXPECT_EQ(i18n::plural(0, 5, "", ""), "");
    EXPECT_EQ(i18n::plural(0, 18446744073709551615ull, "", "#"), "18446744073709551615");
}

TEST(Plural, CountBearingTexts)
{
    LocaleEnv env({});
    i18n::ui_language = 0;
    EXPECT_EQ(i18n::months_ago(1), "1 month ago");
    EXPECT_EQ(i18n::params_label(3), "+3 params");
    EXPECT_EQ(i18n::binary_file_label(1), "Binary file · 1 byte");
    EXPECT_EQ(i18n::update_checked_label(1), "Checked 1 minute ago. Checks again every 6 hours.");
    EXPECT_EQ(i18n::update_checked_label(12), "Checked 12 minutes ago. Checks again every 6 hours.");
    i18n::ui_language = 1;
    EXPECT_EQ(i18n::params_label(1), "+1 个参数");
    EXPECT_EQ(i18n::binary_file_label(2048), "二进制文件 · 2048 字节");
    EXPECT_EQ(i18n::update_checked_label(5), "5 分钟前检查过。每 6 小时再查一次。");
    i18n::ui_language = 2;
    EXPECT_EQ(i18n::months_ago(3), "3か月前");
    EXPECT_EQ(i18n::update_checked_label(1), "1分前に確認しました。6時間ごとに再確認します。");
}

TEST(Catalogue, SharedAccessorsAndTables)
{
    LocaleEnv env({});
    i18n::ui_language = 2;
    EXPECT_EQ(i18n::group_heading(5), "ファイル");
    EXPECT_EQ(i18n::group_heading(4), "ターミナル編集");
    EXPECT_EQ(i18n::group_heading(6), "");
    EXPECT_EQ(i18n::PREFERENCE_PAGES[3].title, &i18n::game_view);
    EXPECT_EQ(i18n::PREFERENCE_PAGES[8].description(), "バージョンとアップデート。");
    i18n::ui_language = 0;
    EXPECT_EQ(i18n::find_earlier_match(), "Find Earlier Match");
    EXPECT_EQ(i18n::open_settings(), "Settings…");
    EXPECT_EQ(i18n::git(), "Git");
}
