// The Ranks tab in a real window under Xvfb, signed in against the loopback
// leaderboard service, in both appearances. Screenshots go to
// /tmp/tarvel-ranks-*.png for a person to look at.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/ranks/ranks.h"
#include "app/ranks_service.h"
#include "app/support/window_run.h"
#include "gui/gui.h"
#include "state_env.h"
#include "texts/i18n.h"

// Its own namespace: a unity batch joins it to suites with a Shot of their own.
namespace ranks_window_test {

namespace {

using namespace std::chrono_literals;

struct RanksPage {
    gui::Entity<ranks::Ranks> ranks;
    gui::AnyElement render(gui::Window&, gui::Context<RanksPage>&)
    {
        return gui::div()
            .size_full()
            .bg(theme::pair(0x0F0E0C, 0xFCFAF6))
            .text_color(theme::pair(0xF8F5F1, 0x1A150F))
            .font_family(theme::ui_font().family)
            .text_size(theme::ui_font_size())
            .child(gui::AnyElement(ranks));
    }
};

using window_run::rgb;

struct Shot {
    gui::CapturedImage image;
    gui::LayoutSnapshot snapshot;
    std::shared_ptr<ranks::SceneLayout const> layout;
    std::shared_ptr<ranks::TheatreBoard const> board;
};

class RanksWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gui::Platform::sdl())
            GTEST_SKIP() << "no display";
    }
    void TearDown() override { theme::theme_is_dark = 0; }

    // The tab signed in as Ada with this week's board, once painted.
    Shot capture(bool dark, std::string const& name, std::string const& week)
    {
        theme::theme_is_dark = dark ? 1 : 0;
        ranks_test::Service service;
        service.set_board("week", week);
        auto platform = gui::Platform::sdl();
        if (!platform)
            return {};
        Shot shot;
        gui::Entity<ranks::Ranks> model;
        gui::Entity<hub::Hub> hub;
        auto loaded = [&](gui::App& app, gui::Window&) {
            auto const& r = model.read(app);
            return r.slot(r.window()) && r.slot(r.window())->board && r.theatre_cache()->layout;
        };
        auto shoot = [&](gui::App& app, gui::Window& window) {
            auto taken = window_run::capture(window, "/tmp/tarvel-ranks-" + name + ".png");
            shot.image = std::move(taken.image);
            shot.snapshot = std::move(taken.tree);
            auto& r = const_cast<ranks::Ranks&>(model.read(app));
            shot.layout = r.theatre_cache()->layout;
            shot.board = r.theatre_board(hub.read(app));
        };
        window_run::run(*platform,
            [&](gui::App& app) -> gui::Window& {
                window_run::use_program_assets(app);
                hub = app.new_entity<hub::Hub>([&] { return service.make_hub(); });
                model = ranks::Ranks::create(hub, app);
                hub.update(app, [](hub::Hub& h, gui::Context<hub::Hub>& cx) {
                    account::UsageSummary summary;
                    summary.today.input = 1200;
                    summary.week.input = 48'000;
                    summary.week.output = 9'000;
                    summary.all.input = 2'500'000;
                    h.apply_usage(summary, {}, cx);
                    ranks_test::Service::sign_in(h, cx);
                });
                model.update(app, [](ranks::Ranks& r, gui::Context<ranks::Ranks>& cx) { r.set_visible(true, cx); });
                return window_run::open<RanksPage>(app, { 1280, 800 }, [&](gui::Context<RanksPage>&) { return RanksPage { model }; });
            },
            { { 0, loaded, {} }, { 4, loaded, shoot } });
        return shot;
    }
};

// Where a cell of a person's sprite lands in the window, at rest.
gui::Point sprite_cell(ranks::SceneLayout const& l, ranks::ScenePerson const& p, float cx, float cy)
{
    float sf = l.scale_factor;
    return { l.origin.x + (p.x - 8 * p.scale + cx * p.scale) / sf, l.origin.y + (p.y - 16 * p.scale + cy * p.scale) / sf };
}

TEST_F(RanksWindow, TheStageTheWinnerAndTheViewerInBothAppearances)
{
    for (bool dark : { true, false }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto shot = capture(dark, dark ? "dark" : "light", ranks_test::board_json(12, "u1", 4));
        ASSERT_EQ(shot.image.width, 1280);
        ASSERT_TRUE(shot.layout && shot.board);
        auto const& l = *shot.layout;
        ASSERT_EQ(l.people.size(), 12u);
        auto const& P = ranks::theatre_palette(dark);
        float k = static_cast<float>(l.cell) / l.scale_factor;
        auto cell = [&](float x, float y) { return gui::Point { l.origin.x + x * k, l.origin.y + y * k }; };
        auto near = [&](gui::Point at, std::uint32_t colour, int tolerance = 8) {
            return window_run::near_rgb(shot.image.pixel(int(at.x), int(at.y)), rgb(colour), tolerance);
        };

        // The stage where the layout puts it: the screen face, the first podium's gold edge, the ground.
        EXPECT_TRUE(near(cell(l.screen.x + 1, l.screen.y + 1), P[22])) << "screen face";
        auto const& first = l.podiums[0];
        EXPECT_TRUE(near(cell(first.x + 1.5f, first.y + 0.5f), 0xE8B04A)) << "first podium's top row";
        EXPECT_TRUE(near(cell(2, static_cast<float>(l.vh) - 2), P[12], 10)) << "ground";

        // The winner wears the crown: its gold middle sits at cells 7..8, rows 2..4.
        auto const& winner = l.people[0];
        EXPECT_TRUE(near(sprite_cell(l, winner, 7.5f, 3.5f), 0xf7d477)) << "crown on the first place";
        auto chip = shot.snapshot.bounds_of({ "ranks-chip", size_t { 0 } });
        ASSERT_TRUE(chip);
        EXPECT_LE(chip->bottom(), sprite_cell(l, winner, 8, 0).y) << "the winner's chip sits above the head";
        EXPECT_GT(window_run::count_colour(shot.image, *chip, rgb(0xf8ba3f), 6), int(chip->size.width * chip->size.height / 3)) << "gold for the winner";

        // The viewer is fourth: their own gold chip rides above their name chip.
        ASSERT_EQ(shot.board->me, std::optional<size_t>(3));
        auto you = shot.snapshot.bounds_of("ranks-you");
        auto mine = shot.snapshot.bounds_of({ "ranks-chip", size_t { 3 } });
        ASSERT_TRUE(you && mine);
        EXPECT_LT(you->bottom(), mine->top());
        EXPECT_GT(window_run::count_colour(shot.image, *you, rgb(0xf8ba3f), 6), int(you->size.width * you->size.height / 3)) << "the gold you chip";
        EXPECT_LT(window_run::count_colour(shot.image, *mine, rgb(0xf8ba3f), 6), int(mine->size.width * mine->size.height / 10));

        // The usage card over the stage, top left, with this week's total picked out.
        auto card = shot.snapshot.bounds_of("ranks-usage");
        ASSERT_TRUE(card);
        EXPECT_NEAR(card->size.width, 280, 1);
        EXPECT_NEAR(card->left(), 12, 1);
    }
}

TEST_F(RanksWindow, TheViewerOutsideTheBoardGetsAnArrowInTheFrontRow)
{
    auto shot = capture(true, "crowd", ranks_test::board_json(14, "", 88));
    ASSERT_TRUE(shot.layout && shot.board);
    ASSERT_TRUE(shot.board->appended);
    auto const& l = *shot.layout;
    auto u = *shot.board->me;
    auto const& me = l.people[u];
    EXPECT_FALSE(me.on_stage);
    auto sprite = ranks::build_avatar(shot.board->seeds[u], false);
    float ua = std::max(0.5f * me.scale, 1.0f);
    float head = me.y - static_cast<float>(16 - sprite.top_row) * me.scale - ranks::person_hop(me, false, 0);
    // The arrow's widest row, 7 cells across, straight above the head.
    float top = std::round(head - 7 * ua);
    auto row = gui::Bounds { { l.origin.x + (me.x - 3 * ua) / l.scale_factor, l.origin.y + (top + 0.2f * ua) / l.scale_factor }, { 6 * ua / l.scale_factor, 0.6f * ua / l.scale_factor } };
    EXPECT_GE(window_run::count_colour(shot.image, row, rgb(0xf8ba3f), 10), int(row.size.width * std::max(row.size.height, 1.0f)) / 2) << "the viewer's arrow";
    auto you = shot.snapshot.bounds_of("ranks-you");
    ASSERT_TRUE(you);
    EXPECT_LT(you->bottom(), l.origin.y + top / l.scale_factor + 1) << "the you chip above the arrow";
}

}

namespace {

double relative_luminance(std::array<std::uint8_t, 4> px)
{
    auto lin = [](int c) {
        double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(px[0]) + 0.7152 * lin(px[1]) + 0.0722 * lin(px[2]);
}

}

// The signed-out prompt over the moving stage stands on a card of its own: its smallest
// text (the privacy note) reaches 4.5:1 against the card in both appearances. The usage
// card's title keeps to one line in each language.
TEST_F(RanksWindow, TheStateTextsReadAgainstTheirCardInBothAppearances)
{
    std::uint8_t language = i18n::ui_language;
    std::pair<bool, std::uint8_t> const runs[] = { { true, 2 }, { false, 0 }, { false, 1 } };
    for (auto [dark, lang] : runs) {
        SCOPED_TRACE(std::string(dark ? "dark " : "light ") + std::to_string(lang));
        theme::theme_is_dark = dark ? 1 : 0;
        i18n::ui_language = lang;
        test_env::TempHome home;
        auto platform = gui::Platform::sdl();
        ASSERT_TRUE(platform);
        gui::Entity<ranks::Ranks> model;
        gui::Entity<hub::Hub> hub;
        std::vector<window_run::Shot> shots;
        auto shown = [](gui::App&, gui::Window& w) { return w.layout_snapshot().contains("ranks-privacy"); };
        window_run::run(*platform,
            [&](gui::App& app) -> gui::Window& {
                window_run::use_program_assets(app);
                hub = app.new_entity<hub::Hub>([&] { return hub::Hub(home.data() / "account"); });
                hub.update(app, [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_state(hub::AccountState::signed_out(), cx); });
                model = ranks::Ranks::create(hub, app);
                model.update(app, [](ranks::Ranks& r, gui::Context<ranks::Ranks>& cx) { r.set_visible(true, cx); });
                return window_run::open<RanksPage>(app, { 1280, 800 }, [&](gui::Context<RanksPage>&) { return RanksPage { model }; });
            },
            { { 0, shown, {} }, window_run::shoot(shots, std::string("/tmp/tarvel-ranks-state-") + (dark ? "dark" : "light") + ".png", 4, shown) });
        ASSERT_EQ(shots.size(), 1u);
        auto const& shot = shots[0];
        auto card = shot.tree.bounds_of("ranks-state-card");
        auto note = shot.tree.bounds_of("ranks-privacy");
        ASSERT_TRUE(card && note);
        double ground = relative_luminance(shot.image.pixel(int(card->left() + 8), int(card->top() + 8)));
        double best = 1;
        for (int y = int(note->top()); y < int(note->bottom()); ++y)
            for (int x = int(note->left()); x < int(note->right()); ++x) {
                double l = relative_luminance(shot.image.pixel(x, y));
                best = std::max(best, (std::max(l, ground) + 0.05) / (std::min(l, ground) + 0.05));
            }
        EXPECT_GE(best, 4.5);
        auto title = shot.tree.bounds_of("ranks-usage-title");
        ASSERT_TRUE(title);
        EXPECT_LT(title->size.height, 1.8f * 0.75f * theme::ui_font_size()) << "the title wrapped";
    }
    i18n::ui_language = language;
}

// The usage card hides the stage under it (its surface is opaque) and its three
// columns are of one width, in every language and both appearances.
TEST_F(RanksWindow, TheUsageCardIsOpaqueAndItsColumnsLineUp)
{
    std::uint8_t language = i18n::ui_language;
    std::pair<bool, std::uint8_t> const runs[] = { { false, 0 }, { true, 1 }, { false, 2 } };
    for (auto [dark, lang] : runs) {
        SCOPED_TRACE(std::string(dark ? "dark " : "light ") + std::to_string(lang));
        i18n::ui_language = lang;
        auto shot = capture(dark, std::string("usage-") + (dark ? "dark-" : "light-") + std::to_string(lang), ranks_test::board_json(12, "u1", 4));
        auto card = shot.snapshot.bounds_of("ranks-usage");
        ASSERT_TRUE(card);
        // A line through the top padding, clear of the corners: the surface colour and nothing of the stage.
        auto surface = rgb(dark ? 0x1e1d1a : 0xfffdfb);
        int off = 0;
        for (int x = int(card->left() + 30); x < int(card->right() - 30); ++x)
            off += !window_run::near_rgb(shot.image, x, int(card->top() + 6), surface, 1);
        EXPECT_EQ(off, 0) << "the stage shows through the card";
        std::vector<gui::Bounds> columns;
        for (std::uint8_t w = 0; w < 3; ++w) {
            auto b = shot.snapshot.bounds_of({ "ranks-usage-column", w });
            ASSERT_TRUE(b);
            columns.push_back(*b);
        }
        // Each column starts on a whole pixel, at one pitch, so their texts stand alike in them;
        // together they fill the row inside the padding, each within a pixel of a third.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(columns[i].left(), std::round(columns[i].left())) << "column " << i << " starts between pixels";
            EXPECT_NEAR(columns[i].size.width, (card->size.width - 2 - 24 - 24) / 3, 1.0f) << "column " << i;
            EXPECT_NEAR(columns[i].top(), columns[0].top(), 0.5f);
        }
        EXPECT_EQ(columns[1].left() - columns[0].left(), columns[2].left() - columns[1].left());
        EXPECT_NEAR(columns[0].left(), card->left() + 13, 0.5f);
        EXPECT_NEAR(columns[2].right(), card->right() - 13, 0.5f);
    }
    i18n::ui_language = language;
}

}
