#pragma once
// The chips game: every distinct tool is a card in the hand and a pocket on a
// turning wheel; every event on stage scores chips and multiplier into the
// hand in progress, cashed in as chips × multiplier after eight events or when
// the stream falls idle.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/angle_spring.h"
#include "app/game/game.h"
#include "app/kit/motion.h"
#include "gui/executor.h"
#include "gui/scene.h"

namespace game::chips {

class Chips;

inline constexpr std::uint8_t EFFECT_KIND = 2;
inline constexpr std::uint32_t HAND_SIZE = 8;

// A cached mesh and what it was built for; `appearance` 2 means empty.
using SlotKey = std::array<std::int32_t, 6>;
struct MeshSlot {
    std::uint64_t count { 0 };
    SlotKey key {};
    std::uint8_t appearance { 2 };
    std::shared_ptr<gui::MeshData const> mesh;
    // Times the slot was built, so a test can tell a rebuild from a reuse.
    std::uint64_t builds { 0 };
};

struct MeshCache {
    MeshSlot emblem_face;
    MeshSlot plain_face;
    MeshSlot focus_frame;
    MeshSlot back;
    MeshSlot wheel_body;
    MeshSlot highlight;
    MeshSlot pointer;
    // The felt's glow and rail, keyed by the view's edges, the rim radius and the card width.
    MeshSlot felt;
    // A redraw for when the freshest edited-file pill loses its glow.
    std::uint64_t pill_redraw_at { 0 };
    gui::Task<void> pill_redraw;
};

struct Layout {
    float wheel_x { 0 }, wheel_y { 0 };
    float pointer_x { 0 }, pointer_y { 0 };
    float card_w { 0 }, card_h { 0 };
    float play_x { 0 }, play_y { 0 };
    float hud_x { 0 }, hud_y { 0 };
    float row_start { 0 }, row_end { 0 };
    float deck_x { 0 }, row_y { 0 };
    float left { 0 }, top { 0 }, right { 0 }, bottom { 0 };
    float ring_inner { 0 }, ring_outer { 0 }, rim { 0 };
    float hud_w { 0 };
    float row_y_again { 0 };
    float lift_y { 0 };
};

Layout layout_for(gui::Bounds const& bounds, GameContext const& context);

// Slots, repeats and pocket angles of the wheel for a number of known tools.
struct WheelGeometry {
    std::uint64_t slots { 8 };   // max(tools, 8)
    std::uint64_t repeats { 1 }; // copies of the slot set around the wheel
    float period { 0 };          // 2π / repeats
    float slot { 0 };            // period / slots
    std::uint64_t pockets() const { return slots * repeats; }
};
WheelGeometry wheel_geometry(std::uint64_t tools);
// Rounded to whole pixels, halves away from zero, NaN as 0, saturating.
std::int32_t round_key(float value);
// v mod m in [0, m).
float positive_mod(float v, float m);

enum class CardSide : std::uint8_t { Emblem = 0, Plain = 1, Back = 2 };

struct Card {
    motion::Spring slide;
    motion::Spring lift;
    motion::Instant flip_at {};
    float flip_from { 0 };
    float flip_to { 0 };
    float flip_delay { 0 };
    std::optional<motion::Instant> deal_at;

    float flip_value(motion::Instant now) const;
};

struct LastPlay {
    std::optional<std::string> target;
    std::uint64_t event { 0 };
    std::uint32_t chips { 0 };
    std::uint32_t mult { 0 };
    std::uint32_t repeats { 0 };
    std::uint32_t retargets { 0 };
    motion::Instant at {};
    std::uint64_t tool { 0 };
};

struct CardPose {
    std::uint64_t tool { 0 };
    float x { 0 }, y { 0 };
    float angle { 0 };
    float scale { 1 };
    float squash { 1 };
    float lift { 0 };
    CardSide side { CardSide::Emblem };
    bool focused { false };
};

struct CashFlash {
    std::uint64_t gained { 0 };
    std::uint32_t chips { 0 };
    std::uint32_t mult { 0 };
    float age { 0 };
    float bump { 0 };
};
struct DealFlash {
    std::uint64_t tool { 0 };
    float age { 0 };
};

// What the table painters read of one frame.
struct View {
    std::optional<std::uint64_t> focus;
    std::optional<CashFlash> cash;
    std::optional<DealFlash> deal;
    std::vector<CardPose> poses;
    LastPlay const* last_play { nullptr };
    double shown_score { 0 };
    float chips_bump { 0 };
    float mult_bump { 0 };
    std::uint64_t queued { 0 };
    float wheel_angle { 0 };
    float shown_chips { 0 };
    float shown_mult { 1 };
    std::uint32_t calls { 0 };
    std::uint32_t hands { 0 };
    float heat { 0 };
};

// Chips gained and multiplier gained by one event on stage.
struct Score {
    std::uint32_t chips { 0 };
    std::uint32_t mult { 0 };
};
// One xorshift32 step of the shared random state; returns the new value.
std::uint32_t next_random(std::uint32_t& state);
// `count` sparks scattered from (x, y) at about `speed` px/s; one in four is larger, with a halo.
std::shared_ptr<ui::ParticleBurst const> spark_burst(Chips& chips, std::uint64_t count, unsigned token, float x, float y, float speed, float delay);
// `count` particles from the rectangle of `size` round `center` that glide onto `target`.
std::shared_ptr<ui::ParticleBurst const> stream_burst(Chips& chips, std::uint64_t count, unsigned token, gui::Point center, gui::Size size,
    gui::Point target, float delay);

std::uint32_t base_chips(std::string_view tool, bool writes, std::uint8_t group);
Score score_tokens(std::uint64_t thinking, std::uint64_t output);
Score score_call(GameEvent const& event, std::uint64_t queued, bool repeat_of_previous);

class Chips final : public Game {
public:
    std::vector<Card> hand;
    std::optional<std::string> last_tool;
    std::uint32_t chips { 0 };
    std::uint32_t mult { 1 };
    std::uint32_t calls { 0 };
    std::uint64_t score { 0 };
    std::uint32_t hands { 0 };
    LastPlay last_play;
    AngleSpring wheel;
    std::optional<motion::Instant> cash_at;
    std::uint64_t cash_gained { 0 };
    std::uint32_t cash_chips { 0 };
    std::uint32_t cash_mult { 0 };
    bool cash_fx_done { false };
    std::optional<motion::Instant> gain_at;
    std::optional<motion::Instant> mult_at;
    std::optional<motion::Instant> idle_since;
    std::uint64_t dealt { 0 };
    std::optional<motion::Instant> deal_at;
    MeshCache cache;
    std::uint64_t seen_event { 0 };
    float shown_chips { 0 };
    float shown_mult { 1 };
    double shown_score { 0 };
    float wheel_angle { 0 };
    std::uint32_t rng { 2654435769u };
    bool primed { false };

    // Where the sound cues go; the sound engine when unset.
    std::function<void(std::uint8_t)> cue_sink;

    bool step(world::mind::Minds const& activity, GameContext const& context, float dt) override;
    void paint(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, gui::Window& window,
        gui::App& app) override;

    // The frame's work without painting: deal, take the event in, flip,
    // emit effects, cash in when idle, turn the wheel and pose the cards.
    View advance(Layout const& layout, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, motion::Instant now,
        bool reduce_motion, bool& wants_frame);

    void cash_in(motion::Instant now);

private:
    void cue(std::uint8_t kind);
    void deal(Layout const& layout, std::uint64_t tools, fx::Effects& effects, motion::Instant now);
    void intake(Layout const& layout, GameContext const& context, fx::Effects& effects, motion::Instant now);
    void flip_for(std::uint64_t tool, motion::Instant now);
};

}
