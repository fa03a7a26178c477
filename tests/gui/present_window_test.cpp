// What reaches the screen from a real SDL window under Xvfb, and under weston on it: only the
// part of a frame that changed is copied to it, a lost screen gets the whole frame again, a
// resize keeps what the screen shows and sends only what the new size changed or exposed, and a
// window nobody can see (unmapped, as a minimized one is, or wholly covered by another) draws
// no frames.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "base/spawn.h"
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
std::vector<std::array<std::uint8_t, 3>> screen_pixels(XHandles x, int width, int height, int left = 0, int top = 0)
{
    XSync(x.display, False);
    std::vector<std::array<std::uint8_t, 3>> out;
    XImage* image = XGetImage(x.display, x.window, left, top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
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
int differences(XHandles x, PlatformWindow& window, int left = 0, int top = 0)
{
    auto frame = window.capture_rgba();
    if (frame.is_error())
        return -1;
    auto screen = screen_pixels(x, frame->width, frame->height, left, top);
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

// Black paint the program did not draw, straight on the screen.
void mark(XHandles x, int left, int top, int width, int height)
{
    GC gc = XCreateGC(x.display, x.window, 0, nullptr);
    XSetForeground(x.display, gc, 0x000000);
    XFillRectangle(x.display, x.window, gc, left, top, unsigned(width), unsigned(height));
    XFreeGC(x.display, gc);
    XSync(x.display, False);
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

class FrameLoop : public ::testing::Test {
protected:
    // Opens the platform and a 320×240 window that draws `scene`; false (skipped) with no platform.
    bool start()
    {
        auto p = Platform::sdl();
        if (!p)
            return false;
        platform = std::move(*p);
        window = open("present test", { 320, 240 });
        if (!window)
            return true;
        window->on_frame = [this] {
            ++frames;
            window->draw(scene, white());
            if (animate)
                window->request_frame();
        };
        return true;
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

class ShownWindow : public FrameLoop {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        if (!start())
            GTEST_SKIP() << "no SDL platform";
        ASSERT_TRUE(window);
        x = x_window("present test");
        ASSERT_TRUE(x.display);
    }
};

// The window on weston, whose X11 output window shows on the X server; weston logs every
// request its clients make.
class WaylandWindow : public FrameLoop {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !std::filesystem::exists("/usr/bin/weston"))
            GTEST_SKIP() << "needs an X display and weston";
        dir = std::filesystem::temp_directory_path() / ("present-wayland-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        base::SpawnOptions options;
        options.argv = { "weston", "--socket=wl-present", "--use-pixman", "--idle-time=0", "--no-config", "--backend=x11-backend.so",
            "--width=640", "--height=480", "--logger-scopes=log,proto", "--log=" + (dir / "weston.log").string() };
        options.env = { { "XDG_RUNTIME_DIR", dir.string() } };
        options.capture_stdout = options.capture_stderr = false;
        auto child = base::spawn(options);
        ASSERT_TRUE(child.is_ok()) << child.error();
        weston = std::move(*child);
        auto socket = dir / "wl-present";
        for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(std::filesystem::exists(socket)) << "weston did not start";
        setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        ASSERT_TRUE(start());
        ASSERT_TRUE(window);
        ASSERT_TRUE(run_until([&] { return frames >= 1; }));
        x.display = XOpenDisplay(nullptr);
        ASSERT_TRUE(x.display);
        // Weston's output: the one 640×480 window on the screen.
        ::Window root = DefaultRootWindow(x.display), parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(x.display, root, &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a {};
            if (XGetWindowAttributes(x.display, children[i], &a) && a.width == 640 && a.height == 480 && a.map_state == IsViewable)
                x.window = children[i];
        }
        if (children)
            XFree(children);
        ASSERT_TRUE(x.window) << "no weston output window";
        // Weston draws its pointer into the output: away from where the window opens.
        XWarpPointer(x.display, None, x.window, 0, 0, 0, 0, 636, 476);
        XSync(x.display, False);
        ASSERT_TRUE(run_until([&] { return find_window(); })) << "the window never showed on weston's output";
    }
    void TearDown() override
    {
        window.reset();
        platform.reset();
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        if (x.display)
            XCloseDisplay(x.display);
        if (weston.pid() > 0) {
            weston.kill(SIGTERM);
            weston.wait();
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // Where the window's top left shows in weston's output: the first row and column of the
    // frame's white.
    bool find_window()
    {
        auto screen = screen_pixels(x, 640, 480);
        if (screen.size() != 640u * 480u)
            return false;
        for (int py = 0; py + 240 <= 480; ++py) {
            for (int px = 0; px + 320 <= 640; ++px) {
                auto white_at = [&](int dx, int dy) { return screen[size_t(py + dy) * 640 + size_t(px + dx)] == std::array<std::uint8_t, 3> { 255, 255, 255 }; };
                if (white_at(0, 0) && white_at(319, 239) && white_at(319, 0) && white_at(0, 239) && !white_at(int(square.x) + 20, int(square.y) + 20)) {
                    left = px;
                    top = py;
                    return true;
                }
            }
        }
        return false;
    }
    int differences_now() { return differences(x, *window, left, top); }
    // The damage each buffer of ours came with, after `offset` of weston's log, as x, y, width,
    // height. SDL 2.26 damages the whole surface itself when a frame callback comes (for a
    // driver's sake); that damage follows no buffer.
    std::vector<std::array<int, 4>> damage_since(size_t offset)
    {
        std::ifstream in(dir / "weston.log");
        std::string log((std::istreambuf_iterator<char>(in)), {});
        std::smatch m;
        static std::regex const ours(R"(client (0x[0-9a-f]+) rq wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@\d+, 0, 320, 240)");
        if (!std::regex_search(log, m, ours))
            return {};
        std::string rq = "client " + m[1].str() + " rq wl_surface@";
        std::regex const damage(R"(\.damage(?:_buffer)?\((-?\d+), (-?\d+), (-?\d+), (-?\d+)\))");
        std::vector<std::array<int, 4>> out;
        bool attached = false;
        std::istringstream lines(log.size() > offset ? log.substr(offset) : "");
        for (std::string line; std::getline(lines, line);) {
            auto at = line.find(rq);
            if (at == std::string::npos)
                continue;
            if (attached && std::regex_search(line, m, damage))
                out.push_back({ std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]) });
            attached = line.find(".attach(wl_buffer@", at) != std::string::npos;
        }
        return out;
    }
    size_t log_size()
    {
        std::error_code ignored;
        return size_t(std::filesystem::file_size(dir / "weston.log", ignored));
    }

    std::filesystem::path dir;
    base::Child weston;
    Point square { 20, 20 };
    int left { 0 };
    int top { 0 };
};

SDL_Window* sdl_window(char const* title)
{
    for (Uint32 id = 1; id < 64; ++id) {
        auto* w = SDL_GetWindowFromID(id);
        if (w && std::strcmp(SDL_GetWindowTitle(w), title) == 0)
            return w;
    }
    return nullptr;
}

}

TEST_F(ShownWindow, OnlyTheChangedPartReachesTheScreenUntilTheScreenLosesIt)
{
    ASSERT_TRUE(run_until([&] { return frames >= 1 && differences(x, *window) == 0; })) << "the first frame shows whole";
    // The map's expose may ask for one more; let it pass.
    ASSERT_TRUE(frames_stop());

    // A mark the program did not draw, away from what changes next: a frame copied whole
    // would paint over it.
    mark(x, 250, 180, 30, 30);

    // A frame reaches the screen once the renderer's threads have finished it.
    auto shows = [&](int px, int py, std::array<std::uint8_t, 3> rgb) {
        auto pixel = screen_pixels(x, 1, 1, px, py);
        return pixel.size() == 1 && pixel[0] == rgb;
    };
    scene = square_at(120, 60);
    window->request_frame();
    auto before = frames;
    ASSERT_TRUE(run_until([&] { return frames > before && shows(140, 80, { 0xd0, 0x30, 0x30 }); }));
    auto screen = screen_pixels(x, 320, 240);
    ASSERT_EQ(screen.size(), 320u * 240u);
    auto at = [&](int px, int py) { return screen[size_t(py) * 320 + size_t(px)]; };
    EXPECT_EQ(at(140, 80), (std::array<std::uint8_t, 3> { 0xd0, 0x30, 0x30 })) << "the square's new place";
    EXPECT_EQ(at(40, 40), (std::array<std::uint8_t, 3> { 0xff, 0xff, 0xff })) << "its old place";
    EXPECT_EQ(at(260, 190), (std::array<std::uint8_t, 3> { 0, 0, 0 })) << "outside the change, nothing was copied";
    EXPECT_EQ(differences(x, *window), 30 * 30);

    // Changes at opposite corners are copied apart: a mark between them stays.
    mark(x, 140, 150, 20, 20);
    scene = square_at(260, 20);
    Quad corner;
    corner.bounds = { { 0, 200 }, { 40, 40 } };
    corner.background = rgb(0x3030d0);
    scene.push(corner);
    window->request_frame();
    before = frames;
    ASSERT_TRUE(run_until([&] { return frames > before && shows(20, 220, { 0x30, 0x30, 0xd0 }) && shows(280, 40, { 0xd0, 0x30, 0x30 }); }));
    screen = screen_pixels(x, 320, 240);
    EXPECT_EQ(at(20, 220), (std::array<std::uint8_t, 3> { 0x30, 0x30, 0xd0 })) << "the new corner square";
    EXPECT_EQ(at(280, 40), (std::array<std::uint8_t, 3> { 0xd0, 0x30, 0x30 })) << "the square's new place";
    EXPECT_EQ(at(140, 80), (std::array<std::uint8_t, 3> { 0xff, 0xff, 0xff })) << "its old place";
    EXPECT_EQ(at(150, 160), (std::array<std::uint8_t, 3> { 0, 0, 0 })) << "between the two changes, nothing was copied";

    // An expose says the screen lost what it showed: the whole frame goes again, though
    // nothing in it changed.
    XClearArea(x.display, x.window, 0, 0, 0, 0, True);
    XSync(x.display, False);
    EXPECT_TRUE(run_until([&] { return differences(x, *window) == 0; })) << "the mark stays after an expose";
}

TEST_F(ShownWindow, AResizeKeepsTheScreenAndSendsOnlyWhatChangedAndWhatTheNewSizeExposed)
{
    ASSERT_TRUE(run_until([&] { return frames >= 1 && differences(x, *window) == 0; })) << "the first frame shows whole";
    ASSERT_TRUE(frames_stop());
    // A mark the program did not draw, where neither size changes the frame: a frame sent
    // whole would paint over it, and a screen the server forgot would lose it.
    mark(x, 250, 180, 30, 30);

    struct Step {
        int width, height;
    };
    // The last grows far past the first size: into the room made for the screen, with no new texture.
    for (auto step : { Step { 400, 300 }, Step { 300, 220 }, Step { 360, 280 }, Step { 700, 560 } }) {
        XResizeWindow(x.display, x.window, unsigned(step.width), unsigned(step.height));
        XSync(x.display, False);
        // What the new size shows and the mark: the grown strips reached the screen, the rest stayed.
        auto shown = [&] {
            auto frame = window->capture_rgba();
            return frame.is_ok() && frame->width == step.width && frame->height == step.height && differences(x, *window) == 30 * 30;
        };
        ASSERT_TRUE(run_until(shown)) << step.width << "x" << step.height << ": " << differences(x, *window) << " pixels differ";
        EXPECT_EQ(screen_pixels(x, 1, 1, 260, 190), (std::vector<std::array<std::uint8_t, 3>> { { 0, 0, 0 } })) << "the mark stays";
        EXPECT_EQ(screen_pixels(x, 1, 1, 40, 40), (std::vector<std::array<std::uint8_t, 3>> { { 0xd0, 0x30, 0x30 } })) << "the square stays";
        EXPECT_EQ(screen_pixels(x, 1, 1, step.width - 1, step.height - 1), (std::vector<std::array<std::uint8_t, 3>> { { 0xff, 0xff, 0xff } }))
            << "the far corner is the frame's white";
    }
}

TEST_F(ShownWindow, TheLastFrameOfAnAnimationReachesTheScreen)
{
    ASSERT_TRUE(run_until([&] { return frames >= 1 && differences(x, *window) == 0; }));
    // A square that moves every frame, drawn as fast as the loop goes, then left still.
    window->on_frame = [this] {
        ++frames;
        scene = square_at(float(frames * 7 % 260), float(frames * 3 % 180));
        window->draw(scene, white());
        if (frames < 40)
            window->request_frame();
    };
    window->request_frame();
    EXPECT_TRUE(run_until([&] { return frames >= 40 && differences(x, *window) == 0; })) << "the screen holds the last frame drawn";
}

// A blur made afresh stops the frame until what lies under it is drawn, and the loop goes on
// with it later: each such frame still reaches the screen whole, blur and all.
TEST_F(ShownWindow, FramesThatStopAtABlurMadeAfreshReachTheScreenWhole)
{
    ASSERT_TRUE(run_until([&] { return frames >= 1 && differences(x, *window) == 0; }));
    auto striped = [](float square_x) {
        Scene s;
        for (int px = 0; px < 320; px += 20) {
            Quad stripe;
            stripe.bounds = { { float(px), 0 }, { 10, 240 } };
            stripe.background = black();
            s.push(stripe);
        }
        Quad square;
        square.bounds = { { square_x, 100 }, { 40, 40 } };
        square.background = rgb(0xd03030);
        s.push(square);
        BackdropBlur blur;
        blur.bounds = { { 80, 60 }, { 160, 120 } };
        blur.radius = 20;
        s.push(blur);
        // Over the blur, so the frame goes on after it.
        Quad mark;
        mark.bounds = { { 150, 10 }, { 20, 20 } };
        mark.background = rgb(0x3030d0);
        s.push(mark);
        return s;
    };
    // The square moves under the blur every frame, then stays.
    window->on_frame = [&] {
        ++frames;
        scene = striped(float(60 + frames * 9 % 180));
        window->draw(scene, white());
        if (frames < 30)
            window->request_frame();
    };
    window->request_frame();
    ASSERT_TRUE(run_until([&] { return frames >= 30 && differences(x, *window) == 0; })) << "the screen holds the last frame drawn";
    auto screen = screen_pixels(x, 320, 240);
    ASSERT_EQ(screen.size(), 320u * 240u);
    auto at = [&](int px, int py) { return screen[size_t(py) * 320 + size_t(px)]; };
    // Inside the blur the stripes are grey; outside they are as drawn, and so is the mark.
    EXPECT_GT(int(at(160, 70)[1]), 60);
    EXPECT_LT(int(at(160, 70)[1]), 200);
    EXPECT_EQ(at(5, 70), (std::array<std::uint8_t, 3> { 0, 0, 0 }));
    EXPECT_EQ(at(15, 70), (std::array<std::uint8_t, 3> { 0xff, 0xff, 0xff }));
    EXPECT_EQ(at(160, 20), (std::array<std::uint8_t, 3> { 0x30, 0x30, 0xd0 }));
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

TEST_F(WaylandWindow, OnlyTheChangedPartReachesTheCompositorAndEveryBufferCatchesUp)
{
    ASSERT_TRUE(run_until([&] { return differences_now() == 0; })) << "the first frame shows whole";
    ASSERT_TRUE(frames_stop());

    // The square hops about: each frame names only its old and new place, and whichever buffer
    // the compositor gets next still shows every hop before it.
    struct Hop {
        float x, y;
    };
    Hop const hops[] = { { 120, 60 }, { 200, 150 }, { 40, 170 }, { 260, 20 }, { 120, 60 } };
    Hop from { 20, 20 };
    for (auto to : hops) {
        auto offset = log_size();
        square = { to.x, to.y };
        scene = square_at(to.x, to.y);
        window->request_frame();
        EXPECT_TRUE(run_until([&] { return differences_now() == 0; })) << "stale pixels after the hop to " << to.x << "," << to.y;
        std::vector<std::array<int, 4>> damage;
        ASSERT_TRUE(run_until([&] { return !(damage = damage_since(offset)).empty(); })) << "no damage logged";
        int x0 = int(std::min(from.x, to.x)) - 4, y0 = int(std::min(from.y, to.y)) - 4;
        int x1 = int(std::max(from.x, to.x)) + 44, y1 = int(std::max(from.y, to.y)) + 44;
        for (auto d : damage) {
            EXPECT_TRUE(d[0] >= x0 && d[1] >= y0 && d[0] + d[2] <= x1 && d[1] + d[3] <= y1)
                << "damage " << d[0] << "," << d[1] << " " << d[2] << "×" << d[3] << " for a hop to " << to.x << "," << to.y;
        }
        from = to;
    }

    // Hidden and shown again, the surface lost its buffer: the whole frame goes, though nothing changed.
    auto* w = sdl_window("present test");
    ASSERT_TRUE(w);
    SDL_HideWindow(w);
    ASSERT_TRUE(run_until([&] { return !find_window(); }));
    SDL_ShowWindow(w);
    EXPECT_TRUE(run_until([&] { return find_window() && differences_now() == 0; })) << "the frame after showing again";
}
