#pragma once
// Asking the user for a folder: the desktop portal's chooser when the desktop
// has one, else a path prompt drawn in the window.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "gui/window.h"

namespace gui {

// fn gets the chosen folder, or nullopt when the user cancelled; it runs on the UI thread.
void prompt_for_folder(Window& window, std::string title, std::filesystem::path start, std::function<void(std::optional<std::filesystem::path>, Window&, App&)> fn);

}
