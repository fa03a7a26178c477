/*
 * Runs the update check in the background, publishes each outcome as a global status, and installs
 * a found update on request. A check that fails or finds nothing schedules the next one, while a
 * find shows a toast and stores the `Ready` value as a second global. The install works from that
 * stored value, so it does nothing until a check has put it there. The texts depend on the action
 * `Ready` holds, either opening a download page or restarting.
 */
#include "app/shell/update_notices.h"

#include <fmt/format.h>

#include "app/kit/toast.h"
#include "app/shell/state.h"
#include "base/log.h"
#include "texts/i18n.h"
#include "update/install.h"

namespace update {

namespace {

constexpr i18n::Message READY_TITLE { "Update ready", "更新已就绪", "アップデートの準備完了" };
constexpr i18n::Message FAILED_TITLE { "Update failed", "更新失败", "アップデートに失敗しました" };
constexpr i18n::Message BODY_DOWNLOAD { "TarvelCode {} is available. Click Update to download it.", "TarvelCode {} 已发布，点更新去下载。",
    "TarvelCode{}が公開されました。アップデートをクリックしてダウンロードします。" };
constexpr i18n::Message BODY_RESTART { "TarvelCode {} is ready. Click Update to restart.", "TarvelCode {} 已就绪。点更新即重启。",
    "TarvelCode{}の準備ができました。アップデートをクリックすると再起動します。" };
constexpr i18n::Message BUTTON_DOWNLOAD { "Download TarvelCode {}", "下载 TarvelCode {}", "TarvelCode{}をダウンロード" };
constexpr i18n::Message BUTTON_RESTART { "Update to {} and restart", "更新到 {} 并重启", "{}にアップデートして再起動" };

bool downloads(Ready const& ready) { return std::holds_alternative<OpenDownloadPage>(ready.action); }

// The pattern is chosen by language at run time, so `fmt::runtime` is needed and the compiler
// cannot check it. Each translation may hold just one `{}`, as a second would throw for want of an
// argument.
std::string with_version(i18n::Message const& message, std::string const& version)
{
    return fmt::format(fmt::runtime(i18n::pick(message)), version);
}

void set_state(gui::App& app, UpdateState state) { app.set_global(Status { std::move(state) }); }

void run_check(Updater updater, gui::App& app)
{
    // Both lambdas hold their own copy of the updater, since they run after this call has
    // returned.
    auto task = app.spawn_background([updater] { return check_for_update(updater); },
        [updater](UpdateCheck result, gui::App& app) {
            if (auto* error = std::get_if<base::Error>(&result)) {
                base::log("update check failed", error->message);
                set_state(app, Failed { error->message });
            } else if (std::holds_alternative<NothingNewer>(result)) {
                set_state(app, Checked { base::clock().now() });
            } else {
                auto ready = std::get<Ready>(std::move(result));
                toast::show(app, toast::Toast::create(toast::Kind::Success, std::string(i18n::pick(READY_TITLE))).detail(found_body(ready)).with_key("update"));
                set_state(app, Found { ready.version });
                // The move comes last because the toast body and the `Found` status still read
                // `ready`.
                app.set_global(std::move(ready));
                app.refresh_windows();
                // A found update ends the checks until the next start.
                return;
            }
            // The wait starts once a result is in, so the checks of one chain never overlap
            // however long one takes.
            app.after(CHECK_PERIOD, [updater](gui::App& app) { run_check(updater, app); }).detach();
        });
    task.detach();
}

}

std::string button_label(Ready const& ready) { return with_version(downloads(ready) ? BUTTON_DOWNLOAD : BUTTON_RESTART, ready.version); }

std::string found_body(Ready const& ready) { return with_version(downloads(ready) ? BODY_DOWNLOAD : BODY_RESTART, ready.version); }

void start_updates(gui::App& app) { start_updates(app, Updater::create()); }

void start_updates(gui::App& app, base::Result<Updater> updater)
{
    if (updater.is_error()) {
        set_state(app, Unavailable { updater.error() });
        return;
    }
    updater->clear_stage();
    set_state(app, Checking {});
    run_check(std::move(updater).value(), app);
}

void restart_into_update(gui::App& app)
{
    auto* ready = app.try_global<Ready>();
    if (!ready)
        return;
    // The new copy reads the window's state as it starts.
    state::finish_saves();
    auto applied = apply_and_restart(*ready);
    if (applied.is_ok()) {
        if (!*applied)
            app.quit();
        return;
    }
    base::log(fmt::format("cannot install {}", ready->version), applied.error());
    // `ready` points into this global, so the log line above must read the version first. With it
    // gone, another call returns at the null test.
    app.remove_global<Ready>();
    set_state(app, Failed { applied.error() });
    toast::show(app, toast::Toast::create(toast::Kind::Error, std::string(i18n::pick(FAILED_TITLE))).detail(applied.error()).with_key("update"));
    app.refresh_windows();
}

}
