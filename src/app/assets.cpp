/*
 * Finds icons, brand images and fonts by path in the tables of assets_data.h, with a linear search
 * on each call.
 */
#include "app/assets.h"

#include "app/assets_data.h"

namespace assets {

std::optional<std::span<unsigned char const>> load(std::string_view path)
{
    for (auto const& r : data::icons()) {
        if (r.path == path)
            return r.bytes;
    }
    // Icons were searched first, so an icon wins over a brand entry with the same path.
    for (auto const& r : data::brands()) {
        if (r.path == path)
            return r.bytes;
    }
    return std::nullopt;
}

std::vector<std::string_view> list(std::string_view prefix)
{
    std::vector<std::string_view> out;
    for (auto table : { data::icons(), data::brands() }) {
        for (auto const& r : table) {
            if (r.path.starts_with(prefix))
                out.push_back(r.path);
        }
    }
    return out;
}

std::vector<FontFile> font_files()
{
    std::vector<FontFile> out;
    for (auto const& r : data::fonts()) {
        std::string_view name = r.path;
        // Keeps what follows the last slash; a path without one stays whole.
        if (auto slash = name.rfind('/'); slash != std::string_view::npos)
            name.remove_prefix(slash + 1);
        out.push_back({ name, r.bytes });
    }
    return out;
}

}
