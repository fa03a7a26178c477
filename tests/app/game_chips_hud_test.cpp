// The chips table as painted into a headless window: the felt cache, the
// draw pile's pips, the edited-file pills and the turned pocket icons.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "app/game/chips/chips.h"
#include "app/game/chips/table.h"
#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "base/clock.h"
#include "gui/gui.h"
#include "gui/test_app.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace game_chips_hud_test {

using namespace game;
using namespace game::chips;

namespace {

// Everything one paint reads or changes. It is shared, so a test can alter it between paints and
// look into the game's caches afterwards.
struct Floor {
    Chips chips;
    fx::Effects effects;
    world::mind::Minds minds;
    GameContext context;
    // Moves the painted area without changing its size, which is how a test tells a moved view
    // from a resized one.
    gui::Point shift;
};

struct FloorView {
    std::shared_ptr<Floor> floor;
    gui::AnyElement render(gui::Window&, gui::Context<FloorView>&)
    {
        // The paint callback gets its own share of the state, so it does not depend on this view
        // object still being there when it runs.
        auto f = floor;
        return gui::div().size_full().child(gui::canvas([](gui::Bounds, gui::Window&) {},
            [f](gui::Bounds bounds, gui::Window& window, gui::App& app) {
                f->chips.paint(bounds.translated(f->shift), f->minds, f->context, f->effects, window, app);
            })
                                                .size_full());
    }
};

// Tests first fill in the floor, then call paint and read the scene. The window opens at the first
// paint, so whatever was set before it is already in the first frame.
struct ChipsHud : ::testing::Test {
    gui::TestApp t;
    std::shared_ptr<Floor> floor = std::make_shared<Floor>();
    std::optional<gui::TestWindow> window;

    void SetUp() override
    {
        theme::theme_is_dark = 1;
        t.app().set_asset_source(assets::source());
        for (char const* name : { "Read", "Edit", "Bash", "Grep", "Glob", "Task", "WebFetch", "TodoWrite" }) {
            world::mind::ToolStat tool;
            tool.name = name;
            // Taken before the push, so the stored number is the index the tool is about to get.
            floor->minds.tools_by_name[name] = floor->minds.tools.size();
            floor->minds.tools.push_back(tool);
        }
    }
    // The appearance is shared by the whole process; later tests expect to start from 0.
    void TearDown() override { theme::theme_is_dark = 0; }

    // Opens the window on the first call; later calls force a redraw and let the app settle. Read
    // the scene before painting again, since the result is a reference into the window.
    gui::Scene const& paint()
    {
        if (!window)
            window = t.open_window({ 1280, 720 }, [f = floor](gui::App&) { return FloorView { f }; });
        else {
            window->window().refresh();
            t.run_until_idle();
        }
        return window->scene();
    }
    void file(std::string path, std::uint32_t writes, std::int64_t ago_ms, bool dir = false)
    {
        world::mind::FileNode node;
        node.path = std::move(path);
        node.writes = writes;
        node.is_dir = dir;
        // Ages are given backwards from the wall clock: an age of 1,000 means last touched one
        // second ago.
        node.last_at = static_cast<std::uint64_t>(base::unix_millis() - ago_ms);
        floor->minds.files.push_back(node);
    }
};

// Copies out the primitives of one kind and keeps the scene's order, which the tests below use to
// match items by index.
template<typename T>
std::vector<T> all_of(gui::Scene const& scene)
{
    std::vector<T> out;
    for (auto const& p : scene.primitives()) {
        if (auto const* x = std::get_if<T>(&p))
            out.push_back(*x);
    }
    return out;
}

std::vector<gui::Quad> pips(gui::Scene const& scene)
{
    std::vector<gui::Quad> out;
    for (auto const& q : all_of<gui::Quad>(scene)) {
        // Pips carry no label in the scene, so they are recognised by their 5 × 5 size. A change
        // of that size must be made here too.
        if (q.bounds.size == gui::Size { 5, 5 })
            out.push_back(q);
    }
    return out;
}

std::vector<gui::Quad> pills(gui::Scene const& scene)
{
    std::vector<gui::Quad> out;
    for (auto const& q : all_of<gui::Quad>(scene)) {
        // Height, full rounding and a border of one together pick out the pills from the other
        // quads on the table.
        if (q.bounds.size.height == 22 && q.corner_radii.top_left == 11 && q.border_widths.top == 1)
            out.push_back(q);
    }
    return out;
}

}

TEST_F(ChipsHud, TheFeltIsRebuiltWhenTheViewMovesNotOnlyWhenItsSizeChanges)
{
    paint();
    // The second paint changes nothing, so the count of one below shows that the cached felt was
    // used again.
    paint();
    EXPECT_EQ(floor->chips.cache.felt.builds, 1u);
    // Same size, lower on the window: the glow and rail must follow.
    floor->shift = { 0, 10 };
    paint();
    EXPECT_EQ(floor->chips.cache.felt.builds, 2u);
    EXPECT_EQ(floor->chips.cache.felt.key[1], 10);
    // The appearance is part of what the cache depends on: same place and size, yet a third build.
    theme::theme_is_dark = 0;
    paint();
    EXPECT_EQ(floor->chips.cache.felt.builds, 3u);
}

TEST_F(ChipsHud, TheDrawPileShowsAPipPerWaitingCardUpToSixteenFadingUpward)
{
    auto l = layout_for({ { 0, 0 }, { 1280, 720 } }, floor->context);
    struct Case {
        std::uint64_t queued;
        size_t pips;
    };
    // An empty queue, one below the limit and one above it: 20 waiting cards still give 16 pips.
    for (auto c : { Case { 0, 0 }, Case { 3, 3 }, Case { 20, 16 } }) {
        floor->context.queued = c.queued;
        auto found = pips(paint());
        ASSERT_EQ(found.size(), c.pips) << c.queued;
        for (size_t i = 0; i < found.size(); ++i) {
            // A column left of the pile, rising 8 px a pip from the bottom of the card.
            EXPECT_FLOAT_EQ(found[i].bounds.origin.x, l.deck_x - l.card_w / 2 - 14);
            EXPECT_FLOAT_EQ(found[i].bounds.origin.y, l.row_y + l.card_h / 2 - 6 - 8 * float(i));
            // Each pip loses 0.04375 of its opacity, so the sixteenth is at about 0.34 and still
            // visible.
            EXPECT_NEAR(found[i].background.solid.a, 1 - 0.04375f * float(i), 1e-5);
        }
    }
}

TEST_F(ChipsHud, EditedFilesShowAsPillsNewestFirstWithFreshOnesGlowing)
{
    // The folder has writes and the next file has none; both must be left out, which leaves three
    // pills from five entries.
    file("src", 3, 0, true);
    file("src/read_only.cpp", 0, 0);
    file("src/old.cpp", 1, 10'000);
    file("src/fresh.cpp", 2, 1'000);
    file("a/very_long_file_name_for_the_pill.cpp", 1, 5'000);
    auto const& scene = paint();
    auto found = pills(scene);
    ASSERT_EQ(found.size(), 3u);
    auto l = layout_for({ { 0, 0 }, { 1280, 720 } }, floor->context);
    float u = theme::ui_font_size();
    // Left to right by last touch; widths follow the label's length, the long name cut to 18 characters.
    EXPECT_FLOAT_EQ(found[0].bounds.origin.x, l.hud_x + l.hud_w + 32);
    EXPECT_FLOAT_EQ(found[0].bounds.origin.y, l.hud_y + 24);
    // "fresh.cpp" has nine characters. At a font size of 16, for example, this gives 66.96 + 40,
    // about 107 px; the label width is an estimate per character, not a measurement.
    EXPECT_NEAR(found[0].bounds.size.width, 9 * 0.75f * u * 0.62f + 40, 1e-3);
    EXPECT_NEAR(found[1].bounds.size.width, 18 * 0.75f * u * 0.62f + 40, 1e-3);
    EXPECT_NEAR(found[1].bounds.origin.x, found[0].bounds.right() + 6, 1e-3);
    EXPECT_LT(found[1].bounds.right(), found[2].bounds.origin.x);
    // The fresh one has the amber border; the others the plain one.
    EXPECT_EQ(found[0].border_color, theme::color(35));
    EXPECT_EQ(found[1].border_color, theme::color(20));
    EXPECT_EQ(found[2].border_color, theme::color(20));
    size_t glows = 0;
    // Blur and size together tell the pill's glow from other shadows on the table.
    for (auto const& s : all_of<gui::Shadow>(scene))
        glows += s.blur_radius == 16 && s.bounds.size == gui::Size { 22, 22 } ? 1 : 0;
    EXPECT_EQ(glows, 1u);
    // A pencil in each pill, in the fresh colour for the fresh one.
    std::vector<gui::MonochromeSprite> pencils;
    for (auto const& s : all_of<gui::MonochromeSprite>(scene)) {
        if (s.bounds.size == gui::Size { 11, 11 })
            pencils.push_back(s);
    }
    ASSERT_EQ(pencils.size(), 3u);
    EXPECT_FLOAT_EQ(pencils[0].bounds.center().x, found[0].bounds.origin.x + 12);
    EXPECT_EQ(pencils[0].color, theme::color(37));
    EXPECT_EQ(pencils[2].color, theme::color(13));
    // The glow is taken off by one redraw when the fresh pill turns plain.
    EXPECT_EQ(floor->chips.cache.pill_redraw_at, floor->minds.files[3].last_at + 2500);
    EXPECT_TRUE(floor->chips.cache.pill_redraw.is_pending());
}

TEST_F(ChipsHud, PillsWrapIntoRowsAndStopAtTwelve)
{
    // All the names are equally long, so the pills have the same width, and all are far too old to
    // glow.
    for (int i = 0; i < 20; ++i)
        file(fmt::format("src/f{:02}.cpp", i), 1, 60'000 + i);
    auto found = pills(paint());
    ASSERT_EQ(found.size(), 12u);
    auto l = layout_for({ { 0, 0 }, { 1280, 720 } }, floor->context);
    float right = l.right - 28;
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_LE(found[i].bounds.right(), right);
        // A new row shows itself by a change in y from the pill before.
        bool row_start = i == 0 || found[i].bounds.origin.y != found[i - 1].bounds.origin.y;
        if (row_start) {
            EXPECT_FLOAT_EQ(found[i].bounds.origin.x, l.hud_x + l.hud_w + 32);
            if (i > 0) {
                // 22 px of pill and a gap of 6 px make the 28 px row step.
                EXPECT_FLOAT_EQ(found[i].bounds.origin.y, found[i - 1].bounds.origin.y + 28);
                // It went down a row only because it did not fit.
                EXPECT_GT(found[i - 1].bounds.right() + 6 + found[i].bounds.size.width, right);
            }
        }
    }
    // At least one wrap must have happened, or the row checks above would have had nothing to
    // test.
    EXPECT_GT(found.back().bounds.origin.y, found.front().bounds.origin.y);
}

TEST_F(ChipsHud, PocketIconsAreTurnedWithTheWheel)
{
    auto const& scene = paint();
    auto l = layout_for({ { 0, 0 }, { 1280, 720 } }, floor->context);
    float rm = (l.ring_inner + l.ring_outer) / 2;
    size_t turned = 0;
    for (auto const& s : all_of<gui::MonochromeSprite>(scene)) {
        auto c = s.bounds.center();
        // A pocket icon sits 0.55 of its box above the pocket point on the middle circle.
        float side = s.bounds.size.width;
        // Undoes the icon's upward offset and moves the origin to the wheel's centre, so distance
        // and angle can be read directly.
        gui::Point pocket { c.x - l.wheel_x, c.y + 0.55f * side - l.wheel_y };
        // Sprites whose point is more than 1 px off the middle circle belong to something else and
        // are skipped.
        if (std::abs(std::hypot(pocket.x, pocket.y) - rm) > 1)
            continue;
        float theta = std::atan2(pocket.y, pocket.x);
        // Turning about the icon's own centre adds a translation, so tx and ty are compared as
        // well as the rotation terms.
        auto expected = gui::Transform::rotate(theta).about(c);
        EXPECT_NEAR(s.transform.a, expected.a, 1e-4);
        EXPECT_NEAR(s.transform.c, expected.c, 1e-4);
        EXPECT_NEAR(s.transform.tx, expected.tx, 1e-2);
        EXPECT_NEAR(s.transform.ty, expected.ty, 1e-2);
        // An icon near angle zero would look right even unturned. Those beyond 0.2 rad, about 11°,
        // are counted so that the test cannot pass on such icons alone.
        turned += std::abs(theta) > 0.2f ? 1 : 0;
    }
    EXPECT_GE(turned, 4u);
}

}
