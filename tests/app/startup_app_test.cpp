#include <gtest/gtest.h>

#include <thread>

#include "app/shell/actions.h"
#include "app/shell/image_client.h"
#include "app/shell/keymap.h"
#include "app/shell/startup.h"
#include "app/kit/toast.h"
#include "gui/platform_headless.h"
#include "gui/test_app.h"
#include "gui/window.h"
#include "state_env.h"
#include "texts/i18n.h"
#include "app/shell/update_notices.h"

namespace {

struct Started : test_env::TempHome {
    explicit Started(std::string const& state_json)
    {
        env().set("LANGUAGE", std::nullopt);
        env().set("LC_ALL", std::nullopt);
        env().set("LC_MESSAGES", std::nullopt);
        env().set("LANG", "ja_JP.UTF-8");
        env().set("QUORBS_QUIET_LAUNCH", std::nullopt);
        write(data() / "state.json", state_json);
        app::app_startup(app.app());
        app.run_until_idle();
    }
    ~Started() { i18n::ui_language = 0; }
    gui::TestApp app;
};

}

TEST(AppStartup, BindsKeysBuildsMenusAndOpensTheWindow)
{
    Started s(R"({"prefs":{"lang":"zh-Hans"}})");
    auto& cx = s.app.app();
    EXPECT_EQ(cx.keymap().bindings().size(), keymap::default_bindings().size());
    EXPECT_TRUE(std::dynamic_pointer_cast<app::ImageClient>(cx.http_client()));

    ASSERT_EQ(cx.menus().size(), 3u);
    EXPECT_EQ(cx.menus()[0].name, "TarvelCode");
    EXPECT_EQ(cx.menus()[1].name, "文件");
    EXPECT_EQ(cx.menus()[1].items[0].label, "打开项目…");

    auto windows = cx.windows();
    ASSERT_EQ(windows.size(), 1u);
    auto& window = windows[0]->platform_window();
    EXPECT_EQ(window.title(), "TarvelCode");
    // The test display is 1920 × 1080.
    EXPECT_EQ(window.content_size().width, 1152);
    EXPECT_FLOAT_EQ(window.content_size().height, 0.72f * 1080);
}

TEST(AppStartup, SavedLanguageThatIsNoCodeFollowsTheLocale)
{
    Started s(R"({"prefs":{"lang":"xx"}})");
    EXPECT_EQ(s.app.app().menus()[1].name, "ファイル");
    EXPECT_EQ(s.app.app().menus()[1].items[0].label, "プロジェクトを開く…");
}

TEST(AppStartup, DevToastsReplaceByKey)
{
    Started s("{}");
    auto& cx = s.app.app();
    EXPECT_TRUE(cx.dispatch_global_action(quorbs::DevToasts {}));
    EXPECT_TRUE(cx.dispatch_global_action(quorbs::DevToasts {}));
    auto const& toasts = cx.global<toast::ToastList>().toasts();
    ASSERT_EQ(toasts.size(), 3u);
    EXPECT_EQ(*toasts[0].text, "Claude Code detected");
    EXPECT_EQ(*toasts[1].detail_text.value(), "Connect it in Settings → Game View.");
    EXPECT_EQ(*toasts[2].key.value(), "sample-error");
    EXPECT_EQ(toasts[2].kind, toast::Kind::Error);
}

TEST(AppStartup, BuildWithoutAnUpdateServiceSaysSo)
{
    Started s("{}");
    auto& cx = s.app.app();
    ASSERT_TRUE(cx.has_global<update::Status>());
    auto const* state = std::get_if<update::Unavailable>(&cx.global<update::Status>().state);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->reason, "development build");
}

TEST(AppStartup, QuitAndClosingTheLastWindowEndTheApplication)
{
    {
        Started s("{}");
        EXPECT_TRUE(s.app.app().dispatch_global_action(quorbs::Quit {}));
        EXPECT_TRUE(s.app.platform().quit_requested());
    }
    {
        Started s("{}");
        EXPECT_FALSE(s.app.platform().quit_requested());
        s.app.app().close_window(s.app.app().windows()[0]->id());
        EXPECT_TRUE(s.app.platform().quit_requested());
    }
}

TEST(AppStartup, SavedReducedMotionIsOnBeforeTheWindowOpens)
{
    Started s(R"({"prefs":{"reduce_motion":true}})");
    EXPECT_TRUE(s.app.app().reduce_motion());
}

TEST(AppStartup, DamagedStateStillStarts)
{
    Started s(R"({"prefs":{"lang":"zh-Hans"}} trailing)");
    // The defaults: no saved language, so the locale (Japanese here) decides.
    EXPECT_EQ(s.app.app().menus()[2].name, "表示");
    EXPECT_EQ(s.app.app().windows().size(), 1u);
}
