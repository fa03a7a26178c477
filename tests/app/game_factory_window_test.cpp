// The factory painted into a real window under Xvfb from a scripted stream of
// tool calls and token reports: the board, the belt with parcels, the crane at
// work, a delivery and the focused parcel's label, in both appearances.
// Screenshots go to /tmp/tarvel-factory-*.png.

#include <gtest/gtest.h>

#include <functional>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/game/factory/factory.h"
#include "app/kit/theme.h"
#include "base/clock.h"
#include "gui/canvas.h"
#include "gui/gui.h"

#include "app/support/window_run.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace game_factory_window_test {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using namespace game;

constexpr std::uint64_t FRAMES_PER_EVENT = 45;

// The game and the stream it is fed, one event every 45 frames at a fixed 60 frames a second.
struct Script {
    factory::Factory game;
    world::mind::Minds minds;
    fx::Effects effects;
    std::uint64_t frame { 0 };
    bool seeded { false };

    GameContext context() const
    {
        static std::array<char const*, 6> const tools { "Read", "Edit", "Bash", "Grep", "Write", "Task" };
        GameContext c;
        std::uint64_t serial = std::min<std::uint64_t>(frame / FRAMES_PER_EVENT + 1, 9);
        float into = float(frame - (serial - 1) * FRAMES_PER_EVENT);
        GameEvent e;
        e.kind = ToolCall { tools[serial % tools.size()] };
        e.detail = "src/app/game/factory/paint.cpp";
        if (serial % 4 == 0) {
            e.kind = TokenDelta { 300, 900 };
            e.detail.clear();
        }
        e.creature = "main";
        e.variant = serial % 3;
        e.repeats = serial % 2 ? 3 : 1;
        e.distinct_details = serial % 2;
        c.current = StagedEvent { serial, e };
        c.queued = 9 > serial ? 12 - serial : 0;
        c.event_progress = std::min(into / float(FRAMES_PER_EVENT - 5), 1.0f);
        c.event_age = into / 60;
        c.heat = 0.6f;
        return c;
    }

    // Parcels already riding the belt once the board exists, the first about to ship.
    void seed()
    {
        auto const& track = game.metrics->track;
        static std::array<char const*, 5> const tools { "Read", "Edit", "Bash", "WebFetch", "Glob" };
        // Earlier in the list is further along the belt, so they go in front of the streamed ones.
        std::vector<factory::Parcel> riding;
        for (int i = 0; i < 12; ++i) {
            factory::Parcel p;
            p.tool = tools[size_t(i) % tools.size()];
            p.target = "docs/notes-" + std::to_string(i) + ".md";
            p.id = game.next_id++;
            p.size = std::uint64_t(i % 6);
            p.tokens = 100 * std::uint64_t(i);
            p.kind = factory::shape_kind(p.tool, p.target);
            p.variant = std::uint64_t(i % 3);
            p.repeats = i % 4 == 1 ? 3 : 1;
            p.access = i % 3 == 1;
            p.state = factory::ParcelState::OnBelt;
            p.distance = i == 0 ? track.total - 0.05f : track.total - 4.0f - 4.2f * float(i);
            p.hit_time = -10;
            riding.push_back(p);
        }
        game.parcels.insert(game.parcels.begin(), riding.begin(), riding.end());
        seeded = true;
    }

    void paint(gui::Bounds bounds, gui::Window& window, gui::App& app)
    {
        auto c = context();
        minds.tool_uses = frame / FRAMES_PER_EVENT + 1;
        game.step(minds, c, 1.0f / 60);
        game.paint(bounds, minds, c, effects, window, app);
        if (!seeded)
            seed();
        ++frame;
        window.request_animation_frame();
    }
};

struct Stage {
    std::shared_ptr<Script> script;
    gui::AnyElement render(gui::Window&, gui::Context<Stage>&)
    {
        auto s = script;
        return gui::div()
            .size_full()
            .font_family(theme::ui_font().family)
            .font_fallbacks(theme::font_fallbacks())
            .text_size(theme::ui_font_size())
            .child(gui::canvas([](gui::Bounds, gui::Window&) {}, [s](gui::Bounds b, gui::Window& w, gui::App& a) { s->paint(b, w, a); }).size_full());
    }
};

class FactoryWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    void TearDown() override { theme::theme_is_dark = 0; }

    std::unique_ptr<gui::Platform> platform;
};

}

TEST_F(FactoryWindow, BoardBeltCraneAndParcelsInBothAppearances)
{
    theme::theme_is_dark = 1;
    auto script = std::make_shared<Script>();
    std::vector<gui::CapturedImage> images;
    std::vector<std::uint64_t> board_builds, grid_builds;
    // Capture points in painted frames: dark mid-job, then light after the appearance switch.
    std::vector<std::uint64_t> const at { 100, 200 };
    std::vector<window_run::Step> steps;
    for (size_t i = 0; i < at.size(); ++i)
        steps.push_back({ 0, [&, i](gui::App&, gui::Window&) { return script->frame >= at[i]; },
            [&, i](gui::App&, gui::Window& window) {
                images.push_back(window_run::capture(window, "/tmp/tarvel-factory-" + std::string(i == 0 ? "dark" : "light") + ".png").image);
                board_builds.push_back(script->game.caches.board.builds);
                grid_builds.push_back(script->game.caches.grid.builds);
                theme::theme_is_dark = 0;
            } });
    window_run::Options options;
    options.tick = 15ms;
    options.limit = 40s;
    options.refresh_all = false;
    window_run::run(platform,
        [&](gui::App& app) -> gui::Window& {
            window_run::use_canvas_assets(app);
            return window_run::open<Stage>(app, { 1280, 720 }, [&](gui::Context<Stage>&) { return Stage { script }; });
        },
        std::move(steps), options);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_GE(script->frame, at.back());

    // The layout never changed, so the board and grid were built once per appearance.
    EXPECT_EQ(board_builds, (std::vector<std::uint64_t> { 1, 2 }));
    EXPECT_EQ(grid_builds, (std::vector<std::uint64_t> { 1, 2 }));

    // The first seeded parcel shipped: a burst of this game's kind was pushed.
    EXPECT_TRUE(std::any_of(script->effects.list().begin(), script->effects.list().end(), [](fx::Effect const& e) { return e.kind == factory::EFFECT_KIND; })
        || script->game.parcels.front().id != 1);

    auto const& dark = images[0];
    auto const& light = images[1];
    // The floor behind the board in each appearance.
    auto corner_dark = dark.pixel(4, 4), corner_light = light.pixel(4, 4);
    EXPECT_NEAR(corner_dark[0], 0x0F, 3);
    EXPECT_NEAR(corner_light[0], 0xFC, 3);
    // The belt's first row is painted at its projected place in the belt colour.
    auto m = factory::board_metrics({ { 0, 0 }, { 1280, 720 } }, 0);
    factory::Projection place { m.origin_x, m.origin_y, m.scale };
    auto belt = place.project({ 0.3f, 0.25f, factory::BELT_Z });
    auto px = light.pixel(int(belt.x), int(belt.y));
    EXPECT_LT(int(px[0]), 0xA0) << "light belt top is dark grey";
}

}
