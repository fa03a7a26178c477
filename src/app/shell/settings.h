#pragma once
// The user's settings: `settings.json` in the data directory layered over Zed's
// `~/.config/zed/settings.json` (same key names), read into one immutable
// record published through a process-wide global.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "gui/platform.h"

namespace gui {
class App;
}

namespace settings {

// System lets the terminal pick the shell; a program is never empty.
struct Shell {
    std::optional<std::string> program;

    bool is_system() const { return !program.has_value(); }
    bool operator==(Shell const&) const = default;
};

using FontFeatures = std::vector<std::pair<std::string, std::uint32_t>>;

struct Font {
    std::string family;
    FontFeatures features;
    float size { 0 };
    float weight { 0 };

    bool operator==(Font const&) const = default;
};

enum class ThemeMode : std::uint8_t { System = 0, Light = 1, Dark = 2 };

struct Settings {
    Shell shell;
    Font ui_font { "Maple Mono CN", { { "calt", 0 } }, 17, 600 };
    Font terminal_font { "Maple Mono CN", {}, 14, 400 };
    std::uint64_t max_scroll_history_lines { 10000 };
    float line_height { 1.618f };
    float scroll_multiplier { 1.0f };
    bool copy_on_select { false };
    ThemeMode theme_mode { ThemeMode::System };

    bool operator==(Settings const&) const = default;
};

// The record in force; the first call loads it. Any thread may call it, and a
// returned reference stays valid for the life of the process.
Settings const& global();
// Replaces the record in force (the old one stays allocated).
void publish(Settings settings);

Settings load();

// The two layers, the program's own file first.
std::filesystem::path own_path();
std::filesystem::path zed_path();

// The file's top-level object after stripping, or none when it cannot be read,
// does not parse or holds another value.
std::optional<base::json::Value> read_json_file(std::filesystem::path const& path);

// Removes // and /* */ comments outside strings, then commas that stand before
// a closing brace or bracket.
std::string strip_json_comments(std::string_view text);

// The two layers; a layer decides a key when it holds it with a value other
// than null, and the own file is asked first.
struct Layers {
    std::optional<base::json::Value> own;
    std::optional<base::json::Value> zed;

    // A top-level key, or a key inside `terminal` when `section` is "terminal".
    base::json::Value const* decide(std::string_view key, std::string_view section = {}) const;
};

// A string taken unchanged; anything else, or no layer, gives the fallback
// ("Maple Mono CN", or the buffer family for the terminal).
std::string font_family(Layers const& layers, std::string_view key, std::string_view section = {});
FontFeatures font_features(base::json::Value const* value);

// Changes one key path in the program's own file (a value sets it, none removes
// it), writes the file atomically and publishes a freshly loaded record. A file
// that exists but is not a JSON object is left alone: writing it back from an
// empty object would lose every other setting in it.
base::Status write_setting_file(std::vector<std::string> const& key_path, std::optional<base::json::Value> value);

// What the preferences window calls for one setting: writes it, sets or clears
// the owner's save-error text (localised), then re-applies the appearance for
// the window's appearance and refreshes every window. A caller that shows the
// failure another way (a toast) takes the text from `save_error`.
void write_setting(std::optional<std::string>& save_error, std::vector<std::string> const& key_path,
    std::optional<base::json::Value> value, gui::WindowAppearance appearance, gui::App& cx);

// The preferences window's save-error text for a failed write, in the language in force.
std::string save_error_text(std::string_view error);

}
