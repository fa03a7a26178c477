#pragma once
// The westworld game: a large dial with one slot per tool that turns the
// focused tool's slot to the head, sprays streaks from busy slots and holds
// the field of touched paths, the tool cards and the player card.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/angle_spring.h"
#include "app/game/game.h"
#include "app/game/mesh.h"
#include "app/kit/motion.h"

namespace game::westworld {

inline constexpr size_t MIN_SLOTS = 12;
inline constexpr float HEAD_ANGLE = -0.2f;
inline constexpr std::uint64_t SPRAY_BUDGET = 2400;
inline constexpr size_t MAX_SPRAYING = 6;

struct SprayBatch {
    motion::Instant expires {};
    std::uint64_t count { 0 };
};

struct Layout {
    float centre_x { 0 }, centre_y { 0 };
    float field_radius { 0 };
    float band_radius { 0 };
    float outer_radius { 0 };
    float left { 0 }, top { 0 }, bottom { 0 }, right { 0 };
};

struct SprayDrop {
    float x { 0 }, y { 0 };
    float level { 0 };
    std::uint8_t kind { 0 }; // 0 plain, else the call on stage
};

struct Scene {
    bool has_focus { false };
    std::uint64_t focus_tool { 0 };
    std::vector<SprayDrop> drops;
    std::uint64_t shown { 0 };
    std::optional<GameEvent> current;
    std::uint64_t queued { 0 };
    float angle { 0 };
    float heat { 0 };
    Layout layout;
    float progress { 1 };
    float age { 0 };
};

// Up to seven rounded values (unused ones 0); appearance 2 means nothing is cached.
struct CachedMesh {
    std::array<std::int64_t, 7> key {};
    std::uint8_t appearance { 2 };
    std::shared_ptr<gui::MeshData const> mesh;

    // The cached mesh, rebuilt by `build` when the key or the appearance changed; null when empty.
    template<typename F>
    std::shared_ptr<gui::MeshData const> const& get(std::array<std::int64_t, 7> const& want, bool dark, F&& build, gui::MeshEdges edges = gui::MeshEdges::Smooth)
    {
        std::uint8_t look = dark ? 1 : 0;
        if (appearance != 2 && key == want && appearance == look)
            return mesh;
        mesh::MeshBuilder builder;
        build(builder);
        auto finished = std::move(builder).finish(edges);
        key = want;
        mesh = finished ? *finished : nullptr;
        appearance = mesh ? look : 2;
        return mesh;
    }
};

// The turning face and marks are kept in pieces: a turn then redraws the arc in view, where
// one mesh round the whole dial would redraw the box of the dial.
struct MeshCache {
    CachedMesh grid, field, face_rings, wedge, bezel_rims, bezel_ticks, bezel_head;
    std::vector<CachedMesh> face_slots, face_ticks, marks;
};

struct PaintArgs {
    gui::Bounds bounds;
    float origin_x { 0 }, origin_y { 0 };
    MeshCache& cache;
    std::uint64_t now { 0 }; // wall clock, Unix ms
    Layout const& layout;
    Scene const& scene;
    world::mind::Minds const& minds;
    gui::App& app;
    fx::Effects const& effects;
};

// The clocks and flags of one paint, passed in so a frame can be replayed.
struct Moment {
    motion::Instant now {};
    std::uint64_t wall_ms { 0 };
    bool reduce_motion { false };
    bool dark { true };
};

// What one frame's advance asks of the painter and the sound engine.
struct Advance {
    Layout layout;
    Scene scene;
    bool tick_cue { false };
    float spray_level { 0 };
    bool dial_moving { false };
};

class Westworld final : public Game {
public:
    std::optional<std::int64_t> last_tick;
    std::vector<float> slot_flash;
    std::vector<float> slot_carry;
    std::deque<SprayBatch> live;
    std::optional<motion::Instant> spray_since;
    float spray_angle { 0 };
    std::uint64_t seen_shown { 0 };
    std::uint32_t rng { 2654435769u };
    bool spraying { false };
    AngleSpring dial;
    MeshCache cache;

    bool step(world::mind::Minds const& activity, GameContext const& context, float dt) override;
    void paint(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, gui::Window& window,
        gui::App& app) override;

    // Everything of a paint but the drawing: dial, slot lists, flashes, spray.
    Advance advance(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, Moment const& at);
    // One xorshift step, as a fraction in [0, 1).
    float draw();
};

// The step's rule alone: the newest event's age against the wall clock.
bool still_animating(world::mind::Minds const& activity, bool spraying, std::int64_t wall_ms);
Layout layout_for(gui::Bounds const& bounds, GameContext const& context);
size_t slot_count(world::mind::Minds const& activity);

void paint_scene(PaintArgs const& args, gui::Window& window);
float paint_text(gui::Window& window, gui::App& app, std::string_view text, gui::Font const& font, gui::Hsla color, float x, float y, float size);

}
