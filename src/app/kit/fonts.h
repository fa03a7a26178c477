#pragma once
// The UI font and the mono font, assembled from the settings each time an
// element asks, with the shared fallback families for Chinese and Japanese.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "gui/text.h"

namespace theme {

std::vector<std::string> font_fallbacks();
gui::Font ui_font();
gui::Font mono_font(bool bold, gui::FontStyle style = gui::FontStyle::Normal);

// Text metrics shared by the widgets.
float ui_font_size();
// 0.875 × the UI font size.
float small_text();
// The UI weight + 100, at most 900.
int emphasised_weight();

// The private directory the embedded faces are written to: under
// XDG_RUNTIME_DIR, else a per-user one in the temporary directory, else a
// fresh one there when that name is taken by a link or another user.
base::Result<std::filesystem::path> embedded_font_dir();

// Hands the embedded mono font faces to the text system (written once to a
// private directory) and lets the default family name "Maple Mono CN" resolve
// to them. Returns the directory used.
base::Result<std::filesystem::path> register_embedded_fonts();

}
