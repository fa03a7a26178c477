// The meadow's logic: the fitted view, the ground it asks for, the routes and
// sprites of the quorbs, the flight list and counters, the card's texts, and
// the meadow entity on a test clock (labels, the card's ramps, the cover).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "app/meadow/canvas.h"
#include "app/meadow/detail.h"
#include "app/meadow/meadow.h"
#include "sound/engine.h"
#include "app/meadow_support.h"
#include "gui/div.h"
#include "gui/test_app.h"
#include "texts/i18n.h"

namespace wt = world::terrain;

namespace {

using namespace std::chrono_literals;

// Sets just the name and state; tests that need a status or activity fill those in themselves.
hive::QuorbCard card(std::string name, hive::QuorbState state)
{
    hive::QuorbCard c;
    c.meta.name = std::move(name);
    c.state = state;
    return c;
}

bool same_rect(wt::TileRect a, wt::TileRect b) { return a.x_min == b.x_min && a.y_min == b.y_min && a.x_max == b.x_max && a.y_max == b.y_max; }

}

TEST(MeadowView, FitsTheHiveAndGardenInTheUncoveredPart)
{
    struct Case {
        float w, h, scale, cover;
        float zoom, camera_x, camera_y;
    };
    // The camera is the world point (112, 12.8) less half the uncovered size in world pixels,
    // rounded down. At zoom 2 that is 112 − 1280 / 4 = −208 and 12.8 − 768 / 4 = −179.2, hence
    // −180. The display scale of 2 in the second case changes nothing.
    Case const cases[] = {
        { 1280, 768, 1, 0, 2, -208, -180 },
        { 1280, 768, 2, 0, 2, -208, -180 },
        { 500, 300, 1, 0, 1, -138, -138 },
        // Half covered: (112, 12.8) sits in the middle of the left 640 pixels.
        { 1280, 768, 1, 0.5f, 1, -208, -372 },
    };
    for (auto const& c : cases) {
        auto view = meadow::fit_view({ { 10, 20 }, { c.w, c.h } }, c.scale, c.cover);
        EXPECT_EQ(view.zoom, c.zoom) << c.w << "x" << c.h << " @" << c.scale;
        EXPECT_EQ(view.camera_x, c.camera_x) << c.w << "x" << c.h;
        EXPECT_EQ(view.camera_y, c.camera_y) << c.w << "x" << c.h;
        EXPECT_EQ(view.origin_x, 10);
        EXPECT_EQ(view.origin_y, 20);
    }
    // The covered view still asks for ground under the card.
    gui::Bounds half { {}, { 1280, 768 } };
    auto covered = meadow::visible_tiles(half, meadow::fit_view(half, 1, 0.5f));
    // The right edge is reckoned from the full 1280 pixels, not the uncovered 640: 1072 / 16 = 67
    // tiles.
    EXPECT_EQ(covered.x_max, static_cast<int>(std::ceil((1280 - 208) / 16.0)));
}

TEST(MeadowView, GroundIsRebuiltOnlyWhenTheViewOutgrowsIt)
{
    gui::Bounds bounds { {}, { 1280, 768 } };
    auto tiles = meadow::visible_tiles(bounds, meadow::fit_view(bounds, 1, 0));
    // Low edges round down and high edges round up, so partly visible tiles count. Across: −208 /
    // 16 = −13 and (−208 + 640) / 16 = 27. Down: −180 / 16 = −11.25 gives −12, and (−180 + 384) /
    // 16 = 12.75 gives 13.
    EXPECT_TRUE(same_rect(tiles, { -13, -12, 27, 13 }));
    EXPECT_FALSE(meadow::ground_rebuild_rect(meadow::FIRST_GROUND_RECT, tiles));

    // Empty cache: the visible tiles snapped to blocks of 8 with one block of margin.
    auto fresh = meadow::ground_rebuild_rect(std::nullopt, tiles);
    ASSERT_TRUE(fresh);
    // Across, −13 lies in the block −16…−9 and the margin takes it to −24; 27 lies in 24…31 and
    // the margin takes it to 39.
    EXPECT_TRUE(same_rect(*fresh, { -24, -24, 39, 23 }));

    // Reaching x = 81: the union with the cache when it stays within 12,288 tiles…
    wt::TileRect small { 0, 0, 40, 20 };
    auto grown = meadow::ground_rebuild_rect(small, { 10, 2, 81, 18 });
    ASSERT_TRUE(grown);
    // The tiles snap to {0, −8, 95, 31}, which already encloses the small ground, so the union is
    // the same rectangle: 96 × 40 = 3,840 tiles.
    EXPECT_TRUE(same_rect(*grown, { 0, -8, 95, 31 }));
    // …else the wanted rectangle alone.
    auto replaced = meadow::ground_rebuild_rect(wt::TileRect { -200, -32, -100, 32 }, { 10, -12, 81, 13 });
    ASSERT_TRUE(replaced);
    // The union would run from (−200, −32) to (95, 32), which is 296 × 65 = 19,240 tiles and over
    // the limit, so the old ground is given up.
    EXPECT_TRUE(same_rect(*replaced, { 0, -24, 95, 23 }));

    // A canvas that shrinks at the same zoom shows fewer tiles and keeps the ground.
    gui::Bounds larger { {}, { 1400, 800 } }, smaller { {}, { 1290, 770 } };
    auto built = meadow::ground_rebuild_rect(std::nullopt, meadow::visible_tiles(larger, meadow::fit_view(larger, 1, 0)));
    ASSERT_TRUE(built);
    // The case depends on the zoom staying at 2: at zoom 1 the same pixels would span twice as
    // much world and could outgrow the ground.
    EXPECT_EQ(meadow::fit_view(smaller, 1, 0).zoom, 2);
    EXPECT_FALSE(meadow::ground_rebuild_rect(*built, meadow::visible_tiles(smaller, meadow::fit_view(smaller, 1, 0))));
}

TEST(MeadowFlight, RoutesRunFromTheHiveToTheirSpot)
{
    std::uint32_t h = meadow::name_hash("q-alpha");
    // Divided by 100 this is a phase from 0 to 6.27, just under a full turn, so the name's hash
    // sets the starting height within 0.25 of 0.4.
    float k = static_cast<float>(h % 628);
    auto start = meadow::flight_point(h, 0, 0);
    EXPECT_FLOAT_EQ(start.x, 1.7f);
    EXPECT_NEAR(start.y, 0.4f + 0.25f * std::sin(k / 100), 1e-5);

    // The low part of the hash picks the angle and the bits from 12 up pick the radius, from 0.4
    // to 1.984. The spots fill a ring around (13.5, 0.5), flattened to 0.8 of its height.
    float a = static_cast<float>(h % 3600) / 3600 * 2 * std::numbers::pi_v<float>;
    float r = static_cast<float>((h >> 12) % 100) / 100 * 1.6f + 0.4f;
    // Index 3 has a bend, yet the end point below has no term for it: the bend vanishes at t = 1
    // and quorbs reach their own spot whatever their index.
    auto end = meadow::flight_point(h, 3, 1);
    EXPECT_NEAR(end.x, 13.5f + r * std::cos(a), 1e-5);
    EXPECT_NEAR(end.y, 0.5f + 0.8f * r * std::sin(a), 1e-5);

    // Bends 0, −1.6, +1.6, −3.2, +3.2: at t = 0.5 the curve moves by half the bend.
    float base = meadow::flight_point(h, 0, 0.5f).y;
    float const shift[] = { 0, -0.8f, 0.8f, -1.6f, 1.6f };
    for (std::uint64_t i = 0; i < 5; ++i)
        EXPECT_NEAR(meadow::flight_point(h, i, 0.5f).y - base, shift[i], 1e-5) << i;

    EXPECT_EQ(meadow::name_hash(""), 0x811c9dc5u);
}

TEST(MeadowFlight, TrailDotsStopShortOfTheQuorb)
{
    // In single precision 0.07 − 0.04 lies just above 0.03, as 0.96 − ε does below 0.96.
    EXPECT_TRUE(meadow::trail_steps(0.069f).empty());
    // Dots come every 0.03 and end 0.04 before the quorb. Here 0.08 − 0.04 = 0.04 has room for the
    // dot at 0.03 but not for one at 0.06; a full route has 0.96, which holds 32 steps.
    auto one = meadow::trail_steps(0.08f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FLOAT_EQ(one[0], 0.03f);
    EXPECT_EQ(meadow::trail_steps(1.0f).size(), 32u);
    EXPECT_TRUE(meadow::trail_steps(0).empty());
}

TEST(MeadowFlight, FlyingQuorbsFlutterOutOfStepAndTheQueenBobs)
{
    meadow::Flight flying { "q", 0, 0.5f, hive::QuorbState::Flying };
    std::uint32_t h = meadow::name_hash("q");
    // The hash's parity and the last argument together pick the wing pose, so the argument is
    // chosen from the parity to get each pose whatever the name hashes to.
    auto even = meadow::quorb_sprite_origin(flying, h, h % 2 == 0 ? 0 : 1);
    auto odd = meadow::quorb_sprite_origin(flying, h, h % 2 == 0 ? 1 : 0);
    EXPECT_EQ(even.x, odd.x);
    EXPECT_EQ(odd.y - even.y, 1);
    meadow::Flight lost = flying;
    lost.state = hive::QuorbState::Lost;
    // A lost quorb rests at the lower of the two heights.
    EXPECT_EQ(meadow::quorb_sprite_origin(lost, h, 0).y, odd.y);

    // The bob repeats every 1200: it starts at −17, is one pixel lower after a quarter (y grows
    // downward) and one pixel higher after three quarters. A time just below zero must not jump,
    // and seven whole periods plus 300 must match 300.
    EXPECT_EQ(meadow::queen_origin(0).y, -17);
    EXPECT_EQ(meadow::queen_origin(300).y, -16);
    EXPECT_EQ(meadow::queen_origin(900).y, -18);
    EXPECT_EQ(meadow::queen_origin(-5).y, -17);
    EXPECT_EQ(meadow::queen_origin(1200 * 7 + 300).y, -16);
}

TEST(MeadowSprites, SizesAndGreyMode)
{
    auto const& quorb = meadow::quorb_sprite();
    EXPECT_EQ(quorb.width, 16);
    EXPECT_EQ(quorb.height, 15);
    auto const& question = meadow::question_sprite();
    EXPECT_EQ(question.width, 8);
    EXPECT_EQ(question.height, 9);
    for (auto const* sprite : { &quorb, &question }) {
        for (auto const& r : sprite->rects) {
            EXPECT_LE(r.x + r.width, sprite->width);
            EXPECT_LE(r.y + r.height, sprite->height);
        }
    }
    // L = (30 R + 59 G + 11 B) / 100, then a quarter of the way to white.
    EXPECT_EQ(meadow::grey_of(0x000000), 0x3F3F3Fu);
    EXPECT_EQ(meadow::grey_of(0xFFFFFF), 0xFFFFFFu);
    // Worked through in whole numbers: (30 × 246 + 59 × 184 + 11 × 90) / 100 = 192, and 192 + (255
    // − 192) / 4 = 207, which is 0xCF.
    EXPECT_EQ(meadow::grey_of(0xF6B85A), 0xCFCFCFu);
}

TEST(MeadowScene, FlightsKeepEveryQuorbInTheAirAndTheLastEightHome)
{
    std::vector<hive::QuorbCard> cards;
    std::map<std::string, float> progress;
    for (int i = 0; i < 12; ++i)
        cards.push_back(card("home-" + std::to_string(i), hive::QuorbState::Home));
    // Placed second, this card is reached after the eight home places are used up when walking
    // from the end; it must be kept all the same because it is in the air.
    cards.insert(cards.begin() + 1, card("early", hive::QuorbState::Flying));
    cards.push_back(card("late", hive::QuorbState::Lost));
    progress["late"] = 0.25f;

    auto flights = meadow::flights_of(cards, progress);
    ASSERT_EQ(flights.size(), 10u);
    EXPECT_EQ(flights[0].name, "late");
    EXPECT_EQ(flights[0].progress, 0.25f);
    EXPECT_EQ(flights[1].name, "home-11");
    EXPECT_EQ(flights[8].name, "home-4");
    EXPECT_EQ(flights[9].name, "early");
    // A quorb without an entry in the progress map counts as being at the start of its route.
    EXPECT_EQ(flights[9].progress, 0.0f);
    // The index numbers the flights that were kept, without gaps; it is not the card's position in
    // the hive.
    for (size_t i = 0; i < flights.size(); ++i)
        EXPECT_EQ(flights[i].index, i);

    auto counts = meadow::count_states(cards);
    // The counters take in all the cards, including the four home quorbs that have no flight.
    EXPECT_EQ(counts.home, 12u);
    EXPECT_EQ(counts.flying, 1u);
    EXPECT_EQ(counts.lost, 1u);
}

namespace {
// The engine ignores every call until it runs; silent levels keep tests quiet.
void start_sound()
{
    sound::Levels quiet;
    quiet.master = 0;
    sound::start_engine(quiet);
}
float sound_activity() { return sound::snapshot()->activity; }
}

TEST(MeadowScene, ActivityLevelAndLabels)
{
    start_sound();
    struct Case {
        size_t flying;
        float level;
        float stored;
    };
    // The level fits 0.3 plus 0.25 for each flying quorb but stops rising at 1.05, where five
    // would otherwise give 1.55. The engine then holds it to at most 1, so the computed and stored
    // values differ in the last case.
    for (auto c : { Case { 0, 0.3f, 0.3f }, Case { 1, 0.55f, 0.55f }, Case { 5, 1.05f, 1.0f } }) {
        float level = meadow::activity_level(c.flying);
        EXPECT_FLOAT_EQ(level, c.level);
        sound::set_activity_level(level);
        EXPECT_FLOAT_EQ(sound_activity(), c.stored);
    }
    // Comparisons with NaN are false, so a plain clamp could let it through; the engine has to
    // store silence instead.
    sound::set_activity_level(NAN);
    EXPECT_EQ(sound_activity(), 0);

    // The percentage is rounded, 45.6 to 46, and progress outside 0 to 1 is clamped before it is
    // shown.
    EXPECT_EQ(meadow::label_status(hive::QuorbState::Flying, 0.456f), "46%");
    EXPECT_EQ(meadow::label_status(hive::QuorbState::Flying, 1.2f), "100%");
    EXPECT_EQ(meadow::label_status(hive::QuorbState::Flying, -1), "0%");
    EXPECT_EQ(meadow::label_status(hive::QuorbState::Lost, 0.5f), "lost");
    i18n::set_language("ja");
    EXPECT_EQ(meadow::label_status(hive::QuorbState::Lost, 0.5f), "迷子");
    // The language outlives this test, so it is set back for later tests in the same process that
    // expect English text.
    i18n::set_language("en");
}

TEST(QuorbCardDetail, ProgressBarClampsAndPads)
{
    EXPECT_EQ(meadow::progress_bar(0.5f), "[##########..........]  50%");
    EXPECT_EQ(meadow::progress_bar(1.0f), "[####################] 100%");
    EXPECT_EQ(meadow::progress_bar(1.7f), "[####################] 100%");
    EXPECT_EQ(meadow::progress_bar(-0.3f), "[....................]   0%");
    // The bar has 20 cells of 5% each and rounds to the nearest: 0.026 × 20 = 0.52 fills one cell,
    // and 2.6% reads as 3%. The number is padded to three places so that the text keeps its width.
    EXPECT_EQ(meadow::progress_bar(0.026f), "[#...................]   3%");
}

TEST(QuorbCardDetail, BriefIsCutAt640Characters)
{
    auto long_line = meadow::brief_lines(std::string(700, 'a'));
    ASSERT_EQ(long_line.size(), 1u);
    // The ellipsis counts towards the 640, so 639 letters remain.
    EXPECT_EQ(long_line[0], std::string(639, 'a') + "…");

    auto two = meadow::brief_lines(std::string(650, 'b') + "\nsecond");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], std::string(639, 'b') + "…");
    // The limit spans the whole brief, not each line. The first line uses it up, and the second
    // shrinks to an ellipsis.
    EXPECT_EQ(two[1], "…");

    // Characters, not bytes: 300 two-byte letters and a line break leave 339.
    std::string accents;
    for (int i = 0; i < 300; ++i)
        accents += "é";
    auto wide = meadow::brief_lines(accents + "\n" + std::string(400, 'c'));
    ASSERT_EQ(wide.size(), 2u);
    // The 338 letters and the ellipsis fill the 339 left. Counting bytes, the accents would take
    // 600 and leave just 39.
    EXPECT_EQ(wide[1], std::string(338, 'c') + "…");

    auto crlf = meadow::brief_lines("# Title\r\nbody\r\n");
    // The carriage returns are stripped, and the closing line break adds no empty last line.
    EXPECT_EQ(crlf, (std::vector<std::string> { "# Title", "body" }));
    EXPECT_TRUE(meadow::brief_lines("").empty());
}

TEST(QuorbCardDetail, ActivityShowsTheNewestFourOrTheStatus)
{
    auto c = card("q", hive::QuorbState::Flying);
    c.status = "reading the brief";
    // With no activity recorded, the status stands in for it.
    EXPECT_EQ(meadow::activity_lines(c), std::vector<std::string> { "> reading the brief" });
    c.activity = { "one", "two", "three", "four", "five" };
    // Activity is stored oldest first and shown newest first, so "one" falls off the end; the
    // status no longer appears.
    EXPECT_EQ(meadow::activity_lines(c), (std::vector<std::string> { "> five", "> four", "> three", "> two" }));
}

namespace {

// Runs a meadow on a test app with a manual clock, over a feed whose cards and progress are filled
// in by hand. Each test opens its own window, because several of them check what holds before a
// meadow is shown or set an option first.
struct MeadowFixture : ::testing::Test {
    // Declared before the entities, so it is destroyed after them.
    gui::TestApp app;
    // The process id keeps test processes that run side by side out of each other's folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tarvel-meadow-" + std::to_string(::getpid()));
    gui::Entity<meadow_support::FeedHolder> feed;
    gui::Entity<meadow::Meadow> meadow;

    void SetUp() override
    {
        // Has to come before the meadow exists, since levels set while the engine is not running
        // are lost.
        start_sound();
        std::filesystem::create_directories(dir / "hive");
        auto model = std::make_shared<feed::Feed>(dir / "hive", dir);
        model->cards = { card("q-one", hive::QuorbState::Flying), card("q-two", hive::QuorbState::Flying), card("q-done", hive::QuorbState::Home) };
        model->progress = { { "q-one", 0.5f }, { "q-two", 0.2f }, { "q-done", 1.0f } };
        feed = app.new_entity<meadow_support::FeedHolder>([&] { return meadow_support::FeedHolder { model }; });
        meadow = meadow::Meadow::create(feed, app.app());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    gui::TestWindow open(gui::Size size = { 1280, 768 })
    {
        return app.open_window<meadow_support::Stage>(size, [&](gui::Context<meadow_support::Stage>&) { return meadow_support::Stage { meadow }; });
    }
    meadow::Meadow const& state() { return meadow.read(app); }
    // Emits the launch event without touching the cards, so the name may be one the hive does not
    // have. Running until idle lets the meadow react and redraw before the caller looks at it.
    void launch(std::string name)
    {
        feed.update(app, [&](meadow_support::FeedHolder&, gui::Context<meadow_support::FeedHolder>& cx) { cx.emit(feed::QuorbLaunched { std::move(name) }); });
        app.run_until_idle();
    }
};

}

TEST_F(MeadowFixture, LabelsAppearFromTheSecondRenderOverTheirQuorbs)
{
    auto window = open();
    EXPECT_TRUE(window.layout_snapshot().contains("meadow-counters"));
    // Labels are placed from the canvas bounds, which are not known until the first frame has been
    // laid out. That frame records them, as the check below shows, but draws no labels itself.
    EXPECT_FALSE(window.layout_snapshot().contains("tag-q-one"));
    ASSERT_TRUE(*state().bounds());

    // The feed's next notification renders the labels; Home quorbs get none.
    feed.update(app, [](meadow_support::FeedHolder&, gui::Context<meadow_support::FeedHolder>& cx) { cx.notify(); });
    app.run_until_idle();
    auto const& snap = window.layout_snapshot();
    ASSERT_TRUE(snap.contains("tag-q-one"));
    EXPECT_TRUE(snap.contains("tag-q-two"));
    EXPECT_FALSE(snap.contains("tag-q-done"));

    // Flights are walked from the last card: q-two is index 1, q-one index 2.
    auto view = meadow::fit_view(**state().bounds(), 1, 0);
    // The expected place is worked out from the recorded bounds with the same functions, so index
    // and progress must match what the meadow derives for q-one.
    auto at = meadow::label_position({ "q-one", 2, 0.5f, hive::QuorbState::Flying }, view);
    auto tag = snap.bounds_of("tag-q-one");
    ASSERT_TRUE(tag);
    EXPECT_NEAR(tag->origin.x, at.x, 0.5);
    EXPECT_NEAR(tag->origin.y, at.y, 0.5);
    // Two quorbs are flying: 0.3 + 2 × 0.25. The one at home adds nothing.
    EXPECT_FLOAT_EQ(sound_activity(), 0.8f);
}

TEST_F(MeadowFixture, LaunchOpensTheCardAndLabelsToggleIt)
{
    auto window = open();
    launch("q-two");
    EXPECT_EQ(state().detail().value, std::optional<std::string>("q-two"));
    EXPECT_TRUE(window.layout_snapshot().contains("quorb-card"));
    EXPECT_TRUE(window.layout_snapshot().contains("close-quorb-card"));

    // A quorb that left the hive keeps the page but draws no card.
    launch("q-gone");
    EXPECT_EQ(state().detail().value, std::optional<std::string>("q-gone"));
    EXPECT_FALSE(window.layout_snapshot().contains("quorb-card"));

    // A later launch replaces the shown quorb.
    launch("q-one");
    EXPECT_EQ(state().detail().value, std::optional<std::string>("q-one"));
    // Lets the opening fade finish, so the click starts the closing from a fully shown card.
    app.advance_clock(1s);

    // Clicking the shown quorb's label closes the card with the fade.
    ASSERT_TRUE(window.simulate_click(gui::ElementId("tag-q-one")));
    app.run_until_idle();
    // While closing, the direction flips at once but the name stays, because the card still has to
    // be drawn as it fades.
    EXPECT_FALSE(state().detail().opening);
    EXPECT_EQ(state().detail().value, std::optional<std::string>("q-one"));
    app.advance_clock(100ms);
    EXPECT_TRUE(window.layout_snapshot().contains("quorb-card"));
    // At 100 ms the card is still there; by 300 ms the fade is over and the name is cleared with
    // it.
    app.advance_clock(200ms);
    EXPECT_FALSE(state().detail().value);
    EXPECT_FALSE(window.layout_snapshot().contains("quorb-card"));

    // Another label opens its own quorb; the close button closes it again.
    ASSERT_TRUE(window.simulate_click(gui::ElementId("tag-q-two")));
    app.run_until_idle();
    EXPECT_EQ(state().detail().value, std::optional<std::string>("q-two"));
    app.advance_clock(1s);
    ASSERT_TRUE(window.simulate_click(gui::ElementId("close-quorb-card")));
    app.advance_clock(1s);
    EXPECT_FALSE(state().detail().value);
}

TEST_F(MeadowFixture, CardFadesInOverTheRamp)
{
    auto window = open();
    launch("q-one");
    // Despite its name this returns the card's bounds; the vertical position shows how far the
    // ramp has come.
    auto opacity_at = [&] { return window.layout_snapshot().bounds_of("quorb-detail"); };
    ASSERT_TRUE(opacity_at());
    auto early = opacity_at()->origin.y;
    app.advance_clock(1s);
    auto settled = opacity_at()->origin.y;
    // The card settles 4 px upward while it fades in.
    EXPECT_NEAR(early - settled, 4, 0.01);
    EXPECT_NEAR(settled, 48, 0.01);
    // Once the ramp is done, another second must draw no frame: a settled card may not keep the
    // window animating.
    auto frames = window.window().frame_count();
    app.advance_clock(1s);
    EXPECT_EQ(window.window().frame_count(), frames);
}

TEST_F(MeadowFixture, ReduceMotionOpensAndClosesAtOnce)
{
    app.app().set_reduce_motion(true);
    auto window = open();
    launch("q-one");
    ASSERT_TRUE(window.layout_snapshot().bounds_of("quorb-detail"));
    // The card is at its final place although the clock has not moved.
    EXPECT_NEAR(window.layout_snapshot().bounds_of("quorb-detail")->origin.y, 48, 0.01);
    auto frames = window.window().frame_count();
    app.run_until_idle();
    EXPECT_EQ(window.window().frame_count(), frames);
    // Toggling the quorb already shown closes its card; without a fade the name is gone in the
    // same pass.
    meadow.update(app, [](meadow::Meadow& m, gui::Context<meadow::Meadow>& cx) { m.toggle_detail("q-one", cx); });
    app.run_until_idle();
    EXPECT_FALSE(state().detail().value);
    EXPECT_FALSE(window.layout_snapshot().contains("quorb-card"));
}

TEST_F(MeadowFixture, CoverNotifiesOnlyOnAChange)
{
    [[maybe_unused]] auto window = open();
    int notified = 0;
    auto watch = app.app().observe(meadow, [&](gui::Entity<meadow::Meadow> const&, gui::App&) { ++notified; });
    auto set = [&](float f) { meadow.update(app, [f](meadow::Meadow& m, gui::Context<meadow::Meadow>& cx) { m.set_cover(f, cx); }); };
    set(0);
    // The cover starts at 0, so setting 0 is no change and wakes no observer.
    EXPECT_EQ(notified, 0);
    set(0.4f);
    EXPECT_EQ(notified, 1);
    set(0.4f);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(state().cover(), 0.4f);
}

TEST_F(MeadowFixture, TheGroundIsBuiltWhenShownAndSharedByTheProjectsMeadows)
{
    // Made from the same feed, so both meadows belong to one project and can share its ground.
    auto other = meadow::Meadow::create(feed, app.app());
    app.run_until_idle();
    // Meadows never shown hold no ground.
    EXPECT_FALSE(state().ground());
    EXPECT_FALSE(other.read(app).ground());

    [[maybe_unused]] auto window = open();
    app.run_until_idle();
    ASSERT_TRUE(state().ground());
    ASSERT_TRUE(state().ground()->ground);
    // This window's view fits inside the first rectangle, so that fixed rectangle is built rather
    // than one snapped to the view.
    EXPECT_TRUE(same_rect(state().ground()->ground->rect, meadow::FIRST_GROUND_RECT));
    // Ground built for one meadow is not handed to another that has yet to be shown.
    EXPECT_FALSE(other.read(app).ground());

    [[maybe_unused]] auto second = app.open_window<meadow_support::Stage>({ 1280, 768 }, [&](gui::Context<meadow_support::Stage>&) { return meadow_support::Stage { other }; });
    // Both must hold the same cache, not two equal ones.
    EXPECT_EQ(other.read(app).ground(), state().ground());
}

TEST_F(MeadowFixture, AWideCanvasBuildsALargerGroundThatTheFirstBuildDoesNotReplace)
{
    // 2600 × 700 at zoom 1 reaches past x = 80, the edge of the first ground.
    [[maybe_unused]] auto window = open({ 2600, 700 });
    auto bounds = **state().bounds();
    auto tiles = meadow::visible_tiles(bounds, meadow::fit_view(bounds, 1, 0));
    // Makes sure the window is wide enough for the case: the camera is at 112 − 1300 = −1188, so
    // the right edge is 1412 / 16 = 88.25, rounded up to 89.
    ASSERT_GT(tiles.x_max, meadow::FIRST_GROUND_RECT.x_max);
    ASSERT_TRUE(state().ground()->ground);
    auto rect = state().ground()->ground->rect;
    EXPECT_TRUE(meadow::covers(rect, tiles));
    EXPECT_TRUE(state().ground()->ground->mesh);
    // Gives any build still waiting the chance to finish; the larger rectangle has to survive it.
    app.run_until_idle();
    EXPECT_TRUE(same_rect(state().ground()->ground->rect, rect));
}
