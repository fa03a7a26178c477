#pragma once
// The file-icon theme: small coloured icons chosen by a file's name, extension
// or folder name, drawn from the embedded 16 × 16 palette-indexed records as one
// rectangle per horizontal run of equal colour. Icons are named by the byte
// offset of their record, so drawing needs no lookup.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "gui/element.h"
#include "gui/geometry.h"

namespace gui {
class Window;
}

namespace file_icons {

struct IconTheme {
    unsigned size { 16 };
    std::unordered_map<std::string, std::uint64_t> icons;
    std::string file;
    std::string folder;
    std::string folder_open;
    std::unordered_map<std::string, std::string> extensions;
    std::unordered_map<std::string, std::string> names;
    std::unordered_map<std::string, std::string> folders;
    std::unordered_map<std::string, std::string> folders_open;
};

// Reads an index document; every one of its nine members must be there once.
base::Result<IconTheme> parse_icon_theme(std::string_view json);
// The process-wide theme over the embedded index, loaded on first use.
IconTheme const& load_icon_theme();
std::span<unsigned char const> pixel_blob();

std::optional<std::uint64_t> icon_offset(std::string_view icon_name);
// By the lower-cased whole name, else by the suffixes after each dot from the
// leftmost (the longest compound extension wins), else the default file icon.
std::uint64_t icon_for_name(std::string_view file_name);
// A folder's icon by its lower-cased name in its open or closed state.
std::uint64_t folder_icon(std::string_view folder_name, bool open);

// One filled rectangle of a painted record, in icon cells.
struct Run {
    unsigned x { 0 };
    unsigned y { 0 };
    unsigned length { 0 };
    std::uint32_t rgb { 0 };
    friend bool operator==(Run, Run) = default;
};
// What paint_icon draws for a record of `size` × `size` cells.
std::vector<Run> icon_runs(std::span<unsigned char const> blob, std::uint64_t offset, unsigned size);

void paint_icon(std::uint64_t offset, float cell, gui::Point origin, gui::Window& window);
// A square of the theme's size in px, neither growing nor shrinking.
gui::AnyElement icon_element(std::uint64_t offset);

}
