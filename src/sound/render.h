#pragma once
// The audio render: the body of the output stream's data callback. It drains
// the command ring, runs the music director (which song plays, how loud each
// layer is), advances the two decks and the cue voices and mixes them through
// the delay and reverb with the user's levels. It never blocks or allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sound/deck.h"
#include "sound/fx.h"
#include "sound/ring.h"
#include "sound/sfx.h"

namespace sound {

constexpr std::uint8_t NO_TRACK = 0xff;

struct Transition {
    enum Kind : std::uint8_t { None, FadeIn, FadeOut, Cross };
    Kind kind { None };
    // Fades: the deck in `from`. Cross-fade: from `from` to `to`.
    int from { 0 };
    int to { 0 };
    std::uint64_t start { 0 };
    std::uint64_t duration { 0 };
    std::uint64_t midpoint { 0 };
};

class RenderState {
public:
    RenderState(float sr, unsigned channels, std::shared_ptr<SharedParams> shared, CommandRing::Consumer consumer);

    float sample_rate() const { return m_sr; }
    unsigned channels() const { return m_channels; }
    std::uint64_t clock() const { return m_clock; }
    double step_length() const { return m_step_length; }
    std::uint64_t epoch() const { return m_epoch; }
    // -1 when no deck plays.
    int current_deck() const { return m_current; }
    deck::Deck const& deck(int i) const { return m_decks[i]; }
    Transition const& transition() const { return m_transition; }
    float activity() const { return m_activity; }
    std::uint64_t idle() const { return m_idle; }
    float gate(int layer) const { return m_gates[layer]; }
    float gate_target(int layer) const { return m_gate_targets[layer]; }
    float music_target() const { return m_music_target; }
    float master_target() const { return m_master_target; }
    float spray_target() const { return m_spray_target; }
    std::uint8_t preview_track() const { return m_preview_track; }
    std::uint64_t preview_end() const { return m_preview_end; }
    bool effects_preview_pending() const { return m_effects_preview; }
    sfx::Voices const& voices() const { return m_voices; }

    friend void render(RenderState& state, float* buffer, std::size_t len, unsigned channels);

private:
    void block(std::uint32_t n);
    void drain();
    void read_shared(std::uint32_t n);
    void direct(bool previewing);
    void start_grid_track(std::uint8_t track);
    std::uint64_t grid_sample(double steps) const;
    sfx::Grid grid() const;

    float m_sr;
    unsigned m_channels;
    std::shared_ptr<SharedParams> m_shared;
    CommandRing::Consumer m_consumer;

    std::uint64_t m_clock { 0 };
    std::uint64_t m_epoch { 0 };
    double m_step_length;
    int m_current { -1 };
    Transition m_transition;
    std::array<deck::Deck, 2> m_decks;
    std::uint64_t m_last_bar { deck::NEVER };
    std::array<float, deck::LAYERS> m_gates {};
    std::array<float, deck::LAYERS> m_gate_targets {};
    float m_activity { 0 };
    std::uint64_t m_idle { 0 };
    std::uint8_t m_preview_track { NO_TRACK };
    std::uint64_t m_preview_end { 0 };
    bool m_effects_preview { false };
    int m_effects_index { 0 };
    std::uint64_t m_effects_due { 0 };

    float m_music_target { 0 }, m_sfx_target { 0 }, m_master_target { 0 };
    float m_music { 0 }, m_sfx { 0 }, m_master { 0 };
    float m_level_smooth;

    std::uint32_t m_spray_seen { 0 };
    std::uint64_t m_spray_changed { 0 };
    float m_spray_target { 0 };

    std::uint64_t m_silent_samples { 0 };
    float m_peak { 0 };
    std::uint8_t m_prev_mode { 0 };

    sfx::Voices m_voices;
    fx::PingPongDelay m_delay;
    fx::Reverb m_reverb;
};

// Fills the whole buffer of interleaved samples; an incomplete last frame is
// zeroed.
void render(RenderState& state, float* buffer, std::size_t len, unsigned channels);

}
