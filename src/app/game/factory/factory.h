#pragma once
// The factory game: every tool call becomes a parcel sized by the tokens
// spent; a crane drops it on a serpentine belt on an isometric board, which
// carries it to the dock where it is delivered with sparks, rings and sound.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/game/game.h"
#include "app/game/mesh.h"
#include "app/game/projection.h"
#include "gui/scene.h"

namespace game::factory {

inline constexpr std::uint8_t EFFECT_KIND = 1;
inline constexpr float BELT_Z = 0.18f;
inline constexpr float CHEVRON_PITCH = 0.34f;
inline constexpr std::uint64_t MAX_UNDELIVERED = 72;

// (along, across, height) factors per parcel kind.
inline constexpr std::array<std::array<float, 3>, 3> SHAPE_FACTORS = { { { 1.0f, 1.0f, 0.8f }, { 1.25f, 0.85f, 0.65f }, { 0.9f, 0.9f, 1.05f } } };

std::uint64_t size_bucket(std::uint64_t tokens);
// FNV-1a over the tool name then the target, mod 3.
std::uint64_t shape_kind(std::string_view tool, std::string_view target);

struct TrackSegment {
    enum class Shape : std::uint8_t { Line, Arc } shape { Shape::Line };
    // Line: from (a, b) to (c, d). Arc: radius a, angles b → c, centre (d, e).
    float a { 0 }, b { 0 }, c { 0 }, d { 0 }, e { 0 };
    float start { 0 };
    float length() const;
};

struct TrackSample {
    float x { 0 }, y { 0 };
    float dx { 1 }, dy { 0 };
};

struct Track {
    std::vector<TrackSegment> segments;
    float total { 0 };
    TrackSample sample(float s) const;
};

struct Projection {
    float origin_x { 0 }, origin_y { 0 };
    float scale { 1 };
    gui::Point project(WorldPoint p) const
    {
        auto o = iso(p, scale);
        return { origin_x + o.x, origin_y + o.y };
    }
};

struct BoardMetrics {
    Track track;
    float origin_x { 0 }, origin_y { 0 };
    std::uint64_t rows { 3 };
    float inner_x { 0 }, inner_y { 0 }, inner_w { 1 }, inner_h { 1 };
    float scale { 1 };
    float row_length { 5 };
    bool room { false };
};

// `covered` is the share of the width the side panel takes on the right.
BoardMetrics board_metrics(gui::Bounds const& rect, float covered);
Track belt_track(float row_length, std::uint64_t rows);
// The chevron mesh of each phase step in [first, last) that has one.
std::vector<std::shared_ptr<gui::MeshData const>> chevron_meshes(BoardMetrics const& metrics, int first, int last);

enum class ParcelState : std::uint32_t { Waiting = 0, Carried = 1, Falling = 2, OnBelt = 3, Delivered = 4 };

struct Parcel {
    std::string tool;
    std::string target;
    std::string agent;
    std::uint64_t variant { 0 };
    std::uint64_t id { 0 };
    std::uint64_t tokens { 0 };
    std::uint64_t size { 0 };
    std::uint64_t kind { 0 };
    ParcelState state { ParcelState::Waiting };
    float lift { 0 }; // fall height while falling, the clock at delivery once delivered
    float fall_velocity { 0 };
    std::uint32_t repeats { 1 };
    std::uint32_t retargets { 0 };
    float distance { 0.55f };
    float x { 0 }, y { 0 }, z { 0 };
    float hit_time { -1000000 };
    float hit { 0 };
    float from_size { 0 };
    float grow_time { -1000000 };
    float grow_pulse { 0 };
    std::uint8_t access { 0 };
    bool grabbed { false };
    std::uint8_t group { 255 };

    float factor() const { return 0.38f + 0.085f * float(size); }
    float length() const;
    float depth() const;
    float height() const;
};

WorldPoint parcel_pose(Parcel const& parcel, Track const& track);
// (horizontal, vertical) squash and stretch of a parcel at the factory's clock.
struct Squash {
    float h { 1 }, v { 1 };
};

struct Spark {
    std::uint64_t color { 0 };
    float x { 0 }, y { 0 }, z { 0 };
    float vx { 0 }, vy { 0 }, vz { 0 };
    float rotation { 0 }, spin { 0 };
    float size { 0 };
    float age { 0 };
    bool bounced { false };
};
struct Ring {
    float x { 0 }, y { 0 }, height { BELT_Z }, age { 0 };
};
struct Flash {
    std::uint64_t size { 0 };
    float x { 0 }, y { 0 }, height { 0 }, extent { 0 }, age { 0 };
};
struct Delivery {
    std::uint64_t size { 0 };
    float x { 0 }, y { 0 }, height { 0 };
    float length { 0 }, depth { 0 }, box_height { 0 };
    bool reduce_motion { false };
};
struct Shake {
    float time { 0 };
    std::uint64_t size { 0 };
};

// A cached mesh with the key it was built for; `appearance` 2 means nothing built.
struct MeshSlot {
    std::array<std::int64_t, 3> key {};
    std::uint8_t appearance { 2 };
    std::shared_ptr<gui::MeshData const> mesh;
    std::uint64_t builds { 0 };
};

struct ParcelLook {
    std::uint64_t size { 0 }, kind { 0 }, strata { 0 };
    std::uint8_t access { 0 }, appearance { 0 };
    friend bool operator==(ParcelLook const&, ParcelLook const&) = default;
};
struct ParcelLookHash {
    size_t operator()(ParcelLook const& l) const
    {
        return std::hash<std::uint64_t>()(l.size * 1000003u ^ l.kind * 7919u ^ l.strata * 131u ^ std::uint64_t(l.access) * 17u ^ l.appearance);
    }
};

struct FrameCaches {
    std::array<std::shared_ptr<gui::MeshData const>, 8> chevrons;
    std::array<std::int64_t, 3> chevron_key {};
    std::uint8_t chevron_appearance { 2 };
    std::uint64_t chevron_builds { 0 };
    MeshSlot board, dock, intake, pedestal;
    float parcel_scale { -1 };
    std::unordered_map<ParcelLook, std::shared_ptr<gui::MeshData const>, ParcelLookHash> parcels;
    MeshSlot grid;
};

// One xorshift32 step of the factory's generator, read as 0..1.
float draw(std::uint32_t& rng);

// Rounds half away from zero; not-a-number is 0; saturates to 32 bits.
std::int64_t key_round(float v);

// One burst per delivery, drawing on and advancing `rng`.
std::shared_ptr<ui::ParticleBurst const> delivery_burst(Delivery const& delivery, Projection const& projection, std::uint32_t& rng);

class Factory final : public Game {
public:
    std::optional<Shake> shake;
    std::vector<Spark> sparks;
    std::vector<Ring> rings;
    std::vector<Flash> flashes;
    std::vector<Delivery> deliveries;
    std::uint32_t rng { 2654435769u };
    bool crane_busy { false };
    std::uint64_t crane_parcel { 0 };
    bool focus_set { false };
    std::uint64_t focus_parcel { 0 };
    std::vector<Parcel> parcels;
    std::optional<BoardMetrics> metrics;
    FrameCaches caches;
    std::uint64_t pending_tokens { 0 };
    std::uint64_t last_shown { 0 };
    std::uint64_t generation { 0 };
    std::uint64_t next_id { 1 };
    float crane_x { -0.55f }, crane_y { 0 }, crane_z { 1.73f };
    float claw_opening { 0.5f };
    float claw_close { 0 };
    float carry { 0 };
    std::uint64_t job_shown { 0 };
    float job_height { 0 };
    float job_depth { 0 };
    float clock { 0 };
    float belt_speed { 0 };
    float belt_phase { 0 };
    float catch_up { 0 };
    float start_x { -0.55f }, start_y { 0 }, start_z { 1.73f };
    float intake_x { -1.95f }, intake_y { -0.6f };
    float intake_height { 0.14f };
    float crane_progress { 1 };
    bool belt_running { false };
    bool reduce_motion { false };

    // Where cues go; the sound engine when unset.
    std::function<void(std::uint8_t)> cue_sink;

    bool step(world::mind::Minds const& activity, GameContext const& context, float dt) override;
    void paint(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, gui::Window& window,
        gui::App& app) override;

    Parcel const* find(std::uint64_t id) const;
    Squash squash(Parcel const& parcel) const;
    // Turns the queued deliveries into bursts of this game's kind.
    void burst_deliveries(Projection const& projection, fx::Effects& effects);

private:
    Parcel* find_mut(std::uint64_t id);
    void cue(std::uint8_t kind);
    void reset();
    void take_event(StagedEvent const& staged, GameContext const& context);
    void credit(std::uint64_t tokens);
    void create_parcel(StagedEvent const& staged, GameContext const& context);
    void move_crane();
    void deliver(Parcel const& parcel);
};

void paint_frame(Factory& factory, BoardMetrics const& metrics, Projection const& place, world::mind::Minds const& activity, GameContext const& context,
    fx::Effects const& effects, gui::Window& window, gui::App& app);

}
