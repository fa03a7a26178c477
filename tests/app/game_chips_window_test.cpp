// The chips table in a real window under Xvfb: tools dealt as cards, a run of
// calls scored into the hand, the focused card lifted and turned, the wheel
// turned to its pocket. Screenshots go to /tmp/tarvel-chips-*.png.

#include <gtest/gtest.h>

#include <functional>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/game/chips/chips.h"
#include "app/kit/theme.h"
#include "base/clock.h"
#include "gui/gui.h"

#include "app/support/window_run.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Runs a chips table through a scripted run of tool calls in a real window, then checks the
// painted pixels and the game's own counters. One shared scene holds the game, its effects, the
// known tools and the current context. The steps given to the capture change that scene, and the
// paint callback steps the game from it, paints it and prunes expired effects. A tool has to be
// added before a call can show it, since the call refers to it by its index in the tool list.
struct ChipsScene {
    game::chips::Chips chips;
    game::fx::Effects effects;
    world::mind::Minds minds;
    game::GameContext context;
    std::uint64_t serial = 0;

    void tool(std::string name, std::uint8_t group, std::string target, std::uint32_t count)
    {
        world::mind::ToolStat t;
        t.name = std::move(name);
        t.group = group;
        t.recent.push_front(std::move(target));
        t.count = count;
        t.last_at = static_cast<std::uint64_t>(base::unix_millis()) - 4000;
        // The size before the push is the index the tool is about to get, so the first tool maps
        // to 0. The name has to be read here, before the move on the next line empties it.
        minds.tools_by_name[t.name] = minds.tools.size();
        minds.tools.push_back(std::move(t));
    }
    // The key is an unchecked index into the tool list, so it must belong to a tool already added.
    void show(std::uint64_t key, std::string detail, std::uint8_t flags, std::uint32_t repeats, std::uint64_t queued)
    {
        game::GameEvent e;
        e.kind = game::ToolCall { minds.tools[key].name };
        e.detail = std::move(detail);
        e.tool_key = key;
        e.group = minds.tools[key].group;
        e.flags = flags;
        e.repeats = repeats;
        // The serial goes up before use: the first call is 1, and a second call to the same tool
        // still counts as a new event.
        context.current = game::StagedEvent { ++serial, std::move(e) };
        context.staged_tool_key = key;
        context.queued = queued;
        context.event_age = 0;
        context.event_progress = 0.3f;
    }
};

class ChipsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's home
        // directory.
        setenv("QUORBS_HOME", (fs::temp_directory_path() / ("tarvel-chips-home-" + std::to_string(::getpid()))).c_str(), 1);
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    // The appearance flag is global, so it is put back for whichever test runs next in this
    // process.
    void TearDown() override { theme::theme_is_dark = 0; }

    std::vector<gui::CapturedImage> capture(std::string const& name, bool dark, std::shared_ptr<ChipsScene> scene, std::vector<std::function<void()>> steps)
    {
        // The callback holds its own reference to the scene, which therefore lives as long as the
        // canvas can paint it.
        return window_run::paint_canvas(platform, "/tmp/tarvel-chips-" + name + ".png", dark,
            [scene](gui::Bounds bounds, gui::Window& window, gui::App& app) {
                scene->chips.step(scene->minds, scene->context, 1.0f / 60);
                scene->chips.paint(bounds, scene->minds, scene->context, scene->effects, window, app);
                scene->effects.prune_expired();
            },
            std::move(steps));
    }

    // The steps keep a bare pointer to the scene, so the caller must hold the returned pointer
    // until they have run.
    std::shared_ptr<ChipsScene> scripted(std::vector<std::function<void()>>& steps)
    {
        auto scene = std::make_shared<ChipsScene>();
        scene->tool("Read", 255, "src/app/game/chips/chips.cpp", 14);
        scene->tool("Edit", 255, "src/app/game/chips/table.cpp", 6);
        scene->tool("Bash", 6, "ninja -C build app_test", 9);
        scene->tool("Grep", 3, "paint_wheel", 3);
        scene->tool("WebFetch", 5, "https://example.org/docs", 1);
        auto* s = scene.get();
        steps.push_back([s] { s->show(0, "src/app/game/chips/chips.cpp", 0, 1, 5); });
        steps.push_back([s] { s->show(2, "ninja -C build app_test", 0, 2, 4); });
        // Task is dealt while the table is already on screen and becomes index 5, the sixth card.
        // The call shown with it goes to index 1, Edit.
        steps.push_back([s] {
            s->tool("Task", 4, "review the wheel", 1);
            s->show(1, "src/app/game/chips/table.cpp", 1, 3, 3);
        });
        return scene;
    }

    std::unique_ptr<gui::Platform> platform;
};


}

TEST_F(ChipsWindow, TableWithHandWheelAndScoreInBothAppearances)
{
    for (bool dark : { true, false }) {
        std::vector<std::function<void()>> steps;
        auto scene = scripted(steps);
        // The capture gets the platform by reference and may leave it empty; the second appearance
        // then opens its own.
        if (!platform) {
            auto p = gui::Platform::sdl();
            ASSERT_TRUE(p);
            platform = std::move(*p);
        }
        auto images = capture(dark ? "dark" : "light", dark, scene, steps);
        ASSERT_EQ(images.size(), 1u);
        auto const& image = images[0];
        // The floor's background fills the far corner.
        auto corner = image.pixel(image.width - 3, 3);
        // Packed as red, green, blue: the dark floor gives 0x0F for red and 0x0C for blue.
        std::uint32_t bg = dark ? 0x0F0E0C : 0xFCFAF6;
        EXPECT_NEAR(int(corner[0]), int(bg >> 16), 3);
        EXPECT_NEAR(int(corner[2]), int(bg & 0xFF), 3);
        // The gold pointer, focus frame and pips show.
        EXPECT_GT(window_run::count_near(image, 0xF8BA3F, 24), 30);
        // Every tool was dealt and three calls were scored into the hand.
        EXPECT_EQ(scene->chips.hand.size(), 6u);
        EXPECT_EQ(scene->chips.calls, 3u);
        EXPECT_EQ(scene->chips.chips, 10u + 30 + 75);
        // Dozens of frames painted the same wheel and card meshes, each built once.
        EXPECT_EQ(scene->chips.cache.wheel_body.builds, 1u);
        EXPECT_EQ(scene->chips.cache.pointer.builds, 1u);
        EXPECT_EQ(scene->chips.cache.emblem_face.builds, 1u);
        EXPECT_EQ(scene->chips.cache.back.builds, 1u);
    }
}

TEST_F(ChipsWindow, ACashedHandShowsItsBanner)
{
    std::vector<std::function<void()>> steps;
    auto scene = scripted(steps);
    auto* s = scene.get();
    // The idle rule's own cash-in, at a moment the capture can rely on.
    steps.push_back([s] {
        s->context.queued = 0;
        s->chips.cash_in(base::clock().now());
    });
    auto images = capture("banner", true, scene, steps);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(scene->chips.hands, 1u);
    EXPECT_EQ(scene->chips.calls, 0u);
    // It is the first hand cashed, so the total score equals what this hand gained.
    EXPECT_EQ(scene->chips.score, scene->chips.cash_gained);
    EXPECT_EQ(scene->chips.cash_chips, 115u);
}
