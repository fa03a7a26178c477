#pragma once
// One loop for the window tests: open a hidden window in a real app, walk a
// script of steps (each once its frames are drawn and its condition holds),
// capture the window where the script says, and check pixels of the shots.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "base/clock.h"
#include "gui/gui.h"

namespace window_run {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Shot {
    gui::CapturedImage image;
    gui::LayoutSnapshot tree;
};

// The embedded assets and fonts the program itself starts with.
inline void use_program_assets(gui::App& app, bool reduce_motion = true)
{
    app.set_asset_source(assets::source());
    if (reduce_motion)
        app.set_reduce_motion(true);
    EXPECT_TRUE(theme::register_embedded_fonts().is_ok());
}

// Assets and the terminal font only, for views that animate: the games and the meadow.
inline void use_canvas_assets(gui::App& app)
{
    app.set_asset_source(assets::source());
    (void)gui::register_font_dir(fs::path(TARVEL_SOURCE_DIR) / "deps/node_modules/@fontsource/maple-mono/files");
}

// A window of the size, hidden unless xdotool must reach it, opened on the view `make` builds.
template <typename V, typename Make>
gui::Window& open(gui::App& app, gui::Size size, Make&& make, bool visible = false)
{
    gui::OpenWindowOptions options;
    options.platform.size = size;
    options.platform.visible = visible;
    return app.open_window<V>(options, std::forward<Make>(make));
}

// The window as it is now, with its layout; written to `png` for a person to look at.
inline Shot capture(gui::Window& window, std::string const& png)
{
    Shot shot;
    auto captured = window.platform_window().capture_rgba();
    if (!captured)
        ADD_FAILURE() << "capture failed: " << captured.error();
    else
        shot.image = std::move(*captured);
    shot.tree = window.layout_snapshot();
    if (!png.empty() && shot.image.width > 0)
        (void)gui::write_png(shot.image, png);
    return shot;
}

// The window has taken the pointer's move to `at` (and what came with it, as a click).
inline bool pointer_at(gui::Window& window, gui::Point at)
{
    auto d = window.mouse_position() - at;
    return std::hypot(d.x, d.y) < 1.5f;
}

using Act = std::function<void(gui::App&, gui::Window&)>;
using Until = std::function<bool(gui::App&, gui::Window&)>;

// True once `holds` has held and a frame has been drawn after it. A busy machine can hand
// the loop a whole typed word in one batch, so a model that already has it may not be on
// screen yet: a step that looks at pixels waits for the frame that draws what it checks.
inline std::function<bool(gui::Window&)> drawn_after(std::function<bool(gui::Window&)> holds)
{
    auto seen_at = std::make_shared<std::optional<std::uint64_t>>();
    return [holds = std::move(holds), seen_at](gui::Window& w) {
        if (!*seen_at && holds(w))
            *seen_at = w.frame_count();
        return *seen_at && w.frame_count() > **seen_at;
    };
}

struct Step {
    // Frames drawn since the previous step ran (since the window opened for the first).
    std::uint64_t frames = 0;
    // And this holds, checked once per tick.
    Until until;
    Act act;
    // And this long has passed since the previous step ran: a real shell's
    // output and the display's input events come in their own time.
    std::chrono::milliseconds after {};
};

// A step that captures into `shots` once `frames` more frames are drawn.
inline Step shoot(std::vector<Shot>& shots, std::string png, std::uint64_t frames = 6, Until until = {})
{
    return { frames, std::move(until), [&shots, png = std::move(png)](gui::App&, gui::Window& w) { shots.push_back(capture(w, png)); } };
}

// A shot before each act and one after the last: the first once `first`
// frames are drawn, each later one `between` frames after its act. The shots
// go to `<png_prefix>-<n>.png`.
inline std::vector<Step> shoot_around(std::vector<Shot>& shots, std::string const& png_prefix, std::vector<Act> acts, std::uint64_t first, std::uint64_t between)
{
    std::vector<Step> script;
    for (size_t i = 0; i <= acts.size(); ++i) {
        script.push_back(shoot(shots, png_prefix + "-" + std::to_string(i) + ".png", i == 0 ? first : between));
        if (i < acts.size())
            script.push_back({ 0, {}, std::move(acts[i]) });
    }
    return script;
}

struct Options {
    std::chrono::milliseconds tick = 30ms;
    // A step that has not come this long after the one before fails the test;
    // the rest still run, without waiting.
    std::chrono::milliseconds limit = 20s;
    // Refresh every view each tick (the chrome's views cache), or the root only.
    bool refresh_all = true;
    Act each_tick;
};

// Runs an app on `platform` (spent afterwards), opens its window with `open`
// and walks the steps, then quits. True when every step came in time.
inline bool run(std::unique_ptr<gui::Platform>& platform, std::function<gui::Window&(gui::App&)> const& open, std::vector<Step> steps, Options options = {})
{
    bool in_time = true;
    gui::App app(std::move(platform));
    size_t next = 0;
    std::uint64_t since = 0;
    base::Instant since_at {};
    std::function<void()> tick;
    gui::Window* window = nullptr;
    base::Instant give_up {};
    app.run([&](gui::App& app) {
        window = &open(app);
        since_at = base::clock().now();
        give_up = since_at + options.limit;
        tick = [&] {
            auto& w = *window;
            while (next < steps.size()) {
                auto& step = steps[next];
                bool late = !in_time || base::clock().now() > give_up;
                bool ready = w.frame_count() >= since + step.frames && base::clock().now() >= since_at + step.after && (!step.until || step.until(app, w));
                if (!ready && !late)
                    break;
                if (!ready && in_time) {
                    ADD_FAILURE() << "step " << next << " did not come within " << options.limit.count() << " ms";
                    in_time = false;
                }
                // A step that waits for nothing runs in the same tick as the one before it.
                ++next;
                if (step.act)
                    step.act(app, w);
                since = w.frame_count();
                since_at = base::clock().now();
                give_up = since_at + options.limit;
            }
            if (next == steps.size()) {
                app.quit();
                return;
            }
            if (options.each_tick)
                options.each_tick(app, w);
            if (options.refresh_all)
                w.refresh_all();
            else
                w.refresh();
            app.platform().post_at(base::clock().now() + options.tick, tick);
        };
        app.platform().post_at(base::clock().now() + options.tick, tick);
    });
    platform = nullptr;
    return in_time;
}

// The images of the shots, for tests that look only at pixels.
inline std::vector<gui::CapturedImage> images(std::vector<Shot>&& shots)
{
    std::vector<gui::CapturedImage> out;
    for (auto& s : shots)
        out.push_back(std::move(s.image));
    return out;
}

// The only shot's image, its layout kept in `tree`; empty when none was taken.
inline gui::CapturedImage only_image(std::vector<Shot>&& shots, gui::LayoutSnapshot& tree)
{
    if (shots.empty())
        return {};
    tree = std::move(shots[0].tree);
    return std::move(shots[0].image);
}

// An animated view shot before each act and after the last (see `shoot_around`),
// its root refreshed each tick.
inline std::vector<gui::CapturedImage> shots_around(std::unique_ptr<gui::Platform>& platform, std::function<gui::Window&(gui::App&)> const& open,
    std::string const& png_prefix, std::vector<Act> acts, std::uint64_t first, std::uint64_t between, Act each_tick = {})
{
    std::vector<Shot> shots;
    Options options;
    options.refresh_all = false;
    options.each_tick = std::move(each_tick);
    run(platform, open, shoot_around(shots, png_prefix, std::move(acts), first, between), options);
    return images(std::move(shots));
}

// --- Pixels -------------------------------------------------------------

constexpr std::array<int, 3> rgb(std::uint32_t hex)
{
    return { int(hex >> 16 & 0xFF), int(hex >> 8 & 0xFF), int(hex & 0xFF) };
}

inline std::array<int, 3> rgb_of(gui::Hsla c)
{
    gui::Rgba r = theme::hsla_to_rgba(c);
    return { int(std::lround(r.r * 255)), int(std::lround(r.g * 255)), int(std::lround(r.b * 255)) };
}

inline bool near_rgb(std::array<std::uint8_t, 4> pixel, std::array<int, 3> want, int tolerance = 6)
{
    for (size_t c = 0; c < 3; ++c)
        if (std::abs(int(pixel[c]) - want[c]) > tolerance)
            return false;
    return true;
}

inline bool near_rgb(gui::CapturedImage const& image, int x, int y, std::array<int, 3> want, int tolerance = 6)
{
    if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height))
        return false;
    return near_rgb(image.pixel(x, y), want, tolerance);
}

// How many pixels of the rectangle (clipped to the image) have the colour.
inline int count_colour(gui::CapturedImage const& image, gui::Bounds b, std::array<int, 3> want, int tolerance = 6)
{
    int x0 = std::max(0, int(b.origin.x)), y0 = std::max(0, int(b.origin.y));
    int x1 = std::min(int(image.width), int(b.origin.x + b.size.width)), y1 = std::min(int(image.height), int(b.origin.y + b.size.height));
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (near_rgb(image.pixel(x, y), want, tolerance))
                ++n;
    return n;
}

inline bool box_has(gui::CapturedImage const& image, gui::Bounds b, std::array<int, 3> want, int tolerance = 6)
{
    return count_colour(image, b, want, tolerance) > 0;
}

// Pixels of the whole image (every second row and column) near the colour.
inline int count_near(gui::CapturedImage const& image, std::uint32_t hex, int tolerance)
{
    int n = 0;
    for (int y = 0; y < int(image.height); y += 2)
        for (int x = 0; x < int(image.width); x += 2)
            if (near_rgb(image.pixel(x, y), rgb(hex), tolerance))
                ++n;
    return n;
}

// --- A painted canvas ----------------------------------------------------

// A root that paints one full-window canvas, as the games do.
struct Canvas {
    std::function<void(gui::Bounds, gui::Window&, gui::App&)> paint;
    gui::AnyElement render(gui::Window&, gui::Context<Canvas>&)
    {
        auto floor = gui::canvas([](gui::Bounds, gui::Window&) {}, paint);
        floor.size_full();
        gui::Div root = gui::div();
        root.size_full().font_family(theme::ui_font().family).font_fallbacks(theme::font_fallbacks()).text_size(theme::ui_font_size()).child(std::move(floor));
        return root;
    }
};

// Paints `paint` into a hidden 1280 × 720 window in the appearance, runs each
// step `between` frames after the last, then captures the window to `png`.
inline std::vector<gui::CapturedImage> paint_canvas(std::unique_ptr<gui::Platform>& platform, std::string const& png, bool dark,
    std::function<void(gui::Bounds, gui::Window&, gui::App&)> paint, std::vector<std::function<void()>> steps, std::uint64_t between = 8)
{
    theme::theme_is_dark = dark ? 1 : 0;
    std::vector<Shot> shots;
    std::vector<Step> script;
    std::uint64_t frames = 6;
    for (auto& s : steps) {
        script.push_back({ frames, {}, [s = std::move(s)](gui::App&, gui::Window&) { s(); } });
        frames = between;
    }
    script.push_back(shoot(shots, png, frames));
    Options options;
    options.refresh_all = false;
    run(platform,
        [&](gui::App& app) -> gui::Window& {
            use_canvas_assets(app);
            return open<Canvas>(app, { 1280, 720 }, [&](gui::Context<Canvas>&) { return Canvas { paint }; });
        },
        std::move(script), options);
    return images(std::move(shots));
}

}
