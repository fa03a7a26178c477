/*
 * Checks the isometric projection from board coordinates to screen offsets: x runs right and down,
 * y left and down, z straight up. The returned functions read the scale or offset variables again
 * on later calls, so those variables must outlive them.
 */
#include "app/game/projection.h"

#include <gtest/gtest.h>

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace game_projection_test {

using namespace game::factory;

namespace {

void expect_near(ScreenOffset got, ScreenOffset want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
}

}

TEST(FactoryProjection, AxesAndOrigin)
{
    float s = 1;
    auto project = iso_project(s);
    expect_near(project({ 0, 0, 0 }), { 0, 0 });
    // 0.7071 is the cosine of 45 degrees, and the drop is half of it.
    expect_near(project({ 1, 0, 0 }), { 0.70710677f, 0.35355338f });
    expect_near(project({ 0, 1, 0 }), { -0.70710677f, 0.35355338f });
    expect_near(project({ 0, 0, 1 }), { 0, -0.86603f });
    s = 40; // read on every call
    expect_near(project({ 0, 0, 0 }), { 0, 0 });
    expect_near(project({ 1, 0, 0 }), { 28.284271f, 14.142135f });
}

TEST(FactoryProjection, OffsetMovesThePointBeforeProjecting)
{
    float s = 3, ox = 2, oy = 1;
    auto shifted = iso_project_offset(s, ox, oy);
    expect_near(shifted({ 0, 0, 0 }), iso_project(s)({ 2, 1, 0 }));
    ox = 0;
    // The changed ox applies at once: the point becomes (0, 1, 2).
    expect_near(shifted({ 0, 0, 2 }), iso_project(s)({ 0, 1, 2 }));
}

TEST(FactoryProjection, BoardIsCentredAndLifted)
{
    float s = 10, h = 0.5f;
    auto board = board_project(s, h);
    // The centre (1.95, 0.6) is subtracted, and h lifts z from -0.5 to 0.
    expect_near(board({ 1.95f, 0.6f, -0.5f }), { 0, 0 });
    // x' = 1, y' = 0, z + h = 1
    expect_near(board({ 2.95f, 0.6f, 0.5f }), { 7.0710677f, 3.5355338f - 8.6603f });
}

}
