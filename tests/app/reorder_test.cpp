#include <gtest/gtest.h>

#include "app/workspace/reorder.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace reorder_test {

using namespace workspace::reorder;

namespace {

// Five 28 px rows with 2 px gaps, in a list from y 0 to 148.
DragState five_rows()
{
    DragState d;
    for (size_t i = 0; i < 5; ++i)
        d.geometry->record_row(DragList::Projects, i, { { 0, 30.0f * static_cast<float>(i) }, { 200, 28 } });
    d.geometry->list_bounds = gui::Bounds { { 0, 0 }, { 200, 148 } };
    d.begin_frame();
    return d;
}

}

TEST(Reorder, SmallMovementIsAClick)
{
    auto d = five_rows();
    ASSERT_TRUE(d.press_row(DragList::Projects, 0, 1, { 10, 40 }));
    EXPECT_FALSE(d.pointer_moved({ 10, 48 })); // exactly 8 px does not start a drag
    EXPECT_EQ(d.phase, DragPhase::Pressed);
    d.released();
    EXPECT_FALSE(d.list);
    EXPECT_FALSE(d.suppress_click);
}

TEST(Reorder, DragDownPastTheLastRowLandsLast)
{
    auto d = five_rows();
    d.press_row(DragList::Projects, 0, 2, { 10, 74 });
    ASSERT_TRUE(d.pointer_moved({ 10, 90 }));
    EXPECT_EQ(d.phase, DragPhase::Dragging);
    EXPECT_FLOAT_EQ(d.grab, 14);
    d.pointer_moved({ 10, 136 });
    d.track_pointer();
    EXPECT_EQ(d.target, 4u);
    EXPECT_FLOAT_EQ(d.desired_offset(3), -30);
    EXPECT_FLOAT_EQ(d.desired_offset(4), -30);
    EXPECT_FLOAT_EQ(d.desired_offset(1), 0);
    EXPECT_FLOAT_EQ(d.desired_offset(2), (120 + 28) - (60 + 28));
    EXPECT_TRUE(d.takes_part(DragList::Projects, 7));
    EXPECT_FALSE(d.takes_part(DragList::Terminals, 0));
    d.released();
    EXPECT_EQ(d.phase, DragPhase::Accepted);
    EXPECT_TRUE(d.suppress_click);
    std::optional<std::pair<size_t, size_t>> landing;
    auto now = base::clock().now();
    for (int i = 0; i < 400 && !landing; ++i)
        landing = d.finish_when_settled(now += std::chrono::milliseconds(16));
    ASSERT_TRUE(landing);
    EXPECT_EQ(*landing, (std::pair<size_t, size_t> { 2, 4 }));
    EXPECT_FALSE(d.list);
}

TEST(Reorder, ReleaseFarOutsideCancelsAndEscapeRules)
{
    auto d = five_rows();
    d.press_row(DragList::Projects, 0, 0, { 10, 10 });
    d.pointer_moved({ 10, 60 });
    d.track_pointer();
    d.pointer_moved({ 300, 60 }); // 100 px right of the list
    d.released();
    EXPECT_EQ(d.phase, DragPhase::Cancelled);
    EXPECT_EQ(d.target, d.source);
    EXPECT_TRUE(d.suppress_click);

    auto e = five_rows();
    e.press_row(DragList::Terminals, 3, 1, { 10, 40 });
    EXPECT_EQ(e.cancel(), Handled::No); // only pressed: clears and lets Escape travel on
    EXPECT_FALSE(e.list);
    auto f = five_rows();
    f.press_row(DragList::Projects, 0, 1, { 10, 40 });
    f.pointer_moved({ 10, 80 });
    EXPECT_EQ(f.cancel(), Handled::Stop);
    EXPECT_EQ(f.phase, DragPhase::Cancelled);
    // A press during a drag that is under way is ignored.
    EXPECT_FALSE(f.press_row(DragList::Projects, 0, 3, { 0, 0 }));
}

TEST(Reorder, UnmeasuredRowsCannotStartADrag)
{
    DragState d;
    d.press_row(DragList::Projects, 0, 0, { 0, 0 });
    EXPECT_FALSE(d.pointer_moved({ 0, 50 }));
    EXPECT_EQ(d.phase, DragPhase::Pressed);
    EXPECT_FLOAT_EQ(d.desired_offset(0), 0);
}

}
