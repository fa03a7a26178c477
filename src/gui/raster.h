#pragma once
// Pixels from SVG and image files, for sprites, with a cache by source and size.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "gui/scene.h"

namespace gui {

// Renders the SVG scaled to fit width × height (its aspect ratio kept, centred). With
// `as_alpha` the result is the coverage only (an icon tinted when drawn), else
// premultiplied RGBA.
base::Result<std::shared_ptr<RasterImage const>> rasterize_svg(std::span<std::uint8_t const> bytes, int width, int height, bool as_alpha);

// A picture that would decode to more pixels than this is refused from its header.
inline constexpr std::uint64_t MAX_DECODED_PIXELS = 40'000'000;

// PNG, JPEG, GIF (first frame), BMP, TGA → premultiplied RGBA.
base::Result<std::shared_ptr<RasterImage const>> decode_image(std::span<std::uint8_t const> bytes);
enum class ImageRefusal : std::uint8_t {
    NotAPicture, // no format decode_image knows, or a broken one
    TooManyPixels, // over MAX_DECODED_PIXELS, or more than the decoder holds
};
// Width and height from the header alone, when decode_image would decode the bytes.
base::Result<Size, ImageRefusal> image_dimensions(std::span<std::uint8_t const> bytes);

// Results by (source key, size, kind): an icon drawn every frame is rasterised once.
// Thread-safe; failures are not kept, so a source that appears later is tried again.
class RasterCache {
public:
    base::Result<std::shared_ptr<RasterImage const>> svg(std::string const& key, std::span<std::uint8_t const> bytes, int width, int height, bool as_alpha);
    // What svg() has already drawn for these, or nothing.
    std::shared_ptr<RasterImage const> find_svg(std::string const& key, int width, int height, bool as_alpha) const;
    // Coverage drawn ahead of time, kept as svg() would keep it after drawing.
    std::shared_ptr<RasterImage const> svg_coverage(std::string const& key, std::span<std::uint8_t const> alpha, int width, int height);
    base::Result<std::shared_ptr<RasterImage const>> image(std::string const& key, std::span<std::uint8_t const> bytes);
    void clear();
    size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<RasterImage const>> m_entries;
};

RasterCache& raster_cache();

}
