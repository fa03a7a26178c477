// Small scenes drawn by the real renderer in a hidden window, checked by sampled pixels.

#include <gtest/gtest.h>

#include "gui/support/render_scene.h"

using namespace gui;

namespace {

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!offscreen.ok())
            GTEST_SKIP() << "no display: " << offscreen.error();
    }
    gui::test::Offscreen offscreen;
};

int channel(CapturedImage const& image, int x, int y, int c) { return image.pixel(x, y)[size_t(c)]; }

Quad quad(Bounds b, Hsla color, float radius = 0)
{
    Quad q;
    q.bounds = b;
    q.background = color;
    q.corner_radii = Corners<float>::all(radius);
    return q;
}

}

TEST_F(Render, RoundedCornersCoverOnlyTheRoundedShape)
{
    Scene scene;
    scene.push(quad({ { 20, 20 }, { 160, 160 } }, rgb(0xff0000), 40));
    auto image = offscreen.render(scene, "rounded");
    ASSERT_EQ(image.width, 200);
    // Centre and the middle of an edge are filled; the box corner, outside the arc, is not.
    EXPECT_EQ(channel(image, 100, 100, 0), 255);
    EXPECT_EQ(channel(image, 100, 100, 1), 0);
    EXPECT_EQ(channel(image, 21, 100, 1), 0);
    EXPECT_EQ(channel(image, 22, 22, 1), 255);
    // On the 45° line through the arc centre (60, 60) the edge sits at 60 − 40/√2 ≈ 31.7.
    EXPECT_GT(channel(image, 29, 29, 1), 200);
    EXPECT_LT(channel(image, 34, 34, 1), 50);
}
