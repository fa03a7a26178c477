// The headless platform: the loop tests pump by hand.

#include <gtest/gtest.h>

#include <thread>

#include "gui/platform_headless.h"

using namespace gui;

// Drives the headless platform by hand: tasks, timers and frames wait until run_until_idle runs
// them on the test's thread. Each window is reached from two sides, the PlatformWindow that
// open_window returns and the pointer from windows() that simulates input and inspects it. The
// later tests check the environment override, the refusals of open_url and reveal_path, and PNG
// writing.
TEST(HeadlessPlatform, RunsPostedTasksTimersAndRequestedFrames)
{
    // The clock is process-wide and points at this local, so it has to be cleared before the test
    // returns.
    base::TestClock clock;
    base::set_clock(&clock);
    auto platform = Platform::headless();
    auto window = platform->open_window({}).value();
    auto* headless = platform->windows().at(0);
    int frames = 0;
    window->on_frame = [&] {
        ++frames;
        window->draw(Scene {}, white());
    };
    std::vector<std::string> order;
    platform->post([&] { order.push_back("posted"); });
    // Joined at once, so this task is queued after "posted" and the expected order is fixed.
    std::thread([&] { platform->post([&] { order.push_back("from a thread"); }); }).join();
    platform->post_at(clock.now() + std::chrono::milliseconds(50), [&] { order.push_back("timer"); });

    platform->run_until_idle();
    EXPECT_EQ(order, (std::vector<std::string> { "posted", "from a thread" }));
    EXPECT_EQ(frames, 1); // a new window draws its first frame unasked
    EXPECT_EQ(headless->frames_drawn(), 1u);
    platform->run_until_idle();
    EXPECT_EQ(frames, 1); // nothing requested, nothing drawn

    // Time moves only here, so the timer set for start + 50 ms is due exactly now but stays
    // pending until the next pass.
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(platform->next_timer(), clock.now());
    window->request_frame();
    platform->run_until_idle();
    EXPECT_EQ(order.back(), "timer");
    EXPECT_EQ(frames, 2);
    EXPECT_FALSE(platform->has_pending_work());
    base::set_clock(nullptr);
}

TEST(HeadlessPlatform, AnAnimatingWindowDrawsOncePerPass)
{
    auto platform = Platform::headless();
    auto window = platform->open_window({}).value();
    int frames = 0;
    // Each frame asks for another, so a pass has to stop after one frame or it would never return;
    // the last request stays pending.
    window->on_frame = [&] {
        ++frames;
        window->request_frame();
    };
    platform->run_until_idle();
    platform->run_until_idle();
    EXPECT_EQ(frames, 2);
    EXPECT_TRUE(platform->has_pending_work());
}

TEST(HeadlessPlatform, InputReachesTheWindowAndCloseEndsCallbacks)
{
    auto platform = Platform::headless();
    auto window = platform->open_window({ "t", { 300, 200 }, Size { 100, 100 }, "app.test", true }).value();
    auto* headless = platform->windows().at(0);
    std::vector<size_t> kinds;
    bool closed = false;
    window->on_input = [&](PlatformInput const& in) { kinds.push_back(in.index()); };
    window->on_closed = [&] { closed = true; };
    headless->simulate_input(MouseDownEvent { MouseButton::Left, { 5, 5 }, {}, 2 });
    headless->simulate_resize({ 640, 480 }, 2);
    EXPECT_EQ(window->content_size(), (Size { 640, 480 }));
    EXPECT_EQ(window->scale_factor(), 2);
    EXPECT_EQ(headless->min_size(), (Size { 100, 100 }));
    window->close();
    EXPECT_TRUE(closed);
    headless->simulate_input(MouseUpEvent {});
    // The press and the resize make two; the release sent after close adds nothing.
    EXPECT_EQ(kinds.size(), 2u);
    window.reset();
    EXPECT_TRUE(platform->windows().empty());
}

TEST(Platform, AppearanceFollowsTheEnvironmentFirst)
{
    struct Case {
        char const* value;
        WindowAppearance expected;
    };
    for (auto c : { Case { "dark", WindowAppearance::Dark }, Case { "light", WindowAppearance::Light } }) {
        setenv("QUORBS_APPEARANCE", c.value, 1);
        auto platform = Platform::headless();
        // The qualified call runs Platform's own version, even where the headless class overrides
        // it.
        EXPECT_EQ(platform->Platform::appearance(), c.expected) << c.value;
    }
    unsetenv("QUORBS_APPEARANCE");
}

TEST(Platform, OpenUrlRefusesWhatAnOpenerWouldReadAsAnOption)
{
    auto platform = Platform::headless();
    EXPECT_TRUE(platform->Platform::open_url("--version").is_error());
    EXPECT_TRUE(platform->Platform::open_url("").is_error());
    EXPECT_TRUE(platform->Platform::reveal_path("/no/such/path/anywhere").is_error());
}

TEST(Platform, CapturedImagesWritePngs)
{
    // Four bytes a pixel, row by row: pixel (1, 0) starts at byte 4. Column 2 lies past the width
    // and reads as zeros.
    CapturedImage image { 2, 1, { 255, 0, 0, 255, 0, 0, 255, 128 } };
    EXPECT_EQ(image.pixel(1, 0), (std::array<std::uint8_t, 4> { 0, 0, 255, 128 }));
    EXPECT_EQ(image.pixel(2, 0), (std::array<std::uint8_t, 4> { 0, 0, 0, 0 }));
    auto path = std::filesystem::temp_directory_path() / "tarvel-platform-test.png";
    EXPECT_TRUE(write_png(image, path).is_ok());
    // A PNG signature alone is 8 bytes, so more has to follow it.
    EXPECT_GT(std::filesystem::file_size(path), 8u);
    std::filesystem::remove(path);
    EXPECT_TRUE(write_png(CapturedImage {}, path).is_error());
    EXPECT_TRUE(Platform::headless()->windows().empty());
}
