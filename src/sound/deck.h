/*
 * Declares a song player as plain state that one caller drives: start gives it a track and a
 * position in time, block_update runs per block and sample runs per output frame. The caller
 * writes layer targets and reads back gains, notes and envelopes through the inline accessors.
 * Each DeckOut carries the stereo pair and two separate effect sends, so the effects themselves
 * live outside the deck.
 */
#pragma once
// A music deck: plays one built-in song sample-exactly on the render's music
// grid, six layers (drums, bass, pad, arp, lead, counter) each with a gain the
// music director sets per block. Two decks let one song cross-fade into another.

#include <array>
#include <cstdint>
#include <limits>

#include "sound/envelope.h"
#include "sound/fx.h"
#include "sound/songs.h"

namespace sound::deck {

// Plain int values, so a layer indexes the gain arrays directly. LAYERS comes out as 6 and sizes
// those arrays, so a new layer must go before it.
enum Layer : int { Drums, Bass, Pad, Arp, Lead, Counter, LAYERS };

// The largest 64-bit value: at 48000 samples a second a clock needs millions of years to reach it.
constexpr std::uint64_t NEVER = std::numeric_limits<std::uint64_t>::max();

struct DeckOut {
    float delay_send { 0 };
    float reverb_send { 0 };
    float left { 0 };
    float right { 0 };
};

class Deck {
public:
    explicit Deck(float sr);

    void start(std::uint8_t track, std::uint64_t start_step, std::uint64_t epoch, double step_length);
    void stop();
    void block_update(std::uint32_t frames);
    // Plays the steps due at `clock`, then synthesises one frame.
    DeckOut sample(std::uint64_t clock);

    Song const* song() const { return m_song; }
    std::uint64_t step() const { return m_step; }
    std::uint64_t next_step_sample() const { return m_next_step; }
    // Writes the target only; gain() reads another array and does not change here. The layer must
    // lie in 0 to LAYERS - 1, as the index is not checked.
    void set_target(int layer, float gain) { m_targets[layer] = gain; }
    float gain(int layer) const { return m_gains[layer]; }
    float target(int layer) const { return m_targets[layer]; }
    float pad_target(int i) const { return m_pad_target[i]; }
    float arp_note(int i) const { return m_arp_notes[i]; }
    int arp_index() const { return m_arp_index; }
    Envelope const& lead_envelope() const { return m_lead.env; }
    float lead_note() const { return m_lead.note; }
    float duck() const { return m_duck; }

private:
    // Lead and counter share this type, so melodic_token and vibrato can work on either by
    // reference.
    struct Melodic {
        float phase { 0 };
        float freq { 0 };
        float note { 0 };
        Envelope env;
        float vib_time { 0 };
        float vib_phase { 0 };
        Lfsr lfsr;
    };

    void play_step();
    void set_chord(unsigned bar);
    void melodic_token(std::string_view row, unsigned pos, Melodic& voice, Instrument const& inst);
    std::uint64_t step_sample(std::uint64_t step) const;
    void vibrato(Melodic& voice, Instrument const& inst, float block_duration);

    float m_sr;
    // Not owned, and null in a new deck, so readers of song() must allow for null.
    Song const* m_song { nullptr };
    std::uint64_t m_step { 0 };
    // A new deck has no step due.
    std::uint64_t m_next_step { NEVER };
    std::uint64_t m_epoch { 0 };
    double m_step_length { 0 };

    std::array<float, LAYERS> m_gains {};
    std::array<float, LAYERS> m_targets {};
    float m_gain_smooth;

    float m_duck { 0 };
    float m_duck_decay;

    // Kick.
    float m_kick_phase { 0 }, m_kick_pitch { 0 }, m_kick_level { 0 }, m_kick_velocity { 0 };
    float m_kick_pitch_decay, m_kick_level_decay;

    // Snare.
    float m_snare_phase { 0 }, m_snare_tone { 0 }, m_snare_noise { 0 }, m_snare_velocity { 0 };
    std::uint32_t m_clap_counter { 0 };
    std::uint32_t m_clap_interval;
    float m_tone_decay, m_noise_decay, m_clap_decay, m_shaker_decay, m_blip_decay;
    OnePole m_snare_hp, m_snare_lp;

    // Hi-hat.
    float m_hat_env { 0 }, m_hat_velocity { 0 };
    bool m_hat_open { false };
    Lfsr m_hat_lfsr;
    OnePole m_hat_hp;
    float m_hat_closed_decay, m_hat_open_decay;

    WhiteNoise m_noise { 0x12345678 };

    // Bass.
    float m_bass_phase { 0 }, m_bass_freq { 0 };
    OnePole m_bass_lp1, m_bass_lp2;
    Envelope m_bass_env, m_bass_filter;

    // Pad.
    std::array<float, 3> m_pad_freq {}, m_pad_target {};
    // Six phases to three pad frequencies, with starting points that alternate between 0 and 0.37
    // of a cycle.
    std::array<float, 6> m_pad_phase { 0, 0.37f, 0, 0.37f, 0, 0.37f };
    Svf m_pad_filter;
    Envelope m_pad_env;

    // Arp.
    std::array<float, 4> m_arp_notes {};
    int m_arp_index { 0 };
    float m_arp_cycle { 0 }, m_arp_phase { 0 }, m_arp_env { 0 }, m_arp_decay { 0 };

    Melodic m_lead, m_counter;
};

}
