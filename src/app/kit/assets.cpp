#include "app/kit/assets.h"

#include "app/kit/assets_data.h"

namespace assets {

std::optional<std::span<unsigned char const>> load(std::string_view path)
{
    for (auto const& r : data::icons()) {
        if (r.path == path)
            return r.bytes;
    }
    for (auto const& r : data::brands()) {
        if (r.path == path)
            return r.bytes;
    }
    return std::nullopt;
}

std::optional<std::span<unsigned char const>> coverage(std::string_view path, int width, int height)
{
    if (width != height)
        return std::nullopt;
    for (auto const& c : data::coverage()) {
        if (c.size == width && c.path == path)
            return c.alpha;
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
        if (auto slash = name.rfind('/'); slash != std::string_view::npos)
            name.remove_prefix(slash + 1);
        out.push_back({ name, r.bytes });
    }
    return out;
}

namespace {

class EmbeddedSource final : public gui::AssetSource {
public:
    std::optional<std::string> load(std::string const& path) override
    {
        if (auto bytes = assets::load(path))
            return std::string(bytes->begin(), bytes->end());
        return std::nullopt;
    }
    std::optional<std::span<std::uint8_t const>> coverage(std::string const& path, int width, int height) override
    {
        return assets::coverage(path, width, height);
    }
    std::vector<std::string> list(std::string const& prefix) override
    {
        std::vector<std::string> out;
        for (auto path : assets::list(prefix))
            out.emplace_back(path);
        return out;
    }
};

}

std::shared_ptr<gui::AssetSource> source() { return std::make_shared<EmbeddedSource>(); }

}
