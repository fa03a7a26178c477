#include "gui/image.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/fs.h"
#include "base/log.h"
#include "gui/raster.h"

namespace gui {

namespace {

struct Loaded {
    ImageStatus status { ImageStatus::Loading };
    std::shared_ptr<RasterImage const> raster;
    // Centre cuts for covered boxes, by the box's shape in thousandths.
    std::unordered_map<long, std::shared_ptr<RasterImage const>> cuts;
};

// Decoded images by source, shared by every window.
std::mutex g_mutex;
std::unordered_map<std::string, Loaded>& images()
{
    static std::unordered_map<std::string, Loaded> map;
    return map;
}

void finish(std::string const& source, base::Result<std::string> bytes)
{
    Loaded done;
    if (bytes.is_ok()) {
        auto const& b = bytes.value();
        auto raster = decode_image(std::span(reinterpret_cast<std::uint8_t const*>(b.data()), b.size()));
        if (raster.is_ok()) {
            done.status = ImageStatus::Ready;
            done.raster = std::move(raster).value();
        } else {
            done.status = ImageStatus::Failed;
        }
    } else {
        done.status = ImageStatus::Failed;
    }
    std::lock_guard lock(g_mutex);
    images()[source] = std::move(done);
}

// The middle of `raster` with the shape `aspect` (width / height), as its own image.
std::shared_ptr<RasterImage const> centre_cut(RasterImage const& raster, float aspect)
{
    int w = raster.width, h = raster.height;
    if (float(w) / float(h) > aspect)
        w = std::clamp(int(std::lround(float(h) * aspect)), 1, raster.width);
    else
        h = std::clamp(int(std::lround(float(w) / aspect)), 1, raster.height);
    int x0 = (raster.width - w) / 2, y0 = (raster.height - h) / 2;
    size_t bpp = raster.format == RasterImage::Format::Alpha8 ? 1 : 4;
    auto cut = std::make_shared<RasterImage>();
    cut->id = RasterImage::next_id();
    cut->width = w;
    cut->height = h;
    cut->format = raster.format;
    cut->pixels.resize(size_t(w) * size_t(h) * bpp);
    for (int y = 0; y < h; ++y) {
        auto from = raster.pixels.begin() + std::ptrdiff_t((size_t(y0 + y) * size_t(raster.width) + size_t(x0)) * bpp);
        std::copy(from, from + std::ptrdiff_t(size_t(w) * bpp), cut->pixels.begin() + std::ptrdiff_t(size_t(y) * size_t(w) * bpp));
    }
    return cut;
}

// Where a picture of `image` pixels lands in `box`: whole and centred for Contain.
Bounds fitted_bounds(Bounds box, Size image, ObjectFit fit)
{
    if (fit == ObjectFit::Fill || image.width <= 0 || image.height <= 0 || box.is_empty())
        return box;
    float sx = box.size.width / image.width, sy = box.size.height / image.height;
    float s = fit == ObjectFit::Contain ? std::min(sx, sy) : std::max(sx, sy);
    Size size { image.width * s, image.height * s };
    return { { box.origin.x + (box.size.width - size.width) / 2, box.origin.y + (box.size.height - size.height) / 2 }, size };
}

bool is_remote(std::string const& s) { return s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0; }

}

ImageStatus image_status(std::string const& source, App& app)
{
    {
        std::lock_guard lock(g_mutex);
        auto it = images().find(source);
        if (it != images().end())
            return it->second.status;
        images()[source] = Loaded {};
    }
    if (is_remote(source)) {
        auto client = app.http_client();
        if (!client) {
            finish(source, base::err("no HTTP client for images"));
            return ImageStatus::Failed;
        }
        // One short-lived thread per request; the UI redraws when it lands.
        std::thread([client, source, &app, alive = app.alive_token(), platform = &app.platform()] {
            auto response = client->get(source);
            base::Result<std::string> bytes = base::err("no response");
            if (response.is_ok() && response->status >= 200 && response->status < 300)
                bytes = std::move(response->body);
            else if (response.is_ok())
                bytes = base::err("status {}", response->status);
            else
                bytes = base::err(response.error());
            finish(source, std::move(bytes));
            if (!alive.expired())
                platform->post([&app, alive] {
                    if (!alive.expired())
                        app.refresh_windows();
                });
        }).detach();
        return ImageStatus::Loading;
    }
    if (!source.empty() && source[0] == '/') {
        auto bytes = base::read_file(source);
        finish(source, bytes.is_ok() ? base::Result<std::string>(std::move(bytes).value()) : base::Result<std::string>(base::err(bytes.error())));
    } else if (auto* assets = app.asset_source()) {
        auto bytes = assets->load(source);
        finish(source, bytes ? base::Result<std::string>(std::move(*bytes)) : base::Result<std::string>(base::err("no asset {}", source)));
    } else {
        finish(source, base::err("no asset source"));
    }
    std::lock_guard lock(g_mutex);
    return images()[source].status;
}

std::optional<Size> image_size(std::string const& source, App& app)
{
    if (image_status(source, app) != ImageStatus::Ready)
        return std::nullopt;
    std::lock_guard lock(g_mutex);
    auto const& raster = images()[source].raster;
    if (!raster || raster->width <= 0 || raster->height <= 0)
        return std::nullopt;
    return Size { float(raster->width), float(raster->height) };
}

void Svg::paint(Bounds bounds, Window& window, App& app)
{
    auto* assets = app.asset_source();
    if (!assets || bounds.is_empty())
        return;
    auto bytes = assets->load(m_path);
    if (!bytes)
        return;
    int w = static_cast<int>(std::lround(bounds.size.width * window.scale_factor()));
    int h = static_cast<int>(std::lround(bounds.size.height * window.scale_factor()));
    auto raster = raster_cache().svg(m_path, std::span(reinterpret_cast<std::uint8_t const*>(bytes->data()), bytes->size()), w, h, !m_colored);
    if (raster.is_error())
        return;
    Hsla color = m_style.text.color.value_or(window.text_style().color);
    window.paint_svg(bounds, std::move(raster).value(), color);
}

void Img::paint(Bounds bounds, Window& window, App& app)
{
    if (image_status(m_source, app) != ImageStatus::Ready)
        return;
    std::shared_ptr<RasterImage const> raster;
    {
        std::lock_guard lock(g_mutex);
        auto& loaded = images()[m_source];
        raster = loaded.raster;
        if (raster && m_fit == ObjectFit::Cover && !bounds.is_empty()) {
            // The box's corners round the picture, so it is cut to the box's shape rather than drawn past it.
            float aspect = bounds.size.width / bounds.size.height;
            auto& cut = loaded.cuts[std::lround(aspect * 1000)];
            if (!cut)
                cut = centre_cut(*raster, aspect);
            raster = cut;
        }
    }
    if (!raster)
        return;
    Bounds drawn = m_fit == ObjectFit::Contain ? fitted_bounds(bounds, { float(raster->width), float(raster->height) }, m_fit) : bounds;
    window.paint_image(drawn, m_style.corner_radii, std::move(raster), m_grayscale);
}

}
