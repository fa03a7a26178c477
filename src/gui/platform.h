#pragma once
// The operating-system side of the framework: windows, their input, the event
// loop and desktop services. Window drives a PlatformWindow; App drives a
// Platform. The SDL platform is the real one; the headless one serves tests.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/keymap.h"
#include "gui/scene.h"

namespace gui {

// Modifiers and Keystroke (the program's keystroke syntax) live in gui/keymap.h.

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward };

struct MouseDownEvent {
    MouseButton button { MouseButton::Left };
    Point position; // logical px in the window
    Modifiers modifiers;
    int click_count { 1 };
};

struct MouseUpEvent {
    MouseButton button { MouseButton::Left };
    Point position;
    Modifiers modifiers;
    int click_count { 1 };
};

struct MouseMoveEvent {
    Point position;
    std::optional<MouseButton> pressed_button; // the button held while moving, when any
    Modifiers modifiers;
};

enum class TouchPhase : std::uint8_t { Started, Moved, Ended };

struct ScrollDelta {
    enum class Unit : std::uint8_t { Pixels, Lines } unit { Unit::Pixels };
    Point delta; // positive y scrolls content down (towards the end), as wheel-up gives negative
    // Pixels regardless of the unit, with `line_height` for line deltas.
    Point pixel_delta(float line_height) const { return unit == Unit::Pixels ? delta : delta * line_height; }
};

struct ScrollWheelEvent {
    Point position;
    ScrollDelta delta;
    bool precise { false }; // from a touchpad or a smooth-scrolling wheel
    Modifiers modifiers;
    TouchPhase phase { TouchPhase::Moved };
};

struct KeyDownEvent {
    Keystroke keystroke;
    bool is_held { false }; // a repeat of a key kept down
};

struct KeyUpEvent {
    Keystroke keystroke;
};

// The modifier or lock key ("leftshift", "capslock") behind a modifiers change,
// for a terminal whose program asks to hear such keys.
struct ModifierKey {
    Keystroke keystroke; // its modifiers are those held before the key
    bool released { false };
    bool is_held { false };
};

struct ModifiersChangedEvent {
    Modifiers modifiers; // after the key
    std::optional<ModifierKey> key; // none when no key of a known name changed them
};

// Text committed by the keyboard or an input method, UTF-8. A typing key press
// arrives as a KeyDownEvent whose key_char is this text, then this event with
// `follows_key_down` set: drop it when that key down was consumed.
struct TextInputEvent {
    std::string text;
    bool follows_key_down { false };
};

// The input method's composition (pre-edit) text; the cursor range is in UTF-8 bytes of `text`.
// An empty text ends the composition.
struct TextEditingEvent {
    std::string text;
    size_t cursor_begin { 0 };
    size_t cursor_end { 0 };
};

struct FileDropEvent {
    std::vector<std::filesystem::path> paths;
    Point position;
};

struct MouseExitedEvent {
    Modifiers modifiers;
};

struct ResizedEvent {
    Size size; // logical px
    float scale { 1 };
};

struct FocusChangedEvent {
    bool focused { false };
};

struct CloseRequestedEvent { };

// In the order the theme reads them (0..3).
enum class WindowAppearance : std::uint8_t { Light, VibrantLight, Dark, VibrantDark };

struct AppearanceChangedEvent {
    WindowAppearance appearance { WindowAppearance::Dark };
};

using PlatformInput = std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, ScrollWheelEvent, KeyDownEvent, KeyUpEvent,
    ModifiersChangedEvent, TextInputEvent, TextEditingEvent, FileDropEvent, MouseExitedEvent, ResizedEvent, FocusChangedEvent,
    CloseRequestedEvent, AppearanceChangedEvent>;

enum class CursorStyle : std::uint8_t {
    Arrow,
    IBeam,
    PointingHand,
    Crosshair,
    ClosedHand,
    OpenHand,
    ResizeLeftRight,
    ResizeUpDown,
    // The diagonals: top-left to bottom-right, and top-right to bottom-left.
    ResizeUpLeftDownRight,
    ResizeUpRightDownLeft,
    ResizeColumn,
    ResizeRow,
    OperationNotAllowed,
    Wait,
    Hidden,
};

// Straight-alpha RGBA8 pixels of a captured frame, device px, top row first.
struct CapturedImage {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgba;

    // Components 0..255 at a device pixel; out of range gives all zero.
    std::array<std::uint8_t, 4> pixel(int x, int y) const;
};

base::Status write_png(CapturedImage const& image, std::filesystem::path const& path);

struct WindowOptions {
    std::string title { "TarvelCode" };
    Size size { 1280, 800 };
    std::optional<Size> min_size;
    std::string app_id;   // reverse-domain identifier for the desktop
    bool visible { true }; // hidden windows still draw (offscreen tests)
};

// The loop's work: tasks posted from any thread, and tasks due at an instant of base::clock().
class TaskQueue {
public:
    void post(std::function<void()> task);
    void post_at(base::Instant deadline, std::function<void()> task);
    // The next task to run now (posted ones first), or an empty function.
    std::function<void()> take_ready();
    bool has_ready() const;
    // Tasks that are ready now: a turn of the loop runs these, and those they post wait for the next.
    size_t ready_count() const;
    bool has_posted() const;
    std::optional<base::Instant> next_deadline() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;
    std::multimap<base::Instant, std::function<void()>> m_timers;
};

// What a part of the window is to the desktop: a press on a drag area moves the window.
enum class WindowArea : std::uint8_t { Normal, Drag };
// What a left press does before the program sees it.
enum class AreaPress : std::uint8_t { Normal, Move, ToggleMaximized };

// Tells a press on a drag area that starts a move from the second press of a
// double click there, which the desktop's title bar answers by maximising or restoring.
class DragAreaPresses {
public:
    static constexpr auto DOUBLE_CLICK = std::chrono::milliseconds(500);
    static constexpr float DOUBLE_CLICK_DISTANCE = 6;
    AreaPress press(WindowArea area, Point position, base::Instant at);

private:
    std::optional<std::pair<Point, base::Instant>> m_last;
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    virtual std::string title() const = 0;
    virtual void set_title(std::string_view title) = 0;
    virtual Size content_size() const = 0; // logical px
    virtual float scale_factor() const = 0;
    virtual WindowAppearance appearance() const = 0;
    virtual bool is_active() const = 0;

    // Frames are drawn only when asked for, and at most once per minimum interval.
    virtual void request_frame() = 0;
    virtual void set_min_frame_interval(std::chrono::nanoseconds interval) = 0;
    // Draws the scene and shows it; also keeps the pixels for capture.
    virtual void draw(Scene const& scene, Hsla clear_color) = 0;
    // The last frame drawn.
    virtual base::Result<CapturedImage> capture_rgba() = 0;
    base::Status capture_png(std::filesystem::path const& path);

    virtual void set_cursor_style(CursorStyle style) = 0;
    // Input method: where the candidate window goes (logical px), and whether text input is on.
    virtual void set_ime_rect(Bounds rect) = 0;
    virtual void start_text_input() = 0;
    virtual void stop_text_input() = 0;

    virtual void minimize() = 0;
    virtual void activate() = 0;
    // Maximised, or back to the size it had.
    virtual void toggle_maximized() = 0;
    virtual bool is_maximized() const = 0;
    // Closes the window now; on_closed runs and no callback runs after it.
    virtual void close() = 0;

    // Input in the order the user gave it.
    std::function<void(PlatformInput const&)> on_input;
    // A requested frame is due: build the scene and call draw().
    std::function<void()> on_frame;
    std::function<void()> on_closed;
    // What lies at a point (logical px), asked at a left press before it becomes input.
    std::function<WindowArea(Point)> area_at;
};

class Platform {
public:
    virtual ~Platform() = default;

    // The SDL platform (X11 or Wayland with OpenGL 3.3). Fails without a display. `on_display`
    // runs once the display answers and the GL driver is loaded, before the GL context starts.
    static base::Result<std::unique_ptr<Platform>> sdl(std::function<void()> const& on_display = {});
    // No display: windows keep their scene and render nothing; the test drives the loop.
    static std::unique_ptr<class HeadlessPlatform> headless();

    virtual base::Result<std::unique_ptr<PlatformWindow>> open_window(WindowOptions const& options) = 0;

    // Runs the event loop on this thread until quit(); `on_launched` runs first, inside the loop.
    virtual void run(std::function<void()> on_launched) = 0;
    virtual void quit() = 0;
    // Runs `task` on the loop's thread soon; callable from any thread, wakes the loop.
    virtual void post(std::function<void()> task) = 0;
    // Runs `task` on the loop's thread once base::clock() reaches `deadline`.
    virtual void post_at(base::Instant deadline, std::function<void()> task) = 0;

    virtual std::optional<std::string> read_clipboard() = 0;
    virtual void write_clipboard(std::string const& text) = 0;
    virtual Bounds primary_display_bounds() = 0; // logical px
    base::Instant now() const { return base::clock().now(); }

    // QUORBS_APPEARANCE "light"/"dark", else the desktop's colour scheme, else dark.
    virtual WindowAppearance appearance();
    // Hands the URL to the desktop's opener (xdg-open) as one argument.
    virtual base::Status open_url(std::string const& url);
    // Shows the path in the file manager (its folder when the path is a file).
    virtual base::Status reveal_path(std::filesystem::path const& path);
};

// The desktop's preference as `gsettings` tells it (prefer-dark / prefer-light), nullopt
// when unknown or not told within `limit`.
std::optional<WindowAppearance> desktop_color_scheme(std::chrono::milliseconds limit = std::chrono::milliseconds(500));
// QUORBS_APPEARANCE when set, else the desktop's preference, else dark.
WindowAppearance preferred_appearance(std::chrono::milliseconds limit);

}
