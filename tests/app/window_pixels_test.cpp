// The window tests' measures of a window's pixels count as ImageMagick's
// compare, identify and -scale 1x1! did, on which their thresholds were set.
#include <gtest/gtest.h>

#include "app/support/window_pixels.h"

namespace window_pixels_test {

using window_pixels::Image;
using window_pixels::Rect;

// Pixels are three bytes each, row after row without padding: 4 by 3 gives 36 bytes.
Image flat(int w, int h, std::array<std::uint8_t, 3> c)
{
    Image image { w, h, {} };
    for (int i = 0; i < w * h; ++i)
        image.rgb.insert(image.rgb.end(), c.begin(), c.end());
    return image;
}

void paint(Image& image, int x, int y, std::array<std::uint8_t, 3> c)
{
    // Pixel (2, 1) of an image 4 wide starts at byte (1 * 4 + 2) * 3 = 18. The point must lie
    // inside the image, as nothing here checks it.
    std::copy(c.begin(), c.end(), image.rgb.begin() + (y * image.width + x) * 3);
}

TEST(WindowPixels, AChangedPixelIsOneWithAChannelPastTheFuzz)
{
    struct Case {
        std::array<std::uint8_t, 3> other;
        double fuzz;
        long changed;
    };
    // Full scale is 255: 5% lets 12.75 through, 8% 20.4, none nothing.
    std::vector<Case> cases { { { 112, 100, 100 }, 0.05, 0 }, { { 113, 100, 100 }, 0.05, 1 }, { { 100, 100, 87 }, 0.05, 1 },
        { { 112, 112, 112 }, 0.05, 0 }, { { 120, 100, 100 }, 0.08, 0 }, { { 100, 121, 100 }, 0.08, 1 },
        { { 100, 100, 101 }, 0.0, 1 }, { { 100, 100, 100 }, 0.0, 0 } };
    // Channels are judged one by one, not summed: 112 in all three is 12 off in each, below 12.75,
    // and counts as unchanged.
    for (auto const& c : cases) {
        auto a = flat(4, 3, { 100, 100, 100 });
        auto b = a;
        paint(b, 2, 1, c.other);
        EXPECT_EQ(window_pixels::changed_pixels(a, b, { 0, 0, 4, 3 }, c.fuzz), c.changed)
            << int(c.other[0]) << "," << int(c.other[1]) << "," << int(c.other[2]) << " at " << c.fuzz;
    }
}

TEST(WindowPixels, AreasAreClippedToTheImage)
{
    auto a = flat(4, 3, { 0, 0, 0 });
    auto b = a;
    paint(b, 3, 2, { 255, 0, 0 });
    paint(b, 0, 0, { 255, 0, 0 });
    // Clipped to columns 2 and 3 of rows 1 and 2, which leaves out the painted pixel at (0, 0).
    EXPECT_EQ(window_pixels::changed_pixels(a, b, { 2, 1, 100, 100 }, 0.05), 1);
    EXPECT_EQ(window_pixels::changed_pixels(a, b, { -5, -5, 100, 100 }, 0.05), 2);
    // An area wholly outside gives -1, which keeps "nothing compared" apart from 0, "nothing
    // changed". Images of different sizes give the same, even where the area fits both.
    EXPECT_EQ(window_pixels::changed_pixels(a, b, { 10, 10, 5, 5 }, 0.05), -1);
    EXPECT_EQ(window_pixels::changed_pixels(a, flat(3, 3, { 0, 0, 0 }), { 0, 0, 3, 3 }, 0.05), -1);

    // A quarter red in the lower right 2x2.
    auto [r, g, bl] = window_pixels::mean_color(b, { 2, 1, 10, 10 });
    // Means are fractions of full scale: one pixel of 255 among four is 0.25.
    EXPECT_DOUBLE_EQ(r, 0.25);
    EXPECT_DOUBLE_EQ(g, 0.0);
    EXPECT_DOUBLE_EQ(bl, 0.0);
    EXPECT_EQ(window_pixels::mean_color(b, { 4, 0, 2, 2 }), std::make_tuple(-1.0, -1.0, -1.0));
}

TEST(WindowPixels, ColoursAreCountedOnce)
{
    auto image = flat(5, 2, { 10, 20, 30 });
    EXPECT_EQ(window_pixels::colours(image), 1);
    paint(image, 0, 0, { 30, 20, 10 });
    paint(image, 4, 1, { 30, 20, 10 });
    paint(image, 2, 1, { 255, 255, 255 });
    // The background, the colour painted twice and white make three.
    EXPECT_EQ(window_pixels::colours(image), 3);
    EXPECT_EQ(window_pixels::colours(Image {}), 0);
}

}
