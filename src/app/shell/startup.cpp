/*
 * Prepares the process and then the GUI application. One part picks the terminal type from the
 * terminfo entries found on disk and sets it in the environment, where it reaches only child
 * processes started afterwards. Another puts the quorbs tool into the data directory's bin folder,
 * as a link or a copy. app_startup then registers keys and actions, applies the saved preferences,
 * builds the menus and opens the window, in an order where later steps use what earlier ones set.
 */
#include "app/shell/startup.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/shell/actions.h"
#include "app/shell/image_client.h"
#include "app/shell/keymap.h"
#include "app/kit/motion.h"
#include "app/shell/state.h"
#include "app/kit/theme.h"
#include "app/kit/toast.h"
#include "app/workspace/workspace.h"
#include "base/fs.h"
#include "base/log.h"
#include "gui/div.h"
#include "gui/window.h"
#include "hive/paths.h"
#include "texts/i18n.h"
#include "app/shell/update_notices.h"
#include "base/fs.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Lists the places to search, not checked for existence. TERMINFO takes the place of the home
// folder's .terminfo, while the other sources add to the list.
std::vector<fs::path> terminfo_dirs()
{
    std::vector<fs::path> dirs;
    if (char const* dir = std::getenv("TERMINFO"))
        dirs.emplace_back(dir);
    else if (auto home = hive::home_dir())
        dirs.push_back(*home / ".terminfo");
    if (char const* list = std::getenv("TERMINFO_DIRS")) {
        std::string_view rest = list;
        for (;;) {
            auto colon = rest.find(':');
            auto piece = rest.substr(0, colon);
            // Empty pieces are skipped, so "/a::/b" gives /a and /b.
            if (!piece.empty())
                dirs.emplace_back(piece);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (char const* prefix = std::getenv("PREFIX")) {
        for (char const* sub : { "etc/terminfo", "lib/terminfo", "share/terminfo" })
            dirs.push_back(fs::path(prefix) / sub);
    }
    for (char const* dir : { "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo" })
        dirs.emplace_back(dir);
    return dirs;
}

// A regular file's size, read without following a link; none for anything else.
std::optional<std::uintmax_t> regular_size(fs::path const& path)
{
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status))
        return std::nullopt;
    auto size = fs::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return size;
}

// Component-wise, as the link's target text and the sibling path were written.
bool same_path(fs::path const& a, fs::path const& b)
{
    // Nothing is resolved on disk, so two names for one file differ. Doubled slashes do not
    // matter: /a//b equals /a/b.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Our terminals find `codex` in this folder first: it is the quorbs tool under
// that name, which starts the real Codex.
void link_codex_wrapper(fs::path const& bin)
{
    auto dest = bin / "codex";
    // The relative target is looked up in the link's own folder, so the link still works when the
    // data directory moves.
    fs::path const target = "quorbs";
    std::error_code ec;
    if (fs::read_symlink(dest, ec) == target && !ec)
        return;
    ::unlink(dest.c_str());
    fs::create_symlink(target, dest, ec);
}

}

bool terminfo_exists(std::string_view name)
{
    if (name.empty())
        return false;
    // Entries lie in a folder named by their first letter or by its hex code, so xterm is looked
    // for under x and under 78.
    auto letter = std::string(1, name[0]);
    auto hex = fmt::format("{:02x}", static_cast<unsigned char>(name[0]));
    for (auto const& dir : terminfo_dirs()) {
        for (auto const& sub : { letter, hex }) {
            std::error_code ec;
            if (fs::exists(dir / sub / name, ec))
                return true;
        }
    }
    return false;
}

void set_terminal_env()
{
    auto term = terminfo_exists(CORE_TERMINFO_NAME) ? std::string(CORE_TERMINFO_NAME) : std::string("xterm-256color");
    ::setenv("TERM", term.c_str(), 1);
    ::setenv("COLORTERM", "truecolor", 1);
}

void link_quorbs_tool(fs::path const& exe, fs::path const& data_dir)
{
    auto sibling = exe;
    sibling.replace_filename("quorbs");
    struct stat st {};
    if (::stat(sibling.c_str(), &st) != 0) {
        base::logf("no `quorbs` next to {}; build the whole workspace", exe.string());
        return;
    }
    std::error_code ec;
    // First on every terminal's PATH: nobody else may put a program there.
    auto bin = data_dir / "bin";
    if (auto made = base::make_private_dirs(bin); made.is_error()) {
        base::log("quorbs", made.error());
        return;
    }
    auto dest = bin / sibling.filename();
    link_codex_wrapper(bin);

    // An existing copy is kept if it is a regular file of the sibling's size. A link left by a run
    // outside an AppImage does not qualify and is replaced by a copy.
    if (std::getenv("APPIMAGE")) {
        // The AppImage's mount point goes away when it exits: keep a copy.
        bool fresh = fs::is_regular_file(fs::symlink_status(dest, ec)) && regular_size(dest) == regular_size(sibling);
        if (fresh)
            return;
        ::unlink(dest.c_str());
        if (fs::copy_file(sibling, dest, ec))
            fs::permissions(dest, fs::perms::owner_all, fs::perm_options::replace, ec);
        return;
    }
    // Reading fails if dest is missing or not a link, and then the link is made anew. It is also
    // made anew when it points elsewhere, as after the program has moved.
    auto target = fs::read_symlink(dest, ec);
    if (!ec && same_path(target, sibling))
        return;
    // A file or link goes; a directory in the way stays.
    ::unlink(dest.c_str());
    fs::create_symlink(sibling, dest, ec);
}

// Takes a share of the display up to a cap: 1920 by 1080 gives 1152 by 777.6, and 3840 by 2160
// gives 2200 by 1300. An empty display gets the caps themselves.
WindowSize window_size(gui::Bounds display)
{
    if (display.is_empty())
        return { 2200, 1300 };
    return { std::min(0.60f * display.size.width, 2200.0f), std::min(0.72f * display.size.height, 1300.0f) };
}

namespace {

void show_sample_toasts(gui::App& cx)
{
    // Samples of the agent-hook messages, English in every language.
    toast::Toast samples[] = {
        toast::Toast::create(toast::Kind::Success, "Claude Code detected").detail("Game View is watching this terminal now.").with_key("sample-success"),
        toast::Toast::create(toast::Kind::Info, "Codex is installed").detail("Connect it in Settings → Game View.").with_key("sample-info"),
        toast::Toast::create(toast::Kind::Error, "Hook install failed").detail("Permission denied: ~/.codex/config.toml").with_key("sample-error"),
    };
    for (auto& sample : samples)
        toast::show(cx, std::move(sample));
}

}

void app_startup(gui::App& cx)
{
    cx.set_http_client(std::make_shared<ImageClient>());
    cx.bind_keys(keymap::default_bindings());
    cx.on_action<quorbs::Quit>([](quorbs::Quit const&, gui::App& cx) { cx.quit(); });
    cx.on_action<quorbs::DevToasts>([](quorbs::DevToasts const&, gui::App& cx) { show_sample_toasts(cx); });

    // A save cut short by a kill leaves its temporary behind.
    base::remove_stale_temporaries(hive::data_dir());
    auto saved = state::load().prefs;
    motion::apply_reduce_motion(cx, saved.reduce_motion);
    if (saved.lang)
        i18n::set_language(std::string_view(*saved.lang));
    else
        i18n::set_language(std::nullopt);

    // Must follow the language choice above, because the labels are picked in the language in
    // force when the menus are built.
    cx.set_menus(keymap::build_menus());
    // Closing the last window ends the program. The subscription is detached so that it outlives
    // this function.
    cx.on_window_closed([](gui::App& cx, gui::WindowId) {
        if (cx.windows().empty())
            cx.quit();
    }).detach();

    auto size = window_size(cx.primary_display_bounds());
    // The variable counts as soon as it is set, whatever its value. The window still opens; only
    // the activation is left out.
    bool quiet = std::getenv("QUORBS_QUIET_LAUNCH") != nullptr;

    gui::OpenWindowOptions options;
    options.platform.title = WINDOW_TITLE;
    options.platform.app_id = APP_ID;
    options.platform.size = { size.width, size.height };
    // At least 33.333 milliseconds between frames, which is about 30 frames a second at most.
    options.min_frame_interval = std::chrono::nanoseconds(33'333'000);
    cx.open_window<workspace::Workspace>(options, &workspace::create_root_view);
    if (!quiet)
        cx.activate();
    update::start_updates(cx);
}

}
