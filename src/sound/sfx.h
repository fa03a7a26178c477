#pragma once
// Cue voices: turns cue words into sound. Most cues are short chiptune
// phrases (recipes) played by two pattern players; the game cues that need a
// different colour use a noise sweep, a pitch-dropping thump or a spray
// burst. Sixteen slots hold cues until their start on the music grid and
// carry their repeats. The continuous westworld hiss lives here too.

#include <array>
#include <cstdint>

#include "sound/fx.h"

namespace sound::sfx {

struct CueRecipe {
    Wave wave;
    std::array<std::int8_t, 4> notes;
    std::uint8_t note_count;
    float step;
    float slide;
    float decay;
    float duration;
    float click;
    float noise;
    float gain;
    float pan;
    float send;
    float delay;
    // 0 none, 1 half a music step, 2 one beat.
    std::uint8_t grid;
    std::uint8_t base;
    std::uint8_t priority;
};

constexpr std::int8_t REST = -128;

// The recipe of a tool voice 0-16, or of a cue kind with a recipe; none
// otherwise.
CueRecipe const* tool_recipe(std::uint8_t voice);
CueRecipe const* kind_recipe(std::uint8_t kind, std::uint8_t judgement);

// The music grid the render keeps, as the voices need it.
struct Grid {
    bool music_playing { false };
    std::uint64_t epoch { 0 };
    double step_length { 1 };
};

struct CueSlot {
    enum Kind : std::int32_t { Free = -2, Recipe = -1, SprayBurst = 0, NoiseSweep = 1, Thump = 2 };
    std::int32_t kind { Free };
    std::array<float, 5> params {};
    CueRecipe const* recipe { nullptr };
    std::uint64_t due { 0 };
    std::uint64_t interval { 0 };
    std::uint32_t repeats { 0 };
    float gain { 1 };
    float pan { 0 };
};

struct PatternPlayer {
    CueRecipe const* recipe { nullptr };
    float left { 0 }, right { 0 };
    WhiteNoise noise { 0x9e3779b9 };
    std::uint32_t count { 0 };
    float time { 0 };
    float freq { 0 };
    bool rest { false };
    float env { 0 }, env_decay { 0 };
    float click { 0 }, click_decay { 0 };
    float gain { 0 };
    float phase { 0 };
    Lfsr lfsr;
};

struct VoicesOut {
    float left { 0 };
    float right { 0 };
    float send { 0 };
    float hiss { 0 };
    float synth { 0 };
};

class Voices {
public:
    explicit Voices(float sr);

    // Decodes a cue word into the first free slot; dropped when all are busy.
    // `direct` starts it now, without the grid or the recipe's delay.
    bool enqueue(std::uint64_t word, std::uint64_t now, Grid const& grid, bool direct = false);
    void fire(std::uint64_t block_start);
    void block_update(float spray_target);
    VoicesOut sample();
    bool busy() const;

    CueSlot const& slot(int i) const { return m_slots[i]; }
    PatternPlayer const& player(int i) const { return m_players[i]; }
    float burst_energy() const { return m_burst_energy; }
    bool sweep_on() const { return m_sweep_on; }
    float sweep_time() const { return m_sweep_time; }
    bool thump_on() const { return m_thump_on; }

private:
    void start_player(CueSlot const& slot);
    void player_block(PatternPlayer& p);

    float m_sr;
    std::array<CueSlot, 16> m_slots {};
    std::array<PatternPlayer, 2> m_players {};
    float m_spray_target { 0 };

    WhiteNoise m_spray_noise { 0x5eedf00d };

    Svf m_hiss_filter;
    float m_hiss_level { 0 };
    float m_hiss_smooth;

    float m_burst_energy { 0 };
    float m_burst_decay;
    OnePole m_burst_lp;

    bool m_sweep_on { false };
    float m_sweep_duration { 0 }, m_sweep_f1 { 0 }, m_sweep_f2 { 0 }, m_sweep_f3 { 0 }, m_sweep_gain { 0 };
    float m_sweep_time { 0 };
    Svf m_sweep_filter;
    float m_sweep_level { 0 };

    bool m_thump_on { false };
    float m_thump_start { 0 }, m_thump_end { 0 }, m_thump_duration { 0 }, m_thump_gain { 0 };
    float m_thump_time { 0 }, m_thump_phase { 0 }, m_thump_freq { 0 }, m_thump_amp { 0 };
};

}
