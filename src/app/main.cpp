// The program's entry: one program per data directory, the environment every
// terminal inherits, the link to the `quorbs` tool, then the UI application.
// The command line is not read: any later start only brings the running window
// to the front.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/git/state.h"
#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/kit/motion.h"
#include "app/shell/instance.h"
#include "app/shell/state.h"
#include "app/shell/startup.h"
#include "base/fs.h"
#include "base/log.h"
#include "gui/app.h"
#include "gui/text_system.h"
#include "hive/paths.h"
#include "texts/messages.h"

namespace {

// Said in the language the running program shows, read without writing anything.
void say_already_running(bool raised)
{
    auto saved = base::read_file(state::path());
    auto parsed = saved.is_ok() ? state::parse(*saved) : base::Result<state::State>(base::err("none"));
    i18n::set_language(parsed.is_ok() && parsed->prefs.lang ? std::optional<std::string_view>(*parsed->prefs.lang) : std::nullopt);
    auto text = raised ? i18n::already_running_raised() : i18n::already_running();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

// A window that opens on the Git tab shows the history the first frame can: git is asked for it
// while the display and the GL driver start. The file is only read here; loading it is the
// window's.
void start_git_tab_early()
{
    auto saved = base::read_file(state::path());
    if (saved.is_error())
        return;
    auto parsed = state::parse(*saved);
    if (parsed.is_error() || parsed->tab != state::Tab::Git || parsed->active >= parsed->projects.size())
        return;
    git_state::start_early(parsed->projects[parsed->active].root);
}

}

int main()
{
    auto data = hive::data_dir();
    if (auto made = base::make_private_dirs(data); made.is_error())
        base::log("data", made.error());
    auto start = instance::claim(data);
    if (!start.owner) {
        say_already_running(start.raised);
        return 0;
    }
    // Traces hold the agents' commands and bin/ leads every terminal's PATH: only
    // this user may read or change anything there.
    if (auto tight = base::tighten_tree(data); tight.is_error())
        base::log("data", tight.error());

    app::set_terminal_env();
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        app::link_quorbs_tool(exe, data);

    start_git_tab_early();
    // Both use the program's statics, so they end before main does, on every way out.
    struct JoinBackground {
        bool started { false };
        ~JoinBackground()
        {
            if (!started)
                return;
            gui::wait_for_font_registrations();
            (void)motion::system_reduce_motion();
        }
    } join_background;
    // Begun once the display answers and the GL driver is loaded: sooner, they take the cores
    // those need. The first font match waits for the registrations, so the default family still
    // finds the embedded faces; the desktop's answer is needed only at the first frame.
    auto platform = gui::Platform::sdl([&join_background] {
        join_background.started = true;
        motion::ask_system_reduce_motion();
        gui::register_fonts_in_background([] {
            if (auto fonts = theme::register_embedded_fonts(); fonts.is_error())
                base::log("fonts", fonts.error());
        });
    });
    if (platform.is_error()) {
        base::log("cannot open the window", platform.error());
        return 1;
    }
    {
        gui::FontTextSystem text_system;
        gui::App application(std::move(platform).value(), &text_system);
        application.set_asset_source(assets::source());
        // Stopped before the application goes, so no request reaches it half gone.
        start.owner->listen([&application] { application.platform().post([&application] { application.activate(); }); });
        application.run(&app::app_startup);
        start.owner->stop_listening();
    }
    // The window's state is written on the pool: what a quit left staged is written now.
    state::finish_saves();
    // Every other file is written when it changes, so nothing is left to save: a job that
    // outlived the quit (a stalled download) must not hold the exit, nor see the
    // program's statics destroyed under it.
    if (gui::background_work_abandoned()) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
