#pragma once
// The program's start-up: the environment every terminal inherits, the link to
// the sibling `quorbs` tool, and the routine that sets up the application and
// opens the main window.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gui/geometry.h"

namespace gui {
class App;
}

namespace app {

// The terminfo name our terminal core answers to.
inline constexpr std::string_view CORE_TERMINFO_NAME = "xterm-256color";

// Looks the entry up where terminfo does: TERMINFO (else ~/.terminfo),
// TERMINFO_DIRS, $PREFIX/{etc,lib,share}/terminfo, then the system directories;
// in each, under the first letter or its two-digit hex code.
bool terminfo_exists(std::string_view name);

// Sets TERM and COLORTERM before any thread exists, so every child inherits them.
void set_terminal_env();

// Links (or under an AppImage copies) the `quorbs` next to `exe` into the data
// directory's `bin`; a missing sibling prints one line and changes nothing.
void link_quorbs_tool(std::filesystem::path const& exe, std::filesystem::path const& data_dir);

struct WindowSize {
    float width { 0 };
    float height { 0 };
    bool operator==(WindowSize const&) const = default;
};

// 60 % by 72 % of the primary display's bounds, at most 2200 by 1300; that
// maximum when the bounds are empty (no display, or a Wayland compositor that
// tells nothing about its outputs).
WindowSize window_size(gui::Bounds display);

inline constexpr char const* WINDOW_TITLE = "TarvelCode";
inline constexpr char const* APP_ID = "dev.tarvel.TarvelCode";

// Called once by the UI framework when it has launched.
void app_startup(gui::App& cx);

}
