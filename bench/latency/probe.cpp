// Key press → changed pixel, as a user sees it: presses a key through XTEST and polls the
// window's pixels with XGetImage until the row the typing lands on changes.
// Usage: probe <window id> [keys]   prints one latency per key in ms, then the median.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using FakeKey = int (*)(Display*, unsigned, int, unsigned long);

struct Box {
    int x0, y0, x1, y1;
};

std::vector<unsigned> grab(Display* d, Window w, Box b)
{
    XImage* img = XGetImage(d, w, b.x0, b.y0, unsigned(b.x1 - b.x0), unsigned(b.y1 - b.y0), AllPlanes, ZPixmap);
    std::vector<unsigned> px;
    if (!img)
        return px;
    px.reserve(size_t(b.x1 - b.x0) * size_t(b.y1 - b.y0));
    for (int y = 0; y < b.y1 - b.y0; ++y)
        for (int x = 0; x < b.x1 - b.x0; ++x)
            px.push_back(unsigned(XGetPixel(img, x, y)));
    XDestroyImage(img);
    return px;
}

// Where two grabs of `b` differ, as a box in window coordinates.
std::optional<Box> changed(std::vector<unsigned> const& a, std::vector<unsigned> const& c, Box b)
{
    int w = b.x1 - b.x0;
    std::optional<Box> out;
    for (size_t i = 0; i < a.size() && i < c.size(); ++i) {
        if (a[i] == c[i])
            continue;
        int x = b.x0 + int(i % size_t(w)), y = b.y0 + int(i / size_t(w));
        if (!out)
            out = Box { x, y, x + 1, y + 1 };
        out->x0 = std::min(out->x0, x), out->y0 = std::min(out->y0, y);
        out->x1 = std::max(out->x1, x + 1), out->y1 = std::max(out->y1, y + 1);
    }
    return out;
}

void press(Display* d, FakeKey fake, KeySym sym)
{
    unsigned code = XKeysymToKeycode(d, sym);
    fake(d, code, True, 0);
    fake(d, code, False, 0);
    XFlush(d);
}

// Waits until `b` differs from `before`; ms since `start`, or nothing after two seconds.
std::optional<double> wait_change(Display* d, Window w, Box b, std::vector<unsigned> const& before, Clock::time_point start, std::optional<Box>* where = nullptr)
{
    while (Clock::now() - start < std::chrono::seconds(2)) {
        auto now = grab(d, w, b);
        if (auto c = changed(before, now, b)) {
            if (where)
                *where = c;
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    }
    return std::nullopt;
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: probe <window id> [keys]\n");
        return 2;
    }
    Window w = Window(std::strtoul(argv[1], nullptr, 0));
    int keys = argc > 2 ? std::atoi(argv[2]) : 20;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    auto fake = xtst ? reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
    if (!fake) {
        std::fprintf(stderr, "libXtst.so.6 is needed\n");
        return 1;
    }
    XWindowAttributes attrs;
    XGetWindowAttributes(d, w, &attrs);
    Box whole { 0, 0, attrs.width, attrs.height };

    // The first key finds the row the typing lands on; the rest time against that band.
    auto before = grab(d, w, whole);
    press(d, fake, XK_x);
    std::optional<Box> where;
    if (!wait_change(d, w, whole, before, Clock::now(), &where)) {
        std::fprintf(stderr, "the window did not change after a key\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int pad = where->y1 - where->y0;
    Box band { 0, std::max(0, where->y0 - pad), attrs.width, std::min(attrs.height, where->y1 + pad) };

    std::vector<double> times;
    KeySym letters[] = { XK_a, XK_s, XK_d, XK_f, XK_g, XK_h, XK_j, XK_k, XK_l };
    for (int i = 0; i < keys; ++i) {
        before = grab(d, w, band);
        auto start = Clock::now();
        press(d, fake, letters[i % 9]);
        auto ms = wait_change(d, w, band, before, start);
        if (!ms) {
            std::fprintf(stderr, "key %d: no change seen\n", i);
            continue;
        }
        times.push_back(*ms);
        std::printf("key %2d  %.1f ms\n", i, *ms);
        // Let the frame settle (cursor, damage) before the next key.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // Rub out what was typed.
    for (int i = 0; i <= keys; ++i)
        press(d, fake, XK_BackSpace);
    if (times.empty())
        return 1;
    std::sort(times.begin(), times.end());
    std::printf("median %.1f ms\n", times[times.size() / 2]);
    return 0;
}
