#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/feed/entity.h"
#include "gui/test_app.h"
#include "state_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void append_trace(fs::path const& hive, std::string const& tool)
{
    std::ofstream out(hive / "trace.jsonl", std::ios::app);
    out << R"({"tool":")" << tool << R"(","cli":"claude","at":1700000000000})" << "\n";
}

// A hive whose one quorb's record is a FIFO: reading it blocks until the test
// lets the writer go, then the FIFO is replaced by a plain file with the same
// record so later reads never block.
struct BlockingHive {
    test_env::TempHome home;
    fs::path hive = home.data() / "hives" / "p-1-1";
    fs::path meta = hive / "q1" / "meta.json";
    std::promise<void> release;
    std::thread writer;

    BlockingHive()
    {
        fs::create_directories(hive / "q1");
        append_trace(hive, "Read");
        EXPECT_EQ(::mkfifo(meta.c_str(), 0600), 0);
        writer = std::thread([this, released = release.get_future()] {
            std::string const record = R"({"name":"q1","started_at":1700000000})";
            // Bounded waits, so a reader on the wrong thread fails the test instead of hanging it.
            auto deadline = std::chrono::steady_clock::now() + 10s;
            int fd = -1;
            while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
                fd = ::open(meta.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // fails until a reader is there
                if (fd < 0)
                    std::this_thread::sleep_for(5ms);
            }
            released.wait_until(deadline);
            EXPECT_EQ(::write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
            ::close(fd);
            std::ofstream(hive / "q1" / "meta.tmp") << record;
            fs::rename(hive / "q1" / "meta.tmp", meta);
        });
    }
    void let_go()
    {
        if (!writer.joinable())
            return;
        release.set_value();
        writer.join();
    }
    ~BlockingHive() { let_go(); }
};

// Turns the UI loop only: posted work and due timers, never waiting for the pool.
void turn_ui_loop(gui::TestApp& app)
{
    for (int i = 0; i < 5; ++i) {
        app.platform().run_until_idle();
        std::this_thread::sleep_for(20ms);
    }
}

}

// The files are read on the pool: a read that blocks holds up the feed, never
// the window, and what it read is applied once, in order, when it is back.
TEST(LiveFeed, ReadsItsFilesOffTheUiThread)
{
    BlockingHive blocking;
    gui::TestApp app;
    auto live = feed::LiveFeed::create(blocking.hive, blocking.home.root(), app.app());
    turn_ui_loop(app);
    EXPECT_TRUE(live.read(app).is_reading());
    EXPECT_TRUE(live.read(app).model().cards.empty());
    EXPECT_EQ(live.read(app).model().minds->tool_uses, 0u);

    // A pass that falls due meanwhile waits for the read; the loop goes on.
    app.clock().advance(2s);
    turn_ui_loop(app);
    EXPECT_EQ(live.read(app).passes(), 0u);

    blocking.let_go();
    app.run_until_idle();
    auto const& model = live.read(app).model();
    ASSERT_EQ(model.cards.size(), 1u);
    EXPECT_EQ(model.cards[0].meta.name, "q1");
    EXPECT_EQ(model.minds->tool_uses, 1u);
    EXPECT_GE(live.read(app).passes(), 1u);
    EXPECT_FALSE(live.read(app).is_reading());
    // Later reads go on from where the first stopped.
    append_trace(blocking.hive, "Edit");
    app.advance_clock(2s);
    EXPECT_EQ(live.read(app).model().minds->tool_uses, 2u);
}

// A terminal closed while its feed reads: the read's result is dropped.
TEST(LiveFeed, DropsAReadWhoseFeedIsGone)
{
    BlockingHive blocking;
    gui::TestApp app;
    int applied = 0;
    {
        auto live = feed::LiveFeed::create(blocking.hive, blocking.home.root(), app.app());
        auto observation = app.app().observe(live, [&](gui::Entity<feed::LiveFeed> const&, gui::App&) { ++applied; });
        turn_ui_loop(app);
        EXPECT_TRUE(live.read(app).is_reading());
    }
    turn_ui_loop(app);
    blocking.let_go();
    app.run_until_idle();
    EXPECT_EQ(applied, 0);
}

TEST(LiveFeed, PacesItsPassesAndWakesOnHiveChanges)
{
    test_env::TempHome home;
    auto hive = home.data() / "hives" / "p-1-1";
    fs::create_directories(hive);
    append_trace(hive, "Read");

    gui::TestApp app;
    auto live = feed::LiveFeed::create(hive, home.root(), app.app());
    app.run_until_idle();
    // The traces already there are read as it starts.
    EXPECT_EQ(live.read(app).model().minds->tool_uses, 1u);
    EXPECT_TRUE(live.read(app).has_watcher());

    auto wait_for_tools = [&](std::uint64_t tools) {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (live.read(app).model().minds->tool_uses != tools && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            app.run_until_idle();
        }
        EXPECT_EQ(live.read(app).model().minds->tool_uses, tools);
    };

    // Off screen it still makes a pass every 2 s, and a change in the hive
    // wakes it at once: the badge and the cards never freeze.
    app.advance_clock(2s);
    app.advance_clock(2s);
    EXPECT_EQ(live.read(app).passes(), 2u);
    append_trace(hive, "Edit");
    wait_for_tools(2);
    EXPECT_EQ(live.read(app).passes(), 3u);

    // Switching on runs one full pass at once; then one pass per 2 s while idle.
    int notified = 0;
    auto observation = app.app().observe(live, [&](gui::Entity<feed::LiveFeed> const&, gui::App&) { ++notified; });
    live.update(app, [](feed::LiveFeed& f, gui::Context<feed::LiveFeed>& cx) { f.set_active(true, cx); });
    app.run_until_idle();
    EXPECT_EQ(live.read(app).passes(), 4u);
    EXPECT_GE(notified, 1);
    // A pass that finds nothing new asks the views for nothing.
    int before = notified;
    app.advance_clock(2s);
    EXPECT_EQ(live.read(app).passes(), 5u);
    EXPECT_EQ(notified, before);

    // A change in the hive wakes it at once and re-reads the tail.
    append_trace(hive, "Grep");
    wait_for_tools(3);
    EXPECT_EQ(live.read(app).passes(), 6u);
    EXPECT_GT(notified, before);

    // Off again: the passes go on at the slow pace.
    live.update(app, [](feed::LiveFeed& f, gui::Context<feed::LiveFeed>& cx) { f.set_active(false, cx); });
    for (int i = 0; i < 5; ++i)
        app.advance_clock(2s);
    EXPECT_EQ(live.read(app).passes(), 11u);
}
