// Key press → changed pixel, as a user sees it: presses a key through XTEST and polls the
// window's pixels with XGetImage until the row the typing lands on changes.
// Usage: probe <window id> [keys]   prints one latency per key in ms, then the median.
//        probe start <prompt file | -> <program> [args]
//            starts the program and prints when its window mapped, when the first frame
//            showing anything but black reached it (its damage report), and when the screen
//            that shows the shell's prompt was first on it (the shell writes <prompt file> as
//            it prints its first prompt); with "-", when the screen it settles on first was.
//            With PROBE_DUMP=<folder>, every distinct screen is written there as a PPM.
//            With PROBE_ROWS="x0 y0 x1 y1" (fractions of the window), the settled screen is
//            awaited until that box has changed from the first frame, and "first rows" is when
//            the box first showed what it settles on (a list's rows, whatever else still moves).
//        probe frames <window id> <seconds>
//            counts the frames that reach the screen: the X server's damage reports, taken one
//            at a time, after which the window's pixels differ from what they were; prints
//            frames per second, the damage reports per second, and the median and longest gap
//            between frames.
//        probe resize <window id> <width> <height>
//            resizes the window (XResizeWindow, as a desktop without a window manager does) and
//            prints when the program first drew after the request ("first redraw": its first
//            damage report once the server's own exposure of the new size is taken away) and
//            when the pixels last changed before 1.5 s without a change ("settled"). With
//            PROBE_DUMP=<folder>, the screen after the request and every distinct one since.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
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
    size_t cols = size_t(b.x1 - b.x0), h = size_t(b.y1 - b.y0);
    px.resize(cols * h);
    if (img->bits_per_pixel == 32) {
        // Row by row: XGetPixel per pixel would make a whole-window grab far slower than a frame.
        for (size_t y = 0; y < h; ++y)
            std::memcpy(px.data() + y * cols, img->data + y * size_t(img->bytes_per_line), cols * 4);
    } else {
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < cols; ++x)
                px[y * cols + x] = unsigned(XGetPixel(img, int(x), int(y)));
    }
    XDestroyImage(img);
    return px;
}

// A digest of what `b` of the window shows, read row by row from the grab. Of 32-bit pixels
// only the colour counts: the fourth byte of a depth-24 window is whatever the last writer left.
std::uint64_t screen_digest(Display* d, Window w, Box b)
{
    XImage* img = XGetImage(d, w, b.x0, b.y0, unsigned(b.x1 - b.x0), unsigned(b.y1 - b.y0), AllPlanes, ZPixmap);
    if (!img)
        return 0;
    std::uint64_t h = 1469598103934665603ull;
    size_t cols = size_t(b.x1 - b.x0), row = cols * size_t(img->bits_per_pixel / 8);
    std::vector<unsigned> colour(img->bits_per_pixel == 32 ? cols : 0);
    for (int y = 0; y < b.y1 - b.y0; ++y) {
        char const* at = img->data + size_t(y) * size_t(img->bytes_per_line);
        std::string_view bytes(at, row);
        if (!colour.empty()) {
            std::memcpy(colour.data(), at, row);
            for (auto& p : colour)
                p &= 0xffffff;
            bytes = std::string_view(reinterpret_cast<char const*>(colour.data()), row);
        }
        h = (h ^ std::hash<std::string_view> {}(bytes)) * 1099511628211ull;
    }
    XDestroyImage(img);
    return h;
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

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Waits until `b` differs from `before`; ms since `start`, or nothing after two seconds.
std::optional<double> wait_change(Display* d, Window w, Box b, std::vector<unsigned> const& before, Clock::time_point start, std::optional<Box>* where = nullptr)
{
    while (Clock::now() - start < std::chrono::seconds(2)) {
        auto now = grab(d, w, b);
        if (auto c = changed(before, now, b)) {
            if (where)
                *where = c;
            return ms_since(start);
        }
    }
    return std::nullopt;
}

// Until the server has sent something, or 5 ms.
void wait_for_events(Display* d)
{
    int fd = ConnectionNumber(d);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv { 0, 5000 };
    select(fd + 1, &set, nullptr, nullptr, &tv);
}

// A screen of the window, as grabbed at `ms` after the start.
struct Shot {
    double ms;
    std::vector<unsigned> px;
};

void dump(Shot const& shot, Box whole, char const* dir)
{
    char name[512];
    std::snprintf(name, sizeof name, "%s/%05.0f.ppm", dir, shot.ms);
    FILE* f = std::fopen(name, "wb");
    if (!f)
        return;
    std::fprintf(f, "P6 %d %d 255\n", whole.x1, whole.y1);
    for (unsigned p : shot.px) {
        unsigned char rgb[3] = { (unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p };
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

// XDamage through dlopen, as XTest is: no development package needed.
struct Damage {
    using Create = unsigned long (*)(Display*, unsigned long, int);
    using Subtract = void (*)(Display*, unsigned long, unsigned long, unsigned long);
    Create create;
    Subtract subtract;
    int event_base;
};

// Report level NonEmpty (3) is what callers create: one report until the damage is taken away.
std::optional<Damage> load_damage(Display* d)
{
    using QueryExtension = int (*)(Display*, int*, int*);
    void* lib = dlopen("libXdamage.so.1", RTLD_NOW);
    auto query = lib ? reinterpret_cast<QueryExtension>(dlsym(lib, "XDamageQueryExtension")) : nullptr;
    auto create = lib ? reinterpret_cast<Damage::Create>(dlsym(lib, "XDamageCreate")) : nullptr;
    auto subtract = lib ? reinterpret_cast<Damage::Subtract>(dlsym(lib, "XDamageSubtract")) : nullptr;
    int event_base = 0, error_base = 0;
    if (!query || !create || !subtract || !query(d, &event_base, &error_base)) {
        std::fprintf(stderr, "libXdamage.so.1 and the DAMAGE extension are needed\n");
        return std::nullopt;
    }
    return Damage { create, subtract, event_base };
}

bool drawn(std::vector<unsigned> const& px)
{
    return std::any_of(px.begin(), px.end(), [](unsigned p) { return (p & 0xffffff) != 0; });
}

int start(Display* d, char const* prompt_file, char** argv)
{
    // Without a prompt file ("-"), what is timed is the screen the program settles on.
    bool shell = std::strcmp(prompt_file, "-") != 0;
    if (shell)
        ::unlink(prompt_file);
    auto damage = load_damage(d);
    if (!damage)
        return 1;
    // A window gone before it is watched or grabbed is no failure of the probe.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    auto t0 = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv);
        std::_Exit(127);
    }
    // The first frame is the first damage report, on the mapped window, after which the
    // window shows anything but black: every top-level window is watched from its creation,
    // so a frame drawn before the map is reported too, and both programs are timed alike.
    Window w = 0;
    double mapped = 0;
    std::optional<double> first_frame;
    std::vector<Shot> shots;
    Box whole {};
    std::optional<double> prompt_at;
    auto look_for_prompt = [&] {
        struct stat st {};
        if (!prompt_at && shell && ::stat(prompt_file, &st) == 0)
            prompt_at = ms_since(t0);
    };
    while (!first_frame && ms_since(t0) < 8000) {
        look_for_prompt();
        while (!first_frame && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == CreateNotify && e.xcreatewindow.parent == root && !e.xcreatewindow.override_redirect) {
                // Input-only windows (Tk makes some) cannot be watched.
                XWindowAttributes attrs;
                if (XGetWindowAttributes(d, e.xcreatewindow.window, &attrs) && attrs.c_class == InputOutput)
                    damage->create(d, e.xcreatewindow.window, 3);
            } else if (e.type == MapNotify && e.xmap.event == root && !e.xmap.override_redirect && !w) {
                w = e.xmap.window;
                mapped = ms_since(t0);
            } else if (e.type == damage->event_base) {
                // XDamageNotifyEvent: the drawable where XAnyEvent has its window, the damage next.
                Window drawable = e.xany.window;
                unsigned long handle = 0;
                std::memcpy(&handle, reinterpret_cast<char const*>(&e) + sizeof(XAnyEvent), sizeof handle);
                double at = ms_since(t0);
                damage->subtract(d, handle, 0, 0);
                if (drawable != w)
                    continue;
                XWindowAttributes attrs;
                XGetWindowAttributes(d, w, &attrs);
                whole = { 0, 0, attrs.width, attrs.height };
                auto px = grab(d, w, whole);
                if (drawn(px)) {
                    first_frame = at;
                    shots.push_back({ at, std::move(px) });
                }
            }
        }
        if (first_frame)
            break;
        wait_for_events(d);
    }
    if (!w) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        std::printf("no window within 8 s\n");
        return 1;
    }
    if (!first_frame) {
        XWindowAttributes attrs;
        XGetWindowAttributes(d, w, &attrs);
        whole = { 0, 0, attrs.width, attrs.height };
    }

    std::optional<Box> rows;
    if (char const* spec = std::getenv("PROBE_ROWS")) {
        double f[4];
        if (std::sscanf(spec, "%lf %lf %lf %lf", &f[0], &f[1], &f[2], &f[3]) == 4)
            rows = Box { int(f[0] * whole.x1), int(f[1] * whole.y1), int(f[2] * whole.x1), int(f[3] * whole.y1) };
    }
    auto same_in = [&](std::vector<unsigned> const& a, std::vector<unsigned> const& b, Box box) {
        size_t same = 0, all = 0;
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x, ++all)
                same += a[size_t(y) * size_t(whole.x1) + size_t(x)] == b[size_t(y) * size_t(whole.x1) + size_t(x)];
        return same * 100 >= all * 99;
    };
    // Every distinct screen until the prompt has been on it, unchanged, for 1.5 s (and, with a
    // rows box, until that box has changed: a program still reading may sit still a while).
    bool rows_came = !rows;
    double last_change = first_frame.value_or(0);
    if (!shell)
        prompt_at = first_frame;
    while (ms_since(t0) < 15000 && shots.size() < 400) {
        look_for_prompt();
        auto px = grab(d, w, whole);
        double now = ms_since(t0);
        if (shots.empty() || px != shots.back().px) {
            if (rows && !rows_came && !shots.empty())
                rows_came = !same_in(shots.front().px, px, *rows);
            shots.push_back({ now, std::move(px) });
            last_change = now;
        }
        if (prompt_at && rows_came && now - last_change > 1500)
            break;
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (char const* dir = std::getenv("PROBE_DUMP"))
        for (auto const& shot : shots)
            dump(shot, whole, dir);

    std::printf("window mapped %.0f ms\n", mapped);
    auto painted = std::find_if(shots.begin(), shots.end(), [](Shot const& s) { return drawn(s.px); });
    if (!first_frame || painted == shots.end()) {
        std::printf("nothing drawn within 8 s\n");
        return 1;
    }
    std::printf("first frame %.0f ms\n", *first_frame);
    if (!prompt_at) {
        std::printf("no prompt within 15 s\n");
        return 1;
    }
    if (shell)
        std::printf("shell printed its prompt %.0f ms\n", *prompt_at);
    char const* label = shell ? "prompt on screen" : "settled screen";
    // What the prompt brought is where the settled screen differs from the first drawn one;
    // the prompt is on screen once that box matches the settled screen almost everywhere
    // (a title or a cursor may still change after it).
    auto const& last = shots.back().px;
    if (rows) {
        for (auto const& shot : shots) {
            if (same_in(shot.px, last, *rows)) {
                std::printf("first rows %.0f ms\n", shot.ms);
                break;
            }
        }
    }
    auto box = changed(painted->px, last, whole);
    if (!box) {
        std::printf("%s %.0f ms\n", label, painted->ms);
        return 0;
    }
    int cols = whole.x1;
    for (auto const& shot : shots) {
        if (shot.ms < *prompt_at)
            continue;
        size_t same = 0, all = 0;
        for (int y = box->y0; y < box->y1; ++y)
            for (int x = box->x0; x < box->x1; ++x, ++all)
                same += shot.px[size_t(y) * size_t(cols) + size_t(x)] == last[size_t(y) * size_t(cols) + size_t(x)];
        if (same * 100 >= all * 99) {
            std::printf("%s %.0f ms\n", label, shot.ms);
            break;
        }
    }
    return 0;
}

int frames(Display* d, Window w, double seconds)
{
    auto damage_ext = load_damage(d);
    if (!damage_ext)
        return 1;
    int event_base = damage_ext->event_base;
    auto subtract = damage_ext->subtract;
    unsigned long damage = damage_ext->create(d, w, 3);
    XWindowAttributes attrs;
    XGetWindowAttributes(d, w, &attrs);
    Box whole { 0, 0, attrs.width, attrs.height };
    XSync(d, False);
    // A damage report is no frame by itself: one present may bring several, and a present
    // may repeat what the screen shows. A frame is a report after which the screen differs.
    std::vector<double> at;
    size_t reports = 0;
    auto last = screen_digest(d, w, whole);
    auto t0 = Clock::now();
    while (ms_since(t0) < seconds * 1000) {
        bool damaged = false;
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == event_base) {
                ++reports;
                damaged = true;
                subtract(d, damage, 0, 0);
            }
        }
        if (damaged) {
            double when = ms_since(t0);
            auto now = screen_digest(d, w, whole);
            if (now != last)
                at.push_back(when);
            last = now;
            continue;
        }
        wait_for_events(d);
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < at.size(); ++i)
        gaps.push_back(at[i] - at[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    std::printf("frames per second %.1f\n", double(at.size()) / seconds);
    std::printf("damage reports per second %.1f\n", double(reports) / seconds);
    std::printf("median gap %.0f ms\n", gaps.empty() ? 0.0 : gaps[gaps.size() / 2]);
    std::printf("longest gap %.0f ms\n", gaps.empty() ? 0.0 : gaps.back());
    return 0;
}

int resize(Display* d, Window w, int width, int height)
{
    auto damage_ext = load_damage(d);
    if (!damage_ext)
        return 1;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    unsigned long damage = damage_ext->create(d, w, 3);
    auto drain = [&] {
        bool any = false;
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damage_ext->event_base) {
                any = true;
                damage_ext->subtract(d, damage, 0, 0);
            }
        }
        return any;
    };
    XSync(d, False);
    drain();
    auto t0 = Clock::now();
    XResizeWindow(d, w, unsigned(width), unsigned(height));
    // The server paints what a background of its own covers before it answers: that damage is not the program's.
    XSync(d, False);
    drain();
    Box whole { 0, 0, width, height };
    auto last = screen_digest(d, w, whole);
    char const* dir = std::getenv("PROBE_DUMP");
    std::vector<Shot> shots;
    if (dir)
        shots.push_back({ ms_since(t0), grab(d, w, whole) });
    std::optional<double> first;
    double settled = 0;
    while (ms_since(t0) < 8000) {
        if (drain()) {
            double when = ms_since(t0);
            if (!first)
                first = settled = when;
            auto now = screen_digest(d, w, whole);
            if (now != last) {
                settled = when;
                if (dir)
                    shots.push_back({ when, grab(d, w, whole) });
            }
            last = now;
            continue;
        }
        if (first && ms_since(t0) - settled > 1500)
            break;
        wait_for_events(d);
    }
    XWindowAttributes attrs;
    XGetWindowAttributes(d, w, &attrs);
    if (attrs.width != width || attrs.height != height) {
        std::printf("the window is %dx%d, not %dx%d\n", attrs.width, attrs.height, width, height);
        return 1;
    }
    if (!first) {
        std::printf("no redraw within 8 s\n");
        return 1;
    }
    for (auto const& shot : shots)
        dump(shot, whole, dir);
    std::printf("first redraw %.0f ms\n", *first);
    std::printf("settled %.0f ms\n", settled);
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "resize") == 0) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) {
            std::fprintf(stderr, "no display\n");
            return 1;
        }
        return resize(d, Window(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (argc >= 4 && std::strcmp(argv[1], "frames") == 0) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) {
            std::fprintf(stderr, "no display\n");
            return 1;
        }
        return frames(d, Window(std::strtoul(argv[2], nullptr, 0)), std::atof(argv[3]));
    }
    if (argc >= 4 && std::strcmp(argv[1], "start") == 0) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) {
            std::fprintf(stderr, "no display\n");
            return 1;
        }
        return start(d, argv[2], argv + 3);
    }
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
