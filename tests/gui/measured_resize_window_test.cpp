// A real SDL window resized through the X server (xdotool), holding a view that sizes a box
// from what it measured of itself at paint, as the dashboard places its card from its page:
// every frame shown at the new size already has the box at the size measured at that size,
// never the one measured before the resize; and the first frame shows it as measured in that frame.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/spawn.h"
#include "gui/gui.h"

namespace measured_resize_test {

using namespace gui;
using namespace std::chrono_literals;

char const* const TITLE = "measured resize";

// The box takes half of the view's width and height as painted last.
struct Measured {
    std::shared_ptr<Size> seen { std::make_shared<Size>() };
    AnyElement render(Window&, Context<Measured>& cx)
    {
        auto box = div().absolute().top(0).left(0).w(seen->width / 2).h(seen->height / 2).bg(rgb(0x3366cc));
        auto measure = canvas([](Bounds, Window&) {},
            [seen = seen, weak = cx.weak_entity()](Bounds b, Window& window) {
                if (*seen == b.size)
                    return;
                *seen = b.size;
                window.defer([weak](Window&, App& app) { weak.update(app, [](Measured&, Context<Measured>& cx) { cx.notify(); }); });
            });
        measure.absolute().top(0).left(0).size_full();
        return div().relative().size_full().bg(rgb(0xf0e8dc)).child(std::move(box)).child(std::move(measure));
    }
};

// What one frame shown on screen drew: the window's fill and the box's.
struct Shown {
    Size window, box;
};

bool half_of(Shown const& s) { return std::abs(s.box.width - s.window.width / 2) < 0.5f && std::abs(s.box.height - s.window.height / 2) < 0.5f; }

// The two fills, window first; none when the frame drew others.
std::optional<Shown> shown_of(Window& w)
{
    auto const& fills = w.drawn_fills();
    if (fills.size() != 2)
        return std::nullopt;
    return Shown { fills[0].box.size, fills[1].box.size };
}

bool xdotool(std::vector<std::string> args)
{
    base::SpawnOptions options;
    options.argv = { "xdotool" };
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.timeout = 20s;
    auto r = base::run(options);
    return r.is_ok() && r->exit_code == 0;
}

// The measured box's window at 600x400, keeping what each frame drew.
Window& open_measured(App& app)
{
    OpenWindowOptions options;
    options.platform.size = { 600, 400 };
    options.platform.title = TITLE;
    options.platform.visible = true;
    auto& window = app.open_window<Measured>(options, [](Context<Measured>&) { return Measured {}; });
    window.keep_drawn(true);
    return window;
}

std::string window_id()
{
    base::SpawnOptions options;
    options.argv = { "xdotool", "search", "--name", TITLE };
    options.timeout = 20s;
    auto r = base::run(options);
    if (r.is_error() || r->exit_code != 0)
        return {};
    return r->out.substr(0, r->out.find('\n'));
}

}

TEST(MeasuredResizeWindow, EveryFrameShownAtANewSizeHasTheLayoutMeasuredAtIt)
{
    auto platform = Platform::sdl();
    if (!platform)
        GTEST_SKIP() << platform.error();
    if (!base::find_program("xdotool"))
        GTEST_SKIP() << "needs xdotool";
    using namespace measured_resize_test;
    App app(std::move(platform).value());
    Window* window = nullptr;
    std::string id;
    // Each frame shown, read at the start of the next one (before it is composed); frames
    // come back to back while a resize is being watched.
    std::vector<Shown> frames;
    bool watching = false;
    std::function<void(Window&, App&)> watch = [&](Window& w, App&) {
        if (auto s = shown_of(w))
            frames.push_back(*s);
        if (watching)
            w.on_next_frame(watch);
    };
    struct Step {
        Size size;
        bool asked { false };
    };
    std::vector<Step> steps { { { 900, 640 } }, { { 520, 360 } }, { { 1000, 700 } } };
    size_t next = 0;
    bool failed_in_time = false;
    base::Instant give_up = base::clock().now() + 30s;
    std::function<void()> tick;
    app.run([&](App& app) {
        window = &open_measured(app);
        tick = [&] {
            auto& w = *window;
            if (base::clock().now() > give_up) {
                failed_in_time = true;
                app.quit();
                return;
            }
            auto now = shown_of(w);
            if (next == steps.size()) {
                app.quit();
                return;
            }
            auto& step = steps[next];
            if (!step.asked) {
                // The window has settled at its present size before each resize.
                if (id.empty())
                    id = window_id();
                if (!id.empty() && now && now->window.width > 0 && half_of(*now)) {
                    frames.clear();
                    watching = true;
                    w.on_next_frame(watch);
                    ASSERT_TRUE(xdotool({ "windowsize", id, std::to_string(int(step.size.width)), std::to_string(int(step.size.height)) }));
                    step.asked = true;
                    give_up = base::clock().now() + 30s;
                }
            } else if (std::any_of(frames.begin(), frames.end(), [&](Shown const& s) { return s.window == step.size && half_of(s); })) {
                watching = false;
                for (auto const& s : frames) {
                    if (s.window != step.size)
                        continue;
                    EXPECT_TRUE(half_of(s)) << "a frame at " << step.size.width << "x" << step.size.height << " showed the box at " << s.box.width << "x"
                                            << s.box.height << ", measured at the size before";
                }
                ++next;
                give_up = base::clock().now() + 30s;
            }
            app.platform().post_at(base::clock().now() + 10ms, tick);
        };
        app.platform().post_at(base::clock().now() + 10ms, tick);
    });
    EXPECT_FALSE(failed_in_time) << "step " << next << " did not come within 30 s";
}

TEST(MeasuredResizeWindow, TheFirstFrameShownHasTheLayoutMeasuredInIt)
{
    auto platform = Platform::sdl();
    if (!platform)
        GTEST_SKIP() << platform.error();
    using namespace measured_resize_test;
    App app(std::move(platform).value());
    Window* window = nullptr;
    // Each frame begins by reading what the one before drew: the second begins with the first's.
    std::optional<std::optional<Shown>> first;
    int begun = 0;
    std::optional<base::Instant> first_begun;
    std::function<void(Window&, App&)> watch = [&](Window& w, App&) {
        if (++begun == 2) {
            first = shown_of(w);
            return;
        }
        first_begun = base::clock().now();
        w.on_next_frame(watch);
    };
    base::Instant give_up = base::clock().now() + 30s;
    std::function<void()> tick;
    app.run([&](App& app) {
        window = &open_measured(app);
        window->on_next_frame(watch);
        tick = [&] {
            // A first frame that needs no second is read once the window has stayed still a while.
            if (!first && first_begun && base::clock().now() > *first_begun + 1s)
                first = shown_of(*window);
            if (first || base::clock().now() > give_up) {
                app.quit();
                return;
            }
            app.platform().post_at(base::clock().now() + 10ms, tick);
        };
        app.platform().post_at(base::clock().now() + 10ms, tick);
    });
    ASSERT_TRUE(first) << "no frame within 30 s";
    ASSERT_TRUE(*first) << "the first frame drew other fills than the window's and the box's";
    EXPECT_TRUE(half_of(**first)) << "the first frame showed the box at " << (*first)->box.width << "x" << (*first)->box.height << " in a window of "
                                  << (*first)->window.width << "x" << (*first)->window.height;
}
