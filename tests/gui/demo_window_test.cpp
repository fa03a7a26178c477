// The demo app in a real SDL window under Xvfb, driven by SDL events pushed into
// the platform's queue: hover, clicks through capture and bubble, typing into the
// focused field, Tab and Shift+Tab, a bound action, the animation, list scrolling and the menu.
// Screenshots go to /tmp/tarvel-gui-demo-*.png.

#include <SDL.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "gui/demo/demo.h"

using namespace gui;
using namespace std::chrono_literals;

namespace {

Uint32 find_window(char const* title)
{
    for (Uint32 id = 1; id < 64; ++id)
        if (auto* w = SDL_GetWindowFromID(id); w && std::strcmp(SDL_GetWindowTitle(w), title) == 0)
            return id;
    return 0;
}

struct Driver {
    Uint32 id { 0 };
    void move(float x, float y, Uint32 state = 0)
    {
        SDL_Event e {};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id;
        e.motion.x = static_cast<Sint32>(x);
        e.motion.y = static_cast<Sint32>(y);
        e.motion.state = state;
        SDL_PushEvent(&e);
    }
    void button(float x, float y, bool down)
    {
        SDL_Event e {};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = static_cast<Sint32>(x);
        e.button.y = static_cast<Sint32>(y);
        SDL_PushEvent(&e);
    }
    void click(Point p)
    {
        move(p.x, p.y);
        button(p.x, p.y, true);
        button(p.x, p.y, false);
    }
    void key(SDL_Keycode sym, Uint16 mod = 0, char const* text = nullptr)
    {
        SDL_Event e {};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
        if (text) {
            SDL_Event t {};
            t.type = SDL_TEXTINPUT;
            t.text.windowID = id;
            std::strncpy(t.text.text, text, sizeof(t.text.text) - 1);
            SDL_PushEvent(&t);
        }
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    void wheel(Point p, float lines)
    {
        move(p.x, p.y);
        SDL_Event e {};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = id;
        e.wheel.y = static_cast<Sint32>(-lines);
        e.wheel.preciseY = -lines;
        e.wheel.mouseX = static_cast<Sint32>(p.x);
        e.wheel.mouseY = static_cast<Sint32>(p.y);
        SDL_PushEvent(&e);
    }
};

std::array<std::uint8_t, 4> pixel_at(Window& w, Point p)
{
    auto image = w.platform_window().capture_rgba();
    if (image.is_error())
        return { 0, 0, 0, 0 };
    float s = w.scale_factor();
    return image->pixel(static_cast<int>(p.x * s), static_cast<int>(p.y * s));
}

bool near(std::array<std::uint8_t, 4> px, Hsla c)
{
    auto r = to_rgba(c);
    auto close = [](std::uint8_t a, float b) { return std::abs(static_cast<int>(a) - static_cast<int>(b * 255.f + 0.5f)) <= 6; };
    return close(px[0], r.r) && close(px[1], r.g) && close(px[2], r.b);
}

}

TEST(DemoWindow, BehavesAsAUserExpects)
{
    auto platform = Platform::sdl();
    if (!platform)
        GTEST_SKIP() << platform.error();
    App app(std::move(platform).value());
    demo::Demo::bind(app);
    Driver drive;
    Window* window = nullptr;
    Entity<demo::Demo> view;
    // Each step waits until what the one before it did has landed (or gives up and checks anyway).
    struct Step {
        std::string name;
        std::function<bool()> ready;
        std::function<void()> run;
    };
    std::vector<Step> steps;
    size_t next = 0;
    base::Instant step_began = base::clock().now();
    std::uint64_t idle_frames = 0;
    base::Instant quiet_since {};
    bool timed_out = false;
    auto snapshot = [&] { return window->layout_snapshot(); };
    auto center = [&](ElementId const& id) { return snapshot().bounds_of(id).value_or(Bounds {}).center(); };
    auto read = [&]() -> demo::Demo const& { return view.read(app); };

    steps = {
        { "window is drawn", [&] { return find_window("gui demo") != 0 && window->frame_count() > 0 && snapshot().contains(ElementId("button", 1)); }, [&] {
             drive.id = find_window("gui demo");
             ASSERT_NE(drive.id, 0u);
             ASSERT_TRUE(snapshot().contains(ElementId("button", 0)));
             (void)window->capture_png("/tmp/tarvel-gui-demo-start.png");
             ASSERT_TRUE(near(pixel_at(*window, center(ElementId("button", 1)) + Point { 0, -12 }), demo::kButton));
             drive.move(center(ElementId("button", 1)).x, center(ElementId("button", 1)).y);
         } },
        { "hover highlights", [&] { return near(pixel_at(*window, center(ElementId("button", 1)) + Point { 0, -12 }), demo::kHover); }, [&] {
             EXPECT_TRUE(near(pixel_at(*window, center(ElementId("button", 1)) + Point { 0, -12 }), demo::kHover));
             EXPECT_TRUE(near(pixel_at(*window, center(ElementId("button", 0)) + Point { 0, -12 }), demo::kButton));
             (void)window->capture_png("/tmp/tarvel-gui-demo-hover.png");
             drive.click(center(ElementId("button", 1)));
         } },
        { "click lands through capture and bubble", [&] { return read().clicks == 1; }, [&] {
             EXPECT_EQ(read().clicks, 1);
             auto const& log = read().log;
             std::vector<std::string> want { "capture root", "bubble button 1", "bubble root", "click 1" };
             EXPECT_EQ(log, want);
             drive.click(center("field"));
         } },
        { "typing reaches the focused field", [&] { return read().field_focus().is_focused(*window); }, [&] {
             EXPECT_TRUE(read().field_focus().is_focused(*window));
             drive.key(SDLK_h, 0, "h");
             drive.key(SDLK_i, 0, "i");
             drive.key(SDLK_t, KMOD_LCTRL); // bound: adds a row, types nothing
         } },
        { "bound action and text", [&] { return read().typed == "hi" && read().items().size() == 41u && snapshot().contains(ElementId("item", 40)); }, [&] {
             EXPECT_EQ(read().typed, "hi");
             EXPECT_EQ(read().items().size(), 41u);
             EXPECT_TRUE(snapshot().contains(ElementId("item", 40))); // scrolled to the new row
             drive.key(SDLK_TAB);
         } },
        { "tab moves focus", [&] { return read().list_focus().is_focused(*window) && near(pixel_at(*window, snapshot().bounds_of("list-frame")->origin + Point { 1, 10 }), demo::kFocusRing); }, [&] {
             EXPECT_TRUE(read().list_focus().is_focused(*window));
             EXPECT_TRUE(near(pixel_at(*window, snapshot().bounds_of("list-frame")->origin + Point { 1, 10 }), demo::kFocusRing));
             EXPECT_FALSE(near(pixel_at(*window, snapshot().bounds_of("field")->origin + Point { 1, 10 }), demo::kFocusRing));
             drive.key(SDLK_TAB, KMOD_LSHIFT);
         } },
        { "shift-tab moves it back", [&] { return read().field_focus().is_focused(*window) && near(pixel_at(*window, snapshot().bounds_of("field")->origin + Point { 1, 10 }), demo::kFocusRing); }, [&] {
             EXPECT_TRUE(read().field_focus().is_focused(*window));
             EXPECT_TRUE(near(pixel_at(*window, snapshot().bounds_of("field")->origin + Point { 1, 10 }), demo::kFocusRing));
             EXPECT_FALSE(near(pixel_at(*window, snapshot().bounds_of("list-frame")->origin + Point { 1, 10 }), demo::kFocusRing));
             EXPECT_EQ(read().typed, "hi"); // Tab typed nothing
             drive.wheel(center("items"), -100); // back to the top
         } },
        { "list scrolls", [&] { return snapshot().contains(ElementId("item", 0)) && !snapshot().contains(ElementId("item", 40)); }, [&] {
             EXPECT_TRUE(snapshot().contains(ElementId("item", 0)));
             EXPECT_FALSE(snapshot().contains(ElementId("item", 40)));
             drive.wheel(center("items"), 3);
         } },
        { "list scrolled", [&] { return !snapshot().contains(ElementId("item", 0)) && snapshot().contains(ElementId("item", 8)); }, [&] {
             EXPECT_FALSE(snapshot().contains(ElementId("item", 0)));
             EXPECT_TRUE(snapshot().contains(ElementId("item", 8)));
             (void)window->capture_png("/tmp/tarvel-gui-demo-list.png");
             drive.click(center("open-menu"));
         } },
        { "menu opens above everything", [&] { return read().menu_open && snapshot().bounds_of("menu") && near(pixel_at(*window, snapshot().bounds_of("menu")->center() + Point { 0, 20 }), demo::kMenu); }, [&] {
             ASSERT_TRUE(read().menu_open);
             auto menu = snapshot().bounds_of("menu");
             ASSERT_TRUE(menu);
             EXPECT_TRUE(near(pixel_at(*window, menu->center() + Point { 0, 20 }), demo::kMenu));
             (void)window->capture_png("/tmp/tarvel-gui-demo-menu.png");
             drive.key(SDLK_ESCAPE);
         } },
        { "escape closes it", [&] { return !read().menu_open; }, [&] {
             EXPECT_FALSE(read().menu_open);
             drive.key(SDLK_m, KMOD_LCTRL);
         } },
        { "bound in the Demo context", [&] { return read().menu_open; }, [&] {
             EXPECT_TRUE(read().menu_open);
             drive.click(center(ElementId("button", 2)));
         } },
        { "outside click closes and still reaches its target", [&] { return !read().menu_open && read().clicks == 2 && near(pixel_at(*window, snapshot().bounds_of("pulse")->center()), demo::kMenu); }, [&] {
             EXPECT_FALSE(read().menu_open);
             EXPECT_EQ(read().clicks, 2);
             // The fade-in ran to its end: the box shows its full colour.
             EXPECT_TRUE(near(pixel_at(*window, snapshot().bounds_of("pulse")->center()), demo::kMenu));
             idle_frames = window->frame_count();
             quiet_since = base::clock().now();
         } },
        // What the last input set going (a fade's last steps within the colour's tolerance, a
        // hover) ends first: the window settles, then stays idle.
        { "it settles", [&] {
             if (window->frame_count() != idle_frames) {
                 idle_frames = window->frame_count();
                 quiet_since = base::clock().now();
             }
             return base::clock().now() - quiet_since > 300ms;
         }, [&] { idle_frames = window->frame_count(); } },
        { "an idle window draws nothing", [&] { return base::clock().now() - step_began > 300ms; }, [&] { EXPECT_EQ(window->frame_count(), idle_frames); } },
    };

    app.run([&](App& app) {
        OpenWindowOptions options;
        options.platform.title = "gui demo";
        options.platform.size = { 480, 360 };
        window = &app.open_window<demo::Demo>(options, [](Window&, Context<demo::Demo>& cx) { return demo::Demo(cx); });
        view = Entity<demo::Demo>(window->root_view().slot());
        auto deadline = base::clock().now() + 75s;
        step_began = base::clock().now();
        std::shared_ptr<std::function<void(App&)>> tick = std::make_shared<std::function<void(App&)>>();
        *tick = [&, tick, deadline](App& app) {
            if (base::clock().now() > deadline) {
                timed_out = true;
                app.quit();
                return;
            }
            if (next >= steps.size() || ::testing::Test::HasFatalFailure()) {
                app.quit();
                return;
            }
            auto& step = steps[next];
            // A loaded machine may take long (on two cores beside the build a step took over
            // 20 s); a step that never comes still fails its checks.
            bool waited_enough = base::clock().now() - step_began > 60s;
            if (step.ready() || waited_enough) {
                SCOPED_TRACE(step.name);
                step.run();
                ++next;
                step_began = base::clock().now();
            }
            app.after(10ms, *tick).detach();
        };
        app.after(10ms, *tick).detach();
    });
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(next, steps.size());
}

namespace {

// Animates while `animate` holds; stamps the time of every render.
struct Pacer {
    bool animate { false };
    std::vector<base::Instant> renders;
    AnyElement render(Window& window, Context<Pacer>&)
    {
        renders.push_back(base::clock().now());
        if (animate)
            window.request_animation_frame();
        return div().size_full().bg(rgb(0x202020));
    }
};

}

TEST(WindowPacing, AnimationsKeepTheIntervalAndAnAnswerDoesNot)
{
    auto platform = Platform::sdl();
    if (!platform)
        GTEST_SKIP() << platform.error();
    App app(std::move(platform).value());
    Entity<Pacer> view;
    Window* window = nullptr;
    std::vector<base::Instant> animated;
    std::optional<base::Instant> asked, answered;
    // Long enough that a loaded machine's delays stay well inside it: on two busy cores a
    // frame can wait a few hundred milliseconds for the scheduler.
    constexpr auto interval = 1200ms;
    app.run([&](App& app) {
        OpenWindowOptions options;
        options.platform.title = "pacing";
        options.platform.size = { 200, 100 };
        options.platform.visible = false;
        options.min_frame_interval = interval;
        window = &app.open_window<Pacer>(options, [](Window&, Context<Pacer>&) { return Pacer { true }; });
        view = Entity<Pacer>(window->root_view().slot());
        app.after(interval * 3 + interval / 2, [&](App& app) {
            animated = view.read(app).renders;
            view.update(app, [](Pacer& p, Context<Pacer>&) { p.animate = false; });
            app.after(interval + interval / 4, [&](App& app) {
                // A frame (the key), then the echo soon after it: notified from outside a frame.
                view.update(app, [](Pacer&, Context<Pacer>& cx) { cx.notify(); });
                app.after(20ms, [&](App& app) {
                    size_t before = view.read(app).renders.size();
                    asked = base::clock().now();
                    view.update(app, [](Pacer&, Context<Pacer>& cx) { cx.notify(); });
                    app.after(interval - interval / 8, [&, before](App& app) {
                        auto const& r = view.read(app).renders;
                        if (r.size() > before)
                            answered = r[before];
                        app.quit();
                    }).detach();
                }).detach();
            }).detach();
        }).detach();
    });
    ASSERT_GE(animated.size(), 3u);
    for (size_t i = 2; i < animated.size(); ++i)
        EXPECT_GE(animated[i] - animated[i - 1], interval - 5ms) << i;
    ASSERT_TRUE(answered.has_value()) << "the notified view was not drawn before the interval passed";
    // Without pacing it is a frame away; paced, the interval less the 20 ms would be left.
    EXPECT_LT(*answered - *asked, interval * 5 / 8);
}
