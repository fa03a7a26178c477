/*
 * Paints the branch glyph and a card outline into a test window and inspects the primitives in the
 * resulting scene. Glyphs supplies two canvases of fixed size, and the tests count and measure the
 * quads and paths they leave behind.
 */
#include <gtest/gtest.h>

#include <variant>

#include "app/kit/glyphs.h"
#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/test_app.h"

namespace {

struct Glyphs {
    gui::AnyElement render(gui::Window&, gui::Context<Glyphs>&)
    {
        // Captured by value below, since the paint callback runs after render has returned.
        auto colour = gui::rgb(0x102030);
        return gui::div()
            .child(gui::canvas([](gui::Bounds, gui::Window&) { }, [colour](gui::Bounds b, gui::Window& w) { workspace::glyphs::paint_branch_glyph(b, colour, w); })
                    .w(16)
                    .h(16))
            .child(gui::canvas([](gui::Bounds, gui::Window&) { },
                [](gui::Bounds b, gui::Window& w) {
                    workspace::glyphs::CardOutline outline;
                    outline.fill = true;
                    outline.fill_color = gui::rgb(0xffffff);
                    outline.corner_radius = 12;
                    workspace::glyphs::paint_card_outline(b, outline, w);
                })
                    .w(100)
                    .h(60));
    }
};

// Copies out the primitives of one kind in the order they stand in the scene, which the ring
// comparisons rely on.
template<typename T>
std::vector<T> all(gui::Scene const& scene)
{
    std::vector<T> out;
    for (auto const& p : scene.primitives()) {
        if (auto const* x = std::get_if<T>(&p))
            out.push_back(*x);
    }
    return out;
}

}

TEST(Glyphs, BranchStrokeIsHeldAtItsMinimum)
{
    EXPECT_FLOAT_EQ(workspace::glyphs::branch_stroke_width(16), 1.6f);
    // A tenth of the size, as at 16, would give 0.8 here; the minimum of 1.2 wins.
    EXPECT_FLOAT_EQ(workspace::glyphs::branch_stroke_width(8), 1.2f);
}

TEST(Glyphs, BranchGlyphAndCardOutlineArePainted)
{
    gui::TestApp app;
    auto w = app.open_window({ 300, 200 }, [](gui::App&) { return Glyphs(); });
    auto quads = all<gui::Quad>(w.scene());
    // Three rings of 4 × 4 units at (3, 1.5), (3, 10.5), (9, 1.5).
    std::vector<gui::Quad> rings;
    // A ring is a quad with a border, so borderless quads are left out of the count.
    for (auto const& q : quads) {
        if (q.border_widths.top > 0)
            rings.push_back(q);
    }
    ASSERT_EQ(rings.size(), 3u);
    // From 1.5 to 10.5 is 9 units, and at size 16 one unit is one pixel.
    EXPECT_FLOAT_EQ(rings[1].bounds.origin.y - rings[0].bounds.origin.y, 9);
    EXPECT_FLOAT_EQ(rings[0].bounds.size.width, 4);
    // Half the width of 4, which makes the square a circle.
    EXPECT_FLOAT_EQ(rings[0].corner_radii.top_left, 2);
    // Trunk, branch, and the filled outline without a stroke.
    EXPECT_EQ(all<gui::PathPrimitive>(w.scene()).size(), 3u);
}
