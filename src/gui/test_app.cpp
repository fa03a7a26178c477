/*
 * Runs the GUI without a display and makes its behaviour repeatable. TestApp installs its own
 * clock, builds the app on a headless platform and pumps work until it settles. TestWindow turns
 * simulate calls into platform input events, and simulate_input is the one point where they enter
 * the headless window. Unless real text is asked for, FixedTextSystem answers layout questions
 * with simple arithmetic on the font size. The clock must be installed before the app exists and
 * stay installed until the app is gone.
 */
#include "gui/test_app.h"

#include <cctype>

#include "base/utf8.h"

namespace gui {

// The 0.6 advance is repeated in layout_line, wrap_line and truncate_line, so change them
// together. Size 10 gives ascent 8, descent 2 and advance 6.
FontMetrics FixedTextSystem::metrics(FontId, float size)
{
    FontMetrics m;
    m.ascent = size * 0.8f;
    m.descent = size * 0.2f;
    m.em_advance = size * 0.6f;
    m.underline_position = size * 0.1f;
    return m;
}

std::shared_ptr<LineLayout const> FixedTextSystem::layout_line(std::string_view text, float font_size, std::span<TextRun const>)
{
    // Runs are not part of the key, since they do not affect the result: the same text at the same
    // size shares one layout whatever its styling.
    auto key = std::make_pair(std::string(text), font_size);
    if (auto it = m_cache.find(key); it != m_cache.end())
        return it->second;
    ++m_shaped;
    auto line = std::make_shared<LineLayout>();
    line->text = std::string(text);
    line->font_size = font_size;
    line->ascent = font_size * 0.8f;
    line->descent = font_size * 0.2f;
    float advance = font_size * 0.6f;
    size_t i = 0;
    float x = 0;
    while (i < text.size()) {
        // utf8_next moves i past the character, so its starting byte is saved first; glyph indices
        // are byte offsets, not character counts.
        size_t at = i;
        char32_t cp = base::utf8_next(text, i);
        line->glyphs.push_back({ 1, static_cast<std::uint32_t>(cp), { x, 0 }, at, false });
        x += advance;
    }
    line->width = x;
    m_cache[key] = line;
    return line;
}

// With size 10 and width 18, "ab cd" has glyphs at x 0, 6, 12, 18 and 24. The space records glyph
// 3 as a possible start; 'c' would end at 24, so byte 3 and x 18 are stored as the break.
WrappedLine FixedTextSystem::wrap_line(std::string_view text, float font_size, std::span<TextRun const> runs, float wrap_width)
{
    WrappedLine out;
    out.layout = layout_line(text, font_size, runs);
    auto const& g = out.layout->glyphs;
    float advance = font_size * 0.6f;
    // Greedy breaks after spaces.
    float line_start_x = 0;
    std::optional<size_t> last_break; // glyph index where a line may start
    for (size_t k = 0; k < g.size(); ++k) {
        float right = g[k].position.x + advance - line_start_x;
        bool is_space = g[k].glyph == ' ';
        // A space may hang past the edge without forcing a break, and a word with no break before
        // it simply overflows.
        if (right > wrap_width + 0.001f && !is_space && last_break && *last_break > 0) {
            size_t start = *last_break;
            out.wrap_indices.push_back(g[start].index);
            out.wrap_x.push_back(g[start].position.x);
            line_start_x = g[start].position.x;
            last_break.reset();
            // Goes back to the new line's first glyph, since those after it must be measured again
            // from the new line_start_x.
            k = start;
            continue;
        }
        if (is_space && k + 1 < g.size() && (out.wrap_indices.empty() || g[k + 1].index > out.wrap_indices.back()))
            last_break = k + 1;
    }
    return out;
}

std::shared_ptr<LineLayout const> FixedTextSystem::truncate_line(std::string_view text, float font_size, std::span<TextRun const> runs, float max_width, std::string_view ellipsis)
{
    auto full = layout_line(text, font_size, runs);
    if (full->width <= max_width)
        return full;
    float advance = font_size * 0.6f;
    size_t ell = base::utf16_length(ellipsis);
    size_t keep = 0;
    // Room for the ellipsis is reserved up front: at size 10, width 30 and a one-cell ellipsis,
    // four characters are kept. If not even one fits, the result is the ellipsis alone.
    while (keep < full->glyphs.size() && (static_cast<float>(keep + 1 + ell) * advance) <= max_width)
        ++keep;
    std::string cut = keep < full->glyphs.size() ? std::string(text.substr(0, full->glyphs[keep].index)) : std::string(text);
    return layout_line(cut + std::string(ellipsis), font_size, runs);
}

TestWindow::TestWindow(App& app, Window& window)
    : m_app(&app)
    , m_window(&window)
{
}

// The cast is unchecked, so the window must come from a headless platform, as TestApp's windows
// do.
HeadlessWindow& TestWindow::platform_window() { return static_cast<HeadlessWindow&>(m_window->platform_window()); }

bool TestWindow::dispatch(Action const& action) { return m_window->dispatch_action(action); }

void TestWindow::simulate_input(PlatformInput const& input) { platform_window().simulate_input(input); }

void TestWindow::simulate_mouse_move(Point p, std::optional<MouseButton> pressed, Modifiers m) { simulate_input(MouseMoveEvent { p, pressed, m }); }

void TestWindow::simulate_mouse_down(Point p, MouseButton b, Modifiers m, int clicks) { simulate_input(MouseDownEvent { b, p, m, clicks }); }

void TestWindow::simulate_mouse_up(Point p, MouseButton b, Modifiers m, int clicks) { simulate_input(MouseUpEvent { b, p, m, clicks }); }

// The move comes first so the window knows the pointer is at p before the button goes down.
void TestWindow::simulate_click(Point p, MouseButton b, Modifiers m)
{
    simulate_mouse_move(p, std::nullopt, m);
    simulate_mouse_down(p, b, m);
    simulate_mouse_up(p, b, m);
}

bool TestWindow::simulate_click(ElementId const& id, MouseButton b, Modifiers m)
{
    auto bounds = layout_snapshot().bounds_of(id);
    if (!bounds)
        return false;
    simulate_click(bounds->center(), b, m);
    return true;
}

void TestWindow::simulate_scroll(Point p, Point delta)
{
    simulate_mouse_move(p);
    simulate_input(ScrollWheelEvent { p, { ScrollDelta::Unit::Pixels, delta }, true, {}, TouchPhase::Moved });
}

void TestWindow::simulate_keystrokes(std::string_view keystrokes)
{
    auto parsed = Keystroke::parse_sequence(keystrokes);
    if (parsed.is_error())
        fatal("simulate_keystrokes: " + parsed.error());
    for (auto ks : parsed.value()) {
        auto const& m = ks.modifiers;
        // Chords with control, alt or platform get no typed text filled in here, while shift does:
        // "shift-a" types "A".
        if (!m.control && !m.alt && !m.platform) {
            if (ks.key == "space")
                ks.key_char = " ";
            else if (ks.key.size() == 1 && std::isprint(static_cast<unsigned char>(ks.key[0])))
                ks.key_char = m.shift ? std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(ks.key[0])))) : ks.key;
        }
        simulate_input(KeyDownEvent { ks, false });
        if (ks.key_char)
            simulate_input(TextInputEvent { *ks.key_char, true });
        simulate_input(KeyUpEvent { ks });
    }
}

void TestWindow::simulate_text(std::string_view text) { simulate_input(TextInputEvent { std::string(text) }); }

void TestWindow::simulate_resize(Size size) { platform_window().simulate_resize(size); }

TestApp::TestApp()
    : TestApp(Options {})
{
}

TestApp::TestApp(Options options)
{
    // Installed before App is constructed, so that anything reading the clock during start-up
    // already gets test time.
    base::set_clock(&m_clock);
    auto platform = Platform::headless();
    // Kept as a plain pointer because the App takes ownership below; it is valid only while m_app
    // lives.
    m_platform = platform.get();
    if (!options.real_text)
        m_fixed = std::make_unique<FixedTextSystem>();
    m_app = std::make_unique<App>(std::move(platform), m_fixed.get());
}

TestApp::~TestApp()
{
    // The app goes first, while the test clock is still installed; the clock pointer is then
    // cleared because m_clock dies with this object.
    m_app.reset();
    base::set_clock(nullptr);
}

void TestApp::run_until_idle()
{
    // Bounded: a view that animates at a frozen clock asks for a frame from every frame.
    for (int round = 0; round < 10; ++round) {
        m_platform->run_until_idle();
        // Read before the wait, after which the answer would be lost. Work that was still running
        // may have posted results to the platform, so another round is needed.
        bool busy = !m_app->background().is_idle();
        m_app->background().wait_idle();
        if (!busy && !m_platform->has_pending_work())
            break;
    }
}

// The clock jumps by the whole of d before the work runs, so a callback due halfway through
// already reads the final time.
void TestApp::advance_clock(Duration d)
{
    m_clock.advance(d);
    run_until_idle();
}

}
