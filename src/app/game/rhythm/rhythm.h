#pragma once
// The rhythm game: one lane per tool in a fan above a turning dial; calls are
// beats judged by their lateness, build a combo, and token reports raise the
// score.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/game/angle_spring.h"
#include "app/game/game.h"
#include "app/game/mesh.h"
#include "app/kit/motion.h"
#include "sound/ring.h"

namespace game::rhythm {

inline constexpr std::uint8_t EFFECT_KIND = 3;
inline constexpr float NOTE_LIFE = 2.4f;
inline constexpr float COMBO_WINDOW = 8.0f;
inline constexpr size_t MIN_SECTORS = 10;
// Bounds of the dial's size and tick counts, whatever the window's shape.
inline constexpr float MAX_DIAL_RADIUS = 16384;
inline constexpr std::uint64_t MAX_RIM_TICKS = 2000;
inline constexpr std::uint64_t MAX_BEZEL_TICKS = 1000;

struct Note {
    std::uint64_t tool { 0 };
    motion::Instant created {};
};

struct Judgement {
    std::string_view text; // "PERFECT", "GREAT" or "GOOD"
    unsigned colour { 37 }; // palette token
    bool perfect { true };
};

// The judgement of a call that reached the stream `age_ms` after it was made;
// none means the age is unknown, which counts as on time.
Judgement judge(std::optional<std::uint64_t> age_ms);
sound::Cue judgement_cue(Judgement const& judgement);

// One cached static layer: its rounded layout key plus one extra value, the
// appearance it was built in (2 when empty) and the mesh.
struct CachedMesh {
    std::array<std::int64_t, 7> key {};
    std::uint8_t appearance { 2 };
    std::shared_ptr<gui::MeshData const> mesh;
    std::uint64_t builds { 0 };
};

enum Slot : size_t { DIAL_FACE, FOCUS_SECTOR, BEZEL, PATH_STARS, LANE_FAN, HIT_ARC, HIT_FLASH, SLOT_COUNT };
using MeshCaches = std::array<CachedMesh, SLOT_COUNT>;

struct QueueNote {
    std::uint64_t tool { 0 };
    std::uint64_t at { 0 }; // Unix ms
    std::uint32_t run { 1 };
    std::uint8_t kind { 0 };
};

struct StageNote {
    std::uint64_t tool { 0 };
    float progress { 0 };
};

// Everything the board painter reads for one frame.
struct Stage {
    std::vector<StageNote> notes;
    std::optional<Judgement> judgement;
    GameContext frame;
    std::vector<QueueNote> queue;
    std::uint64_t queue_shown { 0 };
    mesh::Point centre;
    float inner_radius { 0 }, outer_radius { 0 }, fan_radius { 0 };
    float apex_y { 0 };
    float header_y { 0 };
    float header_width { 0 };
    float left { 0 }, top { 0 }, bottom { 0 };
    float width { 0 };
    float lanes { 1 };
    float fan_span { 0 };
    std::uint64_t sectors { MIN_SECTORS };
    std::uint64_t score { 0 };
    float think_glow { 0 }, out_glow { 0 };
    float dial_angle { 0 };
    std::uint32_t combo { 0 };
    std::uint32_t max_combo { 0 };
    std::uint32_t rate { 0 };
    float phase { 0 };
    float clock { 0 };

    // The fan: angle at t in [0, 1], near point on the hit arc, far point on the header line.
    float start_angle() const;
    float angle(float t) const;
    mesh::Point near(float t) const;
    mesh::Point far(float t) const;
    // Lanes drawn: the animated count rounded up, at least 1.
    std::uint64_t lane_count() const;
    // t of a lane edge, and of a tool's lane centre.
    float edge_t(double i) const;
    float centre_t(std::uint64_t tool) const;
    ArcLayout arc_layout() const;
    // The current event as a call, when it is one.
    GameEvent const* call() const;
    // 1 when a call became current, easing to 0 over 0.45 s.
    float fade() const;
};

// Depth along a lane (0 at the hit arc, 1 at the header) warped toward the header.
float warp(float depth);
// 0 write, 1 outline, 2 chevron, 3 diamond.
std::uint8_t note_kind(bool writes, std::string_view tool, std::uint8_t group);
// The palette token of a note kind's bursts and tails.
unsigned kind_token(std::uint8_t kind);

// The layout part of a stage, from the floor and the frame.
Stage lay_out(gui::Bounds const& bounds, GameContext const& frame);
// The upcoming calls of the activity model's ring, oldest first.
std::vector<QueueNote> queue_notes(world::mind::Minds const& minds, std::uint64_t queued);

struct Moment {
    motion::Instant now {};
    std::optional<std::int64_t> wall_ms; // none when the wall clock cannot be read
    bool reduce_motion { false };
    bool dark { true };
};

class Rhythm final : public Game {
public:
    std::deque<motion::Instant> recent;
    std::vector<Note> notes;
    std::vector<std::uint64_t> spawned;
    motion::Spring lane_spring = motion::Spring::create(1, 2573.841f, 101.466f);
    motion::Spring score_spring = motion::Spring::create(0, 2573.841f, 101.466f);
    AngleSpring dial;
    std::optional<motion::Instant> last_hit;
    std::optional<Judgement> judgement;
    MeshCaches caches;
    std::uint64_t painted_shown { 0 };
    std::uint64_t seen_shown { 0 };
    std::uint64_t score { 0 };
    std::uint64_t last_tool_count { 0 };
    std::uint32_t rng { 2654435769u };
    std::uint32_t combo { 0 };
    std::uint32_t max_combo { 0 };
    float phase { 0 };
    float clock { 0 };
    float think_glow { 0 };
    float out_glow { 0 };
    bool painted { false };
    bool started { false };

    bool step(world::mind::Minds const& activity, GameContext const& context, float dt) override;
    void paint(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, gui::Window& window,
        gui::App& app) override;

    // The step at a given moment; the cues it asks for are appended to `cues`.
    bool step_at(world::mind::Minds const& activity, GameContext const& context, float dt, Moment const& at, std::vector<sound::Cue>& cues);
    // The paint's springs, bursts, queue and counters, without drawing.
    Stage prepare(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, Moment const& at,
        bool& wants_frame);
    // One xorshift step as a fraction in [0, 1).
    float draw();
};

// Bursts, each one effect of the rhythm's kind.
std::vector<ui::Particle> call_burst(Rhythm& rhythm, Stage const& stage, GameEvent const& call, bool dark);
std::vector<ui::Particle> token_burst(Rhythm& rhythm, Stage const& stage, std::uint64_t think, std::uint64_t out, bool dark);
std::vector<ui::Particle> lane_burst(Rhythm& rhythm, Stage const& stage, std::uint64_t tool, bool dark);

// The board.
void paint(gui::Bounds const& bounds, world::mind::Minds const& minds, Stage const& stage, MeshCaches& caches, fx::Effects const& effects, bool dark,
    gui::Window& window, gui::App& app);

// Cache keys and the builders of the static layers (meshes in local or window coordinates as painted).
std::array<std::int64_t, 7> cache_key(Stage const& stage, std::int64_t extra);
// The cached mesh of a slot, rebuilt by `build` only when the key or the appearance changed.
template<typename F>
std::shared_ptr<gui::MeshData const> const& cached(CachedMesh& slot, std::array<std::int64_t, 7> const& key, bool dark, F&& build)
{
    std::uint8_t look = dark ? 1 : 0;
    if (slot.appearance != 2 && slot.key == key && slot.appearance == look)
        return slot.mesh;
    mesh::MeshBuilder builder;
    build(builder);
    auto finished = std::move(builder).finish();
    ++slot.builds;
    slot.key = key;
    slot.mesh = finished ? *finished : nullptr;
    slot.appearance = slot.mesh ? look : 2;
    return slot.mesh;
}

std::uint64_t rim_ticks(float outer_radius);
std::uint64_t bezel_ticks(float outer_radius);
void build_dial_face(mesh::MeshBuilder& builder, Stage const& stage, bool dark);
void build_focus_sector(mesh::MeshBuilder& builder, Stage const& stage, bool dark);
void build_bezel(mesh::MeshBuilder& builder, Stage const& stage, bool dark);
void build_path_stars(mesh::MeshBuilder& builder, Stage const& stage, world::mind::Minds const& minds, bool dark);
void build_lane_fan(mesh::MeshBuilder& builder, Stage const& stage, bool dark);
void build_hit_arc(mesh::MeshBuilder& builder, Stage const& stage, bool dark);
void build_hit_flash(mesh::MeshBuilder& builder, Stage const& stage, bool dark);
// Glows, beat rungs, queue notes and the hit note, built every paint.
void build_lanes_layer(mesh::MeshBuilder& builder, Stage const& stage, bool dark);
// One note across its lane at warped depth v; returns its centre.
mesh::Point paint_note(mesh::MeshBuilder& builder, Stage const& stage, QueueNote const& note, float depth, float alpha, float scale, bool dark);
// Where a path node's star sits.
mesh::Point star_position(Stage const& stage, world::mind::FileNode const& node);

// Texts.
struct LabelStyle {
    gui::Hsla colour;
    gui::Font font;
    float size { 17 };
};
float paint_label(gui::Window& window, gui::App& app, std::string_view text, LabelStyle const& style, float x, float y, float anchor);
float label_width(gui::Window& window, std::string_view text, LabelStyle const& style);
struct Plate {
    float top { 0 }, width { 0 }, height { 0 };
};
void paint_plate(Stage const& stage, gui::Window& window, Plate const& plate);
void paint_sector_labels(Stage const& stage, std::vector<world::mind::ToolStat> const& tools, gui::Window& window, gui::App& app);
void paint_lane_labels(Stage const& stage, std::vector<world::mind::ToolStat> const& tools, gui::Window& window, gui::App& app);
void paint_queue_badges(Stage const& stage, gui::Window& window, gui::App& app);
void paint_lane_unlocks(Stage const& stage, std::vector<world::mind::ToolStat> const& tools, gui::Window& window, gui::App& app);
void paint_judgement(Stage const& stage, gui::Window& window, gui::App& app);
void paint_hud(Stage const& stage, gui::Window& window, gui::App& app);
void paint_card(Stage const& stage, gui::Window& window, gui::App& app);

// The texts and numbers the labels are made of.
std::string score_text(std::uint64_t score);
std::string best_line(std::uint32_t max_combo, std::uint32_t rate);
std::string token_line(std::uint64_t think, std::uint64_t out);
std::string call_suffix(std::uint32_t repeats, std::uint32_t retargets);
std::string lane_banner(std::uint64_t tool);
std::string slot_label(std::uint64_t sector, std::uint64_t sectors);
unsigned combo_token(std::uint32_t combo);
// The lane label of lane i: none when the lane is too narrow for one.
std::optional<std::string> lane_label(Stage const& stage, std::vector<world::mind::ToolStat> const& tools, std::uint64_t lane, bool& focused);
// Target characters that fit in the card beside the name and the suffix.
size_t target_budget(float widest, float size, std::string_view tool, std::string_view suffix);
// The card's widest width and its top.
std::pair<float, float> card_limits(Stage const& stage, float size);

}
