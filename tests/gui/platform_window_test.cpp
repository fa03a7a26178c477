// The SDL platform in a real (hidden) window under Xvfb: the event loop, frames on
// request, cross-thread wake-ups, and SDL events translated into the program's input.

#include <gtest/gtest.h>

#include <SDL.h>
#include <thread>

#include "gui/platform.h"

using namespace gui;

namespace {

// Runs the SDL platform's real event loop against a hidden window and checks what comes out of it.
// Tests push hand-made SDL events into SDL's queue, addressed by window id, then call run_until,
// which pumps the loop until the expected inputs or frames have been recorded by the window's
// callbacks. The fixture opens a fresh platform and window for each test and skips it where SDL
// cannot start. Callbacks run on the test's own thread inside run, so they write to plain locals.
class SdlLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto p = Platform::sdl();
        // A skip in SetUp keeps the test body from running, so no test meets a null platform or
        // window.
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
        WindowOptions options;
        options.title = "platform test";
        options.size = { 320, 240 };
        options.visible = false;
        auto w = platform->open_window(options);
        ASSERT_TRUE(w.is_ok()) << w.error();
        window = std::move(*w);
        window->on_frame = [this] { window->draw(Scene {}, white()); };
    }
    // Runs the loop until `done` holds or twenty seconds pass.
    void run_until(std::function<bool()> done)
    {
        // Running out of time is not reported here, so callers check their own condition again
        // afterwards.
        auto give_up = base::clock().now() + std::chrono::seconds(20);
        // A std::function, so that the lambda can post itself again by name. It posts only when it
        // does not quit, so no check is left pending with references to these locals once run
        // returns.
        std::function<void()> check = [&] {
            if (done() || base::clock().now() > give_up)
                platform->quit();
            else
                platform->post_at(base::clock().now() + std::chrono::milliseconds(5), check);
        };
        platform->run([&] { check(); });
    }
    Uint32 sdl_window_id()
    {
        // The window is found by its title; ids that belong to no window give null and are passed
        // over.
        for (Uint32 id = 1; id < 64; ++id) {
            if (auto* w = SDL_GetWindowFromID(id); w && std::string_view(SDL_GetWindowTitle(w)) == "platform test")
                return id;
        }
        return 0;
    }
    // Queues a key press and, when typed is given, the text event that SDL sends after such a
    // press. A null typed stands for a key that produces no text, such as a shortcut.
    void push_key(SDL_Keycode key, Uint16 mod, char const* typed = nullptr)
    {
        SDL_Event e {};
        e.type = SDL_KEYDOWN;
        e.key.windowID = sdl_window_id();
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
        if (typed) {
            SDL_Event t {};
            t.type = SDL_TEXTINPUT;
            t.text.windowID = e.key.windowID;
            // The event is zeroed and the last byte is left alone, so the text stays terminated
            // even when it is cut short.
            std::strncpy(t.text.text, typed, sizeof t.text.text - 1);
            SDL_PushEvent(&t);
        }
    }
    // Declared before the window, so the window is destroyed first.
    std::unique_ptr<Platform> platform;
    std::unique_ptr<PlatformWindow> window;
};

}

TEST_F(SdlLoop, FramesAreDrawnOnlyWhenRequestedAndNotFasterThanTheMinimum)
{
    std::vector<base::Instant> frames;
    window->on_frame = [&] {
        frames.push_back(base::clock().now());
        window->draw(Scene {}, white());
    };
    window->set_min_frame_interval(std::chrono::milliseconds(100));
    run_until([&] { return frames.size() == 1; });
    ASSERT_EQ(frames.size(), 1u);
    // Idle for a while: no request, no frame.
    auto until = base::clock().now() + std::chrono::milliseconds(150);
    // The wait of 150 ms is longer than the 100 ms minimum interval, so a frame merely held back
    // by that limit would have appeared by now.
    run_until([&] { return base::clock().now() > until; });
    EXPECT_EQ(frames.size(), 1u);
    window->request_frame();
    window->request_frame();
    run_until([&] { return frames.size() == 2; });
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_GE(frames[1] - frames[0], std::chrono::milliseconds(100));
    EXPECT_TRUE(window->capture_rgba().is_ok());
}

TEST_F(SdlLoop, PostFromAnotherThreadWakesTheLoop)
{
    bool ran = false;
    std::thread::id ran_on;
    // Lives outside the start callback, which returns while the thread is still sleeping; it is
    // joined after run has ended.
    std::thread worker;
    platform->run([&] {
        worker = std::thread([&] {
            // Gives the loop time to run out of work and wait, so that the post has to wake it.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            platform->post([&] {
                ran = true;
                ran_on = std::this_thread::get_id();
                platform->quit();
            });
        });
    });
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(SdlLoop, KeysBecomeKeystrokesWithTheirText)
{
    std::vector<PlatformInput> inputs;
    window->on_input = [&](PlatformInput const& in) { inputs.push_back(in); };
    push_key(SDLK_t, KMOD_LCTRL);
    push_key(SDLK_a, KMOD_LSHIFT, "A");
    push_key(SDLK_RETURN, KMOD_NONE);
    push_key(SDLK_F5, KMOD_LALT);
    push_key(SDLK_LEFTBRACKET, KMOD_NONE, "[");
    SDL_Event wheel {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = sdl_window_id();
    // SDL counts a turn away from the user as positive, while the scroll delta has the opposite
    // sign: 1 here arrives as -1 line.
    wheel.wheel.y = 1;
    wheel.wheel.preciseY = 1;
    SDL_PushEvent(&wheel);
    // Five key presses, two texts and one wheel turn make eight inputs.
    run_until([&] { return inputs.size() >= 8; });

    std::vector<std::string> keys;
    std::vector<std::string> texts;
    for (auto const& in : inputs) {
        // Writes a keystroke as its name, plus "=" and the character it typed if there is one:
        // shift-a with "A" ends in "=A", while ctrl-t has no such part.
        if (auto const* k = std::get_if<KeyDownEvent>(&in))
            keys.push_back(k->keystroke.to_string() + (k->keystroke.key_char ? "=" + *k->keystroke.key_char : ""));
        if (auto const* t = std::get_if<TextInputEvent>(&in)) {
            EXPECT_TRUE(t->follows_key_down);
            texts.push_back(t->text);
        }
    }
    // Parsing the expected names keeps the test independent of how to_string spells modifiers. The
    // character on a key press comes from the text event queued right behind it, so the keys
    // pushed without text show none.
    EXPECT_EQ(keys, (std::vector<std::string> { Keystroke::parse("secondary-t").value().to_string(), Keystroke::parse("shift-a").value().to_string() + "=A",
                        "enter", Keystroke::parse("alt-f5").value().to_string(), "[=[" }));
    EXPECT_EQ(texts, (std::vector<std::string> { "A", "[" }));
    auto const* scroll = std::get_if<ScrollWheelEvent>(&inputs.back());
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->delta.unit, ScrollDelta::Unit::Lines);
    EXPECT_EQ(scroll->delta.delta.y, -1); // wheel away from the user scrolls toward the start
}

TEST_F(SdlLoop, ClipboardRoundTrip)
{
    // Text beyond ASCII shows that the UTF-8 bytes survive the trip.
    platform->write_clipboard("剪贴板 text");
    EXPECT_EQ(platform->read_clipboard(), "剪贴板 text");
    EXPECT_GT(platform->primary_display_bounds().size.width, 0);
}

TEST_F(SdlLoop, TwoWindowsDrawTheirOwnFrames)
{
    WindowOptions options;
    options.title = "second";
    options.size = { 100, 80 };
    options.visible = false;
    auto second = platform->open_window(options);
    ASSERT_TRUE(second.is_ok()) << second.error();
    Scene red, blue;
    Quad q;
    // Larger than both windows, so whichever pixel is read has the scene's colour.
    q.bounds = { { 0, 0 }, { 400, 400 } };
    q.background = rgb(0xff0000);
    red.push(q);
    q.background = rgb(0x0000ff);
    blue.push(q);
    // Both windows draw before either is captured, so a frame that landed in the wrong window
    // would show up as the wrong colour.
    window->draw(red, white());
    (*second)->draw(blue, white());
    auto a = window->capture_rgba(), b = (*second)->capture_rgba();
    ASSERT_TRUE(a.is_ok() && b.is_ok());
    EXPECT_EQ(a->width, 320);
    EXPECT_EQ(b->width, 100);
    EXPECT_EQ(a->pixel(10, 10), (std::array<std::uint8_t, 4> { 255, 0, 0, 255 }));
    EXPECT_EQ(b->pixel(10, 10), (std::array<std::uint8_t, 4> { 0, 0, 255, 255 }));
    bool closed = false;
    (*second)->on_closed = [&] { closed = true; };
    (*second)->close();
    // No loop runs in between, so close has to call on_closed before it returns.
    EXPECT_TRUE(closed);
    EXPECT_TRUE((*second)->capture_rgba().is_error());
    // Blue this time, to tell a new frame from the red one drawn before the other window closed.
    window->draw(blue, white());
    EXPECT_EQ(window->capture_rgba()->pixel(10, 10), (std::array<std::uint8_t, 4> { 0, 0, 255, 255 }));
}

TEST(SdlPlatform, AWindowMayOutliveItsPlatform)
{
    auto platform = Platform::sdl();
    if (!platform)
        GTEST_SKIP() << platform.error();
    WindowOptions options;
    options.visible = false;
    auto window = (*platform)->open_window(options);
    ASSERT_TRUE(window.is_ok());
    (*window)->draw(Scene {}, white());
    // The arrow reaches the unique_ptr inside the result, so this destroys the platform while the
    // window object lives on. From here a capture reports an error, and requesting a frame or
    // closing must simply do no harm.
    platform->reset();
    EXPECT_TRUE((*window)->capture_rgba().is_error());
    (*window)->request_frame();
    (*window)->close();
}

TEST_F(SdlLoop, CompositionAndFileDropsArrive)
{
    std::vector<PlatformInput> inputs;
    window->on_input = [&](PlatformInput const& in) { inputs.push_back(in); };
    Uint32 id = sdl_window_id();
    SDL_Event edit {};
    edit.type = SDL_TEXTEDITING;
    edit.edit.windowID = id;
    std::strncpy(edit.edit.text, "日本語", sizeof edit.edit.text - 1);
    // Start and length count code points, and each of these characters takes three UTF-8 bytes:
    // the range starts at 1 × 3 = 3 and ends at (1 + 1) × 3 = 6.
    edit.edit.start = 1;
    edit.edit.length = 1;
    SDL_PushEvent(&edit);
    // The files between begin and complete are gathered into one input, so these four events and
    // the edit make two inputs in all.
    std::pair<Uint32, char const*> drops[] = { { SDL_DROPBEGIN, nullptr }, { SDL_DROPFILE, "/tmp/a b.txt" }, { SDL_DROPFILE, "/tmp/c" }, { SDL_DROPCOMPLETE, nullptr } };
    for (auto [type, file] : drops) {
        SDL_Event drop {};
        drop.type = type;
        drop.drop.windowID = id;
        // SDL 2 leaves it to the receiver to free this string with SDL_free, so it has to come
        // from SDL's allocator and not be a literal.
        drop.drop.file = file ? SDL_strdup(file) : nullptr;
        SDL_PushEvent(&drop);
    }
    run_until([&] { return inputs.size() >= 2; });
    ASSERT_EQ(inputs.size(), 2u);
    auto const* e = std::get_if<TextEditingEvent>(&inputs[0]);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "日本語");
    EXPECT_EQ(e->cursor_begin, 3u); // code points become UTF-8 bytes
    EXPECT_EQ(e->cursor_end, 6u);
    auto const* d = std::get_if<FileDropEvent>(&inputs[1]);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->paths, (std::vector<std::filesystem::path> { "/tmp/a b.txt", "/tmp/c" }));
}

// Events taken from SDL in one go (behind a slow frame) carry the modifiers as
// they stood at each event, not as they stand after the last of them.
TEST_F(SdlLoop, EventsQueuedTogetherKeepTheirOwnModifiers)
{
    std::vector<std::string> seen;
    window->on_input = [&](PlatformInput const& in) {
        // Looks at control alone: "none" means control is up, whatever else is held.
        auto mods = [](Modifiers m) { return std::string(m.control ? "ctrl" : "none"); };
        if (auto const* e = std::get_if<ModifiersChangedEvent>(&in))
            seen.push_back("changed " + mods(e->modifiers));
        else if (auto const* e = std::get_if<MouseMoveEvent>(&in))
            seen.push_back("move " + mods(e->modifiers));
        else if (auto const* e = std::get_if<MouseDownEvent>(&in))
            seen.push_back("down " + mods(e->modifiers));
        else if (auto const* e = std::get_if<MouseUpEvent>(&in))
            seen.push_back("up " + mods(e->modifiers));
    };
    Uint32 id = sdl_window_id();
    auto key = [&](Uint32 type, Uint16 mod) {
        SDL_Event e {};
        e.type = type;
        e.key.windowID = id;
        e.key.keysym.sym = SDLK_LCTRL;
        e.key.keysym.mod = mod; // as SDL fills it: the state once the key is in
        SDL_PushEvent(&e);
    };
    // SDL's mouse events have no modifier field, so the platform has to work out the state from
    // the key events that came before them in the queue.
    auto button = [&](Uint32 type) {
        SDL_Event e {};
        e.type = type;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 1;
        e.button.x = 40;
        e.button.y = 30;
        SDL_PushEvent(&e);
    };
    key(SDL_KEYDOWN, KMOD_LCTRL);
    SDL_Event move {};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = id;
    move.motion.x = 40;
    move.motion.y = 30;
    SDL_PushEvent(&move);
    button(SDL_MOUSEBUTTONDOWN);
    button(SDL_MOUSEBUTTONUP);
    key(SDL_KEYUP, KMOD_NONE);
    button(SDL_MOUSEBUTTONDOWN);
    button(SDL_MOUSEBUTTONUP);
    // All seven events were queued before the loop starts. The first four fall while control is
    // down and the last three after it is released; reading the final state for all would give
    // "none" throughout.
    run_until([&] { return seen.size() >= 7; });
    EXPECT_EQ(seen, (std::vector<std::string> { "changed ctrl", "move ctrl", "down ctrl", "up ctrl", "changed none", "down none", "up none" }));
}
