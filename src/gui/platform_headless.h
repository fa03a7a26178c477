#pragma once
// A platform without a display, for unit tests: windows keep the last scene
// they were given and draw no pixels; the test pumps the loop and feeds input.

#include "gui/platform.h"

namespace gui {

class HeadlessWindow final : public PlatformWindow {
public:
    explicit HeadlessWindow(WindowOptions const& options);
    ~HeadlessWindow() override;

    std::string title() const override { return m_title; }
    void set_title(std::string_view title) override { m_title = title; }
    Size content_size() const override { return m_size; }
    float scale_factor() const override { return m_scale; }
    WindowAppearance appearance() const override { return m_appearance; }
    bool is_active() const override { return m_active; }

    void request_frame() override { m_frame_requested = true; }
    void set_min_frame_interval(std::chrono::nanoseconds interval) override { m_min_frame_interval = interval; }
    void draw(Scene const& scene, Hsla clear_color) override;
    base::Result<CapturedImage> capture_rgba() override;

    void set_cursor_style(CursorStyle style) override { m_cursor = style; }
    void set_ime_rect(Bounds rect) override { m_ime_rect = rect; }
    void start_text_input() override { m_text_input = true; }
    void stop_text_input() override { m_text_input = false; }
    void minimize() override { m_minimized = true; }
    void activate() override;
    void toggle_maximized() override { m_maximized = !m_maximized; }
    bool is_maximized() const override { return m_maximized; }
    void close() override;

    // Test side.
    // Delivers input as the user's would arrive (Resized also changes the size).
    void simulate_input(PlatformInput const& input);
    void simulate_resize(Size size, float scale = 1);
    void simulate_appearance(WindowAppearance appearance);
    // A left press as the desktop sees it first: on a drag area it moves the window
    // (counted) or, pressed twice, toggles maximised; Normal presses are the caller's to deliver.
    AreaPress simulate_area_press(Point p);
    int moves_started() const { return m_moves; }
    // Runs on_frame when a frame was requested; true when it ran.
    bool draw_if_requested();

    bool frame_requested() const { return m_frame_requested; }
    Scene const& last_scene() const { return m_scene; }
    Hsla last_clear_color() const { return m_clear; }
    size_t frames_drawn() const { return m_frames_drawn; }
    CursorStyle cursor_style() const { return m_cursor; }
    Bounds ime_rect() const { return m_ime_rect; }
    bool text_input_active() const { return m_text_input; }
    bool is_minimized() const { return m_minimized; }
    bool is_closed() const { return m_closed; }
    std::chrono::nanoseconds min_frame_interval() const { return m_min_frame_interval; }
    std::optional<Size> min_size() const { return m_min_size; }

private:
    std::string m_title;
    Size m_size;
    std::optional<Size> m_min_size;
    float m_scale { 1 };
    WindowAppearance m_appearance { WindowAppearance::Dark };
    bool m_active { true };
    bool m_frame_requested { true };
    std::chrono::nanoseconds m_min_frame_interval { 0 };
    Scene m_scene;
    Hsla m_clear;
    size_t m_frames_drawn { 0 };
    CursorStyle m_cursor { CursorStyle::Arrow };
    Bounds m_ime_rect;
    bool m_text_input { false };
    bool m_minimized { false };
    bool m_maximized { false };
    bool m_closed { false };
    DragAreaPresses m_presses;
    int m_moves { 0 };

    friend class HeadlessPlatform;
    class HeadlessPlatform* m_platform { nullptr };
};

class HeadlessPlatform final : public Platform {
public:
    HeadlessPlatform() = default;
    ~HeadlessPlatform() override;

    base::Result<std::unique_ptr<PlatformWindow>> open_window(WindowOptions const& options) override;
    // Runs `on_launched`, then run_until_idle(); the test pumps the rest.
    void run(std::function<void()> on_launched) override;
    void quit() override { m_quit = true; }
    void post(std::function<void()> task) override;
    void post_at(base::Instant deadline, std::function<void()> task) override;

    std::optional<std::string> read_clipboard() override { return m_clipboard; }
    void write_clipboard(std::string const& text) override { m_clipboard = text; }
    Bounds primary_display_bounds() override { return m_display; }

    WindowAppearance appearance() override { return m_appearance; }
    base::Status open_url(std::string const& url) override;
    base::Status reveal_path(std::filesystem::path const& path) override;

    // Test side.
    // Runs posted tasks and timers due at base::clock().now(), then each window's requested
    // frame once, again while the frames posted work; stops at quit().
    void run_until_idle();
    bool has_pending_work() const;
    // The deadline of the earliest timer still waiting.
    std::optional<base::Instant> next_timer() const;
    std::vector<HeadlessWindow*> const& windows() const { return m_windows; }
    bool quit_requested() const { return m_quit; }
    void set_appearance(WindowAppearance appearance) { m_appearance = appearance; }
    void set_display_bounds(Bounds bounds) { m_display = bounds; }
    std::vector<std::string> const& opened_urls() const { return m_opened_urls; }
    std::vector<std::filesystem::path> const& revealed_paths() const { return m_revealed; }

private:
    friend class HeadlessWindow;
    bool run_task();
    bool draw_frames();

    TaskQueue m_tasks;
    std::vector<HeadlessWindow*> m_windows;
    std::optional<std::string> m_clipboard;
    Bounds m_display { { 0, 0 }, { 1920, 1080 } };
    WindowAppearance m_appearance { WindowAppearance::Dark };
    std::vector<std::string> m_opened_urls;
    std::vector<std::filesystem::path> m_revealed;
    bool m_quit { false };
};

}
