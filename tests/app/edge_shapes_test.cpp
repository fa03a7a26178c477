#include <cmath>

#include <gtest/gtest.h>

#include "app/kit/shapes.h"

namespace {

gui::Bounds box_of(gui::PathBuilder const& path)
{
    float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
    for (auto const& c : path.contours()) {
        for (auto p : c.points) {
            l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
        }
    }
    return { { l, t }, { r - l, b - t } };
}

TEST(SmoothRect, FillsItsInsetBoundsWithSmoothCorners)
{
    gui::PathBuilder path;
    ui::smooth_rect_path(path, { { 10, 20 }, { 200, 100 } }, 24, 2);
    ASSERT_EQ(path.contours().size(), 1u);
    EXPECT_TRUE(path.contours()[0].closed);
    gui::Bounds box = box_of(path);
    EXPECT_NEAR(box.left(), 12, 0.01);
    EXPECT_NEAR(box.top(), 22, 0.01);
    EXPECT_NEAR(box.right(), 208, 0.01);
    EXPECT_NEAR(box.bottom(), 118, 0.01);
    // The corner is cut: the outline stays away from the box's corner point.
    for (auto p : path.contours()[0].points)
        EXPECT_GT(std::hypot(p.x - 12, p.y - 22), 6.0f);
    // Area close to a rounded rect's (smoothing takes a little more than a circle's corner).
    float area = gui::triangles_area(path.fill(gui::Background(gui::white())).triangles);
    float plain = 196 * 96 - (4 - float(M_PI)) * 22 * 22;
    EXPECT_LT(area, 196 * 96);
    EXPECT_LT(area, plain + 5);
    EXPECT_GT(area, plain - 400);
}

TEST(SmoothRect, PillKeepsWithinBudget)
{
    gui::PathBuilder path;
    ui::smooth_rect_path(path, { { 0, 0 }, { 120, 40 } }, 9999, 0);
    gui::Bounds box = box_of(path);
    EXPECT_NEAR(box.size.width, 120, 0.01);
    EXPECT_NEAR(box.size.height, 40, 0.01);
    auto m = ui::smooth_corner_measures(120, 40, 9999);
    EXPECT_EQ(m.p, 20.0f);
    EXPECT_GT(m.a, 0);
    EXPECT_GT(m.b, 0);
    EXPECT_NEAR(m.a + m.b + m.c + m.d + m.s, m.p, 1e-4);
}

TEST(SmoothRect, EmptyInnerBoundsAppendNothing)
{
    gui::PathBuilder path;
    ui::smooth_rect_path(path, { { 0, 0 }, { 40, 30 } }, 8, 20);
    ui::smooth_rect_path(path, { { 0, 0 }, { 0, 30 } }, 8, 0);
    EXPECT_TRUE(path.empty());
}

TEST(SmoothRect, CornerMeasuresAddUpToTheSpan)
{
    for (float r : { 0.0f, 4.0f, 10.6195f, 17.6991f }) {
        auto m = ui::smooth_corner_measures(400, 400, r);
        EXPECT_NEAR(m.p, 1.6f * r, 1e-4);
        EXPECT_NEAR(m.a, 2 * m.b, 1e-4);
        EXPECT_NEAR(m.a + m.b + m.c + m.d + m.s, m.p, 1e-4);
    }
}

}
