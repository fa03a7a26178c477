/*
 * Reads a window's pixels over a short-lived Xlib connection into a packed buffer of three bytes a
 * pixel, and takes measures of such buffers. A capture that fails at any point gives back an empty
 * image. The measures index the buffer straight from width and height, so it must hold width ×
 * height × 3 bytes with no row padding. Xlib's error handler belongs to the whole process, so
 * captures take turns under one lock.
 */
#include "app/support/window_pixels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <mutex>

// Before Xlib, whose macros (None, Bool, Status) would rewrite its names.
#include "gui/platform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace window_pixels {

namespace {

std::mutex error_lock;
int x_errors = 0;

// Xlib's default handler ends the process; returning from this one lets the failed request report
// its failure to the caller instead.
int count_error(Display*, XErrorEvent*)
{
    ++x_errors;
    return 0;
}


// The clipped area, or nothing when none of it is inside.
bool clip(Image const& image, Rect& area)
{
    // The far edges are exclusive: x = -5 and w = 20 in an image 100 wide give 0 to 15, so w
    // becomes 15.
    int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    int x1 = std::min(area.x + area.w, image.width), y1 = std::min(area.y + area.h, image.height);
    if (x1 <= x0 || y1 <= y0)
        return false;
    area = { x0, y0, x1 - x0, y1 - y0 };
    return true;
}

// A channel of `pixel` under `mask`, scaled to 0..255.
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    // An empty mask would make the shift as wide as the type and the divisor zero.
    if (!mask)
        return 0;
    int shift = std::countr_zero(mask);
    // For mask 0xf800 the shift is 11 and the maximum 31, so a field of 16 becomes 16 * 255 / 31 =
    // 131.
    unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}

std::array<std::uint8_t, 3> Image::at(int x, int y) const
{
    // Black also stands for a point outside, so a caller can't tell the two apart by colour.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return { 0, 0, 0 };
    auto i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return { rgb[i], rgb[i + 1], rgb[i + 2] };
}

Image capture(std::string const& id, std::string const& display_name)
{
    Image out;
    char* end = nullptr;
    // Base 0 accepts decimal as well as 0x-prefixed hexadecimal; anything left after the number,
    // even a newline, rejects the id.
    Window window = std::strtoul(id.c_str(), &end, 0);
    if (id.empty() || *end || !window)
        return out;
    // A connection of its own each time: a test may point DISPLAY at another
    // screen for a while, and a kept connection to a screen that has gone would end the tests.
    auto close = [](Display* d) { XCloseDisplay(d); };
    std::unique_ptr<Display, decltype(close)> connection(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str()), close);
    if (!connection)
        return out;
    Display* display = connection.get();
    std::lock_guard lock(error_lock);
    // A window that went away answers with an error, which must not end the test.
    x_errors = 0;
    auto previous = XSetErrorHandler(count_error);
    XWindowAttributes attributes {};
    XImage* raw = nullptr;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
        raw = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    // Errors arrive asynchronously: all of them must be in before the previous handler returns, or
    // a late one would reach it uncounted.
    XSync(display, False);
    XSetErrorHandler(previous);
    // XDestroyImage is a macro, so it needs a wrapper to serve as a deleter.
    auto destroy = [](XImage* i) { XDestroyImage(i); };
    std::unique_ptr<XImage, decltype(destroy)> image(raw, destroy);
    if (!image || x_errors)
        return out;
    out.width = image->width;
    out.height = image->height;
    out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
    auto* dst = out.rgb.data();
    // In this layout a pixel lies in memory as blue, green, red and a spare byte, so bytes can be
    // copied without an XGetPixel call each.
    bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000
        && image->green_mask == 0xff00 && image->blue_mask == 0xff;
    for (int y = 0; y < out.height; ++y) {
        // X may pad its rows, so each starts at a multiple of bytes_per_line, while dst runs on
        // without gaps.
        auto const* row = reinterpret_cast<std::uint8_t const*>(image->data + size_t(y) * size_t(image->bytes_per_line));
        for (int x = 0; x < out.width; ++x, dst += 3) {
            if (plain) {
                dst[0] = row[x * 4 + 2];
                dst[1] = row[x * 4 + 1];
                dst[2] = row[x * 4];
            } else {
                auto pixel = XGetPixel(image.get(), x, y);
                dst[0] = channel(pixel, image->red_mask);
                dst[1] = channel(pixel, image->green_mask);
                dst[2] = channel(pixel, image->blue_mask);
            }
        }
    }
    return out;
}

int colours(Image const& image)
{
    // One bit for each of the 2^24 colours.
    std::vector<std::uint64_t> seen(size_t(1) << 18);
    auto const* p = image.rgb.data();
    for (size_t i = 0, n = image.rgb.size() / 3; i < n; ++i, p += 3) {
        std::uint32_t c = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        // The upper 18 bits pick the word and the lower 6 the bit: colour 65 is bit 1 of word 1.
        seen[c >> 6] |= std::uint64_t(1) << (c & 63);
    }
    int n = 0;
    for (auto word : seen)
        n += std::popcount(word);
    return n;
}

std::tuple<double, double, double> mean_color(Image const& image, Rect area)
{
    if (!clip(image, area))
        return { -1, -1, -1 };
    std::uint64_t sum[3] {};
    for (int y = area.y; y < area.y + area.h; ++y) {
        auto const* p = image.rgb.data() + (size_t(y) * size_t(image.width) + size_t(area.x)) * 3;
        for (int x = 0; x < area.w; ++x, p += 3)
            for (int c = 0; c < 3; ++c)
                sum[c] += p[c];
    }
    // The 255 brings the means to 0..1: two pixels with reds 255 and 0 give 255 / 510 = 0.5.
    double n = double(area.w) * double(area.h) * 255.0;
    return { double(sum[0]) / n, double(sum[1]) / n, double(sum[2]) / n };
}

long changed_pixels(Image const& a, Image const& b, Rect area, double fuzz)
{
    // With the sizes equal, an area clipped to one image also fits the other.
    if (a.width != b.width || a.height != b.height || !clip(a, area))
        return -1;
    // compare counts a pixel when a channel differs by more than the fuzz, and
    // any difference at all without one.
    double limit = fuzz * 255.0;
    long n = 0;
    for (int y = area.y; y < area.y + area.h; ++y) {
        auto offset = (size_t(y) * size_t(a.width) + size_t(area.x)) * 3;
        auto const *p = a.rgb.data() + offset, *q = b.rgb.data() + offset;
        for (int x = 0; x < area.w; ++x, p += 3, q += 3) {
            // The bytes promote to int, so differences can go negative without wrapping. A fuzz of
            // 0.02 sets the limit at 5.1: a difference of 5 passes, 6 counts.
            int most = std::max({ std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2]) });
            if (most > limit)
                ++n;
        }
    }
    return n;
}

bool write_png(Image const& image, std::filesystem::path const& path)
{
    gui::CapturedImage rgba;
    rgba.width = image.width;
    rgba.height = image.height;
    rgba.rgba.reserve(image.rgb.size() / 3 * 4);
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        rgba.rgba.insert(rgba.rgba.end(), { image.rgb[i], image.rgb[i + 1], image.rgb[i + 2], 255 });
    return gui::write_png(rgba, path).is_ok();
}

}
