#pragma once
// Pixel checks on captured window images, shared by the window tests.

#include <array>
#include <cstdint>
#include <cstdlib>

#include "gui/gui.h"

namespace window_pixels {

inline bool near_rgb(std::array<std::uint8_t, 4> pixel, std::array<int, 3> rgb, int tolerance = 6)
{
    for (size_t c = 0; c < 3; ++c)
        if (std::abs(int(pixel[c]) - rgb[c]) > tolerance)
            return false;
    return true;
}

// How many pixels of a rectangle have the colour.
inline int count_colour(gui::CapturedImage const& image, gui::Bounds b, std::array<int, 3> rgb, int tolerance = 6)
{
    int n = 0;
    for (int y = int(b.origin.y); y < int(b.origin.y + b.size.height); ++y)
        for (int x = int(b.origin.x); x < int(b.origin.x + b.size.width); ++x)
            if (near_rgb(image.pixel(x, y), rgb, tolerance))
                ++n;
    return n;
}

}
