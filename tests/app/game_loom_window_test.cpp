// The loom in a real window under Xvfb: tools as lanes, calls woven as picks
// behind the shuttle, token reports as seed stitches, the wheel turned to the
// focused tool. Screenshots go to /tmp/tarvel-loom-*.png.

#include <gtest/gtest.h>

#include <functional>

#include "app/kit/fonts.h"
#include "app/game/loom/loom.h"
#include "app/kit/theme.h"
#include "base/clock.h"
#include "gui/gui.h"

#include "app/support/window_run.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Everything one window run draws from. The scripted steps change it between frames and the paint
// callback reads it.
struct LoomScene {
    game::loom::Loom loom;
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
        // The name is used as the key before t is moved into the list, and the index is taken
        // before the list grows. Swapping these lines would store an empty name or a wrong index.
        minds.tools_by_name[t.name] = minds.tools.size();
        minds.tools.push_back(std::move(t));
    }
    // The key must be a valid index into the tools. This only stages the call; the loom takes it
    // in when the next frame is drawn.
    void show(std::uint64_t key, std::string detail, std::uint8_t flags, std::uint32_t repeats, std::uint64_t queued)
    {
        game::GameEvent e;
        e.kind = game::ToolCall { minds.tools[key].name };
        e.detail = std::move(detail);
        e.tool_key = key;
        e.group = minds.tools[key].group;
        e.flags = flags;
        e.repeats = repeats;
        context.current = game::StagedEvent { ++serial, std::move(e) };
        context.staged_tool_key = key;
        context.queued = queued;
        context.event_age = 0;
        context.event_progress = 0.3f;
    }
    void think(std::uint64_t thinking, std::uint64_t output)
    {
        game::GameEvent e;
        e.kind = game::TokenDelta { thinking, output };
        context.current = game::StagedEvent { ++serial, std::move(e) };
        context.event_age = 0;
        context.event_progress = 0.3f;
    }
    // Lays `n` calls, one frame each, cycling over the tools.
    void weave(int n)
    {
        // Staging replaces the previous event, and no frame is drawn inside this loop, so each
        // call has to be taken in here or the last one alone would be laid. Progress 1 and age 2
        // present them as long finished.
        for (int i = 0; i < n; ++i) {
            std::uint64_t key = std::uint64_t(i) % minds.tools.size();
            show(key, "src/app/game/loom/cloth.cpp", key == 1 ? 1 : 0, std::uint32_t(1 + i % 4), 0);
            context.event_progress = 1;
            context.event_age = 2;
            loom.take_in(minds, context);
        }
    }
};

class LoomWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id gives each run its own home directory, apart from the user's real one.
        setenv("QUORBS_HOME", (fs::temp_directory_path() / ("tarvel-loom-home-" + std::to_string(::getpid()))).c_str(), 1);
        // Without a usable display the test is skipped, not failed.
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    // The theme is global, so it goes back to light for the tests that follow.
    void TearDown() override { theme::theme_is_dark = 0; }

    std::shared_ptr<LoomScene> scripted(std::vector<std::function<void()>>& steps)
    {
        auto scene = std::make_shared<LoomScene>();
        scene->tool("Read", 255, "src/app/game/loom/loom.cpp", 14);
        scene->tool("Edit", 255, "src/app/game/loom/paint.cpp", 6);
        scene->tool("Bash", 6, "ninja -C build app_test", 9);
        scene->minds.files_by_path["src/app/game/loom/cloth.cpp"] = 0;
        // The woven calls name this path, so their picks carry its mark.
        scene->minds.files.push_back({ "src/app/game/loom/cloth.cpp", 0, 0.3f, 0, 1, 0, false });
        // The steps capture a plain pointer, so the caller must hold the returned scene for as
        // long as it may run them.
        auto* s = scene.get();
        steps.push_back([s] { s->weave(40); });
        steps.push_back([s] { s->think(900, 2400); });
        steps.push_back([s] { s->show(0, "src/app/game/loom/loom.cpp", 0, 1, 5); });
        steps.push_back([s] {
            // The fourth tool arrives while the cloth already has picks, which forces a second
            // warp. Key 2 still means Bash, because tools are appended.
            s->tool("Grep", 3, "paint_cloth", 3);
            s->show(2, "ninja -C build app_test", 0, 3, 40);
            s->context.event_progress = 0.45f;
        });
        return scene;
    }

    std::unique_ptr<gui::Platform> platform;
};

}

TEST_F(LoomWindow, ClothWheelAndShuttleInBothAppearances)
{
    for (bool dark : { true, false }) {
        std::vector<std::function<void()>> steps;
        auto scene = scripted(steps);
        // The helper gets the platform by reference and may leave it empty, so the second
        // appearance opens a new one when needed.
        if (!platform) {
            auto p = gui::Platform::sdl();
            ASSERT_TRUE(p);
            platform = std::move(*p);
        }
        auto images = window_run::paint_canvas(platform, std::string("/tmp/tarvel-loom-") + (dark ? "dark" : "light") + ".png", dark,
            [scene](gui::Bounds bounds, gui::Window& window, gui::App& app) {
                // The time step is fixed, so motion does not depend on how fast frames come.
                // Pruning follows painting, which may add bursts.
                scene->loom.step(scene->minds, scene->context, 1.0f / 60);
                scene->loom.paint(bounds, scene->minds, scene->context, scene->effects, window, app);
                scene->effects.prune_expired();
            },
            steps);
        ASSERT_EQ(images.size(), 1u);
        auto const& image = images[0];
        // Three pixels in from the bottom right corner lies plain background. Its red and blue are
        // compared within 3 levels.
        auto corner = image.pixel(image.width - 3, image.height - 3);
        std::uint32_t bg = dark ? 0x0F0E0C : 0xFCFAF6;
        EXPECT_NEAR(int(corner[0]), int(bg >> 16), 3);
        EXPECT_NEAR(int(corner[2]), int(bg & 0xFF), 3);
        // The pointer, focus window and writing picks are amber.
        EXPECT_GT(window_run::count_near(image, 0xF8BA3F, 24), 30);
        auto& loom = scene->loom;
        // 40 woven calls, one token report and two staged calls. Drawing an event over many frames
        // must not lay it twice, and the report follows the woven calls at index 40.
        EXPECT_EQ(loom.picks.size(), 43u);
        EXPECT_EQ(loom.picks[40].kind, game::loom::Pick::Kind::Tokens);
        // Many frames, one build of each wheel mesh and of the warp per lane count.
        EXPECT_EQ(loom.frame_caches.frame.builds, 1u);
        EXPECT_EQ(loom.frame_caches.wheel.builds, 1u);
        EXPECT_EQ(loom.frame_caches.focus.builds, 1u);
        // One warp for three lanes and one for four, after Grep joins.
        EXPECT_EQ(loom.warp_mesh.builds, 2u);
    }
}
