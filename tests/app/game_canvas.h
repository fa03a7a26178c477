/*
 * Runs a paint function inside a real but hidden window and returns what it drew as an image. The
 * caller gives up its platform to the app, and a self-reposting check on the platform's timer
 * paces everything: it waits for enough frames, runs the next scripted step, and once the steps
 * are used up captures the window, writes the PNG and quits. The pixel counter then lets a test
 * ask how much of a colour the image holds. Steps share state with the paint function through
 * whatever the caller captured in both, so that state must outlive the capture call.
 */
#pragma once
// A game painted into a canvas of a real window, stepped through scripted
// events and captured, for the games' window tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "base/clock.h"
#include "gui/gui.h"

namespace game_canvas {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Stage {
    // Called again on each repaint, so it should draw from current state and not from values fixed
    // at the start.
    std::function<void(gui::Bounds, gui::Window&, gui::App&)> paint;
    gui::AnyElement render(gui::Window&, gui::Context<Stage>&)
    {
        auto floor = gui::canvas([](gui::Bounds, gui::Window&) {}, paint);
        floor.size_full();
        gui::Div root = gui::div();
        root.size_full().font_family(theme::ui_font().family).font_fallbacks(theme::font_fallbacks()).text_size(theme::ui_font_size()).child(std::move(floor));
        return root;
    }
};

// Paints `paint` into a hidden 1280 × 720 window in the given appearance, runs
// each step eight frames after the last, then captures the window to `png`.
inline std::vector<gui::CapturedImage> capture(std::unique_ptr<gui::Platform>& platform, std::string const& png, bool dark,
std::function<void(gui::Bounds, gui::Window&, gui::App&)> paint, std::vector<std::function<void()>> steps)
{
    // Set before the app exists, so that the first frame is already drawn in the wanted
    // appearance.
    theme::theme_is_dark = dark ? 1 : 0;
    gui::App app(std::move(platform));
    std::vector<gui::CapturedImage> images;
    size_t step = 0;
    std::uint64_t wait_until = 6;
    // Declared outside the run callback because it posts itself again; it has to stay alive until
    // the loop ends.
    std::function<void()> check;
    // A window that draws no frames would never reach its count. Past this time each 30 ms tick
    // goes ahead regardless, so the remaining steps and the capture still happen.
    auto give_up = base::clock().now() + 20s;
    gui::Window* shown = nullptr;
    app.run([&](gui::App& app) {
        app.set_asset_source(assets::source());
        (void)gui::register_font_dir(fs::path(TARVEL_SOURCE_DIR) / "deps/node_modules/@fontsource/maple-mono/files");
        gui::OpenWindowOptions options;
        options.platform.size = { 1280, 720 };
        options.platform.visible = false;
        shown = &app.open_window<Stage>(options, [&](gui::Context<Stage>&) { return Stage { paint }; });
        check = [&] {
            gui::Window& window = *shown;
            if (window.frame_count() >= wait_until || base::clock().now() > give_up) {
                // Tested after the wait, so the last step also gets its eight frames before the
                // picture is taken.
                if (step == steps.size()) {
                    auto captured = window.platform_window().capture_rgba();
                    if (!captured)
                        ADD_FAILURE() << captured.error();
                    else {
                        images.push_back(std::move(*captured));
                        (void)gui::write_png(images.back(), png);
                    }
                    app.quit();
                    return;
                }
                steps[step++]();
                // Counted from the frame at which the step ran: a step at frame 6 puts the next
                // one at frame 14.
                wait_until = window.frame_count() + 8;
            }
            // Asks for another frame even when nothing changed; otherwise the frame count could
            // stand still.
            window.refresh();
            app.platform().post_at(base::clock().now() + 30ms, check);
        };
        app.platform().post_at(base::clock().now() + 30ms, check);
    });
    platform = nullptr;
    // Holds one image, or none if the capture failed, so callers should check the size before
    // indexing.
    return images;
}


// Pixels (every second row and column) within `tolerance` of the colour.
inline int count_near(gui::CapturedImage const& image, std::uint32_t hex, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height; y += 2) {
        for (int x = 0; x < image.width; x += 2) {
            auto px = image.pixel(x, y);
            // Each channel is compared separately and alpha is ignored. For 0x1E1D1A and a
            // tolerance of 4, red passes from 26 to 34.
            if (std::abs(int(px[0]) - int(hex >> 16 & 0xFF)) <= tolerance && std::abs(int(px[1]) - int(hex >> 8 & 0xFF)) <= tolerance
                && std::abs(int(px[2]) - int(hex & 0xFF)) <= tolerance)
                ++n;
        }
    }
    return n;
}

}
