/*
 * Checks the update notices from the first check to the user's answer, with shell scripts standing
 * in for curl and the browser opener. A Service writes the scripts and a manifest into a temporary
 * home. Its start method then runs the start-up and turns the loop until the Status global leaves
 * Checking. The tests read the outcome from the app's globals: Status for the check, Ready for the
 * offer and ToastList for what the user sees. Scripts run in real time while the app's clock moves
 * only by hand, so waits for a script poll with a bound.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/kit/toast.h"
#include "app/shell/update_notices.h"
#include "base/fs.h"
#include "gui/test_app.h"
#include "state_env.h"
#include "texts/i18n.h"

namespace fs = std::filesystem;

namespace {

// A curl that answers every address with one manifest, reached as itself.
struct Service : test_env::TempHome {
    explicit Service(std::string const& manifest)
    {
        auto bin = data() / "fake-bin";
        fs::create_directories(bin);
        write(bin / "latest.json", manifest);
        // The empty loop leaves the last argument in url, so this works only while the address
        // comes last on the command line. The manifest goes to standard output and the address to
        // standard error behind a marker, which reports the request as having ended where it
        // began, without a redirect.
        write(bin / "curl", "#!/bin/sh\nfor url; do :; done\ncat '" + (bin / "latest.json").string() + "'\nprintf '\\nquorbs-effective-url:%s\\n' \"$url\" >&2\n");
        write(bin / "xdg-open", "#!/bin/sh\necho \"$1\" > '" + (bin / "opened").string() + "'\n");
        fs::permissions(bin / "curl", fs::perms(0755));
        fs::permissions(bin / "xdg-open", fs::perms(0755));
        // The fake directory comes first so that xdg-open resolves to the script above; the system
        // directories stay because the scripts need cat.
        env().set("PATH", bin.string() + ":/usr/bin:/bin");
        env().set("APPIMAGE", std::nullopt);
        service = update::Service { "https://dl.example.org/releases", "dl.example.org", "unused here", (bin / "curl").string() };
        opened = bin / "opened";
    }

    // Runs the start-up and waits for the first check to land.
    update::UpdateState start(gui::TestApp& app)
    {
        update::start_updates(app.app(), update::Updater::create(service));
        // Gives up after 500 rounds of 10 ms, about 5 s. A check that never lands is returned as
        // Checking, which fails the caller's assertion instead of hanging the run.
        for (int i = 0; i < 500 && std::holds_alternative<update::Checking>(app.app().global<update::Status>().state); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            app.run_until_idle();
        }
        return app.app().global<update::Status>().state;
    }

    update::Service service;
    fs::path opened;
};

std::string manifest(std::string const& version)
{
    // The version is pasted in unescaped, so it must hold no quote or backslash. The installer and
    // archive addresses differ so that a test can tell which one was opened.
    return R"({"version":")" + version
        + R"(","notes":"","pub_date":"","platforms":{"linux-x86_64":{"installer":"https://dl.example.org/releases/page","archive":"https://dl.example.org/releases/f","signature":"","sha256":""}}})";
}

}

TEST(UpdateNotices, FoundDownloadIsAnnouncedAndOpensTheBrowser)
{
    Service service(manifest("0.2.0"));
    gui::TestApp app;
    i18n::ui_language = 2;
    auto state = service.start(app);
    ASSERT_TRUE(std::holds_alternative<update::Found>(state));
    EXPECT_EQ(std::get<update::Found>(state).version, "0.2.0");
    ASSERT_TRUE(app.app().has_global<update::Ready>());
    auto const& ready = app.app().global<update::Ready>();
    EXPECT_EQ(update::button_label(ready), "TarvelCode0.2.0をダウンロード");
    auto const& toasts = app.app().global<toast::ToastList>().toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(*toasts[0].text, "アップデートの準備完了");
    EXPECT_EQ(*toasts[0].detail_text.value(), "TarvelCode0.2.0が公開されました。アップデートをクリックしてダウンロードします。");
    // The language is a global shared by the tests of this process, and a later one expects
    // English texts.
    i18n::ui_language = 0;

    update::restart_into_update(app.app());
    // The opener runs detached.
    for (int i = 0; i < 500 && base::read_file(service.opened).value_or("").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The page is the manifest's installer address, not its archive; the newline comes from the
    // script's echo.
    EXPECT_EQ(base::read_file(service.opened).value_or(""), "https://dl.example.org/releases/page\n");
    EXPECT_TRUE(app.app().has_global<update::Ready>()); // the offer stays
    EXPECT_FALSE(app.platform().quit_requested());
}

TEST(UpdateNotices, FailedCheckIsNoToastAndRetriesLater)
{
    Service service("not json");
    gui::TestApp app;
    auto state = service.start(app);
    ASSERT_TRUE(std::holds_alternative<update::Failed>(state));
    EXPECT_TRUE(std::get<update::Failed>(state).text.starts_with("latest.json: "));
    // The list may not exist at all when no toast was ever shown, so a missing list passes as well
    // as an empty one.
    EXPECT_FALSE(app.app().try_global<toast::ToastList>() && !app.app().global<toast::ToastList>().toasts().empty());

    // Six hours later the next check finds the same release as current: nothing newer.
    service.write(service.data() / "fake-bin" / "latest.json", manifest("0.1.3"));
    app.advance_clock(update::CHECK_PERIOD);
    for (int i = 0; i < 500 && std::holds_alternative<update::Failed>(app.app().global<update::Status>().state); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.run_until_idle();
    }
    EXPECT_TRUE(std::holds_alternative<update::Checked>(app.app().global<update::Status>().state));
}

TEST(UpdateNotices, InstallFailureWithdrawsTheOffer)
{
    Service service(manifest("0.2.0"));
    gui::TestApp app;
    service.start(app);
    // Overwrites the download offer with a staged one whose file was never created, so the install
    // has to fail at its first look at it.
    app.app().set_global(update::Ready { "0.2.0", update::ReplaceAppImage { service.data() / "gone", service.data() / "T.AppImage" } });
    update::restart_into_update(app.app());
    EXPECT_FALSE(app.app().has_global<update::Ready>());
    auto const* failed = std::get_if<update::Failed>(&app.app().global<update::Status>().state);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "the staged update is gone");
    auto const& toasts = app.app().global<toast::ToastList>().toasts();
    ASSERT_EQ(toasts.size(), 1u); // replaced the "Update ready" toast
    EXPECT_EQ(*toasts[0].text, "Update failed");
    EXPECT_EQ(*toasts[0].key.value(), "update");
}
