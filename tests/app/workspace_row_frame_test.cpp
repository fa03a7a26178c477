#include <gtest/gtest.h>

#include "app/workspace/row_frame.h"
#include "gui/div.h"
#include "gui/test_app.h"

using namespace std::chrono_literals;
using workspace::reorder::DragList;
using workspace::reorder::DragPhase;

namespace {

// Five project rows of 20 px and three terminal rows, as a sidebar lays them out.
class FrameRows {
public:
    gui::AnyElement render(gui::Window& window, gui::Context<FrameRows>& cx)
    {
        drag.begin_frame();
        drag.track_pointer();
        auto list = gui::div().id("list").flex().flex_col().w(200);
        for (size_t i = 0; i < 5; ++i)
            list.child(workspace::reorder::row_frame(drag, DragList::Projects, 0, i, gui::div().id({ "row", i }).h(20).w_full(), window, cx.app()));
        for (size_t i = 0; i < 3; ++i)
            list.child(workspace::reorder::row_frame(drag, DragList::Terminals, 1, i, gui::div().id({ "term", i }).h(20).w_full(), window, cx.app()));
        return list;
    }
    workspace::reorder::DragState drag;
};

struct RowFrame : ::testing::Test {
    gui::TestApp app;
    gui::TestWindow w = app.open_window<FrameRows>({ 300, 400 }, [](gui::Context<FrameRows>&) { return FrameRows(); });
    gui::Entity<FrameRows> rows = w.root<FrameRows>();

    void drag(std::function<void(workspace::reorder::DragState&)> fn)
    {
        rows.update(app, [&](FrameRows& r, gui::Context<FrameRows>& cx) {
            fn(r.drag);
            cx.notify();
        });
        for (int i = 0; i < 40; ++i)
            app.advance_clock(16ms);
        app.run_until_idle();
    }
    float top(gui::ElementId id) { return w.layout_snapshot().bounds_of(id)->origin.y; }
};

}

TEST_F(RowFrame, RowsMeasureThemselvesAndMakeRoomForTheDraggedRow)
{
    // The first frame measured every row.
    drag([](auto&) { });
    auto const& measured = rows.read(app).drag.rows[0];
    ASSERT_EQ(measured.size(), 5u);
    EXPECT_FLOAT_EQ(measured[2]->top(), 40);

    // Row 2 dragged down until its middle passes the middle of the last row.
    drag([](auto& d) {
        d.press_row(DragList::Projects, 0, 2, { 10, 50 });
        d.pointer_moved({ 10, 60 });
        d.pointer_moved({ 10, 50 + 45 });
    });
    EXPECT_EQ(rows.read(app).drag.phase, DragPhase::Dragging);
    EXPECT_EQ(rows.read(app).drag.target, 4u);
    EXPECT_NEAR(top({ "row", 3 }), 60 - 22, 0.5);
    EXPECT_NEAR(top({ "row", 4 }), 80 - 22, 0.5);
    EXPECT_NEAR(top({ "row", 1 }), 20, 0.5);
    // Another list stays where it is, and the slot shows the marker.
    EXPECT_NEAR(top({ "term", 0 }), 100, 0.5);
    EXPECT_TRUE(w.layout_snapshot().contains("drop-marker"));
}

TEST_F(RowFrame, ReduceMotionMovesNothingAndMarksTheTarget)
{
    app.app().set_reduce_motion(true);
    drag([](auto&) { });
    drag([](auto& d) {
        d.press_row(DragList::Projects, 0, 3, { 10, 70 });
        d.pointer_moved({ 10, 80 });
        d.pointer_moved({ 10, 70 - 45 });
    });
    EXPECT_EQ(rows.read(app).drag.target, 1u);
    EXPECT_NEAR(top({ "row", 1 }), 20, 0.01);
    EXPECT_NEAR(top({ "row", 2 }), 40, 0.01);
    // Moving up: the marker sits on the target row's top edge.
    auto marker = w.layout_snapshot().bounds_of("drop-marker");
    ASSERT_TRUE(marker);
    EXPECT_NEAR(marker->origin.y, 20, 0.01);
}
