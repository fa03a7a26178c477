// The factory game without a window: parcel sizes and kinds, event intake,
// the crane job, the belt and delivery, the board layout and track, delivery
// bursts and the shaded primitives.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/game/factory/factory.h"
#include "app/game/factory/shapes.h"
#include "app/kit/theme.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace game_factory_test {

using namespace game;
using namespace game::factory;

namespace {

// Steps the factory with hand-built contexts and reads its state directly, with no window. Small
// helpers stage a tool call or a token report and wrap it in a context with a chosen progress and
// age; a rig feeds that to the factory and records the cues it sends. A call becomes a parcel that
// goes from intake to crane, belt and delivery, while token reports set or raise its size. The
// serial tells a new event from one already taken, so tests repeat a serial to move the same job
// forward.
constexpr float PI = std::numbers::pi_v<float>;

StagedEvent call(std::uint64_t serial, std::string tool = "Read", std::string target = "docs/notes.md", std::uint64_t variant = 1, std::uint32_t repeats = 1)
{
    GameEvent e;
    e.kind = ToolCall { std::move(tool) };
    e.detail = std::move(target);
    e.creature = "main";
    e.variant = variant;
    e.repeats = repeats;
    return { serial, e };
}

StagedEvent tokens(std::uint64_t serial, std::uint64_t think, std::uint64_t out)
{
    GameEvent e;
    e.kind = TokenDelta { think, out };
    return { serial, e };
}

// Progress places the crane within its job, while age tells how old the event is; the tests set
// them apart to reach one moment directly.
GameContext showing(StagedEvent event, float progress = 0, float age = 0)
{
    GameContext c;
    c.current = std::move(event);
    c.event_progress = progress;
    c.event_age = age;
    return c;
}

// The cue sink captures this rig's address, so a rig must stay where it was built and not be
// copied or moved.
struct Rig {
    Factory f;
    world::mind::Minds minds;
    std::vector<std::uint8_t> cues;
    Rig()
    {
        f.cue_sink = [this](std::uint8_t k) { cues.push_back(k); };
    }
    bool step(GameContext const& c, float dt = 0.016f) { return f.step(minds, c, dt); }
    int count(std::uint8_t kind) const { return int(std::count(cues.begin(), cues.end(), kind)); }
};

}

TEST(FactoryRules, SizeBucketsAndKinds)
{
    struct Size {
        std::uint64_t tokens, size;
    };
    // The pairs sit on both sides of a bucket edge: 119 is still 0 and 120 is 1, 311 is still 1
    // and 313 is 2. Bucket 5 is the top one, so 100000 gets no more than 5484 does.
    for (auto [t, s] : { Size { 0, 0 }, Size { 119, 0 }, Size { 120, 1 }, Size { 311, 1 }, Size { 313, 2 }, Size { 500, 2 }, Size { 5484, 5 }, Size { 100000, 5 } })
        EXPECT_EQ(size_bucket(t), s) << t;
    struct Kind {
        char const* tool;
        char const* target;
        std::uint64_t kind;
    };
    // An empty tool name is valid input and falls back to kind 1.
    for (auto [tool, target, kind] : { Kind { "Read", "docs/notes.md", 2 }, Kind { "Edit", "docs/notes.md", 1 }, Kind { "Write", "docs/notes.md", 0 }, Kind { "", "", 1 } })
        EXPECT_EQ(shape_kind(tool, target), kind) << tool;
}

TEST(FactoryRules, TokensFeedTheOpenParcelOrWaitForTheNext)
{
    Rig r;
    // With no parcel open, 200 + 300 tokens are held as pending. The next call takes all 500,
    // which makes it size 2, and leaves nothing pending.
    r.step(showing(tokens(1, 200, 300)));
    EXPECT_EQ(r.f.pending_tokens, 500u);
    EXPECT_TRUE(r.f.parcels.empty());
    r.step(showing(call(2)));
    ASSERT_EQ(r.f.parcels.size(), 1u);
    EXPECT_EQ(r.f.parcels[0].size, 2u);
    EXPECT_EQ(r.f.parcels[0].tokens, 500u);
    EXPECT_EQ(r.f.pending_tokens, 0u);
    // The same event seen again is not taken twice; no current event creates nothing.
    r.step(showing(call(2)));
    GameContext idle;
    r.step(idle);
    EXPECT_EQ(r.f.parcels.size(), 1u);

    // A report during the crane job drops the parcel and sends the crane home, then grows the parcel.
    r.step(showing(tokens(3, 0, 2000)));
    auto const& p = r.f.parcels[0];
    EXPECT_EQ(p.state, ParcelState::Falling);
    EXPECT_FLOAT_EQ(p.distance, 0.55f);
    EXPECT_EQ(p.tokens, 2500u);
    EXPECT_EQ(p.size, 4u);
    EXPECT_FLOAT_EQ(p.grow_pulse, 0.08f);
    // Growth starts from the old bucket, 2, so the parcel swells from 0.55 instead of jumping to
    // its new size.
    EXPECT_FLOAT_EQ(p.from_size, 0.38f + 0.085f * 2);
    EXPECT_FALSE(r.f.crane_busy);
    EXPECT_FLOAT_EQ(r.f.crane_z, 1.73f);
    EXPECT_EQ(r.f.focus_parcel, p.id);
    r.step(showing(tokens(4, 0, 1)));
    // One extra token gives a weaker pulse than the jump from bucket 2 to 4 did: 0.032 against
    // 0.08.
    EXPECT_FLOAT_EQ(r.f.parcels[0].grow_pulse, 0.032f);
}

TEST(FactoryRules, GenerationDropEmptiesTheFactoryButKeepsIds)
{
    Rig r;
    r.minds.seq = 5;
    r.step(showing(call(1)));
    r.step(showing(call(2)));
    EXPECT_EQ(r.f.next_id, 3u);
    // A sequence number lower than the last one seen means the world started over. The two old
    // parcels go, but the id counter runs on, so the new parcel is 3 and no earlier id is used
    // again.
    r.minds.seq = 4;
    r.step(showing(call(3)));
    ASSERT_EQ(r.f.parcels.size(), 1u);
    EXPECT_EQ(r.f.parcels[0].id, 3u);
    EXPECT_EQ(r.f.generation, 4u);
}

TEST(FactoryCrane, CarriesTheParcelFromTheIntakeAndDropsItOnTheBelt)
{
    Rig r;
    r.f.step(r.minds, showing(call(1), 0), 0.016f);
    auto const& p = r.f.parcels.at(0);
    EXPECT_EQ(p.state, ParcelState::Waiting);
    EXPECT_FLOAT_EQ(p.x, -1.95f);
    EXPECT_FLOAT_EQ(p.y, -0.6f);
    EXPECT_TRUE(r.f.crane_busy);
    // The serial stays 1 through the whole job, so these steps move one parcel along by progress
    // alone.
    r.step(showing(call(1), 0.2f));
    EXPECT_TRUE(r.f.parcels[0].grabbed);
    EXPECT_FLOAT_EQ(r.f.parcels[0].hit, -0.5f);
    r.step(showing(call(1), 0.5f));
    EXPECT_EQ(r.f.parcels[0].state, ParcelState::Carried);
    EXPECT_FLOAT_EQ(r.f.crane_z, 1.73f);
    // The carried parcel hangs job_height below the crane, so its height follows from the crane's.
    EXPECT_NEAR(r.f.parcels[0].z, 1.73f - r.f.job_height, 1e-5);
    r.step(showing(call(1), 0.74f));
    EXPECT_NEAR(r.f.crane_x, -0.55f, 1e-4);
    EXPECT_NEAR(r.f.crane_y, 0, 1e-4);
    r.step(showing(call(1), 0.95f));
    EXPECT_EQ(r.f.parcels[0].state, ParcelState::Falling);
    EXPECT_FALSE(r.f.crane_busy);
    // The fall runs on time, not on progress. The cap of 60 steps, about one second, turns a
    // parcel that never lands into a failed check instead of an endless loop.
    for (int i = 0; i < 60 && r.f.parcels[0].state == ParcelState::Falling; ++i)
        r.step(showing(call(1), 1, 0.5f));
    EXPECT_EQ(r.f.parcels[0].state, ParcelState::OnBelt);
    // The event is half a second old at the landing, recent enough for cue 10, which must sound
    // once and not on each later step.
    EXPECT_EQ(r.count(10), 1);
    EXPECT_GE(r.f.parcels[0].hit, 0.3f);
}

TEST(FactoryCrane, AStaleLandingIsSilentAndAQuickSecondCallDropsTheFirst)
{
    Rig r;
    r.step(showing(call(1), 0.5f));
    // The second call arrives while the crane still carries the first parcel. The crane lets go of
    // it at once and takes the new one, so no parcel is left hanging.
    r.step(showing(call(2), 0, 2.0f));
    ASSERT_EQ(r.f.parcels.size(), 2u);
    EXPECT_EQ(r.f.parcels[0].state, ParcelState::Falling);
    EXPECT_EQ(r.f.parcels[1].state, ParcelState::Waiting);
    EXPECT_EQ(r.f.crane_parcel, r.f.parcels[1].id);
    for (int i = 0; i < 60; ++i)
        r.step(showing(call(2), 0, 2.0f));
    EXPECT_EQ(r.f.parcels[0].state, ParcelState::OnBelt);
    // The parcel did land, but the event is two seconds old, so the landing sends no cue.
    EXPECT_EQ(r.count(10), 0);
}

TEST(FactoryBelt, ReduceMotionPutsParcelsStraightOnTheBeltWithoutAnimation)
{
    Rig r;
    r.f.reduce_motion = true;
    r.f.metrics = board_metrics({ { 0, 0 }, { 1200, 600 } }, 0);
    // A false result means nothing is left to animate: the parcel is already on the belt when the
    // step returns.
    EXPECT_FALSE(r.step(showing(call(1))));
    EXPECT_FALSE(r.step(showing(call(2, "Edit"))));
    ASSERT_EQ(r.f.parcels.size(), 2u);
    auto const& a = r.f.parcels[0];
    auto const& b = r.f.parcels[1];
    EXPECT_EQ(b.state, ParcelState::OnBelt);
    EXPECT_FLOAT_EQ(b.distance, 0.55f);
    // The newer parcel enters at 0.55 and the older one is pushed ahead, until the centres are
    // half of both lengths plus a gap of 0.18 apart.
    EXPECT_NEAR(a.distance - b.distance, a.length() / 2 + b.length() / 2 + 0.18f, 1e-5);
    EXPECT_FALSE(r.f.crane_busy);

    // Delivered at the end of the track and removed at once, with a record and cue 9 but no particles.
    r.f.parcels[0].distance = r.f.metrics->track.total;
    r.step(showing(call(2, "Edit")));
    EXPECT_EQ(r.f.parcels.size(), 1u);
    EXPECT_EQ(r.f.deliveries.size(), 1u);
    EXPECT_TRUE(r.f.deliveries[0].reduce_motion);
    EXPECT_EQ(r.count(9), 1);
    EXPECT_TRUE(r.f.sparks.empty());
    EXPECT_TRUE(r.f.rings.empty());
    EXPECT_FALSE(r.f.shake);
}

TEST(FactoryBelt, DeliveryLeavesSparksRingFlashShakeAndABurstRecord)
{
    struct Case {
        std::uint64_t tokens;
        bool shakes;
    };
    // 100000 tokens make a size 5 parcel, which shakes the board; 500 make size 2, which does not.
    for (auto [t, shakes] : { Case { 100000, true }, Case { 500, false } }) {
        Rig r;
        r.f.metrics = board_metrics({ { 0, 0 }, { 1200, 600 } }, 0);
        r.f.pending_tokens = t;
        r.step(showing(call(1), 1, 2));
        auto& p = r.f.parcels.at(0);
        // The parcel is put past the end of the track by hand, and the crane is released with it
        // so that no job still claims the parcel.
        p.state = ParcelState::OnBelt;
        p.distance = r.f.metrics->track.total + 1;
        r.f.crane_busy = false;
        // Copied now because p refers into the parcel list, and the parcel is erased before the
        // size is compared.
        std::uint64_t size = p.size;
        r.step(showing(call(1), 1, 2));
        ASSERT_EQ(r.f.parcels.size(), 1u);
        // Delivery takes two steps here: the first marks the parcel, and the next one, 0.15
        // seconds on, removes it and leaves the effects.
        EXPECT_EQ(r.f.parcels[0].state, ParcelState::Delivered);
        EXPECT_TRUE(r.step(showing(call(1), 1, 2), 0.15f));
        EXPECT_TRUE(r.f.parcels.empty());
        // Sparks grow with size: 16 for size 5 and 10 for size 2.
        EXPECT_EQ(r.f.sparks.size(), 2 * size + 6);
        EXPECT_EQ(r.f.rings.size(), 1u);
        EXPECT_EQ(r.f.flashes.size(), 1u);
        ASSERT_EQ(r.f.deliveries.size(), 1u);
        EXPECT_EQ(r.f.deliveries[0].size, size);
        EXPECT_EQ(bool(r.f.shake), shakes) << size;
        EXPECT_EQ(r.count(9), 1);

        fx::Effects effects;
        r.f.burst_deliveries({ 0, 0, 40 }, effects);
        // Bursting uses up the records, so painting again cannot fire the same delivery twice.
        EXPECT_TRUE(r.f.deliveries.empty());
        ASSERT_EQ(effects.list().size(), 1u);
        EXPECT_EQ(effects.list()[0].kind, 1);
        // That comes to 58 particles for size 5 and 40 for size 2.
        EXPECT_EQ(effects.list()[0].burst->particles().size(), 6 * size + 18 + 10);

        // Sparks, rings and flashes run out; the step then settles.
        for (int i = 0; i < 80; ++i)
            r.step(GameContext {}, 0.05f);
        EXPECT_TRUE(r.f.sparks.empty());
        EXPECT_TRUE(r.f.rings.empty());
        EXPECT_TRUE(r.f.flashes.empty());
        EXPECT_FALSE(r.f.shake);
        EXPECT_FALSE(r.step(GameContext {}, 0.05f));
    }
}

TEST(FactoryBelt, BeyondSeventyTwoUndeliveredTheFrontParcelsShipWhereTheyStand)
{
    Rig r;
    r.f.reduce_motion = true;
    // No metrics are set, so the belt has no known end and the limit alone causes deliveries:
    // calls 73 to 80 ship one each, which gives 8.
    for (std::uint64_t i = 1; i <= 80; ++i)
        r.step(showing(call(i)));
    // Each call ships one once the limit is reached, so only 72 ever stay undelivered.
    EXPECT_EQ(r.f.parcels.size(), 80u);
    auto delivered = std::count_if(r.f.parcels.begin(), r.f.parcels.end(), [](Parcel const& p) { return p.state == ParcelState::Delivered; });
    EXPECT_EQ(delivered, 8);
    EXPECT_EQ(r.f.parcels[0].state, ParcelState::Delivered);
    // Index 8 is the oldest parcel still riding, as shipping starts from the front of the list.
    EXPECT_EQ(r.f.parcels[8].state, ParcelState::OnBelt);
    // Without metrics nothing is removed; the first paint's metrics let them go.
    r.f.metrics = board_metrics({ { 0, 0 }, { 1200, 600 } }, 0);
    r.step(GameContext {});
    EXPECT_EQ(r.f.parcels.size(), 72u);
    EXPECT_EQ(r.count(9), 8);
}

TEST(FactoryBoard, LayoutNumbers)
{
    auto m = board_metrics({ { 0, 0 }, { 1200, 600 } }, 0);
    EXPECT_EQ(m.rows, 5u);
    EXPECT_FLOAT_EQ(m.row_length, 12);
    EXPECT_NEAR(m.scale, 46.67f, 0.01f);
    EXPECT_NEAR(m.origin_x, 514.2f, 0.1f);
    EXPECT_NEAR(m.origin_y, 218.9f, 0.1f);
    // Five rows of 12, a lead-in of 1.1, a run-out of 0.7 and four half turns of radius 0.875 add
    // up to 61.8 + 11.0 = 72.8. The rows and turns together are the nine segments.
    EXPECT_NEAR(m.track.total, 72.80f, 0.01f);
    EXPECT_TRUE(m.room);
    EXPECT_EQ(m.track.segments.size(), 9u);

    auto narrow = board_metrics({ { 0, 0 }, { 800, 400 } }, 0.3f);
    EXPECT_EQ(narrow.rows, 5u);
    EXPECT_FLOAT_EQ(narrow.row_length, 9);
    EXPECT_NEAR(narrow.scale, 30.20f, 0.01f);

    auto tiny = board_metrics({ { 0, 0 }, { 255, 195 } }, 0);
    EXPECT_EQ(tiny.rows, 3u);
    EXPECT_FLOAT_EQ(tiny.row_length, 5);
    EXPECT_FALSE(tiny.room);
    // Three rows of 5, the same 1.1 and 0.7 at the ends, and two half turns, which together make
    // one full circle: about 22.3.
    EXPECT_NEAR(tiny.track.total, 5 + 1.1f + 5 + 5 + 0.7f + 2 * PI * 0.875f, 1e-4);
    // One unit more in both width and height is enough to have room, so 256 by 196 is inside the
    // limit.
    EXPECT_TRUE(board_metrics({ { 0, 0 }, { 256, 196 } }, 0).room);
}

TEST(FactoryBoard, TrackSampleClampsAndFollowsTheTurns)
{
    auto track = belt_track(5, 3);
    // Distances outside the track are clamped to its ends: -3 gives the start, 1.1 before the
    // first row, and anything past the total gives the last point.
    auto start = track.sample(-3);
    EXPECT_FLOAT_EQ(start.x, -1.1f);
    EXPECT_FLOAT_EQ(start.y, 0);
    EXPECT_FLOAT_EQ(start.dx, 1);
    auto end = track.sample(track.total + 5);
    EXPECT_NEAR(end.x, 5.7f, 1e-4);
    EXPECT_NEAR(end.y, 3.5f, 1e-4);
    // Halfway round the first turn the belt heads back down the board (+y).
    auto turn = track.sample(6.1f + PI * 0.875f / 2);
    EXPECT_NEAR(turn.x, 5.875f, 1e-4);
    EXPECT_NEAR(turn.y, 0.875f, 1e-4);
    EXPECT_NEAR(turn.dy, 1, 1e-4);
    // Row 1 runs toward −x.
    EXPECT_NEAR(track.sample(6.1f + PI * 0.875f + 1).dx, -1, 1e-5);
    // A track with no segments still gives a usable direction, +x.
    EXPECT_FLOAT_EQ(Track {}.sample(3).dx, 1);
}

TEST(FactoryBoard, ChevronsStopShortOfTheEnd)
{
    auto m = board_metrics({ { 0, 0 }, { 1200, 600 } }, 0);
    auto meshes = chevron_meshes(m, 0, 8);
    EXPECT_EQ(meshes.size(), 8u);
    // Chevron arms are two quads each; step 0 starts at 0 and steps every 0.34.
    auto count = size_t(std::ceil((m.track.total - 0.79f) / 0.34f));
    EXPECT_EQ(meshes[0]->vertices().size(), count * 2 * 4);
}

TEST(FactoryParcel, PoseSidesAndSizes)
{
    Track track = belt_track(12, 5);
    Parcel p;
    p.state = ParcelState::OnBelt;
    p.distance = 3;
    // The variant picks the side: 0 rides the centre line, while 1 and 2 sit equally far to either
    // side, at most 0.14 away.
    p.variant = 0;
    auto mid = parcel_pose(p, track);
    EXPECT_FLOAT_EQ(mid.y, 0);
    EXPECT_FLOAT_EQ(mid.z, 0.18f);
    p.variant = 1;
    float left = parcel_pose(p, track).y;
    p.variant = 2;
    float right = parcel_pose(p, track).y;
    EXPECT_GT(left, 0);
    EXPECT_FLOAT_EQ(left, -right);
    EXPECT_LE(left, 0.14f);
    p.state = ParcelState::Falling;
    // Lift is added to the resting height, so 0.18 becomes 1.18.
    p.lift = 1;
    EXPECT_FLOAT_EQ(parcel_pose(p, track).z, 1.18f);

    p.size = 5, p.kind = 1;
    EXPECT_FLOAT_EQ(p.length(), 0.95f);
    EXPECT_NEAR(p.depth(), 0.68425f, 1e-5);
    EXPECT_NEAR(p.height(), 0.52325f, 1e-5);
    p.size = 0, p.kind = 0;
    EXPECT_NEAR(p.height(), 0.304f, 1e-6);
}

TEST(FactoryBursts, CountsAndDeterminism)
{
    Projection place { 100, 100, 40 };
    struct Case {
        std::uint64_t size;
        bool reduce;
        size_t particles;
    };
    // A normal burst has 6 particles per size step on top of 28, so size 5 gives 58. With reduced
    // motion it is a puff of 12, even at size 5.
    for (auto [size, reduce, n] : { Case { 0, false, 28 }, Case { 5, false, 58 }, Case { 5, true, 12 } }) {
        Delivery d { size, 1, 1, 0.4f, 0.5f, 0.5f, 0.4f, reduce };
        // The generator state is passed in and advanced by the call. Equal starting states must
        // end equal, and the last particle must match too, so a burst can be repeated exactly.
        std::uint32_t a = 2654435769u, b = 2654435769u;
        auto first = delivery_burst(d, place, a);
        auto second = delivery_burst(d, place, b);
        ASSERT_EQ(first->particles().size(), n);
        EXPECT_EQ(a, b);
        EXPECT_NE(a, 2654435769u);
        EXPECT_FLOAT_EQ(first->particles().back().vx, second->particles().back().vx);
        if (reduce) {
            // Screen y grows downward, so a negative speed means upward.
            for (auto const& p : first->particles())
                EXPECT_LT(p.vy, 0) << "the puff rises";
        } else {
            // The dust sits on the belt, below the burst point.
            EXPECT_GT(first->particles().back().y, first->particles().front().y);
        }
    }
}

TEST(FactoryShapes, IsoBoxFacesAndArcs)
{
    theme::theme_is_dark = 1;
    mesh::MeshBuilder front;
    iso_box(front, 0, 0, 40, { 0, 0, 0 }, { 1, 1, 1 }, 0);
    // +x and +y faces, the top, and a highlight line per drawn face.
    ASSERT_EQ(front.points().size(), 5u * 4);
    auto shade_c = shade::shade_tone(), mid = shade::mid_tone();
    // Four points make one quad, so colour 0 belongs to the first face and colour 4 to the second.
    EXPECT_EQ(front.colors()[0], shade_c);
    EXPECT_EQ(front.colors()[4], mid);
    mesh::MeshBuilder turned;
    iso_box(turned, 0, 0, 40, { 0, 0, 0 }, { 1, 1, 1 }, PI / 4);
    // Turned by an eighth of a circle, the box shows one side face instead of two, so that face,
    // its highlight and the top leave three quads.
    EXPECT_EQ(turned.points().size(), 3u * 4);

    // Arcs get one quad per sixteenth of pi: 32 for a full circle, 8 for a quarter, and still one
    // when the span is zero.
    for (auto [span, n] : { std::pair { 2 * PI, 32u }, std::pair { PI / 2, 8u }, std::pair { 0.0f, 1u } }) {
        mesh::MeshBuilder b;
        stroke_arc(b, shade::outline(), 0, 0, 10, 5, 0, span, 1);
        EXPECT_EQ(b.points().size(), n * 4) << span;
    }
    mesh::MeshBuilder band;
    shaded_band(band, 5, 5, 5, 5, 10);
    EXPECT_EQ(band.points().size(), 5u * 4);
    // Equal coordinates are the degenerate case, where dividing by a zero length would put NaN or
    // infinity into the mesh.
    for (auto p : band.points())
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    theme::theme_is_dark = 0;
}

TEST(FactoryParcel, GrowthStartsFromTheOldSizeAndRings)
{
    Rig r;
    r.step(showing(call(1), 1));
    r.step(showing(tokens(2, 0, 400)));
    auto const& p = r.f.parcels.at(0);
    auto at_growth = r.f.squash(p);
    // The parcel began at size 0, factor 0.38, and 400 tokens raise it to size 2. Scaling by old
    // over new makes it look unchanged at the moment it grows.
    EXPECT_NEAR(at_growth.v, 0.38f / p.factor(), 1e-4);
    for (int i = 0; i < 80; ++i)
        r.step(GameContext {}, 0.016f);
    auto later = r.f.squash(r.f.parcels.at(0));
    // After 80 steps, about 1.3 seconds, the ringing has died down and the scale is back within
    // 0.01 of 1.
    EXPECT_NEAR(later.h, 1, 0.01f);
}

}
