// The theatre's grid, stage places, painting order, crowd and backdrop.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/ranks/stage.h"

namespace {

using ranks::build_scene_layout;

gui::Bounds box(float w, float h) { return { { 0, 0 }, { w, h } }; }

TEST(RanksStage, TheGridScalesInWholeCells)
{
    struct Case {
        float w, h, sf;
        int cell, vw, vh;
    };
    Case const cases[] = {
        { 300, 190, 1, 1, 300, 190 },
        { 600, 380, 1, 2, 300, 190 },
        { 599, 380, 1, 1, 599, 380 },
        { 300, 190, 2, 2, 300, 190 },
        { 100, 50, 1, 1, 100, 50 }, // smaller than the design: never below one pixel a cell
    };
    for (auto const& c : cases) {
        auto l = build_scene_layout(box(c.w, c.h), c.sf, 0, false);
        EXPECT_EQ(l.cell, c.cell) << c.w << "x" << c.h;
        EXPECT_EQ(l.vw, c.vw);
        EXPECT_EQ(l.vh, c.vh);
        EXPECT_TRUE(l.people.empty());
    }
    // A very wide canvas keeps a compact stage: sw at most 176, places at most 42 apart.
    auto wide = build_scene_layout(box(3000, 190), 1, 3, false);
    EXPECT_EQ(wide.sw, 176);
    EXPECT_EQ(wide.cx - wide.podiums[1].x - 17, 42);
}

TEST(RanksStage, PlacesOnThePodiumsAndTheRiser)
{
    auto l = build_scene_layout(box(600, 380), 1, 11, false);
    ASSERT_EQ(l.people.size(), 11u);
    EXPECT_EQ(l.top, 10u);
    float s = static_cast<float>(l.cell);
    float gap = l.cx - l.podiums[1].x - 17;
    float riser_y = l.riser.y + 1;
    EXPECT_EQ(l.people[0].x, l.cx * s);
    EXPECT_EQ(l.people[0].y, l.podiums[0].y * s) << "the winner stands on the first podium";
    EXPECT_EQ(l.people[1].y, l.podiums[1].y * s);
    EXPECT_EQ(l.people[2].y, l.podiums[2].y * s);
    float const offsets[7] = { -0.5f, 0.5f, -1.5f, 1.5f, -2.5f, 2.5f, -3.5f };
    for (size_t i = 3; i < 10; ++i) {
        EXPECT_EQ(l.people[i].x, std::round((l.cx + offsets[i - 3] * gap) * s)) << i;
        EXPECT_EQ(l.people[i].y, riser_y * s) << i;
        EXPECT_TRUE(l.people[i].on_stage);
        EXPECT_EQ(l.people[i].seed, 7 * i);
        EXPECT_EQ(l.people[i].scale, 2 * s);
    }
    EXPECT_FALSE(l.people[10].on_stage);

    // Painting order: the riser, then places 2 and 3, the winner, then the crowd.
    std::vector<size_t> head(l.order.begin(), l.order.begin() + 7);
    std::sort(head.begin(), head.end());
    EXPECT_EQ(head, (std::vector<size_t> { 3, 4, 5, 6, 7, 8, 9 }));
    EXPECT_EQ(l.order[9], 0u);
    EXPECT_EQ(l.order[10], 10u);
    std::set<size_t> next { l.order[7], l.order[8] };
    EXPECT_EQ(next, (std::set<size_t> { 1, 2 }));
}

TEST(RanksStage, DepthOrderKeepsLayersForTheFirstThreeEvenInTheCrowd)
{
    // With nobody on the stage, persons 1 and 2 still sit in the layer before 0.
    std::vector<ranks::ScenePerson> people(4);
    people[0].y = 10;
    people[1].y = 50;
    people[2].y = 40;
    people[3].y = 5;
    EXPECT_TRUE(ranks::depth_order(2, 1, 0, people)) << "within a layer, further back first";
    EXPECT_TRUE(ranks::depth_order(1, 0, 0, people));
    EXPECT_TRUE(ranks::depth_order(0, 3, 0, people));
    EXPECT_FALSE(ranks::depth_order(3, 0, 0, people));
}

TEST(RanksStage, TheCrowdFillsRowsFromTheBackAndSeatsTheViewerInFront)
{
    auto wd = 600.0f;
    // One person: three rows, the back row has the most room, so it goes there.
    auto one = build_scene_layout(box(wd, 380), 1, 11, false);
    auto const& back = one.people[10];
    EXPECT_EQ(back.shade, 120);
    EXPECT_EQ(back.scale, std::max(std::round(0.6f * one.cell), 1.0f));

    // The same board with the viewer's own row appended: they are the only
    // crowd person, on the slot line in the middle of the front row.
    auto mine = build_scene_layout(box(wd, 380), 1, 11, true);
    EXPECT_EQ(mine.top, 10u);
    auto const& me = mine.people[10];
    EXPECT_EQ(me.shade, 0);
    EXPECT_EQ(me.scale, static_cast<float>(mine.cell));
    EXPECT_EQ(me.x, std::round(wd / 2));
    EXPECT_GT(me.y, back.y);

    // A huge board: at most nine rows, and every person gets a place.
    auto many = build_scene_layout(box(1200, 800), 1, 10000, false);
    std::set<float> scales;
    for (size_t i = 10; i < many.people.size(); ++i) {
        ASSERT_GT(many.people[i].scale, 0) << i;
        scales.insert(many.people[i].scale);
        EXPECT_GE(many.people[i].x, 0);
        EXPECT_LE(many.people[i].x, 1200);
    }
    std::set<float> rows;
    for (size_t i = 10; i < many.people.size(); ++i)
        rows.insert(many.people[i].shade);
    EXPECT_LE(rows.size(), 9u);
    EXPECT_GE(rows.size(), 3u);

    // The same input places everybody the same way.
    auto again = build_scene_layout(box(1200, 800), 1, 10000, false);
    for (size_t i = 0; i < many.people.size(); i += 997)
        EXPECT_EQ(again.people[i].x, many.people[i].x);
}

TEST(RanksStage, BackdropAndEllipses)
{
    auto l = build_scene_layout(box(600, 380), 1, 0, false);
    std::vector<ranks::BackdropQuad> quads;
    ranks::fill_ellipse(quads, l, 0xffffff, 10, 10, 0.5f, 5);
    ranks::fill_ellipse(quads, l, 0xffffff, 10, 10, 5, 0.5f);
    EXPECT_TRUE(quads.empty()) << "a radius under one cell adds nothing";
    ranks::fill_ellipse(quads, l, 0xffffff, 10, 10, 4, 3);
    ASSERT_EQ(quads.size(), 6u) << "one row per cell of height";
    float widest = 0;
    for (auto const& q : quads)
        widest = std::max(widest, q.bounds.size.width);
    EXPECT_EQ(widest, 8 * 2.0f) << "2 × rx cells at 2 px a cell";

    for (bool dark : { false, true }) {
        auto backdrop = ranks::build_backdrop(l, dark);
        auto const& p = ranks::theatre_palette(dark);
        ASSERT_GT(backdrop.size(), 100u);
        // First the top sky band across the whole width, in the first sky colour.
        EXPECT_EQ(backdrop[0].bounds.origin.y, 0);
        EXPECT_EQ(backdrop[0].bounds.size.width, 600);
        EXPECT_EQ(backdrop[0].colour, gui::rgb(p[0]));
        // Stars are painted in the star colour inside the sky.
        auto star = gui::rgb(p[6]);
        auto stars = std::count_if(backdrop.begin(), backdrop.end(), [&](auto const& q) { return q.colour == star; });
        EXPECT_EQ(stars, l.vw / 6);
        // The first podium's top row is gold in both appearances.
        auto gold = gui::rgb(0xE8B04A);
        EXPECT_TRUE(std::any_of(backdrop.begin(), backdrop.end(), [&](auto const& q) {
            return q.colour == gold && q.bounds.origin.y == l.podiums[0].y * 2;
        }));
    }
    // A grid narrower than six cells has no stars.
    auto narrow = build_scene_layout(box(5, 190), 1, 0, false);
    auto tiny = ranks::build_backdrop(narrow, true);
    auto star = gui::rgb(ranks::theatre_palette(true)[6]);
    EXPECT_FALSE(std::any_of(tiny.begin(), tiny.end(), [&](auto const& q) { return q.colour == star; }));
}

// The quads' colour at each device pixel's centre, painted in order.
std::vector<int> paint(std::vector<ranks::BackdropQuad> const& quads, std::vector<gui::Hsla>& colours, int w, int h, float sf)
{
    std::vector<int> pixels(static_cast<size_t>(w * h), -1);
    for (auto const& q : quads) {
        auto c = std::find(colours.begin(), colours.end(), q.colour);
        int colour = static_cast<int>(c - colours.begin());
        if (c == colours.end())
            colours.push_back(q.colour);
        // The pixels whose centre lies inside, as a rasterizer takes them.
        auto from = [&](float v, int n) { return std::clamp(static_cast<int>(std::ceil(v * sf - 0.5f)), 0, n); };
        for (int y = from(q.bounds.top(), h); y < from(q.bounds.bottom(), h); ++y)
            for (int x = from(q.bounds.left(), w); x < from(q.bounds.right(), w); ++x)
                pixels[static_cast<size_t>(y * w + x)] = colour;
    }
    return pixels;
}

TEST(RanksStage, TheFlattenedBackdropFillsEachPixelOnceInItsColour)
{
    struct Case {
        float w, h, sf;
        bool dark;
    };
    Case const cases[] = { { 300, 190, 1, true }, { 613, 397, 1, false }, { 331, 211, 2, true }, { 150, 120, 1.5f, false } };
    for (auto const& c : cases) {
        auto l = build_scene_layout(box(c.w, c.h), c.sf, 0, false);
        auto quads = ranks::build_backdrop(l, c.dark);
        auto flat = ranks::flatten_backdrop(quads);
        int w = static_cast<int>(c.w * c.sf), h = static_cast<int>(c.h * c.sf);
        std::vector<gui::Hsla> colours;
        EXPECT_EQ(paint(quads, colours, w, h, c.sf), paint(flat, colours, w, h, c.sf)) << c.w << "x" << c.h << " at " << c.sf;
        // None over another, but for slivers where two sides meet a rounding apart.
        auto inside = box(c.w, c.h);
        for (size_t i = 0; i < flat.size(); ++i)
            for (size_t j = i + 1; j < flat.size(); ++j) {
                auto both = flat[i].bounds.intersect(flat[j].bounds).intersect(inside);
                ASSERT_TRUE(both.is_empty() || both.size.width * both.size.height < 1e-3f) << "no quad over another";
            }

        // Under what is left of them, a box of the colour they show most draws the same.
        float s = static_cast<float>(l.cell) / c.sf;
        gui::Bounds grid { {}, { static_cast<float>(l.vw) * s, static_cast<float>(l.vh) * s } };
        auto split = ranks::backdrop_base(flat, grid);
        ASSERT_TRUE(split.base) << c.w << "x" << c.h;
        EXPECT_EQ(split.base->bounds, grid);
        EXPECT_LT(split.over.size(), flat.size());
        auto both = split.over;
        both.insert(both.begin(), *split.base);
        EXPECT_EQ(paint(quads, colours, w, h, c.sf), paint(both, colours, w, h, c.sf));
        // A box past what the quads cover would show where nothing was drawn.
        EXPECT_FALSE(ranks::backdrop_base(flat, box(c.w + 10, c.h)).base);
    }
    // A quad seen through is left to be painted over what lies below it.
    std::vector<ranks::BackdropQuad> glass { { box(10, 10), gui::rgb(0xffffff) }, { box(5, 5), gui::rgb(0, 0.5f) } };
    EXPECT_EQ(ranks::flatten_backdrop(glass).size(), 2u);
    EXPECT_EQ(ranks::flatten_backdrop(glass)[1].colour.a, 0.5f);
}

}
