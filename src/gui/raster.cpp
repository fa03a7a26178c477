/*
 * Turns SVG and picture bytes into RasterImage pixels and keeps the results in a keyed cache. SVGs
 * are drawn by librsvg, loaded on demand, into a cairo surface and copied out as either coverage
 * or premultiplied RGBA; other pictures have their size checked, then go through stb_image and are
 * premultiplied here. RasterCache looks a key up under its mutex, draws or decodes with the mutex
 * released, then locks again to insert. SVG and picture entries share one map, kept apart by key
 * prefix.
 */
#include "gui/raster.h"

#include <cstdlib>
#include <limits>
#include <string_view>

#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>
#include <stb_image.h>

#include <fmt/format.h>

#include "base/library.h"

namespace gui {

namespace {

// librsvg and the libraries it brings weigh megabytes once loaded, and the icons drawn at
// start come drawn ahead of time: it is opened the first time an SVG must be drawn.
struct Rsvg {
    // Naming the functions inside decltype takes their signatures from the headers without
    // referring to the symbols, so the program needs no link to librsvg, cairo or GObject.
    decltype(&rsvg_handle_new_from_data) new_from_data;
    decltype(&rsvg_handle_render_document) render_document;
    decltype(&cairo_image_surface_create) surface_create;
    decltype(&cairo_create) create;
    decltype(&cairo_destroy) destroy;
    decltype(&cairo_surface_flush) surface_flush;
    decltype(&cairo_surface_destroy) surface_destroy;
    decltype(&cairo_image_surface_get_data) surface_data;
    decltype(&cairo_image_surface_get_stride) surface_stride;
    decltype(&g_object_unref) object_unref;
    decltype(&g_error_free) error_free;
};

Rsvg const* rsvg()
{
    // The && chain stops at the first symbol that fails to bind and reports false, so a table is
    // accepted only with all its pointers set. rasterize_svg turns a null table into an error.
    return base::open_library<Rsvg>("librsvg-2.so.2", [](void* lib, Rsvg& f) {
        // Cairo and GObject are found through librsvg's own dependencies.
        bool ok = base::bind_symbol(lib, "rsvg_handle_new_from_data", f.new_from_data) && base::bind_symbol(lib, "rsvg_handle_render_document", f.render_document)
            && base::bind_symbol(lib, "cairo_image_surface_create", f.surface_create) && base::bind_symbol(lib, "cairo_create", f.create)
            && base::bind_symbol(lib, "cairo_destroy", f.destroy) && base::bind_symbol(lib, "cairo_surface_flush", f.surface_flush)
            && base::bind_symbol(lib, "cairo_surface_destroy", f.surface_destroy) && base::bind_symbol(lib, "cairo_image_surface_get_data", f.surface_data)
            && base::bind_symbol(lib, "cairo_image_surface_get_stride", f.surface_stride) && base::bind_symbol(lib, "g_object_unref", f.object_unref)
            && base::bind_symbol(lib, "g_error_free", f.error_free);
        return ok;
    });
}

}

base::Result<std::shared_ptr<RasterImage const>> rasterize_svg(std::span<std::uint8_t const> bytes, int width, int height, bool as_alpha)
{
    // At the largest size accepted, 8192×8192, the RGBA output takes 8192 * 8192 * 4 = 268435456
    // bytes.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return base::err("cannot draw an SVG at {}×{}", width, height);
    Rsvg const* f = rsvg();
    if (!f)
        return base::err("cannot draw SVGs: librsvg-2.so.2 is missing or incomplete");
    GError* error = nullptr;
    RsvgHandle* handle = f->new_from_data(bytes.data(), bytes.size(), &error);
    if (!handle) {
        std::string message = error ? error->message : "unknown error";
        if (error)
            f->error_free(error);
        return base::err("not a readable SVG: {}", message);
    }
    cairo_surface_t* surface = f->surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = f->create(surface);
    // The document is fitted to this viewport, which covers the whole surface, so the caller's
    // width and height decide the scale and not the SVG's own size.
    RsvgRectangle viewport { 0, 0, double(width), double(height) };
    // GLib wants an error pointer that is still null on entry; it is, because the failure path
    // above has already returned.
    gboolean drawn = f->render_document(handle, cr, &viewport, &error);
    // The context and the handle are finished with whether or not drawing worked, so both go
    // before the branch. The surface outlives them, since its own reference is still held.
    f->destroy(cr);
    f->object_unref(handle);
    if (!drawn) {
        std::string message = error ? error->message : "unknown error";
        if (error)
            f->error_free(error);
        // The message was copied into a string above, so freeing the error and the surface leaves
        // it intact.
        f->surface_destroy(surface);
        return base::err("cannot draw the SVG: {}", message);
    }
    // Cairo requires a flush before its pixel memory is read directly, or pending drawing could be
    // absent from it.
    f->surface_flush(surface);
    auto image = std::make_shared<RasterImage>();
    image->id = RasterImage::next_id();
    image->width = width;
    image->height = height;
    image->format = as_alpha ? RasterImage::Format::Alpha8 : RasterImage::Format::Rgba8Premultiplied;
    image->pixels.resize(size_t(width) * size_t(height) * (as_alpha ? 1 : 4));
    unsigned char const* data = f->surface_data(surface);
    int stride = f->surface_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Rows are found by cairo's stride in bytes, while the output is packed with no padding
        // between rows.
        auto const* row = reinterpret_cast<std::uint32_t const*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            // Cairo's ARGB32 is premultiplied, one native-endian word per pixel.
            std::uint32_t p = row[x];
            std::uint8_t a = std::uint8_t(p >> 24), r = std::uint8_t(p >> 16), g = std::uint8_t(p >> 8), b = std::uint8_t(p);
            // Index of the pixel in the packed output: with width 16, x 3 and y 2 it is 35, so
            // coverage lands in byte 35 and RGBA in bytes 140 to 143.
            size_t i = size_t(y) * size_t(width) + size_t(x);
            if (as_alpha) {
                // Coverage keeps alpha alone and drops the SVG's colours.
                image->pixels[i] = a;
            } else {
                image->pixels[i * 4] = r;
                image->pixels[i * 4 + 1] = g;
                image->pixels[i * 4 + 2] = b;
                image->pixels[i * 4 + 3] = a;
            }
        }
    }
    f->surface_destroy(surface);
    return std::shared_ptr<RasterImage const>(std::move(image));
}

// Finds the size from the header where it can, and tells a picture that is too big from bytes that
// are no picture. decode_image relies on it for the size limits, including the one that makes its
// int cast of the byte count fit.
base::Result<Size, ImageRefusal> image_dimensions(std::span<std::uint8_t const> bytes)
{
    int w = 0, h = 0, channels = 0;
    if (bytes.empty() || bytes.size() > size_t(std::numeric_limits<int>::max()))
        return ImageRefusal::NotAPicture;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels)) {
        // stb's info tries every format in turn and always ends on "unknown image type";
        // the loader stops at the header of the one format that matches, with that
        // format's own reason.
        stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
        // The text compared is stb's own failure reason, so this branch depends on stb's exact
        // wording.
        if (!pixels)
            return std::string_view(stbi_failure_reason()) == "too large" ? ImageRefusal::TooManyPixels : ImageRefusal::NotAPicture;
        stbi_image_free(pixels);
    }
    // stb's info gives a top-down BMP's height negative, as its header stores it.
    h = std::abs(h);
    if (w <= 0 || h <= 0)
        return ImageRefusal::NotAPicture;
    // Widened to 64 bits before multiplying, as the product of two ints can overflow an int.
    if (std::uint64_t(w) * std::uint64_t(h) > MAX_DECODED_PIXELS)
        return ImageRefusal::TooManyPixels;
    return Size { float(w), float(h) };
}

base::Result<std::shared_ptr<RasterImage const>> decode_image(std::span<std::uint8_t const> bytes)
{
    if (bytes.empty())
        return base::err("cannot decode an empty image");
    // Checked ahead of the decode, so a header announcing more than MAX_DECODED_PIXELS is refused
    // before its pixels are allocated below.
    auto size = image_dimensions(bytes);
    if (size.is_error() && size.error() == ImageRefusal::TooManyPixels)
        return base::err("cannot decode the image: it is more than {} pixels", MAX_DECODED_PIXELS);
    if (size.is_error())
        return base::err("cannot decode the image: {}", stbi_failure_reason());
    int w = 0, h = 0, channels = 0;
    // The final 4 makes stb deliver RGBA whatever the file holds; `channels` receives the file's
    // own count and is not used.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!pixels)
        return base::err("cannot decode the image: {}", stbi_failure_reason());
    auto image = std::make_shared<RasterImage>();
    image->id = RasterImage::next_id();
    image->width = w;
    image->height = h;
    image->format = RasterImage::Format::Rgba8Premultiplied;
    image->pixels.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    stbi_image_free(pixels);
    // stb gives straight alpha, so each colour is scaled by its alpha to match the premultiplied
    // format. Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 =
    // 100. Alpha 255 leaves a colour unchanged and alpha 0 makes it 0.
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
        unsigned a = image->pixels[i + 3];
        for (int c = 0; c < 3; ++c)
            image->pixels[i + size_t(c)] = std::uint8_t((image->pixels[i + size_t(c)] * a + 127) / 255);
    }
    return std::shared_ptr<RasterImage const>(std::move(image));
}

namespace {

// Size and kind belong to the key, so one icon at two sizes, or as coverage and in colour, has
// separate entries: "close" at 16 by 16 as coverage becomes "svg:close@16x16a".
std::string svg_key(std::string const& key, int width, int height, bool as_alpha)
{
    return fmt::format("svg:{}@{}x{}{}", key, width, height, as_alpha ? "a" : "c");
}

}

base::Result<std::shared_ptr<RasterImage const>> RasterCache::svg(std::string const& key, std::span<std::uint8_t const> bytes, int width, int height, bool as_alpha)
{
    if (auto found = find_svg(key, width, height, as_alpha))
        return found;
    // Drawn without the mutex, so other lookups need not wait. Two threads may draw the same key;
    // emplace keeps the first and both get that one. A failed drawing returns here and stores
    // nothing, so the next call tries again.
    auto raster = TRY(rasterize_svg(bytes, width, height, as_alpha));
    std::lock_guard lock(m_mutex);
    return m_entries.emplace(svg_key(key, width, height, as_alpha), std::move(raster)).first->second;
}

std::shared_ptr<RasterImage const> RasterCache::find_svg(std::string const& key, int width, int height, bool as_alpha) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(svg_key(key, width, height, as_alpha));
    return it == m_entries.end() ? nullptr : it->second;
}

// Stores coverage drawn ahead of time under the key svg() uses with as_alpha true, so a later
// svg() call finds it without opening librsvg. If the key is already present, the existing image
// stays and is returned.
std::shared_ptr<RasterImage const> RasterCache::svg_coverage(std::string const& key, std::span<std::uint8_t const> alpha, int width, int height)
{
    // Coverage is one byte per pixel, so a 16 by 16 icon must bring exactly 256 bytes.
    if (width <= 0 || height <= 0 || alpha.size() != size_t(width) * size_t(height))
        return nullptr;
    auto image = std::make_shared<RasterImage>();
    image->id = RasterImage::next_id();
    image->width = width;
    image->height = height;
    image->format = RasterImage::Format::Alpha8;
    image->pixels.assign(alpha.begin(), alpha.end());
    std::lock_guard lock(m_mutex);
    return m_entries.emplace(svg_key(key, width, height, true), std::move(image)).first->second;
}

base::Result<std::shared_ptr<RasterImage const>> RasterCache::image(std::string const& key, std::span<std::uint8_t const> bytes)
{
    // The key holds no size or content, so the bytes are ignored once the key is cached; different
    // pictures need different keys.
    std::string full = "image:" + key;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_entries.find(full); it != m_entries.end())
            return it->second;
    }
    auto raster = TRY(decode_image(bytes));
    std::lock_guard lock(m_mutex);
    return m_entries.emplace(std::move(full), std::move(raster)).first->second;
}

void RasterCache::clear()
{
    std::lock_guard lock(m_mutex);
    // Drops only the cache's own references; an image still held elsewhere lives on through its
    // shared_ptr.
    m_entries.clear();
}

size_t RasterCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

RasterCache& raster_cache()
{
    // Built on the first call, which C++ makes safe when several threads arrive together, and
    // shared by the whole process.
    static RasterCache cache;
    return cache;
}

}
