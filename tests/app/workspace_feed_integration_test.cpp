#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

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
    // The traces already there are read while it is built.
    EXPECT_EQ(live.read(app).model().tail.offset, fs::file_size(hive / "trace.jsonl"));
    EXPECT_TRUE(live.read(app).has_watcher());

    auto wait_for_tail = [&] {
        auto size = fs::file_size(hive / "trace.jsonl");
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (live.read(app).model().tail.offset != size && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            app.run_until_idle();
        }
        EXPECT_EQ(live.read(app).model().tail.offset, size);
    };

    // Off screen it still makes a pass every 2 s, and a change in the hive
    // wakes it at once: the badge and the cards never freeze.
    app.advance_clock(2s);
    app.advance_clock(2s);
    EXPECT_EQ(live.read(app).passes(), 2u);
    append_trace(hive, "Edit");
    wait_for_tail();
    EXPECT_EQ(live.read(app).passes(), 3u);

    // Switching on runs one full pass at once; then one pass per 2 s while idle.
    int notified = 0;
    auto observation = app.app().observe(live, [&](gui::Entity<feed::LiveFeed> const&, gui::App&) { ++notified; });
    live.update(app, [](feed::LiveFeed& f, gui::Context<feed::LiveFeed>& cx) { f.set_active(true, cx); });
    app.run_until_idle();
    EXPECT_EQ(live.read(app).passes(), 4u);
    EXPECT_GE(notified, 1);
    app.advance_clock(2s);
    EXPECT_EQ(live.read(app).passes(), 5u);

    // A change in the hive wakes it at once and re-reads the tail.
    append_trace(hive, "Grep");
    wait_for_tail();
    EXPECT_EQ(live.read(app).passes(), 6u);

    // Off again: the passes go on at the slow pace.
    live.update(app, [](feed::LiveFeed& f, gui::Context<feed::LiveFeed>& cx) { f.set_active(false, cx); });
    for (int i = 0; i < 5; ++i)
        app.advance_clock(2s);
    EXPECT_EQ(live.read(app).passes(), 11u);
}
