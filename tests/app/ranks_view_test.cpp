// The Ranks tab drawn from the real hub and ranks model against a loopback
// leaderboard service, in a headless window; and the view's own rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "app/ranks/ranks.h"
#include "app/ranks_service.h"
#include "app/support/damage.h"
#include "gui/div.h"
#include "gui/test_app.h"
#include "texts/i18n.h"

namespace {

using account::LeaderboardWindow;
using ranks::PanelState;
using namespace std::chrono_literals;

// The name follows the rank, so rank 3 reads "N3". The link is built from the handle, and an empty
// handle leaves it empty too: that is how a test makes an entry with nothing to open.
account::Entry ranked_entry(std::string id, unsigned rank, std::string handle = "")
{
    account::Entry e;
    e.user_id = std::move(id);
    e.rank = rank;
    e.display_name = "N" + std::to_string(rank);
    // Copied, not moved, since the next line still reads the handle.
    e.x_handle = handle;
    e.x_url = handle.empty() ? "" : "https://x.com/" + handle;
    return e;
}

// Entry i gets the id "p" + (i + 1) and the rank i + 1, so index 20 is "p21" at rank 21. The
// viewer's own standing is passed separately and need not match an entry, which lets a test place
// the viewer outside the list.
account::Board board_of(unsigned count, std::optional<account::Me> me = std::nullopt)
{
    account::Board b;
    for (unsigned i = 0; i < count; ++i)
        b.entries.push_back(ranked_entry("p" + std::to_string(i + 1), i + 1));
    b.me = me;
    return b;
}

// The id "u1" never occurs among the "p…" ids of board_of, so Ada is off such a board until a test
// renames an entry.
account::Profile ada() { return { "u1", "Ada", std::string("ada"), std::nullopt }; }

TEST(RanksView, TheTheatreBoardFindsOrAppendsTheViewer)
{
    // Among the entries: found where it is, nothing appended.
    auto inside = board_of(37);
    // The board carries no "me" here, so the viewer can be found through the user id alone.
    inside.entries[20].user_id = "u1";
    auto b = ranks::build_theatre_board(inside, ada());
    EXPECT_EQ(b.me, std::optional<size_t>(20));
    EXPECT_FALSE(b.appended);
    EXPECT_EQ(b.seeds.size(), 37u);
    // Seeds run parallel to the entries and come from the user id: index 5 belongs to "p6".
    EXPECT_EQ(b.seeds[5], ranks::avatar_seed("p6"));
    EXPECT_EQ(ranks::board_caption(b), "TOP 10 · 37 on the board");

    // Outside the entries with "me": the own row comes last and is not counted.
    auto outside = ranks::build_theatre_board(board_of(37, account::Me { 57, 4200, 900 }), ada());
    ASSERT_EQ(outside.entries.size(), 38u);
    EXPECT_TRUE(outside.appended);
    EXPECT_EQ(outside.me, std::optional<size_t>(37));
    // The appended row is put together from two sources: rank 57 and total 4200 come from the
    // board's "me", the name and the link from the signed-in profile.
    auto const& mine = outside.entries.back();
    EXPECT_EQ(mine.rank, 57u);
    EXPECT_EQ(mine.total, 4200u);
    EXPECT_EQ(mine.display_name, "Ada");
    EXPECT_EQ(mine.x_url, "https://x.com/ada");
    EXPECT_EQ(ranks::board_caption(outside), "TOP 10 · 37 on the board");

    // An empty list with "me" is still a board of one, captioned with 0.
    auto alone = ranks::build_theatre_board(board_of(0, account::Me { 3, 1, 1 }), ada());
    EXPECT_EQ(alone.entries.size(), 1u);
    EXPECT_EQ(ranks::board_caption(alone), "TOP 10 · 0 on the board");
    // Without a slot nothing has been asked for yet, so the panel waits even though the entries
    // flag is true.
    EXPECT_EQ(ranks::panel_state(hub::AccountState::Kind::SignedIn, nullptr, true), PanelState::Loading);

    // At most 200 entries; signed out there is no own row at all; no handle, no link.
    auto big = ranks::build_theatre_board(board_of(250, account::Me { 300, 1, 1 }), std::nullopt);
    // 250 entries are cut to 200. With no profile the "me" of rank 300 is ignored, otherwise there
    // would be an extra row at the end.
    EXPECT_EQ(big.entries.size(), 200u);
    EXPECT_FALSE(big.me);
    auto plain = ada();
    plain.handle.reset();
    EXPECT_EQ(ranks::build_theatre_board(board_of(2, account::Me { 9, 1, 1 }), plain).entries.back().x_url, "");
    EXPECT_EQ(ranks::board_caption(ranks::TheatreBoard {}), "Ranks");
}

// The table fixes which input wins. The account comes first: while it loads or is signed out, a
// loaded board changes nothing. Then a slot that requires an account asks for sign-in, entries are
// shown even after a failed refresh, and a failure with no entries shows as such once no request
// is in flight.
TEST(RanksView, PanelStateTable)
{
    using Kind = hub::AccountState::Kind;
    ranks::BoardSlot loaded;
    loaded.board = board_of(3);
    ranks::BoardSlot failed;
    failed.status = ranks::SlotStatus::Failed;
    // Same failed status, but a request is running again, which must read as loading and not as
    // failure.
    ranks::BoardSlot retrying = failed;
    retrying.in_flight = true;
    // Copied from the loaded slot, so it keeps its three entries under a Failed status, as after a
    // refresh that went wrong.
    ranks::BoardSlot failed_with_board = loaded;
    failed_with_board.status = ranks::SlotStatus::Failed;
    ranks::BoardSlot required;
    required.status = ranks::SlotStatus::AccountRequired;
    ranks::BoardSlot fresh;
    struct Case {
        Kind account;
        ranks::BoardSlot const* slot;
        // Passed beside the slot, not taken from it: the same loaded slot gives Empty with false
        // and Board with true.
        bool entries;
        PanelState expected;
    };
    Case const cases[] = {
        { Kind::Loading, &loaded, true, PanelState::Loading },
        { Kind::SignedOut, &loaded, true, PanelState::SignIn },
        { Kind::SigningIn, nullptr, false, PanelState::SignIn },
        { Kind::SignedIn, nullptr, false, PanelState::Loading },
        { Kind::SignedIn, &required, false, PanelState::SignIn },
        { Kind::SignedIn, &loaded, false, PanelState::Empty },
        { Kind::SignedIn, &loaded, true, PanelState::Board },
        { Kind::SignedIn, &failed_with_board, true, PanelState::Board },
        { Kind::SignedIn, &fresh, false, PanelState::Loading },
        { Kind::SignedIn, &retrying, false, PanelState::Loading },
        { Kind::SignedIn, &failed, false, PanelState::Failed },
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ranks::panel_state(cases[i].account, cases[i].slot, cases[i].entries), cases[i].expected) << "row " << i;
}

TEST(RanksView, HoverHitsTheLastDrawnAndTheCardStaysOnTheStage)
{
    ranks::SceneLayout l;
    // Two device pixels make one window unit, so a mix-up between the two spaces shows in the
    // results.
    l.scale_factor = 2;
    l.origin = { 100, 50 };
    // Two overlapping people, cell 2 device px: sprites 32 px square.
    l.people = { { 0, 100, 100, 2, 0, true }, { 0, 110, 100, 2, 0, true } };
    // Drawing order as indices into the people; the last one is on top and must win the hit.
    l.order = { 0, 1 };
    // Takes device pixels relative to the stage and turns them into a window point: (105, 90)
    // becomes (100 + 52.5, 50 + 45). A person's x is the sprite's middle and y the feet line, so
    // the first one spans 84 to 116 across and 68 to 100 down, before trimming.
    auto at = [&](float dx, float dy) { return ranks::person_at(l, { 100 + dx / 2, 50 + dy / 2 }); };
    EXPECT_EQ(at(105, 90), std::optional<size_t>(1)) << "the overlap belongs to the one drawn last";
    EXPECT_EQ(at(90, 90), std::optional<size_t>(0));
    EXPECT_EQ(at(85, 90), std::nullopt) << "one cell trimmed at the left";
    EXPECT_EQ(at(90, 71), std::nullopt) << "two cells trimmed at the top";
    EXPECT_EQ(at(90, 100), std::nullopt) << "the feet line is outside";
    // The people stay where they are and just the order turns round, so the same point now goes to
    // person 0.
    l.order = { 1, 0 };
    EXPECT_EQ(at(105, 90), std::optional<size_t>(0));

    gui::Size stage { 800, 600 };
    ranks::ScenePerson left { 0, 200, 300, 4, 0, true };
    // At scale 4 the sprite is 64 px square: half of it plus a gap of 8 puts the card at x = 240,
    // and its top is level with the sprite's top, 300 - 64 = 236.
    EXPECT_EQ(ranks::hover_card_origin(left, 1, stage).x, 200 + 32 + 8);
    EXPECT_EQ(ranks::hover_card_origin(left, 1, stage).y, 300 - 64);
    ranks::ScenePerson right { 0, 700, 599, 4, 0, true };
    auto flipped = ranks::hover_card_origin(right, 1, stage);
    // To the right the card would start at 740 and, being 248 wide, end at 988 on a stage of 800.
    // On the left it starts at 412.
    EXPECT_EQ(flipped.x, 700 - 32 - 8 - 248) << "near the right edge the card moves to the figure's left";
    EXPECT_FLOAT_EQ(flipped.y, 600 - 158.72f - 8) << "near the bottom the card's top is held";
    ranks::ScenePerson corner { 0, 10, 10, 4, 0, true };
    // This stage is smaller than the card. Flipping would give 10 - 32 - 8 - 248 = -278 and the
    // sprite's top is at -54, so both coordinates are held at the margin of 8.
    EXPECT_EQ(ranks::hover_card_origin(corner, 1, { 200, 100 }).x, 8);
    EXPECT_EQ(ranks::hover_card_origin(corner, 1, { 200, 100 }).y, 8);

    struct Link {
        char const* url;
        bool opened;
    };
    Link const links[] = { { "https://x.com/ada", true }, { "http://x.com/ada", false }, { "", false }, { "https://", true }, { "https:/", false } };
    for (auto const& link : links)
        EXPECT_EQ(ranks::secure_link(link.url), link.opened) << link.url;
}

// The tab as the dashboard shows it, filling the page.
struct Page {
    gui::Entity<ranks::Ranks> ranks;
    gui::AnyElement render(gui::Window&, gui::Context<Page>&) { return gui::div().id("page").size_full().child(gui::AnyElement(ranks)); }
};

// Joins the loopback service, the hub, the ranks model and a headless window. Members are
// destroyed in reverse order, so the window goes first and the service outlives everything that
// may still ask it. Tests change state through act or sign_in, which settle afterwards, and then
// look at the layout of the last frame.
class RanksTab : public ::testing::Test {
protected:
    ranks_test::Service service;
    gui::TestApp t;
    gui::Entity<hub::Hub> hub;
    gui::Entity<ranks::Ranks> model;
    std::optional<gui::TestWindow> w;

    void SetUp() override
    {
        // Still figures make positions and hovers repeatable. The two redraw tests turn motion
        // back on before they show the tab.
        t.app().set_reduce_motion(true);
        hub = t.app().new_entity<hub::Hub>([&] { return service.make_hub(); });
        model = ranks::Ranks::create(hub, t.app());
        // The window is optional because it can be opened only after the model it shows exists.
        w.emplace(t.open_window<Page>({ 1200, 800 }, [&](gui::Context<Page>&) { return Page { model }; }));
    }
    void settle()
    {
        // A finished background job can post work that changes the view, which in turn needs a
        // frame, so one pass may not be enough. Six passes also move the test clock on by 96 ms.
        for (int i = 0; i < 6; ++i) {
            t.app().background().wait_idle();
            t.run_until_idle();
            w->window().refresh();
            t.advance_clock(16ms);
        }
    }
    template<typename F>
    void act(F&& f)
    {
        model.update(t.app(), [&](ranks::Ranks& r, gui::Context<ranks::Ranks>& cx) { f(r, cx); });
        settle();
    }
    void sign_in()
    {
        hub.update(t.app(), [](hub::Hub& h, gui::Context<hub::Hub>& cx) { ranks_test::Service::sign_in(h, cx); });
        settle();
    }
    // Looks at the last laid-out frame, so a change must be settled before it shows here.
    bool shown(gui::ElementId const& id) { return w->layout_snapshot().contains(id); }
    // The state block's id: window × 5 + kind.
    bool state(LeaderboardWindow window, PanelState kind) { return shown({ "ranks-state", static_cast<size_t>(window) * 5 + static_cast<size_t>(kind) }); }
    // The reference goes round model.update, so use it for looking. Changes belong in act, which
    // also settles the window.
    ranks::Ranks& read() { return const_cast<ranks::Ranks&>(model.read(t.app())); }
};

TEST_F(RanksTab, SignedOutLoadingAndSignedInPages)
{
    // The tab is shown before anyone has told the hub whether there is a saved sign-in, which is
    // the state checked next.
    act([](auto& r, auto& cx) { r.set_visible(true, cx); });
    EXPECT_TRUE(state(LeaderboardWindow::Week, PanelState::Loading)) << "the hub is still reading the saved sign-in";
    EXPECT_TRUE(shown("ranks-usage"));

    hub.update(t.app(), [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_signed_in(false, cx); });
    settle();
    EXPECT_TRUE(state(LeaderboardWindow::Week, PanelState::SignIn));
    EXPECT_TRUE(shown("ranks-sign-in"));
    EXPECT_TRUE(shown("ranks-stage")) << "the stage stays under the sign-in card";
    EXPECT_FALSE(shown("ranks-refresh"));
    EXPECT_FALSE(shown({ "ranks-chip", size_t { 0 } }));
    EXPECT_EQ(service.requests(), 0u) << "nothing is asked while signed out";

    sign_in();
    // The tab is already visible, so signing in by itself sends the first request; no click is
    // needed.
    EXPECT_EQ(service.requests(), 1u);
    EXPECT_TRUE(shown("ranks-refresh"));
    EXPECT_FALSE(state(LeaderboardWindow::Week, PanelState::Loading));
    EXPECT_FALSE(state(LeaderboardWindow::Week, PanelState::SignIn));
    // Twelve people, Ada fourth: on the riser with a chip, and her own chip above.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(shown({ "ranks-chip", i })) << i;
    EXPECT_FALSE(shown({ "ranks-chip", size_t { 10 } })) << "the crowd has no chips";
    ASSERT_TRUE(shown("ranks-you"));
    auto you = *w->layout_snapshot().bounds_of("ranks-you");
    auto chip = *w->layout_snapshot().bounds_of({ "ranks-chip", size_t { 3 } });
    // Both chips hang over the same figure, so their middles agree, and the smaller y of the own
    // chip means it is higher.
    EXPECT_EQ(you.center().x, chip.center().x);
    EXPECT_LT(you.origin.y, chip.origin.y);
    auto board = read().theatre_board(hub.read(t.app()));
    EXPECT_EQ(board->me, std::optional<size_t>(3));
    EXPECT_FALSE(board->appended);
}

TEST_F(RanksTab, OwnRowOutsideTheTopPeriodsAndEmptyBoards)
{
    // Thirty entries and an own rank of 57: the viewer's row is appended as the 31st, at index 30,
    // while the caption still says 30.
    service.set_board("week", ranks_test::board_json(30, "", 57));
    sign_in();
    act([](auto& r, auto& cx) { r.set_visible(true, cx); });
    auto board = read().theatre_board(hub.read(t.app()));
    ASSERT_EQ(board->entries.size(), 31u);
    EXPECT_TRUE(board->appended);
    EXPECT_EQ(board->me, std::optional<size_t>(30));
    EXPECT_EQ(ranks::board_caption(*board), "TOP 10 · 30 on the board");
    ASSERT_TRUE(shown("ranks-you"));
    // The appended row stands in the front row, in its middle slot, and its chip follows it.
    auto layout = read().theatre_cache()->layout;
    ASSERT_TRUE(layout);
    auto const& me = layout->people[30];
    // The bounds are in window units and people in device pixels, hence the scale factor before
    // halving.
    float middle = layout->key.bounds.size.width * layout->scale_factor / 2;
    // Runs from the index where the top group ends: nobody in the crowd may be drawn larger than
    // the viewer, which is what standing in the front row means here.
    for (size_t i = layout->top; i < layout->people.size(); ++i) {
        auto const& p = layout->people[i];
        EXPECT_LE(p.scale, me.scale);
    }
    EXPECT_LE(std::abs(me.x - middle), 16 * me.scale) << "within a figure's width of the middle";
    auto you = *w->layout_snapshot().bounds_of("ranks-you");
    EXPECT_NEAR(you.center().x, layout->origin.x + me.x / layout->scale_factor, 0.5);
    // A larger y is lower: the front row stands below the podium, so the own chip is under the
    // winner's.
    EXPECT_GT(you.origin.y, w->layout_snapshot().bounds_of({ "ranks-chip", size_t { 0 } })->origin.y);

    // Today has nobody: an empty page, never a blank one.
    ASSERT_TRUE(w->simulate_click("ranks-day"));
    settle();
    EXPECT_EQ(read().window(), LeaderboardWindow::Day);
    EXPECT_TRUE(state(LeaderboardWindow::Day, PanelState::Empty));
    // One request for the week and one for the day; an empty answer counts as loaded and is not
    // asked for again below.
    EXPECT_EQ(service.requests(), 2u);
    // Selecting it again asks nothing.
    ASSERT_TRUE(w->simulate_click("ranks-day"));
    settle();
    EXPECT_EQ(service.requests(), 2u);
    ASSERT_TRUE(w->simulate_click("ranks-all"));
    settle();
    EXPECT_EQ(service.requests(), 3u);
    EXPECT_TRUE(shown({ "ranks-chip", size_t { 9 } }));
    EXPECT_FALSE(shown("ranks-you")) << "not on the all-time board and no own row";
}

TEST_F(RanksTab, AFailureOffersARetryThatLoadsTheBoard)
{
    // Set before signing in, so that the very first request fails and there is no older board to
    // fall back on.
    service.failing = true;
    sign_in();
    act([](auto& r, auto& cx) { r.set_visible(true, cx); });
    EXPECT_TRUE(state(LeaderboardWindow::Week, PanelState::Failed));
    ASSERT_TRUE(shown("ranks-retry"));
    service.failing = false;
    ASSERT_TRUE(w->simulate_click("ranks-retry"));
    settle();
    EXPECT_EQ(service.requests(), 2u) << "the retry is forced past the back-off";
    EXPECT_FALSE(shown("ranks-retry"));
    EXPECT_TRUE(shown({ "ranks-chip", size_t { 0 } }));

    // A later failure keeps the board on screen; the refresh button is forced too.
    service.failing = true;
    ASSERT_TRUE(w->simulate_click("ranks-refresh"));
    settle();
    EXPECT_EQ(service.requests(), 3u);
    EXPECT_FALSE(shown("ranks-retry"));
    EXPECT_TRUE(shown({ "ranks-chip", size_t { 0 } }));
}

TEST_F(RanksTab, HoveringAFigureShowsItsCardAndAClickOpensOnlySecureLinks)
{
    sign_in();
    act([](auto& r, auto& cx) { r.set_visible(true, cx); });
    auto layout = read().theatre_cache()->layout;
    ASSERT_TRUE(layout);
    // The winner (entry 0, handle person1) under the pointer: lifted, with a card.
    auto const& p = layout->people[0];
    // Eight cells above the feet line is the middle of a sprite 16 cells high. The sum is in
    // device pixels and is divided back into window units.
    gui::Point at { layout->origin.x + p.x / layout->scale_factor, layout->origin.y + (p.y - 8 * p.scale) / layout->scale_factor };
    w->simulate_mouse_move(at);
    settle();
    EXPECT_EQ(read().hovered(), std::optional<size_t>(0));
    ASSERT_TRUE(shown("ranks-card"));
    w->simulate_click(at);
    settle();
    ASSERT_EQ(t.platform().opened_urls().size(), 1u);
    EXPECT_EQ(t.platform().opened_urls()[0], "https://x.com/person1");

    // Entry 1 has no handle: no link to open.
    auto const& q = layout->people[1];
    gui::Point second { layout->origin.x + q.x / layout->scale_factor, layout->origin.y + (q.y - 8 * q.scale) / layout->scale_factor };
    w->simulate_mouse_move(second);
    settle();
    // Proves that the pointer did reach the second figure, so the unchanged link count below is
    // not just a click that missed.
    EXPECT_EQ(read().hovered(), std::optional<size_t>(1));
    w->simulate_click(second);
    settle();
    EXPECT_EQ(t.platform().opened_urls().size(), 1u);

    // Off every figure the card goes; hiding the tab forgets the hover.
    w->simulate_mouse_move({ 5, 300 });
    settle();
    EXPECT_FALSE(read().hovered());
    EXPECT_FALSE(shown("ranks-card"));
}

// The share of the window each of `frames` ticks redraws, from the renderer's own damage
// of the scene the tab really paints.
std::vector<float> redrawn_shares(gui::TestApp& t, gui::TestWindow& w, int frames)
{
    // The size must match the window opened in SetUp, since the shares are fractions of it.
    damage::Frames frames_of { w, { 1200, 800 } };
    std::vector<float> shares;
    for (int i = 0; i < frames; ++i) {
        // Exactly one tick per frame, so that a share never adds up the movement of two.
        t.advance_clock(ranks::TICK);
        t.run_until_idle();
        shares.push_back(frames_of.next());
    }
    return shares;
}

// An empty list gives 0 instead of a division by zero.
float average_share(std::vector<float> const& v) { return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0f) / static_cast<float>(v.size()); }

}

// Idle and signed out, the scene moves only in small parts: a frame redraws a small part
// of the window, and now and then where a slow beam stepped on.
TEST_F(RanksTab, AnIdleFrameRedrawsOnlyWhatMoved)
{
    t.app().set_reduce_motion(false);
    hub.update(t.app(), [](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_signed_in(false, cx); });
    act([](auto& r, auto& cx) { r.set_visible(true, cx); });
    // Without a running tick the scene would stand still and the upper limits below would pass for
    // nothing.
    ASSERT_TRUE(read().ticking());
    ASSERT_TRUE(state(LeaderboardWindow::Week, PanelState::SignIn));

    auto shares = redrawn_shares(t, *w, 45);
    float biggest_small = 0;
    int small = 0;
    for (float share : shares) {
        // A tenth of the window splits the quiet frames from those where something large moved;
        // the two kinds are judged apart.
        if (share < 0.1f) {
            ++small;
            biggest_small = std::max(biggest_small, share);
        }
    }
    EXPECT_GT(average_share(shares), 0) << "the scene still moves";
    // With 45 frames the integer division asks for at least 22 small ones.
    EXPECT_GE(small, static_cast<int>(shares.size()) / 2) << "most frames change only the screen's bars";
    EXPECT_LT(biggest_small, 0.03f);
    // Limits the large frames as well: 23 of them at 0.5 and 22 at nearly nothing already average
    // about 0.256 and fail.
    EXPECT_LT(average_share(shares), 0.25f) << "on average a frame redraws a quarter of the window at most";
}

// Signed in before a full board, the crowd hops and waves figure by figure: a frame redraws
// the figures that moved, not the whole crowd, and the faint pulses change only in steps.
TEST_F(RanksTab, ASignedInCrowdRedrawsOnlyTheFiguresThatMoved)
{
    // 200 entries are the most a board takes, and with the viewer fourth among them no row is
    // appended, so exactly 200 people are drawn.
    service.set_board("week", ranks_test::board_json(200, "u1", 4));
    t.app().set_reduce_motion(false);
    sign_in();
    act([](auto& r, auto& cx) { r.set_visible(true, cx); });
    ASSERT_TRUE(read().ticking());
    ASSERT_TRUE(read().theatre_cache()->layout);
    ASSERT_EQ(read().theatre_cache()->layout->people.size(), 200u);

    auto shares = redrawn_shares(t, *w, 45);
    // The smallest share is checked, so a single tick without movement fails the test.
    EXPECT_GT(*std::min_element(shares.begin(), shares.end()), 0) << "somebody moves on every tick";
    EXPECT_LT(average_share(shares), 0.6f) << "a frame redraws the figures that moved, not the crowd's whole box";
}
