/*
 * Lays out a page in a test window and checks that measured sizes reach state without causing
 * endless renders. One layer records the page's own size in its cells, the other puts the width of
 * a half-wide box into a shared room entity. A change of that entity notifies the page, which then
 * renders again, so equal measurements must not count as a change.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/kit/measure.h"
#include "gui/div.h"
#include "gui/test_app.h"

using workspace::dashboard::TitleRoom;
using workspace::measure::Edge;

namespace {

// A page that measures its own size and the width of a half-wide title.
class Page {
public:
    Page(gui::Context<Page>& cx)
        : room(cx.new_entity<TitleRoom>([] { return TitleRoom(); }))
    {
        observation = cx.observe(room, [](Page& self, gui::Entity<TitleRoom> const&, gui::Context<Page>& cx) {
            ++self.room_changes;
            cx.notify();
        });
    }
    gui::AnyElement render(gui::Window&, gui::Context<Page>& cx)
    {
        ++renders;
        return gui::div()
            .size_full()
            .relative()
            .child(workspace::measure::page_layer(cells, cx.weak_entity()))
            .child(gui::div().relative().w(gui::relative(0.5f)).h(20).child(workspace::measure::room_layer(room, 2, Edge::Width)));
    }
    gui::Entity<TitleRoom> room;
    gui::Subscription observation;
    workspace::measure::PageCells cells;
    int renders { 0 };
    int room_changes { 0 };
};

}

TEST(Measure, AChangedSizeRendersOnceMore)
{
    gui::TestApp app;
    auto w = app.open_window<Page>({ 400, 300 }, [](gui::Context<Page>& cx) { return Page(cx); });
    auto page = w.root<Page>();
    // Slot 2 is the one handed to room_layer; half of the 400 px window is 200.
    EXPECT_FLOAT_EQ(page.read(app).room.read(app).values[2], 200);
    EXPECT_FLOAT_EQ(page.read(app).cells.size->width, 400);
    int settled = page.read(app).renders;

    // A resize to the same size measures the same: no extra render.
    w.simulate_resize({ 400, 300 });
    app.run_until_idle();
    w.window().refresh();
    app.run_until_idle();
    EXPECT_EQ(page.read(app).renders, settled);

    w.simulate_resize({ 600, 300 });
    app.run_until_idle();
    EXPECT_FLOAT_EQ(page.read(app).cells.size->width, 600);
    EXPECT_FLOAT_EQ(page.read(app).room.read(app).values[2], 300);
    // One change for the first measurement, 200, and one for 300: the resize to the same size
    // added none.
    EXPECT_EQ(page.read(app).room_changes, 2);
    EXPECT_LE(page.read(app).renders, settled + 3);
}

TEST(Measure, NaNNeverComparesEqual)
{
    // NaN differs from itself, so even an array compared with itself is not the same, although its
    // second element matches.
    std::array<float, 2> a { NAN, 1 };
    EXPECT_FALSE(workspace::measure::same(a, a));
    EXPECT_TRUE(workspace::measure::same(std::array<float, 2> { 0, 1 }, std::array<float, 2> { 0, 1 }));
}
