// The Game tab in a real window under Xvfb over a feed fed with trace lines:
// the mode picker, the HUD with its counters and four cards, and the detail
// panel opening and closing. Screenshots go to /tmp/tarvel-game-view-*.png.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <numbers>

#include "app/kit/assets.h"
#include "app/feed/feed.h"
#include "app/kit/fonts.h"
#include "app/game/chips/table.h"
#include "app/game/view.h"
#include "app/kit/theme.h"
#include "base/fs.h"
#include "gui/gui.h"
#include "gui/raster.h"
#include "app/support/xdo.h"

#include "app/support/window_run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Shares ownership of the feed with the fixture. A test can update the feed through its own
// pointer, then notify this entity so that the view takes up the change.
struct FeedHolder {
    std::shared_ptr<feed::Feed> feed;
    feed::Feed const& model() const { return *feed; }
};

// Root element of the test window. It fills the window and sets the font family, fallbacks and
// size for the view inside it, on which the fixed pixel positions in the tests depend.
struct ViewStage {
    gui::Entity<game::GameView> view;
    gui::AnyElement render(gui::Window&, gui::Context<ViewStage>&)
    {
        gui::Div root = gui::div();
        root.size_full().font_family(theme::ui_font().family).font_fallbacks(theme::font_fallbacks()).text_size(theme::ui_font_size()).child(view);
        return root;
    }
};

// A scratch hive and project named by process id, cleared on entry and removed on exit. `next`
// gives each trace line its own id, so otherwise identical calls stay distinct.
struct TraceDir {
    fs::path root = fs::temp_directory_path() / ("tarvel-game-window-" + std::to_string(::getpid()));
    fs::path hive = root / "hive";
    fs::path project = root / "project";
    int next = 0;
    TraceDir()
    {
        fs::remove_all(root);
        fs::create_directories(hive);
        fs::create_directories(project);
    }
    ~TraceDir() { fs::remove_all(root); }
    // Appends a call dated `ago_ms` before now, which lets a test lay down a past without waiting
    // for it.
    void call(std::string const& tool, std::string const& file, std::int64_t ago_ms)
    {
        std::ofstream(hive / "trace.jsonl", std::ios::app) << R"({"at":)" << base::unix_millis() - ago_ms << R"(,"cli":"claude","tool":")" << tool
                                                           << R"(","path":")" << (project / file).string() << R"(","id":"c)" << next++ << "\"}\n";
    }
};

// SetUp writes a history of calls, then `capture` builds the feed and view, opens the window and
// runs the script of steps. `feed`, `view` and `shown` are filled in only while the window is
// being opened, so steps and inspectors may use them but code before `capture` may not.
class GameViewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the platform or a window exists, and inside the scratch directory, so
        // anything kept there is removed along with it.
        setenv("QUORBS_HOME", (dir.root / "home").c_str(), 1);
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
        // Six minutes of calls, busier lately.
        char const* files[] = { "src/main.rs", "src/lexer.rs", "src/parser.rs", "README.md", "tests/parse.rs" };
        char const* tools[] = { "Read", "Edit", "Read", "Grep", "Read", "Write" };
        // Ages fall from 350,000 ms at i = 0 to 19,305 ms at i = 59, so lines are written in time
        // order and none lies in the future. Stepping by 7 modulo 5 visits all five files.
        for (int i = 0; i < 60; ++i)
            dir.call(tools[i % 6], files[(i * 7) % 5], 350'000 - i * i * 95);
    }
    // The theme is a global, so a dark test would otherwise leave its setting to the next one.
    void TearDown() override { theme::theme_is_dark = 0; }

    // `inspect` sees the window as each image is taken; a visible window can take real input.
    std::vector<gui::CapturedImage> capture(std::string const& name, bool dark, std::vector<std::function<void(gui::App&)>> steps,
        std::function<void(gui::App&, gui::Window&, gui::CapturedImage const&)> inspect = {}, bool visible = false)
    {
        // Chosen before the window opens, so the first image already has the right colours.
        theme::theme_is_dark = dark ? 1 : 0;
        std::vector<gui::CapturedImage> images;
        std::vector<window_run::Step> script;
        // Runs one round more than there are steps: image i is taken before step i, and image i +
        // 1 shows its effect. Three steps therefore give four images, and an empty list gives one.
        // `i` is captured by value because the lambdas run after the loop has ended.
        for (size_t i = 0; i <= steps.size(); ++i)
            script.push_back({ i == 0 ? 6u : 20u, {}, [&, i](gui::App& app, gui::Window& window) {
                                  images.push_back(window_run::capture(window, "/tmp/tarvel-game-view-" + name + "-" + std::to_string(i) + ".png").image);
                                  if (inspect)
                                      inspect(app, window, images.back());
                                  if (i < steps.size())
                                      steps[i](app);
                              } });
        window_run::Options options;
        options.refresh_all = false;
        window_run::run(platform,
            [&](gui::App& app) -> gui::Window& {
                window_run::use_canvas_assets(app);
                // Built here rather than in SetUp, so calls a test adds before `capture` are also
                // part of the history the feed reads at construction.
                model = std::make_shared<feed::Feed>(dir.hive, dir.project);
                feed = app.new_entity<FeedHolder>([&] { return FeedHolder { model }; });
                view = game::GameView::create(feed, app);
                shown = &window_run::open<ViewStage>(app, { 1280, 768 }, [&](gui::Context<ViewStage>&) { return ViewStage { view }; }, visible);
                // The first notification syncs the view without replaying the calls above.
                feed.update(app, [](FeedHolder&, gui::Context<FeedHolder>& cx) { cx.notify(); });
                return *shown;
            },
            std::move(script), options);
        return images;
    }

    // Needs the window in `shown`, so call it only from within a running script.
    void open(gui::App& app, game::CardKind kind)
    {
        view.update(app, [&](game::GameView& g, gui::Context<game::GameView>& cx) { g.open_detail(kind, *shown, cx); });
    }

    TraceDir dir;
    std::unique_ptr<gui::Platform> platform;
    std::shared_ptr<feed::Feed> model;
    gui::Entity<FeedHolder> feed;
    gui::Entity<game::GameView> view;
    gui::Window* shown = nullptr;
};

// Plain mean of the three channels, rounded down, from 0 to 255. Pure red gives 85. It is meant
// for comparing pixels, not for perceived brightness.
int luminance(gui::CapturedImage const& image, int x, int y)
{
    auto px = image.pixel(x, y);
    return (px[0] + px[1] + px[2]) / 3;
}

}

TEST_F(GameViewWindow, HudCardsPickerAndDetail)
{
    std::optional<game::CardKind> opened;
    // Read one step after the close, not straight after it, so the panel has had frames in which
    // to go away.
    std::optional<game::CardKind> after_close;
    size_t queued = 0;
    auto images = capture("dark", true,
        { [&](gui::App& app) {
             // New calls after the sync join the queue and go on stage.
             dir.call("Bash", "run.sh", 0);
             dir.call("Grep", "src", 0);
             // Two stages are needed: the update reads the new trace lines into the model, and the
             // notification after it makes the view pull them.
             model->update(true, static_cast<std::uint64_t>(base::unix_seconds()), {});
             feed.update(app, [](FeedHolder&, gui::Context<FeedHolder>& cx) { cx.notify(); });
             // The view may already have moved one call from the queue to the stage, so both
             // places are counted. Bash and Grep are different tools and don't merge, which makes
             // the sum 2.
             queued = view.read(app).show().queue().size() + (view.read(app).show().current() ? 1 : 0);
             open(app, game::CardKind::Rate);
             opened = view.read(app).open_card();
         },
            [&](gui::App& app) {
                view.update(app, [](game::GameView& g, gui::Context<game::GameView>& cx) { g.close_detail(cx); });
            },
            [&](gui::App& app) { after_close = view.read(app).open_card(); } });
    // The checks below index up to images[3], so a short run has to stop here.
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(queued, 2u);
    EXPECT_EQ(opened, std::optional<game::CardKind>(game::CardKind::Rate));
    EXPECT_FALSE(after_close);

    // The floor is the dark floor colour in the corner, where no game draws.
    auto const& hud = images[0];
    auto px = hud.pixel(3, 3);
    EXPECT_NEAR(px[0], 0x0F, 3);
    EXPECT_NEAR(px[1], 0x0E, 3);
    // The picker card sits centred at the top and the cards along the bottom: lighter than the floor.
    EXPECT_GT(luminance(hud, 640, 16), luminance(hud, 3, 3));
    EXPECT_GT(luminance(hud, 300, 740), luminance(hud, 3, 3));
    // The detail panel covers the middle and the picker keeps its place; once closed it is gone.
    EXPECT_NE(luminance(images[1], 640, 600), luminance(hud, 640, 600));
    // Image 3 is compared with the one from before the panel opened; the tolerance of 2 allows for
    // slight rendering differences.
    EXPECT_NEAR(luminance(images[3], 640, 16), luminance(hud, 640, 16), 2);
    EXPECT_NEAR(luminance(images[3], 300, 740), luminance(hud, 300, 740), 2);
}

TEST_F(GameViewWindow, LightAppearance)
{
    // No steps, so the script takes a single image and ends.
    auto images = capture("light", false, {});
    ASSERT_EQ(images.size(), 1u);
    auto px = images[0].pixel(3, 3);
    EXPECT_NEAR(px[0], 0xFC, 3);
    EXPECT_NEAR(px[1], 0xFA, 3);
    // The cards' text is dark on the light floor.
    int darkest = 255;
    // Scans a whole row for its darkest pixel, so the check doesn't depend on where a particular
    // letter falls. The floor itself is close to 250, so a value under 140 has to come from ink.
    for (int x = 20; x < 300; ++x)
        darkest = std::min(darkest, luminance(images[0], x, 655));
    EXPECT_LT(darkest, 140);
}

namespace {

// How much the screenshot's ink lines up with the icon's mask turned by `angle` about `center`.
float ink_along(gui::CapturedImage const& image, gui::RasterImage const& mask, gui::Point center, float scale, float angle)
{
    float c = std::cos(angle), s = std::sin(angle), sum = 0, weight = 0;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            float a = float(mask.pixels[size_t(y * mask.width + x)]) / 255;
            // Faint edge pixels blend with the background and would blur the score, so only the
            // solid part of the icon counts.
            if (a < 0.5f)
                continue;
            // Offset of the mask pixel's centre from the icon's centre, in window units. With a
            // 36-pixel mask at scale 2, x = 0 gives (0.5 - 18) / 2 = -8.75.
            float dx = (float(x) + 0.5f - float(mask.width) / 2) / scale, dy = (float(y) + 0.5f - float(mask.height) / 2) / scale;
            // Turns the offset and finds the screenshot pixel under it. With y pointing down, a
            // positive angle turns clockwise: a quarter turn moves an offset of (10, 0) to (0,
            // 10), below the centre. Subtracting 0.5 accounts for pixel n having its centre at n +
            // 0.5.
            int px = int(std::lround(center.x + c * dx - s * dy - 0.5f)), py = int(std::lround(center.y + s * dx + c * dy - 0.5f));
            // Points off the image add neither ink nor weight, so they don't pull the mean down.
            if (px < 0 || py < 0 || px >= image.width || py >= image.height)
                continue;
            sum += a * float(luminance(image, px, py));
            weight += a;
        }
    }
    // Mean luminance under the mask, higher when light ink lies where the mask expects it. A mask
    // with nothing to sample gives 0 instead of dividing by zero.
    return weight > 0 ? sum / weight : 0;
}

}

// Draws each icon's mask over the screenshot at three angles and expects the pocket's own angle to
// find the most ink. The history supplies Read, Edit, Grep and Write; the calls added here bring
// the other four tools.
TEST_F(GameViewWindow, ChipsWheelIconsAreTurnedWithTheirPockets)
{
    if (!xdo::available())
        GTEST_SKIP() << "xdotool is missing";
    // Eight tools fill every pocket of the wheel with an icon.
    for (char const* tool : { "Bash", "Glob", "Task", "WebFetch" })
        dir.call(tool, "src/main.rs", 200'000);
    // One measured pocket: its angle from the pointer, and the ink found with the icon turned by
    // that angle, not turned, and turned the opposite way.
    struct Pocket {
        float theta;
        float matched, upright, mirrored;
    };
    std::vector<Pocket> pockets;
    std::string xid;
    bool chips_shown = false;
    auto images = capture("chips", true,
        { [&](gui::App&) {
            // A real click on the picker's Chips button.
            xid = xdo::own_window();
            ASSERT_FALSE(xid.empty());
            // Looks the button up by element id in the laid-out frame, so the click follows it if
            // the picker moves.
            auto button = shown->layout_snapshot().bounds_of(gui::ElementId("game-mode", 2));
            ASSERT_TRUE(button);
            xdo::click(xid, button->center());
        } },
        [&](gui::App& app, gui::Window& window, gui::CapturedImage const& image) {
            chips_shown = game::current_mode().mode == state::GameMode::Chips;
            // The inspector also runs for the image taken before the click, when there is no wheel
            // to measure.
            if (!chips_shown)
                return;
            auto const& snap = window.layout_snapshot();
            auto floor = snap.bounds_of(gui::ElementId("game-floor"));
            auto top = snap.bounds_of(gui::ElementId("game-top"));
            auto bottom = snap.bounds_of(gui::ElementId("game-bottom"));
            ASSERT_TRUE(floor && top && bottom);
            // Recomputes the wheel's layout from the bounds of the frame just drawn, since the
            // icon positions below must match those on screen.
            game::GameContext context;
            context.top_inset = top->size.height;
            context.bottom_inset = bottom->size.height;
            auto l = game::chips::layout_for(*floor, context);
            // Read right after the screenshot with no step between, so `wheel_angle` is the angle
            // to compare the image against.
            auto const& chips = view.read(app).games()->chips;
            auto const& tools = model->minds->tools;
            auto g = game::chips::wheel_geometry(tools.size());
            float step = 2 * std::numbers::pi_v<float> / float(g.pockets());
            float rm = (l.ring_inner + l.ring_outer) / 2;
            // Icon size: half the arc a pocket spans at the middle of the ring, at most 18.
            float s = std::min(step * rm * 0.5f, 18.0f);
            float scale = window.scale_factor();
            float W = (l.bottom - l.top) / 2;
            // The angle at which the middle of the ring meets the edge of the visible strip, plus
            // half a pocket. Clamping keeps `asin` defined when the strip is taller than the ring.
            float limit = step / 2 + std::asin(std::clamp(W / rm, -1.0f, 1.0f));
            for (std::uint64_t j = 0; j < g.pockets(); ++j) {
                // Wraps the pocket's angle into -pi up to pi with the pointer at 0, so three
                // quarters of a turn becomes minus one quarter.
                float theta = game::chips::positive_mod(float(j) * step + chips.wheel_angle + std::numbers::pi_v<float>, 2 * std::numbers::pi_v<float>)
                    - std::numbers::pi_v<float>;
                std::uint64_t t = j % g.slots;
                // Skips slots without a tool, pockets near the pointer, where turned, upright and
                // mirrored icons look nearly alike, and pockets near the strip's edge, where an
                // icon may be cut off.
                if (t >= tools.size() || std::abs(theta) < 0.2f || std::abs(theta) > 0.8f * limit)
                    continue;
                // The icon's centre lies on the middle of the ring, then 0.55 of its size straight
                // up the screen, whatever the pocket's angle.
                gui::Point center { l.wheel_x + rm * std::cos(theta), l.wheel_y + rm * std::sin(theta) - 0.55f * s };
                auto path = std::string(game::chips::icon_asset(game::chips::tool_icon(tools[t].name, tools[t].group)));
                auto bytes = assets::source()->load(path);
                ASSERT_TRUE(bytes) << path;
                // Mask side in device pixels: a size of 17.6 at scale 2 rounds to 18 and gives 36.
                int side = int(std::lround(std::max(std::round(s), 2.0f) * scale));
                auto mask = gui::rasterize_svg({ reinterpret_cast<std::uint8_t const*>(bytes->data()), bytes->size() }, side, side, true);
                ASSERT_TRUE(mask.is_ok()) << mask.error();
                pockets.push_back({ theta, ink_along(image, **mask, center, scale, theta), ink_along(image, **mask, center, scale, 0),
                    ink_along(image, **mask, center, scale, -theta) });
            }
        },
        true);
    ASSERT_EQ(images.size(), 2u);
    // Guards against an empty pass: if the click missed, the inspector returned early and measured
    // nothing.
    ASSERT_TRUE(chips_shown);
    // Pockets above and below the pointer, each icon's ink where its pocket's turn puts it, not upright or turned the other way.
    ASSERT_GE(pockets.size(), 4u);
    bool above = false, below = false;
    for (auto const& p : pockets) {
        // Six luminance levels is the margin by which the right angle has to win, here over
        // upright and next over mirrored.
        EXPECT_GT(p.matched, p.upright + 6) << "pocket at " << p.theta << " rad, mirrored " << p.mirrored;
        EXPECT_GT(p.matched, p.mirrored + 6) << "pocket at " << p.theta << " rad, upright " << p.upright;
        // With y pointing down, a negative angle lies above the pointer. Both sides are required
        // because an icon turned the wrong way errs in opposite directions on them.
        above = above || p.theta < 0;
        below = below || p.theta > 0;
    }
    EXPECT_TRUE(above);
    EXPECT_TRUE(below);
}
