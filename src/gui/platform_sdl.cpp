// The SDL2 platform: windows with an OpenGL 3.3 core context on X11 or Wayland.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <SDL.h>
#include <climits>
#include <csignal>
#include <dlfcn.h>
#include <epoxy/gl.h>
#include <thread>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include "base/log.h"
#include "base/spawn.h"
#include "gui/platform.h"
#include "gui/renderer/gl_renderer.h"
#include "gui/keyboard_layout.h"
#include "gui/wayland_present.h"
#include "gui/x11_window.h"

namespace gui {

namespace {

// How long the first frame waits for the desktop's colour scheme, and how long a
// late answer is still waited for (the quit waits for it too).
constexpr std::chrono::milliseconds APPEARANCE_WAIT { 500 };
constexpr std::chrono::milliseconds APPEARANCE_LATE_LIMIT { 3000 };

double thread_cpu_ms()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Set by SIGTERM, SIGINT or SIGHUP (a logout, `kill`, a closed terminal): the
// loop then ends as a quit from the keyboard does.
volatile std::sig_atomic_t g_stop_signal = 0;
Uint32 g_wake_event = 0;
int g_wake_fd = -1;

extern "C" void on_stop_signal(int signal)
{
    g_stop_signal = signal;
    // What SDL's own handler does for its quit event: wake the waiting loop.
    if (g_wake_event != 0) {
        SDL_Event e {};
        e.type = g_wake_event;
        SDL_PushEvent(&e);
    }
    if (g_wake_fd >= 0) {
        std::uint64_t one = 1;
        (void)!::write(g_wake_fd, &one, sizeof one);
    }
}

void catch_stop_signals()
{
    struct sigaction action { };
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}

class SdlPlatform;

Modifiers modifiers_of(Uint16 mod)
{
    Modifiers m;
    m.control = mod & KMOD_CTRL;
    m.alt = mod & KMOD_ALT;
    m.shift = mod & KMOD_SHIFT;
    m.platform = mod & KMOD_GUI;
    m.function = mod & KMOD_MODE;
    return m;
}

// Modifier and lock keys by the names the terminal reports them with.
std::optional<std::string_view> modifier_key_name(SDL_Keycode key)
{
    switch (key) {
    case SDLK_LSHIFT: return "leftshift";
    case SDLK_RSHIFT: return "rightshift";
    case SDLK_LCTRL: return "leftcontrol";
    case SDLK_RCTRL: return "rightcontrol";
    case SDLK_LALT: return "leftalt";
    case SDLK_RALT: return "rightalt";
    case SDLK_LGUI: return "leftsuper";
    case SDLK_RGUI: return "rightsuper";
    case SDLK_MODE: return "altgr";
    case SDLK_CAPSLOCK: return "capslock";
    case SDLK_NUMLOCKCLEAR: return "numlock";
    case SDLK_SCROLLLOCK: return "scrolllock";
    default: return std::nullopt;
    }
}

// The modifier a modifier key holds, on its own side.
Uint16 own_modifier(SDL_Keycode key)
{
    switch (key) {
    case SDLK_LSHIFT: return KMOD_LSHIFT;
    case SDLK_RSHIFT: return KMOD_RSHIFT;
    case SDLK_LCTRL: return KMOD_LCTRL;
    case SDLK_RCTRL: return KMOD_RCTRL;
    case SDLK_LALT: return KMOD_LALT;
    case SDLK_RALT: return KMOD_RALT;
    case SDLK_LGUI: return KMOD_LGUI;
    case SDLK_RGUI: return KMOD_RGUI;
    default: return 0;
    }
}

// The modifiers held just before this key went down or up, or once it had.
Uint16 modifiers_around(SDL_KeyboardEvent const& key, bool after)
{
    Uint16 own = own_modifier(key.keysym.sym);
    bool own_held = (key.type == SDL_KEYDOWN) == after;
    return own_held ? Uint16(key.keysym.mod | own) : Uint16(key.keysym.mod & ~own);
}

bool is_modifier_key(SDL_Keycode key)
{
    switch (key) {
    case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
        return true;
    default:
        return false;
    }
}

// A numeric keypad key: with NumLock on it types its digit or sign; with NumLock
// off the digit keys are the cursor and editing keys printed under them, as X maps them.
std::optional<std::string> keypad_key_name(SDL_Keycode key, bool num_lock)
{
    switch (key) {
    case SDLK_KP_DIVIDE: return "/";
    case SDLK_KP_MULTIPLY: return "*";
    case SDLK_KP_MINUS: return "-";
    case SDLK_KP_PLUS: return "+";
    case SDLK_KP_EQUALS: return "=";
    case SDLK_KP_ENTER: return "enter";
    default: break;
    }
    static constexpr char const* moves[] = { "end", "down", "pagedown", "left", "begin", "right", "home", "up", "pageup", "insert" };
    if (key >= SDLK_KP_1 && key <= SDLK_KP_0) {
        int i = int(key - SDLK_KP_1);
        return num_lock ? std::string(1, char(i == 9 ? '0' : '1' + i)) : std::string(moves[i]);
    }
    if (key == SDLK_KP_PERIOD)
        return num_lock ? "." : "delete";
    return std::nullopt;
}

bool is_keypad_sign(SDL_Keycode key)
{
    switch (key) {
    case SDLK_KP_DIVIDE: case SDLK_KP_MULTIPLY: case SDLK_KP_MINUS: case SDLK_KP_PLUS: case SDLK_KP_EQUALS: case SDLK_KP_ENTER:
        return true;
    default:
        return false;
    }
}

// The program's name of a key, from the layout's key code.
std::optional<std::string> key_name(SDL_Keycode key)
{
    switch (key) {
    case SDLK_RETURN: case SDLK_RETURN2: return "enter";
    case SDLK_ESCAPE: return "escape";
    case SDLK_BACKSPACE: return "backspace";
    case SDLK_TAB: return "tab";
    case SDLK_SPACE: return "space";
    case SDLK_DELETE: return "delete";
    case SDLK_INSERT: return "insert";
    case SDLK_LEFT: return "left";
    case SDLK_RIGHT: return "right";
    case SDLK_UP: return "up";
    case SDLK_DOWN: return "down";
    case SDLK_HOME: return "home";
    case SDLK_END: return "end";
    case SDLK_PAGEUP: return "pageup";
    case SDLK_PAGEDOWN: return "pagedown";
    case SDLK_MENU: case SDLK_APPLICATION: return "menu";
    default: break;
    }
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return "f" + std::to_string(key - SDLK_F1 + 1);
    if (key >= SDLK_F13 && key <= SDLK_F24)
        return "f" + std::to_string(key - SDLK_F13 + 13);
    if (key > 0 && key < 0x40000000) {
        // A printable key: its character in the layout, lower case.
        char32_t c = char32_t(key);
        if (c >= 'A' && c <= 'Z')
            c = c - 'A' + 'a';
        std::string out;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        return out;
    }
    return std::nullopt;
}

std::optional<MouseButton> button_of(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    case SDL_BUTTON_X1: return MouseButton::Back;
    case SDL_BUTTON_X2: return MouseButton::Forward;
    default: return std::nullopt;
    }
}

std::optional<MouseButton> held_button(Uint32 state)
{
    if (state & SDL_BUTTON_LMASK)
        return MouseButton::Left;
    if (state & SDL_BUTTON_RMASK)
        return MouseButton::Right;
    if (state & SDL_BUTTON_MMASK)
        return MouseButton::Middle;
    return std::nullopt;
}

// Byte offset of the n-th code point of a UTF-8 text.
size_t byte_of_char(std::string const& text, int n)
{
    size_t i = 0;
    for (int k = 0; k < n && i < text.size(); ++k) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

class SdlWindow final : public PlatformWindow {
public:
    SdlWindow(SdlPlatform& platform, SDL_Window* window, float extra_scale, WindowOptions const& options);
    ~SdlWindow() override;

    std::string title() const override { return m_title; }
    bool has_drawn() const { return m_drawn; }
    // A drawn frame waits to go to the screen until the software renderer's threads have
    // finished its pixels, so the loop reads input meanwhile instead of waiting in the copy;
    // the next frame is drawn after it is shown, so the copy never waits on a later one.
    bool presents_later() const { return m_pending.has_value(); }
    void present_when_drawn();
    void set_title(std::string_view title) override
    {
        m_title = title;
        if (m_window)
            SDL_SetWindowTitle(m_window, m_title.c_str());
    }
    Size content_size() const override;
    float scale_factor() const override;
    WindowAppearance appearance() const override;
    bool is_active() const override { return m_active; }
    void request_frame() override { m_frame_requested = true; }
    void set_min_frame_interval(std::chrono::nanoseconds interval) override { m_min_interval = interval; }
    void draw(Scene const& scene, Hsla clear_color) override;
    base::Result<CapturedImage> capture_rgba() override;
    void set_cursor_style(CursorStyle style) override;
    void set_ime_rect(Bounds rect) override;
    void start_text_input() override;
    void stop_text_input() override;
    void minimize() override
    {
        if (m_window)
            SDL_MinimizeWindow(m_window);
    }
    void activate() override;
    void toggle_maximized() override { toggle_maximized(m_window); }
    bool is_maximized() const override { return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MAXIMIZED) != 0; }
    void close() override;

    // Loop side.
    Uint32 id() const { return m_id; }
    unsigned long x11_id() const { return m_x11_id; }
    // Covered wholly by other windows, as the X server reports it.
    void set_covered(bool covered) { set_unseen(m_hidden, covered); }
    // The server lost that rectangle of the window.
    void exposed(x11::Exposure const& area);
    // Takes the size of a resize the server has sent before SDL passes it on; true when it
    // is a new size, whose frame is then due.
    bool take_queued_size();
    // `held` is the modifier state as of this event.
    void handle(SDL_Event const& event, std::deque<SDL_Event>& rest, Uint16 held);
    std::optional<std::chrono::steady_clock::time_point> frame_due() const;
    void run_frame();
    void deliver(PlatformInput const& input)
    {
        if (on_input)
            on_input(input);
    }
    Point logical(int x, int y) const { return { float(x) / m_extra_scale, float(y) / m_extra_scale }; }
    // The platform goes first: free the GL objects while its context lives; SDL destroys the window.
    void detach()
    {
        drop_pending_present();
        m_present_part.reset();
        m_shm.reset();
        m_wayland.reset();
        m_target.release();
        m_platform = nullptr;
        m_window = nullptr;
    }

private:
    SdlPlatform* m_platform;
    SDL_Window* m_window;
    Uint32 m_id { 0 };
    float m_extra_scale { 1 };
    std::string m_title;
    bool m_active { false };
    bool m_frame_requested { true };
    bool m_drawn { false };
    // Minimized or hidden, and covered: frames wait until the window can be seen again.
    bool m_hidden { false };
    bool m_covered { false };
    unsigned long m_x11_id { 0 };
    // Whether the screen can take part of a frame; asked at the first frame.
    std::optional<bool> m_present_part;
    // How frames reach a Wayland surface with only what changed; null elsewhere.
    std::unique_ptr<wayland::Presenter> m_wayland;
    // How frames reach an X11 window from a software rasterizer; null elsewhere.
    std::unique_ptr<x11::ShmPresenter> m_shm;
    // The screen shows no frame of this size yet, or lost what it showed.
    bool m_present_whole { true };
    // The server keeps the window's pixels through a resize and names those it lost.
    bool m_keeps_pixels { false };
    // Lost rectangles named by the server (window pixels, top left origin), shown again with
    // the next present; and how many of their reports SDL is still to pass on.
    std::vector<x11::Exposure> m_exposed;
    int m_exposures_told { 0 };
    int m_presented_width { 0 };
    int m_presented_height { 0 };
    // The window's size from a resize SDL has yet to pass on: SDL asks the server twice
    // before it does, and a server busy with another client (a whole window's grab) makes
    // that milliseconds before the new size's frame could start.
    std::optional<std::pair<int, int>> m_queued_size;
    // The window's size, a resize's from the queue before SDL has it.
    std::pair<int, int> window_size() const
    {
        if (m_queued_size)
            return *m_queued_size;
        int w = 0, h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        return { w, h };
    }
    std::chrono::nanoseconds m_min_interval { 0 };
    std::chrono::steady_clock::time_point m_last_frame {};
    render::RenderTarget m_target;
    // The frame drawn and not yet shown: its fence, size and the areas it drew.
    struct PendingPresent {
        GLsync fence { nullptr };
        // The frame stopped part way, at a blur that reads what the fence waits for.
        bool drawing { false };
        int width { 0 };
        int height { 0 };
        std::vector<render::PixelArea> areas;
    };
    std::optional<PendingPresent> m_pending;
    std::vector<std::string> m_drops;
    DragAreaPresses m_presses;

    static SDL_HitTestResult hit_test(SDL_Window* window, SDL_Point const* point, void* data);
    void set_unseen(bool hidden, bool covered);
    void present(int drawable_width, int drawable_height, std::vector<render::PixelArea> const& areas);
    void drop_pending_present();
    // Draws now what is left of a frame that stopped part way.
    void finish_drawing();
    static void toggle_maximized(SDL_Window* window)
    {
        if (!window)
            return;
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED)
            SDL_RestoreWindow(window);
        else
            SDL_MaximizeWindow(window);
    }
};

class SdlPlatform final : public Platform {
public:
    SdlPlatform() = default;
    ~SdlPlatform() override;
    base::Status init(std::function<void()> const& on_display);

    base::Result<std::unique_ptr<PlatformWindow>> open_window(WindowOptions const& options) override;
    void run(std::function<void()> on_launched) override;
    void quit() override { m_quit = true; }
    void post(std::function<void()> task) override;
    void post_at(base::Instant deadline, std::function<void()> task) override;
    std::optional<std::string> read_clipboard() override;
    void write_clipboard(std::string const& text) override { SDL_SetClipboardText(text.c_str()); }
    Bounds primary_display_bounds() override;
    // Asked once, then kept current by the colour-scheme monitor.
    WindowAppearance appearance() override { return cached_appearance(); }

    bool make_current(SDL_Window* window)
    {
        gl_ready();
        return SDL_GL_MakeCurrent(window, m_context) == 0;
    }
    // Mesa's software drivers ask a window's size only when it is bound or after a swap: a frame
    // presented after a resize would go into the back buffer of the old size and reach the screen
    // shifted and cut (and the partial presents after it never repair the rest). Binding another
    // window, then this one again, has the driver ask now.
    void bind_afresh(SDL_Window* window)
    {
        if (m_anchor && make_current(m_anchor))
            make_current(window);
    }
    render::GlRenderer* renderer()
    {
        gl_ready();
        return m_renderer.get();
    }
    SDL_Cursor* cursor(CursorStyle style);
    void forget(SdlWindow* window) { std::erase(m_windows, window); }
    WindowAppearance cached_appearance()
    {
        if (m_appearance)
            return *m_appearance;
        if (!m_asked_appearance.valid())
            m_appearance = Platform::appearance();
        else if (m_asked_appearance.wait_for(APPEARANCE_WAIT) == std::future_status::ready)
            m_appearance = m_asked_appearance.get();
        else {
            // The first frame waits no longer; the answer is taken when it comes.
            m_appearance = WindowAppearance::Dark;
            m_appearance_late = true;
        }
        return *m_appearance;
    }

private:
    base::Status start_gl(std::function<void()> const& on_display);
    // Until the warm-up's thread is joined the context is its alone.
    void gl_ready()
    {
        if (!m_warming.joinable())
            return;
        {
            std::lock_guard lock(m_warm_mutex);
            m_warm_stage = WarmStage::Wanted;
        }
        m_warm_changed.notify_all();
        m_warming.join();
    }
    void pump(int timeout_ms);
    void wait_for_input(int display_fd, int timeout_ms);
    void run_tasks();
    void watch_appearance();
    void set_appearance(WindowAppearance appearance);
    void busy_ends();

    SDL_Window* m_anchor { nullptr };
    SDL_GLContext m_context { nullptr };
    std::unique_ptr<render::GlRenderer> m_renderer;
    std::vector<SdlWindow*> m_windows;
    TaskQueue m_tasks;
    std::unordered_map<int, SDL_Cursor*> m_cursors;
    std::optional<WindowAppearance> m_appearance;
    // The desktop's colour scheme, asked (through a child process) while the display starts.
    std::future<WindowAppearance> m_asked_appearance;
    // The first frame went ahead without the answer (gsettings is slow on a busy machine).
    bool m_appearance_late { false };
    // The GL libraries, loaded while the display starts; joined before the first window.
    std::thread m_gl_preload;
    // Draws the renderer's warm-up with the context (see start_gl).
    std::thread m_warming;
    enum class WarmStage { Binding, Bound, Wanted };
    std::mutex m_warm_mutex;
    std::condition_variable m_warm_changed;
    WarmStage m_warm_stage { WarmStage::Binding };
    Uint32 m_wake_event { 0 };
    // Written by `post`: on X11 the loop waits on this and the display's socket itself, so a
    // wake-up from another thread needs no trip through the X server.
    int m_wake_fd { -1 };
    bool m_quit { false };
    bool m_started { false };
    bool m_video_started { false };
    // Programs are left for the renderer to link while the loop has nothing else to do.
    bool m_linking_ahead { true };
    // With QUORBS_STALL_LOG naming a file, each stretch of 4 ms or more that the loop is busy
    // (from reading input, or waiting for it, to reading it again) once the first frame is out
    // goes there as
    // "<ms since the loop began> <ms busy> <ms of it on a core>": how long input may wait for
    // us, and how much of that was our own work rather than other programs given the core.
    std::FILE* m_stall_log { nullptr };
    std::chrono::steady_clock::time_point m_loop_began, m_busy_since;
    double m_busy_cpu_since { 0 };
    bool m_framed { false };
    // `gsettings monitor` on the desktop's colour scheme, read by a thread of its own.
    bool m_watching { false };
    std::optional<base::Child> m_monitor;
    std::thread m_monitor_reader;
};

SdlWindow::SdlWindow(SdlPlatform& platform, SDL_Window* window, float extra_scale, WindowOptions const& options)
    : m_platform(&platform)
    , m_window(window)
    , m_id(SDL_GetWindowID(window))
    , m_extra_scale(extra_scale)
    , m_title(options.title)
{
    // SDL asks at each left press; the desktop then moves the window itself.
    SDL_SetWindowHitTest(window, &SdlWindow::hit_test, this);
    if (x11::watch_visibility(window)) {
        m_x11_id = x11::window_id(window);
        m_keeps_pixels = x11::keep_pixels_on_resize(window);
    }
}

SDL_HitTestResult SdlWindow::hit_test(SDL_Window*, SDL_Point const* point, void* data)
{
    auto* self = static_cast<SdlWindow*>(data);
    if (!self->m_window || !self->area_at)
        return SDL_HITTEST_NORMAL;
    Point p = self->logical(point->x, point->y);
    switch (self->m_presses.press(self->area_at(p), p, base::clock().now())) {
    case AreaPress::Move:
        // A press already let go (a touchpad's tap) is a click: handed to the desktop as a
        // move, the desktop would take the pointer after the release and keep it until the
        // next press, the second of a double click, which then never reaches us.
        if (x11::left_button_held(self->m_window) == false)
            return SDL_HITTEST_NORMAL;
        return SDL_HITTEST_DRAGGABLE;
    case AreaPress::ToggleMaximized:
        // Not from inside SDL's event handling; the press itself goes on as input.
        // By id: the window may be gone when the task runs.
        if (self->m_platform)
            self->m_platform->post([id = self->m_id] { toggle_maximized(SDL_GetWindowFromID(id)); });
        return SDL_HITTEST_NORMAL;
    case AreaPress::Normal:
        break;
    }
    return SDL_HITTEST_NORMAL;
}

SdlWindow::~SdlWindow()
{
    on_closed = nullptr;
    close();
}

Size SdlWindow::content_size() const
{
    if (!m_window)
        return {};
    auto [w, h] = window_size();
    return { float(w) / m_extra_scale, float(h) / m_extra_scale };
}

float SdlWindow::scale_factor() const
{
    if (!m_window)
        return 1;
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    float ratio = w > 0 ? float(dw) / float(w) : 1.f;
    return ratio * m_extra_scale;
}

WindowAppearance SdlWindow::appearance() const { return m_platform ? m_platform->cached_appearance() : WindowAppearance::Dark; }

void SdlWindow::draw(Scene const& scene, Hsla clear_color)
{
    if (!m_window || !m_platform)
        return;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    // An X11 window's drawable is the window.
    if (m_queued_size)
        std::tie(dw, dh) = *m_queued_size;
    // Room for a frame the size of the screen the window is on: a grow up to it makes no new
    // texture or image.
    SDL_Rect screen {};
    auto [window_width, window_height] = window_size();
    int least_width = 0, least_height = 0;
    if (int display = SDL_GetWindowDisplayIndex(m_window); display >= 0 && window_width > 0 && SDL_GetDisplayBounds(display, &screen) == 0) {
        least_width = int(std::ceil(float(screen.w) * float(dw) / float(window_width)));
        least_height = int(std::ceil(float(screen.h) * float(dw) / float(window_width)));
        m_target.set_least_room(least_width, least_height);
    }
    // The first frame's image is made and its memory given while the context may still be
    // warming up on its thread, which the bind below waits for.
    if (!m_drawn && render::RenderTarget::reads_plainly()) {
        if (!m_shm)
            m_shm = x11::ShmPresenter::create(m_window);
        if (m_shm)
            m_shm->prepare(render::room_for(dw, 0, least_width), render::room_for(dh, 0, least_height));
    }
    if (!m_platform->make_current(m_window))
        return;
    if (!m_drawn)
        SDL_GL_SetSwapInterval(1);
    Size size = content_size();
    float scale = scale_factor();
    auto* renderer = m_platform->renderer();
    // The first frame is shown at once: nothing is on the screen to read input for yet.
    bool drawn = renderer->begin(scene, m_target, size, scale, clear_color);
    if (!drawn && !m_drawn) {
        renderer->finish();
        drawn = true;
    }
    if (m_pending && m_pending->fence)
        glDeleteSync(m_pending->fence);
    if (!m_pending)
        m_pending = PendingPresent {};
    m_pending->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    m_pending->drawing = !drawn;
    m_pending->width = dw;
    m_pending->height = dh;
    auto const& areas = m_platform->renderer()->last_stats().areas;
    m_pending->areas.insert(m_pending->areas.end(), areas.begin(), areas.end());
    // The renderer's threads start on the frame now.
    glFlush();
    if (!m_drawn) {
        glClientWaitSync(m_pending->fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        present_when_drawn();
    }
    m_drawn = true;
}

void SdlWindow::present_when_drawn()
{
    if (!m_pending || !m_window || !m_platform || !m_platform->make_current(m_window))
        return;
    if (m_pending->fence && glClientWaitSync(m_pending->fence, 0, 0) == GL_TIMEOUT_EXPIRED)
        return;
    if (m_pending->drawing) {
        // What lies under the blur the frame stopped at is done: the frame goes on from there.
        auto* renderer = m_platform->renderer();
        m_pending->drawing = renderer->is_drawing(m_target) && !renderer->resume();
        if (m_pending->fence)
            glDeleteSync(m_pending->fence);
        m_pending->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        return;
    }
    auto pending = std::move(*m_pending);
    m_pending.reset();
    if (pending.fence)
        glDeleteSync(pending.fence);
    present(pending.width, pending.height, pending.areas);
}

void SdlWindow::drop_pending_present()
{
    finish_drawing();
    if (m_pending && m_pending->fence)
        glDeleteSync(m_pending->fence);
    m_pending.reset();
}

// Where the driver can, only the pixels the frame changed go to the screen: a swap copies
// the whole window, which on a software renderer costs as much as drawing it.
void SdlWindow::present(int drawable_width, int drawable_height, std::vector<render::PixelArea> const& areas)
{
    if (!m_present_part) {
        m_present_part = x11::can_present_part(m_window);
        if (render::RenderTarget::reads_plainly() && !m_shm)
            m_shm = x11::ShmPresenter::create(m_window);
        if (!*m_present_part && !m_shm)
            m_wayland = wayland::Presenter::create(m_window);
    }
    bool same_size = drawable_width == m_presented_width && drawable_height == m_presented_height;
    auto exposed = std::move(m_exposed);
    m_exposed.clear();
    if (m_shm) {
        // Kept through a resize, the screen lacks only what changed and what the server lost.
        bool whole = m_present_whole || m_presented_width == 0 || (!same_size && !m_keeps_pixels);
        std::vector<render::PixelArea> show;
        if (whole) {
            show.push_back({ 0, 0, m_target.width(), m_target.height() });
        } else {
            // Of a lost rectangle only what the frame's areas leave out: after a grow the new
            // strips are mostly drawn already, and sent again they were a fifth more pixels.
            std::vector<render::PixelArea> lost;
            for (auto const& r : exposed)
                lost.push_back({ r.x, m_target.height() - (r.y + r.height), r.width, r.height });
            show = areas;
            auto rest = render::left_out(areas, lost);
            show.insert(show.end(), rest.begin(), rest.end());
        }
        if (m_shm->present(m_target, show)) {
            m_presented_width = drawable_width;
            m_presented_height = drawable_height;
            m_present_whole = false;
            return;
        }
        m_shm.reset();
    }
    if (m_wayland) {
        m_wayland->present(m_target, drawable_width, drawable_height, areas, !same_size || m_present_whole);
        m_presented_width = drawable_width;
        m_presented_height = drawable_height;
        m_present_whole = false;
        return;
    }
    if (*m_present_part && same_size && !m_present_whole && exposed.empty()) {
        for (auto const& area : areas) {
            auto at = m_target.present(drawable_height, area);
            x11::present_part(m_window, at.x, at.y, at.width, at.height);
        }
        return;
    }
    if (!same_size)
        m_platform->bind_afresh(m_window);
    m_target.present(drawable_height);
    SDL_GL_SwapWindow(m_window);
    m_presented_width = drawable_width;
    m_presented_height = drawable_height;
    m_present_whole = false;
}

bool SdlWindow::take_queued_size()
{
    if (!m_window || !m_x11_id)
        return false;
    auto size = x11::queued_size(m_window);
    if (!size || *size == window_size())
        return false;
    m_queued_size = size;
    m_frame_requested = true;
    deliver(ResizedEvent { content_size(), scale_factor() });
    return true;
}

void SdlWindow::exposed(x11::Exposure const& area)
{
    m_exposed.push_back(area);
    ++m_exposures_told;
}

void SdlWindow::set_unseen(bool hidden, bool covered)
{
    bool was = m_hidden || m_covered;
    m_hidden = hidden;
    m_covered = covered;
    if (was && !(hidden || covered)) {
        // What it showed is gone; the frames it missed come as one.
        m_present_whole = true;
        m_frame_requested = true;
    }
}

void SdlWindow::finish_drawing()
{
    // Only a frame this window began, and has not shown yet, can be half drawn: before its
    // first, the context may still be warming up elsewhere.
    if (!m_pending || !m_platform)
        return;
    if (auto* renderer = m_platform->renderer(); renderer && renderer->is_drawing(m_target))
        renderer->finish();
}

base::Result<CapturedImage> SdlWindow::capture_rgba()
{
    if (!m_drawn)
        return base::err("the window has not drawn a frame yet");
    if (!m_window || !m_platform || !m_platform->make_current(m_window))
        return base::err("the window is closed");
    finish_drawing();
    return m_target.read_pixels();
}

void SdlWindow::set_cursor_style(CursorStyle style)
{
    if (!m_platform)
        return;
    if (style == CursorStyle::Hidden) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    if (auto* c = m_platform->cursor(style))
        SDL_SetCursor(c);
}

void SdlWindow::set_ime_rect(Bounds rect)
{
    SDL_Rect r { int(rect.origin.x * m_extra_scale), int(rect.origin.y * m_extra_scale), std::max(1, int(rect.size.width * m_extra_scale)),
        std::max(1, int(rect.size.height * m_extra_scale)) };
    SDL_SetTextInputRect(&r);
}

void SdlWindow::start_text_input() { SDL_StartTextInput(); }

// SDL makes text only while text input is on, and for a key when it takes the key from the
// display: keys taken with the click that focuses a field would get none if it were off.
// So it stays on, and a focus that takes no text ignores what comes; leaving a field only
// ends the input method's composition (off and on again resets it).
void SdlWindow::stop_text_input()
{
    SDL_StopTextInput();
    SDL_StartTextInput();
}

void SdlWindow::activate()
{
    if (!m_window)
        return;
    SDL_RestoreWindow(m_window);
    SDL_RaiseWindow(m_window);
}

void SdlWindow::close()
{
    if (!m_window)
        return;
    if (m_platform) {
        m_platform->make_current(m_window);
        drop_pending_present();
        m_wayland.reset();
        m_target.release();
        m_platform->forget(this);
    }
    SDL_DestroyWindow(m_window);
    m_window = nullptr;
    on_input = nullptr;
    on_frame = nullptr;
    if (auto closed = std::move(on_closed))
        closed();
}

std::optional<std::chrono::steady_clock::time_point> SdlWindow::frame_due() const
{
    if (!m_frame_requested || !m_window || m_hidden || m_covered || m_pending)
        return std::nullopt;
    return m_last_frame + m_min_interval;
}

void SdlWindow::run_frame()
{
    // The frame about to be composed replaces the scene a half-drawn one still reads.
    finish_drawing();
    m_frame_requested = false;
    m_last_frame = std::chrono::steady_clock::now();
    if (on_frame)
        on_frame();
}

void SdlWindow::handle(SDL_Event const& e, std::deque<SDL_Event>& rest, Uint16 held)
{
    switch (e.type) {
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // A size taken from the queue has been passed on.
            bool taken = m_queued_size == std::pair { e.window.data1, e.window.data2 };
            m_queued_size.reset();
            if (taken)
                break;
            m_frame_requested = true;
            deliver(ResizedEvent { content_size(), scale_factor() });
            break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
            // Some of it shows again, and what the screen held there is lost: the rectangles
            // the server named, when it named them.
            set_unseen(m_hidden, false);
            if (m_exposures_told > 0)
                --m_exposures_told;
            else
                m_present_whole = true;
            m_frame_requested = true;
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            set_unseen(false, m_covered);
            m_present_whole = true;
            m_frame_requested = true;
            break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            set_unseen(true, m_covered);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            m_active = true;
            deliver(FocusChangedEvent { true });
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            m_active = false;
            deliver(FocusChangedEvent { false });
            break;
        case SDL_WINDOWEVENT_LEAVE:
            deliver(MouseExitedEvent { modifiers_of(held) });
            break;
        case SDL_WINDOWEVENT_CLOSE:
            deliver(CloseRequestedEvent {});
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            m_frame_requested = true;
            deliver(ResizedEvent { content_size(), scale_factor() });
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        auto mods = modifiers_of(e.key.keysym.mod);
        if (is_modifier_key(e.key.keysym.sym)) {
            std::optional<ModifierKey> key;
            if (auto name = modifier_key_name(e.key.keysym.sym)) {
                // As kitty reports them, the modifiers held before the key:
                // its own is not held yet when pressed and still held when released.
                Uint16 before = modifiers_around(e.key, false);
                key.emplace();
                key->keystroke.modifiers = modifiers_of(before);
                key->keystroke.key = std::string(*name);
                key->keystroke.caps_lock = (e.key.keysym.mod & KMOD_CAPS) != 0;
                key->keystroke.num_lock = (e.key.keysym.mod & KMOD_NUM) != 0;
                key->released = e.type == SDL_KEYUP;
                key->is_held = e.key.repeat != 0;
            }
            deliver(ModifiersChangedEvent { modifiers_of(held), std::move(key) });
            break;
        }
        bool num_lock = (e.key.keysym.mod & KMOD_NUM) != 0;
        auto name = keypad_key_name(e.key.keysym.sym, num_lock);
        bool numpad = name.has_value();
        if (!name)
            name = key_name(e.key.keysym.sym);
        if (!name)
            break;
        Keystroke k;
        k.modifiers = mods;
        k.key = *name;
        k.keypad = !num_lock && is_keypad_sign(e.key.keysym.sym);
        k.numpad = numpad;
        k.caps_lock = (e.key.keysym.mod & KMOD_CAPS) != 0;
        k.num_lock = num_lock;
        if (mods.shift && !numpad)
            k.shifted = shifted_char(m_window, e.key.keysym.sym);
        if (e.type == SDL_KEYUP) {
            deliver(KeyUpEvent { k });
            break;
        }
        // SDL queues the typed text right after the key press.
        std::optional<std::string> typed;
        if (!rest.empty() && rest.front().type == SDL_TEXTINPUT && rest.front().text.windowID == m_id) {
            typed = rest.front().text.text;
            rest.pop_front();
        }
        k.key_char = typed;
        deliver(KeyDownEvent { k, e.key.repeat != 0 });
        if (typed)
            deliver(TextInputEvent { *typed, true });
        break;
    }
    case SDL_TEXTINPUT:
        deliver(TextInputEvent { e.text.text, false });
        break;
    case SDL_TEXTEDITING: {
        TextEditingEvent ev;
        ev.text = e.edit.text;
        ev.cursor_begin = byte_of_char(ev.text, e.edit.start);
        ev.cursor_end = byte_of_char(ev.text, e.edit.start + std::max(0, int(e.edit.length)));
        deliver(ev);
        break;
    }
    case SDL_MOUSEMOTION:
        deliver(MouseMoveEvent { logical(e.motion.x, e.motion.y), held_button(e.motion.state), modifiers_of(held) });
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        auto button = button_of(e.button.button);
        if (!button)
            break;
        auto p = logical(e.button.x, e.button.y);
        auto mods = modifiers_of(held);
        if (e.type == SDL_MOUSEBUTTONDOWN)
            deliver(MouseDownEvent { *button, p, mods, std::max(1, int(e.button.clicks)) });
        else
            deliver(MouseUpEvent { *button, p, mods, std::max(1, int(e.button.clicks)) });
        break;
    }
    case SDL_MOUSEWHEEL: {
        ScrollWheelEvent ev;
        float x = e.wheel.preciseX, y = e.wheel.preciseY;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            x = -x, y = -y;
        ev.delta.unit = ScrollDelta::Unit::Lines;
        // SDL's positive y scrolls up (away from the user); ours moves toward the end.
        ev.delta.delta = { x, -y };
        ev.precise = x != std::floor(x) || y != std::floor(y);
        ev.position = logical(e.wheel.mouseX, e.wheel.mouseY);
        ev.modifiers = modifiers_of(held);
        deliver(ev);
        break;
    }
    case SDL_DROPBEGIN:
        m_drops.clear();
        break;
    case SDL_DROPFILE:
        if (e.drop.file) {
            m_drops.emplace_back(e.drop.file);
            SDL_free(e.drop.file);
        }
        break;
    case SDL_DROPCOMPLETE: {
        FileDropEvent ev;
        for (auto& p : m_drops)
            ev.paths.emplace_back(p);
        m_drops.clear();
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        ev.position = logical(x, y);
        if (!ev.paths.empty())
            deliver(ev);
        break;
    }
    default:
        break;
    }
}

SdlPlatform::~SdlPlatform()
{
    // Its answer is posted to the task queue and wakes the loop: both must still be there.
    if (m_asked_appearance.valid())
        m_asked_appearance.wait();
    if (m_gl_preload.joinable())
        m_gl_preload.join();
    gl_ready();
    if (m_monitor) {
        m_monitor->kill(SIGTERM);
        if (m_monitor_reader.joinable())
            m_monitor_reader.join();
        m_monitor.reset();
    }
    if (m_context)
        SDL_GL_MakeCurrent(m_anchor, m_context);
    for (auto* w : m_windows)
        w->detach();
    for (auto& [style, c] : m_cursors)
        SDL_FreeCursor(c);
    if (m_stall_log)
        std::fclose(m_stall_log);
    if (m_context) {
        m_renderer.reset();
        SDL_GL_DeleteContext(m_context);
    }
    if (m_anchor)
        SDL_DestroyWindow(m_anchor);
    if (m_video_started)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (m_started)
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    if (m_wake_fd >= 0) {
        g_wake_fd = -1;
        ::close(m_wake_fd);
    }
}

namespace {

// Whether the compositor offers a seat. SDL 2.26's Wayland driver dereferences the seat while it
// starts, so a compositor without one (weston headless) would crash it.
std::optional<bool> wayland_has_seat()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return std::nullopt;
    bool seat = false;
    wl_registry_listener const listener {
        .global = [](void* data, wl_registry*, uint32_t, char const* interface, uint32_t) {
            if (std::string_view(interface) == "wl_seat")
                *static_cast<bool*>(data) = true;
        },
        .global_remove = [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &seat);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return seat;
}

// Picks X11 when SDL's Wayland driver cannot start safely; an error when nothing else is left.
base::Status choose_video_driver()
{
    char const* forced = std::getenv("SDL_VIDEODRIVER");
    std::string_view driver = forced ? forced : "";
    if (!driver.empty() && driver != "wayland")
        return {};
    if (driver.empty() && !std::getenv("WAYLAND_DISPLAY"))
        return {};
    auto seat = wayland_has_seat();
    if (!seat || *seat)
        return {};
    if (std::getenv("DISPLAY")) {
        base::log("display", "the Wayland compositor offers no keyboard or pointer; using X11 instead");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        return {};
    }
    return base::err("cannot open the display: the Wayland compositor offers no keyboard or pointer (no seat)");
}

// Loads what the first GL context will: the library SDL opens, Mesa's vendor library behind it
// and the driver that one loads, with the flags each is opened with there. Loading and
// relocating them (LLVM with the driver) is most of a context's cost, and on this thread it
// overlaps the display's start. A library that is not there is left to SDL.
void preload_gl_libraries()
{
    if (std::getenv("SDL_VIDEO_GL_DRIVER") || std::getenv("SDL_VIDEO_EGL_DRIVER"))
        return;
    char const* forced = std::getenv("SDL_VIDEODRIVER");
    bool wayland = forced ? std::string_view(forced) == "wayland" : std::getenv("WAYLAND_DISPLAY") != nullptr;
    (void)dlopen(wayland ? "libEGL.so.1" : "libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    void* mesa = dlopen(wayland ? "libEGL_mesa.so.0" : "libGLX_mesa.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!mesa)
        return;
    std::string folder;
    if (char const* named = std::getenv("LIBGL_DRIVERS_PATH"); named && *named) {
        folder = named;
        folder.resize(std::min(folder.size(), folder.find(':')));
    } else {
        char origin[PATH_MAX] {};
        if (dlinfo(mesa, RTLD_DI_ORIGIN, origin) != 0)
            return;
        folder = std::string(origin) + "/dri";
    }
    // Mesa's drivers are one file under many names, and the software one is always among them.
    (void)dlopen((folder + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
}

} // namespace

base::Status SdlPlatform::init(std::function<void()> const& on_display)
{
    TRY_VOID(choose_video_driver());
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The program's own handlers below cover SIGHUP too and quit the same way.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL's first subsystem opens libdbus: before the driver's preload holds the loader's lock,
    // else this thread waits out that whole load.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return base::err("cannot open the display: {}", SDL_GetError());
    m_started = true;
    try {
        m_gl_preload = std::thread(preload_gl_libraries);
    } catch (std::system_error const&) {
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return base::err("cannot open the display: {}", SDL_GetError());
    m_video_started = true;
    // With no display to reach, SDL falls back to drawing offscreen: the program would run on
    // with a window nobody can see. Only a driver asked for by name may be one of those.
    std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    char const* forced = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") && !(forced && driver == forced))
        return base::err("cannot open the display: no X11 display (DISPLAY) or Wayland compositor (WAYLAND_DISPLAY) answers");
    // Text input stays on from the start (see stop_text_input).
    SDL_StartTextInput();
    m_wake_event = SDL_RegisterEvents(1);
    g_wake_event = m_wake_event;
    m_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    g_wake_fd = m_wake_fd;
    catch_stop_signals();
    // The desktop's answers are wanted only at the first frame; asked sooner, their processes
    // and threads take the cores from the display's start and the driver's load.
    m_asked_appearance = std::async(std::launch::async, [this] {
        auto look = preferred_appearance(APPEARANCE_LATE_LIMIT);
        post([this] {
            if (m_appearance_late && m_asked_appearance.valid()) {
                m_appearance_late = false;
                set_appearance(m_asked_appearance.get());
            }
        });
        return look;
    });
    return start_gl(on_display);
}

// The context lives on a hidden window of its own, so it outlasts every real window.
base::Status SdlPlatform::start_gl(std::function<void()> const& on_display)
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    if (m_gl_preload.joinable())
        m_gl_preload.join();
    // Not beside the driver's load: that is what the display's start waits for.
    if (on_display)
        on_display();
    m_anchor = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    m_context = m_anchor ? SDL_GL_CreateContext(m_anchor) : nullptr;
    if (!m_context)
        return base::err("cannot create an OpenGL 3.3 context: {}", SDL_GetError());
    auto renderer = render::GlRenderer::create();
    if (!renderer) {
        SDL_GL_DeleteContext(m_context);
        m_context = nullptr;
        return renderer.error_record();
    }
    m_renderer = std::move(*renderer);
    if (!m_renderer->is_software())
        return {};
    // While the first window opens and its first frame is laid out, the context draws its warm-up
    // on a thread of its own, current nowhere else until that thread is joined. Only binding and
    // releasing the context speak to the display, and neither runs beside this thread's use of it:
    // SDL's wait for a window's map holds the display's lock, so a bind beside it waits as long as
    // the window manager takes to map, and a reply read on that thread can take events off the
    // socket the loop polls. So this thread waits for the bind, and the release waits for
    // `gl_ready`, while this thread waits on the join.
    SDL_GL_MakeCurrent(nullptr, nullptr);
    try {
        m_warming = std::thread([this] {
            bool bound = SDL_GL_MakeCurrent(m_anchor, m_context) == 0;
            std::unique_lock lock(m_warm_mutex);
            m_warm_stage = WarmStage::Bound;
            m_warm_changed.notify_all();
            if (!bound)
                return;
            lock.unlock();
            m_renderer->warm_up();
            lock.lock();
            m_warm_changed.wait(lock, [this] { return m_warm_stage == WarmStage::Wanted; });
            SDL_GL_MakeCurrent(nullptr, nullptr);
        });
        std::unique_lock lock(m_warm_mutex);
        m_warm_changed.wait(lock, [this] { return m_warm_stage != WarmStage::Binding; });
    } catch (std::system_error const&) {
    }
    return {};
}

base::Result<std::unique_ptr<PlatformWindow>> SdlPlatform::open_window(WindowOptions const& options)
{
    if (!options.app_id.empty()) {
        setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 0);
    }
    // X11 reports no scale through SDL; GDK_SCALE is the desktop's integer scale there.
    float extra = 1;
    if (char const* gdk = std::getenv("GDK_SCALE")) {
        int v = std::atoi(gdk);
        if (v >= 2 && v <= 4 && std::string_view(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "") == "x11")
            extra = float(v);
    }
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!options.visible)
        flags |= SDL_WINDOW_HIDDEN;
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        int(options.size.width * extra), int(options.size.height * extra), flags);
    if (!window)
        return base::err("cannot open a window: {}", SDL_GetError());
    if (options.min_size)
        SDL_SetWindowMinimumSize(window, int(options.min_size->width * extra), int(options.min_size->height * extra));
    auto sdl_window = std::make_unique<SdlWindow>(*this, window, extra, options);
    m_windows.push_back(sdl_window.get());
    return std::unique_ptr<PlatformWindow>(std::move(sdl_window));
}

void SdlPlatform::post(std::function<void()> task)
{
    m_tasks.post(std::move(task));
    SDL_Event e {};
    e.type = m_wake_event;
    SDL_PushEvent(&e);
    if (m_wake_fd >= 0) {
        std::uint64_t one = 1;
        (void)!::write(m_wake_fd, &one, sizeof one);
    }
}

void SdlPlatform::post_at(base::Instant deadline, std::function<void()> task)
{
    m_tasks.post_at(deadline, std::move(task));
}

std::optional<std::string> SdlPlatform::read_clipboard()
{
    if (!SDL_HasClipboardText())
        return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text)
        return std::nullopt;
    std::string out(text);
    SDL_free(text);
    return out;
}

Bounds SdlPlatform::primary_display_bounds()
{
    SDL_Rect r {};
    if (SDL_GetDisplayBounds(0, &r) != 0)
        return {};
    return { { float(r.x), float(r.y) }, { float(r.w), float(r.h) } };
}

SDL_Cursor* SdlPlatform::cursor(CursorStyle style)
{
    auto it = m_cursors.find(int(style));
    if (it != m_cursors.end())
        return it->second;
    SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
    switch (style) {
    case CursorStyle::IBeam: id = SDL_SYSTEM_CURSOR_IBEAM; break;
    case CursorStyle::PointingHand: id = SDL_SYSTEM_CURSOR_HAND; break;
    case CursorStyle::Crosshair: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case CursorStyle::ClosedHand: case CursorStyle::OpenHand: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case CursorStyle::ResizeLeftRight: case CursorStyle::ResizeColumn: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
    case CursorStyle::ResizeUpDown: case CursorStyle::ResizeRow: id = SDL_SYSTEM_CURSOR_SIZENS; break;
    case CursorStyle::ResizeUpLeftDownRight: id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
    case CursorStyle::ResizeUpRightDownLeft: id = SDL_SYSTEM_CURSOR_SIZENESW; break;
    case CursorStyle::OperationNotAllowed: id = SDL_SYSTEM_CURSOR_NO; break;
    case CursorStyle::Wait: id = SDL_SYSTEM_CURSOR_WAIT; break;
    default: break;
    }
    auto* c = SDL_CreateSystemCursor(id);
    m_cursors[int(style)] = c;
    return c;
}

void SdlPlatform::run_tasks()
{
    // Only those ready now: a task that posts another leaves it to the next turn, after the
    // frames, and a stop signal ends the turn at once.
    for (size_t n = m_tasks.ready_count(); n > 0; --n) {
        if (g_stop_signal != 0)
            m_quit = true;
        if (m_quit)
            return;
        auto task = m_tasks.take_ready();
        if (!task)
            return;
        task();
    }
}

void SdlPlatform::wait_for_input(int display_fd, int timeout_ms)
{
    if (x11::events_pending(m_anchor))
        return;
    pollfd fds[2] = { { display_fd, POLLIN, 0 }, { m_wake_fd, POLLIN, 0 } };
    if (::poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t count;
        (void)!::read(m_wake_fd, &count, sizeof count);
    }
}

void SdlPlatform::pump(int timeout_ms)
{
    std::deque<SDL_Event> events;
    SDL_Event e;
    // A window-system message lives only until the next poll: read it at once.
    auto take = [&] {
        if (e.type != SDL_SYSWMEVENT) {
            events.push_back(e);
            return;
        }
        if (auto change = x11::visibility_change(e)) {
            for (auto* w : m_windows) {
                if (w->x11_id() == change->window)
                    w->set_covered(change->fully_obscured);
            }
        } else if (auto area = x11::exposure(e)) {
            for (auto* w : m_windows) {
                if (w->x11_id() == area->window)
                    w->exposed(*area);
            }
        }
    };
    // One pump, then all it queued: each poll would read the display again.
    auto drain = [&] {
        bool any = false;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            take();
            any = true;
        }
        return any;
    };
    // A resize the server has sent is drawn before SDL takes it; SDL's events wait a turn.
    auto take_sizes = [&] {
        bool any = false;
        for (auto* w : m_windows)
            any = w->take_queued_size() || any;
        return any;
    };
    if (m_stall_log)
        busy_ends();
    if (!take_sizes()) {
        SDL_PumpEvents();
        if (!drain() && timeout_ms > 0) {
            int display_fd = m_anchor && m_wake_fd >= 0 ? x11::connection_fd(m_anchor) : -1;
            if (display_fd < 0) {
                if (SDL_WaitEventTimeout(&e, timeout_ms))
                    take();
            } else {
                wait_for_input(display_fd, timeout_ms);
            }
            if (!take_sizes()) {
                SDL_PumpEvents();
                drain();
            }
        }
    }
    if (m_stall_log) {
        m_busy_since = std::chrono::steady_clock::now();
        m_busy_cpu_since = thread_cpu_ms();
    }
    if (g_stop_signal != 0)
        m_quit = true;
    // SDL's own state is already the one after every event taken: a press queued
    // behind a key (a slow frame) is given the keys as they stood when it came.
    auto is_key = [](SDL_Event const& ev) { return ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP; };
    Uint16 held = Uint16(SDL_GetModState());
    if (auto first = std::find_if(events.begin(), events.end(), is_key); first != events.end())
        held = first->key.repeat ? first->key.keysym.mod : modifiers_around(first->key, false);
    while (!events.empty() && !m_quit) {
        SDL_Event ev = events.front();
        events.pop_front();
        if (is_key(ev))
            held = modifiers_around(ev.key, true);
        if (ev.type == m_wake_event)
            continue;
        if (ev.type == SDL_QUIT) {
            // The last window's close arrives as a window event first; nothing more to do.
            continue;
        }

        Uint32 window_id = 0;
        switch (ev.type) {
        case SDL_WINDOWEVENT: window_id = ev.window.windowID; break;
        case SDL_KEYDOWN: case SDL_KEYUP: window_id = ev.key.windowID; break;
        case SDL_TEXTINPUT: window_id = ev.text.windowID; break;
        case SDL_TEXTEDITING: window_id = ev.edit.windowID; break;
        case SDL_MOUSEMOTION: window_id = ev.motion.windowID; break;
        case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: window_id = ev.button.windowID; break;
        case SDL_MOUSEWHEEL: window_id = ev.wheel.windowID; break;
        case SDL_DROPBEGIN: case SDL_DROPFILE: case SDL_DROPCOMPLETE: window_id = ev.drop.windowID; break;
        default: continue;
        }
        // Drops and keys may name no window; give them to the focused one.
        SdlWindow* target = nullptr;
        for (auto* w : m_windows) {
            if (w->id() == window_id)
                target = w;
        }
        if (!target && window_id == 0) {
            for (auto* w : m_windows) {
                if (w->is_active())
                    target = w;
            }
        }
        if (target)
            target->handle(ev, events, held);
        else if (ev.type == SDL_DROPFILE && ev.drop.file)
            SDL_free(ev.drop.file);
    }
}

void SdlPlatform::set_appearance(WindowAppearance appearance)
{
    if (m_appearance == appearance)
        return;
    m_appearance = appearance;
    auto windows = m_windows;
    for (auto* w : windows) {
        if (std::find(m_windows.begin(), m_windows.end(), w) != m_windows.end()) {
            w->request_frame();
            w->deliver(AppearanceChangedEvent { appearance });
        }
    }
}

void SdlPlatform::watch_appearance()
{
    if (m_monitor || std::getenv("QUORBS_APPEARANCE"))
        return;
    auto program = base::find_program("gsettings");
    if (!program)
        return;
    base::SpawnOptions options;
    options.argv = { program->string(), "monitor", "org.gnome.desktop.interface", "color-scheme" };
    options.capture_stderr = false;
    // Left behind by a crash it would hold our standard error open for good.
    options.dies_with_parent = true;
    // It starts beside the frames just after the first (its D-Bus and dconf setup took 7 ms of
    // a core), and nothing waits on it.
    options.nicer = 10;
    auto child = base::spawn(options);
    if (!child)
        return;
    m_monitor = std::move(*child);
    int fd = m_monitor->stdout_fd();
    m_monitor_reader = std::thread([this, fd] {
        std::string pending;
        char buffer[512];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            pending.append(buffer, size_t(n));
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                std::optional<WindowAppearance> look;
                if (line.find("prefer-dark") != std::string::npos)
                    look = WindowAppearance::Dark;
                else if (line.find("prefer-light") != std::string::npos || line.find("default") != std::string::npos)
                    look = WindowAppearance::Light;
                if (look)
                    post([this, a = *look] { set_appearance(a); });
            }
        }
    });
}

void SdlPlatform::busy_ends()
{
    auto now = std::chrono::steady_clock::now();
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    if (m_framed && now - m_busy_since >= std::chrono::milliseconds(4)) {
        std::fprintf(m_stall_log, "%.0f %.1f %.1f\n", ms(m_busy_since - m_loop_began), ms(now - m_busy_since), thread_cpu_ms() - m_busy_cpu_since);
        std::fflush(m_stall_log);
    }
    m_framed = m_framed || std::any_of(m_windows.begin(), m_windows.end(), [](SdlWindow* w) { return w->has_drawn(); });
}

void SdlPlatform::run(std::function<void()> on_launched)
{
    if (char const* path = std::getenv("QUORBS_STALL_LOG"); path && *path && !m_stall_log)
        m_stall_log = std::fopen(path, "ae");
    m_loop_began = m_busy_since = std::chrono::steady_clock::now();
    m_busy_cpu_since = thread_cpu_ms();
    m_quit = false;
    if (on_launched)
        on_launched();
    while (!m_quit) {
        run_tasks();
        if (m_quit)
            break;
        auto now = std::chrono::steady_clock::now();
        // Frames that are due now, in window order; a frame may close windows.
        auto windows = m_windows;
        std::optional<std::chrono::steady_clock::time_point> next_frame;
        for (auto* w : windows) {
            if (std::find(m_windows.begin(), m_windows.end(), w) == m_windows.end())
                continue;
            auto due = w->frame_due();
            if (!due)
                continue;
            if (*due <= now)
                w->run_frame();
            else if (!next_frame || *due < *next_frame)
                next_frame = due;
        }
        if (m_quit)
            break;
        // Frames whose pixels are done go to the screen; until then the loop looks again
        // each millisecond, reading input between.
        bool presents_later = false;
        for (auto* w : m_windows) {
            w->present_when_drawn();
            presents_later = presents_later || w->presents_later();
        }
        // Sleep until input, a posted task, the next timer or the next frame.
        int timeout = presents_later ? 1 : 1000;
        if (m_tasks.has_posted()) {
            timeout = 0;
        } else if (auto deadline = m_tasks.next_deadline()) {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - base::clock().now()).count();
            timeout = std::min<long>(timeout, std::max<long>(0, wait + 1));
        }
        for (auto* w : m_windows) {
            if (auto due = w->frame_due())
                next_frame = next_frame ? std::min(*next_frame, *due) : *due;
        }
        if (next_frame) {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next_frame - std::chrono::steady_clock::now()).count();
            timeout = std::min<long>(timeout, std::max<long>(0, wait));
        }
        // The colour scheme's monitor starts once a frame is out: its child would take a core
        // from the first one.
        if (!m_watching && std::any_of(m_windows.begin(), m_windows.end(), [](SdlWindow* w) { return w->has_drawn(); })) {
            m_watching = true;
            watch_appearance();
        }
        // Once a frame is out, a turn that would wait links one program ahead, and reads input
        // at once after it.
        if (timeout > 0 && m_linking_ahead && m_renderer && SDL_GL_GetCurrentContext() == m_context
            && std::any_of(m_windows.begin(), m_windows.end(), [](SdlWindow* w) { return w->has_drawn(); })) {
            m_linking_ahead = m_renderer->link_ahead();
            timeout = 0;
        }
        pump(timeout);
    }
}

}

base::Result<std::unique_ptr<Platform>> Platform::sdl(std::function<void()> const& on_display)
{
    auto platform = std::make_unique<SdlPlatform>();
    TRY_VOID(platform->init(on_display));
    return std::unique_ptr<Platform>(std::move(platform));
}

}
