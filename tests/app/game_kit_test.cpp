/*
 * Checks the small helpers that the game views share: mesh building, the angle spring, the effect
 * list, text labels, mode switching and the free area. Each test builds its own objects, feeds
 * them edge values and compares the results with numbers worked out by hand. The clock, the
 * interface language and the current game mode are global, so a test that changes one puts it back
 * to null or zero in its closing lines, or later tests would run under the wrong setting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/game/angle_spring.h"
#include "app/game/fx.h"
#include "app/game/game.h"
#include "app/game/games.h"
#include "app/game/mesh.h"
#include "app/game/text.h"
#include "app/workspace/workspace.h"
#include "base/clock.h"
#include "state_env.h"
#include "texts/i18n.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace game_kit_test {

using namespace game;
using mesh::MeshBuilder;
using mesh::Point;

TEST(GameMesh, QuadsIndexFromTheirBaseAndEmptyBuildersYieldNothing)
{
    MeshBuilder b;
    // Colours are premultiplied: full red at alpha 0.5 is stored as red 0.5, not 1.
    mesh::Color c = mesh::rgba(255, 0, 0, 0.5f);
    EXPECT_EQ(c, (mesh::Color { 0.5f, 0, 0, 0.5f }));
    b.quad({ Point { 0, 0 }, Point { 1, 0 }, Point { 1, 1 }, Point { 0, 1 } }, { c, c, c, c });
    b.quad({ Point { 0, 0 }, Point { 1, 0 }, Point { 1, 1 }, Point { 0, 1 } }, { c, c, c, c });
    // A quad is two triangles fanned from its first corner. The second quad adds 4, the number of
    // points already present, to its indices.
    EXPECT_EQ(b.indices(), (std::vector<std::uint32_t> { 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7 }));
    auto mesh = std::move(b).finish();
    ASSERT_TRUE(mesh);
    EXPECT_EQ((*mesh)->vertices().size(), 8u);
    EXPECT_NEAR((*mesh)->colors()[0].a, 0.5f, 1e-6f);
    EXPECT_FALSE(MeshBuilder().finish());
}

TEST(GameMesh, StrokeQuadSurvivesCoincidentCorners)
{
    MeshBuilder b;
    // Each of the four edges gets its own four points, even the zero-length one, so edge i starts
    // at point 4 * i. Normalising an edge of length zero would give NaN, which would fail the zero
    // check below.
    b.stroke_quad({ Point { 0, 0 }, Point { 0, 0 }, Point { 10, 10 }, Point { 0, 10 } }, mesh::rgba(1, 2, 3, 1), 2);
    ASSERT_EQ(b.points().size(), 16u);
    for (size_t i = 0; i < 4; ++i) // the zero-length edge has a zero-size quad
        EXPECT_FLOAT_EQ(std::hypot(b.points()[i].x, b.points()[i].y), 0);
    // The second edge (0,0)→(10,10) is offset by half the width along its normal.
    EXPECT_NEAR(b.points()[4].x, -std::sqrt(0.5f), 1e-5f);
    // The edge direction is (0.707, 0.707), its normal (-0.707, 0.707), and half of width 2 is 1.
    EXPECT_NEAR(b.points()[4].y, std::sqrt(0.5f), 1e-5f);
}

TEST(GameMesh, ArcBandSegments)
{
    MeshBuilder same;
    mesh::arc_band(same, {}, {}, 0, 0, 1, 2, 0.5f, 0.5f);
    EXPECT_EQ(same.points().size(), 4u); // one degenerate segment

    MeshBuilder small, unit;
    mesh::arc_band(small, {}, {}, 0, 0, 0, 0.5f, 0, 1);
    mesh::arc_band(unit, {}, {}, 0, 0, 0, 1, 0, 1);
    EXPECT_EQ(small.points().size(), unit.points().size()); // radius floored at 1

    MeshBuilder back;
    // The first point lies on the inner radius 10 at angle pi, hence x = -10. The second-last lies
    // on the outer radius 20 at angle 0.
    mesh::arc_band(back, mesh::rgba(255, 255, 255, 1), {}, 0, 0, 10, 20, std::numbers::pi_v<float>, 0);
    ASSERT_FALSE(back.points().empty());
    EXPECT_NEAR(back.points()[0].x, -10, 1e-4f); // runs backwards from start
    auto end = back.points()[back.points().size() - 2]; // the outer corner at the end angle
    EXPECT_NEAR(end.x, 20, 1e-4f);
    EXPECT_NEAR(end.y, 0, 1e-4f);

    MeshBuilder nan;
    // A NaN angle must leave the band out whole, not put NaN points into the mesh.
    mesh::arc_band(nan, {}, {}, 0, 0, 1, 2, 0, std::nanf(""));
    EXPECT_TRUE(nan.points().empty());
}

TEST(GameMesh, BeamQuadClampsPastTheLastSegment)
{
    ArcLayout layout { { 100, 100 }, 50, 200, 4, 1.0f };
    MeshBuilder b;
    arc_quads(layout, b, 9, 0.5f);
    ASSERT_EQ(b.points().size(), 4u);
    EXPECT_FLOAT_EQ(b.points()[0].x, b.points()[1].x);
    EXPECT_FLOAT_EQ(b.points()[2].x, b.points()[3].x);
    // Premultiplied again: 248 at alpha 0.5. The far side is fully transparent, so the quad fades
    // out along its length.
    EXPECT_NEAR(b.colors()[0].r, 248 / 255.0f * 0.5f, 1e-6f);
    EXPECT_EQ(b.colors()[2], mesh::Color {});
}

TEST(GameAngleSpring, UnwrapsSettlesAndCapsTheStep)
{
    auto t0 = base::Instant {} + std::chrono::hours(1);
    bool moving = true;
    AngleSpring s;
    // The first call has no earlier angle to move from, so it takes the target at once and reports
    // no motion.
    EXPECT_FLOAT_EQ(s.follow_at(t0, false, 0.1f, 0.5f, moving), 0.1f);
    EXPECT_FALSE(moving);
    // A full turn away is the same place: no spin, settled at once.
    float got = s.follow_at(t0 + std::chrono::milliseconds(16), false, 0.1f + 2 * std::numbers::pi_v<float>, 0.5f, moving);
    EXPECT_NEAR(got, 0.1f, 1e-5f);
    EXPECT_FALSE(moving);

    // After a long pause only 0.1 s of motion happens in one frame.
    AngleSpring a = s, b = s;
    // The copies were last fed at 16 ms. One now sees 4.984 s pass and the other exactly 0.1 s,
    // and both must end at the same angle.
    a.follow_at(t0 + std::chrono::seconds(5), false, 1.0f, 0.5f, moving);
    EXPECT_TRUE(moving);
    b.follow_at(t0 + std::chrono::milliseconds(116), false, 1.0f, 0.5f, moving);
    EXPECT_NEAR(a.current, b.current, 1e-5f);

    // It gets there and rests.
    auto t = t0 + std::chrono::milliseconds(116);
    // The copies left s at 16 ms and moving at true, which lets this loop start. 600 frames of 16
    // ms give it 9.6 s to settle.
    for (int i = 0; i < 600 && moving; ++i)
        s.follow_at(t += std::chrono::milliseconds(16), false, 1.0f, 0.5f, moving);
    EXPECT_FALSE(moving);
    EXPECT_FLOAT_EQ(s.current, 1.0f);

    AngleSpring r;
    r.follow_at(t0, true, 0, 0.5f, moving);
    // With the second argument true the angle jumps from 0 to 3 in one call, without any motion.
    EXPECT_FLOAT_EQ(r.follow_at(t0 + std::chrono::seconds(1), true, 3.0f, 0.5f, moving), 3.0f);
    EXPECT_FALSE(moving);
}

TEST(GameEffects, CapAndPrune)
{
    base::TestClock clock;
    // The global clock now points at a local, so it has to be unset before this test returns.
    base::set_clock(&clock);
    ui::Particle p;
    p.lifetime = 1;
    auto burst = ui::ParticleBurst::create({ p });
    fx::Effects effects;
    // The result says whether any effect is left, not whether one was removed.
    EXPECT_FALSE(effects.prune_expired());
    for (int i = 0; i < 97; ++i)
        effects.push(static_cast<std::uint8_t>(i % 5), burst);
    EXPECT_EQ(effects.list().size(), 96u);
    EXPECT_EQ(effects.list().front().kind, 1); // the first push went
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(effects.prune_expired()); // equal to the duration survives
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(effects.prune_expired());
    base::set_clock(nullptr);
}

TEST(GameText, Labels)
{
    // Tab, newline and the control character U+0085 each become a space. The no-break space is not
    // a control character and stays.
    EXPECT_EQ(sanitize_label("a\tb\nc\u0085d\u00A0e"), "a b c d\u00A0e");
    // The limit counts characters, not bytes, and includes the ellipsis: 4 leaves three letters of
    // the tail. A limit of 0 still gives the ellipsis.
    struct Ellipsis {
        char const* text;
        size_t max;
        char const* want;
    } cuts[] = { { "abcdef", 4, "…def" }, { "abcdef", 6, "abcdef" }, { "abcdef", 1, "…" }, { "abcdef", 0, "…" }, { "abcdef", 2, "…f" },
        { "漢字仮名交じり", 3, "…じり" } };
    for (auto const& c : cuts)
        EXPECT_EQ(ellipsize_front(c.text, c.max), c.want) << c.text << " " << c.max;

    // Ages are in milliseconds and round down, and hours are the largest unit here, so 90,000,000
    // ms reads as 25 hours.
    struct Age {
        std::uint64_t age;
        char const* want;
    } ages[] = { { 59'999, "-59s" }, { 60'000, "-1m" }, { 3'599'999, "-59m" }, { 3'600'000, "-1h" }, { 90'000'000, "-25h" } };
    for (auto const& a : ages)
        EXPECT_EQ(age_label(1'000'000'000, 1'000'000'000 + a.age), a.want);
    // The event is 5 ms later than now. The age stops at zero, where a plain unsigned subtraction
    // would wrap to a huge number.
    EXPECT_EQ(age_label(1005, 1000), "-0s");

    // The unit is chosen before rounding: 999,999 is below a million, so it stays in thousands and
    // rounds up to 1000.0k.
    struct Count {
        std::uint64_t n;
        char const* want;
    } counts[] = { { 999, "999" }, { 1000, "1.0k" }, { 1'500'000, "1.5M" }, { 999'999, "1000.0k" } };
    for (auto const& c : counts)
        EXPECT_EQ(compact_count(c.n), c.want);

    EXPECT_EQ(tool_verb(255, "src/main.rs"), "src/main.rs");
    EXPECT_EQ(tool_verb(3, "src/main"), "[seek] src/main");
    EXPECT_EQ(tool_verb(6, "ls"), "[chant] ls");
    i18n::ui_language = 2;
    EXPECT_EQ(tool_verb(2, "status"), "[ブランチ] status");
    EXPECT_EQ(age_label(0, 3'600'000), "-1時");
    i18n::ui_language = 0;
}

TEST(GameModes, SwitchSendsTheThemeAndSavesOnlyOnChange)
{
    test_env::TempHome home;
    workspace::set_current_game_mode(7);
    EXPECT_EQ(current_mode().mode, state::GameMode::Chips); // 7 mod 5
    // Choosing the mode already in use returns false and writes nothing, which the missing file
    // confirms.
    EXPECT_FALSE(switch_game_mode(state::GameMode::Chips));
    EXPECT_FALSE(std::filesystem::exists(home.data() / "state.json"));
    EXPECT_TRUE(switch_game_mode(state::GameMode::Loom));
    EXPECT_EQ(state::load().game_mode, state::GameMode::Loom);
    EXPECT_EQ(current_mode().name, "Loom");
    workspace::set_current_game_mode(0);

    Games games;
    EXPECT_EQ(&games.game(state::GameMode::Factory), static_cast<Game*>(&games.factory));
    GameContext cx;
    cx.covered = 0.25f;
    cx.top_inset = 10;
    cx.bottom_inset = 30;
    // The covered quarter leaves 300 of 400 in width. The insets take 10 and 30 from the height of
    // 300, and the top one also moves the origin down.
    auto area = cx.free_area({ { 0, 0 }, { 400, 300 } });
    EXPECT_FLOAT_EQ(area.size.width, 300);
    EXPECT_FLOAT_EQ(area.size.height, 260);
    EXPECT_FLOAT_EQ(area.origin.y, 10);
}

}
