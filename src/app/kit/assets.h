#pragma once
// The embedded asset source: interface icons and brand logos compiled into the
// program, served by exact path. Nothing is read from disk.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app.h"

namespace assets {

// The asset's bytes (static, never copied), or nothing for a path that is not embedded.
std::optional<std::span<unsigned char const>> load(std::string_view path);
// The icon's coverage drawn at build time, for the square sizes views use at a scale of 1.
std::optional<std::span<unsigned char const>> coverage(std::string_view path, int width, int height);
// Every asset path starting with `prefix`: the icon table first, then the brands, each in table order.
std::vector<std::string_view> list(std::string_view prefix);

// The embedded mono font faces (not part of the asset source): file name and bytes.
struct FontFile {
    std::string_view name;
    std::span<unsigned char const> bytes;
};
std::vector<FontFile> font_files();

// The framework's asset source over the embedded tables.
std::shared_ptr<gui::AssetSource> source();

}
