#pragma once
// The five built-in songs: sound-design parameters and 16 bars of tracker
// rows over one chord progression, 128 beats per minute in 16th-note steps.

#include <array>
#include <cstdint>
#include <string_view>

#include "sound/fx.h"

namespace sound::deck {

struct Instrument {
    Wave wave;
    float attack;
    float decay;
    float sustain;
    float release;
    // Semitones.
    float vibrato;
};

// One lane per drum, 16 characters each: kick "X"/"x", snare "X"/"x"/"g"
// (ghost), hi-hat "X"/"x" closed and "o" open; "." is silence.
struct DrumSet {
    std::string_view kick;
    std::string_view snare;
    std::string_view hat;
};

struct Bar {
    // 16 tokens of 3 characters: "..." continue, "^^^" release, or a note.
    std::string_view bass;
    DrumSet const* drums;
};

enum class SnareKind : std::uint8_t { ToneNoise, Clap, Shaker, Blip };

using Chord = std::array<std::uint8_t, 7>;

struct Song {
    std::string_view arp_pattern;
    float arp_duty;
    float arp_decay;
    // True: each strike moves to the next chord note; false: the arp runs
    // through the chord at 60 notes a second.
    bool arp_step_mode;
    Instrument lead;
    Instrument counter;
    float bass_attack, bass_decay, bass_sustain, bass_release;
    float kick_gain, snare_gain, hat_gain;
    float open_hat_decay;
    SnareKind snare_kind;
    float swing;
    float duck_depth;
    float delay_send, reverb_send;
    float pad_cutoff, pad_gain, pad_attack;
    float bass_filter_span;
    std::array<Chord, 16> const* chords;
    std::array<std::string_view, 16> const* lead_rows;
    std::array<std::string_view, 16> const* counter_rows;
    std::array<Bar, 16> bars;
    std::uint8_t track;
};

constexpr std::uint8_t TRACK_COUNT = 5;

// None for a track number without a song.
Song const* song(std::uint8_t track);

// MIDI note of a row token ("A-4" is 69, "G#2" is 44); -1 for "...", -2 for
// "^^^", -3 for anything else.
int parse_token(std::string_view token);

}
