// Entities, effects, globals, element state, timers and tasks on a test clock.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "gui/gui.h"

using namespace gui;
using namespace std::chrono_literals;

namespace {

struct Counter {
    int value { 0 };
};
struct Changed {
    int to;
};

struct Watcher {
    std::vector<std::string> log;
    Subscription a, b;
};

}

TEST(Entities, NotifyThenEmitReachObserversAndSubscribersInOrder)
{
    TestApp t;
    auto counter = t.new_entity<Counter>([] { return Counter {}; });
    std::vector<std::string> log;
    auto watcher = t.new_entity<Watcher>([&](Context<Watcher>& cx) {
        Watcher w;
        w.a = cx.observe(counter, [&](Watcher&, Entity<Counter> const& c, Context<Watcher>& cx) { log.push_back("observe " + std::to_string(c.read(cx).value)); });
        w.b = cx.subscribe(counter, [&](Watcher&, Entity<Counter> const&, Changed const& e, Context<Watcher>&) { log.push_back("event " + std::to_string(e.to)); });
        return w;
    });
    counter.update(t, [](Counter& c, Context<Counter>& cx) {
        c.value = 1;
        cx.notify();
        cx.emit(Changed { 1 });
        c.value = 2; // effects run after the update, so observers see the final value
    });
    EXPECT_EQ(log, (std::vector<std::string> { "observe 2", "event 1" }));

    // Dropping the subscription ends it; the observation stays.
    watcher.update(t, [](Watcher& w, Context<Watcher>&) { w.b.reset(); });
    counter.update(t, [](Counter&, Context<Counter>& cx) {
        cx.emit(Changed { 3 });
        cx.notify();
    });
    EXPECT_EQ(log.back(), "observe 2");
    EXPECT_EQ(log.size(), 3u);
}

TEST(Entities, ReleasedEntityIgnoresWeakUpdatesAndTellsReleaseObservers)
{
    TestApp t;
    bool released = false;
    std::optional<Entity<Counter>> strong = t.new_entity<Counter>([] { return Counter { 5 }; });
    auto weak = strong->downgrade();
    auto sub = t.app().observe_release(*strong, [&](App&) { released = true; });
    EXPECT_TRUE(weak.update(t, [](Counter& c, Context<Counter>&) { c.value++; }));
    strong.reset();
    t.app().flush_effects();
    EXPECT_FALSE(weak.update(t, [](Counter&, Context<Counter>&) { ADD_FAILURE(); }));
    EXPECT_TRUE(released);
}

TEST(Entities, GlobalsNotifyTheirObservers)
{
    TestApp t;
    int seen = 0;
    auto sub = t.app().observe_global<Counter>([&](App& app) { seen = app.global<Counter>().value; });
    t.app().set_global(Counter { 4 });
    EXPECT_EQ(seen, 4);
    t.app().update_global<Counter>([](Counter& c, App&) { c.value = 9; });
    EXPECT_EQ(seen, 9);
}

namespace {

struct Rendered {
    int renders { 0 };
    int clicks { 0 };
    bool show_stateful { true };
    AnyElement render(Window& window, Context<Rendered>& cx)
    {
        ++renders;
        auto root = div().id("root").size_full().flex().flex_col();
        root.child(div().id("button").w(100).h(30).on_click(cx.listener([](Rendered& self, ClickEvent const&, Window&, Context<Rendered>& cx) {
            self.clicks++;
            cx.notify();
        })));
        if (show_stateful)
            window.with_element_state<int>("stateful", [](int& n) { ++n; });
        return root;
    }
};

}

TEST(Views, RenderOnlyWhenNotifiedAndClicksLandOnTheElement)
{
    TestApp t;
    auto w = t.open_window<Rendered>({ 400, 300 }, [](Context<Rendered>&) { return Rendered {}; });
    auto view = w.root<Rendered>();
    EXPECT_EQ(view.read(t).renders, 1);
    // A redraw without a notification reuses the tree.
    w.window().refresh();
    t.run_until_idle();
    EXPECT_EQ(view.read(t).renders, 1);
    EXPECT_EQ(w.window().frame_count(), 2u);

    ASSERT_TRUE(w.simulate_click(ElementId("button")));
    t.run_until_idle();
    EXPECT_EQ(view.read(t).clicks, 1);
    EXPECT_EQ(view.read(t).renders, 2);
    // A click beside the button lands nowhere.
    w.simulate_click(Point { 200, 15 });
    t.run_until_idle();
    EXPECT_EQ(view.read(t).clicks, 1);
}

TEST(Views, ElementStateLivesWhileDrawnAndIsDroppedAfter)
{
    TestApp t;
    auto w = t.open_window<Rendered>({ 400, 300 }, [](Context<Rendered>&) { return Rendered {}; });
    auto view = w.root<Rendered>();
    auto bump = [&] {
        view.update(t, [](Rendered&, Context<Rendered>& cx) { cx.notify(); });
        t.run_until_idle();
    };
    bump();
    bump();
    // Frames that reuse the view's tree keep what its render used.
    w.window().refresh();
    t.run_until_idle();
    int n = 0;
    w.window().with_element_state<int>("stateful", [&](int& v) { n = v; });
    EXPECT_EQ(n, 3);
    view.update(t, [](Rendered& r, Context<Rendered>& cx) {
        r.show_stateful = false;
        cx.notify();
    });
    t.run_until_idle();
    view.update(t, [](Rendered& r, Context<Rendered>& cx) {
        r.show_stateful = true;
        cx.notify();
    });
    t.run_until_idle();
    w.window().with_element_state<int>("stateful", [&](int& v) { n = v; });
    EXPECT_EQ(n, 1);
}

TEST(Time, TimersRunOnTheTestClockAndDroppedTasksNeverRun)
{
    TestApp t;
    std::vector<int> fired;
    auto a = t.app().after(50ms, [&](App&) { fired.push_back(50); });
    auto b = t.app().after(20ms, [&](App&) { fired.push_back(20); });
    auto c = t.app().after(30ms, [&](App&) { fired.push_back(30); });
    c = Task<void>(); // replaced: cancelled
    t.run_until_idle();
    EXPECT_TRUE(fired.empty());
    t.advance_clock(25ms);
    EXPECT_EQ(fired, (std::vector<int> { 20 }));
    t.advance_clock(25ms);
    EXPECT_EQ(fired, (std::vector<int> { 20, 50 }));
}

TEST(Time, BackgroundWorkAppliesOnTheUiThreadUnlessCancelledOrReleased)
{
    TestApp t;
    auto ui = std::this_thread::get_id();
    auto counter = t.new_entity<Counter>([] { return Counter {}; });
    Task<void> kept = counter.update(t, [&](Counter&, Context<Counter>& cx) {
        return cx.spawn_background([&] { return std::this_thread::get_id() != ui ? 7 : -1; },
            [&](Counter& c, int r, Context<Counter>&) {
                EXPECT_EQ(std::this_thread::get_id(), ui);
                c.value = r;
            });
    });
    Task<void> dropped = counter.update(t, [&](Counter&, Context<Counter>& cx) {
        return cx.spawn_background([] { return 1; }, [](Counter& c, int, Context<Counter>&) { c.value = 100; });
    });
    dropped.cancel();
    t.run_until_idle();
    EXPECT_EQ(counter.read(t).value, 7);
}

TEST(Time, ChannelWakesTheUiLoopFromAnotherThread)
{
    TestApp t;
    auto counter = t.new_entity<Counter>([] { return Counter {}; });
    auto [tx, rx] = channel<int>();
    Task<void> task = counter.update(t, [&](Counter&, Context<Counter>& cx) {
        return cx.receive(std::move(rx), [](Counter& c, int m, Context<Counter>&) { c.value += m; });
    });
    std::thread sender([tx = std::move(tx)]() mutable {
        tx.send(2);
        tx.send(3);
    });
    sender.join();
    t.run_until_idle();
    EXPECT_EQ(counter.read(t).value, 5);
    task.cancel();
}

namespace {

struct Spinner {
    int renders { 0 };
    int frames_left { 3 };
    AnyElement render(Window& window, Context<Spinner>&)
    {
        ++renders;
        if (frames_left-- > 0)
            window.request_animation_frame();
        return div().size_full();
    }
};

}

TEST(Views, AnimationFrameRequestsRenderTheViewAgainUntilTheyStop)
{
    TestApp t;
    auto w = t.open_window<Spinner>({ 100, 100 }, [](Context<Spinner>&) { return Spinner {}; });
    t.run_until_idle();
    EXPECT_EQ(w.root<Spinner>().read(t).renders, 4);
    EXPECT_FALSE(w.platform_window().frame_requested());
}

namespace {

struct Child {
    int renders { 0 };
    AnyElement render(Window&, Context<Child>&)
    {
        ++renders;
        return div().w(10).h(10);
    }
};

struct Parent {
    Entity<Child> cached, fresh;
    AnyElement render(Window&, Context<Parent>&) { return div().size_full().child(cached).child(uncached(fresh)); }
};

}

TEST(Views, EmbeddedViewsRenderWhenNotifiedUncachedOnesInEveryFrame)
{
    TestApp t;
    auto w = t.open_window<Parent>({ 100, 100 }, [](Context<Parent>& cx) {
        return Parent { cx.new_entity<Child>([] { return Child {}; }), cx.new_entity<Child>([] { return Child {}; }) };
    });
    auto parent = w.root<Parent>();
    parent.update(t, [](Parent&, Context<Parent>& cx) { cx.notify(); });
    t.run_until_idle();
    auto const& p = parent.read(t);
    EXPECT_EQ(p.cached.read(t).renders, 1);
    EXPECT_EQ(p.fresh.read(t).renders, 2);
    p.cached.update(t, [](Child&, Context<Child>& cx) { cx.notify(); });
    t.run_until_idle();
    EXPECT_EQ(p.cached.read(t).renders, 2);
    EXPECT_EQ(p.fresh.read(t).renders, 3); // uncached: renders in every frame drawn
}

// A job that never ends (a stalled download, say) does not hold the pool's end,
// nor the next job's start; jobs not yet started are dropped, not run.
TEST(Time, EndingThePoolWaitsNoLongerThanItsGraceForStuckWork)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open { false };
        std::atomic<int> ran { 0 };
    };
    auto gate = std::make_shared<Gate>();
    auto started = std::make_shared<std::atomic<int>>(0);
    auto pool = std::make_unique<BackgroundPool>(2);
    for (int i = 0; i < 2; ++i)
        pool->spawn([gate, started] {
            ++*started;
            std::unique_lock lock(gate->mutex);
            gate->cv.wait(lock, [&] { return gate->open; });
        });
    pool->spawn([gate] { ++gate->ran; });
    while (started->load() < 2)
        std::this_thread::yield();
    auto t0 = std::chrono::steady_clock::now();
    pool.reset();
    // A condition with room to spare, not a speed target: without the grace it never returns.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_TRUE(background_work_abandoned());
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gate->ran.load(), 0);
}
