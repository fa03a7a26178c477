// The meadow in a real window under Xvfb over a temporary hive: the ground,
// the hive, the queen, quorbs in the air, home and lost, their labels, and the
// quorb card opened by a launch. Screenshots go to /tmp/tarvel-meadow-*.png.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/meadow/canvas.h"
#include "app/meadow/meadow.h"
#include "app/meadow/sprites.h"
#include "app/meadow_support.h"
#include "app/kit/theme.h"
#include "base/fs.h"
#include "gui/gui.h"

#include "app/support/window_run.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// A hive as the `quorbs` tool leaves it: one directory per quorb with its record, brief and log.
struct HiveFixture {
    fs::path root = fs::temp_directory_path() / ("tarvel-meadow-window-" + std::to_string(::getpid()));
    fs::path hive = root / "hive";
    // A fixed project path gives the same ground on every run.
    fs::path project = fs::temp_directory_path() / "tarvel-meadow-window-project";

    HiveFixture()
    {
        fs::remove_all(root);
        fs::create_directories(project);
        auto now = static_cast<std::uint64_t>(base::unix_seconds());
        quorb("parser", R"({"name":"parser","branch":"quorb/parser","started_at":)" + std::to_string(now - 300) + "}",
            "# Rewrite the lexer\nSplit tokens on Unicode boundaries.\nKeep the old API.", "");
        quorb("docs", R"({"name":"docs","branch":"quorb/docs","started_at":)" + std::to_string(now - 120) + "}", "Update the README", "");
        quorb("tests", R"({"name":"tests","branch":"quorb/tests","started_at":)" + std::to_string(now - 60) + "}", "Cover the new parser", "");
        quorb("cleanup", R"({"name":"cleanup","started_at":)" + std::to_string(now - 900) + R"(,"finished_at":)" + std::to_string(now - 600) + "}", "Remove dead code",
            R"({"type":"result","subtype":"success","num_turns":4})");
        quorb("deploy", R"({"name":"deploy","started_at":)" + std::to_string(now - 800) + R"(,"finished_at":)" + std::to_string(now - 700) + "}", "Ship it",
            R"({"type":"result","subtype":"error_max_turns","is_error":true,"num_turns":80})");
    }
    ~HiveFixture()
    {
        fs::remove_all(root);
        fs::remove_all(project);
    }

    void quorb(std::string const& name, std::string const& meta, std::string const& brief, std::string const& log)
    {
        fs::create_directories(hive / name);
        EXPECT_TRUE(base::write_file_atomic(hive / name / "meta.json", meta).is_ok());
        EXPECT_TRUE(base::write_file_atomic(hive / name / "brief.md", brief).is_ok());
        if (!log.empty())
            std::ofstream(hive / name / "log.jsonl") << log << "\n";
    }
};

using window_run::near_rgb;
using window_run::rgb;

std::string describe(gui::CapturedImage const& image, int x, int y)
{
    auto px = image.pixel(x, y);
    char text[32];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", px[0], px[1], px[2]);
    return text;
}

class MeadowWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QUORBS_HOME", (fixture.root / "home").c_str(), 1);
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
    }
    void TearDown() override { theme::theme_is_dark = 0; }

    // Opens the meadow over the hive, lets `step` act after a few frames, and
    // captures once it has settled again.
    std::vector<gui::CapturedImage> capture(std::string const& name, bool dark, std::vector<std::function<void(gui::App&)>> steps)
    {
        theme::theme_is_dark = dark ? 1 : 0;
        std::vector<window_run::Act> acts;
        for (auto& s : steps)
            acts.push_back([s](gui::App& app, gui::Window&) { s(app); });
        auto notify = [&](gui::App& app, gui::Window&) { feed.update(app, [](meadow_support::FeedHolder&, gui::Context<meadow_support::FeedHolder>& cx) { cx.notify(); }); };
        // Spread the quorbs along their routes.
        std::map<std::string, float> const spread { { "parser", 0.62f }, { "docs", 0.35f }, { "tests", 0.12f }, { "deploy", 0.48f }, { "cleanup", 1.0f } };
        return window_run::shots_around(
            platform, [&](gui::App& app) -> gui::Window& { return open(app, spread); }, "/tmp/tarvel-meadow-" + name, std::move(acts), 4, 20, notify);
    }

    // The meadow over the hive with the quorbs at these points of their routes.
    gui::Window& open(gui::App& app, std::map<std::string, float> const& progress)
    {
        window_run::use_canvas_assets(app);
        model = std::make_shared<feed::Feed>(fixture.hive, fixture.project);
        model->update(true, static_cast<std::uint64_t>(base::unix_seconds()), {});
        for (auto const& [name, at] : progress)
            model->progress[name] = at;
        feed = app.new_entity<meadow_support::FeedHolder>([&] { return meadow_support::FeedHolder { model }; });
        meadow = meadow::Meadow::create(feed, app);
        return window_run::open<meadow_support::Stage>(app, { 1280, 768 }, [&](gui::Context<meadow_support::Stage>&) { return meadow_support::Stage { meadow }; });
    }

    HiveFixture fixture;
    std::unique_ptr<gui::Platform> platform;
    std::shared_ptr<feed::Feed> model;
    gui::Entity<meadow_support::FeedHolder> feed;
    gui::Entity<meadow::Meadow> meadow;
};

}

TEST_F(MeadowWindow, GroundHiveQueenAndQuorbs)
{
    auto images = capture("scene", true, { [&](gui::App& app) {
        feed.update(app, [](meadow_support::FeedHolder&, gui::Context<meadow_support::FeedHolder>& cx) { cx.emit(feed::QuorbLaunched { "parser" }); });
    } });
    ASSERT_EQ(images.size(), 2u);
    auto const& scene = images[0];
    ASSERT_EQ(scene.width, 1280);

    // 1280 × 768 at zoom 2: world (0, 0), the hive's corner, is at window (416, 360).
    auto view = meadow::fit_view({ {}, { 1280, 768 } }, 1, 0);
    ASSERT_EQ(view.zoom, 2);
    auto const& art = meadow::sprites();
    auto count_sprite_pixels = [&](meadow::Sprite const& sprite, gui::Point world) {
        int hits = 0, total = 0;
        for (auto const& r : sprite.rects) {
            auto at = view.to_window(world.x + r.x + r.width / 2.0f, world.y + r.y + r.height / 2.0f);
            ++total;
            hits += near_rgb(scene, int(at.x), int(at.y), rgb(r.color), 3) ? 1 : 0;
        }
        return std::pair { hits, total };
    };
    auto [hive_hits, hive_total] = count_sprite_pixels(art.hive, { 0, 0 });
    EXPECT_EQ(hive_hits, hive_total) << "the hive at world (0, 0)";
    // The queen bobs between two pixels and none above the hive; she stands at one of those heights.
    int queen_best = 0, queen_total = 0;
    for (float y : { -16.0f, -17.0f, -18.0f }) {
        auto [hits, total] = count_sprite_pixels(art.queen, { 0, y });
        queen_best = std::max(queen_best, hits);
        queen_total = total;
    }
    EXPECT_EQ(queen_best, queen_total) << "the queen over the hive";

    // Every quorb's body colour shows where its sprite stands (flutter moves it by at most one pixel).
    int bodies = 0;
    for (auto const& flight : meadow::flights_of(model->cards, model->progress)) {
        std::uint32_t h = meadow::name_hash(flight.name);
        auto origin = meadow::quorb_sprite_origin(flight, h, 1);
        auto at = view.to_window(origin.x + 6.5f, origin.y + 7.5f);
        std::uint32_t body = flight.state == hive::QuorbState::Lost ? meadow::grey_of(0xF6B85A) : 0xF6B85A;
        bool seen = false;
        for (int dy = -2; dy <= 2 && !seen; ++dy)
            seen = near_rgb(scene, int(at.x), int(at.y) + dy, rgb(body), 4);
        EXPECT_TRUE(seen) << flight.name << " at " << at.x << "," << at.y << " is " << describe(scene, int(at.x), int(at.y));
        bodies += seen;
    }
    EXPECT_EQ(bodies, 5);

    // The counters pill in the top-left corner: the dark floating surface at 0.92 over the ground,
    // whatever the ground there is (the terrain grows from the project's path, so from the
    // temporary folder's).
    auto over_some_ground = [&](int x, int y, std::array<int, 3> top) {
        auto px = scene.pixel(x, y);
        for (int c = 0; c < 3; ++c)
            if (px[c] + 3 < 0.92 * top[c] || px[c] > 0.92 * top[c] + 0.08 * 255 + 3)
                return false;
        return true;
    };
    EXPECT_TRUE(over_some_ground(18, 26, { 0x1E, 0x1D, 0x1A })) << describe(scene, 18, 26);

    // After the launch the card stands at (12, 48) on the floating surface.
    auto const& card = images[1];
    EXPECT_TRUE(near_rgb(card, 200, 60, rgb(0x1E1D1A), 6)) << describe(card, 200, 60);
    EXPECT_FALSE(near_rgb(scene, 200, 60, rgb(0x1E1D1A), 6));
}

TEST_F(MeadowWindow, LightCardAndLabels)
{
    auto images = capture("light", false, { [&](gui::App& app) {
        meadow.update(app, [](meadow::Meadow& m, gui::Context<meadow::Meadow>& cx) { m.toggle_detail("deploy", cx); });
    } });
    ASSERT_EQ(images.size(), 2u);
    // The light floating surface, and the lost quorb's state in red in its header.
    EXPECT_TRUE(near_rgb(images[1], 200, 60, rgb(0xFFFDFB), 6)) << describe(images[1], 200, 60);
    bool red = false;
    for (int x = 20; x < 200 && !red; ++x) {
        for (int y = 60; y < 90 && !red; ++y)
            red = near_rgb(images[1], x, y, rgb(0xDC2627), 40);
    }
    EXPECT_TRUE(red) << "the lost label";
}

// Three quorbs just leaving the hive stand almost on one spot: their labels are
// laid out apart, each still whole and near its quorb, none covering another.
TEST_F(MeadowWindow, LabelsOfQuorbsOnOneSpotDoNotCoverEachOther)
{
    std::vector<window_run::Shot> shots;
    std::vector<std::string> const names { "parser", "docs", "tests", "deploy" };
    auto all_tagged = [&](gui::App&, gui::Window& w) {
        for (auto const& n : names)
            if (!w.layout_snapshot().contains(gui::ElementId("tag-" + n)))
                return false;
        return true;
    };
    window_run::Options options;
    options.refresh_all = false;
    options.each_tick = [&](gui::App& app, gui::Window&) { feed.update(app, [](meadow_support::FeedHolder&, gui::Context<meadow_support::FeedHolder>& cx) { cx.notify(); }); };
    std::map<std::string, float> const start { { "parser", 0 }, { "docs", 0 }, { "tests", 0.01f }, { "deploy", 0.02f } };
    window_run::run(
        platform, [&](gui::App& app) -> gui::Window& { return open(app, start); }, { window_run::shoot(shots, "/tmp/tarvel-meadow-labels.png", 4, all_tagged) }, options);
    ASSERT_EQ(shots.size(), 1u);
    auto const& tree = shots[0].tree;
    std::vector<gui::Bounds> tags;
    for (auto const& n : names) {
        auto b = tree.bounds_of(gui::ElementId("tag-" + n));
        ASSERT_TRUE(b) << n;
        tags.push_back(*b);
    }
    // All four start from the hive's mouth, world (1.7, 0.4): 416 + 16 × 1.7 × 2 across.
    for (size_t i = 0; i < tags.size(); ++i) {
        EXPECT_NEAR(tags[i].left(), 416 + 54 - 32, 30) << names[i] << " left its quorb";
        for (size_t j = i + 1; j < tags.size(); ++j) {
            bool apart = tags[i].right() <= tags[j].left() || tags[j].right() <= tags[i].left() || tags[i].bottom() <= tags[j].top() || tags[j].bottom() <= tags[i].top();
            EXPECT_TRUE(apart) << names[i] << " and " << names[j] << " overlap";
        }
    }
}
