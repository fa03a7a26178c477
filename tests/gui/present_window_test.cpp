// What reaches the screen from a real SDL window under Xvfb: only the part of a frame that
// changed is copied to it, a lost screen gets the whole frame again, and a window nobody can
// see (unmapped, as a minimized one is, or wholly covered by another) draws no frames.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gui/platform.h"

// Xlib (SDL_syswm.h brings it) last: its macros would rename our types.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace gui;
using namespace std::chrono_literals;

namespace {

struct XHandles {
    Display* display { nullptr };
    ::Window window { 0 };
};

XHandles x_window(char const* title)
{
    for (Uint32 id = 1; id < 64; ++id) {
        auto* w = SDL_GetWindowFromID(id);
        if (!w || std::strcmp(SDL_GetWindowTitle(w), title) != 0)
            continue;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11)
            return { info.info.x11.display, info.info.x11.window };
    }
    return {};
}

// The window's pixels as the X server holds them, as RGB.
std::vector<std::array<std::uint8_t, 3>> screen_pixels(XHandles x, int width, int height)
{
    XSync(x.display, False);
    std::vector<std::array<std::uint8_t, 3>> out;
    XImage* image = XGetImage(x.display, x.window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return out;
    for (int y = 0; y < height; ++y) {
        for (int x0 = 0; x0 < width; ++x0) {
            unsigned long p = XGetPixel(image, x0, y);
            out.push_back({ std::uint8_t((p >> 16) & 0xff), std::uint8_t((p >> 8) & 0xff), std::uint8_t(p & 0xff) });
        }
    }
    XDestroyImage(image);
    return out;
}

// How many pixels of the screen differ from the frame the window drew.
int differences(XHandles x, PlatformWindow& window)
{
    auto frame = window.capture_rgba();
    if (frame.is_error())
        return -1;
    auto screen = screen_pixels(x, frame->width, frame->height);
    if (screen.size() != size_t(frame->width) * size_t(frame->height))
        return -1;
    int n = 0;
    for (int y = 0; y < frame->height; ++y) {
        for (int x0 = 0; x0 < frame->width; ++x0) {
            auto p = frame->pixel(x0, y);
            auto s = screen[size_t(y) * size_t(frame->width) + size_t(x0)];
            n += p[0] != s[0] || p[1] != s[1] || p[2] != s[2];
        }
    }
    return n;
}

Scene square_at(float x, float y)
{
    Scene scene;
    Quad q;
    q.bounds = { { x, y }, { 40, 40 } };
    q.background = rgb(0xd03030);
    scene.push(q);
    return scene;
}

class ShownWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        auto p = Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
        window = open("present test", { 320, 240 });
        ASSERT_TRUE(window);
        x = x_window("present test");
        ASSERT_TRUE(x.display);
        window->on_frame = [this] {
            ++frames;
            window->draw(scene, white());
            if (animate)
                window->request_frame();
        };
    }
    std::unique_ptr<PlatformWindow> open(char const* title, Size size)
    {
        WindowOptions options;
        options.title = title;
        options.size = size;
        options.visible = true;
        auto w = platform->open_window(options);
        return w.is_ok() ? std::move(*w) : nullptr;
    }
    // Runs the loop until `done` holds or ten seconds pass; whether it held.
    bool run_until(std::function<bool()> done)
    {
        auto give_up = base::clock().now() + 10s;
        bool held = false;
        std::function<void()> check = [&] {
            held = done();
            if (held || base::clock().now() > give_up)
                platform->quit();
            else
                platform->post_at(base::clock().now() + 5ms, check);
        };
        platform->run([&] { check(); });
        return held;
    }
    // While animating: whether the frames stop (none for 400 ms).
    bool frames_stop()
    {
        auto count = frames;
        auto since = base::clock().now();
        return run_until([&] {
            if (frames != count) {
                count = frames;
                since = base::clock().now();
            }
            return base::clock().now() - since > 400ms;
        });
    }
    bool frames_go_on()
    {
        auto count = frames;
        return run_until([&] { return frames > count + 2; });
    }

    std::unique_ptr<Platform> platform;
    std::unique_ptr<PlatformWindow> window;
    XHandles x;
    Scene scene { square_at(20, 20) };
    bool animate { false };
    int frames { 0 };
};

}

TEST_F(ShownWindow, OnlyTheChangedPartReachesTheScreenUntilTheScreenLosesIt)
{
    ASSERT_TRUE(run_until([&] { return frames >= 1 && differences(x, *window) == 0; })) << "the first frame shows whole";
    // The map's expose may ask for one more; let it pass.
    ASSERT_TRUE(frames_stop());

    // A mark the program did not draw, away from what changes next: a frame copied whole
    // would paint over it.
    GC gc = XCreateGC(x.display, x.window, 0, nullptr);
    XSetForeground(x.display, gc, 0x000000);
    XFillRectangle(x.display, x.window, gc, 250, 180, 30, 30);
    XFreeGC(x.display, gc);
    XSync(x.display, False);

    scene = square_at(120, 60);
    window->request_frame();
    auto before = frames;
    ASSERT_TRUE(run_until([&] { return frames > before; }));
    auto screen = screen_pixels(x, 320, 240);
    ASSERT_EQ(screen.size(), 320u * 240u);
    auto at = [&](int px, int py) { return screen[size_t(py) * 320 + size_t(px)]; };
    EXPECT_EQ(at(140, 80), (std::array<std::uint8_t, 3> { 0xd0, 0x30, 0x30 })) << "the square's new place";
    EXPECT_EQ(at(40, 40), (std::array<std::uint8_t, 3> { 0xff, 0xff, 0xff })) << "its old place";
    EXPECT_EQ(at(260, 190), (std::array<std::uint8_t, 3> { 0, 0, 0 })) << "outside the change, nothing was copied";
    EXPECT_EQ(differences(x, *window), 30 * 30);

    // An expose says the screen lost what it showed: the whole frame goes again, though
    // nothing in it changed.
    XClearArea(x.display, x.window, 0, 0, 0, 0, True);
    XSync(x.display, False);
    EXPECT_TRUE(run_until([&] { return differences(x, *window) == 0; })) << "the mark stays after an expose";
}

TEST_F(ShownWindow, AWindowNobodyCanSeeDrawsNothingUntilItShowsAgain)
{
    animate = true;
    ASSERT_TRUE(frames_go_on());

    // Unmapped, as the desktop does to a minimized window.
    XUnmapWindow(x.display, x.window);
    XSync(x.display, False);
    EXPECT_TRUE(frames_stop()) << "an unmapped window still draws";
    XMapWindow(x.display, x.window);
    XSync(x.display, False);
    EXPECT_TRUE(frames_go_on()) << "no frames once it is mapped again";

    // Wholly under a bigger window (Xvfb has no window manager: both open centred).
    auto cover = open("cover", { 640, 480 });
    ASSERT_TRUE(cover);
    cover->on_frame = [&] { cover->draw(Scene {}, white()); };
    EXPECT_TRUE(frames_stop()) << "a covered window still draws";
    cover.reset();
    EXPECT_TRUE(frames_go_on()) << "no frames once uncovered";
    EXPECT_TRUE(run_until([&] { return differences(x, *window) == 0; })) << "what the cover hid is drawn again";
}
