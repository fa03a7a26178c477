// The program's entry: the environment every terminal inherits, the link to the
// `quorbs` tool, then the UI application. The command line is not read.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/kit/motion.h"
#include "app/shell/startup.h"
#include "base/fs.h"
#include "base/log.h"
#include "gui/app.h"
#include "gui/text_system.h"
#include "hive/paths.h"

int main()
{
    auto data = hive::data_dir();
    if (auto made = base::make_private_dirs(data); made.is_error())
        base::log("data", made.error());
    // Traces hold the agents' commands and bin/ leads every terminal's PATH: only
    // this user may read or change anything there.
    if (auto tight = base::tighten_tree(data); tight.is_error())
        base::log("data", tight.error());

    app::set_terminal_env();
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        app::link_quorbs_tool(exe, data);

    // Asked of the desktop in the background; the answers are needed only at the first frame.
    motion::ask_system_reduce_motion();
    // Written out and registered while the display starts; the first font match waits for
    // them, so the default family still finds the embedded faces.
    gui::register_fonts_in_background([] {
        if (auto fonts = theme::register_embedded_fonts(); fonts.is_error())
            base::log("fonts", fonts.error());
    });
    // Both use the program's statics, so they end before main does, on every way out.
    struct JoinBackground {
        ~JoinBackground()
        {
            gui::wait_for_font_registrations();
            (void)motion::system_reduce_motion();
        }
    } join_background;
    auto platform = gui::Platform::sdl();
    if (platform.is_error()) {
        base::log("cannot open the window", platform.error());
        return 1;
    }
    {
        gui::FontTextSystem text_system;
        gui::App application(std::move(platform).value(), &text_system);
        application.set_asset_source(assets::source());
        application.run(&app::app_startup);
    }
    // Every file is written when it changes, so nothing is left to save: a job that
    // outlived the quit (a stalled download) must not hold the exit, nor see the
    // program's statics destroyed under it.
    if (gui::background_work_abandoned()) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
