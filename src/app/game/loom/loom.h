#pragma once
// The loom game: every tool is a lane of six warp threads, every call a weft
// pick whose weave follows a hash of tool and target, every token report a
// seed stitch; a shuttle runs across the newest pick.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/game/angle_spring.h"
#include "app/game/game.h"
#include "app/game/mesh.h"
#include "app/kit/motion.h"
#include "gui/scene.h"

namespace game::loom {

inline constexpr std::uint8_t EFFECT_KIND = 4;
inline constexpr float LANE = 42;
inline constexpr float THREAD = 7;
inline constexpr float PICK_GAP = 0.8f;
inline constexpr float TOKEN_LENGTH = 3.4f;
inline constexpr size_t CHUNK = 32;
inline constexpr float SPRING_STIFFNESS = 2573.841f;
inline constexpr float SPRING_DAMPING = 101.466f;

enum class PickClass : std::uint8_t { Reading = 0, Other = 1, Writing = 2 };
struct ClassMetrics {
    float thickness;
    float pitch;
};
ClassMetrics class_metrics(PickClass c);
PickClass classify(std::string_view tool, bool writes);
// FNV-1a 64 over the tool, one 0xFF byte, then the target.
std::uint64_t call_hash(std::string_view tool, std::string_view target);
std::uint64_t mix(std::uint64_t z);

struct Pick {
    enum class Kind : std::uint8_t { Tool = 0, Tokens = 1 } kind { Kind::Tool };
    PickClass pick_class { PickClass::Other };
    std::uint32_t units { 1 };
    std::uint64_t tool { 0 }; // thinking tokens of a token pick
    std::uint64_t hash { 0 }; // output tokens of a token pick
    float mark { 0 };
    std::uint8_t mark_flag { 2 }; // 2: the target is no known path
    std::uint64_t lanes { 0 };
    std::uint64_t first_unit { 0 };
    float start { 0 };
    float length { 0 };
    float end() const { return start + length; }
};

struct Weave {
    std::uint64_t period;
    std::uint64_t floats;
};
inline constexpr std::array<Weave, 5> WEAVES = { { { 2, 1 }, { 3, 2 }, { 3, 1 }, { 4, 2 }, { 4, 3 } } };
std::string_view weave_name(std::uint64_t hash);
std::string_view seed_stitch_name();

// A cached mesh and what it was built for; appearance 2 means empty.
struct CachedMesh {
    std::uint64_t key { 0 };
    std::uint8_t appearance { 2 };
    std::shared_ptr<gui::MeshData const> mesh;
    std::uint64_t builds { 0 };
    bool valid(std::uint64_t k, std::uint8_t now) const { return appearance != 2 && key == k && appearance == now; }
    void release()
    {
        appearance = 2;
        mesh.reset();
    }
};

// A wheel-painter cache: rounded layout key words, a slot count, the appearance.
struct FrameCache {
    std::array<std::uint64_t, 2> key {};
    std::uint64_t count { 0 };
    std::uint8_t appearance { 2 };
    std::shared_ptr<gui::MeshData const> mesh;
    std::uint64_t builds { 0 };
};

struct FrameCaches {
    CachedMesh shuttle;
    FrameCache frame;
    FrameCache wheel;
    FrameCache focus;
};

// The layout values of one paint, in floor pixels.
struct FrameLayout {
    gui::Bounds bounds;
    float cx { 0 }, cy { 0 };
    float inner { 0 };
    float radius { 0 };
    float mid { 0 };
    float near { 0 }; // distance from the centre to (x, Py)
    float scale { 1 };
    float cloth_x { 0 }, cloth_y { 0 };
    float width { LANE }; // animated cloth width, cloth units
    float beam_y { 0 };   // Py + 60
    float top { 0 }, bottom { 0 }, warp_bottom { 0 };
    float right { 0 }, left { 0 };
    float py { 0 };
};

// The layout up to the cloth's scale from the floor, the frame and the cloth width.
FrameLayout layout(gui::Bounds const& bounds, GameContext const& context, float width);

struct FrameInput {
    FrameCaches& caches;
    std::uint64_t slots { 12 };
    float angle { 0 };
    bool has_focus { false };
    std::uint64_t focus { 0 };
    FrameLayout const& layout;
    world::mind::Minds const& activity;
    gui::App& app;
};
// The wheel, its focus window and the fixed frame, with the slot labels.
void paint_frame(FrameInput const& input, gui::Window& window);
// The key words of the wheel-painter caches.
std::array<std::uint64_t, 2> frame_key(float outer, float inner, float near, float mid);
std::shared_ptr<gui::MeshData const> wheel_mesh(float inner, float outer, float near, std::uint64_t slots);
std::shared_ptr<gui::MeshData const> focus_mesh(float inner, float outer, std::uint64_t slots);
std::shared_ptr<gui::MeshData const> fixed_frame_mesh(float inner, float outer, float mid);
// "S03/20".
std::string slot_number(std::uint64_t slot, std::uint64_t slots);

// "PICK 00042 · TWILL 2/1" in the interface language.
std::string pick_line(std::uint64_t unit, std::string_view weave);

// One pick's quads, in cloth units.
void paint_cloth(mesh::MeshBuilder& builder, Pick const& pick);
// Whether unit `unit` of the pick floats over warp thread `thread`.
bool floats_over(Pick const& pick, std::uint32_t unit, std::uint64_t thread);
// Threads of `lanes` lanes from y 0 to 1.
void build_warp(mesh::MeshBuilder& builder, std::uint64_t lanes);

// One line at (x, y) moved left by align × its width; returns the width.
float paint_text(gui::Window& window, gui::App& app, std::string_view text, gui::Font font, gui::Hsla color, float x, float y, float align, float size);

class Loom final : public Game {
public:
    std::vector<Pick> picks;
    std::vector<CachedMesh> chunks;
    CachedMesh tail_mesh;
    CachedMesh warp_mesh;
    std::uint64_t next_unit { 0 };
    motion::Spring width_spring { motion::Spring::create(LANE, SPRING_STIFFNESS, SPRING_DAMPING) };
    motion::Spring scroll_spring { motion::Spring::create(0, SPRING_STIFFNESS, SPRING_DAMPING) };
    AngleSpring wheel;
    FrameCaches frame_caches;
    std::uint64_t last_shown { 0 };
    std::uint64_t burst_shown { 0 };
    std::uint64_t landed_shown { 0 };
    std::uint64_t seen_tools { 0 };
    std::uint64_t seen_generation { 0 };
    float energy { 0 };
    float phase { 0 };
    std::uint32_t rng { 0x9e3779b9u };
    bool springs_seeded { false };

    // Where cues go; the sound engine when unset.
    std::function<void(std::uint8_t)> cue_sink;

    bool step(world::mind::Minds const& activity, GameContext const& context, float dt) override;
    void paint(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, gui::Window& window,
        gui::App& app) override;

    // The reset on a rebuilt activity model, then the intake of the current event and its landing.
    void take_in(world::mind::Minds const& activity, GameContext const& context);
    // The lane burst (then the tool count is remembered) and the launch burst.
    void bursts(FrameLayout const& l, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, bool was_seeded);
    std::shared_ptr<ui::ParticleBurst const> lane_burst(FrameLayout const& l, std::uint64_t tools);
    std::shared_ptr<ui::ParticleBurst const> launch_burst(FrameLayout const& l, GameContext const& context);
    float draw();
    // The picks before the newest that meet rows top..bottom (cloth units): [first, last).
    std::pair<size_t, size_t> visible(float top, float bottom, bool with_newest) const;
    // Draws the visible chunks of all but the newest pick; releases the rest.
    void draw_chunks(FrameLayout const& l, gui::Window& window);
    void paint_labels(FrameLayout const& l, world::mind::Minds const& activity, GameContext const& context, gui::Window& window, gui::App& app);

private:
    void cue(std::uint8_t kind);
};

}
