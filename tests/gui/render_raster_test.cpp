#include <gtest/gtest.h>

#include "gui/raster.h"

using namespace gui;

namespace {

std::span<std::uint8_t const> bytes(std::string_view s) { return { reinterpret_cast<std::uint8_t const*>(s.data()), s.size() }; }

// A square filled on its left half.
constexpr std::string_view half_svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect x="0" y="0" width="5" height="10" fill="#ff0000"/></svg>)";

}

TEST(Raster, SvgToAlphaOrColour)
{
    auto alpha = rasterize_svg(bytes(half_svg), 20, 20, true);
    ASSERT_TRUE(alpha.is_ok()) << alpha.error();
    EXPECT_EQ((*alpha)->format, RasterImage::Format::Alpha8);
    EXPECT_EQ((*alpha)->pixels[5 * 20 + 2], 255);
    EXPECT_EQ((*alpha)->pixels[5 * 20 + 17], 0);

    auto color = rasterize_svg(bytes(half_svg), 20, 20, false);
    ASSERT_TRUE(color.is_ok());
    auto const& px = (*color)->pixels;
    EXPECT_EQ(px[(5 * 20 + 2) * 4], 255);
    EXPECT_EQ(px[(5 * 20 + 2) * 4 + 1], 0);
    EXPECT_EQ(px[(5 * 20 + 2) * 4 + 3], 255);
    // A wide box keeps the square's shape, centred: the left 5 px stay clear.
    auto wide = rasterize_svg(bytes(half_svg), 30, 20, true);
    ASSERT_TRUE(wide.is_ok());
    EXPECT_EQ((*wide)->pixels[10 * 30 + 2], 0);
    EXPECT_EQ((*wide)->pixels[10 * 30 + 7], 255);
}

TEST(Raster, BadInputIsAnError)
{
    EXPECT_TRUE(rasterize_svg(bytes("not svg at all"), 10, 10, true).is_error());
    EXPECT_TRUE(rasterize_svg(bytes(half_svg), 0, 10, true).is_error());
    EXPECT_TRUE(decode_image(bytes("GIF89a broken")).is_error());
    EXPECT_TRUE(decode_image({}).is_error());
}

// Headers alone: a few bytes may claim more pixels than any memory holds, whether
// the decoder still reads that size (GIF, BMP, the PNG below 2^30 bytes) or refuses it.
TEST(Raster, HeadersThatClaimTooManyPixelsAreToldFromBrokenOnes)
{
    auto png = [](std::uint32_t w, std::uint32_t h) {
        std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        for (auto v : { w, h })
            for (int shift : { 24, 16, 8, 0 })
                b += char(v >> shift);
        return b + std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    };
    std::string jpeg("\xff\xd8\xff\xc0\x00\x0b\x08\xff\xff\xff\xff\x01\x01\x11\x00", 15);
    std::string gif("GIF89a\xff\xff\xff\xff\0\0\0", 13);
    std::string bmp("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x40\x9c\0\0\x40\x9c\0\0\x01\0\x18\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 54);
    struct Case {
        char const* name;
        std::string bytes;
        ImageRefusal refusal;
    };
    Case const cases[] = {
        { "png 30000x30000", png(30000, 30000), ImageRefusal::TooManyPixels },
        { "png 8000x8000", png(8000, 8000), ImageRefusal::TooManyPixels },
        { "png wider than the decoder", png(1u << 25, 1), ImageRefusal::TooManyPixels },
        { "jpeg 65535x65535", jpeg, ImageRefusal::TooManyPixels },
        { "gif 65535x65535", gif, ImageRefusal::TooManyPixels },
        { "bmp 40000x40000", bmp, ImageRefusal::TooManyPixels },
        { "png without a size", png(0, 10), ImageRefusal::NotAPicture },
        { "png cut in its signature", "\x89PNG\r\n", ImageRefusal::NotAPicture },
        { "text", "not a picture", ImageRefusal::NotAPicture },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto size = image_dimensions(bytes(c.bytes));
        ASSERT_TRUE(size.is_error());
        EXPECT_EQ(size.error(), c.refusal);
        EXPECT_TRUE(decode_image(bytes(c.bytes)).is_error());
    }
    auto large = image_dimensions(bytes(png(6000, 6000)));
    ASSERT_TRUE(large.is_ok());
    EXPECT_EQ(large->width, 6000);
    // A BMP stored top-down gives its height negative.
    std::string top_down("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\xfe\xff\xff\xff\x01\0\x18\0\0\0\0\0\x10\0\0\0"
                         "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
        54);
    top_down += std::string("\0\0\xff\0\0\xff\0\0\0\xff\0\0\xff\0\0\0", 16);
    auto flipped = image_dimensions(bytes(top_down));
    ASSERT_TRUE(flipped.is_ok());
    EXPECT_EQ(flipped->width, 2);
    EXPECT_EQ(flipped->height, 2);
    auto decoded = decode_image(bytes(top_down));
    ASSERT_TRUE(decoded.is_ok()) << decoded.error();
    EXPECT_EQ((*decoded)->height, 2);
}

TEST(Raster, DecodesAndPremultipliesImages)
{
    // A 1×2 PNG: opaque red over half-transparent white, written by hand (stored deflate block).
    static std::uint8_t const png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x99, 0x81, 0xb6, 0x27, 0x00, 0x00, 0x00, 0x15, 0x49, 0x44, 0x41,
        0x54, 0x78, 0x01, 0x01, 0x0a, 0x00, 0xf5, 0xff, 0x00, 0xff, 0x00, 0x00, 0xff, 0x00, 0xff, 0xff, 0xff, 0x80, 0x18, 0x72,
        0x05, 0x7c, 0xa6, 0x5d, 0x9a, 0x32, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
    };
    auto image = decode_image({ png, sizeof png });
    ASSERT_TRUE(image.is_ok()) << image.error();
    EXPECT_EQ((*image)->width, 1);
    EXPECT_EQ((*image)->height, 2);
    std::vector<std::uint8_t> expected { 255, 0, 0, 255, 128, 128, 128, 128 };
    EXPECT_EQ((*image)->pixels, expected);
}

TEST(Raster, CacheKeysBySourceAndSize)
{
    RasterCache cache;
    auto a = cache.svg("icons/half.svg", bytes(half_svg), 16, 16, true);
    auto b = cache.svg("icons/half.svg", bytes(half_svg), 16, 16, true);
    auto c = cache.svg("icons/half.svg", bytes(half_svg), 32, 32, true);
    ASSERT_TRUE(a.is_ok() && b.is_ok() && c.is_ok());
    EXPECT_EQ(*a, *b);
    EXPECT_NE((*a)->id, (*c)->id);
    EXPECT_TRUE(cache.svg("broken", bytes("<nope"), 16, 16, true).is_error());
    EXPECT_EQ(cache.size(), 2u);
}
