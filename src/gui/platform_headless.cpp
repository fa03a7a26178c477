/*
 * Stands in for a display in tests: windows record state and the last scene, and the platform runs
 * tasks and frames on the caller's thread. Input goes through simulate_input, which updates the
 * window before calling on_input, while run_until_idle alternates queued tasks with requested
 * frames. The caller owns each opened window; the platform holds a plain pointer to it, and both
 * destructors cut that link, so either may go first.
 */
#include "gui/platform_headless.h"

#include <algorithm>

namespace gui {

std::unique_ptr<HeadlessPlatform> Platform::headless() { return std::make_unique<HeadlessPlatform>(); }

HeadlessWindow::HeadlessWindow(WindowOptions const& options)
    : m_title(options.title)
    , m_size(options.size)
    , m_min_size(options.min_size)
{
}

HeadlessWindow::~HeadlessWindow()
{
    if (m_platform) {
        auto& list = m_platform->m_windows;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void HeadlessWindow::draw(Scene const& scene, Hsla clear_color)
{
    m_scene = scene;
    m_clear = clear_color;
    ++m_frames_drawn;
}

base::Result<CapturedImage> HeadlessWindow::capture_rgba()
{
    return base::err("a headless window has no pixels to capture");
}

AreaPress HeadlessWindow::simulate_area_press(Point p)
{
    auto what = m_presses.press(area_at ? area_at(p) : WindowArea::Normal, p, base::clock().now());
    if (what == AreaPress::Move)
        ++m_moves;
    else if (what == AreaPress::ToggleMaximized)
        toggle_maximized();
    return what;
}

void HeadlessWindow::activate()
{
    m_minimized = false;
    if (!m_active) {
        m_active = true;
        simulate_input(FocusChangedEvent { true });
    }
}

void HeadlessWindow::close()
{
    if (m_closed)
        return;
    // Set before on_closed runs, so a close() from inside that callback returns at once. The
    // window stays in the platform's list until it is destroyed.
    m_closed = true;
    auto closed = std::move(on_closed);
    on_input = nullptr;
    on_frame = nullptr;
    if (closed)
        closed();
}

void HeadlessWindow::simulate_input(PlatformInput const& input)
{
    if (m_closed)
        return;
    // The window's own state changes first, so a handler that asks content_size() or is_active()
    // gets the new value.
    if (auto const* resized = std::get_if<ResizedEvent>(&input)) {
        m_size = resized->size;
        m_scale = resized->scale;
    } else if (auto const* focus = std::get_if<FocusChangedEvent>(&input)) {
        m_active = focus->focused;
    } else if (auto const* look = std::get_if<AppearanceChangedEvent>(&input)) {
        m_appearance = look->appearance;
    }
    if (on_input)
        on_input(input);
}

void HeadlessWindow::simulate_resize(Size size, float scale) { simulate_input(ResizedEvent { size, scale }); }

void HeadlessWindow::simulate_appearance(WindowAppearance appearance) { simulate_input(AppearanceChangedEvent { appearance }); }

bool HeadlessWindow::draw_if_requested()
{
    if (!m_frame_requested || m_closed)
        return false;
    // Cleared before the callback, so a request made while drawing survives for the next pass. The
    // result is true even with no on_frame set.
    m_frame_requested = false;
    if (on_frame)
        on_frame();
    return true;
}

HeadlessPlatform::~HeadlessPlatform()
{
    for (auto* w : m_windows)
        w->m_platform = nullptr;
}

base::Result<std::unique_ptr<PlatformWindow>> HeadlessPlatform::open_window(WindowOptions const& options)
{
    auto window = std::make_unique<HeadlessWindow>(options);
    window->m_platform = this;
    // Copied once: a later set_appearance() on the platform does not reach windows already open.
    window->m_appearance = m_appearance;
    m_windows.push_back(window.get());
    return std::unique_ptr<PlatformWindow>(std::move(window));
}

void HeadlessPlatform::run(std::function<void()> on_launched)
{
    // A quit() from before run() is forgotten, but one made in on_launched holds and
    // run_until_idle() then does nothing.
    m_quit = false;
    if (on_launched)
        on_launched();
    run_until_idle();
}

void HeadlessPlatform::post(std::function<void()> task) { m_tasks.post(std::move(task)); }

void HeadlessPlatform::post_at(base::Instant deadline, std::function<void()> task) { m_tasks.post_at(deadline, std::move(task)); }

base::Status HeadlessPlatform::open_url(std::string const& url)
{
    if (url.empty())
        return base::err("cannot open an empty address");
    m_opened_urls.push_back(url);
    return {};
}

base::Status HeadlessPlatform::reveal_path(std::filesystem::path const& path)
{
    m_revealed.push_back(path);
    return {};
}

bool HeadlessPlatform::run_task()
{
    auto task = m_tasks.take_ready();
    if (!task)
        return false;
    task();
    return true;
}

bool HeadlessPlatform::draw_frames()
{
    // A copy: a frame may open or close windows.
    auto windows = m_windows;
    bool drew = false;
    // The pointer is looked up in the live list before use, since an earlier frame may have
    // destroyed that window. Windows opened by a frame wait for the next pass.
    for (auto* w : windows) {
        if (std::find(m_windows.begin(), m_windows.end(), w) != m_windows.end())
            drew = w->draw_if_requested() || drew;
    }
    return drew;
}

void HeadlessPlatform::run_until_idle()
{
    // Each pass draws a window at most once, so a view that animates (asks for a
    // frame from every frame) leaves its next frame pending instead of spinning.
    while (!m_quit) {
        // Tasks posted by tasks run in this same loop, so one that keeps reposting itself ends
        // only with quit().
        while (!m_quit && run_task()) { }
        if (m_quit || !draw_frames())
            break;
        // If a frame posts a task and requests another frame, the second pass runs the task, then
        // draws again; with no task ready, it stops after one frame.
        if (!m_tasks.has_ready())
            break;
    }
}

bool HeadlessPlatform::has_pending_work() const
{
    if (m_tasks.has_ready())
        return true;
    return std::any_of(m_windows.begin(), m_windows.end(), [](auto* w) { return w->frame_requested() && !w->is_closed(); });
}

std::optional<base::Instant> HeadlessPlatform::next_timer() const
{
    return m_tasks.next_deadline();
}

}
