#pragma once
// A window's pixels read from the X server inside the test process, and the
// measures the window tests take of them. Reading them here costs a few
// milliseconds where a screenshot tool costs a core's tenth of a second or
// more, taken from the program under test on a busy machine.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace window_pixels {

// An area of a window, in window pixels.
struct Rect {
    int x, y, w, h;
    // As ImageMagick's -crop takes it.
    std::string crop() const
    {
        return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    }
};

// 8-bit red, green and blue, top row first.
struct Image {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgb;

    bool is_empty() const { return width <= 0 || height <= 0; }
    std::array<std::uint8_t, 3> at(int x, int y) const;
    bool operator==(Image const&) const = default;
};

// What the window `id` (as xdotool names it) shows now, on `display` when one is
// named (else DISPLAY's); empty when it cannot be read.
Image capture(std::string const& id, std::string const& display = {});

// How many distinct colours it holds.
int colours(Image const& image);

// The mean red, green and blue (0..1) of an area, clipped to the image; -1 each
// when nothing of it is inside.
std::tuple<double, double, double> mean_color(Image const& image, Rect area);

// How many pixels of an area differ between two images of one size by more than
// `fuzz` (a fraction of full scale) in some channel, as `compare -metric AE
// -fuzz` counts them; -1 when they cannot be compared.
long changed_pixels(Image const& a, Image const& b, Rect area, double fuzz);

// A PNG for a person to look at; false when it could not be written.
bool write_png(Image const& image, std::filesystem::path const& path);

}
