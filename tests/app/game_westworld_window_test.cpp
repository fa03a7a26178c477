// The westworld dial in a real window under Xvfb: tools in their slots, the
// field of touched paths, a run of calls that turns the dial and sprays, and
// the player card. Screenshots go to /tmp/tarvel-westworld-*.png.

#include <gtest/gtest.h>

#include <functional>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/game/westworld/westworld.h"
#include "app/kit/theme.h"
#include "base/clock.h"
#include "gui/gui.h"

#include "app/support/window_run.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

std::uint64_t wall_now() { return static_cast<std::uint64_t>(base::unix_millis()); }

// Holds everything one frame of the dial reads. tool() and touch() fill minds, show() stages a
// call in context, and the frame callback in capture() hands both to the game.
struct WestworldScene {
    game::westworld::Westworld game;
    game::fx::Effects effects;
    world::mind::Minds minds;
    game::GameContext context;
    std::uint64_t serial = 0;
    std::optional<size_t> last_node;

    // A tool's key is its position in minds.tools, so the order of tool() calls fixes the keys
    // that show() takes later. The two ages are milliseconds before now.
    void tool(std::string name, std::vector<std::string> targets, std::uint32_t count, std::uint64_t first_ago, std::uint64_t last_ago)
    {
        world::mind::ToolStat t;
        t.name = std::move(name);
        // Pushing to the front reverses the list: the last target given ends up first in recent.
        for (auto& target : targets)
            t.recent.push_front(target);
        t.count = count;
        t.first_at = wall_now() - first_ago;
        t.last_at = wall_now() - last_ago;
        // Events are spread 37 seconds apart and wrap within five minutes: i = 8 lands 296 seconds
        // back, i = 9 gives 333 and wraps to 33.
        for (std::uint32_t i = 0; i < count; ++i)
            minds.events.push_back({ t.name, "", std::nullopt, wall_now() - (i * 37'000) % 300'000 });
        // The size is read before the push, so it is the index the new tool is about to get.
        minds.tools_by_name[t.name] = minds.tools.size();
        minds.tools.push_back(std::move(t));
    }
    void touch(std::string const& path, bool write)
    {
        size_t node = minds.intern_path(path, false);
        minds.files[node].last_at = wall_now();
        minds.files[node].writes += write ? 1 : 0;
        // An edge joins two different paths touched one after the other. The first touch has no
        // predecessor, and repeating the same node adds none.
        if (last_node && *last_node != node)
            minds.edges.push_back({ *last_node, node, wall_now(), true });
        last_node = node;
        minds.seq += 1;
    }
    // The key must belong to a tool already added, because it indexes minds.tools directly.
    void show(std::uint64_t key, std::string detail, std::uint32_t repeats, std::uint32_t retargets, std::uint64_t queued)
    {
        game::GameEvent e;
        e.kind = game::ToolCall { minds.tools[key].name };
        e.detail = std::move(detail);
        e.tool_key = key;
        e.repeats = repeats;
        e.distinct_details = retargets;
        // Each call gets a fresh serial, so showing the same tool twice still makes two distinct
        // staged events.
        context.current = game::StagedEvent { ++serial, std::move(e) };
        context.staged_tool_key = key;
        context.queued = queued;
        context.event_age = 0.5f;
        context.event_progress = 0.4f;
        context.heat = 0.7f;
    }
};

class WestworldWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the path keeps test processes running at the same time from sharing a
        // home directory.
        setenv("QUORBS_HOME", (fs::temp_directory_path() / ("tarvel-westworld-home-" + std::to_string(::getpid()))).c_str(), 1);
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    // The theme flag is global, so it is put back for the tests that follow in this process.
    void TearDown() override { theme::theme_is_dark = 0; }

    std::vector<gui::CapturedImage> capture(std::string const& name, bool dark, std::shared_ptr<WestworldScene> scene, std::vector<std::function<void()>> steps)
    {
        // The callback shares ownership of the scene, which therefore outlives the last frame.
        // Time advances by a fixed sixtieth of a second per paint, and each frame requests the
        // next so the animation keeps running.
        return window_run::paint_canvas(platform, "/tmp/tarvel-westworld-" + name + ".png", dark,
            [scene](gui::Bounds bounds, gui::Window& window, gui::App& app) {
                scene->game.step(scene->minds, scene->context, 1.0f / 60);
                scene->game.paint(bounds, scene->minds, scene->context, scene->effects, window, app);
                scene->effects.prune_expired();
                window.request_animation_frame();
            },
            std::move(steps), 12);
    }

    // The steps hold a raw pointer to the scene, so the caller must keep the returned pointer
    // until they have run. Keys follow the order below: Read 0, Edit 1, Bash 2, Grep 3.
    std::shared_ptr<WestworldScene> scripted(std::vector<std::function<void()>>& steps)
    {
        auto scene = std::make_shared<WestworldScene>();
        scene->tool("Read", { "src/app/game/game.h", "src/app/game/westworld/westworld.h", "src/app/game/westworld/scene.cpp" }, 14, 300'000, 1'000);
        scene->tool("Edit", { "src/app/game/westworld/dial.cpp", "src/app/game/westworld/cards.cpp" }, 6, 200'000, 20'000);
        scene->tool("Bash", { "ninja -C build app_test", "ctest -R Westworld" }, 9, 150'000, 4'000);
        scene->tool("Grep", { "paint_scene" }, 3, 100'000, 90'000);
        // Paths inside the westworld directory count as writes. The test file has "westworld_" in
        // its name, not "westworld/", so it counts as a read.
        for (auto path : { "src/app/game/game.h", "src/app/game/westworld/westworld.h", "src/app/game/westworld/scene.cpp", "src/app/game/westworld/dial.cpp",
                 "src/world/mind.h", "tests/app/game_westworld_test.cpp", "src/app/game/westworld/cards.cpp", "src/app/theme.h",
                 "src/app/game/westworld/field.cpp" })
            scene->touch(path, std::string_view(path).find("westworld/") != std::string_view::npos);
        auto* s = scene.get();
        steps.push_back([s] { s->show(0, "src/app/game/westworld/scene.cpp", 1, 0, 3); });
        steps.push_back([s] { s->show(2, "ninja -C build app_test", 2, 0, 2); });
        // A fifth tool appears while the window is already running, so the dial has to take in a
        // tool it had not seen in earlier frames.
        steps.push_back([s] {
            s->tool("Task", { "review the dial" }, 1, 1'000, 500);
            s->touch("src/app/game/westworld/field.cpp", true);
            s->show(1, "src/app/game/westworld/field.cpp", 3, 2, 7);
        });
        return scene;
    }

    std::unique_ptr<gui::Platform> platform;
};


}

TEST_F(WestworldWindow, DialFieldCardsAndSprayInBothAppearances)
{
    for (bool dark : { true, false }) {
        std::vector<std::function<void()>> steps;
        auto scene = scripted(steps);
        std::shared_ptr<gui::MeshData const> first_face, first_bezel;
        // After the first call the dial has its meshes; turning it must keep them.
        steps.insert(steps.begin() + 1, [s = scene.get(), &first_face, &first_bezel] {
            first_face = s->game.cache.face_slots.at(0).mesh;
            first_bezel = s->game.cache.bezel_ticks.mesh;
        });
        if (!platform) {
            auto p = gui::Platform::sdl();
            ASSERT_TRUE(p);
            platform = std::move(*p);
        }
        auto images = capture(dark ? "dark" : "light", dark, scene, steps);
        ASSERT_EQ(images.size(), 1u);
        auto const& image = images[0];
        // Four pixels in from the bottom left corner, where plain background is expected. Red and
        // blue are compared within 6 levels.
        auto corner = image.pixel(4, image.height - 4);
        std::uint32_t bg = dark ? 0x0F0E0C : 0xFCFAF6;
        EXPECT_NEAR(int(corner[0]), int(bg >> 16), 6);
        EXPECT_NEAR(int(corner[2]), int(bg & 0xFF), 6);
        // The wedge edges, the pointer, the trail and the player card's accents are amber.
        EXPECT_GT(window_run::count_near(image, 0xF8BA3F, 30), 40);

        auto const& game = scene->game;
        ASSERT_TRUE(first_face);
        // Equal pointers, not equal contents, prove that the meshes were kept and not rebuilt.
        EXPECT_EQ(game.cache.face_slots.at(0).mesh, first_face);
        EXPECT_EQ(game.cache.bezel_ticks.mesh, first_bezel);
        EXPECT_EQ(game.cache.face_slots.at(0).appearance, dark ? 1 : 0);
        EXPECT_TRUE(game.cache.field.mesh);
        EXPECT_TRUE(game.cache.wedge.mesh);
        EXPECT_EQ(game.slot_flash.size(), 12u);
        // One for each of the three show() calls in scripted().
        EXPECT_EQ(game.seen_shown, 3u);
        bool sprayed = false;
        for (auto const& e : scene->effects.list())
            sprayed |= e.kind == 0;
        // Expired effects are pruned every frame, so a live entry in the game counts as evidence
        // as well.
        EXPECT_TRUE(sprayed || !game.live.empty());
    }
}
