// The rhythm game painted into a real window under Xvfb: an idle board, then
// a scripted run of tool calls, a token report and a new tool, in both
// appearances. Screenshots go to /tmp/tarvel-rhythm-*.png.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/game/rhythm/rhythm.h"
#include "app/kit/theme.h"
#include "base/clock.h"
#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/gui.h"

#include "app/support/window_run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the canvas paints: the game with the activity and frame the script sets.
struct Play {
    game::rhythm::Rhythm rhythm;
    world::mind::Minds minds;
    game::GameContext context;
    game::fx::Effects effects;
};

struct Board {
    // Shared with the test, which changes the state between frames and still reads the combo, the
    // caches and the effects after the capture.
    std::shared_ptr<Play> play;
    gui::AnyElement render(gui::Window&, gui::Context<Board>&)
    {
        // The paint callback runs after render has returned, so it holds its own reference to the
        // state.
        auto p = play;
        auto canvas = gui::canvas([](gui::Bounds, gui::Window&) {},
            [p](gui::Bounds bounds, gui::Window& window, gui::App& app) {
                // The step runs before the paint, so a call judged or a tool found in this frame
                // is drawn in this frame. A new frame is requested only while something moves, so
                // an idle board comes to rest. The fixed 0.016 ties the decay to the number of
                // frames, not to real time.
                if (p->rhythm.step(p->minds, p->context, 0.016f))
                    window.request_animation_frame();
                p->rhythm.paint(bounds, p->minds, p->context, p->effects, window, app);
            });
        canvas.size_full();
        gui::Div root = gui::div();
        root.size_full().font_family(theme::ui_font().family).font_fallbacks(theme::font_fallbacks()).text_size(theme::ui_font_size()).child(std::move(canvas));
        return root;
    }
};

void add_tool(world::mind::Minds& m, std::string name, std::uint32_t calls)
{
    world::mind::ToolStat t;
    t.name = name;
    t.count = calls;
    // Taken before the push, when the size is the index the new tool is about to get.
    m.tools_by_name[name] = m.tools.size();
    m.tools.push_back(std::move(t));
}

// Events must come oldest first. Unlike the helper of the windowless tests, this one also advances
// seq, and it gives writes group 1.
void add_event(world::mind::Minds& m, std::string tool, std::string key, std::uint64_t at, bool write = false)
{
    world::mind::Event e;
    e.tool = std::move(tool);
    e.key = std::move(key);
    e.at = at;
    e.write = write;
    e.group = write ? 1 : 0;
    m.events.push_back(std::move(e));
    ++m.seq;
}

void add_file(world::mind::Minds& m, std::string path, float x, float y, std::uint32_t writes)
{
    world::mind::FileNode n;
    n.path = path;
    n.x = x;
    n.y = y;
    n.reads = 1;
    n.writes = writes;
    m.files_by_path[path] = m.files.size();
    m.files.push_back(std::move(n));
}

std::shared_ptr<Play> idle_play()
{
    auto p = std::make_shared<Play>();
    // The order fixes the indices: "Edit" is tool 1, the key play_calls puts on stage.
    for (auto [name, calls] : { std::pair { "Read", 14u }, { "Edit", 6u }, { "Grep", 9u }, { "Bash", 4u }, { "Write", 2u } })
        add_tool(p->minds, name, calls);
    // The board is stepped with the real clock, so the event stamps have to be real times too.
    auto now = static_cast<std::uint64_t>(base::unix_millis());
    for (int i = 0; i < 40; ++i) {
        float a = static_cast<float>(i) * 2.399f;
        // The square root spreads the files evenly by area: file 10 lies at radius 0.5, inside
        // which a quarter of the files fit. The radius stays below 1.
        float r = std::sqrt(static_cast<float>(i) / 40.0f);
        add_file(p->minds, "src/file" + std::to_string(i) + ".cpp", r * std::cos(a), r * std::sin(a), i % 3 == 0 ? 1 : 0);
    }
    add_event(p->minds, "Read", "src/file3.cpp", now - 4000);
    return p;
}

// The call on stage, the calls queued behind it and a new tool.
void play_calls(Play& p)
{
    auto now = static_cast<std::uint64_t>(base::unix_millis());
    // The idle frames have already recorded five tools, so this sixth one is new and brings a
    // note, a lane and its sparks.
    add_tool(p.minds, "WebFetch", 1);
    // The same tool and target as the staged call below. Being 300 ms old, it leaves about half a
    // second for the next step to come within the 800 ms of a PERFECT.
    add_event(p.minds, "Edit", "src/file6.cpp", now - 300, true);
    add_event(p.minds, "Grep", "parse_header", now - 200);
    add_event(p.minds, "Read", "src/file9.cpp", now - 150);
    // Three reads of one file in a row merge into a single note.
    add_event(p.minds, "Read", "src/file9.cpp", now - 140);
    add_event(p.minds, "Read", "src/file9.cpp", now - 130);
    add_event(p.minds, "Bash", "cmake --build build", now - 100);
    add_event(p.minds, "WebFetch", "https://example.invalid/docs", now - 60);
    game::GameEvent e;
    e.kind = game::ToolCall { "Edit" };
    e.detail = "src/file6.cpp";
    e.tool_key = 1;
    e.flags = 1;
    e.group = 1;
    e.repeats = 3;
    e.distinct_details = 1;
    p.context.current = game::StagedEvent { 7, e };
    p.context.staged_tool_key = 1;
    // Counts merged notes: Grep, the three Reads as one, Bash and WebFetch. The staged Edit is
    // older than these and stays out.
    p.context.queued = 4;
    p.context.heat = 0.6f;
    p.context.event_age = 0.12f;
    p.context.event_progress = 0.3f;
    p.context.output_tokens = 48210;
}

class RhythmWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto p = gui::Platform::sdl();
        // Without a display the test is skipped, not failed.
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    // The appearance is global, so it goes back to light for the tests that follow.
    void TearDown() override { theme::theme_is_dark = 0; }

    // Paints the board, lets each step act, and captures some frames after each.
    std::vector<gui::CapturedImage> capture(std::string const& name, bool dark, std::shared_ptr<Play> play, std::vector<std::function<void(Play&)>> steps)
    {
        theme::theme_is_dark = dark ? 1 : 0;
        // The test captures twice in one fixture, so a platform is made again whenever none is
        // left from SetUp or the previous capture.
        if (!platform) {
            auto p = gui::Platform::sdl();
            if (!p) {
                ADD_FAILURE() << p.error();
                return {};
            }
            platform = std::move(*p);
        }
        std::vector<window_run::Act> acts;
        for (auto& s : steps)
            acts.push_back([play, s](gui::App&, gui::Window&) { s(*play); });
        return window_run::shots_around(platform,
            [&](gui::App& app) -> gui::Window& {
                window_run::use_canvas_assets(app);
                return window_run::open<Board>(app, { 1280, 768 }, [&](gui::Context<Board>&) { return Board { play }; });
            },
            "/tmp/tarvel-rhythm-" + name, std::move(acts), 4, 6);
    }

    std::unique_ptr<gui::Platform> platform;
};

::testing::AssertionResult near_rgb(gui::CapturedImage const& image, float fx, float fy, std::uint32_t want, int tolerance = 12)
{
    int x = static_cast<int>(std::lround(fx)), y = static_cast<int>(std::lround(fy));
    auto px = image.pixel(x, y);
    auto w = window_run::rgb(want);
    for (size_t c = 0; c < 3; ++c) {
        if (std::abs(int(px[c]) - w[c]) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "(%d, %d) is #%02X%02X%02X, not #%06X", x, y, px[0], px[1], px[2], want);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

}

TEST_F(RhythmWindow, BoardDialAndACallInBothAppearances)
{
    for (bool dark : { true, false }) {
        // A fresh state for each appearance: the build counts and the combo checked below start
        // from zero.
        auto play = idle_play();
        auto images = capture(dark ? "dark" : "light", dark, play, { [](Play& p) { play_calls(p); } });
        ASSERT_EQ(images.size(), 2u);
        auto const& idle = images[0];
        ASSERT_EQ(idle.width, 1280);
        // The script sets no insets and covers nothing, so a default context gives the same
        // geometry as the painted board.
        auto stage = game::rhythm::lay_out({ { 0, 0 }, { 1280, 768 } }, game::GameContext {});

        // Background away from the text, and the pointer at 12 o'clock above the dial.
        std::uint32_t background = dark ? 0x0F0E0C : 0xFCFAF6;
        EXPECT_TRUE(near_rgb(idle, 1275, 5, background, 3));
        EXPECT_TRUE(near_rgb(idle, stage.centre.x, stage.centre.y - stage.outer_radius - 9, dark ? 0xFFCB70 : 0xC48D0E, 40));
        EXPECT_TRUE(near_rgb(images[1], 1275, 5, background, 3));

        // The dial turned to the called tool without rebuilding its face; the lanes grew by one.
        EXPECT_EQ(play->rhythm.caches[game::rhythm::DIAL_FACE].builds, 1u);
        EXPECT_EQ(play->rhythm.caches[game::rhythm::BEZEL].builds, 1u);
        EXPECT_EQ(play->rhythm.combo, 1u);
        ASSERT_TRUE(play->rhythm.judgement);
        EXPECT_EQ(play->rhythm.judgement->text, "PERFECT");
        std::uint64_t mine = 0;
        // Only effects of the rhythm's own kind are counted, as the list can hold others.
        for (auto const& e : play->effects.list())
            mine += e.kind == game::rhythm::EFFECT_KIND;
        EXPECT_EQ(mine, 2u); // the call's burst and the new lane's sparks

        // The call changed the picture above the dial (flash, notes, card).
        auto const& lit = images[1];
        // Samples every fourth pixel both ways, 220 × 150 = 33,000 points, so 500 is about 1.5 %
        // of them.
        int changed = 0;
        for (int y = 100; y < 700; y += 4)
            for (int x = 200; x < 1080; x += 4)
                changed += idle.pixel(x, y) != lit.pixel(x, y);
        EXPECT_GT(changed, 500);
    }
}
