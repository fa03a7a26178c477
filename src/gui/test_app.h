#pragma once
// Testing hooks: a headless app with a test clock and no GPU, windows driven
// by simulated input through the same path real input takes, and a text
// system with fixed metrics so layouts are the same on every machine.

#include <memory>
#include <string_view>

#include "gui/app.h"
#include "gui/platform_headless.h"
#include "gui/text.h"
#include "gui/window.h"

namespace gui {

// Every character is 0.6 em wide; lines break at spaces; glyph rasters are empty.
class FixedTextSystem final : public TextSystem {
public:
    FontId resolve(Font const&) override { return 1; }
    FontMetrics metrics(FontId, float size) override;
    std::shared_ptr<LineLayout const> layout_line(std::string_view text, float font_size, std::span<TextRun const> runs) override;
    WrappedLine wrap_line(std::string_view text, float font_size, std::span<TextRun const> runs, float wrap_width) override;
    std::shared_ptr<LineLayout const> truncate_line(std::string_view text, float font_size, std::span<TextRun const> runs, float max_width, std::string_view ellipsis) override;
    std::shared_ptr<RasterImage const> rasterize_glyph(FontId, std::uint32_t, float, float, Point&) override { return nullptr; }
    void end_frame() override { }

    // How many lines were shaped (not served from the cache) so far.
    size_t shaped_lines() const { return m_shaped; }

private:
    std::map<std::pair<std::string, float>, std::shared_ptr<LineLayout const>> m_cache;
    size_t m_shaped { 0 };
};

class TestWindow {
public:
    TestWindow(App& app, Window& window);

    Window& window() { return *m_window; }
    HeadlessWindow& platform_window();
    template<typename V>
    Entity<V> root() const { return Entity<V>(m_window->root_view().slot()); }

    bool dispatch(Action const& action);
    void simulate_input(PlatformInput const& input);
    void simulate_mouse_move(Point p, std::optional<MouseButton> pressed = std::nullopt, Modifiers m = {});
    void simulate_mouse_down(Point p, MouseButton b = MouseButton::Left, Modifiers m = {}, int clicks = 1);
    void simulate_mouse_up(Point p, MouseButton b = MouseButton::Left, Modifiers m = {}, int clicks = 1);
    void simulate_click(Point p, MouseButton b = MouseButton::Left, Modifiers m = {});
    // Clicks the centre of the element with this id in the last frame; false when it is not drawn.
    bool simulate_click(ElementId const& id, MouseButton b = MouseButton::Left, Modifiers m = {});
    void simulate_scroll(Point p, Point delta_pixels);
    // "secondary-t", "a b", "shift-tab": key downs (with their typed text) and key ups.
    void simulate_keystrokes(std::string_view keystrokes);
    void simulate_text(std::string_view text);
    void simulate_resize(Size size);

    LayoutSnapshot const& layout_snapshot() const { return m_window->layout_snapshot(); }
    Scene const& scene() const { return m_window->scene(); }

private:
    App* m_app;
    Window* m_window;
};

class TestApp {
public:
    struct Options {
        bool real_text { false };
    };
    TestApp();
    explicit TestApp(Options options);
    ~TestApp();

    App& app() { return *m_app; }
    operator App&() { return *m_app; }
    HeadlessPlatform& platform() { return *m_platform; }
    base::TestClock& clock() { return m_clock; }
    FixedTextSystem* fixed_text() { return m_fixed.get(); }

    // build(Context<V>&) or build(Window&, Context<V>&) returning the root view.
    template<typename V, typename F>
    TestWindow open_window(Size size, F&& build)
    {
        OpenWindowOptions options;
        options.platform.size = size;
        auto& w = m_app->open_window<V>(options, std::forward<F>(build));
        run_until_idle();
        return TestWindow(*m_app, w);
    }
    // build(App&) returning the view by value: [](auto& cx) { return Toasts(); }
    template<typename F>
        requires std::is_invocable_v<F, App&>
    TestWindow open_window(Size size, F&& build)
    {
        using V = std::invoke_result_t<F, App&>;
        return open_window<V>(size, [b = std::forward<F>(build)](Context<V>& cx) mutable { return b(cx.app()); });
    }

    // Runs posted work, due timers, finished background work and requested frames until nothing is left.
    void run_until_idle();
    // Moves the test clock and runs what became due.
    void advance_clock(Duration d);

    template<typename T, typename F>
    Entity<T> new_entity(F&& build) { return m_app->new_entity<T>(std::forward<F>(build)); }

private:
    base::TestClock m_clock;
    std::unique_ptr<FixedTextSystem> m_fixed;
    HeadlessPlatform* m_platform { nullptr };
    std::unique_ptr<App> m_app;
};

inline App& app_of(TestApp& t) { return t.app(); }

}
